/*
 * Runs the calculation window, whose two halves, sediment and water temperature, share one
 * implementation through Half. A choice in a half's combo box reloads its grid, a change of the
 * current cell stores the row's first column as the tag of the run button, and the button turns
 * the current row into a report in the common text box. Saving takes the text from that box, not
 * from the last run. Load has to follow construction, because it makes the first queries and
 * connects the combo boxes.
 */
#include "calc/window/frmCalc.h"

#include "base/forms/Controls.h"
#include "base/forms/FormTag.h"
#include "base/forms/Twips.h"
#include "base/toolkit/Toolkit.h"
#include "calc/ReportFile.h"
#include "data/Schema.h"
#include "data/clsCurrentDb.h"
#include "ui/Attempt.h"
#include "ui/modFunction.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// A label that sizes itself to its caption.
QLabel* captionLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = PlaceControl<QLabel>(parent, QLatin1String(name), TwipsRect(left, top, 0, 0), text);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    return label;
}

}  // namespace

frmCalc::frmCalc(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmCalc"));
    setWindowTitle(QStringLiteral("计算"));
    setFont(InterfaceFont(QStringLiteral("Tahoma"), 8.25));

    sediment_.table = Schema::SedimentRecords();
    sediment_.kind = MeasurementKind::Sediment;
    sediment_.noSelectionMessage = QStringLiteral("请先选择一条记录后在计算!");
    waterTemp_.table = Schema::WaterTempRecords();
    waterTemp_.kind = MeasurementKind::WaterTemp;
    waterTemp_.noSelectionMessage = QStringLiteral("请先选择一条记录后在计算 !");

    // Created in the order of the window's control list.
    buildHalf(sediment_, {"Label3", 120, 240, "comSubject", TwipsRect(1320, 120, 1575, 315), "Label1",
                          QStringLiteral("泥沙测量电压"), 3000, 240, "Command3", QStringLiteral("泥沙随机测量"),
                          TwipsRect(120, 480, 1815, 360), "DataGrid1", TwipsRect(120, 840, 5655, 2055)});
    // The braces fill HalfLayout by position, so a value added or moved here must match the order
    // of its fields.
    buildHalf(waterTemp_, {"Label4", 360, 3120, "ComClass", TwipsRect(1560, 3120, 1455, 315), "Label2",
                           QStringLiteral("水温测量电压"), 3120, 3120, "Command4", QStringLiteral("水温随机测量"),
                           TwipsRect(240, 3480, 1815, 360), "DataGrid2", TwipsRect(240, 4080, 5655, 2535)});

    Text1_ = PlaceControl<QPlainTextEdit>(this, QStringLiteral("Text1"), TwipsRect(6000, 0, 4455, 6015),
                                          QStringLiteral("Text1"));
    Text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* saveButton =
        PlaceButton(this, QStringLiteral("Command1"), QStringLiteral("另存为"), TwipsRect(7920, 6120, 990, 360));
    connect(saveButton, &QPushButton::clicked, this, &frmCalc::save);
}

// The halves own their rows and are destroyed after this body but before the QWidget base, which
// deletes the child widgets. Without the detaching, the grids would outlive the rows they show.
frmCalc::~frmCalc() {
    // The grids must let go of their record sets before those are destroyed.
    sediment_.binding->SetRecordset(nullptr);
    waterTemp_.binding->SetRecordset(nullptr);
}

void frmCalc::buildHalf(Half& half, const HalfLayout& layout) {
    captionLabel(this, layout.captionLabel, QStringLiteral("选择类别"), layout.captionLeft, layout.captionTop);
    half.combo = PlaceControl<QComboBox>(this, QLatin1String(layout.combo), layout.comboPlace);
    captionLabel(this, layout.voltageLabel, layout.voltageText, layout.voltageLeft, layout.voltageTop);

    half.run = PlaceButton(this, QLatin1String(layout.run), layout.runCaption, layout.runPlace);
    // An empty tag means that no record is chosen, and run refuses to start on it.
    SetTag(half.run, QString());
    // Captures the half by reference, so buildHalf may only be given halves that live as long as
    // the window, as its two members do.
    connect(half.run, &QPushButton::clicked, this, [this, &half] { run(half); });

    half.grid = PlaceControl<QTableView>(this, QLatin1String(layout.grid), layout.gridPlace);
    half.binding = new GridBinding(half.grid, ShowWindowMsg, this);
    connect(half.binding, &GridBinding::CurrentCellChanged, this,
            [&half] { SetTag(half.run, half.binding->CurrentText(0)); });
}

