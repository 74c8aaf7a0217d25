#pragma once

#include <QDateTime>

#include <functional>

// Whether the station has been asked to stop (SIGTERM, SIGINT, a test).
using StopRequested = std::function<bool()>;

// The time as the station sees it, and its waiting for a slot: the real
// clock when running, one the tests move.
class StationClock {
public:
    virtual ~StationClock() = default;
    virtual QDateTime Now() = 0;
    // Returns at the instant, or false at once when a stop is asked for
    // on the way.
    virtual bool WaitUntil(const QDateTime& instant, const StopRequested& stopped) = 0;
};

// The system's clock. Waits on the event loop in short steps, so that a
// stop is seen within a fraction of a second.
class SystemClock : public StationClock {
public:
    QDateTime Now() override;
    bool WaitUntil(const QDateTime& instant, const StopRequested& stopped) override;
};

// Runs the event loop for at most ms or until stopped says so, whichever
// comes first; what a wait and a reading share.
void RunEventsFor(int ms, const StopRequested& stopped);
