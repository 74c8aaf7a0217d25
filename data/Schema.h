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
};

const std::vector<TableDescription>& DatabaseTables();
QString SchemaSql();
