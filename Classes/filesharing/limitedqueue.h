// The queue of one file state: at most a fixed number of running operations, each for one message
// (messages are the same when their local ids are). It makes the operation that the message's state,
// direction and type call for, starts it and keeps it until the manager removes it; a message it cannot
// start is reported to its delegate as refused. It schedules, retries and stores nothing itself; the
// manager reaches it through notifications (see below) and through the calls of a pass. One kind of
// queue a file state, made by createForFileMessageState(). Main thread (a mutex keeps the list whole for
// any other caller).
#pragma once

#include "Classes/filesharing/fileoperation.h"
#include "platform/foundation/notificationcenter.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Observed by every queue; the manager posts the suspend, resume and remove ones. Only the removal acts
// (its user info holds the message under kFileQueueMessageKey): the others leave the queues as they are,
// since the file agent suspends and resumes the transfers themselves.
inline const QString kStartFileOperationQueueNotification = QStringLiteral("start_file_operation_queue");
inline const QString kStopFileOperationQueueNotification = QStringLiteral("stop_file_operation_queue");
inline const QString kSuspendFileOperationQueueNotification = QStringLiteral("suspend_file_operation_queue");
inline const QString kResumeFileOperationQueueNotification = QStringLiteral("resume_file_operation_queue");
inline const QString kFileQueueRemoveMessageNotification = QStringLiteral("file_queue_remove_message");
inline const QString kFileQueueProcessNextMessageNotification =
    QStringLiteral("file_queue_process_next_message");
inline const QString kFileQueueMessageKey = QStringLiteral("message");

class MIFileOperationQueueDelegate {
public:
    virtual ~MIFileOperationQueueDelegate() = default;
    virtual void queueCannotProcessMessage(MCLimitedOperationQueue* queue, const MCMsgPtr& message) = 0;
    virtual void queueMaxRetryCountReachedForMessage(MCLimitedOperationQueue* queue,
                                                     const MCMsgPtr& message) = 0;
};

class MCLimitedOperationQueue : public QObject {
    Q_OBJECT
public:
    // Makes the operation for a message; null when none fits it.
    using OperationFactory = std::function<std::shared_ptr<MISharingManagerOperation>(
        const MCMsgPtr&, MISharingManagerOperationDelegate*, MCLimitedOperationQueue*)>;
    // The operation kinds that a message's step can call for.
    enum class OperationClass {
        HostInfo,
        DownloadThumbnail,
        Download,
        PrepareForUpload,
        Upload,
        CheckAvailability,
        SendFileUrl,
    };

    explicit MCLimitedOperationQueue(int maxOperationsCount);
    ~MCLimitedOperationQueue() override;

    // The queue kind of a file state with its limit; null for a state without a step (0, 1 and 4).
    static std::unique_ptr<MCLimitedOperationQueue> createForFileMessageState(MCFileMessageState state,
                                                                              int maxOperationsCount);
    // The name of the queue kind ("MCFileDownloadOperationQueue", ...).
    virtual QString className() const { return QStringLiteral("MCLimitedOperationQueue"); }
    // The file state whose step this kind runs (None for the base).
    virtual MCFileMessageState supportedFileMessageState() const { return MCFileMessageState::None; }
    // Whether this kind takes the message, which first gets the kind's message type (the info queue's
    // 510, 500 for the others; the link queue answers false for an incoming message before anything is
    // set). The base answers false. The manager picks queues by their file state, not through this.
    virtual bool canProcessMessage(MCMsg& message) const;
    // "<class name>_new_msg_notification".
    QString newMessageNotificationName() const;
    QString description() const;

    int maxOperationsCount() const { return maxOperationsCount_; }
    void setMaxOperationsCount(int count) { maxOperationsCount_ = count; }
    void setOperationDelegate(MISharingManagerOperationDelegate* delegate) { operationDelegate_ = delegate; }
    void setDelegate(MIFileOperationQueueDelegate* delegate) { delegate_ = delegate; }
    void setOperationFactory(OperationFactory factory) { factory_ = std::move(factory); }

