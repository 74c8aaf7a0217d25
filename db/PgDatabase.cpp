#include "db/PgDatabase.h"

#include "db/DbError.h"
#include "db/ServerLink.h"
#include "db/SqlCommon.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

// Type OIDs of the server's built-in types (pg_type.dat).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

QString serverText(const char* message) {
    return QString::fromUtf8(message).trimmed();
}

// The server's SQLSTATE for a connection it refused. libpq keeps no result
// of a failed connection, only its message, in the user's language (and the
// server's part in the server's). With the verbosity set to VERBOSE before
// the server's first answer is read, libpq writes each error the server sent
// as "SEVERITY:  SQLSTATE: message" (pqBuildErrorMessage3): the severity is
// translated, but the two spaces after its colon, the five characters of the
// code and the colon after them are fixed. The first such code is the answer
// to the first attempt; later ones come from libpq trying again (another
// host, or without TLS under sslmode=prefer).
QByteArray connectState(const QByteArray& message) {
    for (qsizetype at = message.indexOf(":  "); at >= 0; at = message.indexOf(":  ", at + 1)) {
        const QByteArray code = message.mid(at + 3, 5);
        const bool codeLike = code.size() == 5 && std::all_of(code.cbegin(), code.cend(), [](char c) {
                                  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                              });
        if (codeLike && message.mid(at + 8, 1) == ":")
            return code;
    }
    return QByteArray();
}

DbCause connectStateCause(const QByteArray& state) {
    if (state.startsWith("28") || state == "42501")  // password, user, pg_hba.conf, CONNECT right
        return DbCause::LoginRefused;
    if (state == "3D000")
        return DbCause::DatabaseMissing;
    if (state == "53300" || state == "57P03")  // too many connections; starting or stopping
        return DbCause::ServerNotReady;
    if (state == "53200")
        return DbCause::OutOfMemory;
    return DbCause::Other;
}

// An option of the connection as libpq resolved it (link, environment,
// defaults).
QByteArray option(pg_conn* conn, const char* keyword) {
    QByteArray value;
    PQconninfoOption* options = PQconninfo(conn);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = o->val;
    PQconninfoFree(options);
    return value;
}

// Whether every server the connection was to try is named by a host name
// that does not resolve. Asked of the resolver here because libpq says so
// only in words. Socket folders and servers given by address resolve nothing.
bool noHostResolves(pg_conn* conn) {
    if (!option(conn, "hostaddr").isEmpty())
        return false;
    const QList<QByteArray> hosts = option(conn, "host").split(',');
    for (const QByteArray& host : hosts) {
        if (host.isEmpty() || host.startsWith('/') || host.startsWith('@'))
            return false;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(host.constData(), nullptr, &hints, &found);
        if (found)
            freeaddrinfo(found);
        if (rc == 0)
            return false;
    }
    return true;
}

