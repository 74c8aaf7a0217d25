#pragma once

#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The fetched values of a record set, row-major, stored compactly: numbers
// inline, texts and blobs as UTF-8 bytes in shared byte chunks. A large
// table costs a few dozen bytes per value and no allocation per text, and
// since nothing stored ever moves, filling it costs the same per row at any
// size. A changed value's new bytes are added; the old ones stay until the
// store is dropped (the record set's next fetch). It knows no database: a
// backend fills rows through the typed setters and binds from view().
class CellStore {
public:
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
    // What a cell holds; bytes stay valid as long as the store.
    struct View {
        Kind kind;
        qint64 integer;
        double real;
        const char* bytes;
        int length;
    };

    explicit CellStore(int columns = 0);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // A new row of NULLs; returns its index.
    int appendEmptyRow();
    class NewRow;
    // A new row whose cells are written in place, every one of them: what a
    // fetch fills value by value. Until written they hold nothing defined.
    NewRow appendRow();
    void setNull(int row, int column) { at(row, column) = Cell{}; }
    void setInteger(int row, int column, qint64 value);
    void setReal(int row, int column, double value);
    void setBytes(int row, int column, Kind kind, const void* data, int length);  // Text (UTF-8) or Blob

    QVariant value(int row, int column) const;
    View view(int row, int column) const;
    void set(int row, int column, const QVariant& value);
    // The value another store holds in the same column of its row.
    void copy(int row, int column, const CellStore& from, int fromRow);

private:
    // Trivial, so that a new chunk of cells is zeroed in one sweep: all
    // zero is a NULL.
    struct Cell {
        Kind kind;
        std::uint32_t length;
        union {
            qint64 integer;
            double real;
            const char* bytes;
        };
    };
    static_assert(static_cast<int>(Kind::Null) == 0);

    // Whole rows to a chunk, a power of two of them: a row's cells lie
    // together, and finding them is a shift and a mask.
    Cell* rowAt(int row) const {
        return chunks_[static_cast<std::size_t>(row >> rowBits_)].get() +
               static_cast<std::size_t>(row & ((1 << rowBits_) - 1)) * columns_;
    }
    Cell& at(int row, int column) { return rowAt(row)[column]; }
    const Cell& at(int row, int column) const { return rowAt(row)[column]; }
    int appendUnsetRow();
    // Copies bytes into the current chunk, or a new one; never a null
    // pointer: an empty text is not NULL.
    const char* keep(const void* data, std::size_t length) {
        if (length > freeLength_ || !free_)
            newByteChunk(length);
        char* kept = free_;
        if (length)
            std::memcpy(kept, data, length);
        free_ += length;
        freeLength_ -= length;
        return kept;
    }
    void newByteChunk(std::size_t length);

    int columns_;
    int rows_ = 0;
    int rowBits_;
    std::vector<std::unique_ptr<Cell[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> byteChunks_;
    char* free_ = nullptr;  // the unused end of the last byte chunk
    std::size_t freeLength_ = 0;
};

// The fetch calls these once per row or value: inline, they cost no call.
// New chunks are left as they come: a fetch writes every cell of its rows
// anyway, and clearing a large table's cells first costs a few per cent of its open.
inline int CellStore::appendUnsetRow() {
    if ((rows_ >> rowBits_) == static_cast<int>(chunks_.size()))
        chunks_.push_back(std::make_unique_for_overwrite<Cell[]>((std::size_t{1} << rowBits_) * columns_));
    return rows_++;
}

inline int CellStore::appendEmptyRow() {
    const int row = appendUnsetRow();
    std::fill_n(rowAt(row), columns_, Cell{});
    return row;
}

class CellStore::NewRow {
public:
    int index() const { return row_; }
    void setNull(int column) { cells_[column] = Cell{}; }
    void setInteger(int column, qint64 value) {
        cells_[column].kind = Kind::Integer;
        cells_[column].integer = value;
    }
    void setReal(int column, double value) {
        cells_[column].kind = Kind::Real;
        cells_[column].real = value;
    }
    void setBytes(int column, Kind kind, const void* data, int length) {
        cells_[column].kind = kind;
        cells_[column].length = static_cast<std::uint32_t>(length);
        cells_[column].bytes = store_.keep(data, static_cast<std::size_t>(length));
    }
    void set(int column, const QVariant& value) { store_.set(row_, column, value); }

private:
    friend class CellStore;
    NewRow(CellStore& store, int row) : store_(store), row_(row), cells_(store.rowAt(row)) {}
    CellStore& store_;
    int row_;
    Cell* cells_;
};

inline CellStore::NewRow CellStore::appendRow() {
    return NewRow(*this, appendUnsetRow());
}

inline void CellStore::setInteger(int row, int column, qint64 value) {
    Cell& cell = at(row, column);
    cell.kind = Kind::Integer;
    cell.integer = value;
}

inline void CellStore::setReal(int row, int column, double value) {
    Cell& cell = at(row, column);
    cell.kind = Kind::Real;
    cell.real = value;
}

inline void CellStore::setBytes(int row, int column, Kind kind, const void* data, int length) {
    Cell& cell = at(row, column);
    cell.kind = kind;
    cell.length = static_cast<std::uint32_t>(length);
    cell.bytes = keep(data, static_cast<std::size_t>(length));
}
