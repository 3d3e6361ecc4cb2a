#include "Classes/filesharing/limitedqueue.h"

#include "platform/foundation/queues.h"

MCLimitedOperationQueue::MCLimitedOperationQueue(MCFileMessageState state, int maxOperationsCount)
    : state_(state), maxOperationsCount_(maxOperationsCount), factory_(defaultFactory()) {}

MCLimitedOperationQueue::~MCLimitedOperationQueue() {
    std::lock_guard lock(mutex_);
    for (const auto& operation : std::as_const(operations_)) {
        operation->suspend();
    }
}

bool MCLimitedOperationQueue::canProcessMessage(const MCMsg& message) const {
    if (state_ == MCFileMessageState::SendFileUrl && !message.isOutgoing()) {
        return false;
    }
    return message.fileMessageState() == state_;
}

bool MCLimitedOperationQueue::isFull() const {
    std::lock_guard lock(mutex_);
    return operations_.size() >= maxOperationsCount_;
}

int MCLimitedOperationQueue::availableCapacity() const {
    std::lock_guard lock(mutex_);
    return maxOperationsCount_ - int(operations_.size());
}

int MCLimitedOperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return int(operations_.size());
}

std::shared_ptr<MISharingManagerOperation> MCLimitedOperationQueue::lookup(std::uint64_t localId) const {
    for (const auto& operation : operations_) {
        if (operation->msg() && operation->msg()->localId() == localId) {
            return operation;
        }
    }
    return nullptr;
}

bool MCLimitedOperationQueue::processMessage(const MCMsgPtr& message) {
    if (!message) {
        return false;
    }
    bool started = false;
    {
        std::unique_lock lock(mutex_);
        if (lookup(message->localId())) {
            return true;
        }
        if (operations_.size() < maxOperationsCount_ && factory_) {
            auto operation = factory_(message, operationDelegate_, this);
            if (operation) {
                operations_.append(operation);
                // The operation may report at once (and be removed): the list is unlocked meanwhile only
                // for this thread, which the recursive mutex allows.
                if (operation->run() != 0) {
                    started = true;
                } else {
                    operations_.removeOne(operation);
                    release(operation);
                }
            }
        }
    }
    if (!started && delegate_) {
        delegate_->queueCannotProcessMessage(this, message);
    }
    return started;
}

std::shared_ptr<MISharingManagerOperation>
MCLimitedOperationQueue::getOperationByMessage(const MCMsg& message) const {
    std::lock_guard lock(mutex_);
    return lookup(message.localId());
}

void MCLimitedOperationQueue::removeMessage(const MCMsg& message) {
    cancelProcessMessage(message);
}

void MCLimitedOperationQueue::cancelProcessMessage(const MCMsg& message) {
    std::shared_ptr<MISharingManagerOperation> operation;
    {
        std::lock_guard lock(mutex_);
        operation = lookup(message.localId());
        if (!operation) {
            return;
        }
        operations_.removeOne(operation);
    }
    operation->cancel();
    release(operation);
}

void MCLimitedOperationQueue::removeOperation(MISharingManagerOperation* operation) {
    std::shared_ptr<MISharingManagerOperation> kept;
    {
        std::lock_guard lock(mutex_);
        for (qsizetype i = 0; i < operations_.size(); ++i) {
            if (operations_[i].get() == operation) {
                kept = operations_.takeAt(i);
                break;
            }
        }
    }
    release(std::move(kept));
}

void MCLimitedOperationQueue::release(std::shared_ptr<MISharingManagerOperation> operation) {
    // The operation may be the caller further up the stack: it goes at the next turn of the loop.
    if (operation) {
        platform::runOnMainQueue([operation = std::move(operation)]() mutable { operation.reset(); });
    }
}

void MCLimitedOperationQueue::suspend() {
    std::lock_guard lock(mutex_);
    for (const auto& operation : std::as_const(operations_)) {
        operation->suspend();
    }
}

void MCLimitedOperationQueue::resume() {
    std::lock_guard lock(mutex_);
    for (const auto& operation : std::as_const(operations_)) {
        operation->resume();
    }
}
