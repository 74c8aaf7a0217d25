#pragma once

#include "base/forms/FormFrame.h"
#include "calc/MeasurementRun.h"
#include "ui/RecordsetBindings.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTableView;

// The calculation window: pick a coefficient record in either half, run the
// simulated measurement, save the report.
class frmCalc : public QWidget, public LoadableForm {
    Q_OBJECT
public:
    explicit frmCalc(QWidget* parent = nullptr);
    ~frmCalc() override;
    bool Load() override;

    // The report box's text with its lines ended by CR LF.
    QString ReportText() const;
    void SetRandomSource(RandomSource* random) { random_ = random; }

private:
    struct Half {
        QComboBox* combo = nullptr;
        QTableView* grid = nullptr;
        QPushButton* run = nullptr;
        GridBinding* binding = nullptr;
        std::unique_ptr<Recordset> rows;
        QString table;
        MeasurementKind kind;
        QString noSelectionMessage;
    };
    struct HalfLayout {
        const char* captionLabel;
        int captionLeft, captionTop;
        const char* combo;
        QRect comboPlace;
        const char* voltageLabel;
        QString voltageText;
        int voltageLeft, voltageTop;
        const char* run;
        QString runCaption;
        QRect runPlace;
        const char* grid;
        QRect gridPlace;
    };
    void buildHalf(Half& half, const HalfLayout& layout);
    // Reloads the half's grid for its chosen category; why not, or "".
    QString refresh(Half& half);
    void run(Half& half);
    void save();

    Half sediment_;
    Half waterTemp_;
    QPlainTextEdit* Text1_;
    ClockSeededRandom ownRandom_;
    RandomSource* random_ = &ownRandom_;
};
