#pragma once

#include "base/forms/FormFrame.h"
#include "categories/CategoryWrites.h"
#include "recordset/Recordset.h"

#include <QSet>
#include <QWidget>

#include <memory>

class ChangeFollower;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class usrBar;

// What tells one category window from the other.
struct CategoryDescription {
    QString objectName;
    QString caption;
    QString labelCaption;
    CategoryTables tables;
    QString duplicateMessage;
    bool reloadWhenDeleteDeclined;
};

// A category list: list, add, rename and delete the names that coefficient
// records are filed under, driven by the edit toolbar.
class CategoryWindow : public QWidget, public LoadableForm {
    Q_OBJECT
public:
    explicit CategoryWindow(const CategoryDescription& description, QWidget* parent = nullptr);
    bool Load() override;
    void ListViewLoadData();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void itemClicked(QListWidgetItem* item);
    void addNew();
    void delData();
    void save();
    // False when the user declines, or the records could not be counted.
    bool deleteConfirmed(const QString& name);
    // False when another category holds the name.
    std::optional<WriteResult> rename(CategoryWrites& categoryWrites, const QString& name);
    CategoryWrites writes();
    // Adding a key the list already holds fails, as the list view does.
    bool addItem(const QString& key, const QString& text);
    // The list read again with the chosen category still chosen (under the
    // name it has now) and the list's scroll kept.
    void reloadKeepingPlace();

    CategoryDescription description_;
    std::unique_ptr<Recordset> records_;
    QLabel* Label1_;
    QLineEdit* txtClassName_;
    usrBar* usrBar1_;
    QListWidget* lvw_;
    ChangeFollower* follower_;
    QSet<QString> keys_;
};
