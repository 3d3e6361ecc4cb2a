#include "platform/foundation/queues.h"

#include "platform/foundation/shutdown.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

namespace {

// A call posted to the main loop. One still waiting when the application object goes is destroyed by Qt
// while it holds the loop's own lock: what the call holds (an operation whose end cancels a request, an
// object let go with deleteLater) may post again there and would wait on that lock for ever. Such a call
// keeps what it holds until the process ends instead.
class MainQueueCall {
public:
    explicit MainQueueCall(std::function<void()> fn) : fn_(std::move(fn)) {}
    MainQueueCall(MainQueueCall&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
    MainQueueCall(const MainQueueCall&) = delete;
    MainQueueCall& operator=(const MainQueueCall&) = delete;
    MainQueueCall& operator=(MainQueueCall&&) = delete;
    ~MainQueueCall() {
        if (fn_ && !QCoreApplication::instance()) {
            static std::mutex mutex;
            static auto* kept = new std::vector<std::function<void()>>; // never freed: the process is ending
            std::lock_guard lock(mutex);
            kept->push_back(std::move(fn_));
        }
    }
    void operator()() {
        const std::function<void()> fn = std::exchange(fn_, nullptr);
        fn();
    }

private:
    std::function<void()> fn_;
};

} // namespace

void runOnMainQueue(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no main loop (yet, or any more): nothing could run it
    QMetaObject::invokeMethod(app, MainQueueCall(std::move(fn)), Qt::QueuedConnection);
}

void runOnMainQueueAndWait(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

namespace {

// The end of one call posted to a queue, for the thread that waits for it. A call that is never
// delivered (a worker thread gets no events once the application object has gone) ends too, as not run.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
    QObject* wake = nullptr; // the application object when the main thread waits: woken by a call to it

    void finish(bool didRun) {
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            ran = didRun;
        }
        cv.notify_all();
        if (wake)
            QMetaObject::invokeMethod(
                wake, [] {}, Qt::QueuedConnection);
    }
    bool isDone() {
        std::lock_guard lock(mutex);
        return done;
    }
};

// Travels with a posted call: its end, run or dropped, finishes the completion.
struct CompletionGuard {
    explicit CompletionGuard(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;
    ~CompletionGuard() { completion->finish(false); }
    const std::shared_ptr<Completion> completion;
};

// Waits for `completion`; true when its call ran. On the main thread the wait keeps serving the main
// queue, so work on the other thread that itself waits for the main thread (runOnMainQueueAndWait)
// cannot deadlock a shutdown.
bool waitFor(Completion& completion) {
    if (!isMainThread()) {
        std::unique_lock lock(completion.mutex);
        completion.cv.wait(lock, [&] { return completion.done; });
        return completion.ran;
    }
    while (!completion.isDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::lock_guard lock(completion.mutex);
    return completion.ran;
}

std::shared_ptr<Completion> makeCompletion() {
    auto completion = std::make_shared<Completion>();
    if (isMainThread())
        completion->wake = QCoreApplication::instance();
    return completion;
}

// Queues `fn` to `context` and returns what its end finishes.
std::shared_ptr<Completion> postCompletion(QObject* context, std::function<void()> fn) {
    std::shared_ptr<Completion> completion = makeCompletion();
    auto guard = std::make_shared<CompletionGuard>(completion);
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn), guard] {
            fn();
            guard->completion->finish(true);
        },
        Qt::QueuedConnection);
    return completion;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// SerialQueue

struct SerialQueue::Impl {
    QString name;
    QThread thread;
    QObject* context = nullptr;
    mutable std::mutex mutex;
    std::atomic<bool> accepting{true}; // changed under `mutex`
    bool stopped = false;
    Shutdown::StepId shutdownStep = 0;

