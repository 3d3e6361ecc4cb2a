/*
 * Runs message queues on Qt threads. Posting puts a message in a queue ordered by due time and
 * wakes the pump object living on that thread; process() then runs what is due and arms a timer
 * for the rest. Send queues ahead of everything and blocks on a shared state until the message has
 * run or been removed. Each Impl's mutex guards its queue, pump and the handler now running, which
 * lets a dying handler wait for its last message. Handlers and message data are run and deleted
 * outside these locks.
 */
#include "voip/base/thread.h"

#include "voip/base/timeutils.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <set>
#include <utility>
#include <vector>

namespace talk_base {

namespace {

// Set by Runner for the length of run(); null on threads that were not started through this class.
thread_local Thread* t_current = nullptr;

// Every live thread, so that a handler that goes away can be cleared everywhere and a moved fake clock
// wakes them all. Leaked on purpose: handlers may go away during static destruction.
struct Registry {
    std::mutex mutex;
    std::set<Thread*> threads;
    std::vector<std::shared_ptr<Thread::Impl>> impls; // the same threads' insides, in step with `threads`
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

class FunctorHandler : public MessageHandler {
public:
    void OnMessage(Message* msg) override {
        // The cast holds because Invoke and PostTask are the ones that post to this handler, and
        // both pass exactly this data type.
        auto* data = static_cast<TypedMessageData<std::function<void()>>*>(msg->pdata);
        if (data && data->data())
            data->data()();
    }
};

// Never destroyed, so it stays usable during static destruction and its destructor never has to
// clear the queues.
FunctorHandler& functorHandler() {
    static FunctorHandler* h = new FunctorHandler;
    return *h;
}

struct SendState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    void finish() {
        // Set under the mutex, so the sender cannot miss the notification between testing done and
        // starting to wait.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_all();
    }
};

struct Pending {
    Message msg;
    std::shared_ptr<SendState> send;
};

// At most this many messages run before the thread's socket events get their turn.
constexpr int kMessagesPerTurn = 64;

} // namespace

class Runner;

struct Thread::Impl {
    Thread* owner = nullptr;
    mutable std::mutex mutex;
    // Keyed by due time, then by sequence number, so messages due in the same millisecond run in
    // the order they were queued: (500, 7) goes before (500, 8).
    std::multimap<std::pair<int64_t, uint64_t>, Pending> queue;
    uint64_t seq = 0;
    std::unique_ptr<QThread> qthread;
    QObject* pump = nullptr; // lives on the thread; guarded by mutex
    QTimer* timer = nullptr; // lives on the thread
    std::atomic<bool> wakePending{false};
    bool running = false;
    std::condition_variable startedCv;
    // The handler whose message runs now; guarded by mutex. A handler that goes away waits on
    // dispatchDone until it is no longer the one.
    MessageHandler* dispatching = nullptr;
    std::condition_variable dispatchDone;

    void enqueue(int64_t when, const Message& msg, std::shared_ptr<SendState> send = nullptr) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.emplace(std::make_pair(when, seq++), Pending{msg, std::move(send)});
        }
        owner->Wake();
    }

    void process();
};

namespace {

// Call without holding an Impl or registry mutex: deleting the data may destroy handlers, whose
// destructors take those locks. Blocked senders are released here as well, though their message
// did not run.
void deletePending(std::vector<Pending>& removed) {
    for (Pending& p : removed) {
        if (p.send)
            p.send->finish();
        delete p.msg.pdata;
        p.msg.pdata = nullptr;
    }
    removed.clear();
}

} // namespace

class Runner : public QThread {
public:
    explicit Runner(Thread::Impl* impl) : impl_(impl) {}

protected:
    void run() override {
        t_current = impl_->owner;
        QObject pump;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        // With the pump as context object, the call runs on this thread, where the pump lives.
        QObject::connect(&timer, &QTimer::timeout, &pump, [this] { impl_->process(); });
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            impl_->pump = &pump;
            impl_->timer = &timer;
            impl_->running = true;
        }
        impl_->startedCv.notify_all();
        // Messages posted before the start found no pump to wake, so the queue is looked at once
        // before the event loop begins.
        impl_->process();
        exec();
        {
            // Wake() uses the pump under this mutex, so the pointer must be cleared before the
            // local pump is destroyed. Clearing running in the same step makes later Sends return
            // instead of waiting.
            std::lock_guard<std::mutex> lock(impl_->mutex);
            impl_->pump = nullptr;
            impl_->timer = nullptr;
            impl_->running = false;
        }
        t_current = nullptr;
    }

