#include "legacy/JetFile.h"

#include "legacy/JetValues.h"

#include <mdbtools.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <bit>
#include <cstring>

namespace {

// The header: a page-type word, then the engine's name and, at 0x14, the
// version byte (0 Jet 3, 1 Jet 4, 2 and up ACE).
constexpr int kHeaderSize = 0x15;
constexpr int kVersionOffset = 0x14;
constexpr unsigned char kMagic[4] = {0x00, 0x01, 0x00, 0x00};
constexpr char kJetName[] = "Standard Jet DB";
constexpr char kAceName[] = "Standard ACE DB";
// The newest layout libmdb knows (Access 2019); a later one is refused
// before libmdb guesses at it.
constexpr int kNewestVersionByte = MDB_VER_ACCDB_2019;
constexpr qsizetype kJet3PageSize = 2048;
constexpr qsizetype kJet4PageSize = 4096;
constexpr unsigned char kDataPage = 0x01;
constexpr unsigned char kUsageBitmapPage = 0x05;
// MSysObjects, the catalog, always has its definition here; libmdb reads
// it from here too.
constexpr unsigned long kObjectsPage = 2;
// A table's usage map names the pages that hold its rows: type 0 is a
// start page and a bitmap of the pages after it, type 1 a list of pages
// of bitmaps, each bitmap after a four-byte header.
constexpr unsigned char kInlineMap = 0;
constexpr unsigned char kMapOfBitmapPages = 1;
constexpr std::size_t kInlineMapHeader = 5;
constexpr int kBitmapPageHeader = 4;
constexpr int kRowOffsetMask = 0x1FFF;
// Jet numbers a table's columns on, the deleted ones too, up to this until
// the file is compacted.
constexpr unsigned kMostColumnsDefined = 255;
// A memo or OLE field in the row is this header: length with flags, the
// first long-value row, four unused bytes; an inline value follows it.
constexpr int kLongValueHeader = 12;
// The top two bits of the length word say where the value lies and the low 30 bits give its
// length. With neither flag set the value is a chain of rows.
constexpr quint32 kLongValueInline = 0x80000000u;
constexpr quint32 kLongValueOnePage = 0x40000000u;
constexpr quint32 kLongValueLengthMask = 0x3FFFFFFFu;

// Gives the version byte (0 to 255), or -1 for a file that is too short or has another header. The
// size test comes first because the comparisons and the last line read up to offset 0x14.
int headerVersion(const QByteArray& head) {
    if (head.size() < kHeaderSize || std::memcmp(head.constData(), kMagic, sizeof kMagic) != 0)
        return -1;
    const char* name = head.constData() + 4;
    if (std::memcmp(name, kJetName, sizeof kJetName) != 0 && std::memcmp(name, kAceName, sizeof kAceName) != 0)
        return -1;
    return static_cast<unsigned char>(head[kVersionOffset]);
}

// Puts the bytes together one by one, so neither the alignment of p nor the machine's byte order
// matters. The caller must have made sure that four bytes are there.
quint32 le32(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const unsigned char* p) {
    return static_cast<quint16>(p[0] | p[1] << 8);
}

// Being noreturn, it lets a check stand as a plain guard: what follows the check may rely on the
// condition it tested.
[[noreturn]] void fail(const QString& text) {
    throw JetReadError(text);
}

[[noreturn]] void damaged(const QString& what) {
    fail(DamagedFileText(what));
}

[[noreturn]] void damagedTable(const QString& table) {
    damaged(QStringLiteral("表“%1”无法完整读出。").arg(table));
}

// The deleter lets a JetReadError thrown halfway through a table still free its definition.
struct TableDefFree {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TableDef = std::unique_ptr<MdbTableDef, TableDefFree>;

struct ColumnType {
    JetValue::Kind kind;
    const char* name;
    int fixedSize;  // the bytes a value takes; 0 for any length
};

// Types without a case become Bytes with no name, so their raw bytes are still delivered. Boolean
// has size 0 because its value sits in the null mask and ReadRows handles it before sizes are
// compared.
ColumnType columnType(int type) {
    using K = JetValue::Kind;
    switch (type) {
    case MDB_BOOL:
        return {K::Integer, "Boolean", 0};
    case MDB_BYTE:
        return {K::Integer, "Byte", 1};
    case MDB_INT:
        return {K::Integer, "Integer", 2};
    case MDB_LONGINT:
        return {K::Integer, "Long", 4};
    case MDB_MONEY:
        return {K::Currency, "Currency", 8};
    case MDB_FLOAT:
        return {K::Single, "Single", 4};
    case MDB_DOUBLE:
        return {K::Double, "Double", 8};
    case MDB_DATETIME:
        return {K::DateTime, "DateTime", 8};
    case MDB_BINARY:
        return {K::Bytes, "Binary", 0};
    case MDB_TEXT:
        return {K::Text, "Text", 0};
    case MDB_OLE:
        return {K::Bytes, "OLE", 0};
    case MDB_MEMO:
        return {K::Text, "Memo", 0};
    case MDB_REPID:
        return {K::Bytes, "ReplicationID", 16};
    case MDB_NUMERIC:
        return {K::Decimal, "Decimal", 17};
    case MDB_COMPLEX:
        return {K::Bytes, "Complex", 0};
    default:
        return {K::Bytes, nullptr, 0};
    }
}

// A type that columnType has no name for is shown by its number: 99 gives "Type99".
QString typeName(int type) {
    const ColumnType known = columnType(type);
    return known.name ? QString::fromLatin1(known.name) : QStringLiteral("Type%1").arg(type);
}

// Into the buffer the row's value had before, when no one holds it.
void copyBytes(QByteArrayView from, QByteArray& to) {
    to.resize(from.size());
    if (!from.isEmpty())
        std::memcpy(to.data(), from.data(), static_cast<std::size_t>(from.size()));
}

MdbColumn* columnAt(MdbTableDef* table, unsigned i) {
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
}

// How one column's values are read, settled once for the whole table.
struct ColumnPlan {
    MdbColumn* column;
    int type;
    ColumnType kind;
    int scale;
};

// A damaged definition can give a Decimal a scale no value can have; it is
// refused here, before the first row, rather than in the middle of them.
std::vector<ColumnPlan> planColumns(MdbTableDef* table, const QString& name) {
    std::vector<ColumnPlan> plans;
    plans.reserve(table->num_cols);
    for (unsigned i = 0; i < table->num_cols; ++i) {
        MdbColumn* column = columnAt(table, i);
        // libmdb 1.0 has a Decimal's precision and scale the wrong way
        // round; the scale is never the larger.
        const int scale = std::min(column->col_scale, column->col_prec);
        if (column->col_type == MDB_NUMERIC && (scale < 0 || scale > 28))
            damagedTable(name);
        plans.push_back({column, column->col_type, columnType(column->col_type), scale});
    }
    return plans;
}

// A data page the table's page map no longer names takes its rows with it,
// and libmdb does not notice; the count the table's definition keeps tells.
void checkRowCount(const QString& name, qint64 count, qint64 declared) {
    if (count != declared)
        damaged(QStringLiteral("表“%1”读出 %2 行,但表中记载有 %3 行。").arg(name).arg(count).arg(declared));
}

// Where libmdb found a row: its page and its place on it. A scan gives
// them in increasing order, so one that does not come after the last was
// read before.
struct RowPlace {
    qint64 page = -1;
    qint64 row = -1;
    bool after(const RowPlace& last) const { return page > last.page || (page == last.page && row > last.row); }
};

}  // namespace

QString DamagedFileText(const QString& what) {
    return QStringLiteral("文件已损坏,没有导入:") + what;
}

bool IsAccessDatabase(const QString& path) {
    // A FIFO would hold the open until a writer came, a device the read.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return headerVersion(file.read(kHeaderSize)) >= 0;
}

struct JetFile::Handle {
    MdbHandle* mdb = nullptr;
    int versionByte = 0;
    qsizetype pageSize = kJet4PageSize;
    qint64 pages = 0;
    std::vector<MdbCatalogEntry*> tables;  // user tables, in the catalog's order
    mutable QStringDecoder jet3;           // Jet 3 text only
    mutable QByteArray longValue;          // a long value spread over pages, put together

