/*
 * Runs named worker threads on Qt event loops and gives each a queue of requests. Work posted from
 * any thread is copied to the heap and appended to the target's queue, then a coalesced "shot" on
 * the target's event loop takes requests out under the queue lock and runs them outside it. A
 * synchronous caller instead queues its own request and sleeps until the target has run it.
 * Threads are recognised by a number kept in a thread-local, which the pool uses to find the
 * calling thread's record. Shutdown posts a quit behind the queued work, and each worker drains
 * its queue before it refuses further posts.
 */
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include "platform/foundation/shutdown.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <atomic>
#include <utility>

namespace {

// Numbers start at 1 because 0 in t_threadId means that the thread has no number yet.
std::atomic<int> g_nextThreadId{1};
thread_local int t_threadId = 0;
// Per thread, so a manager set on one thread does not collect the requests posted by another.
thread_local TSLRequestsManager* t_requestsManager = nullptr;

// Caps the posted requests of one shot; synchronous ones do not count. With 25 posted requests
// waiting, they run as 10, 10 and 5, and timers and sockets get a turn in between.
constexpr int kAsyncPerShot = 10;

class BackEndBase;

// Receives the shots of one thread. Shots are queued by slot name, so nothing of ours crosses threads
// inside Qt's queue (a thread sanitizer cannot see Qt's own locking).
class ShotContext : public QObject {
    Q_OBJECT
public:
    explicit ShotContext(BackEndBase* backEnd) : backEnd_(backEnd) {}
public Q_SLOTS:
    // Has to stay a slot: performShotAsync finds it by the string "shot" at run time, so a rename
    // here alone would still compile.
    void shot();

private:
    BackEndBase* const backEnd_;
};

// Shared by both kinds of back end: the coalesced shot on the thread's event loop.
class BackEndBase : public QMThread {
public:
    explicit BackEndBase(int id) : id_(id) {}
    // Must run before start() and before the first shot, because shot() uses observer_ without a
    // null check. The constructor of QMEmbeddedThread does it.
    void attach(QMThreadObserver* observer, QMEmbeddedThread* embedded) {
        observer_ = observer;
        embedded_ = embedded;
    }
    int threadId() const override { return id_; }
    QObject* context() const override { return context_.get(); }
    // The flag is set before the queue is looked at. A post that lands while the shot runs finds
    // the flag false and queues nothing, so the check afterwards has to pick it up. In the
    // opposite order, a post between the check and the flag would lie in the queue until something
    // else woke the thread.
    void shot() {
        observer_->processRequests();
        setShotReady();
        if (embedded_ && embedded_->hasAsyncRequests())
            scheduleShot();
    }

