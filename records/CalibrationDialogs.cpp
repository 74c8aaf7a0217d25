/*
 * Builds three dialogs that add calibration data to one record: a check against a standard, a new
 * blank voltage and an outside certificate. The first two recalculate on each relevant change and
 * enable saving only while their input is complete; the third passes its fields on as typed. Their
 * save methods share one order: write inside Attempt, stay open if that fails, then report the
 * written rows through NoteWritten and accept. The button row comes from addButtons, which leaves
 * closing after a save to the save method.
 */
#include "records/CalibrationDialogs.h"

#include "calc/CalibrationFit.h"
#include "calc/NumberText.h"
#include "calibrations/CalibrationEvents.h"
#include "csv/Csv.h"
#include "currentdb/clsCurrentDb.h"
#include "records/DeviceVoltageBox.h"
#include "schema/Schema.h"
#include "ui/Attempt.h"
#include "ui/modFunction.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Returns the same pointer with its own type, so a widget can be created, named and assigned in
// one expression.
template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The text can be selected with the mouse, so that computed values can be copied.
QLabel* shownLabel(QWidget* parent, const char* name) {
    auto* label = named(new QLabel(parent), name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// 保存 and 关闭 under the form; save closes the dialog once it has saved.
QPushButton* addButtons(QDialog* dialog, QFormLayout* form, const std::function<void()>& save) {
    auto* buttons = new QDialogButtonBox(dialog);
    auto* cmdSave = named(buttons->addButton(QStringLiteral("保存(&S)"), QDialogButtonBox::AcceptRole), "cmdSave");
    named(buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole), "cmdClose");
    // Connected to save rather than to accept(): the dialog must stay open when saving fails, so
    // each save calls accept() itself once it is done.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, save);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->setMinimumWidth(460);  // the record named in the caption, the fields wide enough for a certificate's number
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    return cmdSave;
}

// Turns text that CsvNumber refuses into no value, so half-typed input counts as missing rather
// than as an error. Exceptions other than CsvError pass through.
std::optional<double> knownOf(const QString& text) {
    try {
        return CsvNumber(text.trimmed());
    } catch (const CsvError&) {
        return std::nullopt;
    }
}

}  // namespace

StandardCheckDialog::StandardCheckDialog(EditedRecord record, const ValidityRule& rule, QWidget* parent)
    : QDialog(parent), record_(std::move(record)), rule_(rule) {
    setObjectName(QStringLiteral("dlgStandardCheck"));
    // Reads the title from record_, because the parameter has already been moved from.
    setWindowTitle(QStringLiteral("率定检查 - %1").arg(record_.title));
    auto* form = new QFormLayout;
    txtKnown_ = named(new QLineEdit(this), "txtKnown");
    voltage_ = new DeviceVoltageBox(record_.kind, this);
    lblComputed_ = shownLabel(this, "lblComputed");
    lblError_ = shownLabel(this, "lblError");
    lblAllowed_ = shownLabel(this, "lblAllowed");
    lblConclusion_ = shownLabel(this, "lblConclusion");
    txtNote_ = named(new QLineEdit(this), "txtNote");
    form->addRow(QStringLiteral("标准样已知值:"), txtKnown_);
    form->addRow(QStringLiteral("电压:"), voltage_);
    form->addRow(QStringLiteral("计算值:"), lblComputed_);
    form->addRow(QStringLiteral("误差:"), lblError_);
    form->addRow(QStringLiteral("允许误差:"), lblAllowed_);
    form->addRow(QStringLiteral("结论:"), lblConclusion_);
    form->addRow(QStringLiteral("说明:"), txtNote_);
    cmdSave_ = addButtons(this, form, [this] { save(); });
    connect(txtKnown_, &QLineEdit::textChanged, this, &StandardCheckDialog::judge);
    connect(voltage_, &DeviceVoltageBox::Changed, this, &StandardCheckDialog::judge);
    // Run once after the labels and the save button exist, so the dialog opens with saving matched
    // to its still incomplete input.
    judge();
}

