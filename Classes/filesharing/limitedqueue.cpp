/*
 * Keeps the running operations of one file state within a limit. processMessage() has the factory
 * make an operation, lists it and runs it; it stays listed until removeOperation(),
 * removeMessage() or cancelProcessMessage() takes it out. The list is touched under the recursive
 * mutex, while cancelling, releasing and reporting a refusal happen after the queue's own lock is
 * let go. The step queues at the end add a state, a message type and a name to this common part.
 */
#include "Classes/filesharing/limitedqueue.h"

#include "platform/foundation/queues.h"

using FS = MCFileMessageState;

MCLimitedOperationQueue::MCLimitedOperationQueue(int maxOperationsCount)
    : maxOperationsCount_(maxOperationsCount), factory_(defaultFactory()) {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kStartFileOperationQueueNotification, this,
                   [this](const platform::Notification&) { start(); });
    center.observe(kStopFileOperationQueueNotification, this,
                   [this](const platform::Notification&) { stop(); });
    center.observe(kSuspendFileOperationQueueNotification, this,
                   [this](const platform::Notification&) { suspend(); });
    center.observe(kResumeFileOperationQueueNotification, this,
                   [this](const platform::Notification&) { resume(); });
    // Every queue hears this notification; one that has no operation for the message ignores it.
    center.observe(kFileQueueRemoveMessageNotification, this,
                   [this](const platform::Notification& n) { removeMessageNotification(n); });
}

// Operations are suspended, not cancelled: for the request steps that stops the transfer without
// reporting a cancel, so closing the queues does not mark messages as cancelled.
MCLimitedOperationQueue::~MCLimitedOperationQueue() {
    std::lock_guard lock(mutex_);
    for (const auto& operation : std::as_const(operations_)) {
        operation->suspend();
    }
}

// A new file state with a step needs its own case here besides its queue class, or it falls to the
// default and gets no queue.
std::unique_ptr<MCLimitedOperationQueue>
MCLimitedOperationQueue::createForFileMessageState(MCFileMessageState state, int maxOperationsCount) {
    switch (state) {
    case FS::HostInfo:
        return std::make_unique<MCFileInfoOperationQueue>(maxOperationsCount);
    case FS::Thumbnail:
        return std::make_unique<MCFileThumbnailOperationQueue>(maxOperationsCount);
    case FS::Download:
        return std::make_unique<MCFileDownloadOperationQueue>(maxOperationsCount);
    case FS::PrepareUpload:
        return std::make_unique<MCFilePrepareFileForUploadOperationQueue>(maxOperationsCount);
    case FS::Upload:
        return std::make_unique<MCFileUploadOperationQueue>(maxOperationsCount);
    case FS::CheckAvailability:
        return std::make_unique<MCFileCheckAvailabilityOperationQueue>(maxOperationsCount);
    case FS::SendFileUrl:
        return std::make_unique<MCFileSendFileUrlOperationQueue>(maxOperationsCount);
    default:
        return nullptr;
    }
}

bool MCLimitedOperationQueue::canProcessMessage(MCMsg&) const {
    return false;
}

QString MCLimitedOperationQueue::newMessageNotificationName() const {
    return QStringLiteral("%1_new_msg_notification").arg(className());
}

QString MCLimitedOperationQueue::description() const {
    QStringList operations;
    {
        std::lock_guard lock(mutex_);
        for (const auto& operation : operations_) {
            operations.append(operation->description());
        }
    }
    return QStringLiteral("%1, operations:(%2)").arg(className(), operations.join(QStringLiteral(", ")));
}

void MCLimitedOperationQueue::removeMessageNotification(const platform::Notification& notification) {
    // A missing or foreign value under the key gives a null pointer, and the notification is
    // ignored.
    if (const MCMsgPtr message = notification.userInfo.value(kFileQueueMessageKey).value<MCMsgPtr>()) {
        removeMessage(*message);
    }
}

void MCLimitedOperationQueue::processNextMessageNotification() {
    processNextMessage();
}

bool MCLimitedOperationQueue::isFull() const {
    std::lock_guard lock(mutex_);
    return operations_.size() >= maxOperationsCount_;
}

