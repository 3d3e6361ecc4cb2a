#include "qmlib/combaselib/threads/qmrequest.h"

#include "qmlib/combaselib/threads/qmembeddedthread.h"

namespace {

// Guards every owner link, so a request destroyed on one thread and its manager destroyed on another
// at the same moment never touch each other after the link is gone.
std::mutex& ownershipLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

AsyncRequestBase::AsyncRequestBase(const AsyncRequestBase& other)
    : taken_(other.taken_), cancelled_(other.cancelled_.load(std::memory_order_acquire)) {}

AsyncRequestBase::~AsyncRequestBase() {
    std::lock_guard<std::mutex> g(ownershipLock());
    if (owner_)
        owner_->requests_.removeAll(this);
}

TSLRequestsManager* AsyncRequestBase::owner() const {
    std::lock_guard<std::mutex> g(ownershipLock());
    return owner_;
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
    if (request->owner_ == this)
        return;
    if (request->owner_)
        request->owner_->requests_.removeAll(request);
    request->owner_ = this;
    requests_.append(request);
}

void TSLRequestsManager::removeRequest(AsyncRequestBase* request) {
    std::lock_guard<std::mutex> g(ownershipLock());
    if (requests_.removeAll(request) > 0 && request->owner_ == this)
        request->owner_ = nullptr;
}

void TSLRequestsManager::cancelAll() {
    std::lock_guard<std::mutex> g(ownershipLock());
    for (AsyncRequestBase* request : std::as_const(requests_)) {
        request->owner_ = nullptr;
        request->cancelled_.store(true, std::memory_order_release);
    }
    requests_.clear();
}

int TSLRequestsManager::requestCount() const {
    std::lock_guard<std::mutex> g(ownershipLock());
    return int(requests_.size());
}