// The root certificate file libpq verifies the server with: sslrootcert, or
// ~/.postgresql/root.crt. Checked here, since libpq's complaint about it is
// in words only and comes at the same stage as a server without TLS.
bool rootCertificateReadable(pg_conn* conn) {
    QString path = QString::fromLocal8Bit(option(conn, "sslrootcert"));
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/.postgresql/root.crt");
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

// A connection started without waiting, driven to its end. stage: where it
// was when it failed. stopAfterTls ends it as soon as the TLS handshake has
// passed, before the login. libpq leaves connect_timeout to whoever polls: it is kept here, for
// the whole attempt.
struct ConnectAttempt {
    ConnStatusType stage = CONNECTION_NEEDED;
    bool handshakePassed = false;
};

ConnectAttempt drive(pg_conn* conn, PostgresPollingStatusType (*step)(pg_conn*), bool stopAfterTls = false) {
    ConnectAttempt attempt;
    const int timeout = option(conn, "connect_timeout").toInt();
    const qint64 deadline = timeout > 0 ? QDateTime::currentMSecsSinceEpoch() + qMax(timeout, 2) * 1000 : 0;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD) {
        if (state == PGRES_POLLING_OK)
            return attempt;
        attempt.stage = PQstatus(conn);
        pollfd socket{PQsocket(conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (socket.fd >= 0) {
            const int wait = deadline ? int(qMax<qint64>(0, deadline - QDateTime::currentMSecsSinceEpoch())) : -1;
            if (poll(&socket, 1, wait) == 0) {
                attempt.stage = CONNECTION_STARTED;  // nothing answered in time
                return attempt;
            }
        }
        state = step(conn);
        if (stopAfterTls && attempt.stage == CONNECTION_SSL_STARTUP && PQstatus(conn) != CONNECTION_BAD &&
            PQstatus(conn) != CONNECTION_SSL_STARTUP) {
            attempt.handshakePassed = true;
            return attempt;
        }
    }
    return attempt;
}

// Whether the TLS handshake passes with the failed connection's settings,
// some of them changed. Stopped once the handshake has passed, so a server
// the link did not ask for gets no password.
bool handshakePasses(pg_conn* failed, const std::map<QByteArray, QByteArray>& changed) {
    std::map<QByteArray, QByteArray> settings;
    PQconninfoOption* options = PQconninfo(failed);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (o->val)
            settings[o->keyword] = o->val;
    PQconninfoFree(options);
    for (const auto& [keyword, value] : changed)
        settings[keyword] = value;
    std::vector<const char*> keys, vals;
    for (const auto& [keyword, value] : settings) {
        keys.push_back(keyword.constData());
        vals.push_back(value.constData());
    }
    keys.push_back(nullptr);
    vals.push_back(nullptr);
    pg_conn* probe = PQconnectStartParams(keys.data(), vals.data(), 0);
    if (!probe)
        return false;
    const ConnectAttempt attempt = drive(probe, PQconnectPoll, true);
    const bool passed = attempt.handshakePassed || PQstatus(probe) == CONNECTION_OK;
    PQfinish(probe);
    return passed;
}

// Whether the server takes TLS at all: a handshake that checks no
// certificate. libpq checks one even under sslmode=require wherever a root
// certificate file is found (the link's, or ~/.postgresql/root.crt), so the
// probe names one that is not there.
bool serverTakesTls(pg_conn* failed) {
    const QTemporaryDir empty;
    return empty.isValid() && handshakePasses(failed, {{"sslmode", "require"},
                                                       {"sslrootcert", QFile::encodeName(empty.filePath("none"))}});
}

// Why a connection failed, from what the server sent (its SQLSTATE), what
// libpq knows (a password wanted and none found), and the stage it stopped
// at: before anything answered, or in the TLS handshake.
DbCause connectCause(pg_conn* conn, const ConnectAttempt& attempt) {
    if (const QByteArray state = connectState(PQerrorMessage(conn)); !state.isEmpty())
        return connectStateCause(state);
    if (PQconnectionNeedsPassword(conn))
        return DbCause::PasswordNeeded;
    const QByteArray mode = option(conn, "sslmode");
    if (attempt.stage == CONNECTION_SSL_STARTUP) {
        // libpq stopped before asking the server, at a root certificate it
        // could not load; or the server has no TLS; or the handshake refused
        // the certificate. Which, libpq says only in words, and whether a
        // TLS session was under way when it failed depends on how the
        // handshake's messages happened to arrive: told instead by the root
        // file itself and by trying again, each try stopped once the
        // handshake passes, with the certificate unchecked (the server has
        // TLS at all) and then checked for its root alone (the host name is
        // what is wrong).
        const bool verifies = mode.startsWith("verify");
        if (verifies && !rootCertificateReadable(conn))
            return DbCause::RootCertificateUnreadable;
        if (!verifies || !serverTakesTls(conn))
            return DbCause::TlsUnsupported;
        if (mode == "verify-full" && handshakePasses(conn, {{"sslmode", "verify-ca"}}))
            return DbCause::CertificateHostMismatch;
        return DbCause::CertificateUntrusted;
    }
    if (attempt.stage == CONNECTION_NEEDED || attempt.stage == CONNECTION_STARTED)
        return noHostResolves(conn) ? DbCause::HostUnknown : DbCause::ServerUnreachable;
    return DbCause::ServerUnreachable;
}

QString connectFailureText(DbCause cause, const QString& message) {
    return FailureText(CauseText(cause), cause == DbCause::Other ? QStringLiteral("无法连接到数据库服务器") : QString(),
                       QStringLiteral("PostgreSQL"), message);
}

DbCause statementCause(const QByteArray& state) {
    if (state == "42P01")
        return DbCause::MissingTable;
    if (state == "42703")
        return DbCause::MissingColumn;
    if (state == "55P03" || state == "40P01" || state == "40001")
        return DbCause::Busy;
    if (state.startsWith("23"))
        return DbCause::Constraint;
    if (state == "42501")
        return DbCause::PermissionDenied;
    if (state == "0A000")
        return DbCause::TableChanged;
    if (state == "53100")
        return DbCause::DiskFull;
    if (state == "53200")
        return DbCause::OutOfMemory;
    return DbCause::Other;
}

}  // namespace

QString LostConnectionText() {
    return CauseText(DbCause::LostConnection);
}

QByteArray PgParameterText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (std::isnan(number))
            return "NaN";
        if (std::isinf(number))
            return number < 0 ? "-Infinity" : "Infinity";
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, number).ptr;  // shortest text that reads back exactly
        return QByteArray(text, end - text);
    }
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::QByteArray:
        return value.toByteArray();
    default:
        return value.toString().toUtf8();
    }
}

