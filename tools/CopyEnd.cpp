/*
 * Gives both ends of a database copy one interface, whether the end is a SQLite file or a
 * PostgreSQL server. OpenCopyEnd picks the implementation from the target. Rows travel one at a
 * time: read hands each to a callback, and insert on the other end writes it. A writing end is
 * used in the order begin, addColumn, insert, finish, commit; destroyed with its transaction still
 * open, it tries to roll back.
 */
#include "tools/CopyEnd.h"

#include "db/DbError.h"
#include "db/PgDatabase.h"
#include "db/ServerLink.h"
#include "db/Sqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariantList>

#include <map>

#include <sys/stat.h>

namespace {

// Device and inode number name the file itself, so a relative path, a symbolic link and a hard
// link to one file give the same identity. The absolute path stands in only when stat fails.
QString fileIdentity(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
    return QStringLiteral("file:%1:%2").arg(info.st_dev).arg(info.st_ino);
}

// The order is that of table.columns, on which read and insert rely: cell c belongs to column c.
QString columnList(const TableDescription& table) {
    QStringList names;
    for (const QString& column : table.columns)
        names << QuotedIdentifier(column);
    return names.join(QLatin1Char(','));
}

// A kept column's kind from what the database declares it as.
ColumnDescription::Kind kindOfDeclared(const QString& declared) {
    // Upper case makes the tests independent of spelling: double precision contains DOUB and
    // becomes Real, bigint contains INT and becomes Integer. A type that matches nothing counts as
    // Text. RowKey is never returned, so finish moves no sequence for a kept column.
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return ColumnDescription::Kind::Integer;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUB")) ||
        type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("NUMERIC")))
        return ColumnDescription::Kind::Real;
    if (type.contains(QLatin1String("BLOB")) || type.contains(QLatin1String("BYTEA")))
        return ColumnDescription::Kind::Blob;
    return ColumnDescription::Kind::Text;
}

QStringList namesOf(const std::vector<DeclaredColumn>& columns) {
    QStringList names;
    for (const DeclaredColumn& column : columns)
        names << column.name;
    return names;
}

std::vector<ColumnDescription> beyond(const TableDescription& table, const std::vector<DeclaredColumn>& found) {
    std::vector<ColumnDescription> extra;
    for (const DeclaredColumn& column : found)
        if (!table.columns.contains(column.name))
            extra.push_back({column.name, kindOfDeclared(column.type)});
    return extra;
}

