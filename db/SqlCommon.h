#pragma once

#include <QString>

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

// A column as a table declares it; name and declared type, in table order.
struct DeclaredColumn {
    QString name;
    QString type;
};

// How long a statement waits for another program's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;
