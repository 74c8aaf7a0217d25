#include "csv/Csv.h"

#include "calc/NumberText.h"
#include "recordset/ValueText.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

// GBK as the system's converter reads Windows' code page 936, which takes
// the single bytes 0x80 (€) and 0xFF as well.
bool isValidGbk(const QByteArray& bytes) {
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = gbk.decode(bytes);
    return !gbk.hasError();
}

// Neither encoding's sequences hold the byte LF, so a file is valid in one
// exactly when each of its lines is, and the first line that is not is the
// one to name. 0 when every line is valid.
int firstInvalidLine(const QByteArray& bytes, bool (*valid)(const QByteArray&)) {
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype line = 0; line < lines.size(); ++line)
        if (!valid(lines[line]))
            return static_cast<int>(line + 1);
    return 0;
}

// Every line may be valid in one encoding or the other and the file in
// neither: then a line of each is named.
QString neitherEncodingText(const QByteArray& bytes) {
    const auto inEither = [](const QByteArray& line) { return IsValidUtf8(line) || isValidGbk(line); };
    if (const int line = firstInvalidLine(bytes, inEither); line > 0)
        return QStringLiteral("CSV 文件第 %1 行既不是 UTF-8 也不是 GBK 编码的文字。").arg(line);
    return QStringLiteral("CSV 文件混用了 UTF-8 和 GBK 两种编码:第 %1 行不是 UTF-8,第 %2 行不是 GBK。")
        .arg(firstInvalidLine(bytes, IsValidUtf8))
        .arg(firstInvalidLine(bytes, isValidGbk));
}

// The line a position is on: LF ends a line in either encoding, in the
// bytes as in the text decoded, as the reader counts them.
int lineAt(QByteArrayView bytes, qsizetype at) {
    return static_cast<int>(bytes.first(at).count('\n')) + 1;
}

int lineAt(QStringView text, qsizetype at) {
    return static_cast<int>(text.first(at).count(u'\n')) + 1;
}

// A spreadsheet's "Unicode text" is UTF-16: its mark, or, without one, ASCII
// with a zero byte beside every character.
bool isUtf16(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    return bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0');
}

// Bytes that no text file of a spreadsheet holds, refused before they are
// taken for UTF-8 (which a NUL is) or GBK.
void refuseNoText(const QByteArray& bytes) {
    if (isUtf16(bytes))
        throw CsvError(
            QStringLiteral("CSV 文件第 1 行:文件是 UTF-16 编码的(表格程序的“Unicode 文本”),只能读取 UTF-8 或 "
                           "GBK 编码的文件。请在表格程序中另存为“CSV UTF-8(逗号分隔)”。"));
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        throw CsvError(QStringLiteral("CSV 文件第 %1 行有空字符(NUL,字节 00),文本文件中不应有它,没有读取。")
                           .arg(lineAt(bytes, nul)));
}

// A mark after the start is a file put together from several, and in a
// name a character no one sees.
void refuseLaterMark(QStringView text) {
    if (const qsizetype mark = text.indexOf(QChar(0xFEFF)); mark >= 0)
        throw CsvError(QStringLiteral("CSV 文件第 %1 行有字节顺序标记(U+FEFF),它只能在文件开头出现一次;"
                                      "常见于几个文件接在了一起,请删去它后再读取。")
                           .arg(lineAt(text, mark)));
}

CsvEncoding encodingOf(const QByteArray& bytes) {
    if (bytes.startsWith(kByteOrderMark)) {
        if (const int line = firstInvalidLine(bytes.mid(kByteOrderMark.size()), IsValidUtf8); line > 0)
            throw CsvError(
                QStringLiteral("CSV 文件以 UTF-8 的字节顺序标记开头,但第 %1 行不是 UTF-8 编码的文字。").arg(line));
        return CsvEncoding::Utf8WithBom;
    }
    if (IsValidUtf8(bytes))
        return CsvEncoding::Utf8;
    if (isValidGbk(bytes))
        return CsvEncoding::Gbk;
    throw CsvError(neitherEncodingText(bytes));
}

// Only the one mark taken off: QString::fromUtf8 would also drop a second.
QString decodedText(const QByteArray& bytes, CsvEncoding encoding) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    switch (encoding) {
    case CsvEncoding::Utf8WithBom:
        return utf8.decode(bytes.mid(kByteOrderMark.size()));
    case CsvEncoding::Utf8:
        return utf8.decode(bytes);
    case CsvEncoding::Gbk:
        return QStringDecoder("GBK").decode(bytes);
    }
    return {};
}

bool endsField(QChar c) {
    return c == u',' || c == u'\r' || c == u'\n';
}

}  // namespace

