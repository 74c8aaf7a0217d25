#include "station/SlotTimes.h"

#include <QRegularExpression>
#include <QTimeZone>

qint64 DurationSeconds(const QString& text) {
    static const QRegularExpression duration(QStringLiteral("^\\s*(\\d{1,9})\\s*(s|min|h|d)\\s*$"));
    const QRegularExpressionMatch match = duration.match(text);
    if (!match.hasMatch())
        return 0;
    const qint64 count = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    const qint64 unitSeconds = unit == QLatin1String("s")   ? 1
                             : unit == QLatin1String("min") ? 60
                             : unit == QLatin1String("h")   ? 3600
                                                            : 86400;
    return count * unitSeconds;
}

namespace {

// Where the series starts within a period: the local zone's standard
// offset, so that the slots fall on the local clock's whole periods. The
// offset of summer time is left out on purpose, else the series would
// move by an hour twice a year.
qint64 phaseSeconds(const QDateTime& instant, qint64 every) {
    const qint64 offset = QTimeZone::systemTimeZone().standardTimeOffset(instant);
    return ((-offset % every) + every) % every;
}

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

QDateTime SlotAtOrBefore(const QDateTime& instant, qint64 everySeconds) {
    const qint64 phase = phaseSeconds(instant, everySeconds);
    const qint64 seconds = floorDiv(instant.toSecsSinceEpoch() - phase, everySeconds) * everySeconds + phase;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QDateTime SlotAtOrAfter(const QDateTime& instant, qint64 everySeconds) {
    const QDateTime before = SlotAtOrBefore(instant, everySeconds);
    // A slot is a whole second: an instant within that second is past it.
    return before.toMSecsSinceEpoch() == instant.toMSecsSinceEpoch() ? before : before.addSecs(everySeconds);
}

QString SlotText(const QDateTime& slot) {
    return slot.toUTC().toString(Qt::ISODate);
}
