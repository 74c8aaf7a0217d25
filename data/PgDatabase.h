#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

struct pg_conn;
struct pg_result;

// The rows of one server statement, values typed by their column's type:
// integers as qlonglong, floating and numeric columns as double (to the bit:
// the server sends the shortest exact text), texts as QString, NULL invalid.
class PgResult {
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    QString columnName(int column) const;
    QVariant value(int row, int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    int affected() const;

private:
    pg_result* result_;
};

// One connection to a PostgreSQL server through libpq. Values are always
// bound as parameters; every failure is a DbError whose text says the cause
// in Chinese, with the server's own text after it.
class PgDatabase {
public:
    explicit PgDatabase(const QString& uri);
    ~PgDatabase();
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    void exec(const QString& sql);
    PgResult query(const QString& sql, const QVariantList& parameters = {});
    bool inTransaction() const;

private:
    [[noreturn]] void fail(pg_result* result, const QString& what) const;

    pg_conn* conn_ = nullptr;
};
