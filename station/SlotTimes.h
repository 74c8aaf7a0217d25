#pragma once

#include <QDateTime>
#include <QString>

// How often a station measures, as a configuration writes it: "30s",
// "10min", "1h", "7d". Seconds, or 0 for a text that is none of these.
qint64 DurationSeconds(const QString& text);

// The slots of a station are instants a whole number of periods apart on
// the UTC time line, placed so that they fall on the local clock's whole
// periods in standard time (every = 10 min: :00, :10, …). Computed on UTC
// instants, a change to or from summer time neither repeats a slot nor
// skips one, and a restart finds the same series.

// The slot at or before the instant.
QDateTime SlotAtOrBefore(const QDateTime& instant, qint64 everySeconds);
// The slot at or after the instant.
QDateTime SlotAtOrAfter(const QDateTime& instant, qint64 everySeconds);
// A slot as 测站记录 keeps it (计划时间): UTC, ISO 8601, to the second.
QString SlotText(const QDateTime& slot);