// Failures are shown but do not change the return value.
bool frmCalc::Load() {
    // A file without its tables fails every query of the opening alike:
    // the user hears of each cause once, in one message.
    QStringList failures;
    const auto note = [&failures](const QString& failure) {
        if (!failure.isEmpty() && !failures.contains(failure))
            failures << failure;
    };
    // Anything that fills the combo boxes must run before the two refreshes, which query by the
    // text the boxes show.
    note(FailureOf([this] { InitChildForm(this); }));
    note(refresh(sediment_));
    note(refresh(waterTemp_));
    if (!failures.isEmpty())
        ShowWindowMsg(failures.join(QStringLiteral("\n\n")));
    // Connected only now: filling the lists is not a choice of the user.
    // Every choice reloads, the same entry again included: another
    // workstation may have changed its coefficients meanwhile.
    for (Half* half : {&sediment_, &waterTemp_})
        connect(half->combo, &QComboBox::activated, this, [this, half] {
            if (const QString failure = refresh(*half); !failure.isEmpty())
                ShowWindowMsg(failure);
        });
    return true;
}

// Returns the failure text, or an empty string once the new rows are shown. The query opens into a
// local pointer, so the grid keeps its old rows until the outcome is known.
QString frmCalc::refresh(Half& half) {
    std::unique_ptr<Recordset> rows;
    const QString failure = FailureOf([&] {
        rows = CurrentDb().OpenRecordset(
            QStringLiteral("select * from %1 where %2 = ?").arg(half.table, Schema::RecordCategory()),
            Recordset::adOpenKeyset, Recordset::adLockOptimistic, {half.combo->currentText()});
    });
    if (!failure.isEmpty()) {
        // The grid is emptied rather than left with rows of the previous category beside the new
        // choice. It must let go before the reset destroys them.
        half.binding->SetRecordset(nullptr);
        half.rows.reset();
        return failure;
    }
    // Bind first, then move: the assignment destroys the old record set, which the grid must no
    // longer use by then. The raw pointer stays valid, as the move hands over ownership and leaves
    // the record set where it is.
    half.binding->SetRecordset(rows.get());
    half.rows = std::move(rows);
    return QString();
}

void frmCalc::run(Half& half) {
    if (Tag(half.run).isEmpty()) {
        ShowWindowMsg(half.noSelectionMessage);
        return;
    }
    // Cleared before the attempt, so a failed run leaves an empty box and not the report of an
    // earlier record.
    Text1_->clear();
    const CellTextAt cellText = [&half](int position) {
        // The tag is only text kept from the last cell change, so the binding itself is asked at
        // each coefficient. The throw passes through MeasurementRun and ends the attempt.
        if (!half.binding->HasCurrentRow())
            throw MeasurementError(QStringLiteral("表格中没有当前记录,无法读取系数。请先选择一条记录。"));
        return half.binding->CurrentText(position);
    };
    Attempt([&] {
        QString report = MeasurementRun(half.kind, cellText, *random_);
        // The text box works with bare line feeds; ReportText puts the CR LF pairs back.
        Text1_->setPlainText(report.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    });
}

QString frmCalc::ReportText() const {
    // toPlainText separates lines with a line feed alone, so the replacement cannot double a
    // carriage return.
    return Text1_->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void frmCalc::save() {
    const Toolkit::SaveAnswer answer = TheToolkit().SaveFileDialog(QStringLiteral("log.txt"));
    if (!answer.confirmed)
        return;
    // The report already ends its last line with CR LF, so this extra pair makes the saved file
    // end with an empty line.
    const QString problem = WriteReportFile(answer.fileName, ReportText() + QStringLiteral("\r\n"));
    if (!problem.isEmpty())
        ShowWindowMsg(QStringLiteral("报告没有保存到“%1”:%2").arg(answer.fileName, problem));
}
