// The core's named worker threads. Each QMEmbeddedThread runs an event loop and owns a first-in,
// first-out queue of QMRequests. Work is posted (the caller goes on) or sent/called synchronously (the
// caller waits; a synchronous request overtakes the queued ones and runs inline on the target itself).
// A thread runs its queue in shots of at most 10 posted requests, then yields to its event loop
// (timers, sockets) and continues in the next shot. The process-wide QMThreadsPool creates the named
// threads, adopts the GUI thread as "mainThread", and at exit drains and ends them (shutdown()).
// Everything here may be called from any thread.
#pragma once

#include "qmlib/combaselib/threads/qmrequest.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThread;
class QMEmbeddedThread;
class TSLRequestsManager;

// Receives the run and shot callbacks of a back end.
class QMThreadObserver {
public:
    virtual ~QMThreadObserver() = default;
    // The body of the thread, called once on it.
    virtual void run() = 0;
    // Called by every shot.
    virtual void processRequests() = 0;
};

// The platform side of one thread: a created worker (a QThread running its event loop) or an adopted
// one (a thread that already runs a Qt event loop, such as the GUI thread).
class QMThread {
public:
    virtual ~QMThread() = default;
    virtual int threadId() const = 0;
    // Starts a created thread and waits until it runs its event loop (adopted: nothing).
    virtual void start() = 0;
    // Queues one shot on the thread's event loop, unless one is already pending.
    virtual void scheduleShot() = 0;
    // Queues one shot unconditionally.
    virtual void performShotAsync() = 0;
    // Marks that no shot is pending (every shot does, at its end).
    virtual void setShotReady() = 0;
    // A QObject that lives on the thread: the context of its timers, sockets and delayed calls.
    virtual QObject* context() const = 0;
    virtual QThread* nativeThread() const = 0;
    virtual bool isCreated() const = 0;
    // Ends the event loop of a created thread once what is queued before has run, and waits up to
    // timeoutMs for it to end, calling whileWaiting now and then. Adopted threads are left alone (true).
    virtual bool stop(int timeoutMs, const std::function<void()>& whileWaiting) = 0;
};

class QMEmbeddedThread : public QMThreadObserver {
public:
    // Thread types by name: "mpl" 1, "mainThread" 2, "serializer" 3, "avatarManagerThread" 4,
    // "conversationModelThread" 5, "recalculationThread" 6, any other 0.
    static int threadType(const QString& name);

    // Takes ownership of the back end.
    QMEmbeddedThread(std::unique_ptr<QMThread> thread, const QString& name);
    ~QMEmbeddedThread() override;
    QMEmbeddedThread(const QMEmbeddedThread&) = delete;
    QMEmbeddedThread& operator=(const QMEmbeddedThread&) = delete;

    const QString& name() const { return name_; }
    int type() const { return threadType_; }
    int threadId() const;
    QMThread* backEnd() const { return thread_.get(); }
    // A QObject on this thread, for timers, sockets and Clock::callAfter.
    QObject* context() const;
    // True when the calling thread is this one.
    bool isCurrent() const;

    // Asynchronous. Queues a heap copy, which the thread runs once and deletes; returns it (only to
    // delete it before it runs from the target thread itself: from elsewhere it may be gone already).
    // The copy joins the calling thread's current requests manager, if one is set; a request whose
    // manager is destroyed before it runs is dropped. Returns null (and drops the call) when the thread
    // has ended.
    QMRequest* post(const QMRequest& request);
    QMRequest* post(std::function<void()> call);
    // Synchronous; the request stays the caller's. Runs inline when called on this thread.
    void send(QMRequest* request);
    // Synchronous; runs inline when called on this thread.
    void call(std::function<void()> call);

    // Takes every occurrence of the request out of the queue (used by ~QMRequest).
    void removeRequest(QMRequest* request);
    int requestCount() const;
    bool hasAsyncRequests() const;
    // Waits until the thread has run everything posted to it before this call.
    void flush();
    void wakeUp();
    // False once the thread has ended (after shutdown); posts to it are then dropped.
    bool isRunning() const;