private:
    Thread::Impl* impl_;
};

void Thread::Impl::process() {
    // Cleared before the queue is read: a message queued from here on posts a new wake. Clearing
    // it afterwards could lose that wake and leave the message lying.
    wakePending.store(false);
    for (int n = 0; n < kMessagesPerTurn; ++n) {
        Pending next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (queue.empty() || queue.begin()->first.first > TimeMillis())
                break;
            next = std::move(queue.begin()->second);
            queue.erase(queue.begin());
            // Set under the same lock that takes the message out, so ClearEverywhere finds it
            // either queued or running, never in between.
            dispatching = next.msg.phandler;
        }
        owner->Dispatch(&next.msg);
        {
            std::lock_guard<std::mutex> lock(mutex);
            dispatching = nullptr;
        }
        dispatchDone.notify_all();
        // A handler that keeps or deletes the data itself must set msg->pdata to null, or it is
        // deleted twice. The sender is released only after this, so the data is gone when Send
        // returns.
        delete next.msg.pdata;
        if (next.send)
            next.send->finish();
    }
    int64_t wait = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!queue.empty()) {
            // Synchronous messages carry the lowest time of all: compare before subtracting.
            const int64_t when = queue.begin()->first.first;
            const int64_t now = TimeMillis();
            wait = when <= now ? 0 : when - now;
        }
    }
    // Messages are still due after a full turn of 64, so another pass is queued behind the events
    // already waiting.
    if (wait == 0) {
        owner->Wake();
    } else if (wait > 0 && !ClockIsFake()) {
        // The timer takes an int; a longer wait is cut to INT_MAX, and the early pass simply arms
        // it again. Under a fake clock real time means nothing, so no timer runs and WakeAll
        // brings the next pass.
        timer->start(int(std::min<int64_t>(wait, INT_MAX)));
    } else if (timer) {
        timer->stop();
    }
}

MessageHandler::~MessageHandler() {
    Thread::ClearEverywhere(this);
}

Thread::Thread(const std::string& name) : name_(name), impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().threads.insert(this);
    registry().impls.push_back(impl_);
}

Thread::~Thread() {
    // The order matters: the thread is joined first, then taken out of the registry so that
    // WakeAll cannot reach it, and only then is its queue emptied.
    Stop();
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().threads.erase(this);
        auto& impls = registry().impls;
        impls.erase(std::find(impls.begin(), impls.end(), impl_));
    }
    std::vector<Pending> removed;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto& entry : impl_->queue)
            removed.push_back(std::move(entry.second));
        impl_->queue.clear();
    }
    deletePending(removed);
}

bool Thread::Start() {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (impl_->qthread)
        return impl_->running;
    impl_->qthread = std::make_unique<Runner>(impl_.get());
    if (!name_.empty())
        impl_->qthread->setObjectName(QString::fromStdString(name_));
    impl_->qthread->start();
    // Waiting releases the mutex, which Runner needs in order to set running.
    impl_->startedCv.wait(lock, [this] { return impl_->running; });
    return true;
}

void Thread::Stop() {
    if (!impl_->qthread)
        return;
    if (IsCurrent())
        return; // a thread cannot join itself; its owner stops it
    impl_->qthread->quit();
    impl_->qthread->wait();
    impl_->qthread.reset();
    // Only synchronous messages are removed, to release their senders. Posted ones stay queued and
    // run if the thread is started again, or are deleted by the destructor.
    std::vector<Pending> removed;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto it = impl_->queue.begin(); it != impl_->queue.end();) {
            if (it->second.send) {
                removed.push_back(std::move(it->second));
                it = impl_->queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    deletePending(removed);
}

bool Thread::IsRunning() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->running;
}

Thread* Thread::Current() {
    return t_current;
}

void Thread::Wake() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // One pending wake is enough for any number of messages: ten posts in a row queue a single
    // process() call, which looks at the whole queue.
    if (!impl_->pump || impl_->wakePending.exchange(true))
        return;
    Impl* impl = impl_.get();
    QMetaObject::invokeMethod(
        impl_->pump, [impl] { impl->process(); }, Qt::QueuedConnection);
}

void Thread::Post(MessageHandler* handler, uint32_t id, MessageData* data) {
    impl_->enqueue(TimeMillis(), Message{handler, id, data});
}

