#include "platform/foundation/clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace platform {

struct DelayedCall::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // The system clock's timer while it runs, so a cancel frees it at once instead of when it would
    // have fired. Cleared under the mutex by the timer's own thread before the timer goes away.
    std::mutex mutex;
    QTimer* timer = nullptr;
    // Runs the call unless it was cancelled; at most once.
    void fire(const std::function<void()>& fn) {
        if (cancelled.load() || done.exchange(true))
            return;
        fn();
    }
};

void DelayedCall::cancel() {
    if (!state_)
        return;
    state_->cancelled.store(true);
    QTimer* timer = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        timer = std::exchange(state_->timer, nullptr);
    }
    if (!timer)
        return;
    // On the timer's own thread it goes at once: a call cancelled and asked again at every change (a
    // debounce) would otherwise pile up timers until the thread's event loop deletes them. Elsewhere
    // it is deleted by its thread; a late timeout finds the call cancelled.
    if (timer->thread() == QThread::currentThread())
        delete timer;
    else
        timer->deleteLater();
}

bool DelayedCall::isPending() const {
    return state_ && !state_->cancelled.load() && !state_->done.load();
}

namespace {

QObject* effectiveContext(QObject* context) {
    return context ? context : QCoreApplication::instance();
}

// The object under `context` that holds its timers. Qt walks a widget's children while it shows, hides
// or restyles it, over a copy of the list: a timer freed at once by a cancel from inside such a walk (a
// table laying out its rows as it is shown) would be freed under it. One holder per context, made once
// and gone with the context, keeps the timers out of that list. On the context's thread.
QObject* timerHolder(QObject* context) {
    static const char* const kHolder = "platform.clock.timers";
    if (QObject* holder = context->property(kHolder).value<QPointer<QObject>>())
        return holder;
    auto* holder = new QObject(context);
    holder->setObjectName(QLatin1String(kHolder));
    context->setProperty(kHolder, QVariant::fromValue(QPointer<QObject>(holder)));
    return holder;
}

// Posts `fn` to the next event-loop turn of `context`'s thread; dropped with the context.
void postToContext(QObject* context, const std::shared_ptr<DelayedCall::State>& state,
                   std::function<void()> fn) {
    QMetaObject::invokeMethod(
        context, [state, fn = std::move(fn)] { state->fire(fn); }, Qt::QueuedConnection);
}

class SystemClock final : public Clock {
public:
    std::int64_t monotonicMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    DelayedCall callAfter(std::int64_t delayMs, QObject* context, std::function<void()> fn) override {
        auto state = std::make_shared<DelayedCall::State>();
        QObject* target = effectiveContext(context);
        if (!target)
            return DelayedCall(state); // no event loop to run it on: never runs
        if (delayMs <= 0) {
            postToContext(target, state, std::move(fn));
            return DelayedCall(state);
        }
        const int ms = static_cast<int>(std::min<std::int64_t>(delayMs, std::numeric_limits<int>::max()));
        auto start = [target, ms, state, fn = std::move(fn)]() mutable {
            if (state->cancelled.load())
                return;
            auto* timer = new QTimer(timerHolder(target)); // dies with its context, and the call with it
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QObject::destroyed, [state] {
                std::lock_guard lock(state->mutex);
                state->timer = nullptr;
            });
            QObject::connect(timer, &QTimer::timeout, [timer, state, fn = std::move(fn)] {
                {
                    std::lock_guard lock(state->mutex);
                    state->timer = nullptr;
                }
                timer->deleteLater();
                state->fire(fn);
            });
            {
                std::lock_guard lock(state->mutex);
                if (!state->cancelled.load()) {
                    state->timer = timer;
                    timer->start(ms);
                    return;
                }
            }
            delete timer; // cancelled meanwhile
        };
        // A timer must be started on its own thread.
        if (target->thread() == QThread::currentThread())
            start();
        else
            QMetaObject::invokeMethod(target, std::move(start), Qt::QueuedConnection);
        return DelayedCall(state);
    }
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> installedClock{nullptr};

} // namespace

Clock& Clock::instance() {
    Clock* clock = installedClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::setInstance(Clock* clock) {
    installedClock.store(clock, std::memory_order_release);
}

struct FakeClock::Impl {
    struct Entry {
        std::shared_ptr<DelayedCall::State> state;
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void()> fn;
    };
    mutable std::mutex mutex;
    QDateTime start;
    std::int64_t nowMs = 0;
    std::uint64_t nextSeq = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, Entry> due;
};

FakeClock::FakeClock(QDateTime start) : d(std::make_unique<Impl>()) {
    d->start = start.toUTC();
    d->nowMs = 1'000'000;
}

FakeClock::~FakeClock() = default;

std::int64_t FakeClock::monotonicMs() const {
    std::lock_guard lock(d->mutex);
    return d->nowMs;
}

QDateTime FakeClock::now() const {
    std::lock_guard lock(d->mutex);
    return d->start.addMSecs(d->nowMs - 1'000'000);
}

DelayedCall FakeClock::callAfter(std::int64_t delayMs, QObject* context, std::function<void()> fn) {
    auto state = std::make_shared<DelayedCall::State>();
    QObject* target = effectiveContext(context);
    if (delayMs <= 0) {
        if (target)
            postToContext(target, state, std::move(fn));
        return DelayedCall(state);
    }
    std::lock_guard lock(d->mutex);
    Impl::Entry entry{state, target, target != nullptr, std::move(fn)};
    d->due.emplace(std::make_pair(d->nowMs + delayMs, d->nextSeq++), std::move(entry));
    return DelayedCall(state);
}

void FakeClock::advance(std::int64_t ms) {
    std::int64_t target;
    {
        std::lock_guard lock(d->mutex);
        target = d->nowMs + std::max<std::int64_t>(ms, 0);
    }
    for (;;) {
        Impl::Entry entry;
        {
            std::lock_guard lock(d->mutex);
            auto it = d->due.begin();
            while (it != d->due.end() && it->second.state->cancelled.load())
                it = d->due.erase(it);
            if (it == d->due.end() || it->first.first > target)
                break;
            d->nowMs = std::max(d->nowMs, it->first.first);
            entry = std::move(it->second);
            d->due.erase(it);
        }
        QObject* context = entry.context.data();
        if (!context)
            continue; // its context is gone: the call is dropped
        if (context->thread() == QThread::currentThread())
            entry.state->fire(entry.fn);
        else
            postToContext(context, entry.state, std::move(entry.fn));
    }
    std::lock_guard lock(d->mutex);
    d->nowMs = std::max(d->nowMs, target);
}

int FakeClock::pendingCount() const {
    std::lock_guard lock(d->mutex);
    int count = 0;
    for (const auto& [key, entry] : d->due)
        if (!entry.state->cancelled.load() && !entry.state->done.load())
            ++count;
    return count;
}

} // namespace platform