    // Only the caller that turns the flag from true to false queues a shot: three posts in a row
    // to an idle thread cost one event, and that shot serves all three.
    void scheduleShot() override {
        if (shotReady_.exchange(false, std::memory_order_acq_rel))
            performShotAsync();
    }
    // Leaves shotReady_ alone, so it may add a shot to one already pending. A surplus shot finds
    // nothing to take and returns.
    void performShotAsync() override {
        QMetaObject::invokeMethod(context_.get(), "shot", Qt::QueuedConnection);
    }
    void setShotReady() override { shotReady_.store(true, std::memory_order_release); }

protected:
    const int id_;
    QMThreadObserver* observer_ = nullptr;
    QMEmbeddedThread* embedded_ = nullptr;
    // Held by the base class, so it is destroyed after the derived class's thread_, when the
    // worker has already ended.
    std::unique_ptr<ShotContext> context_;
    std::atomic<bool> shotReady_{true}; // no shot is pending
};

class WorkerThread final : public QThread {
public:
    // Takes the observer pointer by reference because it is still null at this point: the observer
    // is attached later, and start() fills the pointer in just before the thread begins.
    WorkerThread(int id, QMThreadObserver*& observer) : id_(id), observer_(observer) {}

protected:
    void run() override {
        // Numbers the thread before its event loop starts, so isCurrent() and currentThread()
        // already work in the first request.
        t_threadId = id_;
        observer_->run();
    }

private:
    const int id_;
    QMThreadObserver*& observer_;
};

// A worker created by the pool: a QThread whose body runs the event loop.
class CreatedBackEnd final : public BackEndBase {
public:
    // observerRef_ is declared before thread_, and id_ belongs to the base, so both exist when
    // thread_ is built from them.
    explicit CreatedBackEnd(const QString& name)
        : BackEndBase(g_nextThreadId.fetch_add(1)), thread_(id_, observerRef_) {
        thread_.setObjectName(name);
        context_ = std::make_unique<ShotContext>(this);
        // Moved while the thread is not yet running; shots queued for the context wait until the
        // thread's event loop delivers them.
        context_->moveToThread(&thread_);
    }
    // The thread has to be joined here, because Qt aborts the process when a QThread object is
    // destroyed while still running.
    ~CreatedBackEnd() override {
        if (thread_.isRunning()) {
            thread_.quit();
            thread_.wait();
        }
    }
    void start() override {
        // Work posted before the thread runs waits in its queue: nobody needs to wait for it to begin.
        observerRef_ = observer_;
        thread_.start();
    }
    QThread* nativeThread() const override { return const_cast<WorkerThread*>(&thread_); }
    bool isCreated() const override { return true; }
    // Waits in slices of at most 20 ms so that whileWaiting gets a turn between them. With
    // timeoutMs 50 the slices are about 20, 20 and 10 ms, then the deadline has passed and the
    // result is false, with the thread left running. A thread that is not running gives true at
    // once, which is what makes a repeated shutdown harmless.
    bool stop(int timeoutMs, const std::function<void()>& whileWaiting) override {
        if (!thread_.isRunning())
            return true;
        // Quits after everything queued before it has run; the thread then runs the rest and ends.
        if (!embedded_->post([] { QThread::currentThread()->quit(); }))
            thread_.quit();
        QDeadlineTimer deadline(timeoutMs);
        while (!thread_.wait(
            QDeadlineTimer(std::min<qint64>(20, std::max<qint64>(deadline.remainingTime(), 0))))) {
            if (deadline.hasExpired())
                return false;
            if (whileWaiting)
                whileWaiting();
        }
        return true;
    }

private:
    QMThreadObserver* observerRef_ = nullptr;
    WorkerThread thread_;
};

// A thread that already runs a Qt event loop (the GUI thread, or a test's thread).
class AdoptedBackEnd final : public BackEndBase {
public:
    // May be called from a thread other than the adopted one. The context is then moved over, but
    // the number cannot be written into another thread's thread-local, so the adopted thread takes
    // it later in isCurrent() or currentThread().
    explicit AdoptedBackEnd(QThread* thread) : BackEndBase(g_nextThreadId.fetch_add(1)), thread_(thread) {
        context_ = std::make_unique<ShotContext>(this);
        if (context_->thread() != thread_)
            context_->moveToThread(thread_);
        if (QThread::currentThread() == thread_)
            t_threadId = id_;
    }
    void start() override {}
    QThread* nativeThread() const override { return thread_; }
    bool isCreated() const override { return false; }
    // The event loop of an adopted thread belongs to someone else, so nothing is ended and the
    // answer is success.
    bool stop(int, const std::function<void()>&) override { return true; }

private:
    QThread* thread_;
};

void ShotContext::shot() {
    backEnd_->shot();
}

} // namespace

namespace QMPlatform {
int currentThreadId() {
    return t_threadId;
}
} // namespace QMPlatform

// ---- QMEmbeddedThread ----

int QMEmbeddedThread::threadType(const QString& name) {
    // Built once, on the first call, and only read afterwards. A name outside the table, such as
    // "current_1", gives 0.
    static const QHash<QString, int> types = {
        {QStringLiteral("mpl"), 1},
        {QStringLiteral("mainThread"), 2},
        {QStringLiteral("serializer"), 3},
        {QStringLiteral("avatarManagerThread"), 4},
        {QStringLiteral("conversationModelThread"), 5},
        {QStringLiteral("recalculationThread"), 6},
    };
    return types.value(name, 0);
}

QMEmbeddedThread::QMEmbeddedThread(std::unique_ptr<QMThread> thread, const QString& name)
    : thread_(std::move(thread)), name_(name), threadType_(threadType(name)) {
    // The cast is unchecked, so the back end must derive from BackEndBase.
    static_cast<BackEndBase*>(thread_.get())->attach(this, this);
}

QMEmbeddedThread::~QMEmbeddedThread() {
    // Requests that never ran are released here. Their thread_ is cleared first, so the destructor
    // of a request finds no thread to go back to while this loop walks the queue. Requests not
    // owned by the queue are only detached.
    std::lock_guard<std::recursive_mutex> g(queueLock_);
    for (QMRequest* r : std::as_const(queue_)) {
        r->thread_ = nullptr;
        r->queued_ = false;
        if (r->ownedByQueue_)
            delete r;
    }
    queue_.clear();
}

