/*
 * Turns the raw bytes of single fields into text and keeps no state of its own. The text functions
 * write into the caller's string, while DecimalText and DateTimeText return a new one. No function
 * here checks that the bytes it needs are present, so the caller must have verified the size.
 */
#include "legacy/JetValues.h"

#include <QDate>
#include <QTime>

#include <array>
#include <cmath>

void DecodeJet4Text(const unsigned char* bytes, qsizetype size, QString& out) {
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Never longer than one unit per byte; shrunk to what was written.
        out.resize(size - 2);
        QChar* target = out.data();
        qsizetype written = 0;
        bool compressed = true;
        qsizetype i = 2;
        while (i < size) {
            // FF FE 41 42 00 2D 4E gives "AB", then the zero switches to whole units and 2D 4E is
            // U+4E2D. A zero counts as a switch only where a character would start; as the high
            // byte of a unit it is consumed with its low byte.
            if (bytes[i] == 0x00) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                target[written++] = QChar(bytes[i]);
                ++i;
            } else if (i + 1 < size) {
                target[written++] = QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
                i += 2;
            } else {
                break;  // half a unit at the end: nothing to make of it
            }
        }
        out.resize(written);
        return;
    }
    const qsizetype units = size / 2;
    out.resize(units);
    QChar* target = out.data();
    for (qsizetype i = 0; i < units; ++i)
        target[i] = QChar(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}

void DecodeJet3Text(const unsigned char* bytes, qsizetype size, QStringDecoder& decoder, QString& out) {
    // Otherwise half a character at the end of one value would spill into the next.
    decoder.resetState();
    out = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(bytes), size));
}

QStringDecoder Jet3Decoder(int codePage) {
    // 1252 asks for "windows-1252"; 936 goes straight to GBK, as does a name Qt has no decoder
    // for.
    if (codePage != 0 && codePage != 936) {
        QStringDecoder decoder(QStringLiteral("windows-%1").arg(codePage).toLatin1().constData());
        if (decoder.isValid())
            return decoder;
    }
    return QStringDecoder("GBK");
}

QString DecimalText(const unsigned char* bytes, int scale) {
    std::array<std::uint32_t, 4> words{};  // most significant first
    for (int w = 0; w < 4; ++w) {
        const unsigned char* p = bytes + 1 + 4 * w;
        words[w] =
            std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    // Repeated division by ten of the 128-bit magnitude, digit by digit.
    char digits[48];
    int count = 0;
    bool zero = false;
    while (!zero) {
        std::uint64_t remainder = 0;
        zero = true;
        // The remainder stays below 10, so current fits in 64 bits and each quotient in 32.
        for (std::uint32_t& word : words) {
            const std::uint64_t current = (remainder << 32) | word;
            word = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
            if (word != 0)
                zero = false;
        }
        digits[count++] = static_cast<char>('0' + remainder);
    }
    if (scale < 0)
        scale = 0;
    // Ensures a digit before the point: 5 with scale 2 becomes the digits 5, 0, 0, lowest first,
    // and prints as "0.05".
    while (count <= scale)
        digits[count++] = '0';
    QString text;
    text.reserve(count + 2);
    bool nonZero = false;
    for (int i = 0; i < count; ++i)
        nonZero = nonZero || digits[i] != '0';
    // A zero with its sign bit set prints without a minus.
    if ((bytes[0] & 0x80) != 0 && nonZero)
        text += QLatin1Char('-');
    for (int i = count - 1; i >= 0; --i) {
        text += QLatin1Char(digits[i]);
        if (i == scale && scale > 0)
            text += QLatin1Char('.');
    }
    return text;
}

QString DateTimeText(double days) {
    if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0)
        return {};
    const double whole = std::trunc(days);
    // The time counts forward from the day's midnight on both sides of
    // 1899-12-30: -1.25 is 1899-12-29 06:00.
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    // Rounding can fill the day: 0.999999 is 86399.91 seconds, rounds to 86400 and becomes the
    // next midnight.
    if (seconds >= 86400) {
        seconds -= 86400;
        date = date.addDays(1);
    }
    // Checked again because that carry can lead past the end of year 9999.
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return {};
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + time.toString(QStringLiteral("HH:mm:ss"));
}
