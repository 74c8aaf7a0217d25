/*
 * Shows a CSV import plan as three lists and leaves it to the caller to carry the plan out. Two
 * versions of the plan are made at construction, the whole one and one without new categories. The
 * check box only switches which of them Chosen() returns, and fill() then redraws the lists from
 * it. A caller reads Chosen() after the dialog was accepted, and so gets the plan last shown.
 */
#include "records/CsvImportDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CsvImportDialog::CsvImportDialog(const QString& caption, const CsvImportPlan& plan, QWidget* parent)
    : QDialog(parent), full_(plan), withoutCategories_(plan.WithoutNewCategories()) {
    setObjectName(QStringLiteral("frmCsvImport"));
    setWindowTitle(caption);
    setModal(true);
    resize(720, 420);

    lblSummary_ = new QLabel(this);
    lblSummary_->setObjectName(QStringLiteral("lblSummary"));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabPlan"));
    // list() adds a tab to tabs_, so tabs_ must exist by now, and the order of these calls is the
    // order of the tabs.
    lstAdded_ = list("lstAdded");
    lstChanged_ = list("lstChanged");
    lstRefused_ = list("lstRefused");
    chkAddCategories_ = new QCheckBox(QStringLiteral("添加新类别:%1").arg(NewCategoriesText(plan)), this);
    chkAddCategories_->setObjectName(QStringLiteral("chkAddCategories"));
    // Hidden, the box cannot be ticked, and Chosen() stays with the plan without new categories.
    chkAddCategories_->setVisible(!plan.newCategories.isEmpty());
    cmdImport_ = new QPushButton(QStringLiteral("导入"), this);
    cmdImport_->setObjectName(QStringLiteral("cmdApply"));
    auto* cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkAddCategories_, 1);
    buttons->addWidget(cmdImport_);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary_);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);

    connect(chkAddCategories_, &QCheckBox::toggled, this, [this](bool checked) {
        // Set before Chosen() is called, which picks the plan by this flag.
        addCategories_ = checked;
        fill(Chosen());
    });
    connect(cmdImport_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    fill(Chosen());
}

QListWidget* CsvImportDialog::list(const char* name) {
    auto* list = new QListWidget(this);
    list->setObjectName(QLatin1String(name));
    // The title stays empty until fill() writes it with its count.
    tabs_->addTab(list, QString());
    return list;
}

void CsvImportDialog::fill(const CsvImportPlan& plan) {
    lblSummary_->setText(CsvImportSummary(plan));
    lstAdded_->clear();
    for (const ImportedRecord& addition : plan.additions)
        lstAdded_->addItem(AdditionText(plan, addition));
    lstChanged_->clear();
    for (const ImportedChange& change : plan.changes)
        lstChanged_->addItem(ChangeText(plan, change));
    lstRefused_->clear();
    for (const RefusedLine& refused : plan.refused)
        lstRefused_->addItem(RefusedLineText(refused));
    // The counts come from the filled lists, so this must follow the loops.
    tabs_->setTabText(tabs_->indexOf(lstAdded_), QStringLiteral("新增(%1)").arg(lstAdded_->count()));
    tabs_->setTabText(tabs_->indexOf(lstChanged_), QStringLiteral("修改(%1)").arg(lstChanged_->count()));
    tabs_->setTabText(tabs_->indexOf(lstRefused_), QStringLiteral("拒绝(%1)").arg(lstRefused_->count()));
    // Nothing to write: only 取消 is left.
    cmdImport_->setEnabled(plan.HasWrites());
}
