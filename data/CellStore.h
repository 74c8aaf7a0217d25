#pragma once

#include <QVariant>

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

// The fetched values of a record set, row-major, stored compactly: numbers
// inline, texts and blobs as UTF-8 bytes in one shared buffer. A large
// table costs a few dozen bytes per value and no allocation per text.
class CellStore {
public:
    explicit CellStore(int columns = 0) : columns_(columns) {}

    int rows() const { return columns_ ? static_cast<int>(cells_.size() / columns_) : 0; }
    int columns() const { return columns_; }

    void appendRowFrom(sqlite3_stmt* statement, int firstColumn);
    void appendEmptyRow();
    void eraseRow(int row);

    QVariant value(int row, int column) const;
    void set(int row, int column, const QVariant& value);
    // Binds the stored bytes without copying them: the statement must be
    // stepped before anything is stored again.
    int bind(int row, int column, sqlite3_stmt* statement, int index) const;

private:
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
    struct Cell {
        Kind kind = Kind::Null;
        std::uint32_t length = 0;
        union {
            qint64 integer;
            double real;
            std::uint64_t offset;
        };
        Cell() : integer(0) {}
    };

    Cell& at(int row, int column) { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
    const Cell& at(int row, int column) const { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
    Cell fromStatement(sqlite3_stmt* statement, int column);
    Cell bytesCell(Kind kind, const void* data, int length);

    int columns_;
    std::vector<Cell> cells_;
    std::string bytes_;
};