// Walks a decoded text field by field, counting its lines for the messages.
class CsvRowReader::Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }
    int line() const { return line_; }

    QStringList row() {
        QStringList fields{field()};
        while (at_ < text_.size() && text_[at_] == u',') {
            ++at_;
            fields << field();
        }
        endLine();
        return fields;
    }

    QString field() { return at_ < text_.size() && text_[at_] == u'"' ? quotedField() : plainField(); }

    QString plainField() {
        const qsizetype start = at_;
        for (; at_ < text_.size() && !endsField(text_[at_]); ++at_)
            if (text_[at_] == u'"')
                throw CsvError(QStringLiteral("CSV 文件第 %1 行有一个字段不在引号中,却含有引号(字段中的引号应写成两个,"
                                              "整个字段放在引号中)。")
                                   .arg(line_));
        return text_.sliced(start, at_ - start).toString();
    }

    QString quotedField() {
        const int opened = line_;
        QString field;
        for (++at_;;) {
            const qsizetype quote = text_.indexOf(u'"', at_);
            if (quote < 0)
                throw CsvError(QStringLiteral("CSV 文件第 %1 行开始的引号没有结束。").arg(opened));
            const QStringView part = text_.sliced(at_, quote - at_);
            line_ += static_cast<int>(part.count(u'\n'));
            field += part;
            at_ = quote + 1;
            if (at_ >= text_.size() || text_[at_] != u'"')
                break;
            field += u'"';  // a doubled quote
            ++at_;
        }
        if (at_ < text_.size() && !endsField(text_[at_]))
            throw CsvError(QStringLiteral("CSV 文件第 %1 行的引号结束后,应是逗号或行尾。").arg(line_));
        return field;
    }

    // A row ends in CR LF, LF or the end of the text.
    void endLine() {
        if (at_ == text_.size())
            return;
        if (text_[at_] == u'\r')
            ++at_;
        if (at_ == text_.size() || text_[at_] != u'\n')
            throw CsvError(QStringLiteral("CSV 文件第 %1 行有单独的回车符,行尾应是 CR LF 或 LF。").arg(line_));
        ++at_;
        ++line_;
    }

private:
    QStringView text_;
    qsizetype at_ = 0;
    int line_ = 1;
};

namespace {

bool readsBackTo(const QString& text, double value) {
    const QByteArray ascii = text.toLatin1();
    double back = 0;
    const auto [end, error] = std::from_chars(ascii.constBegin(), ascii.constEnd(), back);
    return error == std::errc() && end == ascii.constEnd() &&
           std::bit_cast<quint64>(back) == std::bit_cast<quint64>(value);
}

QString shortestText(double value) {
    char text[32];  // the longest, "-2.2250738585072014e-308", is 24
    const auto written = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, written.ptr - text);
}

// A spreadsheet runs a cell that begins so as a formula.
bool startsFormula(QStringView text) {
    constexpr std::u16string_view kFormulaStarts = u"=+-@\t\r";
    return !text.isEmpty() && kFormulaStarts.find(text.front().unicode()) != std::u16string_view::npos;
}

// A formula's start, or one behind apostrophes: such a text is written
// with one apostrophe more, so that reading back takes exactly one off.
bool takesApostrophe(QStringView text) {
    qsizetype at = 0;
    while (at < text.size() && text[at] == u'\'')
        ++at;
    return startsFormula(text.sliced(at));
}

// Why a file could not be opened, for a technician.
QString openProblem(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件不存在。");
    case EACCES:
        return QStringLiteral("没有读取它的权限。");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString tooLargeText(const QString& path, qint64 largest) {
    return QStringLiteral("CSV 文件“%1”大于 %2 MB,没有读取。").arg(path).arg(largest / (1024 * 1024));
}

// Opened without blocking, so that a FIFO put in the file's place after a
// look at it cannot hold the read: what is opened is what is checked.
QByteArray regularFileBytes(const QString& path, qint64 largest) {
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        throw CsvError(QStringLiteral("不能读取 CSV 文件“%1”:%2").arg(path, openProblem(errno)));
    QFile file;
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        throw CsvError(QStringLiteral("不能读取 CSV 文件“%1”:%2").arg(path, file.errorString()));
    }
    struct stat status {};
    if (::fstat(handle, &status) != 0)
        throw CsvError(QStringLiteral("不能读取 CSV 文件“%1”:%2").arg(path, openProblem(errno)));
    if (S_ISDIR(status.st_mode))
        throw CsvError(QStringLiteral("“%1”是一个文件夹,不是 CSV 文件。").arg(path));
    if (!S_ISREG(status.st_mode))
        throw CsvError(QStringLiteral("“%1”不是普通文件(是设备或管道),不能作为 CSV 文件读取。").arg(path));
    if (status.st_size > largest)
        throw CsvError(tooLargeText(path, largest));
    // The size said may be wrong (a file still growing, or one of /proc):
    // the bound holds for what is read.
    constexpr qint64 kPiece = 64 * 1024;
    QByteArray bytes;
    bytes.reserve(status.st_size);
    for (;;) {
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw CsvError(QStringLiteral("读取 CSV 文件“%1”时出错:%2").arg(path, file.errorString()));
            return bytes;
        }
        if (bytes.size() + piece.size() > largest)
            throw CsvError(tooLargeText(path, largest));
        bytes += piece;
    }
}

}  // namespace

