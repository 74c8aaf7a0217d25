#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QVector>

#include <bit>
#include <cstdint>

// A TCP port nobody listens on now: where a test's Modbus server goes, or
// where a client finds nobody.
inline quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A float as two registers in ABCD order (high word first, big-endian bytes).
inline QVector<quint16> FloatRegisters(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return {static_cast<quint16>(bits >> 16), static_cast<quint16>(bits & 0xFFFF)};
}
