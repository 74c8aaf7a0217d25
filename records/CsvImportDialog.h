#pragma once

#include "csv/CsvImport.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

// The preview of a CSV import: what it adds, changes and refuses, and,
// where the file names categories the list lacks, whether to add them. The
// window itself writes nothing; 导入 accepts it with the plan chosen.
class CsvImportDialog : public QDialog {
    Q_OBJECT
public:
    CsvImportDialog(const QString& caption, const CsvImportPlan& plan, QWidget* parent = nullptr);

    // The plan as shown: with the new categories only while they are ticked.
    const CsvImportPlan& Chosen() const { return addCategories_ ? full_ : withoutCategories_; }

private:
    QListWidget* list(const char* name);  // a tab of its own
    void fill(const CsvImportPlan& plan);

    CsvImportPlan full_;
    CsvImportPlan withoutCategories_;
    bool addCategories_ = false;
    QLabel* lblSummary_;
    QTabWidget* tabs_;
    QListWidget *lstAdded_, *lstChanged_, *lstRefused_;
    QCheckBox* chkAddCategories_;
    QPushButton* cmdImport_;
};
