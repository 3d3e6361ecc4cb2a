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

    // Adds a message to the pending ones and arms the next pass.
    void processMessage(const MCMsgPtr& message);
    // A saved block of the pipeline ("content" of its announcement): frees its messages for further steps.
    void processSavedMessages(const QVariantMap& content);
    void setHightPriorityForMessages(const QList<MCMsgPtr>& messages);
    // Drops a deleted message: its running step is cancelled, its file record removed.
    void removeMessage(const MCMsgPtr& message);
    // Stops a message's transfer that the user cancelled: its running step is cancelled and it leaves the
    // waiting lists; its records and progress stay, so Try Again goes on from there.
    void stopMessage(const MCMsgPtr& message);

    void start();
    void stop();
    void suspend();
    void resume();
    bool isStarted() const { return started_; }
    // The app became active: resumes, or starts 10 s later.
    void applicationDidBecomeActive();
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
    bool isInWork(std::uint64_t localId) const { return processing_.contains(localId); }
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
    void setNextMsgTimer();
    void setNextMsgTimerWithInterval(std::int64_t ms);
    QList<MCMsgPtr> nextMessagesForState(MCFileMessageState state, int limit);
    QDateTime nearestRetryDate() const;
    void convertFileMsgToTextMsg(const MCMsgPtr& message);
    void saveMessageOnDB(const MCMsgPtr& message);
    void updateDownloadPendingFilesTimer();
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
    bool suspended_ = false;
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
