// Notifications across threads, the queues, the clock's delayed calls and the shutdown order.
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/shutdown.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;
using tivra::test::waitUntil;

TEST(NotificationCenter, DeliversOnTheSubscribersThreadInOrder) {
    NotificationCenter center;
    platform::SerialQueue worker(QStringLiteral("listener"));
    std::mutex mutex;
    std::vector<int> seen;
    bool wrongThread = false;
    center.observe(QStringLiteral("tick"), worker.contextObject(), [&](const Notification& n) {
        std::lock_guard lock(mutex);
        wrongThread |= QThread::currentThread() != worker.thread();
        seen.push_back(n.userInfo.value(QStringLiteral("n")).toInt());
    });
    int mainSeen = 0;
    QObject mainContext;
    center.observe(QStringLiteral("tick"), &mainContext, [&](const Notification&) { ++mainSeen; });

    // Posted from a third thread, so both subscribers are remote.
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i)
            center.post(QStringLiteral("tick"), nullptr, {{QStringLiteral("n"), i}});
        center.post(QStringLiteral("other"));
    });
    poster.join();
    worker.drain();
    ASSERT_TRUE(waitUntil([&] { return mainSeen == 1000; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_FALSE(wrongThread);
}

TEST(NotificationCenter, ASubscriberDestroyedWithDeliveriesQueuedGetsNone) {
    NotificationCenter center;
    platform::SerialQueue worker(QStringLiteral("listener"));
    std::atomic<int> delivered{0};
    QObject* context = nullptr;
    worker.postAndWait([&] { context = new QObject; });
    center.observe(QStringLiteral("n"), context, [&](const Notification&) { ++delivered; });
    platform::Subscription token = center.subscribe(QStringLiteral("n"), worker.contextObject(),
                                                    [&](const Notification&) { ++delivered; });

    // Hold the worker while deliveries queue up behind it, then end both subscribers before they run.
    std::latch posted(1);
    worker.post([&] {
        posted.wait();
        delete context;
    });
    for (int i = 0; i < 100; ++i)
        center.post(QStringLiteral("n"));
    token.reset();
    posted.count_down();
    worker.drain();
    EXPECT_EQ(delivered.load(), 0);
    EXPECT_EQ(center.subscriptionCount(), 0);
}

TEST(NotificationCenter, FiltersBySenderAndSurvivesHandlersThatUnsubscribe) {
    NotificationCenter center;
    QObject context;
    int a = 0, b = 0, c = 0;
    const int senderA = 0, senderB = 0;
    platform::Subscription first;
    first = center.subscribe(
        QStringLiteral("x"), &context,
        [&](const Notification&) {
            ++a;
            first.reset(); // ends itself: the next subscriber must still get this one
        },
        &senderA);
    center.observe(
        QStringLiteral("x"), &context, [&](const Notification&) { ++b; }, &senderA);
    center.observe({}, &context, [&](const Notification&) { ++c; });
    center.post(QStringLiteral("x"), &senderB);
    center.post(QStringLiteral("x"), &senderA);
    center.post(QStringLiteral("x"), &senderA);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    center.removeObserver(&context, QStringLiteral("x"));
    center.post(QStringLiteral("x"), &senderA);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 4);
}

TEST(MainQueue, ACallStillWaitingWhenTheApplicationEndsDoesNotHangItsEnd) {
    // The application object ends for good, so that happens in a child of its own; a hang there ends by
    // the alarm instead of the exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(10);
            // What a waiting call holds lets an object go with deleteLater, as a transfer's operation
            // does with its request when it ends.
            struct Holder {
                QObject* request = new QObject;
                ~Holder() { request->deleteLater(); }
            };
            auto holder = std::make_shared<Holder>();
            platform::runOnMainQueue([holder] {});
            holder.reset();
            QCoreApplication::instance()->~QCoreApplication();
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(SerialQueue, RunsInOrderOnItsNamedThreadAndDrainsWhenStopped) {
    platform::SerialQueue queue(QStringLiteral("mpl"));
    std::vector<int> order;
    std::latch hold(1);
    queue.post([&] { hold.wait(); });
    for (int i = 0; i < 50; ++i)
        queue.post([&order, i] { order.push_back(i); });
    QString threadName;
    queue.post([&] { threadName = QThread::currentThread()->objectName(); });
    hold.count_down();
    queue.stop(); // the 51 calls queued behind the hold still run
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threadName, QStringLiteral("mpl"));
    EXPECT_FALSE(queue.post([] {}));
    EXPECT_FALSE(queue.postAndWait([] {}));
}

TEST(SerialQueue, StoppingLetsWorkThatWaitsInALocalLoopFinish) {
    // Work that waits for an answer in an event loop of its own gets the answer, although the stop's
    // drain reaches the thread while it waits.
    platform::SerialQueue queue(QStringLiteral("keys"));
    std::latch waiting(1);
    bool answered = false;
    bool endedWithTheAnswer = false;
    queue.post([&] {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, [&] {
            answered = true;
            loop.quit();
        });
        waiting.count_down();
        loop.exec();
        endedWithTheAnswer = answered;
    });
    waiting.wait();
    queue.stop();
    EXPECT_TRUE(endedWithTheAnswer);
}

