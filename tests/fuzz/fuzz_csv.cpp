// Any bytes as a CSV file: read or refused with a CsvError, never another
// failure; what is read is written back to the same rows; every field
// comes back from its export cell, no such cell starts a formula, and its
// shown text holds nothing that acts unseen.
#include "csv/Csv.h"
#include "recordset/ValueText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace {

bool startsFormula(const QString& text) {
    return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
}

bool actsUnseen(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

void checkField(const QString& field) {
    const QString cell = CsvTextCell(field);
    FUZZ_CHECK(CsvText(cell) == field);
    FUZZ_CHECK(!startsFormula(cell));
    for (const QChar c : VisibleText(field))
        FUZZ_CHECK(!actsUnseen(c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<CsvContent> read;
    try {
        read = ReadCsv(bytes);
    } catch (const CsvError&) {
        return 0;
    }
    for (const QStringList& row : read->rows)
        for (const QString& field : row)
            checkField(field);
    FUZZ_CHECK(ReadCsv(CsvBytes(read->rows)).rows == read->rows);
    return 0;
}
