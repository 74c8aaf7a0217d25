#pragma once

#include "runlog/Recompute.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// What the dialog of a recomputed run offers and shows, apart from its
// widgets: the coefficients a run's table can give, and the run beside
// the original in the texts the log window uses.

// Coefficients the user may choose, each listed as a row of texts.
struct CoefficientChoices {
    QStringList headers;
    std::vector<CoefficientSource> sources;
    QList<QStringList> rows;
};

// The table's records by ID: ID, 类别, 名称.
CoefficientChoices RecordChoices(Connection& connection, const QString& table);
// The table's history rows, newest first: 历史ID, 时间 (local), 操作, ID,
// 类别, 名称. None where the database keeps no history of the table.
CoefficientChoices VersionChoices(Connection& connection, const QString& table);

// A result as the report prints it: a sediment content as a double, a
// water temperature as the single it is.
QString ResultText(MeasurementKind kind, double result);

// Each reading, then the averages: 序号 (平均值), the voltage, the original
// result, the new one and the new less the original. The numbers are kept
// exactly beside their texts.
struct ComparisonRow {
    QString label;
    float voltage = 0;
    double original = 0;
    double recomputed = 0;
    double Difference() const { return recomputed - original; }
};
QStringList ComparisonHeaders();
std::vector<ComparisonRow> ComparisonRows(const RecomputedRun& recomputed);
QStringList ComparisonTexts(MeasurementKind kind, const ComparisonRow& row);

// The coefficients of the original run and of the recomputed one, a row
// each: which (原, 新), the record's ID and 名称, then A … U or K D as the
// formulas used them.
QStringList CoefficientHeaders(const RecomputedRun& recomputed);
QList<QStringList> CoefficientRows(const RecomputedRun& recomputed);