TEST(SerialQueue, ACallRacingTheStopEitherRunsOrIsRefused) {
    // Callers keep waiting on the queue while it stops: each call runs and returns true, or is refused,
    // and none waits for good.
    for (int round = 0; round < 30; ++round) {
        platform::SerialQueue queue(QStringLiteral("race"));
        std::atomic<int> ran{0}, accepted{0};
        std::latch go(5);
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([&] {
                go.arrive_and_wait();
                while (queue.postAndWait([&] { ++ran; }))
                    ++accepted;
                queue.drain();
            });
        go.arrive_and_wait();
        queue.stop();
        for (std::thread& caller : callers)
            caller.join();
        EXPECT_EQ(ran.load(), accepted.load());
    }
}

TEST(OperationQueue, KeepsToItsLimitAndPriorityAndDropsCancelledWork) {
    platform::OperationQueue queue(QStringLiteral("images"), 3);
    std::atomic<int> running{0}, peak{0}, done{0};
    const QDeadlineTimer deadline(10000);
    for (int i = 0; i < 30; ++i)
        queue.add([&] {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // The first operations wait (a bounded while) until the limit's worth runs at once, so that
            // a loaded machine starting them late still shows the limit reached; the pause after that
            // keeps later ones overlapping so that a limit not kept would show.
            while (peak.load() < 3 && !deadline.hasExpired())
                QThread::yieldCurrentThread();
            QThread::msleep(2);
            --running;
            ++done;
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 30);
    EXPECT_EQ(peak.load(), 3);

    queue.setMaxConcurrentCount(1);
    queue.setSuspended(true);
    std::vector<int> order;
    queue.add([&] { order.push_back(0); }, platform::OperationPriority::Low);
    auto cancelled = queue.add([&] { order.push_back(99); }, platform::OperationPriority::VeryHigh);
    queue.add([&] { order.push_back(1); }, platform::OperationPriority::High);
    queue.add([&] { order.push_back(2); }, platform::OperationPriority::High);
    cancelled.cancel();
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_EQ(queue.operationCount(), 3);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));

    queue.stop();
    EXPECT_TRUE(queue.add([] {}).isCancelled());
}

TEST(Clock, FakeClockRunsDueCallsInOrderAndDropsCancelledOrOrphaned) {
    platform::FakeClockScope scope;
    auto& clock = scope.clock;
    std::vector<int> order;
    QObject context;
    auto orphan = std::make_unique<QObject>();
    clock.callAfter(300, &context, [&] { order.push_back(3); });
    clock.callAfter(100, &context, [&] {
        order.push_back(1);
        clock.callAfter(50, &context, [&] { order.push_back(2); }); // falls due within the same advance
    });
    auto cancelled = clock.callAfter(200, &context, [&] { order.push_back(99); });
    clock.callAfter(200, orphan.get(), [&] { order.push_back(98); });
    cancelled.cancel();
    orphan.reset();
    clock.advance(299);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    clock.advance(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0, 300), Qt::UTC));
}