    // mdb is still null when the constructor of JetFile throws before mdb_open, and this
    // destructor runs then too.
    ~Handle() {
        if (mdb)
            mdb_close(mdb);
    }

    MdbCatalogEntry* find(const QString& name) const {
        for (MdbCatalogEntry* entry : tables)
            if (QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        return nullptr;
    }

    TableDef open(MdbCatalogEntry* entry, const QString& name) const {
        if (entry->table_pg == 0 || static_cast<qint64>(entry->table_pg) >= pages)
            damagedTable(name);
        TableDef table(mdb_read_table(entry));
        if (!table || !mdb_read_columns(table.get()))
            damagedTable(name);
        // libmdb cracks a row into a fixed array of this many fields.
        if (table->num_cols == 0 || table->num_cols > MDB_MAX_COLS || table->columns->len != table->num_cols)
            damagedTable(name);
        checkUsageMap(table.get(), name);
        return table;
    }

    // libmdb walks the usage map as it finds it, without a look at its size
    // or at the pages it names: an empty map is read through a null pointer,
    // and a page it cannot read sends it back to the page it had, whose
    // rows then come again. So every page the map names must be in the file
    // before libmdb walks it.
    void checkUsageMap(MdbTableDef* table, const QString& name) const {
        const unsigned char* map = table->usage_map;
        const std::size_t size = table->map_sz;
        if (!map || size < 1)
            damagedUsageMap(name);
        if (map[0] == kInlineMap) {
            if (size < kInlineMapHeader)
                damagedUsageMap(name);
            checkBitmap(map + kInlineMapHeader, size - kInlineMapHeader, le32(map + 1), name);
        } else if (map[0] == kMapOfBitmapPages) {
            const qint64 pagesPerBitmap = (pageSize - kBitmapPageHeader) * 8;
            for (std::size_t i = 0; i < (size - 1) / 4; ++i) {
                const quint32 bitmapPage = le32(map + 1 + 4 * i);
                if (bitmapPage == 0)
                    continue;
                if (static_cast<qint64>(bitmapPage) >= pages || mdb_read_alt_pg(mdb, bitmapPage) != pageSize ||
                    mdb->alt_pg_buf[0] != kUsageBitmapPage)
                    damagedUsageMap(name);
                checkBitmap(mdb->alt_pg_buf + kBitmapPageHeader, static_cast<std::size_t>(pageSize - kBitmapPageHeader),
                            static_cast<qint64>(i) * pagesPerBitmap, name);
            }
        } else {
            damagedUsageMap(name);
        }
    }

    // The bit of each page the map names, from the first page on.
    void checkBitmap(const unsigned char* bits, std::size_t size, qint64 first, const QString& name) const {
        for (std::size_t at = size; at-- > 0;)
            if (bits[at] != 0) {
                const qint64 last = first + static_cast<qint64>(at) * 8 + std::bit_width(unsigned{bits[at]}) - 1;
                if (last >= pages)
                    damagedUsageMap(name);
                return;
            }
    }

    [[noreturn]] static void damagedUsageMap(const QString& name) {
        damaged(QStringLiteral("表“%1”的页面用量表(记下表中各页的位置)已损坏。").arg(name));
    }

    // The catalog's rows libmdb finds, each from a data page of the catalog
    // that lies in the file and read as written, or a JetReadError.
    qint64 countCatalogRows(MdbTableDef* table, const QString& name) const {
        mdb_rewind_table(table);
        qint64 rows = 0;
        RowPlace last;
        while (mdb_fetch_row(table)) {
            checkRow(table, last, name);
            checkColumnCount(table, table->num_cols, name);
            ++rows;
        }
        return rows;
    }

    void checkRow(MdbTableDef* table, RowPlace& last, const QString& name) const {
        // Past the end libmdb keeps the page it had: a row from there would
        // be some other page's row read twice.
        if (static_cast<qint64>(table->cur_phys_pg) >= pages || mdb->pg_buf[0] != kDataPage ||
            le32(mdb->pg_buf + 4) != table->entry->table_pg)
            damagedTable(name);
        // The row just read: libmdb counts on past it.
        const RowPlace place{mdb->cur_pg, static_cast<qint64>(table->cur_row) - 1};
        if (!place.after(last))
            damaged(QStringLiteral("表“%1”中有记录读出了两次。").arg(name));
        last = place;
    }

    // A row begins with the count of the columns it was written with: the
    // columns it has a null bit for. The catalog's columns are never
    // deleted, so a row of it counts no more than the catalog has; a table's
    // row may count columns deleted since, but never more than Jet lets a
    // table define before it is compacted. Where a damaged row offset
    // points into another row's bytes, libmdb would read them as this row,
    // a table's entry in the catalog among them, without a word.
    void checkColumnCount(MdbTableDef* table, unsigned most, const QString& name) const {
        const RowBytes row = rowBytes(table, name);
        const std::size_t countSize = versionByte == MDB_VER_JET3 ? 1 : 2;
        const unsigned char* bytes = mdb->pg_buf + row.start;
        if (row.size < countSize)
            damagedTable(name);
        const unsigned columns = countSize == 1 ? bytes[0] : le16(bytes);
        if (columns == 0 || columns > most || countSize + (columns + 7) / 8 > row.size)
            damagedTable(name);
    }

    // A memo's or OLE value's bytes, wherever they are: in the row, on one
    // other page, or on a chain of them.
    QByteArrayView readLongValue(const unsigned char* field, int size, const QString& name) const {
        if (size < kLongValueHeader)
            damagedTable(name);
        const quint32 word = le32(field);
        const qint64 length = word & kLongValueLengthMask;
        if (length > pages * pageSize)
            damagedTable(name);
        if (word & kLongValueInline) {
            if (size - kLongValueHeader < length)
                damagedTable(name);
            return QByteArrayView(field + kLongValueHeader, length);
        }
        quint32 next = le32(field + 4);
        if (word & kLongValueOnePage) {
            const QByteArrayView row = longValueRow(next, name);
            if (row.size() < length)
                damagedTable(name);
            return row.first(length);
        }
        longValue.resize(0);
        // Each page holds at least one row of the chain; more hops than
        // rows the file can hold is a loop.
        for (qint64 hops = 0; longValue.size() < length; ++hops) {
            if (next == 0 || hops > pages * 256)
                damagedTable(name);
            const QByteArrayView row = longValueRow(next, name);
            if (row.size() < 4 || longValue.size() + row.size() - 4 > length)
                damagedTable(name);
            next = le32(reinterpret_cast<const unsigned char*>(row.data()));
            longValue.append(row.sliced(4));
        }
        return QByteArrayView(longValue);
    }

    QByteArrayView longValueRow(quint32 pageRow, const QString& name) const {
        const qint64 page = pageRow >> 8;
        const int row = static_cast<int>(pageRow & 0xFF);
        if (page == 0 || page >= pages)
            damagedTable(name);
        void* buffer = nullptr;
        int offset = 0;
        size_t length = 0;
        if (mdb_find_pg_row(mdb, static_cast<int>(pageRow), &buffer, &offset, &length) != 0 || !buffer)
            damagedTable(name);
        const auto* pageBytes = static_cast<const unsigned char*>(buffer);
        // libmdb answers for a row number the page does not have.
        if (pageBytes[0] != kDataPage || row >= le16(pageBytes + mdb->fmt->row_count_offset) || offset < 0 ||
            static_cast<qint64>(offset) + static_cast<qint64>(length) > pageSize)
            damagedTable(name);
        return QByteArrayView(pageBytes + offset, static_cast<qsizetype>(length));
    }

    // Jet 3 stores text in a code page, later versions as UTF-16 or its compressed form, so the
    // file's version alone picks the decoder.
    void decodeText(const unsigned char* bytes, qsizetype size, QString& out) const {
        if (versionByte == MDB_VER_JET3)
            DecodeJet3Text(bytes, size, jet3, out);
        else
            DecodeJet4Text(bytes, size, out);
    }

    // The null mask is only needed where a field's length cannot tell: an
    // empty text beside a NULL, and the Booleans kept in the mask. A row is
    // cracked for it the first time one of those asks, and only then.
    class RowNulls {
    public:
        RowNulls(const Handle& file, MdbTableDef* table, std::vector<MdbField>& fields, std::size_t columns,
                 const QString& name)
            : file_(file), table_(table), fields_(fields), columns_(columns), name_(name) {}

        bool isNull(std::size_t i) {
            if (!cracked_) {
                file_.crackRow(table_, fields_, columns_, name_);
                cracked_ = true;
            }
            return fields_[i].is_null != 0;
        }

    private:
        const Handle& file_;
        MdbTableDef* table_;
        std::vector<MdbField>& fields_;
        std::size_t columns_;
        const QString& name_;
        bool cracked_ = false;
    };

    void crackRow(MdbTableDef* table, std::vector<MdbField>& fields, std::size_t columns, const QString& name) const {
        const RowBytes row = rowBytes(table, name);
        if (mdb_crack_row(table, row.start, row.size, fields.data()) < static_cast<int>(columns))
            damagedTable(name);
    }

    struct RowBytes {
        int start = 0;
        std::size_t size = 0;
    };

    // Where the row just fetched lies on its page: libmdb counts on past it.
    RowBytes rowBytes(MdbTableDef* table, const QString& name) const {
        RowBytes row;
        if (table->cur_row == 0 || mdb_find_row(mdb, static_cast<int>(table->cur_row - 1), &row.start, &row.size) != 0)
            damagedTable(name);
        // The row's start comes with the offset's flag bits still on.
        row.start &= kRowOffsetMask;
        if (static_cast<qint64>(row.start) + static_cast<qint64>(row.size) > pageSize)
            damagedTable(name);
        return row;
    }

    // The values are put into the same vector row after row, so that a text
    // or a byte value reuses the buffer its column's last value had.
    void readRow(MdbTableDef* table, const std::vector<ColumnPlan>& plans, std::vector<MdbField>& fields,
                 std::vector<JetValue>& values, const QString& name) const {
        RowNulls nulls(*this, table, fields, plans.size(), name);
        for (std::size_t i = 0; i < plans.size(); ++i)
            readValue(plans[i], nulls, i, values[i], name);
    }

    void readValue(const ColumnPlan& plan, RowNulls& nulls, std::size_t i, JetValue& value, const QString& name) const {
        const int start = plan.column->cur_value_start;
        const int size = plan.column->cur_value_len;
        if (start < 0 || size < 0 || static_cast<qint64>(start) + size > pageSize)
            damagedTable(name);
        if (plan.type == MDB_BOOL) {
            value.kind = JetValue::Kind::Integer;
            value.integer = nulls.isNull(i) ? 0 : -1;
            return;
        }
        if (size == 0 && (plan.kind.kind != JetValue::Kind::Text || nulls.isNull(i))) {
            value.kind = JetValue::Kind::Null;
            value.text.resize(0);
            value.bytes.resize(0);
            return;
        }
        if (plan.kind.fixedSize != 0 && size != plan.kind.fixedSize)
            damagedTable(name);
        value.kind = plan.kind.kind;
        decodeValue(plan, mdb->pg_buf + start, size, value, name);
    }

    // From the bytes as Jet lays them out, to the bit, rather than from the
    // texts libmdb would format them into.
    void decodeValue(const ColumnPlan& plan, const unsigned char* bytes, int size, JetValue& value,
                     const QString& name) const {
        switch (plan.type) {
        case MDB_BYTE:
            value.integer = bytes[0];
            break;
        case MDB_INT:
            value.integer = static_cast<qint16>(le16(bytes));
            break;
        case MDB_LONGINT:
            value.integer = static_cast<qint32>(le32(bytes));
            break;
        case MDB_MONEY:
            value.integer = static_cast<qint64>(quint64(le32(bytes)) | quint64(le32(bytes + 4)) << 32);
            break;
        case MDB_FLOAT:
            std::memcpy(&value.single, bytes, sizeof value.single);
            break;
        case MDB_DOUBLE:
            std::memcpy(&value.real, bytes, sizeof value.real);
            break;
        case MDB_DATETIME: {
            double days = 0;
            std::memcpy(&days, bytes, sizeof days);
            value.text = DateTimeText(days);
            if (value.text.isEmpty())
                damaged(QStringLiteral("表“%1”中有不是日期的日期值(列“%2”)。")
                            .arg(name, QString::fromUtf8(plan.column->name)));
            break;
        }
        case MDB_NUMERIC:
            value.text = DecimalText(bytes, plan.scale);
            break;
        case MDB_TEXT:
            decodeText(bytes, size, value.text);
            break;
        case MDB_MEMO: {
            const QByteArrayView memo = readLongValue(bytes, size, name);
            decodeText(reinterpret_cast<const unsigned char*>(memo.data()), memo.size(), value.text);
            break;
        }
        case MDB_OLE: {
            const QByteArrayView ole = readLongValue(bytes, size, name);
            copyBytes(ole, value.bytes);
            break;
        }
        default:
            copyBytes(QByteArrayView(bytes, size), value.bytes);
            break;
        }
    }
};

JetFile::JetFile(const QString& path) : handle_(std::make_unique<Handle>()) {
    const QString shown = QFileInfo(path).fileName();
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        fail(QStringLiteral("“%1”不是普通文件(是文件夹、设备或管道),不是 Access 数据库文件。").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法打开“%1”:%2").arg(shown, file.errorString()));
    const int version = headerVersion(file.read(kHeaderSize));
    if (version < 0)
        fail(QStringLiteral("“%1”不是 Access 数据库文件。").arg(shown));
    if (version > kNewestVersionByte)
        fail(QStringLiteral("“%1”是较新版本的 Access 数据库,无法读取;请在 Access 中另存为 2000–2016 格式后再试。")
                 .arg(shown));
    Handle& h = *handle_;
    h.versionByte = version;
    h.pageSize = version == MDB_VER_JET3 ? kJet3PageSize : kJet4PageSize;
    const qint64 size = file.size();
    file.close();
    // A file copied only in part ends inside a page or before the catalog.
    if (size % h.pageSize != 0 || size / h.pageSize <= MDB_CATALOG_PG)
        damaged(QStringLiteral("“%1”不完整(文件长度不是整页),可能在复制时被截断。").arg(shown));
    h.pages = size / h.pageSize;

    h.mdb = mdb_open(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), MDB_NOFLAGS);
    if (!h.mdb)
        damaged(QStringLiteral("无法打开 Access 数据库“%1”。").arg(shown));
    if (h.versionByte == MDB_VER_JET3)
        h.jet3 = Jet3Decoder(h.mdb->f->code_page);
    // The catalog is itself a table, which libmdb walks as it reads it: it
    // is checked first, and a row of it lost means a table lost.
    const QString catalogName = QStringLiteral("MSysObjects");
    MdbCatalogEntry objects{};
    objects.mdb = h.mdb;
    objects.object_type = MDB_TABLE;
    objects.table_pg = kObjectsPage;
    std::strncpy(objects.object_name, "MSysObjects", MDB_MAX_OBJ_NAME);
    {
        const TableDef catalog = h.open(&objects, catalogName);
        if (h.countCatalogRows(catalog.get(), catalogName) != catalog->num_rows)
            damaged(QStringLiteral("“%1”的表目录不完整。").arg(shown));
    }
    if (!mdb_read_catalog(h.mdb, MDB_TABLE))
        damaged(QStringLiteral("“%1”的表目录无法读取。").arg(shown));
    // The catalog names itself: where it does not, its names are not read
    // as they were written.
    bool named = false;
    for (unsigned i = 0; i < h.mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h.mdb->catalog, i));
        if (entry->object_type != MDB_TABLE)
            continue;
        const QString name = QString::fromUtf8(entry->object_name);
        if (name.compare(catalogName, Qt::CaseInsensitive) == 0)
            named = entry->table_pg == kObjectsPage;
        else if (mdb_is_user_table(entry) && !name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive))
            h.tables.push_back(entry);
    }
    if (!named)
        damaged(QStringLiteral("“%1”的表目录无法读取。").arg(shown));
}