double PgFloat(const char* text, int length) {
    double number = 0;
    // from_chars reads NaN and Infinity too, whatever their case
    std::from_chars(text, text + length, number);
    return number;
}

PgResult::PgResult(pg_result* result) : result_(result) {}

PgResult::~PgResult() {
    if (result_)
        PQclear(result_);
}

PgResult::PgResult(PgResult&& other) noexcept : result_(other.result_) {
    other.result_ = nullptr;
}

int PgResult::rows() const {
    return PQntuples(result_);
}

int PgResult::columns() const {
    return PQnfields(result_);
}

QString PgResult::columnName(int column) const {
    return QString::fromUtf8(PQfname(result_, column));
}

int PgResult::affected() const {
    return QByteArray(PQcmdTuples(result_)).toInt();
}

QVariant PgResult::value(int row, int column) const {
    if (PQgetisnull(result_, row, column))
        return QVariant();
    const char* text = PQgetvalue(result_, row, column);
    switch (PQftype(result_, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
        return QVariant(QByteArray(text).toLongLong());
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(PgFloat(text, PQgetlength(result_, row, column)));
    case kBool:
        return QVariant(text[0] == 't');
    default:
        return QVariant(QString::fromUtf8(text));
    }
}

bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column);
}

const char* PgResult::text(int row, int column) const {
    return PQgetvalue(result_, row, column);
}

int PgResult::length(int row, int column) const {
    return PQgetlength(result_, row, column);
}

int PgResult::lengthOrNull(int row, int column) const {
    const int length = PQgetlength(result_, row, column);
    return length == 0 && PQgetisnull(result_, row, column) ? -1 : length;
}

bool PgResult::binary(int column) const {
    return PQfformat(result_, column) == 1;
}

unsigned PgResult::typeOid(int column) const {
    return PQftype(result_, column);
}

unsigned PgResult::tableOid(int column) const {
    const Oid table = PQftable(result_, column);
    return table == InvalidOid ? 0 : table;
}

int PgResult::tableColumn(int column) const {
    return PQftablecol(result_, column);
}

int PgResult::parameters() const {
    return PQnparams(result_);
}