int QMEmbeddedThread::threadId() const {
    return thread_->threadId();
}

QObject* QMEmbeddedThread::context() const {
    return thread_->context();
}

// A numbered thread is decided by comparing numbers. Only a thread without one is compared by its
// native QThread, and on a match it keeps the number, so that path is taken once per thread.
bool QMEmbeddedThread::isCurrent() const {
    if (t_threadId != 0)
        return t_threadId == thread_->threadId();
    // The application's thread may have been recorded from another thread; it takes its number now.
    if (QThread::currentThread() != thread_->nativeThread())
        return false;
    t_threadId = thread_->threadId();
    return true;
}

QMRequest* QMEmbeddedThread::post(const QMRequest& request) {
    return enqueue(new QMRequest(request));
}

QMRequest* QMEmbeddedThread::post(std::function<void()> call) {
    return enqueue(new QMRequest(std::move(call)));
}

QMRequest* QMEmbeddedThread::enqueue(QMRequest* copy) {
    copy->thread_ = this;
    copy->ownedByQueue_ = true;
    copy->queued_ = true;
    // Owned before it can run: once queued, the thread may run and delete it at any moment.
    QMThreadsPool::instance()->registerRequest(copy);
    bool queued = false;
    {
        std::lock_guard<std::recursive_mutex> g(queueLock_);
        // Tested under the same lock that drainAndEnd holds when it sets ended_. A request is
        // therefore either in the queue in time to be drained or refused here; none is left behind
        // in a queue nobody reads.
        if (!ended_) {
            copy->seq_ = nextSeq_++;
            queue_.append(copy);
            queued = true;
        }
    }
    if (queued) {
        thread_->scheduleShot();
        return copy; // it may have run already: the pointer is for identity only
    }
    copy->thread_ = nullptr;
    copy->queued_ = false;
    delete copy;
    return nullptr;
}

// The syncCallers_ lock is kept for the whole wait, so a second caller blocks before its request
// is even queued. If the thread has ended, the request is dropped without running.
void QMEmbeddedThread::runSync(QMRequest* request) {
    std::lock_guard<std::mutex> oneCaller(syncCallers_);
    std::unique_lock<std::recursive_mutex> g(queueLock_);
    if (ended_)
        return;
    request->queued_ = true;
    queue_.append(request);
    ++syncWaiting_;
    // Queued unconditionally. A shot that has just found the queue empty may not have set its flag
    // yet, so scheduleShot() would do nothing, and the check at the end of that shot looks for
    // posted requests only. The caller would then wait with no shot on its way.
    thread_->performShotAsync();
    // Waiting releases queueLock_, which the target needs to take the request. The ended_ test
    // wakes the caller when the thread finishes instead.
    syncDone_.wait(g, [&] { return !request->queued_ || ended_; });
    --syncWaiting_;
    // The request may live on the caller's stack, as in call(), so no pointer to it may stay in
    // the queue after the return.
    queue_.removeAll(request);
}

void QMEmbeddedThread::send(QMRequest* request) {
    request->sync_ = true;
    request->thread_ = this;
    request->queued_ = true;
    // Runs inline because a thread waiting for its own queue would never get to serve it.
    if (isCurrent()) {
        request->executed_ = true;
        if (request->call_)
            request->call_();
        request->queued_ = false;
        return;
    }
    runSync(request);
    request->queued_ = false;
}

void QMEmbeddedThread::call(std::function<void()> fn) {
    if (isCurrent()) {
        if (fn)
            fn();
        return;
    }
    // Can live on the stack because runSync returns only when the target is done with it or has
    // ended.
    QMRequest request(std::move(fn));
    request.sync_ = true;
    request.thread_ = this;
    request.queued_ = true;
    runSync(&request);
    request.queued_ = false;
}

// Affects waiting requests only; one that a shot has already taken out is not stopped.
void QMEmbeddedThread::removeRequest(QMRequest* request) {
    std::lock_guard<std::recursive_mutex> g(queueLock_);
    queue_.removeAll(request);
}

int QMEmbeddedThread::requestCount() const {
    std::lock_guard<std::recursive_mutex> g(queueLock_);
    return int(queue_.size());
}

