/*
 * Raises events on observer forwarders obtained from instance() and checks how they reach the
 * listeners. A listener registers by being constructed and belongs to the thread that constructed
 * it: an event raised on that thread arrives inside the call, while one from another thread is
 * queued for the listener's own thread. Destroying a listener also cancels deliveries already
 * queued for it. The main thread receives what the pool threads raise while it is in waitUntil.
 */
#include "qmlib/combaselib/observers/improfileslibobservers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <mutex>

using tivra::test::waitUntil;

// The acknowledgement event takes just a pointer to it, and the tests pass null, so it needs no
// members.
class IIMProfile {};

namespace {

// Records the acknowledgements it receives, with the thread they arrived on.
struct AckListener : IncomingMessageObserver {
    // Several listeners can share one log to record their relative order; whoever passes a log
    // must pass its lock too, as it is dereferenced without a check.
    explicit AckListener(QString name, QStringList* log = nullptr, std::mutex* logLock = nullptr)
        : name(std::move(name)), log(log), logLock(logLock) {}
    void handleMessageAck(IIMProfile*, unsigned int opid, unsigned int status) override {
        {
            // The inner block releases this lock before onAck runs, since the callback may delete
            // the listener and a locked mutex must not be destroyed.
            std::lock_guard<std::mutex> g(lock);
            opids.append(opid);
            statuses.append(status);
            onThread.append(thread()->isCurrent());
            if (log) {
                std::lock_guard<std::mutex> lg(*logLock);
                log->append(name + QString::number(opid));
            }
        }
        if (onAck) {
            // Deleting the listener destroys onAck, so a copy is what gets called.
            const auto callback = onAck; // may destroy this listener
            callback(opid);
        }
    }
    // Returns a copy made under the lock, so one thread can poll while another is still appending.
    QList<unsigned> received() {
        std::lock_guard<std::mutex> g(lock);
        return opids;
    }
    QString name;
    QStringList* log;
    std::mutex* logLock;
    std::mutex lock;
    QList<unsigned> opids;
    QList<unsigned> statuses;
    QList<bool> onThread;
    std::function<void(unsigned)> onAck;
};

} // namespace

TEST(ObserverBus, EventsReachEachListenerOnItsOwnThreadInOrder) {
    QMEmbeddedThread* mpl = QMThreadsPool::instance()->thread("test.mpl");
    QStringList log;
    std::mutex logLock;
    AckListener main1("m1-", &log, &logLock);
    AckListener main2("m2-", &log, &logLock);
    AckListener* onMpl = nullptr;
    // Constructed inside call() so that the listener belongs to the mpl thread. The code relies on
    // call() returning after the lambda has run, as the lambda captures locals by reference and
    // onMpl is used next.
    mpl->call([&] { onMpl = new AckListener("mpl-", &log, &logLock); });

    mpl->call([&] {
        for (unsigned i = 1; i <= 50; ++i)
            IncomingMessageObserver::instance()->handleMessageAck(nullptr, i, 0);
        // The listener on the raising thread got every event inside the raise.
        EXPECT_EQ(onMpl->received().size(), 50);
    });
    ASSERT_TRUE(waitUntil([&] { return main1.received().size() == 50 && main2.received().size() == 50; }));
    QList<unsigned> expected;
    for (unsigned i = 1; i <= 50; ++i)
        expected.append(i);
    EXPECT_EQ(main1.received(), expected);
    EXPECT_EQ(main2.received(), expected);
    EXPECT_FALSE(main1.onThread.contains(false));
    EXPECT_FALSE(onMpl->onThread.contains(false));
    // Registration order decides who is served first on one thread.
    const qsizetype first1 = log.indexOf("m1-1");
    // indexOf compares whole entries, so "m2-1" is not mistaken for "m2-10".
    const qsizetype first2 = log.indexOf("m2-1");
    EXPECT_LT(first1, first2);
    // Deleted on the thread that made it, while the log and the lock it points to still exist.
    mpl->call([&] { delete onMpl; });
}

TEST(ObserverBus, ListenerDestroyedWithDeliveriesQueuedGetsNone) {
    QMEmbeddedThread* raiser = QMThreadsPool::instance()->thread("test.raiser");
    QStringList log;
    std::mutex logLock;
    auto* doomed = new AckListener("d", &log, &logLock);
    AckListener survivor("s", &log, &logLock);
    // Both listeners live on the main thread, which does not run its queue during this call, so
    // five deliveries for each are still waiting afterwards.
    raiser->call([] {
        for (unsigned i = 1; i <= 5; ++i)
            IncomingMessageObserver::instance()->handleMessageAck(nullptr, i, 0);
    });
    // The deliveries wait in this thread's queue; the listener goes away before they run.
    delete doomed;
    ASSERT_TRUE(waitUntil([&] { return survivor.received().size() == 5; }));
    // No "d" entry may appear, and the survivor still gets its five in order.
    EXPECT_EQ(log, QStringList({"s1", "s2", "s3", "s4", "s5"}));
}

