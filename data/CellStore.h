#pragma once

#include "data/Chunked.h"

#include <QVariant>

#include <cstdint>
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

    explicit CellStore(int columns = 0) : columns_(columns) {}

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // A new row of NULLs; returns its index.
    int appendEmptyRow();
    void setNull(int row, int column) { at(row, column) = Cell(); }
    void setInteger(int row, int column, qint64 value);
    void setReal(int row, int column, double value);
    void setBytes(int row, int column, Kind kind, const void* data, int length);  // Text (UTF-8) or Blob

    QVariant value(int row, int column) const;
    View view(int row, int column) const;
    void set(int row, int column, const QVariant& value);
    // The value another store holds in the same column of its row.
    void copy(int row, int column, const CellStore& from, int fromRow);

private:
    struct Cell {
        Kind kind = Kind::Null;
        std::uint32_t length = 0;
        union {
            qint64 integer;
            double real;
            const char* bytes;
        };
        Cell() : integer(0) {}
    };

    Cell& at(int row, int column) { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
    const Cell& at(int row, int column) const { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
    const char* keep(const void* data, std::size_t length);

    int columns_;
    int rows_ = 0;
    Chunked<Cell> cells_;
    std::vector<std::unique_ptr<char[]>> byteChunks_;
    char* free_ = nullptr;  // the unused end of the last byte chunk
    std::size_t freeLength_ = 0;
};
