#pragma once

#include <QWidget>

class QPushButton;

// The toolbar's editing state; the values are those the hosts have always read.
enum class EditState { Browse = 0, Adding = 1, Editing = 2 };

// Six buttons that drive the add / edit / save / cancel / delete / close
// cycle of a data window. The toolbar keeps the editing state and does no data work: each button raises its signal,
// synchronously and before the toolbar changes anything of its own.
class usrBar : public QWidget {
    Q_OBJECT
public:
    explicit usrBar(QWidget* parent = nullptr);

    bool DelInfo(QString& str1);
    void SaveStatic(bool& blnVar);
    EditState CurrentSate() const { return state_; }
    void AddNewEnable() { addOnce_ = true; }
    // A host whose user may only read keeps the add / edit / save / cancel
    // cycle out of sight; delete stays, since its own right answers for it.
    void SetWritable(bool writable);

signals:
    void AddNew();
    void Cancel();
    void DelData();
    void Edit();
    void Save();
    void CloseForm();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* button(const char* name, const QString& caption, int left);
    void browseLayout();
    void editLayout();

    QPushButton *IsBAddNew_, *IsBEdit_, *IsBDelData_, *IsBSave_, *IsBCancel_, *IsBClose_;
    EditState state_ = EditState::Browse;
    bool saveOutcome_ = false;
    bool addOnce_ = false;
};
