#pragma once

#include "base/toolkit/UserError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QVariant>
#include <functional>
#include <memory>

#include <optional>
#include <vector>

// CSV as a spreadsheet on Chinese Windows reads and writes it: comma
// separated, fields quoted only where they must be (RFC 4180).

// A CSV text that cannot be read; the text names the line, counted as a
// text editor counts them (a line break inside quotes starts a new line).
class CsvError : public UserError {
public:
    using UserError::UserError;
};

using CsvRows = std::vector<QStringList>;

// A field as it goes into a line: quoted, its quotes doubled, when it holds
// a comma, a quote, CR or LF; otherwise as it is.
QString CsvField(const QString& text);
// The same field in UTF-8, as CsvWriter writes it: for an export that
// writes one field on many lines (a run's on each of its readings) to
// encode it once.
QByteArray CsvFieldBytes(const QString& text);

// A text cell as an export writes it. A spreadsheet runs a cell that begins
// with =, +, -, @, a tab or CR as a formula (=HYPERLINK(…), =cmd|…), so such
// a text is written with an apostrophe before it, which the spreadsheet
// shows as text; so is a text that begins with apostrophes before one of
// those, so that reading back takes off exactly the apostrophe added. Only
// texts: a number's cell (a negative coefficient) is written as it is.
QString CsvTextCell(const QString& text);
// The text of a cell CsvTextCell wrote, the apostrophe it added taken off;
// a field that got none (a number, a plain name) is its own text.
QString CsvText(const QString& field);

// UTF-8 with a byte-order mark (without one a spreadsheet on Chinese Windows
// takes the bytes for GBK), every row ended by CR LF.
QByteArray CsvBytes(const CsvRows& rows);

// The same bytes for rows that come one at a time (a large export written
// as it is read), handed to sink in pieces of about a megabyte, so that the
// whole never sits in memory.
class CsvWriter {
public:
    explicit CsvWriter(std::function<void(const QByteArray&)> sink);
    void Row(const QStringList& row);
    // A row a field at a time, each as CsvFieldBytes gives it, ended by
    // EndRow.
    void Field(QByteArrayView fieldBytes);
    void EndRow();
    // Hands on what is still held.
    void Finish();

private:
    std::function<void(const QByteArray&)> sink_;
    QByteArray pending_;
    bool rowStarted_ = false;
};

enum class CsvEncoding { Utf8WithBom, Utf8, Gbk };

struct CsvContent {
    CsvEncoding encoding;
    CsvRows rows;
};

// The rows of a CSV file's bytes, each field as the line holds it (a text
// cell's apostrophe is CsvText's to take off). The encoding is found, never
// guessed: a byte-order mark means UTF-8; without one, bytes that are valid
// UTF-8 are UTF-8, and only bytes that are not but are valid GBK are GBK.
// Lines end in CR LF or LF, the last one with or without. Throws CsvError,
// naming the line, for bytes in neither encoding, a UTF-16 file, a NUL, a
// byte-order mark after the start, an unterminated quote, or text after a
// closing quote; and for more than kMostCsvRows rows, or running out of
// memory on the way.
CsvContent ReadCsv(const QByteArray& bytes);

// The largest CSV file read, and the most rows: a sheet of standards is far
// below either, and within both what reading takes stays within a few
// hundred megabytes of memory whatever the file holds.
constexpr qint64 kLargestCsvFile = 8 * 1024 * 1024;
constexpr std::size_t kMostCsvRows = 100000;
// The largest file of records an import reads: its rows are taken one at a
// time, so what it costs beyond the file is what the import keeps of each
// record, not the file's rows.
constexpr qint64 kLargestImportFile = 512 * 1024 * 1024;
// The bytes of a CSV file to read: only a regular file (a FIFO would wait
// for a writer for ever, /dev/zero never end) of at most largest bytes,
// read in pieces up to that bound whatever the file says of its size.
// Throws CsvError, in Chinese, for any other, and for running out of
// memory on the way.
QByteArray CsvFileBytes(const QString& path, qint64 largest = kLargestCsvFile);

// A file's bytes as text, checked and decoded as ReadCsv does, for reading
// its rows one at a time.
struct DecodedCsv {
    CsvEncoding encoding;
    QString text;
};
DecodedCsv DecodeCsv(const QByteArray& bytes);

// The rows of a decoded text one at a time, each as ReadCsv gives it and
// refused as it refuses it, without its bound on the number of rows.
class CsvRowReader {
public:
    explicit CsvRowReader(QStringView text);
    ~CsvRowReader();
    // The next row, none after the last. Throws CsvError naming the line.
    std::optional<QStringList> Next();
    // The line the row Next gave last starts on.
    int Line() const;

private:
    class Reader;
    std::unique_ptr<Reader> reader_;
    int line_ = 0;
};

// What running out of memory while reading the file named (by its path or
// its size) says: nothing was written.
QString CsvOutOfMemoryText(const QString& file);

// A coefficient's text in a CSV file: the grids' text where it reads back to
// the same double, else the shortest text that does (the grids' 15 digits
// show 0.1 + 0.2 as 0.3).
QString CsvNumberText(double value);
// A cell as CSV text: NULL empty, a double by CsvNumberText, an integer as
// it is, a text as CsvTextCell writes it; none for bytes, which have no text.
std::optional<QString> CsvCellText(const QVariant& value);
// A coefficient read back from CsvNumberText: empty for NULL, otherwise the
// double the text names exactly. Throws CsvError for a text that is not a
// finite number within the range of a double.
std::optional<double> CsvNumber(const QString& field);