// Can be negative: lowering the limit from 3 to 2 while three operations run stops none of them
// and gives -1 here. isFull() compares with >= for the same reason.
int MCLimitedOperationQueue::availableCapacity() const {
    std::lock_guard lock(mutex_);
    return maxOperationsCount_ - int(operations_.size());
}

int MCLimitedOperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return int(operations_.size());
}

// The caller must hold mutex_. The result shares ownership, so the operation stays alive after the
// lock is let go.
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
        // A message already being processed counts as accepted, even when the queue is full, and
        // gets no second operation.
        if (lookup(message->localId())) {
            return true;
        }
        if (operations_.size() < maxOperationsCount_ && factory_) {
            // The operation receives the delegate set at this moment, so setOperationDelegate()
            // must come before the first message; a later change does not reach operations already
            // made.
            auto operation = factory_(message, operationDelegate_, this);
            if (operation) {
                // Listed before it runs, so that an operation that ends inside run() can be found
                // and removed. Listed afterwards, it would keep its place although it was
                // finished.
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
    // A full queue, a missing factory, a message that no operation fits and a run() of 0 all end
    // here. The lock is already released, so the delegate may call the queue again without holding
    // up other threads.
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
    std::shared_ptr<MISharingManagerOperation> operation;
    {
        std::lock_guard lock(mutex_);
        operation = lookup(message.localId());
        if (!operation) {
            return;
        }
        // Taken out before it is stopped: the place is free at once, and a removeOperation() that
        // follows from the cancel finds nothing to remove a second time.
        operations_.removeOne(operation);
    }
    if (auto* base = dynamic_cast<MCFileSharingBaseOperation*>(operation.get())) {
        // Detached before cancel(), because cancel() reports to the delegate and the order is what
        // keeps that report from getting there.
        base->setDelegateDetached();
    }
    operation->cancel();
    release(operation);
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
    // The delegate is still attached here, which is the whole difference from removeMessage(): it
    // hears of the cancel, with the operation already off the list.
    operation->cancel();
    release(operation);
}

// Goes by the operation's address and not by its message, so a late call for an old operation
// cannot remove a newer one for the same message. An unknown operation is ignored.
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

void MCLimitedOperationQueue::maxRetryCountReachedForMessage(const MCMsgPtr& message) {
    if (delegate_ && message) {
        delegate_->queueMaxRetryCountReachedForMessage(this, message);
    }
}

void MCLimitedOperationQueue::release(std::shared_ptr<MISharingManagerOperation> operation) {
    // The operation may be the caller further up the stack: it goes at the next turn of the loop.
    if (operation) {
        // The queued lambda holds the queue's share of the operation until it runs; it is mutable
        // because reset() changes the captured pointer.
        platform::runOnMainQueue([operation = std::move(operation)]() mutable { operation.reset(); });
    }
}

MCFileStepOperationQueue::MCFileStepOperationQueue(MCFileMessageState state, MCMsgType type, QString name,
                                                   int maxOperationsCount)
    : MCLimitedOperationQueue(maxOperationsCount), state_(state), type_(type), name_(std::move(name)) {
    // Subscribed here and not in the base constructor, because the name comes from the virtual
    // className(): during base construction that would still give "MCLimitedOperationQueue". name_
    // is already set at this point.
    processNext_ = platform::NotificationCenter::instance().subscribe(
        newMessageNotificationName(), this,
        [this](const platform::Notification&) { processNextMessageNotification(); });
}

// Not a plain question: the type is set even when the answer is false. An upload queue asked about
// a type 510 message in another state refuses it but leaves it as type 500.
bool MCFileStepOperationQueue::canProcessMessage(MCMsg& message) const {
    message.setType(std::int32_t(type_));
    return message.fileMessageState() == state_;
}

bool MCFileSendFileUrlOperationQueue::canProcessMessage(MCMsg& message) const {
    // The direction must stay the first operand; the other way round, an incoming message would
    // have its type changed before it was refused.
    return message.isOutgoing() && MCFileStepOperationQueue::canProcessMessage(message);
}
