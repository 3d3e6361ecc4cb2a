// The one clock of the system: monotonic and wall time, and cancellable delayed calls. Every timer of
// the app and of the core goes through Clock::instance(), so tests replace it with a FakeClock and move
// time by hand. Thread-safe; a delayed call runs on the thread of its context object.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Handle of one delayed call. Cancelling is idempotent and safe from any thread; a handle that is
// destroyed does not cancel (keep it, or use ScopedDelayedCall).
class DelayedCall {
public:
    DelayedCall() = default;
    void cancel();
    bool isPending() const;
    explicit operator bool() const { return isPending(); }

    struct State;
    explicit DelayedCall(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// Cancels its call when destroyed or reassigned.
class ScopedDelayedCall {
public:
    ScopedDelayedCall() = default;
    ScopedDelayedCall(DelayedCall call) : call_(std::move(call)) {}
    ScopedDelayedCall(const ScopedDelayedCall&) = delete;
    ScopedDelayedCall& operator=(const ScopedDelayedCall&) = delete;
    ScopedDelayedCall& operator=(DelayedCall call) {
        call_.cancel();
        call_ = std::move(call);
        return *this;
    }
    ~ScopedDelayedCall() { call_.cancel(); }
    void cancel() { call_.cancel(); }
    bool isPending() const { return call_.isPending(); }

private:
    DelayedCall call_;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary fixed point; never goes back.
    virtual std::int64_t monotonicMs() const = 0;
    // The calendar time now, UTC.
    virtual QDateTime now() const = 0;

    // Calls `fn` once, about `delayMs` from now, on the thread of `context`. Nothing runs if the context
    // is destroyed first or the call is cancelled. A delay of 0 or less runs at the next turn of that
    // thread's event loop, never inside this call. A null context means the main thread.
    virtual DelayedCall callAfter(std::int64_t delayMs, QObject* context, std::function<void()> fn) = 0;

    // The clock in force: the system clock unless a test installed another.
    static Clock& instance();
    // Installs `clock` (not owned) for the whole process; nullptr puts the system clock back.
    static void setInstance(Clock* clock);
};

// A clock that moves only when told. Due calls run in due order, each on its context's thread
// (directly when that is the calling thread, else posted there). A delay of 0 or less is not on the
// fake time line: as with the system clock, it runs at the next turn of the context's event loop.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;

    std::int64_t monotonicMs() const override;
    QDateTime now() const override;
    DelayedCall callAfter(std::int64_t delayMs, QObject* context, std::function<void()> fn) override;

    // Moves time forward by `ms`, running every call that falls due on the way, in order.
    void advance(std::int64_t ms);
    // Number of calls waiting.
    int pendingCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Installs a FakeClock for the lifetime of the object (tests).
class FakeClockScope {
public:
    FakeClockScope() { Clock::setInstance(&clock); }
    ~FakeClockScope() { Clock::setInstance(nullptr); }
    FakeClock clock;
};

} // namespace platform
