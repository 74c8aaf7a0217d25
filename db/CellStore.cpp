/*
 * Keeps each cell as a small tagged record, with the bytes of texts and blobs held apart in large
 * chunks that the cells point into. Values enter through set() or copy() and are read back as a
 * QVariant by value() or without conversion by view().
 */
#include "db/CellStore.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kByteChunk = 256 * 1024;
constexpr int kCellsPerChunk = 4096;

}  // namespace

// Rounds the rows per chunk down to a power of two: 10 columns give 4096 / 10 = 409, bit width 9,
// so rowBits_ is 8, or 256 rows. The inner max covers zero columns, the outer one more than 4096.
CellStore::CellStore(int columns)
    : columns_(columns),
      rowBits_(std::bit_width(static_cast<unsigned>(std::max(1, kCellsPerChunk / std::max(1, columns)))) - 1) {}

// A value larger than a chunk gets one of its own.
void CellStore::newByteChunk(std::size_t length) {
    const std::size_t size = std::max(length, kByteChunk);
    // Growing the vector moves only the owning pointers, so bytes that cells already point to stay
    // in place.
    byteChunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = byteChunks_.back().get();
    freeLength_ = size;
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

// The pointer returned leads into the store's own bytes, so it must not outlive the store.
CellStore::View CellStore::view(int row, int column) const {
    const Cell& cell = at(row, column);
    const bool bytes = cell.kind == Kind::Text || cell.kind == Kind::Blob;
    return {cell.kind, cell.kind == Kind::Integer ? cell.integer : 0, cell.kind == Kind::Real ? cell.real : 0,
            bytes ? cell.bytes : nullptr, static_cast<int>(cell.length)};
}

void CellStore::set(int row, int column, const QVariant& value) {
    at(row, column) = Cell{};
    if (!value.isValid() || value.isNull())
        return;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        setInteger(row, column, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        setReal(row, column, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray blob = value.toByteArray();
        setBytes(row, column, Kind::Blob, blob.constData(), static_cast<int>(blob.size()));
        break;
    }
    // Other types, a QDateTime for example, are kept as UTF-8 text and read back as a QString.
    default: {
        const QByteArray text = value.toString().toUtf8();
        setBytes(row, column, Kind::Text, text.constData(), static_cast<int>(text.size()));
    }
    }
}

void CellStore::copy(int row, int column, const CellStore& from, int fromRow) {
    const Cell& source = from.at(fromRow, column);
    Cell& target = at(row, column);
    target = source;
    // The assignment copied a pointer into the other store; writeRows() copies from local stores
    // that end with the call, so the bytes need a place here.
    if (source.kind == Kind::Text || source.kind == Kind::Blob)
        target.bytes = keep(source.bytes, source.length);
}