PgDatabase::PgDatabase(const QString& uri) {
    // A password given with the address shows in the process list, the
    // shell's history and every message that names the address.
    if (CarriesPassword(uri))
        throw DbError(DbCause::PasswordInAddress, CauseText(DbCause::PasswordInAddress));
    conn_ = PQconnectStart(uri.toUtf8().constData());
    if (!conn_)
        throw DbError(DbCause::OutOfMemory, QStringLiteral("无法连接到数据库服务器:内存不足。"));
    // Before the first answer is read: see connectState.
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    const ConnectAttempt attempt = drive(conn_, PQconnectPoll);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const DbCause cause = connectCause(conn_, attempt);
        const QString message = serverText(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbError(cause, connectFailureText(cause, message));
    }
    PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
    startSession();
}

// What every session of this program runs with, the first one and every one
// made anew after a loss.
void PgDatabase::startSession() {
    PQsetClientEncoding(conn_, "UTF8");
    // Floating values travel as their shortest exact text, on any server version.
    exec(QStringLiteral("SET extra_float_digits = 3"));
    // A row another workstation holds is waited for as long as a locked
    // file is, then reported as locked.
    exec(QStringLiteral("SET lock_timeout = %1").arg(kBusyTimeoutMs));
}

// Between statements the server sends nothing unless it is going away (its
// backend terminated, the server shut down): what it sent is read, and a
// connection it closed shows as lost before anything is sent over it.
bool PgDatabase::connectionLost() {
    if (PQstatus(conn_) != CONNECTION_OK)
        return true;
    if (PQtransactionStatus(conn_) == PQTRANS_ACTIVE)
        return false;  // a statement's rows are still coming
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    while (socket.fd >= 0 && poll(&socket, 1, 0) > 0 && PQconsumeInput(conn_) && PQstatus(conn_) == CONNECTION_OK)
        socket.fd = PQsocket(conn_);
    return PQstatus(conn_) != CONNECTION_OK;
}

void PgDatabase::reconnect() {
    // What was queued went with the old session, unanswered.
    queue_.clear();
    beginQueued_ = false;
    idleBeforeQueue_ = true;
    queuedWork_ = 0;
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    const ConnectAttempt attempt = PQresetStart(conn_) ? drive(conn_, PQresetPoll) : ConnectAttempt();
    if (PQstatus(conn_) != CONNECTION_OK) {
        const DbCause cause = connectCause(conn_, attempt);
        const QString message = serverText(PQerrorMessage(conn_));
        throw DbError(cause, FailureText(QStringLiteral("与数据库服务器的连接已断开,重新连接没有成功。") +
                                             CauseText(cause) + QStringLiteral("下一次操作时程序会再试。"),
                                         QString(), QStringLiteral("PostgreSQL"), message));
    }
    PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF)
        PQexitPipelineMode(conn_);
    startSession();
}

PgDatabase::~PgDatabase() {
    if (conn_)
        PQfinish(conn_);
}

QString PgDatabase::host() const {
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(PQhost(conn_)), QString::fromUtf8(PQport(conn_)));
}

int PgDatabase::socket() const {
    return PQsocket(conn_);
}

int PgDatabase::backendPid() const {
    return PQbackendPID(conn_);
}

std::vector<PgDatabase::Notification> PgDatabase::takeNotifications() {
    if (!PQconsumeInput(conn_))
        fail(nullptr, QStringLiteral("读取服务器的更改通知"));
    std::vector<Notification> taken;
    while (PGnotify* notify = PQnotifies(conn_)) {
        taken.push_back({QString::fromUtf8(notify->relname), QString::fromUtf8(notify->extra), notify->be_pid});
        PQfreemem(notify);
    }
    return taken;
}

bool PgDatabase::inTransaction() const {
    // With statements queued the connection reports itself busy: what it
    // was before them tells, or a BEGIN among them.
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF)
        return beginQueued_ || !idleBeforeQueue_;
    return PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

