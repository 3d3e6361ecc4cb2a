// The one object that drives every file transfer: it keeps the file messages that wait for their next
// step, hands them to the queue of their file state as far as each has room (messages on screen first,
// then those it was given, then those in the store), applies each step's outcome to the message and
// stores it, and schedules itself: 0.1 s after a started step, at a waiting message's retry date, else
// backing off from 2 s to 300 s. It starts 10 s after the app becomes active, downloads waiting files
// when automatic download becomes possible, owns the local files list and makes missing thumbnails.
// Main thread; its waits go through the platform clock.
#pragma once

#include "Classes/filesharing/filesdb.h"
#include "Classes/filesharing/limitedqueue.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class MessageDatabase;

// Posted with the message as sender when a message's thumbnail is in the cache (through the message's
// custom notification).
inline const QString kMessageThumbnailAvailable = QStringLiteral("uvo.Message_thumbnailAvailable");

class MCFileSharingManager : public QObject,
                             public MISharingManagerOperationDelegate,
                             public MIFileOperationQueueDelegate {
    Q_OBJECT
public:
    // The app's manager (made on first use, over the engine's store).
    static MCFileSharingManager* defaultManager();
    // The app's manager when it has been made, else null.
    static MCFileSharingManager* existingDefaultManager();
    // Ends the app's manager (its running steps stop; what they stored stays for the next start).
    static void endDefaultManager();
    // Tests: a manager over `store` (may be null) and a files list at `filesDbPath`.
    MCFileSharingManager(std::shared_ptr<MessageDatabase> store, const QString& filesDbPath);
    ~MCFileSharingManager() override;

    // Adds a message to the pending ones (unless it is pending already: the entry it has stays) and arms
    // the next pass.
    void processMessage(const MCMsgPtr& message);
    // A message given by its info (the keys of getLightMsgFromMsg()): when a step may take it, it is
    // added to the pending ones unless it is pending already; its state is announced either way.
    void processMessageWithInfo(const QVariantMap& info);
    // A saved block of the pipeline ("content" of its announcement): frees its messages for further steps,
    // and a pass starts when that freed any.
    void processSavedMessages(const QVariantMap& content);
    void setHightPriorityForMessages(const QList<MCMsgPtr>& messages);
    // Drops a deleted message: it leaves the waiting lists, its running step is dropped by its queue
    // (kFileQueueRemoveMessageNotification) and stopped, its file record removed.
    void removeMessage(const MCMsgPtr& message);
    // Stops a message's transfer that the user cancelled: its running step is cancelled and it leaves the
    // waiting lists; its records and progress stay, so Try Again goes on from there.
    void stopMessage(const MCMsgPtr& message);

    // A message fails where it stands: stored and announced.
    void onMsgFailed(const MCMsgPtr& message);
    // Every queue cancels the message's step (which reports its cancel).
    void cancelProcessMessage(const MCMsg& message);
    // Every queue drops the message's step (see MCLimitedOperationQueue::removeMessage()).
    void removeMessageFromQueues(const MCMsg& message);
    // A flag of whoever works through the messages, read and written under a lock of its own.
    bool isProcessingMessage() const { return isProcessingMessage_.load(); }
    void setIsProcessingMessage(bool processing) { isProcessingMessage_.store(processing); }
    // What a transfer has reached is kept with each message in the store, so there is nothing to write
    // here; the start takes the messages from the store by their selections, and removing the manager's
    // state leaves the messages as they are.
    void storeState() {}
    void processFileMessagesFromDatabase() {}
    void remove() {}

    // A copy of a message with only what the steps read: local id, archive id, text, state, file state,
    // type, chat, date, operation info and direction. Null for null.
    static MCMsgPtr getLightMsgFromMsg(const MCMsg* message);
    // The same from those keys ("localId", "archive_id", "text", "state", "file_message_state", "type",
    // "buddy_pid", "date", "operation_info", "is_outgoing").
    static MCMsgPtr createLightMsgFromDictionary(const QVariantMap& info);
    // "<chat pid>_<local id>".
    static QString keyForMessage(const MCMsg& message);

    void start();
    void stop();
    // Tell the queues (kSuspendFileOperationQueueNotification, kResumeFileOperationQueueNotification);
    // the file agent suspends and resumes the transfers themselves.
    void suspend();
    void resume();
    bool isStarted() const { return started_; }
    // 0 active, 1 suspended.
    int activityState() const { return activityState_; }
    // The app became active: resumes, or starts 10 s later.
    void applicationDidBecomeActive();
    // The app ends (its file sharing's end step): no further pass.
    void applicationWillTerminate() { stop(); }
    // Played on the main thread when a file's link has gone out (the app's outgoing-message sound).
    void setLinkSentSound(std::function<void()> play) { linkSentSound_ = std::move(play); }

    MCFilesDb& filesDb() { return *filesDb_; }
    void saveCachedFileInfoForMsg(const MCMsg& message) { filesDb_->saveCachedFileInfoForMsg(message); }
    void removeFilesForBuddyPid(const QString& pid) { filesDb_->removeFilesForBuddyPid(pid); }
    void removeFileForMsgLocalId(std::uint64_t localId) { filesDb_->removeFileForMsgLocalId(localId); }

    // Makes the thumbnails of shown messages whose file is here but whose thumbnail is not, one at a time;
    // those asked for before the start are made once it has started.
    void generateThumbnailForMessageAsync(const MCMsgPtr& message);

    MCLimitedOperationQueue* queueForFileMessageState(MCFileMessageState state) const;
    // Tests: the operation every queue makes.
    void setOperationFactory(const MCLimitedOperationQueue::OperationFactory& factory);
    // The interval the next-message timer was last armed with, in ms (-1 when none is armed).
    std::int64_t nextTimerIntervalMs() const { return nextTimerMs_; }
    int pendingCount() const { return int(pending_.size()); }
    QList<MCMsgPtr> highPriorityMessages() const { return highPriority_; }
    bool isMessageProcessingRightNow(std::uint64_t localId) const { return processing_.contains(localId); }
    QSet<std::uint64_t> getProcessingMessagesLocalIds() const { return processing_; }
    bool isWaitingForSave(std::uint64_t localId) const { return saving_.contains(localId); }

    // MISharingManagerOperationDelegate
    void operationDidStart(MISharingManagerOperation* operation) override;
    void operationDidCompleted(MISharingManagerOperation* operation) override;
    // MIFileOperationQueueDelegate
    void queueCannotProcessMessage(MCLimitedOperationQueue* queue, const MCMsgPtr& message) override;
    void queueMaxRetryCountReachedForMessage(MCLimitedOperationQueue* queue,
                                             const MCMsgPtr& message) override;

    // Runs one pass now (restricted to one state when given).
    void processNextMessage(std::optional<MCFileMessageState> only = std::nullopt);

private:
    void createQueues();
    // True when it was added (no entry of the message was pending).
    bool addMessageToPendingMessages(const MCMsgPtr& message);
    // A message handed to a queue is in work until its step ends.
    void addMessageToProcessingMessages(const MCMsg& message, bool removeFromPending);
    void removeMessageFromProcessingMessages(std::uint64_t localId) { processing_.remove(localId); }
    void removeMessageFromPendingMessages(std::uint64_t localId);
    void setNextMsgTimer();
    void setNextMsgTimerWithTimeinterval(std::int64_t ms);
    QList<MCMsgPtr> getNextPendingMessagesForFileMessageState(MCFileMessageState state, int limit);
    QDateTime getNearestCheckFileAvailableMsgDate() const;
    void convertFileMsgToTextMsg(const MCMsgPtr& message);
    void saveMessageOnDB(const MCMsgPtr& message);
    // Automatic download may have become possible (or impossible): a download pass 3 s later, or none.
    void onFileAutoacceptSettingChanged() { updateDownloadPendingFilesTimer(); }
    void onReachabilityStatusChanged() { updateDownloadPendingFilesTimer(); }
    void updateDownloadPendingFilesTimer();
    void setupDownloadPendingFilesTimer();
    void downloadPendingFiles();
    // A retry-later outcome waits before the step is taken again, doubling from 2 s to 128 s.
    void armRetryDate(MCMsg& message);
    MCMsgPtr sharedMessage(const KVMessage& row) const;
    void generateNextThumbnail();

    std::shared_ptr<MessageDatabase> store_;
    std::unique_ptr<MCFilesDb> filesDb_;
    std::map<MCFileMessageState, std::unique_ptr<MCLimitedOperationQueue>> queues_;
    QList<MCMsgPtr> pending_;
    QList<MCMsgPtr> highPriority_;
    QSet<std::uint64_t> processing_;
    QSet<std::uint64_t> saving_;
    // What each message in work has reached, as this manager set it. An open chat reloads its rows from
    // the store after every saved block, and a row read before this manager's own save went in would take
    // the transfer a step back (and lose the step's records); what was reached is put back before a message
    // is chosen for a step.
    struct Reached {
        MCFileMessageState fileState;
        MCMsgState state;
        QDateTime retryDate;
        QVariantMap operationInfo;
    };
    QHash<std::uint64_t, Reached> reached_;
    // The file state and state of each message that left work, until the store holds them: the store's
    // older row of it (such as the one saved when its last step started) must not start that step again.
    QHash<std::uint64_t, std::pair<MCFileMessageState, MCMsgState>> ended_;
    void remember(const MCMsg& message);
    void restoreReached(MCMsg& message) const;
    // Forgets the ends of those messages that the store now holds.
    void forgetStoredEnds(const QList<std::uint64_t>& localIds);
    bool started_ = false;
    bool passRunning_ = false;
    int activityState_ = 0;
    std::atomic<bool> isProcessingMessage_ = false;
    int emptyQueueRetryCount_ = 0;
    std::int64_t nextTimerMs_ = -1;
    platform::ScopedDelayedCall nextMsgTimer_;
    platform::ScopedDelayedCall startTimer_;
    platform::ScopedDelayedCall downloadTimer_;
    platform::ScopedDelayedCall thumbnailTimer_;
    QList<MCMsgPtr> withoutThumbnails_;
    bool thumbnailInWork_ = false;
    MCLimitedOperationQueue::OperationFactory factory_;
    std::function<void()> linkSentSound_;
};