// Synchronous requests are left out because runSync queues a shot of its own for each of them.
bool QMEmbeddedThread::hasAsyncRequests() const {
    std::lock_guard<std::recursive_mutex> g(queueLock_);
    for (const QMRequest* r : queue_)
        if (!r->sync_)
            return true;
    return false;
}

void QMEmbeddedThread::flush() {
    if (isCurrent()) {
        processRequests();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The marker goes to the end of the queue, so when it runs, the requests posted before it have
    // been taken. It notifies while holding m, so the waiter cannot return and destroy cv during
    // the call. A null result means the thread has ended and there is nothing to wait for.
    if (!post([&] {
            std::lock_guard<std::mutex> g(m);
            done = true;
            cv.notify_all();
        }))
        return;
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return done; });
}

void QMEmbeddedThread::wakeUp() {
    thread_->performShotAsync();
}

bool QMEmbeddedThread::isRunning() const {
    return !ended_.load(std::memory_order_acquire);
}

// Returns from exec() when the posted quit has run; what is still queued then runs without an
// event loop.
void QMEmbeddedThread::run() {
    QEventLoop loop;
    loop.exec();
    drainAndEnd();
}

void QMEmbeddedThread::runTaken(QMRequest* request) {
    // Both flags are copied before the call, since they decide who may touch the request
    // afterwards.
    const bool sync = request->sync_;
    const bool owned = request->ownedByQueue_;
    // A request whose owner died before it ran is dropped: it would reach back into the dead owner.
    if (!request->executed_ && !request->isCancelled()) {
        request->executed_ = true;
        if (request->call_)
            request->call_();
    }
    if (sync) {
        // The waiting caller destroys the request once it sees this; touch it no more.
        std::lock_guard<std::recursive_mutex> g(queueLock_);
        // Set under queueLock_, so the waiting caller cannot miss the change between testing its
        // condition and going to sleep.
        request->queued_ = false;
        syncDone_.notify_all();
        return;
    }
    request->queued_ = false;
    if (owned) {
        request->thread_ = nullptr;
        delete request;
    }
}

// Each round takes one request under the lock and runs it without the lock, so other threads can
// keep posting meanwhile.
void QMEmbeddedThread::processRequests() {
    int executedAsync = 0;
    quint64 limit = 0;
    {
        std::lock_guard<std::recursive_mutex> g(queueLock_);
        // If nextSeq_ is 12 here, a request posted by one of the running requests gets number 12
        // or higher and stops the loop when it reaches the front. A request that posts itself
        // again thus runs once per shot.
        limit = nextSeq_; // what is posted from now on runs in a later shot
    }
    for (;;) {
        QMRequest* taken = nullptr;
        bool stop = false;
        {
            std::lock_guard<std::recursive_mutex> g(queueLock_);
            // A waiting synchronous caller overtakes everything queued before it.
            for (qsizetype i = 0; i < queue_.size() && !taken; ++i)
                if (queue_.at(i)->sync_)
                    taken = queue_.takeAt(i);
            if (!taken) {
                if (queue_.isEmpty() || queue_.first()->seq_ >= limit)
                    return;
                taken = queue_.takeFirst();
                stop = ++executedAsync >= kAsyncPerShot;
            }
            taken->taken_ = true;
        }
        runTaken(taken);
        // Inside a shot shotReady_ may still be false, and scheduleShot() would then do nothing,
        // so the next shot is queued directly.
        if (stop) {
            // Yield to the event loop (timers, sockets) and go on in a later shot.
            thread_->performShotAsync();
            return;
        }
    }
}

// Serves only waiting synchronous callers and leaves posted work in the queue, so that a thread
// blocked in shutdown can answer calls without starting unrelated work.
void QMEmbeddedThread::processSyncRequests() {
    for (;;) {
        QMRequest* taken = nullptr;
        {
            std::lock_guard<std::recursive_mutex> g(queueLock_);
            for (qsizetype i = 0; i < queue_.size() && !taken; ++i)
                if (queue_.at(i)->sync_)
                    taken = queue_.takeAt(i);
            if (!taken)
                return;
            taken->taken_ = true;
        }
        runTaken(taken);
    }
}