    // On the worker: ends its loop once no work is running in a local event loop of its own (work that
    // waits for an answer that way gets it, for up to kLocalLoopGraceMs; after that its loop ends
    // with the thread's), then finishes `ended`.
    static constexpr int kLocalLoopGraceMs = 5000;
    static constexpr int kLocalLoopRecheckMs = 5; // how often a waiting stop looks again
    static constexpr int kEndWaitSliceMs = 20;    // the main thread is served between two such waits
    void quitWhenOutermost(const std::shared_ptr<CompletionGuard>& ended, QDeadlineTimer grace) {
        if (thread.loopLevel() > 1 && QCoreApplication::instance() && !grace.hasExpired()) {
            QTimer::singleShot(kLocalLoopRecheckMs, context,
                               [this, ended, grace] { quitWhenOutermost(ended, grace); });
            return;
        }
        thread.quit();
        ended->completion->finish(true);
    }

    // Waits for the thread to end; on the main thread, serving it meanwhile.
    void waitForEnd() {
        while (!thread.wait(QDeadlineTimer(kEndWaitSliceMs)))
            if (isMainThread())
                QCoreApplication::processEvents();
    }
};

SerialQueue::SerialQueue(const QString& name) : d(std::make_unique<Impl>()) {
    d->name = name;
    d->thread.setObjectName(name); // also the system's thread name
    d->context = new QObject;
    d->context->setObjectName(name);
    d->context->moveToThread(&d->thread);
    d->thread.start();
    d->shutdownStep = Shutdown::instance().addStep(ShutdownPhase::StopThreads, name, [this] { stop(); });
}

SerialQueue::~SerialQueue() {
    Shutdown::instance().removeStep(d->shutdownStep);
    stop();
}

QString SerialQueue::name() const {
    return d->name;
}

QThread* SerialQueue::thread() const {
    return &d->thread;
}

QObject* SerialQueue::contextObject() const {
    return d->context;
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == &d->thread;
}

bool SerialQueue::post(std::function<void()> fn) {
    std::lock_guard lock(d->mutex);
    if (!d->accepting)
        return false;
    QMetaObject::invokeMethod(d->context, std::move(fn), Qt::QueuedConnection);
    return true;
}

bool SerialQueue::postAndWait(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return true;
    }
    std::shared_ptr<Completion> completion;
    {
        // Queued under the lock that stop() takes: what is queued before the stop runs before the
        // thread ends.
        std::lock_guard lock(d->mutex);
        if (!d->accepting)
            return false;
        completion = postCompletion(d->context, [&fn] { fn(); });
    }
    return waitFor(*completion); // false when it could not run: the application object has gone
}

DelayedCall SerialQueue::postAfter(std::int64_t delayMs, std::function<void()> fn) {
    std::lock_guard lock(d->mutex);
    if (!d->accepting)
        return {};
    return Clock::instance().callAfter(delayMs, d->context, std::move(fn));
}

void SerialQueue::drain() {
    if (isCurrent())
        return;
    std::shared_ptr<Completion> completion;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopped)
            return;
        if (d->accepting)
            completion = postCompletion(d->context, [] {});
    }
    if (completion)
        waitFor(*completion);
    else
        d->waitForEnd(); // stopping: what was posted runs before the thread ends
}

void SerialQueue::stop() {
    std::shared_ptr<Completion> ended = makeCompletion();
    {
        std::lock_guard lock(d->mutex);
        if (!d->accepting)
            return;
        d->accepting = false;
        // Everything posted before this point runs; then the loop ends.
        auto guard = std::make_shared<CompletionGuard>(ended);
        Impl* impl = d.get();
        QMetaObject::invokeMethod(
            d->context,
            [impl, guard] { impl->quitWhenOutermost(guard, QDeadlineTimer(Impl::kLocalLoopGraceMs)); },
            Qt::QueuedConnection);
    }
    if (isCurrent())
        return; // can't wait for ourselves: the loop ends after the work at hand and what is queued
    // Not delivered when the application object has gone: then nothing posted can run any more.
    if (!waitFor(*ended))
        d->thread.quit();
    // A timer that fires in between may still call the main thread: keep serving it while waiting.
    d->waitForEnd();
    // Objects parented to the context go with it, after their thread has ended.
    delete d->context;
    d->context = nullptr;
    std::lock_guard lock(d->mutex);
    d->stopped = true;
}