    void run() override;
    void processRequests() override;

private:
    friend class QMThreadsPool;
    // Runs what is still queued, then refuses further posts (on the thread itself, at its end).
    void drainAndEnd();
    QMRequest* enqueue(QMRequest* heapRequest);
    void runTaken(QMRequest* request);
    // Runs the synchronous requests waiting on this thread (the caller is this thread).
    void processSyncRequests();
    // Appends a synchronous request and waits until it ran (or the thread ended).
    void runSync(QMRequest* request);

    std::unique_ptr<QMThread> thread_;
    QString name_;
    QList<QMRequest*> queue_;
    mutable std::recursive_mutex queueLock_;
    int threadType_ = 0;
    std::atomic<bool> ended_{false}; // written under queueLock_
    int syncWaiting_ = 0;            // synchronous callers waiting; guarded by queueLock_
    quint64 nextSeq_ = 0;            // posting order; guarded by queueLock_
    std::mutex syncCallers_;         // one synchronous caller at a time
    std::condition_variable_any syncDone_;
};

// A name-to-thread table.
class QMThreadsPoolStorage {
public:
    QMThreadsPoolStorage() = default;
    ~QMThreadsPoolStorage();
    // Inserts under the thread's name unless the name is present; takes ownership when inserted.
    bool add(QMEmbeddedThread* thread);
    QMEmbeddedThread* find(const QString& name) const;
    QMEmbeddedThread* findById(int id) const;
    bool contains(const QMEmbeddedThread* thread) const;
    // Adopts the calling thread under the name ("current_N" with a counter when empty).
    QMEmbeddedThread* adoptCurrentThread(const QString& name);
    QList<QMEmbeddedThread*> threads() const;

private:
    QList<QMEmbeddedThread*> threads_; // in creation order
    QHash<QString, QMEmbeddedThread*> byName_;
    int adoptionCounter_ = 0;
    mutable std::recursive_mutex lock_;
};

class QMThreadsPool {
public:
    static QMThreadsPool* instance();

    // The thread of that name, created and started when the pool has none.
    QMEmbeddedThread* thread(const QString& name);
    QMEmbeddedThread* threadById(int id);
    // The calling thread's record, adopting the calling thread when the pool does not know it.
    QMEmbeddedThread* currentThread();
    void currentThreadRef(QMEmbeddedThread** out) { *out = currentThread(); }
    // Adopts the GUI thread as "mainThread" (when the calling thread is the application's thread) and
    // creates "mpl", "serializer", "avatarManagerThread" and "conversationModelThread".
    void init();
    bool contains(const QMEmbeddedThread* thread);

    // The calling thread's current requests manager: posts made by this thread while it is set become
    // the manager's requests. Per thread, so other threads' posts never join a session.
    void setRequestsManager(TSLRequestsManager* manager);
    void resetRequestsManager();
    TSLRequestsManager* requestsManager() const;
    void registerRequest(AsyncRequestBase* request);

    QMEmbeddedThread* mplThread() { return thread(QStringLiteral("mpl")); }
    QMEmbeddedThread* serializerThread() { return thread(QStringLiteral("serializer")); }
    QMEmbeddedThread* mainThread() { return thread(QStringLiteral("mainThread")); }
    QMEmbeddedThread* avatarManagerThread() { return thread(QStringLiteral("avatarManagerThread")); }
    QMEmbeddedThread* conversationModelThread() { return thread(QStringLiteral("conversationModelThread")); }

    // Orderly end of the process's worker threads: each created thread in turn ("serializer" last, so
    // the saves the others queue on their way out still run) runs every request queued on it, then its
    // event loop ends. Later posts to an ended thread are dropped. Returns false when a thread did not
    // end within timeoutMs. Call it from the main thread; idempotent.
    bool shutdown(int timeoutMs = 10000);

private:
    QMThreadsPool() = default;
    QMThreadsPoolStorage created_;
    QMThreadsPoolStorage adopted_;
    std::mutex creationLock_;
};

// Barrier over a list of threads: runs `done` on the main thread once every listed thread has run all
// the posted requests queued on it before the barrier reached it (one thread after the other, in list
// order). Refuses (returns false) more than kMaxThreads threads or a list holding an ended thread.
class MPLExecuter {
public:
    static constexpr int kMaxThreads = 16;
    static bool executeNumberOfThreads(const QList<QMEmbeddedThread*>& threads, std::function<void()> done);
};
