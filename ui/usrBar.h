#pragma once

#include <QWidget>

class QPushButton;

// Six buttons that drive the add / edit / save / cancel / delete / close
// cycle of a data window. The toolbar keeps the editing state (0 browse,
// 1 add, 2 edit) and does no data work: each button raises its signal,
// synchronously and before the toolbar changes anything of its own.
class usrBar : public QWidget {
    Q_OBJECT
public:
    explicit usrBar(QWidget* parent = nullptr);

    bool DelInfo(QString& str1);
    void SaveStatic(bool& blnVar);
    int CurrentSate() const { return state_; }
    void AddNewEnable() { addOnce_ = true; }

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
    int state_ = 0;
    bool saveOutcome_ = false;
    bool addOnce_ = false;
};
