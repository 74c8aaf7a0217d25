#pragma once

#include "db/Sqlite.h"
#include "history/HistoryRecorder.h"
#include "recordset/Connection.h"
#include "recordset/Recordset.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A prepared Data.mdb in a temporary folder, with a second, independent
// handle for checking what really reached the file or for acting as
// "another program".
class TestDatabase {
public:
    explicit TestDatabase(bool sample = true, const QString& name = QStringLiteral("Data.mdb"))
        : path_(dir_.filePath(name)) {
        DbPreparation::Init(path_, sample);
    }
    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }

    void exec(const QString& sql) const {
        SqliteDatabase db(path_, SqliteDatabase::Mode::ReadWrite);
        db.exec(sql);
    }
    // First column of the first row, as text ("" when there is none).
    QString scalar(const QString& sql) const {
        SqliteDatabase db(path_, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement statement(db, sql);
        return statement.step() ? statement.value(0).toString() : QString();
    }
    int count(const QString& table, const QString& where = QString()) const {
        return scalar(QStringLiteral("SELECT count(*) FROM ") + table +
                      (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
            .toInt();
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

// A row of the table's every column written with bound values, so that a
// double keeps its bits and a text its bytes.
inline void InsertRow(const QString& path, const QString& table, const QVariantList& values) {
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
    const QString marks = QStringList(values.size(), QStringLiteral("?")).join(u',');
    SqliteStatement statement(db, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(QuotedIdentifier(table), marks));
    for (int i = 0; i < values.size(); ++i)
        statement.bind(i + 1, values[i]);
    statement.step();
}

// Enough records of 泥沙 to fill pages beyond the schema's.
inline const char* const kManyRecordsSql =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
    "INSERT INTO 泥沙 (类别, 名称, A, B, C, K, P, U) SELECT '黄河', printf('%040d', i), i, 1, 1, 1, 1, 1 FROM n";

// A database file's bytes with the cell count of its last page overwritten:
// the page structure is broken while the schema page still reads.
inline QByteArray WithLastPageDamaged(QByteArray file) {
    if (file.size() < 3 * 4096)
        qFatal("a file too small to damage a page of its own");
    file[file.size() - 4096 + 3] = char(0xff);
    file[file.size() - 4096 + 4] = char(0xff);
    return file;
}

// A record set on its own connection to a test database.
struct OpenedRecordset {
    Connection connection;
    Recordset rs;
};

inline std::unique_ptr<OpenedRecordset> OpenRecordsetOn(const TestDatabase& db, const QString& source,
                                                        int lockType = Recordset::adLockOptimistic,
                                                        const QVariantList& parameters = {}) {
    auto opened = std::make_unique<OpenedRecordset>();
    opened->connection.Open(Connection::ConnectionStringFor(db.path()));
    KeepCoefficientHistory(opened->connection);
    opened->rs.Open(source, opened->connection, 1, lockType, parameters);
    return opened;
}
