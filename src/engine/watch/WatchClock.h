#pragma once

#include <atomic>

#include "store/DateTime.h"

namespace vekt {

// The scheduler's clock: what time it is now (local time, DateTime.h). The
// system clock in the programs; tests set their own.
class WatchClock {
public:
    virtual ~WatchClock() = default;
    virtual DateTime Now() const = 0;
};

class SystemWatchClock : public WatchClock {
public:
    DateTime Now() const override { return NowDateTime(); }
};

// A clock that shows what it was set to, for tests.
class ManualWatchClock : public WatchClock {
public:
    explicit ManualWatchClock(DateTime now) : now_(now) {}
    DateTime Now() const override { return now_.load(); }
    void Set(DateTime now) { now_.store(now); }
    void AdvanceMinutes(double minutes) { now_.store(now_.load() + minutes / (24 * 60)); }

private:
    std::atomic<DateTime> now_;
};

}  // namespace vekt
