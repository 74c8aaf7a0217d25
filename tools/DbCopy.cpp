#include "tools/DbCopy.h"

#include "data/DbError.h"
#include "data/PgDatabase.h"
#include "data/Schema.h"
#include "data/Sqlite.h"

#include <QStringList>
#include <QVariantList>

#include <memory>

namespace {

QString columnList(const TableDescription& table) {
    QStringList names;
    for (const QString& column : table.columns)
        names << QuotedIdentifier(column);
    return names.join(QLatin1Char(','));
}

// One end of a copy, file or server.
class CopyEnd {
public:
    virtual ~CopyEnd() = default;
    virtual bool has(const TableDescription& table) = 0;
    virtual qint64 count(const TableDescription& table) = 0;
    virtual void read(const TableDescription& table, const std::function<void(const QVariantList&)>& row) = 0;
    virtual void begin() = 0;
    virtual void insert(const TableDescription& table, const QVariantList& row) = 0;
    virtual void finish(const TableDescription& table) = 0;
    virtual void commit() = 0;
};

class FileEnd final : public CopyEnd {
public:
    FileEnd(const QString& path, bool write)
        : db_(OpenExistingDatabase(path, write ? SqliteDatabase::Mode::ReadWrite : SqliteDatabase::Mode::ReadOnly)) {}
    ~FileEnd() override {
        if (!open_)
            return;
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // Nothing was committed; a failed rollback leaves the file as it was.
        }
    }
    bool has(const TableDescription& table) override { return HasTable(db_, table.name); }
    qint64 count(const TableDescription& table) override {
        SqliteStatement statement(db_, QStringLiteral("SELECT count(*) FROM %1").arg(QuotedIdentifier(table.name)));
        statement.step();
        return statement.value(0).toLongLong();
    }
    void read(const TableDescription& table, const std::function<void(const QVariantList&)>& row) override {
        SqliteStatement statement(
            db_, QStringLiteral("SELECT %1 FROM %2").arg(columnList(table), QuotedIdentifier(table.name)));
        QVariantList values;
        while (statement.step()) {
            values.clear();
            for (int c = 0; c < table.columns.size(); ++c)
                values << statement.value(c);
            row(values);
        }
    }
    void begin() override {
        db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
        open_ = true;
    }
    void insert(const TableDescription& table, const QVariantList& row) override {
        auto& statement = inserts_[table.name];
        if (!statement) {
            QStringList marks;
            for (int c = 0; c < table.columns.size(); ++c)
                marks << QStringLiteral("?");
            statement = std::make_unique<SqliteStatement>(
                db_, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(QuotedIdentifier(table.name), columnList(table), marks.join(QLatin1Char(','))));
        }
        statement->reset();
        for (int c = 0; c < row.size(); ++c)
            statement->bind(c + 1, row[c]);
        statement->step();
    }
    void finish(const TableDescription&) override {}  // AUTOINCREMENT follows the highest ID by itself
    void commit() override {
        inserts_.clear();
        db_.exec(QStringLiteral("COMMIT"));
        open_ = false;
    }

private:
    SqliteDatabase db_;
    std::map<QString, std::unique_ptr<SqliteStatement>> inserts_;
    bool open_ = false;
};

class ServerEnd final : public CopyEnd {
public:
    explicit ServerEnd(const QString& uri) : db_(uri) {}
    ~ServerEnd() override {
        if (db_.inTransaction()) {
            try {
                db_.exec(QStringLiteral("ROLLBACK"));
            } catch (const DbError&) {
            }
        }
    }
    qint64 count(const TableDescription& table) override {
        return db_.query(QStringLiteral("SELECT count(*) FROM %1").arg(QuotedIdentifier(table.name)))
            .value(0, 0)
            .toLongLong();
    }
    void read(const TableDescription& table, const std::function<void(const QVariantList&)>& row) override {
        const PgResult rows =
            db_.query(QStringLiteral("SELECT %1 FROM %2").arg(columnList(table), QuotedIdentifier(table.name)));
        QVariantList values;
        for (int r = 0; r < rows.rows(); ++r) {
            values.clear();
            for (int c = 0; c < rows.columns(); ++c)
                values << rows.value(r, c);
            row(values);
        }
    }
    void begin() override { db_.exec(QStringLiteral("BEGIN")); }
    void insert(const TableDescription& table, const QVariantList& row) override {
        QStringList marks;
        for (int c = 1; c <= table.columns.size(); ++c)
            marks << QStringLiteral("$%1").arg(c);
        db_.query(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES (%3)")
                      .arg(QuotedIdentifier(table.name), columnList(table), marks.join(QLatin1Char(','))),
                  row);
    }
    // The next record number after the highest one copied.
    bool has(const TableDescription& table) override { return db_.hasTable(table.name); }
    void finish(const TableDescription& table) override {
        for (const ColumnDescription& column : table.columnList)
            if (column.kind == ColumnDescription::Kind::RowKey)
                db_.query(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), "
                                         "coalesce((SELECT max(%1) FROM %2), 0) + 1, false)")
                              .arg(QuotedIdentifier(column.name), QuotedIdentifier(table.name)),
                          {QuotedIdentifier(table.name), column.name});
    }
    void commit() override { db_.exec(QStringLiteral("COMMIT")); }

private:
    PgDatabase db_;
};

std::unique_ptr<CopyEnd> endFor(const QString& target, bool write) {
    if (IsServerUri(target))
        return std::make_unique<ServerEnd>(target);
    return std::make_unique<FileEnd>(target, write);
}

constexpr qint64 kProgressStep = 10000;

}  // namespace

namespace DbPreparation {

void Copy(const QString& source, const QString& target, const CopyProgress& progress) {
    const auto from = endFor(source, false);
    const auto to = endFor(target, true);
    to->begin();
    // The history goes with the records: a source with history needs a
    // target that can keep it.
    std::vector<TableDescription> tables = DatabaseTables();
    for (const TableDescription& history : HistoryTables()) {
        if (!from->has(history))
            continue;
        if (!to->has(history))
            throw DbError(QStringLiteral("目标数据库没有表 %1,复制会丢失修改历史。请先用 veradun-dbtool upgrade 添加。")
                              .arg(history.name));
        tables.push_back(history);
    }
    for (const TableDescription& table : tables)
        if (to->count(table) > 0)
            throw DbError(QStringLiteral("目标数据库的表 %1 里已经有记录,不会混入复制的记录。").arg(table.name));
    for (const TableDescription& table : tables) {
        const qint64 total = from->count(table);
        qint64 done = 0;
        from->read(table, [&](const QVariantList& row) {
            to->insert(table, row);
            if (++done % kProgressStep == 0 && progress)
                progress(table.name, done, total);
        });
        to->finish(table);
        if (progress)
            progress(table.name, done, total);
    }
    to->commit();
}

}  // namespace DbPreparation