class FileEnd final : public CopyEnd {
public:
    FileEnd(const QString& path, bool write)
        : db_(OpenExistingDatabase(path, write ? SqliteDatabase::Mode::ReadWrite : SqliteDatabase::Mode::ReadOnly)),
          identity_(fileIdentity(path)) {}
    // The body runs before the members are destroyed, so db_ is still open for the rollback. An
    // exception must not leave a destructor, hence the catch.
    ~FileEnd() override {
        if (!open_)
            return;
        try {
            db_.rollback();
        } catch (const DbError&) {
            // Nothing was committed; a failed rollback leaves the file as it was.
        }
    }
    bool isServer() const override { return false; }
    QString identity() override { return identity_; }
    bool has(const TableDescription& table) override { return HasTable(db_, table.name); }
    QStringList columnsOf(const TableDescription& table) override { return namesOf(TableColumns(db_, table.name)); }
    std::vector<ColumnDescription> columnsBeyond(const TableDescription& table) override {
        return beyond(table, TableColumns(db_, table.name));
    }
    qint64 count(const TableDescription& table) override {
        SqliteStatement statement(db_, QStringLiteral("SELECT count(*) FROM %1").arg(QuotedIdentifier(table.name)));
        statement.step();
        return statement.value(0).toLongLong();
    }
    void read(const TableDescription& table, const std::function<void(const CopyRow&)>& row) override {
        SqliteStatement statement(
            db_, QStringLiteral("SELECT %1 FROM %2").arg(columnList(table), QuotedIdentifier(table.name)));
        // One buffer serves all rows, so a callback must copy what it wants to keep.
        CopyRow cells(table.columns.size());
        while (statement.step()) {
            for (int c = 0; c < table.columns.size(); ++c) {
                CopyCell& cell = cells[c];
                // The cell's own storage decides, not the column's kind, because SQLite can hold
                // text in a number column. Both text and value are set each time, or the previous
                // row's content would remain.
                cell.isText = statement.isText(c);
                cell.text = cell.isText ? statement.textBytes(c) : QByteArray();
                cell.value = cell.isText ? QVariant() : statement.value(c);
            }
            row(cells);
        }
    }
    void begin() override {
        db_.begin();
        open_ = true;
    }
    void addColumn(const TableDescription& table, const ColumnDescription& column) override {
        db_.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                     .arg(QuotedIdentifier(table.name), ColumnSql(column, Backend::Sqlite)));
    }
    void insert(const TableDescription& table, const CopyRow& row) override {
        // Prepared at a table's first row and reused for the rest, so added columns must exist by
        // then and later rows must have the same columns.
        auto& statement = inserts_[table.name];
        if (!statement) {
            QStringList marks;
            for (int c = 0; c < table.columns.size(); ++c)
                marks << QStringLiteral("?");
            statement = std::make_unique<SqliteStatement>(
                db_, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(QuotedIdentifier(table.name), columnList(table), marks.join(QLatin1Char(','))));
        }
        // SQLite accepts new bindings only once a stepped statement is reset. Parameters count
        // from 1, so row[0] goes to the first mark.
        statement->reset();
        for (int c = 0; c < static_cast<int>(row.size()); ++c) {
            if (row[c].isText)
                statement->bindText(c + 1, row[c].text);
            else
                statement->bind(c + 1, row[c].value);
        }
        statement->step();
    }
    void finish(const TableDescription&) override {}  // AUTOINCREMENT follows the highest ID by itself
    void commit() override {
        inserts_.clear();
        db_.commit();
        open_ = false;
    }

private:
    SqliteDatabase db_;
    QString identity_;
    // Declared after db_ and so destroyed before it, since the statements work on that connection.
    std::map<QString, std::unique_ptr<SqliteStatement>> inserts_;
    // True from a successful begin to a successful commit; a commit that throws leaves it set, and
    // the destructor rolls back.
    bool open_ = false;
};