JetFile::~JetFile() = default;

// Byte 0 gives 3, byte 1 gives 4 and byte 2 gives 5.
int JetFile::Version() const {
    return handle_->versionByte + 3;
}

QStringList JetFile::TableNames() const {
    QStringList names;
    for (MdbCatalogEntry* entry : handle_->tables)
        names << QString::fromUtf8(entry->object_name);
    return names;
}

// The returned name has the spelling stored in the file, not the caller's. declaredRows is taken
// from the definition and not verified here; ReadRows does the counting.
std::optional<JetTableInfo> JetFile::Table(const QString& name) const {
    MdbCatalogEntry* entry = handle_->find(name);
    if (!entry)
        return std::nullopt;
    JetTableInfo info;
    info.name = QString::fromUtf8(entry->object_name);
    const TableDef table = handle_->open(entry, info.name);
    info.declaredRows = table->num_rows;
    for (unsigned i = 0; i < table->num_cols; ++i) {
        const MdbColumn* column = columnAt(table.get(), i);
        info.columns.push_back(
            {QString::fromUtf8(column->name), columnType(column->col_type).kind, typeName(column->col_type)});
    }
    return info;
}

qint64 JetFile::ReadRows(const QString& tableName, const std::function<void(const std::vector<JetValue>&)>& row) const {
    const Handle& h = *handle_;
    MdbCatalogEntry* entry = h.find(tableName);
    if (!entry)
        fail(QStringLiteral("文件中没有表“%1”。").arg(tableName));
    const QString name = QString::fromUtf8(entry->object_name);
    const TableDef table = h.open(entry, name);
    const std::vector<ColumnPlan> plans = planColumns(table.get(), name);
    std::vector<JetValue> values(plans.size());
    std::vector<MdbField> fields(MDB_MAX_COLS + 1);

    mdb_rewind_table(table.get());
    qint64 count = 0;
    RowPlace last;
    while (mdb_fetch_row(table.get())) {
        h.checkRow(table.get(), last, name);
        h.checkColumnCount(table.get(), kMostColumnsDefined, name);
        h.readRow(table.get(), plans, fields, values, name);
        ++count;
        row(values);
    }
    checkRowCount(name, count, table->num_rows);
    return count;
}
