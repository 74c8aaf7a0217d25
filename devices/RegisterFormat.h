#pragma once

#include <QString>
#include <QVector>

#include <optional>

// How a device lays out one reading in its 16-bit registers.
enum class RegisterFormat { UInt16, Int16, UInt32, Int32, Float32 };

// Where the four bytes A B C D (A the most significant) of a 32-bit value
// sit in two registers: ABCD is the first register holding the high word,
// each word big-endian, as the protocol itself sends words. Devices differ
// in both the word order and the byte order within a word, and the manuals
// name the layout by these letters.
enum class WordOrder { ABCD, CDAB, BADC, DCBA };

// Number of registers one reading occupies.
int RegisterCount(RegisterFormat format);

// The reading the registers hold, before scaling. The order applies to the
// 32-bit formats only; a 16-bit register is always taken as the protocol
// delivers it. A float is returned bit for bit (NaN, infinities and -0
// included); deciding whether such a value is usable is the caller's job.
// Throws DeviceError when the number of registers does not fit the format.
double RawValue(const QVector<quint16>& registers, RegisterFormat format, WordOrder order);

// The names used in a device address (uint16, float32, CDAB, ...).
QString FormatName(RegisterFormat format);
std::optional<RegisterFormat> FormatFromName(const QString& name);
QString OrderName(WordOrder order);
std::optional<WordOrder> OrderFromName(const QString& name);
