#pragma once

#include "base/forms/FormFrame.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>

#include <functional>

class QMdiArea;

// Child: inside the frame, not modal. Modal: a QDialog over the frame.
enum class FormMode { Child, Modal };

// The frame of the whole program: a multi-document window whose menu opens
// every other window, each at most once.
class mdiFrm : public QMainWindow, public FormFrame {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;
    using RecordFactory = std::function<QWidget*(const FormRecord&)>;

    explicit mdiFrm(QWidget* parent = nullptr);
    ~mdiFrm() override;

    QMdiArea* InnerArea() const { return area_; }
    QSize InnerSize() const override;

    // The one place where the window behind a menu item is made known.
    void RegisterForm(const QString& menuItem, FormMode mode, Factory create);
    // A window that opens on a record, not on the menu.
    void RegisterRecordForm(const QString& name, FormMode mode, RecordFactory create);
    // What choosing the menu item does: open its window, or bring the open one forward.
    void OpenForm(const QString& menuItem) override;
    void OpenFormOn(const QString& name, const FormRecord& record) override;
    // The open child window of a menu item, or nullptr.
    QWidget* OpenChild(const QString& menuItem) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Entry {
        FormMode mode;
        RecordFactory create;
        bool onRecord;
    };
    void buildMenu();
    void openNamed(const QString& name, bool onRecord, const FormRecord& record);
    void openChild(const QString& menuItem, const Entry& entry, const FormRecord& record);
    void openModal(const Entry& entry, const FormRecord& record);

    QMdiArea* area_;
    QMap<QString, Entry> entries_;
    QMap<QString, QPointer<QWidget>> openChildren_;
    bool sizedOnce_ = false;
};
