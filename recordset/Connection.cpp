#include "recordset/Connection.h"

#include "db/ChangeHub.h"
#include "db/PgDatabase.h"
#include "db/PgSession.h"
#include "db/ServerLink.h"
#include "db/SqliteSession.h"
#include "recordset/Recordset.h"

#include <QCoreApplication>

struct Connection::Shared {
    // Declared first, so that the watcher and the session go before it.
    ChangeHub hub;
    std::unique_ptr<DbSession> db;
    int state = Connection::Closed;
    QString openError;
    // A write of this program is open: a connection lost under it is not
    // made anew until it ends, or the rest of it would run outside its
    // transaction, half written.
    bool writing = false;
    bool watched = false;  // a window follows the changes
    std::unique_ptr<ChangeWatcher> watcher;
    struct Written {
        QString table;
        qint64 key;
        const QObject* writer;
    };
    std::vector<Written> uncommitted;
    RowJournals journals;

    // A database whose changes cannot be watched still works: its windows
    // then show others' changes at 刷新, as before.
    void watch() {
        if (!watched || watcher || state != Connection::Opened)
            return;
        try {
            watcher = db->watchChanges(hub);
        } catch (const DbError&) {
        }
    }
};

namespace {

// A file whose pages are damaged is neither read nor written: a write
// could spread the damage, and what it seems to hold cannot be relied on.
void refuseDamaged(const SqliteDatabase& db, const QString& path) {
    QString finding;
    try {
        SqliteStatement check(db, QStringLiteral("PRAGMA quick_check(1)"));
        if (check.step())
            finding = check.value(0).toString();
    } catch (const DbError& error) {
        finding = error.Description();
    }
    if (finding != QLatin1String("ok"))
        throw DbError(DbCause::Damaged, QStringLiteral("数据库文件“%1”已损坏,程序不会读写它,以免损坏更多数据。"
                                                       "请换用备份,或用 veradun-dbtool check 查看详情。\n(%2)")
                                            .arg(path, finding));
}

// Connects to the server a link file names, or opens an existing SQLite file
// for shared use, with the rollback journal, since WAL does not work for a
// file in a shared network folder.
std::unique_ptr<DbSession> openShared(const QString& path) {
    if (const QString uri = ServerAddressOf(path); !uri.isEmpty())
        return std::make_unique<PgSession>(uri);
    SqliteDatabase db = OpenExistingDatabase(path, SqliteDatabase::Mode::ReadWrite);
    refuseDamaged(db, path);
    {
        SqliteStatement mode(db, QStringLiteral("PRAGMA journal_mode"));
        if (mode.step() && mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
            SqliteStatement rollbackJournal(db, QStringLiteral("PRAGMA journal_mode=DELETE"));
            rollbackJournal.step();
        }
    }
    return std::make_unique<SqliteSession>(std::move(db));
}

}  // namespace

Connection::Connection() : shared_(std::make_shared<Shared>()) {}

Connection::~Connection() = default;

QString Connection::ConnectionStringFor(const QString& databasePath) {
    QString quoted = databasePath;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source='") + quoted +
           QStringLiteral("';Persist Security Info=False;Mode=Share Deny None;");
}

QString Connection::DataSourceOf(const QString& connectionString) {
    static const QString key = QStringLiteral("Data Source=");
    const int start = connectionString.indexOf(key, 0, Qt::CaseInsensitive);
    if (start < 0)
        return QString();
    int i = start + key.size();
    if (i < connectionString.size() && connectionString[i] == QLatin1Char('\'')) {
        QString path;
        for (++i; i < connectionString.size(); ++i) {
            if (connectionString[i] == QLatin1Char('\'')) {
                if (i + 1 < connectionString.size() && connectionString[i + 1] == QLatin1Char('\'')) {
                    path += QLatin1Char('\'');
                    ++i;
                    continue;
                }
                break;
            }
            path += connectionString[i];
        }
        return path;
    }
    const int end = connectionString.indexOf(QLatin1Char(';'), i);
    return connectionString.mid(i, end < 0 ? -1 : end - i);
}

