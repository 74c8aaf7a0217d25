/*
 * Waits by running the Qt event loop in steps of at most 100 ms, checking the stop request and the
 * time between them.
 */
#include "station/StationClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {
// How soon a stop is seen while waiting.
constexpr int kStepMs = 100;
}  // namespace

void RunEventsFor(int ms, const StopRequested& stopped) {
    QEventLoop loop;
    QTimer step;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&step, &QTimer::timeout, &loop, [&] {
        if (stopped() || elapsed.elapsed() >= ms)
            loop.quit();
    });
    step.start(std::min(ms, kStepMs));
    loop.exec();
}

QDateTime SystemClock::Now() {
    return QDateTime::currentDateTimeUtc();
}

bool SystemClock::WaitUntil(const QDateTime& instant, const StopRequested& stopped) {
    for (;;) {
        if (stopped())
            return false;
        // Read anew on each pass, so a system clock set forward or back during the wait is
        // followed. With 250 ms left the loop asks for 100, 100 and then about 50 ms.
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(instant);
        if (left <= 0)
            return true;
        RunEventsFor(static_cast<int>(std::min<qint64>(left, kStepMs)), stopped);
    }
}
