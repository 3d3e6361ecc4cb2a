/*
 * Checks repeating timers and single shots, mostly on a fake clock that moves only when a test
 * advances it, so due times are exact and nothing sleeps. The scope object has to come before the
 * timers it controls. pendingCount shows whether a destroyed timer or shot left anything behind on
 * the clock.
 */
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "qmlib/combaselib/threads/qmtimer.h"

#include <gtest/gtest.h>

namespace {

struct Counter : QMTimerObserver {
    int fired = 0;
    void timerEvent(QMTimer*) override { ++fired; }
};

} // namespace

TEST(Timers, RunningTimerKeepsItsPeriodAndStopStartReschedules) {
    platform::FakeClockScope fake;
    Counter c;
    auto timer = QMTimer::make();
    timer->setObserver(&c);
    timer->start(5000);
    // Starting a running timer changes nothing: the period stays 5000, so 4900 gives no event and
    // the next 100 gives the first.
    timer->start(100);
    fake.clock.advance(4900);
    EXPECT_EQ(c.fired, 0);
    fake.clock.advance(100);
    EXPECT_EQ(c.fired, 1);
    fake.clock.advance(5000);
    EXPECT_EQ(c.fired, 2); // repeating, every 5 s

    timer->stop();
    EXPECT_FALSE(timer->isActive());
    timer->start(100);
    fake.clock.advance(100);
    EXPECT_EQ(c.fired, 3);
    // One advance can cover several periods: 300 at a period of 100 fires three times, from 3 to
    // 6.
    fake.clock.advance(300);
    EXPECT_EQ(c.fired, 6);
}

TEST(Timers, TimerWithoutObserverDoesNotStart) {
    auto timer = QMTimer::make();
    // Without an observer nobody could receive the event, so start leaves the timer inactive.
    timer->start(10);
    EXPECT_FALSE(timer->isActive());
    timer->stop(); // nothing running: nothing happens
}

TEST(Timers, DestroyedTimerNeverFires) {
    platform::FakeClockScope fake;
    Counter c;
    auto timer = QMTimer::make();
    timer->setObserver(&c);
    timer->start(10);
    timer.reset();
    fake.clock.advance(100);
    EXPECT_EQ(c.fired, 0);
    EXPECT_EQ(fake.clock.pendingCount(), 0);
}

TEST(SingleShot, NewerShotInTheSameSlotReplacesTheOlder) {
    platform::FakeClockScope fake;
    QStringList ran;
    QMSingleShot* slot = nullptr;
    QMSingleShot::create([&] { ran << "first"; }, 100, &slot);
    // The slot still points to the first shot, which is cancelled and replaced. When the second
    // one runs, the slot is set back to null, so a non-null slot means a shot is pending.
    QMSingleShot::create([&] { ran << "second"; }, 100, &slot);
    EXPECT_NE(slot, nullptr);
    fake.clock.advance(100);
    EXPECT_EQ(ran, QStringList{"second"});
    EXPECT_EQ(slot, nullptr);

    QMSingleShot::create([&] { ran << "free"; }, 50);
    fake.clock.advance(50);
    // A second advance over the same span shows that the shot does not repeat.
    fake.clock.advance(50);
    EXPECT_EQ(ran, QStringList({"second", "free"}));
}

TEST(SingleShot, ShotOfADestroyedOwnerNeverRuns) {
    platform::FakeClockScope fake;
    bool ran = false;
    bool alsoRan = false;
    {
        TSLRequestsManager session;
        QMSingleShot::create([&] { ran = true; }, 100, nullptr, &session);
        QMThreadsPool::instance()->setRequestsManager(&session);
        QMSingleShot::create([&] { alsoRan = true; }, 100); // joins the current manager
        QMThreadsPool::instance()->resetRequestsManager();
    }
    // A shot kept in a slot of an owner that died: the slot is gone with it and must not be written.
    auto* owner = new TSLRequestsManager;
    auto* slotOfTheOwner = new QMSingleShot*(nullptr);
    QMSingleShot::create([&] { ran = true; }, 100, slotOfTheOwner, owner);
    // The owner goes first and takes its pending shot with it, and only then is the slot's memory
    // freed. Advancing by 200 passes the due time of 100, so a surviving shot would run and set
    // ran.
    delete owner;
    delete slotOfTheOwner;
    fake.clock.advance(200);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(alsoRan);
    EXPECT_EQ(fake.clock.pendingCount(), 0); // both shots are gone
}