void Connection::Open(const QString& connectionString, const QString&, const QString&, int options) {
    if (shared_->state != Closed)
        throw DbError(QStringLiteral("数据库连接已经打开。"));
    const QString path = DataSourceOf(connectionString);
    shared_->openError.clear();
    auto finish = [](Shared& shared, const QString& source) {
        try {
            shared.db = openShared(source);
            shared.state = Opened;
            shared.watch();
        } catch (const DbError& error) {
            shared.openError = error.Description();
            shared.state = Closed;
            throw;
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if ((options & AsyncOption) && app) {
        shared_->state = Connecting;
        std::weak_ptr<Shared> weak = shared_;
        QMetaObject::invokeMethod(
            app,
            [weak, path, finish] {
                if (auto shared = weak.lock(); shared && shared->state == Connecting) {
                    try {
                        finish(*shared, path);
                    } catch (const DbError&) {
                    }
                }
            },
            Qt::QueuedConnection);
        return;
    }
    finish(*shared_, path);
}

int Connection::State() const {
    return shared_->state;
}

QString Connection::OpenError() const {
    return shared_->openError;
}

void Connection::Close() {
    shared_->watcher.reset();
    shared_->uncommitted.clear();
    shared_->db.reset();
    shared_->state = Closed;
}

DbSession& Connection::DatabaseOf(Shared& shared) {
    if (shared.state == Connecting)
        throw DbError(QStringLiteral("数据库正在连接,请稍候再试。"));
    if (shared.state != Opened) {
        QString text = QStringLiteral("数据库连接没有打开,无法读写数据。");
        if (!shared.openError.isEmpty())
            text += QStringLiteral("(") + shared.openError + QStringLiteral(")");
        throw DbError(text);
    }
    // The one place a lost server connection is made anew: at the start of
    // whatever comes next, before it sends anything.
    const bool lost = !shared.writing && shared.db->connectionLost();
    if (lost)
        shared.db->reconnect();
    if (lost || (shared.watcher && shared.watcher->Lost())) {
        // The listener goes with its own session (and knew the old one's
        // process as the program's own); what others changed while nobody
        // listened was not heard, so the windows read again.
        shared.watcher.reset();
        shared.watch();
        shared.hub.ChangedElsewhere();
    }
    return *shared.db;
}

std::unique_ptr<Recordset> Connection::Execute(const QString& commandText) {
    auto result = std::make_unique<Recordset>();
    result->Open(commandText, *this, 1, Recordset::adLockOptimistic, {}, Recordset::SourceKind::Command);
    return result;
}

ChangeHub& Connection::Changes() {
    shared_->watched = true;
    shared_->watch();
    return shared_->hub;
}

void Connection::CheckForChanges() {
    if (shared_->watcher)
        shared_->watcher->CheckNow();
}

void Connection::KeepJournals(RowJournals journals) {
    shared_->journals = std::move(journals);
}

std::unique_ptr<RowJournal> Connection::JournalOf(Shared& shared, DbSession& db, const QString& table,
                                                  const QString& rowKey) {
    if (!shared.journals || rowKey.isEmpty())
        return nullptr;
    return shared.journals(db, table, rowKey);
}

void Connection::NoteWritten(Shared& shared, const QString& table, qint64 key, const QObject* writer) {
    if (shared.writing || (shared.db && shared.db->inTransaction()))
        shared.uncommitted.push_back({table, key, writer});
    else
        shared.hub.Written(table, key, writer);
}

namespace {

// One name serves every depth: each savepoint shadows the one around it
// until it is released or abandoned.
const QString kSavepoint = QStringLiteral("veradun_write");

}  // namespace

WriteTransaction::WriteTransaction(Connection& connection) : WriteTransaction(connection.SharedState()) {}

WriteTransaction::WriteTransaction(std::shared_ptr<Connection::Shared> connection) : shared_(std::move(connection)) {
    DbSession& db = Connection::DatabaseOf(*shared_);
    nested_ = shared_->writing || db.inTransaction();
    if (nested_) {
        db.savepoint(kSavepoint);
    } else {
        db.begin();
        shared_->writing = true;
    }
    firstWrite_ = shared_->uncommitted.size();
}

// What was rolled back was never written: nobody hears of it.
WriteTransaction::~WriteTransaction() {
    if (!open_)
        return;
    if (shared_->db) {
        if (nested_)
            shared_->db->abandonSavepointQuietly(kSavepoint);
        else
            shared_->db->rollbackQuietly();
    }
    if (!nested_)
        shared_->writing = false;
    if (shared_->uncommitted.size() > firstWrite_)
        shared_->uncommitted.resize(firstWrite_);
}

// A savepoint's writes are told with the transaction around it, once that
// has committed them.
void WriteTransaction::Commit() {
    DbSession& db = Connection::DatabaseOf(*shared_);
    if (nested_) {
        db.release(kSavepoint);
        open_ = false;
        return;
    }
    // Lost before COMMIT went out, the server has undone the transaction:
    // an ordinary failure, nothing was written.
    if (db.connectionLost())
        throw DbError(DbCause::LostConnection, LostConnectionText());
    try {
        db.commit();
    } catch (const DbError& error) {
        if (!db.connectionLost())
            throw;
        open_ = false;
        shared_->writing = false;
        // Whether they were written is not known here; the record set reads
        // its rows back and the windows hear of them from the server.
        shared_->uncommitted.clear();
        throw LostCommitError(CauseText(DbCause::LostCommit) + QLatin1Char('\n') + error.Description(),
                              LostCommitError::Outcome::Unknown);
    }
    open_ = false;
    shared_->writing = false;
    for (const Connection::Shared::Written& written : std::exchange(shared_->uncommitted, {}))
        shared_->hub.Written(written.table, written.key, written.writer);
}
