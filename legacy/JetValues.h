#pragma once

#include <QString>
#include <QStringDecoder>

#include <cstdint>

// Decoding of single field values from a Jet row's bytes, apart from the
// pages they sit on, so each can be checked against hand-made bytes.

// A Jet 4 (and ACE) text: UTF-16LE, or, when it starts with FF FE, the
// compressed form where runs of one-byte characters and runs of UTF-16
// units alternate at each 0x00 byte. Written into `out`, reusing its buffer.
void DecodeJet4Text(const unsigned char* bytes, qsizetype size, QString& out);

// A Jet 3 text, in the code page the file's header names.
void DecodeJet3Text(const unsigned char* bytes, qsizetype size, QStringDecoder& decoder, QString& out);

// The decoder for a Jet 3 file's code page; the program's files come from
// Chinese Windows, so an unknown or missing code page reads as GBK.
QStringDecoder Jet3Decoder(int codePage);

// A Decimal's 17 bytes (sign byte, then a 96..128-bit magnitude as four
// little-endian 32-bit words, most significant first) as exact text with
// `scale` digits after the point: "-12.500000", "0.000001", "42".
QString DecimalText(const unsigned char* bytes, int scale);

// A Date/Time (days since 1899-12-30, the fraction the time of that day
// even before it) as ISO 8601 to the second; empty when it is no date
// Access can hold (years 100 to 9999, or not a number).
QString DateTimeText(double days);
