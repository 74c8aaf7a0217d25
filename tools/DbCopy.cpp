#include "tools/DbCopy.h"

#include "data/DbError.h"
#include "data/PgDatabase.h"
#include "data/Schema.h"
#include "data/ServerLink.h"
#include "data/Sqlite.h"
#include "data/ValueText.h"

#include <QFile>
#include <QFileInfo>

#include <QStringList>
#include <QVariantList>

#include <memory>

#include <sys/stat.h>

namespace {

QString fileIdentity(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
    return QStringLiteral("file:%1:%2").arg(info.st_dev).arg(info.st_ino);
}

QString columnList(const TableDescription& table) {
    QStringList names;
    for (const QString& column : table.columns)
        names << QuotedIdentifier(column);
    return names.join(QLatin1Char(','));
}

// A cell as the source holds it. A text keeps its bytes, valid UTF-8 or
// not: a file-to-file copy gives them back unchanged, and the server is
// given none it would have to guess at.
struct CopyCell {
    QVariant value;  // a number, NULL, a blob's bytes
    QByteArray text;
    bool isText = false;
};
using CopyRow = std::vector<CopyCell>;

// One end of a copy, file or server.
class CopyEnd {
public:
    virtual ~CopyEnd() = default;
    virtual bool isServer() const = 0;
    // Two ends with the same identity are one database.
    virtual QString identity() = 0;
    virtual bool has(const TableDescription& table) = 0;
    virtual qint64 count(const TableDescription& table) = 0;
    virtual void read(const TableDescription& table, const std::function<void(const CopyRow&)>& row) = 0;
    virtual void begin() = 0;
    virtual void insert(const TableDescription& table, const CopyRow& row) = 0;
    virtual void finish(const TableDescription& table) = 0;
    virtual void commit() = 0;
};

class FileEnd final : public CopyEnd {
public:
    FileEnd(const QString& path, bool write)
        : db_(OpenExistingDatabase(path, write ? SqliteDatabase::Mode::ReadWrite : SqliteDatabase::Mode::ReadOnly)),
          identity_(fileIdentity(path)) {}
    ~FileEnd() override {
        if (!open_)
            return;
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // Nothing was committed; a failed rollback leaves the file as it was.
        }
    }
    bool isServer() const override { return false; }
    QString identity() override { return identity_; }
    bool has(const TableDescription& table) override { return HasTable(db_, table.name); }
    qint64 count(const TableDescription& table) override {
        SqliteStatement statement(db_, QStringLiteral("SELECT count(*) FROM %1").arg(QuotedIdentifier(table.name)));
        statement.step();
        return statement.value(0).toLongLong();
    }
    void read(const TableDescription& table, const std::function<void(const CopyRow&)>& row) override {
        SqliteStatement statement(
            db_, QStringLiteral("SELECT %1 FROM %2").arg(columnList(table), QuotedIdentifier(table.name)));
        CopyRow cells(table.columns.size());
        while (statement.step()) {
            for (int c = 0; c < table.columns.size(); ++c) {
                CopyCell& cell = cells[c];
                cell.isText = statement.isText(c);
                cell.text = cell.isText ? statement.textBytes(c) : QByteArray();
                cell.value = cell.isText ? QVariant() : statement.value(c);
            }
            row(cells);
        }
    }
    void begin() override {
        db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
        open_ = true;
    }
    void insert(const TableDescription& table, const CopyRow& row) override {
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
        db_.exec(QStringLiteral("COMMIT"));
        open_ = false;
    }

private:
    SqliteDatabase db_;
    QString identity_;
    std::map<QString, std::unique_ptr<SqliteStatement>> inserts_;
    bool open_ = false;
};