TEST(Clock, SystemClockRunsOnTheContextsThreadAndCancelsFromAnyThread) {
    platform::SerialQueue worker(QStringLiteral("timers"));
    std::atomic<bool> ran{false}, cancelledRan{false};
    QThread* ranOn = nullptr;
    auto& clock = platform::Clock::instance();
    auto cancelled = clock.callAfter(30, worker.contextObject(), [&] { cancelledRan = true; });
    clock.callAfter(40, worker.contextObject(), [&] {
        ranOn = QThread::currentThread();
        ran = true;
    });
    std::thread([&] { cancelled.cancel(); }).join();
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, worker.thread());
    EXPECT_FALSE(cancelledRan.load());
    EXPECT_FALSE(cancelled.isPending());
    // A cancelled long wait leaves no timer behind.
    auto longWait = clock.callAfter(3'600'000, worker.contextObject(), [] {});
    int timers = -1;
    worker.postAndWait(
        [&] { timers = static_cast<int>(worker.contextObject()->findChildren<QTimer*>().size()); });
    EXPECT_EQ(timers, 1);
    longWait.cancel();
    worker.drain(); // runs the deferred delete
    ASSERT_TRUE(waitUntil([&] {
        worker.postAndWait(
            [&] { timers = static_cast<int>(worker.contextObject()->findChildren<QTimer*>().size()); });
        return timers == 0;
    }));

    // Zero delay: never inside the call itself.
    bool now = false;
    clock.callAfter(0, nullptr, [&] { now = true; });
    EXPECT_FALSE(now);
    EXPECT_TRUE(waitUntil([&] { return now; }));
}

// A call asked again at every change (a debounce) on its context's own thread keeps one timer, not one
// for every time it was asked, also while that thread's event loop gets no turn.
TEST(Clock, ADebounceOnItsOwnThreadKeepsOneTimer) {
    QObject context;
    platform::ScopedDelayedCall debounce;
    for (int i = 0; i < 1000; ++i)
        debounce = platform::Clock::instance().callAfter(60'000, &context, [] {});
    EXPECT_EQ(context.findChildren<QTimer*>().size(), 1);
    debounce.cancel();
    EXPECT_TRUE(context.findChildren<QTimer*>().isEmpty());
}

// Qt walks a copy of a widget's children while it shows it; a call asked again from inside that walk (a
// table laying out its rows as it shows) must free nothing that the copy holds.
TEST(Clock, ACancelLeavesTheChildrenOfItsContextAlone) {
    QObject context;
    platform::ScopedDelayedCall call = platform::Clock::instance().callAfter(60'000, &context, [] {});
    QList<QPointer<QObject>> walk;
    for (QObject* child : context.children())
        walk << child;
    ASSERT_FALSE(walk.isEmpty());
    call = platform::Clock::instance().callAfter(60'000, &context, [] {});
    call.cancel();
    for (const QPointer<QObject>& child : walk)
        EXPECT_TRUE(child) << "a child of the context went with a cancelled call";
    EXPECT_TRUE(context.findChildren<QTimer*>().isEmpty());
}

TEST(Shutdown, RunsPhasesInOrderOnceAndOnSigterm) {
    auto& shutdown = platform::Shutdown::instance();
    QStringList ran;
    auto step = [&](const char* name) { return [&ran, name] { ran << QString::fromLatin1(name); }; };
    std::latch hold(1);
    shutdown.addStep(platform::ShutdownPhase::StopThreads, QStringLiteral("threads"), [&] {
        ran << QStringLiteral("stop");
        hold.count_down();
    });
    shutdown.addStep(platform::ShutdownPhase::FlushSaves, QStringLiteral("list"), step("flush list"));
    const auto removed =
        shutdown.addStep(platform::ShutdownPhase::FlushSaves, QStringLiteral("x"), step("removed"));
    shutdown.addStep(platform::ShutdownPhase::FlushSaves, QStringLiteral("prefs"), step("flush prefs"));
    shutdown.addStep(platform::ShutdownPhase::WillTerminate, QStringLiteral("app"), step("terminate"));
    shutdown.removeStep(removed);
    // A queue with work still queued when its thread is stopped runs that work first.
    auto queue = std::make_unique<platform::SerialQueue>(QStringLiteral("saver"));
    std::atomic<bool> queuedSave{false};
    queue->post([&] { hold.wait(); });
    queue->post([&] { queuedSave = true; });

    shutdown.installSignalHandlers();
    std::raise(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return shutdown.hasShutDown(); }));
    shutdown.shutdown();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("terminate"), QStringLiteral("flush list"),
                                QStringLiteral("flush prefs"), QStringLiteral("stop")}));
    EXPECT_TRUE(queuedSave.load());
    EXPECT_TRUE(queue->isStopped());
}

