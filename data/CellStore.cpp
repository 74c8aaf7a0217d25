/*
 * Turns values from SQLite or Qt into tagged cells and back, one grid row after another. Numbers
 * sit in the cell itself, while texts and blobs pass through bytesCell() to keep(), which copies
 * them into byte chunks that the cell then points into. Since those chunks stay where they are
 * until the store goes, value(), copy() and bind() can read a cell's pointer at any later time. A
 * row has to be appended before set() or copy() may address it.
 */
#include "CellStore.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kByteChunk = 256 * 1024;

}  // namespace

// Copies bytes into the current chunk, or a new one; a value larger than a
// chunk gets one of its own.
const char* CellStore::keep(const void* data, std::size_t length) {
    // The second test covers the very first call with length 0: it still allocates a chunk, so the
    // cell gets a real address. SQLite binds a null text pointer as NULL, which would turn an
    // empty text into a missing one.
    if (length > freeLength_ || !free_) {  // never a null pointer: an empty text is not NULL
        const std::size_t size = std::max(length, kByteChunk);
        // What was left of the previous chunk is given up here. With 100 bytes free, a 300-byte
        // text starts a new chunk of 262144 bytes and leaves 261844 free; a text of 300000 bytes
        // gets a chunk of exactly that size and leaves 0.
        byteChunks_.push_back(std::make_unique<char[]>(size));
        free_ = byteChunks_.back().get();
        freeLength_ = size;
    }
    char* kept = free_;
    if (length)
        std::memcpy(kept, data, length);
    free_ += length;
    freeLength_ -= length;
    return kept;
}

CellStore::Cell CellStore::bytesCell(Kind kind, const void* data, int length) {
    Cell cell;
    cell.kind = kind;
    cell.length = static_cast<std::uint32_t>(length);
    cell.bytes = keep(data, static_cast<std::size_t>(length));
    return cell;
}

// Reads through the column's value object: one API call per column instead
// of two. The value is unprotected, which is safe here: every connection of
// this program is used from the one interface thread only.
CellStore::Cell CellStore::fromStatement(sqlite3_stmt* statement, int column) {
    sqlite3_value* value = sqlite3_column_value(statement, column);
    Cell cell;
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        cell.kind = Kind::Integer;
        cell.integer = sqlite3_value_int64(value);
        return cell;
    case SQLITE_FLOAT:
        cell.kind = Kind::Real;
        cell.real = sqlite3_value_double(value);
        return cell;
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, because fetching may convert the value to
        // UTF-8 and the count has to measure that form. SQLite's pointer holds only until the
        // statement moves on, hence the copy made by bytesCell().
        const unsigned char* text = sqlite3_value_text(value);
        return bytesCell(Kind::Text, text, sqlite3_value_bytes(value));
    }
    case SQLITE_BLOB: {
        // SQLite returns a null pointer for a blob of no bytes; keep() then skips the copy but
        // still supplies an address, so the cell remains an empty Blob and not a NULL.
        const void* blob = sqlite3_value_blob(value);
        return bytesCell(Kind::Blob, blob, sqlite3_value_bytes(value));
    }
    default:
        return cell;
    }
}

void CellStore::appendRowFrom(sqlite3_stmt* statement, int firstColumn) {
    // grow() gives the index of the new row's first cell. firstColumn lets the statement carry
    // leading columns that are not stored: with firstColumn 1 and three store columns, statement
    // columns 1 to 3 fill cells 0 to 2.
    const std::size_t first = cells_.grow(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; ++c)
        cells_[first + c] = fromStatement(statement, firstColumn + c);
    ++rows_;
}

void CellStore::appendEmptyRow() {
    const std::size_t first = cells_.grow(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; ++c)
        cells_[first + c] = Cell();
    ++rows_;
}

QVariant CellStore::value(int row, int column) const {
    const Cell& cell = at(row, column);
    switch (cell.kind) {
    case Kind::Integer:
        return QVariant(static_cast<qlonglong>(cell.integer));
    case Kind::Real:
        return QVariant(cell.real);
    case Kind::Text:
        return QVariant(QString::fromUtf8(cell.bytes, cell.length));
    case Kind::Blob:
        return QVariant(QByteArray(cell.bytes, cell.length));
    case Kind::Null:
        break;
    }
    return QVariant();
}

void CellStore::set(int row, int column, const QVariant& value) {
    Cell cell;
    // An invalid or null variant skips the switch and leaves the cell in its default state, Null.
    if (value.isValid() && !value.isNull()) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            cell.kind = Kind::Integer;
            cell.integer = value.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            cell.kind = Kind::Real;
            cell.real = value.toDouble();
            break;
        case QMetaType::QByteArray: {
            const QByteArray blob = value.toByteArray();
            cell = bytesCell(Kind::Blob, blob.constData(), static_cast<int>(blob.size()));
            break;
        }
        // Types not listed above are stored as the text QVariant makes of them, so they read back
        // from value() as a QString and not in their former type.
        default: {
            const QByteArray text = value.toString().toUtf8();
            cell = bytesCell(Kind::Text, text.constData(), static_cast<int>(text.size()));
        }
        }
    }
    at(row, column) = cell;
}

void CellStore::copy(int row, int column, const CellStore& from, int fromRow) {
    const Cell& source = from.at(fromRow, column);
    Cell& target = at(row, column);
    target = source;
    // The plain assignment also copied a pointer into the other store's chunks. The bytes are
    // copied into this store as well, or the cell would dangle once the other store is dropped.
    if (source.kind == Kind::Text || source.kind == Kind::Blob)
        target.bytes = keep(source.bytes, source.length);
}

int CellStore::bind(int row, int column, sqlite3_stmt* statement, int index) const {
    const Cell& cell = at(row, column);
    switch (cell.kind) {
    case Kind::Integer:
        return sqlite3_bind_int64(statement, index, cell.integer);
    case Kind::Real:
        return sqlite3_bind_double(statement, index, cell.real);
    case Kind::Text:
        // SQLITE_STATIC tells SQLite to use the bytes in place without copying, so this store must
        // outlive the binding. Changing the cell meanwhile does no harm, as set() puts new bytes
        // elsewhere.
        return sqlite3_bind_text(statement, index, cell.bytes, static_cast<int>(cell.length),
                                 SQLITE_STATIC);
    case Kind::Blob:
        return sqlite3_bind_blob(statement, index, cell.bytes, static_cast<int>(cell.length),
                                 SQLITE_STATIC);
    case Kind::Null:
        break;
    }
    return sqlite3_bind_null(statement, index);
}
