#include "ui/modFunction.h"

#include "base/forms/FormTag.h"
#include "base/forms/modFrmConfig.h"
#include "base/toolkit/Toolkit.h"
#include "currentdb/clsCurrentDb.h"
#include "recordset/Recordset.h"
#include "schema/Schema.h"
#include "ui/HeldMessages.h"
#include "ui/UsrText.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The controls of a form in creation order, depth-first.
QList<QWidget*> controlsOf(QWidget* form) {
    return form->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively);
}

// The text of a control that counts as a text box; false for other kinds.
bool textOfTextBox(const QWidget* control, QString* text) {
    if (const auto* usr = qobject_cast<const UsrText*>(control)) {
        *text = usr->Text();
        return true;
    }
    // The recursive walk also returns the line edits inside a UsrText or an editable combo.
    // Without the parent test a UsrText would be examined twice, once as itself and once through
    // its inner box.
    if (const auto* line = qobject_cast<const QLineEdit*>(control)) {
        if (qobject_cast<const UsrText*>(line->parentWidget()) || qobject_cast<const QComboBox*>(line->parentWidget()))
            return false;  // part of another control, not a text box of the form
        *text = line->text();
        return true;
    }
    if (const auto* multi = qobject_cast<const QPlainTextEdit*>(control)) {
        *text = multi->toPlainText();
        return true;
    }
    return false;
}

// Emptied only once the names are read: a list that cannot be read again
// (the server gone for a moment) keeps the names and the choice it had.
void loadCombo(QComboBox* combo, const QString& table, const QString& field) {
    std::unique_ptr<Recordset> rows = CurrentDb().OpenXMl(table);
    const int column = rows->FieldIndex(field);
    QStringList names;
    ForEachRecord(*rows, [&] {
        names << rows->TextAt(rows->CurrentRow(), column);
        return true;
    });
    combo->clear();
    combo->addItems(names);
    combo->setCurrentIndex(-1);
    rows->Close();
}

}  // namespace

QString GetMsgTitle() {
    return QStringLiteral("-");
}

int ShowMsg(const QString& prompt, int buttons) {
    return TheToolkit().MsgBox(prompt, buttons, GetMsgTitle());
}

void ShowWindowMsg(const QString& prompt) {
    if (HeldMessages* held = HeldMessages::Current()) {
        held->Hold(prompt);
        return;
    }
    TheToolkit().MsgBox(prompt, Toolkit::OkOnly, ApplicationTitle());
}

bool CheckRequired(QWidget* form) {
    for (QWidget* control : controlsOf(form)) {
        QString text;
        // The order of the tests matters: textOfTextBox fills text before isEmpty reads it. Spaces
        // alone count as filled.
        if (Tag(control) != QLatin1String("1") || !textOfTextBox(control, &text) || !text.isEmpty())
            continue;
        ShowMsg(QStringLiteral("必填项,不允许为空!"), Toolkit::OkInformation);
        control->setFocus();
        return false;
    }
    return true;
}

void DelByValue(Recordset& recordSet, const QString& fieldName, const QString& value) {
    // One transaction: every matching record goes, or none does, with one
    // flush of the file instead of one per record.
    WriteTransaction write = recordSet.BeginWrite();
    ForEachRecord(recordSet, [&] {
        const QString held = recordSet.Fields(fieldName).Text();
        // An empty value deletes nothing: an empty field fails the first test and a filled one
        // cannot equal it.
        if (!held.isEmpty() && held == value)
            recordSet.Delete();
        return true;
    });
    recordSet.UpdateBatch();
    write.Commit();
}

void LoadClassCombo(QComboBox* combo) {
    loadCombo(combo, Schema::SedimentCategories(), Schema::SedimentCategoryName());
}

void LoadSubjectCombo(QComboBox* combo) {
    loadCombo(combo, Schema::WaterTempCategories(), Schema::WaterTempCategoryName());
}

void InitChildForm(QWidget* form) {
    PlaceChildForm(form);
    for (QWidget* control : controlsOf(form)) {
        auto* combo = qobject_cast<QComboBox*>(control);
        if (!combo)
            continue;
        // The names are compared case-sensitively; other combos keep their contents.
        if (combo->objectName() == QLatin1String("comSubject"))
            LoadClassCombo(combo);
        else if (combo->objectName() == QLatin1String("ComClass"))
            LoadSubjectCombo(combo);
    }
}
