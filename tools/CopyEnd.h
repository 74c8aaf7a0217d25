#pragma once

#include "schema/Schema.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// A cell as the source holds it. A text keeps its bytes, valid UTF-8 or
// not: a file-to-file copy gives them back unchanged, and the server is
// given none it would have to guess at.
struct CopyCell {
    QVariant value;  // a number, NULL, a blob's bytes
    QByteArray text;
    bool isText = false;
};
using CopyRow = std::vector<CopyCell>;

// One end of a copy or an import, a database file or a server. A table's
// description may carry columns beyond the program's own (kept from an
// older database), added with addColumn before the first insert.
class CopyEnd {
public:
    virtual ~CopyEnd() = default;
    virtual bool isServer() const = 0;
    // Two ends with the same identity are one database.
    virtual QString identity() = 0;
    virtual bool has(const TableDescription& table) = 0;
    // The columns the table has, in their order.
    virtual QStringList columnsOf(const TableDescription& table) = 0;
    // The columns the table has beyond the description's, in their order.
    virtual std::vector<ColumnDescription> columnsBeyond(const TableDescription& table) = 0;
    virtual qint64 count(const TableDescription& table) = 0;
    virtual void read(const TableDescription& table, const std::function<void(const CopyRow&)>& row) = 0;
    virtual void begin() = 0;
    virtual void addColumn(const TableDescription& table, const ColumnDescription& column) = 0;
    virtual void insert(const TableDescription& table, const CopyRow& row) = 0;
    // The next record number after the highest one written.
    virtual void finish(const TableDescription& table) = 0;
    virtual void commit() = 0;
};

// A file path, a server URI or a link file naming a server; write: the end
// is written to. Throws DbError.
std::unique_ptr<CopyEnd> OpenCopyEnd(const QString& target, bool write);