// Rebuilds shown_ from the two inputs and draws the labels from it. It is reset first, so a
// conversion that fails cannot leave the previous check on offer for saving.
void StandardCheckDialog::judge() {
    shown_.reset();
    const std::optional<double> known = knownOf(txtKnown_->text());
    const std::optional<float> voltage = voltage_->Voltage();
    // A voltage the formula cannot take says why where the conclusion would stand.
    const QString refusal = !known || !voltage ? QString() : FailureOf([&] {
        shown_ = Judged({record_.table, record_.id, *known, *voltage, voltage_->Readings(),
                         ConvertedReading(record_.kind, record_.cells, *voltage), 0, 0, false, QString()},
                        rule_);
    });
    cmdSave_->setEnabled(shown_.has_value());
    if (!shown_) {
        // The conclusion is cleared with the others and then takes the refusal, which is empty
        // when input is merely missing.
        for (QLabel* label : {lblComputed_, lblError_, lblAllowed_, lblConclusion_})
            label->clear();
        lblConclusion_->setText(refusal);
        return;
    }
    lblComputed_->setText(NumberText(shown_->computed));
    lblError_->setText(NumberText(shown_->error));
    // An allowed error of 0.1 under a relative rule of 5 reads ±0.1(已知值的 5%); under an absolute
    // rule it reads ±0.1(绝对). Both parts go into one arg call, so the percent sign in the second
    // is not taken for a placeholder.
    lblAllowed_->setText(QStringLiteral("±%1(%2)").arg(
        NumberText(shown_->allowed), rule_.relativeError
                                         ? QStringLiteral("已知值的 %1%").arg(NumberText(rule_.allowedError))
                                         : QStringLiteral("绝对")));
    lblConclusion_->setText(QString::fromUtf8(shown_->passed ? Validity::kPassed : Validity::kFailed));
    // A pass sets an empty style, which removes the red left by an earlier failed check.
    lblConclusion_->setStyleSheet(shown_->passed ? QString() : QStringLiteral("color: #c00000; font-weight: bold"));
}

// Dereferences shown_ unchecked: judge keeps the save button disabled while it is empty. The note
// plays no part in the judging, so it is read only now and put into a copy, leaving what Shown()
// returns unchanged.
void StandardCheckDialog::save() {
    StandardCheck check = *shown_;
    check.note = txtNote_->text();
    qint64 id = 0;
    if (!Attempt([&] { id = SaveStandardCheck(CurrentDb().Conn(), check); }))
        return;
    // Reached only after a successful save, since the ID to report comes from it.
    Connection::NoteWritten(*CurrentDb().Conn().SharedState(), Validity::Checks(), id, this);
    accept();
}

// The voltage box is fixed to sediment, whatever record_.kind says. The old A is set once from the
// record's cells, while the new one follows the box through showNew.
RezeroDialog::RezeroDialog(EditedRecord record, QWidget* parent) : QDialog(parent), record_(std::move(record)) {
    setObjectName(QStringLiteral("dlgRezero"));
    setWindowTitle(QStringLiteral("重新调零 - %1").arg(record_.title));
    auto* form = new QFormLayout;
    voltage_ = new DeviceVoltageBox(MeasurementKind::Sediment, this);
    auto* oldA = shownLabel(this, "lblOldA");
    oldA->setText(record_.cells(3));  // A, after ID, 类别 and 名称
    lblNewA_ = shownLabel(this, "lblNewA");
    txtReason_ = named(new QLineEdit(this), "txtReason");
    txtNote_ = named(new QLineEdit(this), "txtNote");
    form->addRow(QStringLiteral("清水中的空白电压:"), voltage_);
    form->addRow(QStringLiteral("原 A:"), oldA);
    form->addRow(QStringLiteral("新 A:"), lblNewA_);
    form->addRow(QStringLiteral("原因:"), txtReason_);
    form->addRow(QStringLiteral("说明:"), txtNote_);
    cmdSave_ = addButtons(this, form, [this] { save(); });
    connect(voltage_, &DeviceVoltageBox::Changed, this, &RezeroDialog::showNew);
    connect(txtReason_, &QLineEdit::textChanged, this, &RezeroDialog::showNew);
    showNew();
}