class ServerEnd final : public CopyEnd {
public:
    explicit ServerEnd(const QString& uri) : db_(uri) {}
    bool isServer() const override { return true; }
    QString identity() override {
        const PgResult where = db_.query(QStringLiteral(
            "SELECT coalesce(inet_server_addr()::text, ''), inet_server_port(), current_database(), current_schema()"));
        return QStringLiteral("server:%1:%2:%3:%4:%5")
            .arg(db_.host(), where.value(0, 0).toString(), where.value(0, 1).toString(), where.value(0, 2).toString(),
                 where.value(0, 3).toString());
    }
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
    void read(const TableDescription& table, const std::function<void(const CopyRow&)>& row) override {
        const PgResult rows =
            db_.query(QStringLiteral("SELECT %1 FROM %2").arg(columnList(table), QuotedIdentifier(table.name)));
        CopyRow cells(rows.columns());
        for (int r = 0; r < rows.rows(); ++r) {
            for (int c = 0; c < rows.columns(); ++c) {
                CopyCell& cell = cells[c];
                const QVariant value = rows.value(r, c);
                cell.isText = value.typeId() == QMetaType::QString;
                cell.text = cell.isText ? QByteArray(rows.text(r, c), rows.length(r, c)) : QByteArray();
                cell.value = cell.isText ? QVariant() : value;
            }
            row(cells);
        }
    }
    void begin() override { db_.exec(QStringLiteral("BEGIN")); }
    void insert(const TableDescription& table, const CopyRow& row) override {
        QVariantList values;
        for (const CopyCell& cell : row)
            values << (cell.isText ? QVariant(cell.text) : cell.value);  // checked UTF-8, sent as it is
        QStringList marks;
        for (int c = 1; c <= table.columns.size(); ++c)
            marks << QStringLiteral("$%1").arg(c);
        db_.query(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES (%3)")
                      .arg(QuotedIdentifier(table.name), columnList(table), marks.join(QLatin1Char(','))),
                  values);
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
    if (const QString uri = ServerAddressOf(target); !uri.isEmpty())
        return std::make_unique<ServerEnd>(uri);
    if (write && QFileInfo(target).isFile() && QFileInfo(target).size() == 0)
        throw DbError(
            QStringLiteral("目标文件“%1”是空文件,不是数据库。请删除它,再用 veradun-dbtool init 创建新数据库。")
                .arg(target));
    return std::make_unique<FileEnd>(target, write);
}

QString shown(const CopyCell& cell) {
    const QString text = cell.isText ? QString::fromUtf8(cell.text) : cell.value.toString();
    return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

// What the target could not take as it is, refused before it is offered:
// the message names the row and the column, where the target's own error
// would name neither. A number kept as text becomes that number.
void checkCell(const TableDescription& table, const CopyRow& row, int column, CopyCell& cell, bool toServer) {
    const auto refuse = [&](const QString& why) {
        throw DbError(QStringLiteral("表 %1 中 %2 为 %3 的记录,列 %4 %5,没有复制任何记录。")
                          .arg(table.name, table.columns[0], shown(row[0]), table.columns[column], why));
    };
    if (!cell.isText)
        return;
    if (toServer && cell.text.contains('\0'))
        refuse(QStringLiteral("含有空字符(NUL),服务器数据库的文本不能保存它"));
    if (toServer && !IsValidUtf8(cell.text))
        refuse(QStringLiteral("的文本不是有效的 UTF-8 编码,服务器数据库不能保存它(不作猜测转换)"));
    if (table.columnList[column].kind == ColumnDescription::Kind::Real) {
        bool number = false;
        const double value = cell.text.trimmed().toDouble(&number);
        if (!number)
            refuse(QStringLiteral("的值“%1”不是数字").arg(shown(cell)));
        cell = CopyCell{value, {}, false};
    }
}

constexpr qint64 kProgressStep = 10000;

// The tables the copy fills: the four, and the history where the source
// keeps one. Refused when the target is the source, is not prepared, already
// holds records, or could not keep the history.
std::vector<TableDescription> tablesToCopy(CopyEnd& from, CopyEnd& to, const QString& target) {
    if (from.identity() == to.identity())
        throw DbError(QStringLiteral("源数据库和目标数据库是同一个(%1),不能复制到自身。").arg(target));
    for (const TableDescription& table : DatabaseTables())
        if (!to.has(table))
            throw DbError(
                QStringLiteral("目标数据库没有表 %1:它不是用 veradun-dbtool init 准备的数据库。").arg(table.name));
    std::vector<TableDescription> tables = DatabaseTables();
    for (const TableDescription& history : HistoryTables()) {
        if (!from.has(history))
            continue;
        if (!to.has(history))
            throw DbError(QStringLiteral("目标数据库没有表 %1,复制会丢失修改历史。请先用 veradun-dbtool upgrade 添加。")
                              .arg(history.name));
        tables.push_back(history);
    }
    for (const TableDescription& table : tables)
        if (to.count(table) > 0)
            throw DbError(QStringLiteral("目标数据库的表 %1 里已经有记录,不会混入复制的记录。").arg(table.name));
    return tables;
}

void copyTable(CopyEnd& from, CopyEnd& to, const TableDescription& table, const DbPreparation::CopyProgress& progress) {
    const qint64 total = from.count(table);
    qint64 done = 0;
    CopyRow checked;
    from.read(table, [&](const CopyRow& row) {
        checked = row;
        for (int c = 0; c < static_cast<int>(checked.size()); ++c)
            checkCell(table, row, c, checked[c], to.isServer());
        try {
            to.insert(table, checked);
        } catch (const DbError& error) {
            throw DbError(QStringLiteral("复制表 %1 中 %2 为 %3 的记录时失败,没有复制任何记录:%4")
                              .arg(table.name, table.columns[0], shown(row[0]), error.Description()));
        }
        if (++done % kProgressStep == 0 && progress)
            progress(table.name, done, total);
    });
    to.finish(table);
    if (progress)
        progress(table.name, done, total);
}

}  // namespace

namespace DbPreparation {

void Copy(const QString& source, const QString& target, const CopyProgress& progress) {
    const auto from = endFor(source, false);
    const auto to = endFor(target, true);
    const std::vector<TableDescription> tables = tablesToCopy(*from, *to, target);
    to->begin();
    for (const TableDescription& table : tables)
        copyTable(*from, *to, table, progress);
    to->commit();
}

}  // namespace DbPreparation