    bool isFull() const;
    int availableCapacity() const;
    // True when an operation for the message runs or was started now; a message it cannot start is
    // reported to the delegate as refused.
    bool processMessage(const MCMsgPtr& message);
    std::shared_ptr<MISharingManagerOperation> getOperationByMessage(const MCMsg& message) const;
    // Drops the message's operation. It is stopped too, and what it still reports goes nowhere: an
    // operation dropped but left running would go on uploading a deleted photo and send its link.
    void removeMessage(const MCMsg& message);
    // Cancels the message's operation (which reports its cancel) and drops it.
    void cancelProcessMessage(const MCMsg& message);
    void removeOperation(MISharingManagerOperation* operation);
    // Tells the delegate that the message reached its retry limit.
    void maxRetryCountReachedForMessage(const MCMsgPtr& message);
    int operationCount() const;

    // The control notifications: the running transfers are suspended and resumed by the file agent, so
    // these leave the queue as it is.
    void start() {}
    void stop() {}
    void suspend() {}
    void resume() {}
    void processNextMessage() {}

    // The operation kind that the step of a message calls for, from its file state, direction and type;
    // none for a state without a step, a type 510 message past its description, an incoming message in an
    // upload step or an outgoing one in the download step.
    static std::optional<OperationClass> getOperationClassForMessage(const MCMsg& message);
    // Makes the operation of that kind.
    static OperationFactory defaultFactory();

protected:
    void processNextMessageNotification();
    platform::Subscription processNext_;

private:
    void removeMessageNotification(const platform::Notification& notification);
    std::shared_ptr<MISharingManagerOperation> lookup(std::uint64_t localId) const;
    void release(std::shared_ptr<MISharingManagerOperation> operation);

    int maxOperationsCount_;
    MISharingManagerOperationDelegate* operationDelegate_ = nullptr;
    MIFileOperationQueueDelegate* delegate_ = nullptr;
    OperationFactory factory_;
    mutable std::recursive_mutex mutex_;
    QList<std::shared_ptr<MISharingManagerOperation>> operations_;
};

// A queue kind: its file state, the message type it sets in canProcessMessage() and its name.
class MCFileStepOperationQueue : public MCLimitedOperationQueue {
    Q_OBJECT
public:
    QString className() const override { return name_; }
    MCFileMessageState supportedFileMessageState() const override { return state_; }
    bool canProcessMessage(MCMsg& message) const override;

protected:
    MCFileStepOperationQueue(MCFileMessageState state, MCMsgType type, QString name, int maxOperationsCount);

private:
    const MCFileMessageState state_;
    const MCMsgType type_;
    const QString name_;
};

#define TIVRA_FILE_QUEUE_KIND(Name, State, Type)                                                             \
    class Name final : public MCFileStepOperationQueue {                                                     \
    public:                                                                                                  \
        explicit Name(int maxOperationsCount)                                                                \
            : MCFileStepOperationQueue(State, Type, QStringLiteral(#Name), maxOperationsCount) {}            \
    };

TIVRA_FILE_QUEUE_KIND(MCFileInfoOperationQueue, MCFileMessageState::HostInfo, MCMsgType::File)
TIVRA_FILE_QUEUE_KIND(MCFileThumbnailOperationQueue, MCFileMessageState::Thumbnail, MCMsgType::Photo)
TIVRA_FILE_QUEUE_KIND(MCFileDownloadOperationQueue, MCFileMessageState::Download, MCMsgType::Photo)
TIVRA_FILE_QUEUE_KIND(MCFilePrepareFileForUploadOperationQueue, MCFileMessageState::PrepareUpload,
                      MCMsgType::Photo)
TIVRA_FILE_QUEUE_KIND(MCFileUploadOperationQueue, MCFileMessageState::Upload, MCMsgType::Photo)
TIVRA_FILE_QUEUE_KIND(MCFileCheckAvailabilityOperationQueue, MCFileMessageState::CheckAvailability,
                      MCMsgType::Photo)
#undef TIVRA_FILE_QUEUE_KIND

// An incoming message never sends a link: it is refused before its type is touched.
class MCFileSendFileUrlOperationQueue final : public MCFileStepOperationQueue {
public:
    explicit MCFileSendFileUrlOperationQueue(int maxOperationsCount)
        : MCFileStepOperationQueue(MCFileMessageState::SendFileUrl, MCMsgType::Photo,
                                   QStringLiteral("MCFileSendFileUrlOperationQueue"), maxOperationsCount) {}
    bool canProcessMessage(MCMsg& message) const override;
};