TEST(Shutdown, ASignalEndsTheProcessWhateverTheMainThreadIsDoing) {
    // Each end is for good, so it happens in a child of its own; without the watchdog the alarm ends the
    // child instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A main thread that never comes back to its event loop.
    EXPECT_EXIT(
        {
            alarm(20);
            platform::Shutdown::instance().installSignalHandlers();
            std::raise(SIGTERM);
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // An end whose step does not finish.
    EXPECT_EXIT(
        {
            alarm(40);
            auto& shutdown = platform::Shutdown::instance();
            shutdown.addStep(platform::ShutdownPhase::FlushSaves, QStringLiteral("stuck"), [] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            shutdown.installSignalHandlers();
            std::raise(SIGINT);
            QCoreApplication::exec();
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(Queues, StoppingFromTheMainThreadServesWorkThatWaitsForIt) {
    // Work on the worker threads that waits for the main thread must not deadlock a shutdown.
    std::atomic<int> servedOnMain{0};
    auto waitsForMain = [&] { platform::runOnMainQueueAndWait([&] { ++servedOnMain; }); };
    platform::SerialQueue serial(QStringLiteral("mpl"));
    platform::OperationQueue operations(QStringLiteral("savers"), 2);
    std::latch started(3);
    for (int i = 0; i < 2; ++i)
        operations.add([&] {
            started.count_down();
            waitsForMain();
        });
    serial.post([&] {
        started.count_down();
        waitsForMain();
    });
    started.wait(); // all three are running and about to wait
    serial.stop();
    operations.stop();
    EXPECT_EQ(servedOnMain.load(), 3);
}

TEST(Queues, StoppingFromTheMainThreadServesOnlyTheCallsQueuedToIt) {
    // A queue stops in its owner's destructor: other pending events (a widget's layout or polish) must
    // wait for the event loop instead of reaching objects that are being torn down.
    struct Probe : QObject {
        bool* seen;
        explicit Probe(bool* s) : seen(s) {}
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User)
                *seen = true;
            return QObject::event(e);
        }
    };
    bool userEventRan = false;
    Probe probe(&userEventRan);
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    std::atomic<int> servedOnMain{0};
    {
        platform::OperationQueue operations(QStringLiteral("lists"), 1);
        std::latch started(1);
        operations.add([&] {
            started.count_down();
            platform::runOnMainQueueAndWait([&] { ++servedOnMain; });
        });
        started.wait();
    } // the destructor stops the queue
    EXPECT_EQ(servedOnMain.load(), 1);
    EXPECT_FALSE(userEventRan);
    EXPECT_TRUE(waitUntil([&] { return userEventRan; }));
}
