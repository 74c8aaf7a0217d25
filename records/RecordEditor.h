#pragma once

#include "base/forms/FormFrame.h"
#include "history/CoefficientHistory.h"
#include "rights/ServerRights.h"
#include "ui/RecordsetBindings.h"

#include <QDate>
#include <QDialog>
#include <QRect>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class ChangeFollower;
class CoefficientHistory;
struct CsvImportPlan;
struct EditedRecord;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// What tells one coefficient editor from the other.
struct RecordEditorDescription {
    struct Slot {
        int index;
        QString field;
        QString label;
        int top;    // twips
        int width;  // twips
    };
    QString objectName;
    QString caption;
    QString query;
    QString table;  // the table the query reads, whose history the editor shows
    QVector<Slot> fieldSlots;
    QString comboName;
    QRect comboPlace;  // twips
    int gridTop;       // twips
    int gridHeight;    // twips
};

// A modal window over one coefficient table: a grid of all records, the
// current record in bound text fields, navigation, and add / edit / update /
// cancel / delete. Every change goes through the bound fields and the record
// set; the grid itself does not edit.
class RecordEditor : public QDialog, public LoadableForm {
    Q_OBJECT
public:
    explicit RecordEditor(const RecordEditorDescription& description, QWidget* parent = nullptr);
    ~RecordEditor() override;
    bool Load() override;

    Recordset* adoPrimaryRS() const { return adoPrimaryRS_.get(); }
    bool isAdding() const { return isAdding_; }
    bool isEditing() const { return isEditing_; }
    // The day the state of a calibration is told for; the computer's local
    // day unless set.
    void SetToday(std::function<QDate()> today) { today_ = std::move(today); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* button(QWidget* panel, const char* name, const QString& caption, int left, int width);
    void buildControls();
    void buildButtonPanel();
    void buildStatusPanel();
    void buildBoundControls();  // the grid, the drop-down and the bound text boxes
    void buildCsvButtons();
    void buildCalibrationActions();
    void connectButtons();
    void layOut();
    // The window's key table; true when the key moved or closed the window.
    bool keyDown(int keyCode, int shift);
    void SetBrowseState(bool browse);
    // What the database lets this user do: a window that may not write says
    // so in its caption and offers no way to change a record.
    void applyRights();

    void cmdFirst_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdLast_Click();
    void cmdRefresh_Click();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdUpdate_Click();
    void cmdCancel_Click();
    void cmdDelete_Click();
    void cmdClose_Click();
    void cmdHistory_Click();
    void cmdImport_Click();
    void applyImport(const CsvImportPlan& plan);
    void cmdExport_Click();
    void cmdCalibrate_Click();
    void cmdCheck_Click();
    void cmdRezero_Click();
    void cmdExternal_Click();
    void cmdDrift_Click();
    // What was typed while browsing written first, as a move writes it: the
    // windows opened on the record read the database. The current record's
    // ID, 0 for none; none when writing failed and was said.
    std::optional<qint64> savedCurrentId();
    // The current record for a calibration dialog, its coefficients checked;
    // none when there is none or it cannot be used, which was said.
    std::optional<EditedRecord> editedRecord();
    // The state of the current record's calibration, read again.
    void showValidity();
    // The records read again, as 刷新 does; false when that failed and was said.
    bool reload();
    // Another window's or workstation's change read in, the record and the
    // grid's scroll kept.
    void followChange();
    bool busy() const;
    void loadCategoryList();
    void restoreVersion(const RecordVersion& version);
    void restoreDeletedRecord(const RecordVersion& record);
    void categoryChosen();
    void adoPrimaryRS_MoveComplete();

    RecordEditorDescription description_;
    std::unique_ptr<Recordset> adoPrimaryRS_;
    std::unique_ptr<CoefficientHistory> history_;  // set when the database keeps the table's history
    bool isEditing_ = false;
    bool isAdding_ = false;
    qint64 savedBookmark_ = 0;
    DatabaseRights rights_;

    QWidget* picButtons_;
    QWidget* picStatBox_;
    QPushButton *cmdAdd_, *cmdUpdate_, *cmdEdit_, *cmdCancel_, *cmdDelete_, *cmdRefresh_, *cmdClose_, *cmdHistory_;
    QPushButton *cmdImport_, *cmdExport_, *cmdCalibrate_;
    QLabel* lblValidity_;
    QPushButton *cmdCheck_, *cmdRezero_, *cmdExternal_, *cmdDrift_;
    std::function<QDate()> today_ = [] { return QDate::currentDate(); };
    QPushButton *cmdFirst_, *cmdPrevious_, *cmdNext_, *cmdLast_;
    QLabel* lblStatus_;
    ChangeFollower* follower_;  // its notice lies over lblStatus_
    QTableView* grdDataGrid_;
    GridBinding* gridBinding_;
    QComboBox* combo_;
    QVector<FieldBinding*> fieldBindings_;
};
