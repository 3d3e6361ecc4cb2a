// The core's timers. A timer fires on the thread that started it (its event loop), so a timer started
// on "mpl" calls its observer on "mpl". Time comes from platform::Clock, so tests move it by hand.
// QMSingleShot runs one call once after a delay and then deletes itself; a caller may keep the pending
// shot in a slot so that a newer shot replaces (cancels) the older one. Start, stop and destroy a timer
// on its thread; a slot is read and written by its shot's thread only.
#pragma once

#include "qmlib/combaselib/threads/qmrequest.h"

#include <functional>
#include <memory>

class QMTimer;

class QMTimerObserver {
public:
    virtual ~QMTimerObserver() = default;
    virtual void timerEvent(QMTimer* timer) = 0;
};

class QMTimer : public AsyncRequestBase {
public:
    // A new timer: not started, no observer, repeating.
    static QMTimer* create();
    static std::unique_ptr<QMTimer> make() { return std::unique_ptr<QMTimer>(create()); }
    // Stops it; no timerEvent arrives after destruction.
    ~QMTimer() override = default;

    void setObserver(QMTimerObserver* observer) { observer_ = observer; }
    QMTimerObserver* observer() const { return observer_; }
    bool isRepeating() const { return repeating_; }
    void setRepeating(bool repeating) { repeating_ = repeating; }

    // With an observer: becomes active and fires every ms milliseconds (once when not repeating) on the
    // calling thread. A timer that is already running keeps its schedule and period. Without an observer
    // nothing happens.
    virtual void start(int ms) = 0;
    // Stops it; nothing when it does not run.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

protected:
    QMTimer() = default;

private:
    QMTimerObserver* observer_ = nullptr;
    bool repeating_ = true;
};

class QMSingleShot : public QMTimerObserver {
public:
    // Runs `call` once, ms from now, on the calling thread, then deletes the shot. With a slot: a shot
    // pending in the slot is cancelled and deleted, this shot is stored there, and the slot is cleared
    // when it fires. The shot belongs to `owner` when given, else to the calling thread's current
    // requests manager when one is set: when that owner is destroyed first, the call never runs.
    static QMSingleShot* create(std::function<void()> call, int ms, QMSingleShot** slot = nullptr,
                                TSLRequestsManager* owner = nullptr);

    // Cancels without running. Does not touch the slot (the caller clears it).
    ~QMSingleShot() override;
    void timerEvent(QMTimer* timer) override;

private:
    QMSingleShot(std::function<void()> call, int ms, QMSingleShot** slot, TSLRequestsManager* owner);
    std::function<void()> call_;
    std::unique_ptr<QMTimer> timer_;
    QMSingleShot** slot_ = nullptr;
};
