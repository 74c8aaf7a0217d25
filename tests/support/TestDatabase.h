#pragma once

#include "data/Connection.h"
#include "data/Recordset.h"
#include "data/Sqlite.h"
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
    opened->rs.Open(source, opened->connection, 1, lockType, parameters);
    return opened;
}