bool SerialQueue::isStopped() const {
    std::lock_guard lock(d->mutex);
    return !d->accepting;
}

// ---------------------------------------------------------------------------------------------------
// OperationQueue

struct OperationHandle::State {
    std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;
    bool started = false;
    bool finished = false;

    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
    }
};

void OperationHandle::cancel() {
    if (!state_)
        return;
    bool dropped = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        if (!state_->started && !state_->finished) {
            state_->finished = true;
            dropped = true;
        }
    }
    if (dropped)
        state_->done.notify_all();
}

bool OperationHandle::isCancelled() const {
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool OperationHandle::isFinished() const {
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void OperationHandle::wait() const {
    if (!state_)
        return;
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->finished; });
}

struct OperationQueue::Impl {
    struct Item {
        std::shared_ptr<OperationHandle::State> state;
        std::function<void(const OperationHandle&)> fn;
    };
    QString name;
    mutable std::mutex mutex;
    std::condition_variable wake;    // workers
    std::condition_variable settled; // waiters for an empty queue
    // Ordered by priority (higher first), then by order of addition.
    std::map<std::pair<int, std::uint64_t>, Item> waiting;
    std::uint64_t nextSeq = 0;
    std::vector<std::thread> workers;
    std::vector<std::shared_ptr<OperationHandle::State>> runningStates;
    int alive = 0; // worker threads that have not left work()
    int idle = 0;
    int running = 0;
    int maxConcurrent = 1;
    bool suspended = false;
    bool stopping = false;
    Shutdown::StepId shutdownStep = 0;

    // Drops cancelled operations from the front; caller holds the lock.
    void pruneCancelled() {
        for (auto it = waiting.begin(); it != waiting.end();) {
            std::lock_guard lock(it->second.state->mutex);
            if (it->second.state->finished)
                it = waiting.erase(it);
            else
                ++it;
        }
    }

    bool canStart() const { return !suspended && running < maxConcurrent && !waiting.empty(); }

    void work() {
        const QByteArray threadName = name.toUtf8().left(15);
        pthread_setname_np(pthread_self(), threadName.constData());
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            wake.wait(lock, [this] { return canStart() || (stopping && waiting.empty()); });
            --idle;
            if (waiting.empty()) {
                --alive;              // stopping
                settled.notify_all(); // wakes a stop() on main
                return;
            }
            Item item = std::move(waiting.begin()->second);
            waiting.erase(waiting.begin());
            bool run = false;
            {
                std::lock_guard stateLock(item.state->mutex);
                if (!item.state->finished) {
                    item.state->started = true;
                    run = true;
                }
            }
            if (!run) {
                settled.notify_all();
                continue;
            }
            ++running;
            runningStates.push_back(item.state);
            lock.unlock();
            item.fn(OperationHandle(item.state));
            item.fn = nullptr;
            item.state->finish();
            lock.lock();
            std::erase(runningStates, item.state);
            --running;
            wake.notify_all();
            settled.notify_all();
        }
    }

    // Starts a worker when every existing one is busy; caller holds the lock.
    void growIfNeeded() {
        const int busy = static_cast<int>(workers.size()) - idle;
        if (idle == 0 && static_cast<int>(workers.size()) < maxConcurrent && busy < maxConcurrent) {
            ++alive;
            workers.emplace_back([this] { work(); });
        }
    }

    bool isSettled() const {
        if (running > 0)
            return false;
        for (const auto& [key, item] : waiting) {
            std::lock_guard lock(item.state->mutex);
            if (!item.state->finished)
                return false;
        }
        return true;
    }
};