// Reading comes before any write: running out of memory on the way leaves
// everything as it was.
QString CsvOutOfMemoryText(const QString& file) {
    return QStringLiteral("内存不足,CSV 文件%1没有读完,什么也没有写入。请关闭其他窗口或程序后再试。").arg(file);
}

QString CsvTextCell(const QString& text) {
    return takesApostrophe(text) ? u'\'' + text : text;
}

QString CsvText(const QString& field) {
    return field.startsWith(u'\'') && takesApostrophe(field) ? field.mid(1) : field;
}

QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray CsvFieldBytes(const QString& text) {
    return CsvField(text).toUtf8();
}

QByteArray CsvBytes(const CsvRows& rows) {
    QByteArray bytes;
    CsvWriter writer([&](const QByteArray& piece) { bytes += piece; });
    for (const QStringList& row : rows)
        writer.Row(row);
    writer.Finish();
    return bytes;
}

namespace {
constexpr qsizetype kCsvPiece = 1 << 20;
}

CsvWriter::CsvWriter(std::function<void(const QByteArray&)> sink) : sink_(std::move(sink)), pending_(kByteOrderMark) {}

void CsvWriter::Row(const QStringList& row) {
    for (const QString& field : row)
        Field(CsvFieldBytes(field));
    EndRow();
}

void CsvWriter::Field(QByteArrayView fieldBytes) {
    if (std::exchange(rowStarted_, true))
        pending_ += ',';
    pending_ += fieldBytes;
}

void CsvWriter::EndRow() {
    rowStarted_ = false;
    pending_ += "\r\n";
    if (pending_.size() >= kCsvPiece)
        sink_(std::exchange(pending_, QByteArray()));
}

void CsvWriter::Finish() {
    sink_(std::exchange(pending_, QByteArray()));
}

CsvRowReader::CsvRowReader(QStringView text) : reader_(std::make_unique<Reader>(text)) {}

CsvRowReader::~CsvRowReader() = default;

std::optional<QStringList> CsvRowReader::Next() {
    if (reader_->atEnd())
        return std::nullopt;
    line_ = reader_->line();
    return reader_->row();
}

int CsvRowReader::Line() const {
    return line_;
}

DecodedCsv DecodeCsv(const QByteArray& bytes) {
    try {
        refuseNoText(bytes);
        const CsvEncoding encoding = encodingOf(bytes);
        DecodedCsv decoded{encoding, decodedText(bytes, encoding)};
        refuseLaterMark(decoded.text);
        return decoded;
    } catch (const std::bad_alloc&) {
        throw CsvError(CsvOutOfMemoryText(QStringLiteral("(%1 字节)").arg(bytes.size())));
    }
}

CsvContent ReadCsv(const QByteArray& bytes) {
    const DecodedCsv decoded = DecodeCsv(bytes);
    try {
        CsvRowReader reader(decoded.text);
        CsvRows rows;
        while (std::optional<QStringList> row = reader.Next()) {
            if (rows.size() == kMostCsvRows)
                throw CsvError(QStringLiteral("CSV 文件超过 %1 行,不是系数表或标准样表,没有读取。").arg(kMostCsvRows));
            rows.push_back(std::move(*row));
        }
        return {decoded.encoding, std::move(rows)};
    } catch (const std::bad_alloc&) {
        throw CsvError(CsvOutOfMemoryText(QStringLiteral("(%1 字节)").arg(bytes.size())));
    }
}

QByteArray CsvFileBytes(const QString& path, qint64 largest) {
    try {
        return regularFileBytes(path, largest);
    } catch (const std::bad_alloc&) {
        throw CsvError(CsvOutOfMemoryText(u'“' + path + u'”'));
    }
}

QString CsvNumberText(double value) {
    const QString grid = NumberText(value);
    return readsBackTo(grid, value) ? grid : shortestText(value);
}

std::optional<QString> CsvCellText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return CsvNumberText(value.toDouble());
    case QMetaType::QByteArray:
        return std::nullopt;
    case QMetaType::QString:
        return CsvTextCell(value.toString());
    default:
        return value.toString();
    }
}

std::optional<double> CsvNumber(const QString& field) {
    if (field.isEmpty())
        return std::nullopt;
    // A number's text is short and ASCII: read from the stack, not from a
    // copy made for each field of a large file. Any other text is read as
    // its UTF-8, which is no number either.
    char ascii[64];
    QByteArray utf8;
    std::string_view text;
    if (field.size() <= qsizetype(sizeof ascii) &&
        std::all_of(field.begin(), field.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        std::size_t length = 0;
        for (const QChar c : field)
            ascii[length++] = static_cast<char>(c.unicode());
        text = std::string_view(ascii, length);
    } else {
        utf8 = field.toUtf8();
        text = std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        throw CsvError(QStringLiteral("“%1”超出了双精度数的范围。").arg(Abbreviated(field)));
    if (error != std::errc() || end != text.data() + text.size())
        throw CsvError(QStringLiteral("“%1”不是数字。").arg(Abbreviated(field)));
    if (!std::isfinite(value))
        throw CsvError(QStringLiteral("“%1”不是有限的数。").arg(Abbreviated(field)));
    return value;
}