TEST(ObserverBus, ListenerThatRemovesItselfDoesNotMakeTheNextMissTheEvent) {
    AckListener* first = new AckListener("a");
    AckListener second("b");
    AckListener* lateComer = nullptr;
    // Both listeners are on the raising thread, so this runs in the middle of the broadcast.
    // Removing the first entry must not shift the second out of its turn, and the listener added
    // here must not get the event under way.
    first->onAck = [&](unsigned) {
        delete first;
        first = nullptr;
        if (!lateComer)
            lateComer = new AckListener("late");
    };
    // Delivered before the call returns, which is why the checks below need no wait.
    IncomingMessageObserver::instance()->handleMessageAck(nullptr, 7, 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second.received(), QList<unsigned>{7});
    ASSERT_NE(lateComer, nullptr);
    EXPECT_TRUE(lateComer->received().isEmpty()); // constructed during the broadcast
    delete lateComer;
}

TEST(ObserverBus, RaisingWithoutListenersOrOverridesDoesNothing) {
    // No listener of this class exists: the forwarder is there and does nothing.
    UdpMediaAckObserver::instance()->handleUdpMediaAckStatusOk("id");
    AckListener ack("x");
    IncomingMessageObserver::instance()->handleTyping(IMContactHandle(), true); // not overridden
    QCoreApplication::processEvents();
    EXPECT_TRUE(ack.received().isEmpty());
    EXPECT_EQ(IncomingMessageObserver::moduleUid(),
              CBL::ModuleUid("improfileslib", "IncomingMessageObserver"));
    // The listener reports the uid of the observer class it derives from, not one of its own.
    EXPECT_EQ(ack.uid(), IncomingMessageObserver::moduleUid());
}

TEST(ObserverBus, ListenerBoundToAnInterfaceIsSkipped) {
    AckListener bound("bound");
    // The listener stays alive but is passed over by the broadcast, while an unbound one is served
    // as usual.
    bound.setBoundToInterface(true);
    AckListener free("free");
    IncomingMessageObserver::instance()->handleMessageAck(nullptr, 1, 0);
    EXPECT_TRUE(bound.received().isEmpty());
    EXPECT_EQ(free.received().size(), 1);
}

namespace {
struct Payload {
    QString text;
};
// Writes to the record it receives and keeps the handle, so the test can tell whether both
// listeners got one record or separate copies.
struct MessageListener : IncomingMessageObserver {
    void handleIncomingMessage(IMContactHandle, IMMessageHandle message) override {
        IMMessageHandle::SafeAccessAs<IMIncomingMessage> access(&message);
        texts.append(access->text);
        access->date = 42; // completes the shared record: others see it
        handles.append(message);
    }
    QStringList texts;
    QList<IMMessageHandle> handles;
};
} // namespace

TEST(ObserverBus, ListenersShareOneMessageRecord) {
    MessageListener a;
    MessageListener b;
    QMEmbeddedThread* raiser = QMThreadsPool::instance()->thread("test.raiser");
    raiser->call([] {
        IMMessageHandle message(new MPL::MMPIncomingMessage);
        {
            // This scope closes before the event is raised, so the record is no longer locked by
            // the raiser when listeners open their own access.
            IMMessageHandle::SafeAccessAs<IMIncomingMessage> access(&message);
            access->text = QStringLiteral("привет");
            access->sms = true;
        }
        IncomingMessageObserver::instance()->handleIncomingMessage(IMContactHandle(), message);
    });
    ASSERT_TRUE(waitUntil([&] { return a.texts.size() == 1 && b.texts.size() == 1; }));
    EXPECT_EQ(a.texts.first(), QStringLiteral("привет"));
    // Equal handles mean the same record, so the date of 42 set by a listener is also seen through
    // b's handle.
    EXPECT_EQ(a.handles.first(), b.handles.first());
    IMMessageHandle::SafeAccessAs<IMIncomingMessage> access(&b.handles.first());
    EXPECT_EQ(access->date, 42u);
    EXPECT_TRUE(access->sms);
}

TEST(UdpMediaConfig, IncompleteWhenTheSessionIdOrAListIsMissing) {
    const IMUdpMediaConfig full("g", "sid", "t", "stun1;stun2", "udp", "tcp");
    EXPECT_FALSE(full.corrupted());
    // The constructor takes no values for these three fields, so they must start at their
    // defaults.
    EXPECT_TRUE(full.peer.isEmpty());
    EXPECT_EQ(full.requestNumber, 0u);
    EXPECT_FALSE(full.flag);
    // The first and third arguments may be empty. The second, the session id, and the last three,
    // the lists, are each required, as the next four lines show by blanking one at a time.
    EXPECT_FALSE(IMUdpMediaConfig("", "sid", "", "s", "u", "t").corrupted());
    EXPECT_TRUE(IMUdpMediaConfig("g", "", "t", "s", "u", "t").corrupted());
    EXPECT_TRUE(IMUdpMediaConfig("g", "sid", "t", "", "u", "t").corrupted());
    EXPECT_TRUE(IMUdpMediaConfig("g", "sid", "t", "s", "", "t").corrupted());
    EXPECT_TRUE(IMUdpMediaConfig("g", "sid", "t", "s", "u", "").corrupted());
}