void Thread::PostDelayed(int delayMs, MessageHandler* handler, uint32_t id, MessageData* data) {
    impl_->enqueue(TimeMillis() + std::max(0, delayMs), Message{handler, id, data});
}

void Thread::PostAt(int64_t whenMs, MessageHandler* handler, uint32_t id, MessageData* data) {
    impl_->enqueue(whenMs, Message{handler, id, data});
}

void Thread::Send(MessageHandler* handler, uint32_t id, MessageData* data) {
    Message msg{handler, id, data};
    if (IsCurrent()) {
        MessageHandler* outer = nullptr;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            // Sends may nest: while handler A's message sends to B on the same thread, dispatching
            // goes from A to B and back to A, whose message is still running.
            outer = std::exchange(impl_->dispatching, handler);
        }
        Dispatch(&msg);
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            impl_->dispatching = outer;
        }
        impl_->dispatchDone.notify_all();
        delete msg.pdata;
        return;
    }
    auto state = std::make_shared<SendState>();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Tested under the mutex that Runner holds to clear running: a message that gets in is
        // either run or released by Stop(), so the wait below ends.
        if (!impl_->running) {
            delete data;
            return;
        }
        // Synchronous messages go before everything that waits.
        impl_->queue.emplace(std::make_pair(INT64_MIN, impl_->seq++), Pending{msg, state});
    }
    Wake();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
}

void Thread::Clear(MessageHandler* handler, uint32_t id, std::list<Message>* removed) {
    std::vector<Pending> doomed;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto it = impl_->queue.begin(); it != impl_->queue.end();) {
            const Message& m = it->second.msg;
            const bool match = (!handler || m.phandler == handler) && (id == MQID_ANY || m.message_id == id);
            // A synchronous message is never dropped: its sender waits for it.
            if (match && !it->second.send) {
                if (removed) {
                    // Ownership of pdata passes to the caller along with the copied message.
                    removed->push_back(m);
                } else {
                    doomed.push_back(std::move(it->second));
                }
                it = impl_->queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    deletePending(doomed);
}

void Thread::Invoke(const std::function<void()>& fn) {
    Send(&functorHandler(), 0, new TypedMessageData<std::function<void()>>(fn));
}

void Thread::PostTask(std::function<void()> fn, int delayMs) {
    PostDelayed(delayMs, &functorHandler(), 0, new TypedMessageData<std::function<void()>>(std::move(fn)));
}

size_t Thread::size() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->queue.size();
}

void Thread::Dispatch(Message* msg) {
    if (!msg->phandler) {
        // Deferred deletion: deleting the data deletes the object.
        return;
    }
    msg->phandler->OnMessage(msg);
}

void Thread::WakeAll() {
    // Wake() takes an Impl mutex while this lock is held, so code holding an Impl mutex must not
    // take the registry lock.
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (Thread* t : registry().threads)
        t->Wake();
}

void Thread::ClearEverywhere(MessageHandler* handler) {
    // A null handler marks deferred deletions, which must stay queued.
    if (!handler)
        return;
    // A message may post another for the same handler to any thread: go round until a whole round
    // finds nothing queued and nothing running.
    for (bool again = true; again;) {
        again = false;
        std::vector<std::shared_ptr<Impl>> impls;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            // The shared pointers keep each Impl alive even if its Thread is destroyed during the
            // round.
            impls = registry().impls;
        }
        // No registry lock while waiting: the running message may make or destroy threads and handlers.
        for (const std::shared_ptr<Impl>& impl : impls) {
            std::vector<Pending> removed;
            {
                std::unique_lock<std::mutex> lock(impl->mutex);
                while (true) {
                    for (auto it = impl->queue.begin(); it != impl->queue.end();) {
                        if (it->second.msg.phandler == handler) {
                            removed.push_back(std::move(it->second));
                            it = impl->queue.erase(it);
                        } else {
                            ++it;
                        }
                    }
                    // On its own thread the handler's message is the caller: waiting would never end.
                    if (impl->dispatching != handler || t_current == impl->owner)
                        break;
                    again = true;
                    // After waking, the queue is searched again, because the message that just
                    // ended may have posted another for this handler.
                    impl->dispatchDone.wait(lock);
                }
            }
            if (!removed.empty())
                again = true;
            // Deleted outside every lock: the data may own handlers that clear themselves in turn.
            deletePending(removed);
        }
    }
}

} // namespace talk_base