OperationQueue::OperationQueue(const QString& name, int maxConcurrentCount) : d(std::make_unique<Impl>()) {
    d->name = name;
    d->maxConcurrent = std::max(1, maxConcurrentCount);
    d->shutdownStep = Shutdown::instance().addStep(ShutdownPhase::StopThreads, name, [this] { stop(); });
}

OperationQueue::~OperationQueue() {
    Shutdown::instance().removeStep(d->shutdownStep);
    cancelAll();
    stop();
}

QString OperationQueue::name() const {
    return d->name;
}

void OperationQueue::setMaxConcurrentCount(int count) {
    std::lock_guard lock(d->mutex);
    d->maxConcurrent = std::max(1, count);
    for (int i = 0; i < static_cast<int>(d->waiting.size()); ++i)
        d->growIfNeeded();
    d->wake.notify_all();
}

int OperationQueue::maxConcurrentCount() const {
    std::lock_guard lock(d->mutex);
    return d->maxConcurrent;
}

OperationHandle OperationQueue::add(std::function<void(const OperationHandle&)> fn,
                                    OperationPriority priority) {
    auto state = std::make_shared<OperationHandle::State>();
    std::lock_guard lock(d->mutex);
    if (d->stopping) {
        state->cancelled = true;
        state->finished = true;
        return OperationHandle(state);
    }
    d->waiting.emplace(std::make_pair(-static_cast<int>(priority), d->nextSeq++),
                       Impl::Item{state, std::move(fn)});
    d->growIfNeeded();
    d->wake.notify_one();
    return OperationHandle(state);
}

OperationHandle OperationQueue::add(std::function<void()> fn, OperationPriority priority) {
    return add([fn = std::move(fn)](const OperationHandle&) { fn(); }, priority);
}

int OperationQueue::operationCount() const {
    std::lock_guard lock(d->mutex);
    int count = d->running;
    for (const auto& [key, item] : d->waiting) {
        std::lock_guard stateLock(item.state->mutex);
        if (!item.state->finished)
            ++count;
    }
    return count;
}

void OperationQueue::cancelAll() {
    std::vector<std::shared_ptr<OperationHandle::State>> states;
    {
        std::lock_guard lock(d->mutex);
        for (auto& [key, item] : d->waiting)
            states.push_back(item.state);
        d->waiting.clear();
        states.insert(states.end(), d->runningStates.begin(), d->runningStates.end());
    }
    // Waiting ones are dropped; running ones see the flag through their handle.
    for (auto& state : states)
        OperationHandle(state).cancel();
    std::lock_guard lock(d->mutex);
    d->settled.notify_all();
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard lock(d->mutex);
    d->suspended = suspended;
    if (!suspended) {
        for (int i = 0; i < static_cast<int>(d->waiting.size()); ++i)
            d->growIfNeeded();
        d->wake.notify_all();
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(d->mutex);
    d->settled.wait(lock, [this] { return d->isSettled(); });
}

void OperationQueue::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopping && d->workers.empty())
            return;
        d->stopping = true;
        d->suspended = false;
        if (!d->waiting.empty() && d->workers.empty()) {
            ++d->alive;
            d->workers.emplace_back([this] { d->work(); });
        }
        d->wake.notify_all();
        workers.swap(d->workers);
    }
    // An operation may wait for the main thread: on it, keep serving the calls queued to it until all
    // workers have left. Only those calls: a queue often stops in its owner's destructor, where running
    // every pending event would deliver layouts and polishes to widgets half torn down. A worker that
    // queues a call does not signal the condition, hence the short wait between two rounds.
    if (isMainThread()) {
        for (;;) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            std::unique_lock lock(d->mutex);
            if (d->alive == 0)
                break;
            d->settled.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    for (std::thread& worker : workers)
        if (worker.get_id() != std::this_thread::get_id())
            worker.join();
        else
            worker.detach();
}

} // namespace platform
