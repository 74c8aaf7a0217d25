#pragma once

#include "recordset/Connection.h"
#include "recordset/RowJournal.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class Recordset;

// What a write that went through has to say: nothing, as a rule. When the
// connection to the server broke after the write's COMMIT went out, and
// after reconnecting the change was found in the database, the write is
// done all the same, and the notice says so for the user to read. (Not
// found, or not to be told, the write throws instead.)
class WriteResult {
public:
    WriteResult() = default;
    static WriteResult SavedAfterLostAnswer(const QString& notice) {
        WriteResult result;
        result.notice_ = notice;
        return result;
    }
    bool AnswerLost() const { return !notice_.isEmpty(); }
    const QString& Notice() const { return notice_; }

private:
    QString notice_;
};

// One field of the current row: Value() reads, SetValue() makes a pending change.
class FieldAccess {
public:
    FieldAccess(Recordset& recordset, int column) : recordset_(recordset), column_(column) {}
    QVariant Value() const;
    QString Text() const;
    void SetValue(const QVariant& value);

private:
    Recordset& recordset_;
    int column_;
};

// A client-side record set over either database engine: every row is fetched
// at open, and the current row moves over them. Rows are identified by the
// engine's row key (SQLite's rowid, the server's primary key); an update or
// delete first checks that the row still holds the values it was read with, so a change made by another program is
// never overwritten.
//
// Lock type 3 (optimistic) writes a changed row as soon as the record set
// leaves it; lock type 4 (batch optimistic) keeps changes and additions until
// UpdateBatch. Delete always removes the row from the database at once.
class Recordset : public QObject {
    Q_OBJECT
public:
    // Every set is a client-side keyset, whatever cursor type a caller names.
    enum CursorType { adOpenKeyset = 1 };
    enum LockType { adLockOptimistic = 3, adLockBatchOptimistic = 4 };
    enum Position { adPosUnknown = -1, adPosBOF = -2, adPosEOF = -3 };
    enum Reason {
        adRsnAddNew = 1,
        adRsnDelete = 2,
        adRsnUpdate = 3,
        adRsnUndoUpdate = 4,
        adRsnUndoAddNew = 5,
        adRsnRequery = 7,
        adRsnMove = 10,
        adRsnMoveFirst = 12,
        adRsnMoveNext = 13,
        adRsnMovePrevious = 14,
        adRsnMoveLast = 15
    };
    enum Status { adStatusOK = 1 };

    explicit Recordset(QObject* parent = nullptr);
    ~Recordset() override;

    // How a source is taken: a query or a bare table name, or a command run
    // as it is written (a one-word command such as COMMIT is no table).
    enum class SourceKind { TableOrQuery, Command };

    // source: a query (with ?-placeholders for parameters) or a bare table name.
    // cursorType is accepted and ignored: every set is a keyset (adOpenKeyset).
    void Open(const QString& source, Connection& connection, int cursorType = adOpenKeyset,
              int lockType = adLockOptimistic, const QVariantList& parameters = {},
              SourceKind kind = SourceKind::TableOrQuery);
    bool IsOpen() const { return open_; }

    // EOF and BOF are C macros, hence the names.
    bool IsEOF() const;
    bool IsBOF() const;
    int RecordCount() const;
    int AbsolutePosition() const;
    void SetAbsolutePosition(int position);

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();

    int FieldCount() const;
    QString FieldName(int column) const;
    int FieldIndex(const QString& name) const;  // throws DbError for an unknown name
    FieldAccess Fields(const QString& name) { return FieldAccess(*this, FieldIndex(name)); }
    FieldAccess Fields(int column);
    QVariant Collect(const QString& name) const;
    void SetCollect(const QString& name, const QVariant& value);

    void AddNew();
    // affectRecords is accepted and ignored: Delete removes the current row.
    WriteResult Delete(int affectRecords = 1);
    // affectRecords is accepted and ignored: UpdateBatch writes every pending row.
    WriteResult UpdateBatch(int affectRecords = 3);
    // Every pending row written as the last work of write's transaction,
    // which it then commits: on the server the rows and the COMMIT travel
    // together. A failure leaves write to roll back.
    WriteResult UpdateBatchCommitting(WriteTransaction& write);
    void CancelUpdate();
    qint64 Bookmark() const;
    void SetBookmark(qint64 bookmark);
    // options is accepted and ignored: Requery always fetches every row again.
    void Requery(int options = -1);
    void Close();

