/*
 * Turns the registers of one reading into a number, and translates formats and word orders to and
 * from their names. RawValue first holds the number of registers against RegisterCount, then has
 * bits32 join a pair into one 32-bit pattern, which the format reads as unsigned, signed or float.
 * The two tables serve both directions of naming, so a name given out by FormatName or OrderName
 * is found again by its counterpart.
 */
#include "devices/RegisterFormat.h"

#include "devices/DeviceSetting.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

struct FormatEntry {
    RegisterFormat format;
    const char* name;
};
// A format without a row here has an empty name and cannot be found by name; it also needs its
// case in RegisterCount and RawValue.
constexpr std::array<FormatEntry, 5> kFormats{{{RegisterFormat::UInt16, "uint16"},
                                               {RegisterFormat::Int16, "int16"},
                                               {RegisterFormat::UInt32, "uint32"},
                                               {RegisterFormat::Int32, "int32"},
                                               {RegisterFormat::Float32, "float32"}}};

struct OrderEntry {
    WordOrder order;
    const char* name;
};
constexpr std::array<OrderEntry, 4> kOrders{
    {{WordOrder::ABCD, "ABCD"}, {WordOrder::CDAB, "CDAB"}, {WordOrder::BADC, "BADC"}, {WordOrder::DCBA, "DCBA"}}};

// The shift is done in int, so the cast has to drop the bits above 16: 0x1234 becomes 0x3412.
quint16 swapBytes(quint16 word) {
    return static_cast<quint16>((word << 8) | (word >> 8));
}

// The 32 bits in their natural order, A the most significant byte.
std::uint32_t bits32(quint16 first, quint16 second, WordOrder order) {
    // The float 1.0 is 0x3F800000. A CDAB device sends 0x0000, 0x3F80, and exchanging the words is
    // enough; a DCBA device sends 0x0000, 0x803F, where the bytes of each word are turned as well.
    const bool wordsSwapped = order == WordOrder::CDAB || order == WordOrder::DCBA;
    const bool bytesSwapped = order == WordOrder::BADC || order == WordOrder::DCBA;
    quint16 high = wordsSwapped ? second : first;
    quint16 low = wordsSwapped ? first : second;
    if (bytesSwapped) {
        high = swapBytes(high);
        low = swapBytes(low);
    }
    // Widened before the shift, since a quint16 would become a signed int and a high word from
    // 0x8000 up would reach its sign bit.
    return (std::uint32_t{high} << 16) | low;
}

}  // namespace

int RegisterCount(RegisterFormat format) {
    switch (format) {
    case RegisterFormat::UInt16:
    case RegisterFormat::Int16:
        return 1;
    case RegisterFormat::UInt32:
    case RegisterFormat::Int32:
    case RegisterFormat::Float32:
        return 2;
    }
    return 1;
}

double RawValue(const QVector<quint16>& registers, RegisterFormat format, WordOrder order) {
    const int needed = RegisterCount(format);
    // Surplus registers are refused like missing ones, and the indexing below relies on this
    // check.
    if (registers.size() != needed) {
        throw DeviceError(QStringLiteral("设备送来 %1 个寄存器,格式 %2 需要 %3 个")
                              .arg(registers.size())
                              .arg(FormatName(format))
                              .arg(needed));
    }
    switch (format) {
    case RegisterFormat::UInt16:
        return registers[0];
    case RegisterFormat::Int16:
        // Through the signed type 0xFFFF reads as -1, not 65535.
        return static_cast<std::int16_t>(registers[0]);
    case RegisterFormat::UInt32:
        return bits32(registers[0], registers[1], order);
    case RegisterFormat::Int32:
        return static_cast<std::int32_t>(bits32(registers[0], registers[1], order));
    case RegisterFormat::Float32:
        return std::bit_cast<float>(bits32(registers[0], registers[1], order));
    }
    return 0;
}

QString FormatName(RegisterFormat format) {
    for (const auto& entry : kFormats) {
        if (entry.format == format) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

std::optional<RegisterFormat> FormatFromName(const QString& name) {
    for (const auto& entry : kFormats) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.format;
        }
    }
    return std::nullopt;
}

QString OrderName(WordOrder order) {
    for (const auto& entry : kOrders) {
        if (entry.order == order) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

std::optional<WordOrder> OrderFromName(const QString& name) {
    for (const auto& entry : kOrders) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.order;
        }
    }
    return std::nullopt;
}
