// The one door through which every new or changed message reaches the message store. Producers on any
// thread hand in message-info dictionaries; the manager keeps them in a pending queue on disk
// ("messages.queue"), cuts it into blocks of at most 50, writes the block in work to "messages.block",
// and has one block at a time stored by the block saver on an operation queue. A stored block is
// announced with "MsgManagerNewMessagesAvailable"; the next one starts 0.1 s after the app side answers
// with "MsgManagerProcessNextMsg". Block cutting runs on the serial queue "msg_processing_queue".
// Thread-safe.
#pragma once

#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "qmlib/combaselib/observers/messagereceipt.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

inline const QString kMsgManagerNewMessagesAvailable = QStringLiteral("MsgManagerNewMessagesAvailable");
inline const QString kMsgManagerProcessNextMsg = QStringLiteral("MsgManagerProcessNextMsg");

// How a message reached the app ("source_type").
enum class MCMsgSource : int { Online = 0, Offline = 1, Push = 2 };

// Stores one block; runs on the operation queue's thread, one block at a time.
class KVMsgBlockSaver {
public:
    enum class Outcome {
        Finished,
        Failed,           // the store could not take the block: it is put back and tried again later
        Cancelled,        // put back as well
        NothingGenerated, // no info could be turned into a message: the block is dropped
    };
    // Save-operation error codes, kept for the log.
    enum ErrorCode : int {
        NoContext = 1000,
        NothingGeneratedError = 1001,
        SaveFailed = 1002,
        ExceptionError = 1003
    };

    struct Result {
        Outcome outcome = Outcome::Finished;
        int errorCode = 0;
        QVariantMap resultInfo; // by chat pid: "new_incomming_messages", "new_outgoing_messages", ...
        QList<QVariantMap> notProcessed;      // refused by an agent's validation
        QList<QVariantMap> waitingForContact; // whose contact no loaded list knows yet
    };

    virtual ~KVMsgBlockSaver() = default;
    virtual Result saveBlock(const QList<QVariantMap>& block, const platform::OperationHandle& operation) = 0;
};

class KVMsgProcessingManager {
public:
    // The most that one info may carry, in characters of its texts and bytes of its data together. A
    // chat message of either network is far below it; what is above it (a hostile server's poison
    // message of many megabytes) is refused once: logged, its receipt confirmed so that the server lets
    // go of it, and never queued, written or stored.
    static constexpr qsizetype kMaxInfoChars = 1 << 20;
    // The size that counts against that limit.
    static qsizetype infoSize(const QVariantMap& info);

    struct Settings {
        QString queueFilePath; // "messages.queue" in the app's Documents folder
        QString blockFilePath; // "messages.block"
        int blockSize = 50;
        std::int64_t nextBlockDelayMs = 100;
        // A failed block is tried again after this, doubling up to the maximum.
        std::int64_t retryDelayMs = 1000;
        std::int64_t maxRetryDelayMs = 30000;
        // The app side answers a stored block; without an answer the next block starts after this.
        std::int64_t answerTimeoutMs = 5000;
    };
    using LocalIdSource = std::function<std::uint64_t()>;

    // `nextLocalId` gives each info without "localId" its own, so that equal texts stay two messages and a
    // replayed block finds what it stored.
    KVMsgProcessingManager(Settings settings, std::shared_ptr<KVMsgBlockSaver> saver,
                           LocalIdSource nextLocalId);
    // Writes the queue and lets a block in work finish.
    ~KVMsgProcessingManager();
    KVMsgProcessingManager(const KVMsgProcessingManager&) = delete;
    KVMsgProcessingManager& operator=(const KVMsgProcessingManager&) = delete;

    // The process-wide instance that the class operations use (not owned; null to clear).
    static void setShared(KVMsgProcessingManager* manager);
    static KVMsgProcessingManager* shared();
    // Queues one info on the shared instance; false (and a log line) without one or for an empty info.
    // `receipt` is confirmed as soon as the info is on disk ("messages.queue", the block file or the
    // store), so that the server lets go of its copy no earlier.
    static bool processMessageWithInfo(const QVariantMap& info, const MessageReceiptPtr& receipt = {});
    // Starts a pass on the shared instance; also gives infos that waited for their contact another try.
    static void start();
    // Writes the shared instance's queue file now; false without one or when the write failed.
    static bool save();

    // An info over kMaxInfoChars is refused here (false), for good.
    bool addMsgInfo(QVariantMap info, MessageReceiptPtr receipt = {});
    void startProcessing();
    bool saveQueue();
    // The app side has dealt with the last stored block (what "MsgManagerProcessNextMsg" does).
    void blockHandled();

    int pendingCount() const;
    int waitingCount() const;
    // Every info not stored yet, in the order it was handed in: those that wait for their contact, the
    // pending ones and those just handed in (not the block in work).
    QList<QVariantMap> queuedInfos() const;
    // No block in work or waiting for its answer, and nothing pending.
    bool isIdle() const;
    QString statistic() const;

private:
    enum class Stage { Idle, Saving, AwaitingAnswer, Clearing, RetryWait };

    void schedulePass(std::int64_t delayMs = 0);
    void pass();
    void finishBlock(const QList<QVariantMap>& block, const KVMsgBlockSaver::Result& result);
    void load();
    bool writeQueueLocked();
    bool writeBlock(const QList<QVariantMap>& block);
    // The infos are on disk: their receipts are confirmed (under the lock; a release only posts).
    void confirmWritten(const QList<QVariantMap>& infos);
    void removeBlockFile();
    // Moves what was handed in since the last pass into the queue (under the lock).
    void takeInboxLocked();
    qsizetype inboxSize() const;

    const Settings settings_;
    const std::shared_ptr<KVMsgBlockSaver> saver_;
    const LocalIdSource nextLocalId_;

    mutable std::mutex mutex_; // guards everything below up to the inbox, and both files
    QList<QVariantMap> pending_;
    QList<QVariantMap> pushes_;                     // push infos jump the queue, oldest first
    QList<QVariantMap> waiting_;                    // infos whose contact is not known yet
    QHash<qulonglong, MessageReceiptPtr> receipts_; // by local id: infos whose server copy waits for disk
    Stage stage_ = Stage::Idle;
    // Counts the changes of the lists that startProcessing() is told of; a block remembers the count
    // it was taken at, so that a change that came while it was saved sends its waiting infos back.
    std::uint64_t listChanges_ = 0;
    std::uint64_t blockListChanges_ = 0;
    bool blockFileWritten_ = false;
    bool queueDirty_ = true; // the queue file lacks infos handed in since its last write
    std::int64_t retryDelayMs_ = 0;
    int messagesToProcess_ = 0;
    int newMessages_ = 0;
    int updatedMessages_ = 0;
    int blocksStored_ = 0;

    // Infos handed in and not yet taken by a pass. Its own lock is never held while a file is written;
    // it is taken after `mutex_` where both are held.
    struct Arrival {
        QVariantMap info;
        MessageReceiptPtr receipt;
        bool fresh = false; // its local id was given here, so it equals nothing queued
    };
    mutable std::mutex inboxMutex_;
    QList<Arrival> inbox_;

    platform::SerialQueue processingQueue_{QStringLiteral("msg_processing_queue")};
    platform::OperationQueue saveQueue_{QStringLiteral("msg_save_queue"), 1};
    platform::ScopedDelayedCall nextPass_;
    platform::Subscription answerSubscription_;
};
