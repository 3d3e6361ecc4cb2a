/*
 * Checks how requests travel through the pool's threads: the order they run in, which manager owns
 * them, and what happens when an owner, a request or the pool itself ends. Some tests post to the
 * test's own adopted thread and run its queue by hand with processRequests, which makes each batch
 * visible. Others use named workers and hold them with a Latch while the queue is set up. The pool
 * is one shared instance, so threads and leftover requests carry over from test to test, and a
 * test should leave its queues empty.
 */
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "qmlib/combaselib/threads/qmmutex.h"
#include "qmlib/combaselib/threads/qmtimer.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

using tivra::test::waitUntil;

namespace {

// Lets a test hold a worker thread inside one request until it says go.
struct Latch {
    // One mutex and one condition variable serve both flags, so each wait checks its own flag and
    // every change notifies all waiters. Nothing resets the flags, so a Latch works once.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    void wait() {
        std::unique_lock<std::mutex> g(m);
        // Set under the lock before sleeping, so when waitEntered returns the worker is known to
        // be inside this request and cannot take another from its queue.
        entered = true;
        cv.notify_all();
        cv.wait(g, [this] { return open; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
};

struct Recorder {
    std::mutex m;
    QStringList events;
    void add(const QString& e) {
        std::lock_guard<std::mutex> g(m);
        events.append(e);
    }
    // Returns a copy made under the lock, so the caller can compare it while workers go on adding.
    QStringList get() {
        std::lock_guard<std::mutex> g(m);
        return events;
    }
};

// Asking again with the same name gives the same thread, so tests that use one name also share its
// queue.
QMEmbeddedThread* worker(const char* name) {
    return QMThreadsPool::instance()->thread(QString::fromLatin1(name));
}

} // namespace

TEST(Threads, PostedRequestsRunInOrderInBatchesOfTen) {
    // The test's own thread is adopted; its shots only run when we run them, so the batch rule shows.
    QMEmbeddedThread* self = QMThreadsPool::instance()->currentThread();
    QStringList ran;
    for (int i = 0; i < 15; ++i)
        self->post([&ran, i] { ran.append(QString::number(i)); });
    // One call runs at most ten requests, so 15 posts need two calls: 10, then the remaining 5.
    self->processRequests();
    EXPECT_EQ(ran.size(), 10);
    self->processRequests();
    ASSERT_EQ(ran.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(ran.at(i), QString::number(i));
}

TEST(Threads, RequestPostedByARunningRequestWaitsForALaterShot) {
    QMEmbeddedThread* self = QMThreadsPool::instance()->currentThread();
    QStringList ran;
    self->post([&] {
        ran << "a";
        self->post([&] { ran << "inner"; });
    });
    self->post([&] { ran << "b"; });
    // Only two requests are waiting, well below the batch limit of ten, and still the inner one
    // must not join this batch. Otherwise a request that posts itself again could keep a batch
    // going.
    self->processRequests();
    EXPECT_EQ(ran, QStringList({"a", "b"}));
    self->processRequests();
    EXPECT_EQ(ran, QStringList({"a", "b", "inner"}));
}

TEST(Threads, SynchronousCallOvertakesQueuedPosts) {
    QMEmbeddedThread* t = worker("test.sync");
    Recorder rec;
    Latch latch;
    t->post([&] { latch.wait(); });
    latch.waitEntered();
    t->post([&] { rec.add("A"); });
    t->post([&] { rec.add("B"); });
    // call blocks until its request has run, so it needs a thread of its own while the worker is
    // held.
    std::thread caller([&] { t->call([&] { rec.add("C"); }); });
    // The synchronous request is queued behind the two posts before the worker goes on.
    ASSERT_TRUE(waitUntil([&] { return t->requestCount() == 3; }));
    latch.release();
    caller.join();
    // The join only proves that C has run. flush waits for A and B as well.
    t->flush();
    EXPECT_EQ(rec.get(), QStringList({"C", "A", "B"}));
}

TEST(Threads, SendAndCallOnTheTargetThreadRunInline) {
    QMEmbeddedThread* t = worker("test.inline");
    bool inlineCall = false;
    bool inlineSend = false;
    // The outer call moves the test onto the worker. From there, call and send have to run the
    // request at once, since waiting for the same thread to take it from the queue would never
    // end.
    t->call([&] {
        bool ran = false;
        t->call([&] { ran = true; });
        inlineCall = ran;
        // The flag is true by now, so this request sets it back to false, and inlineSend reads the
        // opposite. Each of the two calls thus proves itself separately.
        QMRequest r([&] { ran = false; });
        t->send(&r);
        inlineSend = !ran;
    });
    EXPECT_TRUE(inlineCall);
    EXPECT_TRUE(inlineSend);
}

TEST(Threads, UnknownThreadsAreAdoptedOnceEach) {
    QMEmbeddedThread* first = nullptr;
    QMEmbeddedThread* again = nullptr;
    QMEmbeddedThread* second = nullptr;
    std::thread a([&] {
        first = QMThreadsPool::instance()->currentThread();
        again = QMThreadsPool::instance()->currentThread();
    });
    a.join();
    std::thread b([&] { second = QMThreadsPool::instance()->currentThread(); });
    // The joins make the plain pointers readable here. The adopted objects are still used after
    // both threads have ended, so they must outlive them.
    b.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->name().startsWith("current_"));
    EXPECT_TRUE(second->name().startsWith("current_"));
    EXPECT_NE(first->name(), second->name());
    EXPECT_EQ(first->type(), 0);
}

TEST(Threads, NamedThreadsAreFoundByNameAndTyped) {
    QMThreadsPool* pool = QMThreadsPool::instance();
    EXPECT_EQ(pool->mplThread(), pool->thread("mpl"));
    EXPECT_EQ(pool->mplThread()->type(), 1);
    EXPECT_EQ(pool->serializerThread()->type(), 3);
    EXPECT_EQ(pool->thread("test.other")->type(), 0);
    // The main thread is the application's thread, whoever asks first.
    QMEmbeddedThread* main = nullptr;
    // The first request for the main thread comes from a different thread on purpose: the pool
    // must still return the application's thread and not the one that asked.
    std::thread other([&] { main = pool->mainThread(); });
    other.join();
    EXPECT_EQ(main->backEnd()->nativeThread(), QThread::currentThread());
    EXPECT_EQ(pool->currentThread(), main);
    EXPECT_EQ(pool->threadById(main->threadId()), main);
    EXPECT_EQ(QMPlatform::currentThreadId(), main->threadId());
}

TEST(Threads, ThreadIdIsZeroOnAThreadNobodyNumbered) {
    // Starts at -1 so that the 0 below can only come from the call. The new thread never asks the
    // pool for its object, and reading the id must not give it a number.
    int id = -1;
    std::thread t([&] { id = QMPlatform::currentThreadId(); });
    t.join();
    EXPECT_EQ(id, 0);
}

TEST(Requests, DeliveriesOfADestroyedOwnerAreDropped) {
    QMEmbeddedThread* self = QMThreadsPool::instance()->currentThread();
    QMThreadsPool* pool = QMThreadsPool::instance();
    bool ownedRan = false;
    bool freeRan = false;
    {
        TSLRequestsManager session;
        // While a manager is set, requests posted from this thread belong to it. It is unset
        // before the second post, which therefore has no owner and survives the end of the block.
        pool->setRequestsManager(&session);
        QMRequest* owned = self->post([&] { ownedRan = true; });
        pool->resetRequestsManager();
        self->post([&] { freeRan = true; });
        // The pointer returned by post is still valid here because this queue only runs in
        // processRequests further down.
        EXPECT_EQ(owned->owner(), &session);
        EXPECT_EQ(session.requestCount(), 1);
    }
    self->processRequests();
    EXPECT_FALSE(ownedRan);
    EXPECT_TRUE(freeRan);
    EXPECT_EQ(self->requestCount(), 0);
}

TEST(Requests, CurrentManagerIsPerThread) {
    QMEmbeddedThread* t = worker("test.other");
    Latch latch;
    // With the worker held, the posts below stay queued. Otherwise a request could run and leave
    // its owner before it is counted.
    t->post([&] { latch.wait(); });
    latch.waitEntered();
    TSLRequestsManager session;
    QMThreadsPool::instance()->setRequestsManager(&session);
    std::thread poster([&] { t->post([] {}); });
    poster.join();
    t->post([] {});
    QMThreadsPool::instance()->resetRequestsManager();
    EXPECT_EQ(session.requestCount(), 1); // our own post only, not the other thread's
    latch.release();
    t->flush();
    EXPECT_EQ(session.requestCount(), 0); // a request that ran leaves its owner
}

TEST(Requests, DestroyingAQueuedRequestTakesItOutOfTheQueue) {
    QMEmbeddedThread* self = QMThreadsPool::instance()->currentThread();
    bool ran = false;
    QMRequest* r = self->post([&] { ran = true; });
    EXPECT_EQ(self->requestCount(), 1);
    // A queued request may be deleted by whoever holds its pointer. Its destructor must take it
    // off the queue, or processRequests would reach freed memory.
    delete r;
    EXPECT_EQ(self->requestCount(), 0);
    self->processRequests();
    EXPECT_FALSE(ran);
}

TEST(Requests, CopiedManagerOwnsNothing) {
    TSLRequestsManager a;
    QMTimer* timer = QMTimer::create();
    // A timer counts as a request here, so a manager can own it. The copy b starts empty, which
    // leaves the timer with a single owner, and deleting the timer removes it from a.
    a.addRequest(timer);
    TSLRequestsManager b(a);
    EXPECT_EQ(a.requestCount(), 1);
    EXPECT_EQ(b.requestCount(), 0);
    delete timer;
    EXPECT_EQ(a.requestCount(), 0);
}

TEST(Threads, BarrierRunsAfterEveryListedThreadDrained) {
    QMThreadsPool* pool = QMThreadsPool::instance();
    QMEmbeddedThread* a = worker("test.barrier.a");
    QMEmbeddedThread* b = worker("test.barrier.b");
    Recorder rec;
    for (int i = 0; i < 20; ++i) {
        a->post([&] { rec.add("a"); });
        b->post([&] { rec.add("b"); });
    }
    // A plain bool is enough because the callback runs on the main thread, the same one that polls
    // it in waitUntil.
    bool done = false;
    ASSERT_TRUE(MPLExecuter::executeNumberOfThreads({a, b}, [&] {
        done = true;
        EXPECT_EQ(rec.get().size(), 40);
        EXPECT_TRUE(pool->mainThread()->isCurrent());
    }));
    EXPECT_TRUE(waitUntil([&] { return done; }));

    bool emptyDone = false;
    // With no thread to wait for, the callback must still run.
    ASSERT_TRUE(MPLExecuter::executeNumberOfThreads({}, [&] { emptyDone = true; }));
    EXPECT_TRUE(waitUntil([&] { return emptyDone; }));
    // One entry above kMaxThreads is refused with false. The list repeats the same thread, as only
    // its length matters here.
    EXPECT_FALSE(MPLExecuter::executeNumberOfThreads(
        QList<QMEmbeddedThread*>(MPLExecuter::kMaxThreads + 1, a), [] {}));
}

TEST(ThreadsShutdown, DrainsEveryThreadAndFlushesPendingSaves) {
    // Ending the pool's threads is final for a process, so it happens in a child of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports its result only through its exit code, 0 when every check held. _exit runs
    // no destructors and flushes no streams, hence the fflush before it.
    EXPECT_EXIT(
        {
            QTemporaryDir dir;
            QMPlatform::setDocumentsPath(dir.path());
            QMThreadsPool* pool = QMThreadsPool::instance();
            pool->init();
            QMPreferences prefs("s.dat");
            std::atomic<int> ran{0};
            // Work on "mpl" that asks for saves on the serializer on its way out.
            for (int i = 0; i < 100; ++i) {
                // 100 posts are more than one batch, so shutdown must keep draining "mpl" until
                // its queue is empty. Each request also causes a save, so the serializer has to
                // finish after "mpl". The file must then hold 99, the last value set.
                pool->mplThread()->post([&, i] {
                    ++ran;
                    prefs.set("last", i);
                    prefs.sync();
                });
            }
            // On its way out "mpl" calls the main thread, which is waiting for it to end.
            bool answered = false;
            QMEmbeddedThread* main = pool->mainThread();
            pool->mplThread()->post([&] { main->call([&] { answered = true; }); });
            const bool ended = pool->shutdown(5000) && answered;
            QMPreferences back("s.dat");
            back.load();
            bool good = ended && ran == 100 && back.get<int>("last") == 99 &&
                        !pool->mplThread()->isRunning() && pool->mplThread()->post([] {}) == nullptr &&
                        pool->shutdown(100);
            // After the end a save runs where it is asked for.
            prefs.set("after", 1);
            prefs.sync();
            QMPreferences after("s.dat");
            after.load();
            good = good && after.get<int>("after") == 1;
            std::fflush(nullptr);
            _exit(good ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
