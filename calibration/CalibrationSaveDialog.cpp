/*
 * Asks for what goes with a saved calibration, laid out by target: a new record gets fields for
 * category and name, the current one a label with its text. Texts are read through trimming
 * getters, and allowOk uses the same getters to enable 确定, so a field of blanks counts as empty.
 * The dialog stores nothing itself; the caller fills the categories, runs it and reads the
 * getters.
 */
#include "calibration/CalibrationSaveDialog.h"

#include "base/forms/Controls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CalibrationSaveDialog::CalibrationSaveDialog(Target target, const QString& record, QWidget* parent)
    : QDialog(parent), target_(target) {
    setObjectName(QStringLiteral("frmCalibrationSave"));
    const bool asNew = target == Target::NewRecord;
    setWindowTitle(asNew ? QStringLiteral("保存为新记录") : QStringLiteral("更新当前记录"));
    auto* form = new QFormLayout;
    // comCategory_ and txtName_ exist in this branch alone and stay null for the current record,
    // which is why SetName, Category and Name test them first.
    if (asNew) {
        comCategory_ = Named(new QComboBox, "comCategory");
        txtName_ = Named(new QLineEdit, "txtName");
        form->addRow(QStringLiteral("类别:"), comCategory_);
        form->addRow(QStringLiteral("名称:"), txtName_);
        connect(txtName_, &QLineEdit::textChanged, this, &CalibrationSaveDialog::allowOk);
    } else {
        form->addRow(QStringLiteral("记录:"), Named(new QLabel(record), "lblRecord"));
    }
    txtReason_ = Named(new QLineEdit, "txtReason");
    txtReason_->setPlaceholderText(QStringLiteral("必须填写,例如“年度率定”"));
    txtNote_ = Named(new QLineEdit, "txtNote");
    txtNote_->setPlaceholderText(QStringLiteral("可不填,例如标准样的批号"));
    form->addRow(QStringLiteral("原因:"), txtReason_);
    form->addRow(QStringLiteral("说明:"), txtNote_);
    connect(txtReason_, &QLineEdit::textChanged, this, &CalibrationSaveDialog::allowOk);

    cmdOk_ = Named(new QPushButton(QStringLiteral("确定")), "cmdOk");
    auto* cancel = Named(new QPushButton(QStringLiteral("取消")), "cmdCancel");
    connect(cmdOk_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    // No textChanged has come yet, so the button's first state is set by hand. It has to follow
    // the creation of cmdOk_, which allowOk uses.
    allowOk();
}

// Setting the text fires textChanged, so a suggested name counts for 确定 just as a typed one does.
void CalibrationSaveDialog::SetName(const QString& name) {
    if (txtName_)
        txtName_->setText(name);
}

QString CalibrationSaveDialog::Category() const {
    return comCategory_ ? comCategory_->currentText() : QString();
}

QString CalibrationSaveDialog::Name() const {
    return txtName_ ? txtName_->text().trimmed() : QString();
}

QString CalibrationSaveDialog::Reason() const {
    return txtReason_->text().trimmed();
}

QString CalibrationSaveDialog::Note() const {
    return txtNote_->text().trimmed();
}

void CalibrationSaveDialog::allowOk() {
    // The name is asked for only with a new record. For the current record Name() is empty, and
    // testing it would keep the button disabled for good.
    cmdOk_->setEnabled(!Reason().isEmpty() && (target_ == Target::CurrentRecord || !Name().isEmpty()));
}