// Shows the new A as soon as there is a voltage, but allows saving only if it is above zero and a
// reason is given. A voltage of 0 is therefore displayed yet cannot be saved, and a reason made of
// spaces counts as none.
void RezeroDialog::showNew() {
    const std::optional<float> blank = voltage_->Voltage();
    lblNewA_->setText(blank ? SavedCoefficientText(*blank) : QString());
    cmdSave_->setEnabled(blank && *blank > 0 && !txtReason_->text().trimmed().isEmpty());
}

void RezeroDialog::save() {
    CalibrationSaved saved;
    if (!Attempt([&] {
            // The voltage is dereferenced unchecked, which showNew's condition on the save button
            // permits. It is read from the box again, not from the label, whose text is only for
            // display.
            saved =
                SaveRezero(CurrentDb().Conn(), record_.id, *voltage_->Voltage(), txtReason_->text(), txtNote_->text());
        }))
        return;
    // A lost answer is not handled as a failure: the user sees the notice, and the rows are still
    // reported and the dialog closed.
    if (saved.written.AnswerLost())
        ShowWindowMsg(saved.written.Notice());
    // Two rows are reported, the new calibration and the record itself, because a rezero also
    // changes the record's A.
    Connection::NoteWritten(*CurrentDb().Conn().SharedState(), Calibrations::Records(), saved.calibrationId, this);
    Connection::NoteWritten(*CurrentDb().Conn().SharedState(), record_.table, record_.id, this);
    accept();
}

// The day is passed in rather than read from the clock; it serves as both the initial date and the
// latest one allowed.
ExternalCalibrationDialog::ExternalCalibrationDialog(EditedRecord record, const QDate& today, QWidget* parent)
    : QDialog(parent), record_(std::move(record)) {
    setObjectName(QStringLiteral("dlgExternal"));
    setWindowTitle(QStringLiteral("登记外部率定 - %1").arg(record_.title));
    auto* form = new QFormLayout;
    dtpDate_ = named(new QDateEdit(today, this), "dtpDate");
    dtpDate_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtpDate_->setCalendarPopup(true);
    // A certificate is of a calibration made: none is dated after today.
    dtpDate_->setMaximumDate(today);
    txtCertificate_ = named(new QLineEdit(this), "txtCertificate");
    txtLab_ = named(new QLineEdit(this), "txtLab");
    txtNote_ = named(new QLineEdit(this), "txtNote");
    form->addRow(QStringLiteral("率定日期:"), dtpDate_);
    form->addRow(QStringLiteral("证书编号:"), txtCertificate_);
    form->addRow(QStringLiteral("率定单位:"), txtLab_);
    form->addRow(QStringLiteral("说明:"), txtNote_);
    // The returned button is not kept, as nothing here disables saving while fields are empty.
    addButtons(this, form, [this] { save(); });
}

// If registering fails, the dialog stays open with the entries as typed.
void ExternalCalibrationDialog::save() {
    CalibrationSaved saved;
    if (!Attempt([&] {
            saved = RegisterExternalCalibration(CurrentDb().Conn(), record_.table, record_.id, dtpDate_->date(),
                                                txtCertificate_->text(), txtLab_->text(), txtNote_->text());
        }))
        return;
    if (saved.written.AnswerLost())
        ShowWindowMsg(saved.written.Notice());
    // Only the calibration's row is reported here, not the record's as after a rezero.
    Connection::NoteWritten(*CurrentDb().Conn().SharedState(), Calibrations::Records(), saved.calibrationId, this);
    accept();
}