class ServerEnd final : public CopyEnd {
public:
    explicit ServerEnd(const QString& uri) : db_(uri) {}
    bool isServer() const override { return true; }
    QString identity() override {
        // Over a Unix socket the server address is NULL, which coalesce turns into empty text. The
        // schema counts because unqualified table names depend on it.
        const PgResult where = db_.query(QStringLiteral(
            "SELECT coalesce(inet_server_addr()::text, ''), inet_server_port(), current_database(), current_schema()"));
        return QStringLiteral("server:%1:%2:%3:%4:%5")
            .arg(db_.host(), where.value(0, 0).toString(), where.value(0, 1).toString(), where.value(0, 2).toString(),
                 where.value(0, 3).toString());
    }
    ~ServerEnd() override {
        // The connection knows whether a transaction is open, so no flag is kept. If the
        // connection is lost, the server undoes the transaction itself.
        if (db_.inTransaction()) {
            try {
                db_.rollback();
            } catch (const DbError&) {
            }
        }
    }
    qint64 count(const TableDescription& table) override {
        return db_.query(QStringLiteral("SELECT count(*) FROM %1").arg(QuotedIdentifier(table.name)))
            .value(0, 0)
            .toLongLong();
    }
    // Row by row as the server sends them: a table of millions of rows
    // never sits in memory whole.
    void read(const TableDescription& table, const std::function<void(const CopyRow&)>& row) override {
        // Numbered, because a callback that throws skips the DEALLOCATE below and the name stays
        // taken in the session.
        const QByteArray statement = "veradun_copy_read_" + QByteArray::number(++reads_);
        db_.prepare(statement,
                    QStringLiteral("SELECT %1 FROM %2").arg(columnList(table), QuotedIdentifier(table.name)));
        CopyRow cells(table.columns.size());
        {
            // The block ends the stream before DEALLOCATE is sent, as a connection runs one
            // command at a time.
            PgRowStream rows(db_, statement, {});
            while (const PgResult* one = rows.next()) {
                for (int c = 0; c < one->columns(); ++c) {
                    CopyCell& cell = cells[c];
                    const QVariant value = one->value(0, c);
                    cell.isText = value.typeId() == QMetaType::QString;
                    cell.text = cell.isText ? QByteArray(one->text(0, c), one->length(0, c)) : QByteArray();
                    cell.value = cell.isText ? QVariant() : value;
                }
                row(cells);
            }
        }
        db_.exec(QStringLiteral("DEALLOCATE ") + QString::fromLatin1(statement));
    }
    void begin() override { db_.begin(); }
    void addColumn(const TableDescription& table, const ColumnDescription& column) override {
        db_.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                     .arg(QuotedIdentifier(table.name), ColumnSql(column, Backend::Postgres)));
    }
    void insert(const TableDescription& table, const CopyRow& row) override {
        QVariantList values;
        for (const CopyCell& cell : row)
            values << (cell.isText ? QVariant(cell.text) : cell.value);  // checked UTF-8, sent as it is
        QStringList marks;
        for (int c = 1; c <= table.columns.size(); ++c)
            marks << QStringLiteral("$%1").arg(c);
        // PostgreSQL refuses explicit IDs for a GENERATED ALWAYS identity column unless OVERRIDING
        // SYSTEM VALUE is stated.
        db_.query(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES (%3)")
                      .arg(QuotedIdentifier(table.name), columnList(table), marks.join(QLatin1Char(','))),
                  values);
    }
    // The next record number after the highest one copied.
    bool has(const TableDescription& table) override { return db_.hasTable(table.name); }
    QStringList columnsOf(const TableDescription& table) override { return namesOf(db_.tableColumns(table.name)); }
    std::vector<ColumnDescription> columnsBeyond(const TableDescription& table) override {
        return beyond(table, db_.tableColumns(table.name));
    }
    void finish(const TableDescription& table) override {
        // With false as its last argument, setval makes the given number the next one handed out:
        // a highest ID of 41 gives 42, an empty table 1. pg_get_serial_sequence parses its table
        // name as an identifier, which therefore needs quotes, but takes the column name
        // literally.
        for (const ColumnDescription& column : table.columnList)
            if (column.kind == ColumnDescription::Kind::RowKey)
                db_.query(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), "
                                         "coalesce((SELECT max(%1) FROM %2), 0) + 1, false)")
                              .arg(QuotedIdentifier(column.name), QuotedIdentifier(table.name)),
                          {QuotedIdentifier(table.name), column.name});
    }
    void commit() override { db_.commit(); }

private:
    PgDatabase db_;
    int reads_ = 0;
};

}  // namespace

std::unique_ptr<CopyEnd> OpenCopyEnd(const QString& target, bool write) {
    // Tested first, since a link file naming a server is also a file and would otherwise be opened
    // as a database.
    if (const QString uri = ServerAddressOf(target); !uri.isEmpty())
        return std::make_unique<ServerEnd>(uri);
    // SQLite takes an empty file for a valid database without tables, so the cause is named here
    // rather than as a missing table later.
    if (write && QFileInfo(target).isFile() && QFileInfo(target).size() == 0)
        throw DbError(
            QStringLiteral("目标文件“%1”是空文件,不是数据库。请删除它,再用 veradun-dbtool init 创建新数据库。")
                .arg(target));
    return std::make_unique<FileEnd>(target, write);
}
