#include "qmlib/combaselib/threads/qmtimer.h"

#include "platform/foundation/clock.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

namespace {

// A timer over the system's clock: each period is one delayed call on the starting thread.
class ClockTimer final : public QMTimer {
public:
    ~ClockTimer() override { stop(); }

    void start(int ms) override {
        if (!observer())
            return;
        if (active_)
            return; // a running timer keeps its schedule and period
        active_ = true;
        periodMs_ = ms < 0 ? 0 : ms;
        context_ = QMThreadsPool::instance()->currentThread()->context();
        arm();
    }
    void stop() override {
        active_ = false;
        pending_.cancel();
    }
    bool isActive() const override { return active_; }

private:
    void arm() {
        pending_ = platform::Clock::instance().callAfter(periodMs_, context_, [this] { fire(); });
    }
    void fire() {
        if (!active_)
            return;
        if (isRepeating())
            arm();
        else
            active_ = false;
        if (QMTimerObserver* o = observer())
            o->timerEvent(this); // may destroy this timer: touch nothing afterwards
    }

    bool active_ = false;
    int periodMs_ = 0;
    QObject* context_ = nullptr;
    platform::ScopedDelayedCall pending_;
};

} // namespace

QMTimer* QMTimer::create() {
    return new ClockTimer;
}

QMSingleShot* QMSingleShot::create(std::function<void()> call, int ms, QMSingleShot** slot,
                                   TSLRequestsManager* owner) {
    return new QMSingleShot(std::move(call), ms, slot, owner);
}

QMSingleShot::QMSingleShot(std::function<void()> call, int ms, QMSingleShot** slot, TSLRequestsManager* owner)
    : call_(std::move(call)), timer_(QMTimer::create()), slot_(slot) {
    if (slot_) {
        if (QMSingleShot* earlier = *slot_) {
            earlier->slot_ = nullptr;
            delete earlier;
        }
        *slot_ = this;
    }
    if (!owner)
        owner = QMThreadsPool::instance()->requestsManager();
    if (owner)
        owner->addRequest(timer_.get());
    timer_->setRepeating(false);
    timer_->setObserver(this);
    timer_->start(ms);
}

QMSingleShot::~QMSingleShot() = default;

void QMSingleShot::timerEvent(QMTimer*) {
    // When the owner of the shot died first, its slot and its call both point into it: touch neither.
    if (timer_->isCancelled()) {
        delete this;
        return;
    }
    if (slot_)
        *slot_ = nullptr;
    std::function<void()> call = std::move(call_);
    delete this;
    if (call)
        call();
}