std::vector<DeclaredColumn> PgDatabase::tableColumns(const QString& table) {
    const PgResult rows = query(QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                                               "WHERE table_schema = current_schema() AND table_name = $1 "
                                               "ORDER BY ordinal_position"),
                                {table});
    std::vector<DeclaredColumn> columns;
    for (int row = 0; row < rows.rows(); ++row)
        columns.push_back({rows.value(row, 0).toString(), rows.value(row, 1).toString()});
    return columns;
}

bool PgDatabase::hasTable(const QString& table) {
    return query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {QuotedIdentifier(table)}).value(0, 0).toBool();
}

bool PgDatabase::inFailedTransaction() const {
    return PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

std::exception_ptr PgDatabase::failure(pg_result* result, const QString& what, const QString& refusal) const {
    const QString message = serverText(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    if (result)
        PQclear(result);
    if (!refusal.isEmpty() && state == "22012")
        return std::make_exception_ptr(ConflictError(refusal));
    // libpq runs out of memory on its own side: no SQLSTATE then, only its
    // (perhaps translated) sentence.
    const bool clientOutOfMemory = state.isEmpty() && (message.contains(QLatin1String("out of memory")) ||
                                                       message.contains(QStringLiteral("内存")));
    const DbCause cause = PQstatus(conn_) != CONNECTION_OK ? DbCause::LostConnection
                        : clientOutOfMemory                ? DbCause::OutOfMemory
                                                           : statementCause(state);
    const QString text = FailureText(CauseText(cause), what, QStringLiteral("PostgreSQL"), message);
    // Refused as not supported, an already prepared statement no longer
    // fits the tables it reads.
    if (cause == DbCause::TableChanged)
        return std::make_exception_ptr(ChangedTableError(text));
    return std::make_exception_ptr(DbError(cause, text));
}

void PgDatabase::fail(pg_result* result, const QString& what) const {
    std::rethrow_exception(failure(result, what));
}

void PgDatabase::exec(const QString& sql) {
    sync();
    checked(PQexec(conn_, sql.toUtf8().constData()), QStringLiteral("执行数据库命令失败"));
}

void PgDatabase::begin() {
    exec(QStringLiteral("BEGIN"));
}

void PgDatabase::commit() {
    exec(QStringLiteral("COMMIT"));
}

void PgDatabase::rollback() {
    exec(QStringLiteral("ROLLBACK"));
}

void PgDatabase::rollbackTo(const QString& savepoint) {
    exec(QStringLiteral("ROLLBACK TO ") + QuotedIdentifier(savepoint));
}

void PgDatabase::rollbackQuietly() noexcept {
    execQuietly(QStringLiteral("ROLLBACK"));
}

// Both in one message: one round trip on the way out.
void PgDatabase::abandonSavepointQuietly(const QString& savepoint) noexcept {
    const QString name = QuotedIdentifier(savepoint);
    execQuietly(QStringLiteral("ROLLBACK TO ") + name + QStringLiteral("; RELEASE ") + name);
}

PgResult PgDatabase::checked(pg_result* result, const QString& what) const {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, what);
    return PgResult(result);
}

void PgDatabase::execQuietly(const QString& sql) noexcept {
    try {
        sync();
    } catch (const DbError&) {
        // quiet: the caller is already on its way out of a failure
    }
    if (conn_ && PQpipelineStatus(conn_) == PQ_PIPELINE_OFF)
        PQclear(PQexec(conn_, sql.toUtf8().constData()));
}

void PgDatabase::prepare(const QByteArray& name, const QString& sql) {
    sync();
    checked(PQprepare(conn_, name.constData(), sql.toUtf8().constData(), 0, nullptr),
            QStringLiteral("查询“%1”无法执行").arg(sql));
}

PgResult PgDatabase::describe(const QByteArray& name) {
    sync();
    return checked(PQdescribePrepared(conn_, name.constData()), QStringLiteral("数据库操作失败"));
}

PgResult PgDatabase::runPrepared(const QByteArray& name, const std::vector<const char*>& values) {
    sync();
    return checked(
        PQexecPrepared(conn_, name.constData(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
        QStringLiteral("数据库操作失败"));
}

void PgDatabase::enterPipeline() {
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF)
        return;
    idleBeforeQueue_ = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    if (!PQenterPipelineMode(conn_))
        fail(nullptr, QStringLiteral("数据库操作失败"));
}

// A statement libpq has taken waits for its answer in the queue; one it
// would not take fails at once.
void PgDatabase::enqueue(int sent, const QString& unsent, Queued item) {
    if (!sent)
        fail(nullptr, unsent);
    if (item.work)
        ++queuedWork_;
    queue_.push_back(std::move(item));
}

void PgDatabase::queuePrepare(const QByteArray& name, const QString& sql, Take take) {
    enterPipeline();
    enqueue(PQsendPrepare(conn_, name.constData(), sql.toUtf8().constData(), 0, nullptr),
            QStringLiteral("数据库操作失败"),
            {std::move(take), QStringLiteral("查询“%1”无法执行").arg(sql), QString()});
}

void PgDatabase::queueDescribe(const QByteArray& name, Take take) {
    enterPipeline();
    enqueue(PQsendDescribePrepared(conn_, name.constData()), QStringLiteral("数据库操作失败"),
            {std::move(take), QStringLiteral("数据库操作失败"), QString()});
}

void PgDatabase::queueRun(const QByteArray& name, const std::vector<const char*>& values, Take take,
                          const QString& refusal) {
    enterPipeline();
    enqueue(PQsendQueryPrepared(conn_, name.constData(), static_cast<int>(values.size()), values.data(), nullptr,
                                nullptr, 0),
            QStringLiteral("数据库操作失败"), {std::move(take), QStringLiteral("数据库操作失败"), refusal});
}

void PgDatabase::queueCommand(const QString& sql, Take take) {
    enterPipeline();
    enqueue(PQsendQueryParams(conn_, sql.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0),
            QStringLiteral("执行数据库命令失败"),
            {std::move(take), QStringLiteral("执行数据库命令失败"), QString(), false});
}

void PgDatabase::queueBegin() {
    queueCommand(QStringLiteral("BEGIN"));
    beginQueued_ = true;
}

void PgDatabase::queueSavepoint(const QString& name) {
    queueCommand(QStringLiteral("SAVEPOINT ") + QuotedIdentifier(name));
}

void PgDatabase::queueRelease(const QString& name) {
    queueCommand(QStringLiteral("RELEASE ") + QuotedIdentifier(name));
}

void PgDatabase::queueCommit() {
    queueCommand(QStringLiteral("COMMIT"));
}

void PgDatabase::sendSync() {
    if (!PQpipelineSync(conn_))
        fail(nullptr, QStringLiteral("数据库操作失败"));
}

void PgDatabase::readQueued(std::exception_ptr& failed) {
    while (!queue_.empty()) {
        Queued item = std::move(queue_.front());
        queue_.pop_front();
        pg_result* result = PQgetResult(conn_);
        if (!result || PQstatus(conn_) != CONNECTION_OK) {
            // The connection is gone: nothing more will come.
            if (item.take)
                item.take(nullptr);
            for (Queued& rest : queue_)
                if (rest.take)
                    rest.take(nullptr);
            queue_.clear();
            if (!failed)
                failed = failure(result, item.what);
            else if (result)
                PQclear(result);
            return;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            PgResult answer(result);
            if (item.take)
                item.take(&answer);
        } else {
            if (item.take)
                item.take(nullptr);
            if (status == PGRES_PIPELINE_ABORTED)
                PQclear(result);
            else if (!failed)
                failed = failure(result, item.what, item.refusal);
            else
                PQclear(result);
        }
        // Each statement's answers end with a null result.
        while (pg_result* rest = PQgetResult(conn_))
            PQclear(rest);
    }
}

void PgDatabase::leavePipeline(std::exception_ptr& failed) {
    beginQueued_ = false;
    queuedWork_ = 0;
    if (PQstatus(conn_) != CONNECTION_OK) {
        if (!failed)
            failed = failure(nullptr, QStringLiteral("数据库操作失败"));
        return;
    }
    // The sync's own answer; then the connection takes single statements again.
    while (pg_result* result = PQgetResult(conn_)) {
        const bool end = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (end)
            break;
    }
    if (!PQexitPipelineMode(conn_) && !failed)
        failed = failure(nullptr, QStringLiteral("数据库操作失败"));
}

void PgDatabase::sync() {
    if (queue_.empty())
        return;
    std::exception_ptr failed;
    try {
        sendSync();
    } catch (const DbError&) {
        failed = std::current_exception();
    }
    readQueued(failed);
    leavePipeline(failed);
    if (failed)
        std::rethrow_exception(failed);
}

void PgDatabase::sendPrepared(const QByteArray& name, const std::vector<const char*>& values, bool binary) {
    enterPipeline();
    std::exception_ptr failed;
    if (!PQsendQueryPrepared(conn_, name.constData(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                             binary ? 1 : 0))
        failed = failure(nullptr, QStringLiteral("数据库操作失败"));
    if (!failed) {
        try {
            sendSync();
        } catch (const DbError&) {
            failed = std::current_exception();
        }
    }
    readQueued(failed);
    if (failed) {
        // The statement was skipped, or never sent: its answers go, then the sync's.
        while (pg_result* rest = PQgetResult(conn_)) {
            const bool end = PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
            PQclear(rest);
            if (end)
                break;
        }
        leavePipeline(failed);
        std::rethrow_exception(failed);
    }
    PQsetSingleRowMode(conn_);
}

pg_result* PgDatabase::nextResult() {
    return PQgetResult(conn_);
}

void PgDatabase::checkRow(pg_result* result) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // The connection takes the next statement only once this one's
        // results are all read.
        std::exception_ptr failed = failure(result, QStringLiteral("数据库操作失败"));
        if (PQstatus(conn_) == CONNECTION_OK)
            while (pg_result* rest = PQgetResult(conn_))
                PQclear(rest);
        leavePipeline(failed);
        std::rethrow_exception(failed);
    }
}

void PgDatabase::endStream() {
    std::exception_ptr failed;
    leavePipeline(failed);
    if (failed)
        std::rethrow_exception(failed);
}

PgRowStream::PgRowStream(PgDatabase& db, const QByteArray& name, const std::vector<const char*>& values, bool binary)
    : db_(db) {
    db_.sendPrepared(name, values, binary);
    readAhead();
}

PgRowStream::~PgRowStream() {
    while (!ended_) {
        try {
            readAhead();
        } catch (const DbError&) {
            ended_ = true;  // the failure drained the connection
        }
    }
}

const PgResult* PgRowStream::next() {
    if (!ahead_) {
        current_.reset();
        return nullptr;
    }
    current_.reset();
    current_.emplace(std::move(*ahead_));
    ahead_.reset();
    readAhead();
    return &*current_;
}

void PgRowStream::readAhead() {
    if (ended_)
        return;
    pg_result* result = db_.nextResult();
    db_.checkRow(result);
    if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
        ahead_.emplace(result);
        return;
    }
    affected_ = QByteArray(PQcmdTuples(result)).toInt();
    PQclear(result);
    while (pg_result* rest = db_.nextResult())
        PQclear(rest);
    ended_ = true;
    db_.endStream();
}

PgResult PgDatabase::query(const QString& sql, const QVariantList& parameters) {
    sync();
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(parameters.size());
    for (const QVariant& parameter : parameters) {
        const bool null = !parameter.isValid() || parameter.isNull();
        texts.push_back(null ? QByteArray() : PgParameterText(parameter));
        values.push_back(null ? nullptr : texts.back().constData());
    }
    return checked(PQexecParams(conn_, sql.toUtf8().constData(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0),
                   QStringLiteral("数据库操作失败"));
}
