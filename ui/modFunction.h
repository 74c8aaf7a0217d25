#pragma once

#include <QString>

class QComboBox;
class QWidget;
class Recordset;

// Routines the windows share. "The form's control order" is the order in
// which the window created its controls, walked depth-first: a container
// comes before the controls inside it, which come before its next sibling.

// The title of every message raised through ShowMsg, and of the database path box.
QString GetMsgTitle();
// A message box titled "-"; style 0, 36 or 64; returns 1, 6 or 7.
int ShowMsg(const QString& prompt, int buttons);
// What a window says itself (an error's description, a request): OK only,
// no icon, the application's title "Veradun"; kept instead while
// HeldMessages are in force.
void ShowWindowMsg(const QString& prompt);
// True when no text box of the form tagged "1" is empty; otherwise reports
// the first such box, gives it the focus and returns false.
bool CheckRequired(QWidget* form);
// Deletes every row whose field holds exactly value (an empty field never
// matches), then writes the changes. Leaves the record set at EOF.
void DelByValue(Recordset& recordSet, const QString& fieldName, const QString& value);
// The category names in the order the table gives them, nothing selected.
void LoadClassCombo(QComboBox* combo);
void LoadSubjectCombo(QComboBox* combo);
// Places the window and fills its drop-downs named comSubject (sediment
// categories) and ComClass (water-temperature categories).
void InitChildForm(QWidget* form);
