#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The tables of Data.mdb: the SQL that creates them and, for checking an
// existing file, each table's columns in the order the program relies on.
struct TableDescription {
    QString name;
    QStringList columns;
    // Positions (0-based) whose two columns may stand in either order.
    int swappablePosition = -1;
    // Columns from this position on hold coefficients and must be REAL: an
    // untyped column keeps any text, "1e400" among it.
    int firstCoefficient = -1;
};

const std::vector<TableDescription>& DatabaseTables();
QString SchemaSql();
