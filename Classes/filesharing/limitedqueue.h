// The queue of one file state: at most a fixed number of running operations, each for one message
// (messages are the same when their local ids are). It makes the operation that the message's state,
// direction and type call for, starts it and keeps it until the manager removes it; a message it cannot
// start is reported to its delegate as refused. It schedules, retries and stores nothing itself. Main
// thread (a mutex keeps the list whole for any other caller).
#pragma once

#include "Classes/filesharing/fileoperation.h"

#include <QList>
#include <functional>
#include <memory>
#include <mutex>

class MIFileOperationQueueDelegate {
public:
    virtual ~MIFileOperationQueueDelegate() = default;
    virtual void queueCannotProcessMessage(MCLimitedOperationQueue* queue, const MCMsgPtr& message) = 0;
    virtual void queueMaxRetryCountReachedForMessage(MCLimitedOperationQueue* queue,
                                                     const MCMsgPtr& message) = 0;
};

class MCLimitedOperationQueue {
public:
    // Makes the operation for a message; null when none fits it.
    using OperationFactory = std::function<std::shared_ptr<MISharingManagerOperation>(
        const MCMsgPtr&, MISharingManagerOperationDelegate*, MCLimitedOperationQueue*)>;

    MCLimitedOperationQueue(MCFileMessageState state, int maxOperationsCount);
    ~MCLimitedOperationQueue();

    MCFileMessageState supportedFileMessageState() const { return state_; }
    bool canProcessMessage(const MCMsg& message) const;
    int maxOperationsCount() const { return maxOperationsCount_; }
    void setMaxOperationsCount(int count) { maxOperationsCount_ = count; }
    void setOperationDelegate(MISharingManagerOperationDelegate* delegate) { operationDelegate_ = delegate; }
    void setDelegate(MIFileOperationQueueDelegate* delegate) { delegate_ = delegate; }
    void setOperationFactory(OperationFactory factory) { factory_ = std::move(factory); }

    bool isFull() const;
    int availableCapacity() const;
    // True when an operation for the message runs or was started now.
    bool processMessage(const MCMsgPtr& message);
    std::shared_ptr<MISharingManagerOperation> getOperationByMessage(const MCMsg& message) const;
    // A message that is deleted: its running operation is cancelled and dropped.
    void removeMessage(const MCMsg& message);
    void cancelProcessMessage(const MCMsg& message);
    void removeOperation(MISharingManagerOperation* operation);
    void suspend();
    void resume();
    int operationCount() const;

    // The operation that the step of a message calls for, from its file state, direction and type.
    static OperationFactory defaultFactory();

private:
    std::shared_ptr<MISharingManagerOperation> lookup(std::uint64_t localId) const;
    void release(std::shared_ptr<MISharingManagerOperation> operation);

    const MCFileMessageState state_;
    int maxOperationsCount_;
    MISharingManagerOperationDelegate* operationDelegate_ = nullptr;
    MIFileOperationQueueDelegate* delegate_ = nullptr;
    OperationFactory factory_;
    mutable std::recursive_mutex mutex_;
    QList<std::shared_ptr<MISharingManagerOperation>> operations_;
};
