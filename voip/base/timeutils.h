// The millisecond clock of the call transport, behind a small interface so that tests can move time by
// hand. Every thread of the transport reads the one process-wide clock; any thread may read it.
#pragma once

#include <cstdint>

namespace talk_base {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds of a continuous clock; only differences mean something.
    virtual int64_t Millis() const = 0;
};

// A clock that moves only when told to. Moving it wakes every transport thread, so that messages that
// have come due run.
class FakeClock : public Clock {
public:
    explicit FakeClock(int64_t start = 1000000);
    int64_t Millis() const override;
    void AdvanceTime(int64_t ms);
    void SetTime(int64_t ms);
};

// The clock in use. SetClock(nullptr) returns to the steady system clock. Install a fake clock before
// the threads that should follow it post delayed messages, and remove it after they are gone.
Clock* GetClock();
void SetClock(Clock* clock);
bool ClockIsFake();

// Milliseconds as a wrapping 32-bit value (what packets and timers of the transport carry).
uint32_t Time();
int64_t TimeMillis();
// a - b with wrap-around: positive when a is later.
inline int32_t TimeDiff(uint32_t a, uint32_t b) {
    return int32_t(a - b);
}
inline uint32_t TimeSince(uint32_t earlier) {
    return uint32_t(TimeDiff(Time(), earlier));
}

} // namespace talk_base
