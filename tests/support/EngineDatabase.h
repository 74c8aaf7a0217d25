#pragma once

#include "db/PgDatabase.h"
#include "db/Sqlite.h"
#include "tests/support/Files.h"
#include "tests/support/TestServer.h"
#include "tools/DbPreparation.h"

#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <vector>

// The same cases on the embedded file and on the test server.
enum class Engine { File, Server };
Q_DECLARE_METATYPE(Engine)

// A prepared database with the sample rows, the path the program opens it
// by (the file itself, or a link file naming the server), and a way to act
// as another program on it. Each suite names its server databases with a
// prefix of its own, since the suites share the cluster.
class EngineDatabase {
public:
    EngineDatabase(Engine engine, const QString& prefix) : engine_(engine), path_(dir_.filePath("Data.mdb")) {
        static int made = 0;
        target_ = engine == Engine::File ? path_ : FreshServerDatabase(QStringLiteral("%1_%2").arg(prefix).arg(++made));
        DbPreparation::Init(target_, true);
        if (engine == Engine::Server && !WriteLinkFile(path_, target_))
            qFatal("cannot write the link file");
    }
    Engine engine() const { return engine_; }
    const QString& path() const { return path_; }
    // The file, or the server's URI.
    const QString& target() const { return target_; }

    void exec(const QString& sql) const {
        if (engine_ == Engine::File)
            SqliteDatabase(path_, SqliteDatabase::Mode::ReadWrite).exec(sql);
        else
            PgDatabase(target_).exec(sql);
    }
    // First column of the first row; invalid when there is none.
    QVariant scalar(const QString& sql) const {
        if (engine_ == Engine::Server) {
            PgDatabase db(target_);
            const PgResult rows = db.query(sql);
            return rows.rows() ? rows.value(0, 0) : QVariant();
        }
        SqliteDatabase db(path_, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement statement(db, sql);
        return statement.step() ? statement.value(0) : QVariant();
    }
    // Every row the query gives, every column.
    std::vector<QVariantList> rows(const QString& sql) const {
        std::vector<QVariantList> found;
        if (engine_ == Engine::Server) {
            PgDatabase db(target_);
            const PgResult result = db.query(sql);
            for (int row = 0; row < result.rows(); ++row) {
                QVariantList& values = found.emplace_back();
                for (int column = 0; column < result.columns(); ++column)
                    values << result.value(row, column);
            }
            return found;
        }
        SqliteDatabase db(path_, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement statement(db, sql);
        while (statement.step()) {
            QVariantList& values = found.emplace_back();
            for (int column = 0; column < statement.columnCount(); ++column)
                values << statement.value(column);
        }
        return found;
    }
    qlonglong count(const QString& table, const QString& where = QStringLiteral("TRUE")) const {
        return scalar("SELECT count(*) FROM " + QuotedIdentifier(table) + " WHERE " + where).toLongLong();
    }

private:
    Engine engine_;
    QTemporaryDir dir_;
    QString path_;
    QString target_;
};

inline void AddEngineColumn() {
    QTest::addColumn<Engine>("engine");
}

// Every case of a table, once per engine: "file: name", "server: name".
template <typename AddValues>
void ForEachEngine(const char* name, AddValues addValues) {
    for (const auto& [engine, label] : {std::pair{Engine::File, "file"}, std::pair{Engine::Server, "server"}})
        addValues(QTest::newRow(*name ? qPrintable(QStringLiteral("%1: %2").arg(label, name)) : label) << engine);
}

inline void BothEngines() {
    AddEngineColumn();
    ForEachEngine("", [](QTestData&) {});
}
