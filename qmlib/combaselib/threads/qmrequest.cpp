/*
 * Keeps the two-way link between a pending request and its manager: the request's owner_ pointer
 * and the manager's requests_ list. Both sides change under one process-wide mutex, so either end
 * may be destroyed first. A dying request leaves the list; a dying manager nulls the pointers and
 * marks its requests cancelled, but does not delete them.
 */
#include "qmlib/combaselib/threads/qmrequest.h"

#include "qmlib/combaselib/threads/qmembeddedthread.h"

namespace {

// Guards every owner link, so a request destroyed on one thread and its manager destroyed on another
// at the same moment never touch each other after the link is gone.
std::mutex& ownershipLock() {
    // Not recursive: code that holds it must not call owner(), addRequest() or another function
    // here that locks it.
    static std::mutex lock;
    return lock;
}

} // namespace

// The copy starts without an owner, since the manager's list holds the original's address alone.
AsyncRequestBase::AsyncRequestBase(const AsyncRequestBase& other)
    : taken_(other.taken_), cancelled_(other.cancelled_.load(std::memory_order_acquire)) {}

AsyncRequestBase::~AsyncRequestBase() {
    if (!owner_.load(std::memory_order_acquire))
        return; // nobody can take ownership of a request that is being destroyed
    std::lock_guard<std::mutex> g(ownershipLock());
    // Loaded again under the lock, because cancelAll() may have detached the request since the
    // first check.
    if (TSLRequestsManager* owner = owner_.load(std::memory_order_relaxed))
        owner->requests_.removeAll(this);
}

TSLRequestsManager* AsyncRequestBase::owner() const {
    std::lock_guard<std::mutex> g(ownershipLock());
    return owner_.load(std::memory_order_relaxed);
}

QMRequest::QMRequest(Call call) : call_(std::move(call)) {}

QMRequest::QMRequest(const QMRequest& other)
    : AsyncRequestBase(other), call_(other.call_), queued_(other.queued_), ownedByQueue_(other.ownedByQueue_),
      thread_(other.thread_), executed_(other.executed_), sync_(other.sync_) {}

QMRequest::~QMRequest() {
    if (thread_ && queued_)
        thread_->removeRequest(this);
    call_ = nullptr;
}

TSLRequestsManager::~TSLRequestsManager() {
    cancelAll();
}

void TSLRequestsManager::addRequest(AsyncRequestBase* request) {
    if (!request)
        return;
    std::lock_guard<std::mutex> g(ownershipLock());
    TSLRequestsManager* previous = request->owner_.load(std::memory_order_relaxed);
    // Adding twice to the same manager must not leave a second entry in the list.
    if (previous == this)
        return;
    if (previous)
        previous->requests_.removeAll(request);
    request->owner_.store(this, std::memory_order_release);
    requests_.append(request);
}

void TSLRequestsManager::removeRequest(AsyncRequestBase* request) {
    std::lock_guard<std::mutex> g(ownershipLock());
    // A request that has since moved to another manager keeps that owner.
    if (requests_.removeAll(request) > 0 && request->owner_.load(std::memory_order_relaxed) == this)
        request->owner_.store(nullptr, std::memory_order_release);
}

void TSLRequestsManager::cancelAll() {
    std::lock_guard<std::mutex> g(ownershipLock());
    for (AsyncRequestBase* request : std::as_const(requests_)) {
        request->owner_.store(nullptr, std::memory_order_release);
        request->cancelled_.store(true, std::memory_order_release);
    }
    requests_.clear();
}

int TSLRequestsManager::requestCount() const {
    std::lock_guard<std::mutex> g(ownershipLock());
    return int(requests_.size());
}