// Has no limit per round: requests posted by the drained ones run too, in plain queue order, until
// the queue is empty.
void QMEmbeddedThread::drainAndEnd() {
    for (;;) {
        QMRequest* taken = nullptr;
        {
            std::lock_guard<std::recursive_mutex> g(queueLock_);
            if (queue_.isEmpty()) {
                // Set in the same locked section that saw the empty queue, so no post can slip in
                // between.
                ended_ = true;
                syncDone_.notify_all();
                return;
            }
            taken = queue_.takeFirst();
            taken->taken_ = true;
        }
        runTaken(taken);
    }
}

// ---- QMThreadsPoolStorage ----

QMThreadsPoolStorage::~QMThreadsPoolStorage() {
    // The pool lives for the process; its threads are ended by shutdown(), not here.
}

// On false (null thread or name taken) the caller still owns the thread and has to delete it.
bool QMThreadsPoolStorage::add(QMEmbeddedThread* thread) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!thread || byName_.contains(thread->name()))
        return false;
    byName_.insert(thread->name(), thread);
    threads_.append(thread);
    return true;
}

QMEmbeddedThread* QMThreadsPoolStorage::find(const QString& name) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return byName_.value(name, nullptr);
}

QMEmbeddedThread* QMThreadsPoolStorage::findById(int id) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (QMEmbeddedThread* t : threads_)
        if (t->threadId() == id)
            return t;
    return nullptr;
}

// Only compares pointers and never follows the argument, so a pointer to a deleted record can be
// asked about.
bool QMThreadsPoolStorage::contains(const QMEmbeddedThread* thread) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return threads_.contains(const_cast<QMEmbeddedThread*>(thread));
}

// Holds lock_ while add() takes it again and, for a taken name, while it calls itself, so the
// mutex has to be recursive. A second thread asking for a taken name ends up as "current_1" if the
// counter was 0. The second record brings a new number, which replaces the one the deleted record
// gave the thread.
QMEmbeddedThread* QMThreadsPoolStorage::adoptCurrentThread(const QString& name) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    QString actual = name;
    if (actual.isEmpty())
        actual = QStringLiteral("current_%1").arg(++adoptionCounter_);
    auto* record = new QMEmbeddedThread(std::make_unique<AdoptedBackEnd>(QThread::currentThread()), actual);
    if (!add(record)) {
        // The name is taken: keep the record (the thread is numbered now) under a counter name.
        delete record;
        return adoptCurrentThread(QString());
    }
    return record;
}

// Returns a copy, so callers can walk the list without holding the lock.
QList<QMEmbeddedThread*> QMThreadsPoolStorage::threads() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return threads_;
}

// ---- QMThreadsPool ----

QMThreadsPool* QMThreadsPool::instance() {
    // Held by pointer and never deleted, so threads still running while static objects are
    // destroyed can go on using the pool.
    static QMThreadsPool* pool = new QMThreadsPool;
    return pool;
}

QMEmbeddedThread* QMThreadsPool::thread(const QString& name) {
    if (QMEmbeddedThread* t = created_.find(name))
        return t;
    if (QMEmbeddedThread* t = adopted_.find(name))
        return t;
    // The lookups are repeated under the creation lock: two threads may both miss the name above,
    // and the second must find the first one's thread instead of starting another.
    std::lock_guard<std::mutex> g(creationLock_);
    if (QMEmbeddedThread* t = created_.find(name))
        return t;
    if (QMEmbeddedThread* t = adopted_.find(name))
        return t;
    // "mainThread" is always the application's own thread, whoever asks first.
    if (name == QLatin1String("mainThread") && QCoreApplication::instance()) {
        // If the application's thread was adopted earlier as "current_1", that record is returned
        // and keeps its name, so later requests for "mainThread" come through this search again.
        // The application object must exist before the first request; without it the name is
        // created as an ordinary worker.
        QThread* appThread = QCoreApplication::instance()->thread();
        for (QMEmbeddedThread* t : adopted_.threads())
            if (t->backEnd()->nativeThread() == appThread)
                return t;
        auto* record = new QMEmbeddedThread(std::make_unique<AdoptedBackEnd>(appThread), name);
        adopted_.add(record);
        return record;
    }
    auto* record = new QMEmbeddedThread(std::make_unique<CreatedBackEnd>(name), name);
    // The thread starts before add() publishes the record, so whoever finds it by name gets a
    // started thread.
    record->backEnd()->start();
    created_.add(record);
    return record;
}

// 0 is the value of a thread without a number, so it matches no record.
QMEmbeddedThread* QMThreadsPool::threadById(int id) {
    if (id == 0)
        return nullptr;
    if (QMEmbeddedThread* t = created_.findById(id))
        return t;
    return adopted_.findById(id);
}

