#pragma once

#include "calc/CalibrationFit.h"
#include "certificates/CalibrationCertificate.h"
#include "schema/Schema.h"

#include <QDateTime>

#include <cmath>
#include <vector>

// Fits of standards made from known coefficients by the conversion itself,
// each known value put off by a little so that the residuals are not 0.

inline const SedimentCoefs kSampleSediment{2400, 300, 250, 5, 0.8f, 1};
inline const WaterTempCoefs kSampleWaterTemp{5, 100};

// A deterministic wobble of about ±share of the value.
inline double Wobbled(double value, int line, double share) {
    return value * (1 + share * std::sin(line * 1.7));
}

inline CalibrationStandard SampleStandard(int line, double known, double voltage) {
    CalibrationStandard standard;
    standard.line = line;
    standard.known = known;
    standard.voltage = voltage;
    standard.readings = 10;
    standard.spread = 0.25 + line / 100.0;
    return standard;
}

// count standards from 1500 mV on, step apart, on both sides of the
// threshold 1920 mV; the line `unused` (0 for none) unticked.
inline std::vector<CalibrationStandard> SedimentStandards(int count, double step, int unused = 0) {
    std::vector<CalibrationStandard> standards;
    for (int line = 1; line <= count; ++line) {
        const double voltage = 1500 + step * (line - 1);
        standards.push_back(
            SampleStandard(line, Wobbled(CalcSediment(float(voltage), kSampleSediment), line, 0.01), voltage));
        standards.back().used = line != unused;
    }
    return standards;
}

inline std::vector<CalibrationStandard> WaterTempStandards(int count, int unused = 0) {
    std::vector<CalibrationStandard> standards;
    for (int line = 1; line <= count; ++line) {
        const double voltage = 2400 + 25.0 * (line - 1);
        standards.push_back(SampleStandard(
            line, double(CalcWaterTemp(float(voltage), kSampleWaterTemp)) + 0.05 * std::sin(line * 1.7), voltage));
        standards.back().used = line != unused;
    }
    return standards;
}

inline SedimentFitOptions SearchedThreshold() {
    SedimentFitOptions options;
    options.blank = kSampleSediment.A;
    options.u = kSampleSediment.U;
    return options;
}

inline CalibrationCertificate SampleCertificate(const CalibrationFit& fit) {
    CalibrationCertificate certificate;
    certificate.fit = fit;
    certificate.table = fit.kind == MeasurementKind::Sediment ? Schema::SedimentRecords() : Schema::WaterTempRecords();
    certificate.recordId = 7;
    certificate.category = QStringLiteral("黄河");
    certificate.name = QStringLiteral("花园口1号");
    certificate.calibrationId = 31;
    certificate.time = QDateTime(QDate(2026, 3, 14), QTime(1, 59, 26), Qt::UTC);
    certificate.user = QStringLiteral("tech");
    certificate.computer = QStringLiteral("lab-pc-3");
    certificate.reason = QStringLiteral("年度率定");
    return certificate;
}
