#pragma once

#include <QString>
#include <QStringList>

// What both database engines' wrappers share.

// A table or column name as an SQL identifier, quotes inside it doubled.
inline QString QuotedIdentifier(const QString& name) {
    QString text = name;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A text as an SQL string literal, quotes inside it doubled.
inline QString QuotedLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Columns of a table named by an alias in a join: a.”名称”, ….
inline QStringList QualifiedIdentifiers(const QString& alias, const QStringList& columns) {
    QStringList names;
    for (const QString& column : columns)
        names << alias + QLatin1Char('.') + QuotedIdentifier(column);
    return names;
}

// An INSERT of these columns, every value bound; with returning, the
// statement gives back that column of the row it made (its key).
inline QString InsertSql(const QString& table, const QStringList& columns, const QString& returning = QString()) {
    QStringList quoted;
    for (const QString& column : columns)
        quoted << QuotedIdentifier(column);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)%4")
        .arg(QuotedIdentifier(table), quoted.join(QLatin1Char(',')),
             QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')),
             returning.isEmpty() ? QString() : QStringLiteral(" RETURNING ") + QuotedIdentifier(returning));
}

// A column as a table declares it; name and declared type, in table order.
struct DeclaredColumn {
    QString name;
    QString type;
};

// How long a statement waits for another program's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;
