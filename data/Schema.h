#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The one description of the tables of Data.mdb, rendered as SQL for each
// backend, and what checking an existing database compares with.
enum class Backend { Sqlite, Postgres };

struct ColumnDescription {
    enum class Kind {
        RowKey,       // the record's number, given by the database
        CategoryKey,  // a category's number, given by the category window
        Text,
        Real,         // a coefficient
    };
    QString name;
    Kind kind;
};

struct TableDescription {
    QString name;
    std::vector<ColumnDescription> columnList;
    QStringList columns;  // the names, in the order the program relies on
    // Positions (0-based) whose two columns may stand in either order.
    int swappablePosition = -1;
    // Columns from this position on hold coefficients and must be REAL: an
    // untyped column keeps any text, "1e400" among it.
    int firstCoefficient = -1;
};

const std::vector<TableDescription>& DatabaseTables();
// The statements that create every table, for the backend.
QString SchemaSql(Backend backend = Backend::Sqlite);
// A target given on the command line: a server URI, or else a file path.
bool IsServerUri(const QString& target);
