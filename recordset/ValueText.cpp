/*
 * Turns cell values into display text and rewrites characters with an unseen effect as escapes.
 * VisibleText walks a text by code point, asks actsUnseen about each and lets escaped write the
 * ones it picks; Abbreviated cuts first, then goes through VisibleText. The UTF-8 check stands
 * apart and works on raw bytes.
 */
#include "recordset/ValueText.h"

#include "calc/NumberText.h"

#include <QStringDecoder>

QString DisplayText(const QVariant& value) {
    // A null number would otherwise convert to 0 below.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return NumberText(value.toDouble());
    case QMetaType::Float:
        return NumberText(value.toFloat());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::QByteArray:
        return QStringLiteral("(二进制数据)");
    default:
        return value.toString();
    }
}

bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() works only when its result becomes a QString, so this conversion must precede
    // hasError(). Stateless makes a sequence cut off at the end an error.
    [[maybe_unused]] const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

namespace {

// Characters that act instead of showing: a terminal rings, moves or
// recolours on C0 and C1 controls, a direction mark turns the text around
// it, a line separator breaks the line.
bool actsUnseen(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    // Pairs are joined beforehand, so only an unpaired half lands here.
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString escaped(char32_t c) {
    const auto hex = [c](int digits) {
        return QString::number(uint(c), 16).rightJustified(digits, QLatin1Char('0')).toUpper();
    };
    // The letter fixes the digit count: U+0085 gives \x85, U+E0001 gives \U000E0001.
    if (c < 0x100)
        return QStringLiteral("\\x") + hex(2);
    if (c < 0x10000)
        return QStringLiteral("\\u") + hex(4);
    return QStringLiteral("\\U") + hex(8);
}

}  // namespace

QString VisibleText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar unit = text[at];
        const bool pair = unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(unit, text[at + 1]) : unit.unicode();
        if (actsUnseen(c))
            shown += escaped(c);
        else
            shown += pair ? text.sliced(at, 2) : QString(unit);
        if (pair)
            ++at;
    }
    return shown;
}

QString Abbreviated(const QString& text) {
    // The limit counts UTF-16 units before escaping: 41 BELs become 40 four-character escapes and
    // the ellipsis.
    return VisibleText(text.size() > 40 ? text.left(40) + QStringLiteral("…") : text);
}
