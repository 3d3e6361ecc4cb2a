// Deferred work and its owners. A QMRequest is one bound call that a worker thread runs later.
// AsyncRequestBase is everything that may still be pending after its creator moved on (posted requests,
// timers, profile operations). A TSLRequestsManager owns such work; when it is destroyed its pending
// work is cancelled, so nothing reaches back into it: a cancelled queued request is dropped without
// running, a cancelled single shot never fires. All of this is safe to use from any thread.
#pragma once

#include <QList>
#include <atomic>
#include <functional>
#include <mutex>

class TSLRequestsManager;
class QMEmbeddedThread;

class AsyncRequestBase {
public:
    AsyncRequestBase() = default;
    AsyncRequestBase(const AsyncRequestBase& other);
    AsyncRequestBase& operator=(const AsyncRequestBase&) = delete;
    // Leaves its owner's list.
    virtual ~AsyncRequestBase();
    // Does nothing in the base and in timers; a QMRequest deletes itself.
    virtual void release() {}

    // The manager that owns the request, or null.
    TSLRequestsManager* owner() const;
    // Set when the owner was destroyed while the request was still its own. Final.
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    bool isTaken() const { return taken_; }

private:
    friend class TSLRequestsManager;
    friend class QMEmbeddedThread;
    // Written under the process-wide ownership lock; read without it only to skip that lock for
    // requests that nobody owns.
    std::atomic<TSLRequestsManager*> owner_{nullptr};
    bool taken_ = false;
    std::atomic<bool> cancelled_{false};
};

class QMRequest : public AsyncRequestBase {
public:
    using Call = std::function<void()>;
    explicit QMRequest(Call call);
    // Copies the call and every mark (used by QMEmbeddedThread::post).
    QMRequest(const QMRequest& other);
    // Leaves the queue that still holds it (the thread then never runs it), then its owner.
    ~QMRequest() override;
    void release() override { delete this; }

    bool isQueued() const { return queued_; }
    bool isExecuted() const { return executed_; }
    bool isSync() const { return sync_; }
    bool isOwnedByQueue() const { return ownedByQueue_; }
    QMEmbeddedThread* thread() const { return thread_; }

private:
    friend class QMEmbeddedThread;
    Call call_;
    bool queued_ = false;
    bool ownedByQueue_ = false;
    QMEmbeddedThread* thread_ = nullptr;
    bool executed_ = false;
    bool sync_ = false;
    unsigned long long seq_ = 0;
};

// Owner of pending work. A copy starts with no requests: work stays with the manager that owns it.
class TSLRequestsManager {
public:
    TSLRequestsManager() = default;
    TSLRequestsManager(const TSLRequestsManager&) {}
    TSLRequestsManager& operator=(const TSLRequestsManager&) { return *this; }
    // cancelAll().
    virtual ~TSLRequestsManager();

    // Takes ownership of the request (null is ignored). A request has at most one owner.
    void addRequest(AsyncRequestBase* request);
    // Forgets every occurrence of the request; nothing for an unknown one.
    void removeRequest(AsyncRequestBase* request);
    // Detaches every owned request and marks it cancelled.
    void cancelAll();
    int requestCount() const;

private:
    friend class AsyncRequestBase;
    QList<AsyncRequestBase*> requests_; // guarded by the process-wide ownership lock
};