// Tries the cheap lookup by number, then an adopted record of the same native thread, and only
// then adopts the thread, so the result is never null.
QMEmbeddedThread* QMThreadsPool::currentThread() {
    if (QMEmbeddedThread* t = threadById(t_threadId))
        return t;
    // A record made for this thread from another thread (the application's thread) numbers it now.
    QThread* self = QThread::currentThread();
    for (QMEmbeddedThread* t : adopted_.threads()) {
        if (t->backEnd()->nativeThread() == self) {
            t_threadId = t->threadId();
            return t;
        }
    }
    return adopted_.adoptCurrentThread(QString());
}

void QMThreadsPool::init() {
    // At exit the worker threads run what is queued on them (pending saves included), then end.
    static const bool registered = [] {
        platform::Shutdown::instance().addStep(platform::ShutdownPhase::StopThreads,
                                               QStringLiteral("core threads"),
                                               [] { QMThreadsPool::instance()->shutdown(); });
        return true;
    }();
    (void)registered;
    QCoreApplication* app = QCoreApplication::instance();
    // On the application's thread the main record comes first, so this thread has its number
    // before the workers are created. The later mainThread() call then just finds the record.
    if (app && QThread::currentThread() == app->thread())
        mainThread();
    mplThread();
    serializerThread();
    mainThread();
    avatarManagerThread();
    conversationModelThread();
}

bool QMThreadsPool::contains(const QMEmbeddedThread* thread) {
    return created_.contains(thread) || adopted_.contains(thread);
}

void QMThreadsPool::setRequestsManager(TSLRequestsManager* manager) {
    t_requestsManager = manager;
}

void QMThreadsPool::resetRequestsManager() {
    t_requestsManager = nullptr;
}

TSLRequestsManager* QMThreadsPool::requestsManager() const {
    return t_requestsManager;
}

// Runs on the posting thread, as part of enqueue(), so the poster's manager is used and not the
// target's.
void QMThreadsPool::registerRequest(AsyncRequestBase* request) {
    if (t_requestsManager)
        t_requestsManager->addRequest(request);
}

// Stops only created threads, one after another, and timeoutMs applies to each: with the four
// workers that init() creates and the default of 10000, it can take about 40 seconds.
bool QMThreadsPool::shutdown(int timeoutMs) {
    QList<QMEmbeddedThread*> order;
    QMEmbeddedThread* serializer = nullptr;
    for (QMEmbeddedThread* t : created_.threads()) {
        if (t->name() == QLatin1String("serializer"))
            serializer = t;
        else
            order.append(t);
    }
    if (serializer)
        order.append(serializer);
    // A thread that calls the caller's thread synchronously on its way out is answered meanwhile.
    QMEmbeddedThread* self = threadById(t_threadId);
    const std::function<void()> answerCalls = [self] {
        if (self)
            self->processSyncRequests();
    };
    bool allEnded = true;
    for (QMEmbeddedThread* t : order)
        allEnded = t->backEnd()->stop(timeoutMs, answerCalls) && allEnded;
    return allEnded;
}

// ---- MPLExecuter ----

namespace {

// One step of the barrier. For a list of A and B, a request on A posts one to B, which posts done
// to the main thread. An empty list goes to the main thread at once. The list is shared between
// the steps, while done is moved from one to the next.
void barrierHop(std::shared_ptr<QList<QMEmbeddedThread*>> threads, int index, std::function<void()> done) {
    if (index >= threads->size()) {
        QMThreadsPool::instance()->mainThread()->post(std::move(done));
        return;
    }
    QMEmbeddedThread* next = threads->at(index);
    next->post([threads, index, done = std::move(done)]() mutable {
        barrierHop(threads, index + 1, std::move(done));
    });
}

} // namespace

// Returns as soon as the first step is posted, so true means started and not finished. 16 threads
// are accepted and 17 refused; a null entry is refused as well, and done does not run after a
// refusal.
bool MPLExecuter::executeNumberOfThreads(const QList<QMEmbeddedThread*>& threads,
                                         std::function<void()> done) {
    if (threads.size() > kMaxThreads)
        return false;
    for (QMEmbeddedThread* t : threads)
        if (!t || !t->isRunning())
            return false;
    barrierHop(std::make_shared<QList<QMEmbeddedThread*>>(threads), 0, std::move(done));
    return true;
}

#include "qmembeddedthread.moc"