    // Row-wise access for views: rows 0 .. RowCount()-1 in record-set order.
    int RowCount() const;
    int CurrentRow() const;  // -1 when there is no current row
    QString TextAt(int row, int column) const;
    bool HasPendingChanges() const;
    // Holds the write lock of this set's database until committed: deletes
    // and batches made meanwhile are one transaction.
    WriteTransaction BeginWrite() const;

signals:
    void MoveComplete(int adReason, const QString& pError, int adStatus, Recordset* pRecordset);
    void WillChangeRecord(int adReason, int cRecords, int adStatus, Recordset* pRecordset);
    // For views kept in step with the rows.
    void RowsReset();
    void RowInserted(int row);
    void RowRemoved(int row);
    void RowChanged(int row);
    void CurrentRowChanged(int row);
    // A move wrote the row it left, and that write's answer was lost but the
    // change proved to be in the database (see WriteResult): the notice.
    void SavedAfterLostAnswer(const QString& notice);

private:
    friend class FieldAccess;
    struct Storage;     // the rows and their pending changes (recordset/RecordsetStorage.h)
    struct Change;      // a row for writeRows
    struct WriteBatch;  // what one writeRows takes to the database

    // RowCount(), FieldCount() and a row's storage slot, inline for the
    // record set's own sources (recordset/RecordsetStorage.h): the moves and the
    // views ask for them all the time.
    int rowCount() const;
    int fieldCount() const;
    int slotOf(int row) const;

    DbSession& database() const;
    void requireOpen() const;
    int requireCurrent() const;
    // Describes the source and fetches its rows; a command without rows just runs.
    void readSource(const QString& source);
    void readAgainIfTableChanged(const std::function<void()>& read);
    void prepareSource(const QString& source);
    void describeFields(DbStatement& inspect);
    void findRowKey(DbSession& db, const QString& query);
    QString columnsAsOpenedSql() const;
    bool takesRowKey(DbSession& db, const QString& candidate) const;
    void fetch();
    void fetchRows();
    void dropRows();
    void forget(int slot);
    void moveTo(int index, int reason);
    void leaveCurrentRow();
    WriteResult writeRows(const std::vector<Change>& targets, WriteTransaction* committing = nullptr);
    std::vector<Change> pendingRows() const;
    void applyWrites(const WriteBatch& batch);
    WriteResult settleLostCommit(WriteBatch& batch);
    bool holdsRow(DbStatement& check, qint64 key, const CellStore& cells, int row) const;
    bool holdsKey(DbSession& db, qint64 key) const;
    bool holdsValues(DbSession& db, const WriteBatch& batch, std::size_t row) const;  // batch.rows[row]
    void removeFromDatabase(int slot);
    WriteResult settleLostDelete(int slot);
    QVariant converted(int column, const QVariant& value, const DbSession& database) const;
    void setValue(int column, const QVariant& value);
    QVariant currentValue(int slot, int column) const;
    void requireUpdatable() const;
    QString unchangedRowCondition() const;
    void bindUnchangedRow(DbStatement& statement, int slot, int firstIndex) const;

    std::shared_ptr<Connection::Shared> connection_;
    bool open_ = false;
    int lockType_ = adLockOptimistic;
    QString fetchSql_;
    QString plainSql_;         // the source without its row key
    bool keyUntried_ = false;  // the fetch tries fetchSql_'s row key, and falls back on plainSql_
    QVariantList parameters_;
    SourceKind sourceKind_ = SourceKind::TableOrQuery;
    QString baseTable_;
    bool readsTable_ = false;              // opened on a table by its name, not on a query
    QString rowKey_;                       // how the base table names a row; "" when the rows cannot be written
    std::unique_ptr<RowJournal> journal_;  // set when the database keeps a journal of the table's rows
    std::unique_ptr<Storage> storage_;
    int current_ = -1;             // position; -1 before the first row, RowCount() after the last
    bool currentDeleted_ = false;  // the current row was deleted and no move has happened since
    int beforeAddNew_ = -1;
};

// Makes every row current in turn, from the first; visit returns false to
// stop at the row it is on. Otherwise the set is left at EOF.
void ForEachRecord(Recordset& recordset, const std::function<bool()>& visit);
