// Moving over the rows: positions, the ends, bookmarks.
#include "recordset/Recordset.h"

#include "recordset/RecordsetStorage.h"

int Recordset::RowCount() const {
    return rowCount();
}

bool Recordset::IsEOF() const {
    // A deleted current row is at neither end, even when it was the only one; the next move
    // settles where the set stands. Otherwise an empty set is at both ends at once.
    if (!open_ || currentDeleted_)
        return false;
    return rowCount() == 0 || current_ >= rowCount();
}

bool Recordset::IsBOF() const {
    if (!open_ || currentDeleted_)
        return false;
    return rowCount() == 0 || current_ < 0;
}

int Recordset::RecordCount() const {
    requireOpen();
    return rowCount();
}

int Recordset::CurrentRow() const {
    if (!open_ || currentDeleted_ || current_ < 0 || current_ >= rowCount())
        return -1;
    return current_;
}

int Recordset::AbsolutePosition() const {
    requireOpen();
    if (rowCount() == 0 || currentDeleted_)
        return adPosUnknown;
    if (current_ < 0)
        return adPosBOF;
    if (current_ >= rowCount())
        return adPosEOF;
    // Positions count from 1: index 0 is reported as 1, and SetAbsolutePosition takes the 1 off
    // again.
    return current_ + 1;
}

void Recordset::SetAbsolutePosition(int position) {
    requireOpen();
    if (position < 1 || position > rowCount())
        throw DbError(QStringLiteral("记录位置 %1 不存在。").arg(position));
    moveTo(position - 1, adRsnMove);
}

// Every move ends here; index may also be -1 or rowCount(), the places beyond the ends. Leaving
// comes first because it may write the row and throw: the position is then unchanged and no move
// is announced.
void Recordset::moveTo(int index, int reason) {
    leaveCurrentRow();
    current_ = index;
    currentDeleted_ = false;
    emit CurrentRowChanged(CurrentRow());
    emit MoveComplete(reason, QString(), adStatusOK, this);
}

void Recordset::MoveFirst() {
    requireOpen();
    if (rowCount() == 0)
        throw DbError(QStringLiteral("记录集中没有记录,无法移到第一条记录。"));
    moveTo(0, adRsnMoveFirst);
}

void Recordset::MoveLast() {
    requireOpen();
    if (rowCount() == 0)
        throw DbError(QStringLiteral("记录集中没有记录,无法移到最后一条记录。"));
    moveTo(rowCount() - 1, adRsnMoveLast);
}

// From the last of 5 rows this goes from 4 to 5, which is EOF; only a further call throws.
void Recordset::MoveNext() {
    requireOpen();
    if (IsEOF())
        throw DbError(QStringLiteral("已经在最后一条记录之后,不能再向后移动。"));
    // After a delete the row that followed already stands at the current index.
    moveTo(currentDeleted_ ? current_ : current_ + 1, adRsnMoveNext);
}

void Recordset::MovePrevious() {
    requireOpen();
    if (IsBOF())
        throw DbError(QStringLiteral("已经在第一条记录之前,不能再向前移动。"));
    // Needs no case for a deleted row, since the rows before it keep their indexes: after deleting
    // row 2, row 1 is still the previous one.
    moveTo(current_ - 1, adRsnMovePrevious);
}

qint64 Recordset::Bookmark() const {
    // Built on the slot, not the position, so deleting an earlier row leaves it valid: with base
    // 1, slot 4 gives 5 wherever the row now stands.
    return storage_->bookmarkBase + slotOf(requireCurrent());
}

void Recordset::SetBookmark(qint64 bookmark) {
    requireOpen();
    const RowOrder& order = storage_->order;
    const qint64 slot = bookmark - storage_->bookmarkBase;
    // The range is checked in 64 bits before the slot is narrowed to int; a deleted row's slot is
    // in range but no longer live.
    if (slot < 0 || slot >= order.slotCount() || !order.isLive(static_cast<int>(slot)))
        throw DbError(QStringLiteral("书签无效:它所指的记录已不在记录集中。"));
    moveTo(order.positionOf(static_cast<int>(slot)), adRsnMove);
}
