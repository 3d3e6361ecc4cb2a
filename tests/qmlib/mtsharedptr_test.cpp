/*
 * Exercises mt_shared_ptr, whose SafeAccessAs scopes lock the shared object and offer it cast to a
 * chosen class, along with the reference count of QMBase and the relocking of QMMutex. The small
 * class tree below allows casts up, down, across and to an unrelated class. Threads show that an
 * open access scope keeps others out and that the last reference to go deletes the object once.
 */
#include "qmlib/combaselib/threads/mtsharedptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The virtual destructor makes the class polymorphic, as run-time casts down or across need, and
// lets a Node pointer delete a derived object.
struct Node {
    virtual ~Node() = default;
};
// Not related to Node, so a Node handle reaches it just through an object that derives from both;
// reading mark as 7 shows that the pointer was adjusted to this base.
struct Base2 {
    virtual ~Base2() = default;
    int mark = 7;
};
struct KvimNode : Node, Base2 {
    explicit KvimNode(std::atomic<int>* deletions = nullptr) : deletions(deletions) {}
    ~KvimNode() override {
        if (deletions)
            ++*deletions;
    }
    std::atomic<int>* deletions;
};
struct WebNode : Node {};
struct LeafNode : KvimNode {};

using Handle = mt_shared_ptr<Node, QMMutex>;

} // namespace

TEST(SharedHandle, NullAndEmptyHandlesOfferNothing) {
    Handle empty;
    Handle::SafeAccessAs<Node> a(&empty);
    Handle::SafeAccessAs<Node> b(static_cast<const Handle*>(nullptr));
    EXPECT_EQ(a.object(), nullptr);
    EXPECT_EQ(b.object(), nullptr);
    EXPECT_TRUE(empty.isNull());
}

TEST(SharedHandle, WrongClassGivesNullButStillLocks) {
    Handle h(new KvimNode);
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    bool sawReleased = false;
    // Declared outside the block so that it is joined after the scopes close; a join inside would
    // wait forever for a thread that is itself waiting for the lock.
    std::thread other;
    {
        Handle::SafeAccessAs<WebNode> wrong(&h);
        EXPECT_EQ(wrong.object(), nullptr);
        Handle::SafeAccessAs<Base2> cross(&h); // nested on one thread: no block; a cross-cast
        ASSERT_NE(cross.object(), nullptr);
        EXPECT_EQ(cross->mark, 7);
        other = std::thread([&] {
            started = true;
            Handle::SafeAccessAs<Node> access(&h);
            sawReleased = released.load(); // it can only get in once both scopes above have closed
        });
        while (!started.load())
            std::this_thread::yield();
        // Set while the lock is still held, so the other thread must see true once it gets in.
        released = true;
    }
    other.join();
    EXPECT_TRUE(sawReleased);
}

TEST(SharedHandle, AnObjectMadeInItsBlockIsOfferedAsEachOfItsClasses) {
    Handle leaf = Handle::make<LeafNode>();
    Handle kvim = Handle::make<KvimNode>();
    EXPECT_NE(Handle::SafeAccessAs<KvimNode>(&leaf).object(), nullptr); // a class above the object's own
    EXPECT_NE(Handle::SafeAccessAs<LeafNode>(&leaf).object(), nullptr);
    EXPECT_EQ(Handle::SafeAccessAs<LeafNode>(&kvim).object(), nullptr); // one below it
    EXPECT_NE(Handle::SafeAccessAs<KvimNode>(&kvim).object(), nullptr);
    EXPECT_EQ(Handle::SafeAccessAs<WebNode>(&kvim).object(), nullptr);
    Handle::SafeAccessAs<Base2> cross(&leaf);
    ASSERT_NE(cross.object(), nullptr);
    EXPECT_EQ(cross->mark, 7);
    // Compared as Node pointers, since the handle holds its object as a Node.
    EXPECT_EQ(static_cast<Node*>(Handle::SafeAccessAs<LeafNode>(&leaf).object()), leaf.unsafeGet());
}

TEST(SharedHandle, LastHandleDeletesTheObjectOnce) {
    std::atomic<int> deletions{0};
    for (int round = 0; round < 100; ++round) {
        // Half the objects live beside their block, half inside it.
        auto* h1 =
            round % 2 ? new Handle(new KvimNode(&deletions)) : new Handle(Handle::make<KvimNode>(&deletions));
        // Two handles share one object and are dropped on two threads in either order. With 100
        // rounds, a double delete or a leak would move the total away from 100.
        auto* h2 = new Handle(*h1);
        EXPECT_EQ(h1->useCount(), 2);
        std::thread a([&] { delete h1; });
        std::thread b([&] { delete h2; });
        a.join();
        b.join();
    }
    EXPECT_EQ(deletions.load(), 100);

    Handle h(new KvimNode(&deletions));
    Handle copy = h;
    // Empties this handle alone; the object lives until the copy lets go, which takes the count
    // from 100 to 101.
    h.unref();
    EXPECT_TRUE(h.isNull());
    EXPECT_EQ(deletions.load(), 100);
    copy.unref();
    EXPECT_EQ(deletions.load(), 101);
}

TEST(SharedHandle, HandlesCompareByIdentity) {
    Handle a(new KvimNode);
    Handle b(new KvimNode);
    Handle a2 = a;
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    // For two different objects exactly one of the two orders holds.
    EXPECT_NE(a < b, b < a);
    EXPECT_EQ(qHash(a), qHash(a2));
}

TEST(RefCountedBase, TwoThreadsDroppingTheLastReferencesDeleteOnce) {
    // A local class cannot use the function's automatic variables, so the counter is static and is
    // zeroed at the start of each run.
    static std::atomic<int> released;
    released = 0;
    struct Record : QMBase {
        void release() override {
            ++released;
            delete this;
        }
    };
    for (int i = 0; i < 100; ++i) {
        // A new record counts one reference and ref() makes it two, so the second deref, on
        // whichever thread, calls release().
        auto* r = new Record;
        r->ref();
        std::thread a([r] { r->deref(); });
        std::thread b([r] { r->deref(); });
        a.join();
        b.join();
    }
    EXPECT_EQ(released.load(), 100);
}

TEST(Mutex, LockedTwiceUnlockedTwiceIsFreeForOthers) {
    QMMutexPtr m(QMMutex::create());
    m->lock();
    m->lock();
    m->unlock();
    m->unlock();
    bool got = false;
    // Another thread is needed because this one could relock a mutex it still held. A missing
    // unlock would show as a hang in join().
    std::thread t([&] {
        m->lock();
        got = true;
        m->unlock();
    });
    t.join();
    EXPECT_TRUE(got);
}
