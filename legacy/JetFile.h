#pragma once

#include "base/toolkit/UserError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A file that cannot be read as the older program's database, or a table
// in it that cannot be read whole; the text is for a technician.
class JetReadError : public UserError {
public:
    using UserError::UserError;
};

struct JetValue {
    enum class Kind { Null, Integer, Double, Single, Currency, Decimal, Text, DateTime, Bytes };
    Kind kind = Kind::Null;
    qint64 integer = 0;  // Integer (Byte, Integer, Long, Boolean as 0/-1); Currency: the raw value in 1/10000 units
    double real = 0;     // Double, bit-exact
    float single = 0;    // Single, bit-exact
    QString text;        // Text and Memo; Decimal: exact text with its scale ("-12.500000"); DateTime: ISO 8601
    QByteArray bytes;    // Bytes (binary, OLE, anything else)
};

struct JetColumn {
    QString name;
    JetValue::Kind kind;
    QString typeName;  // for messages: "Double", "Text", "Memo", ...
};

struct JetTableInfo {
    QString name;
    std::vector<JetColumn> columns;
    qint64 declaredRows = 0;
};

// The refusal of a file found damaged, in the same words wherever it is
// found (the reader, the import, the window that runs the import), so that
// a technician knows it for one cause: "文件已损坏,没有导入:" and what.
QString DamagedFileText(const QString& what);

// True when the file's header names a Jet or ACE database (Jet 3, Jet 4,
// ACE), whatever its name; false for anything else, never throws.
bool IsAccessDatabase(const QString& path);

class JetFile {
public:
    // Opens read-only; JetReadError if it is not a Jet/ACE file or cannot be opened.
    explicit JetFile(const QString& path);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    int Version() const;             // 3 for Jet 3, 4 for Jet 4, 5 and up for ACE
    QStringList TableNames() const;  // user tables only
    // The table whose name matches without regard to case, as Jet matches
    // names; nullopt when missing.
    std::optional<JetTableInfo> Table(const QString& name) const;
    // Every row in the file's order, the values in the table's column order;
    // returns the rows read. JetReadError (naming the table) when the rows
    // read differ from the declared count or a page cannot be read.
    qint64 ReadRows(const QString& table, const std::function<void(const std::vector<JetValue>&)>& row) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};
