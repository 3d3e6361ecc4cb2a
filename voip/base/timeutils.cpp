/*
 * TimeMillis and Time read through one atomic clock pointer, so swapping the clock changes time
 * for the whole process. Fake clocks share one stored time, so two instances would show the same
 * value; AdvanceTime and SetTime wake the threads after the store.
 */
#include "voip/base/timeutils.h"

#include "voip/base/thread.h"

#include <atomic>
#include <chrono>

namespace talk_base {

namespace {

class SteadyClock : public Clock {
public:
    int64_t Millis() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

SteadyClock g_steady;
std::atomic<Clock*> g_clock{&g_steady};
std::atomic<int64_t> g_fake_now{0};

} // namespace

FakeClock::FakeClock(int64_t start) {
    g_fake_now.store(start);
}

int64_t FakeClock::Millis() const {
    return g_fake_now.load();
}

void FakeClock::AdvanceTime(int64_t ms) {
    g_fake_now.fetch_add(ms);
    Thread::WakeAll();
}

void FakeClock::SetTime(int64_t ms) {
    g_fake_now.store(ms);
    Thread::WakeAll();
}

Clock* GetClock() {
    return g_clock.load();
}

void SetClock(Clock* clock) {
    // Null becomes the steady clock, so TimeMillis can use the pointer unchecked.
    g_clock.store(clock ? clock : &g_steady);
    Thread::WakeAll();
}

bool ClockIsFake() {
    return g_clock.load() != &g_steady;
}

int64_t TimeMillis() {
    return g_clock.load()->Millis();
}

uint32_t Time() {
    return uint32_t(TimeMillis());
}

} // namespace talk_base
