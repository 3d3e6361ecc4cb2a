/*
 * Moves file messages through the steps of a transfer, with one limited queue for each step in
 * kPassOrder. A timer runs processNextMessage(), which fills the free places of the queues from
 * the high-priority list, the pending list and the store. An ended step comes back through
 * operationDidCompleted(), which sets the next states, saves the message and arms the timer for
 * another pass. processing_ holds the messages in a step and saving_ those whose save is
 * unanswered; selection leaves out both. Rows in the store can be older than the work done here,
 * so reached_ and ended_ keep the latest states. No pass runs before start().
 */
#include "Classes/filesharing/filesharingmanager.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/filesharing/digest.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/filesharing/thumbnails.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgsaveoperation.h"
#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/queues.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <utility>

using FS = MCFileMessageState;

namespace {

// Both the pause before an ordinary pass and the shortest wait setNextMsgTimerWithTimeinterval()
// accepts.
constexpr std::int64_t kNextStepMs = 100;
// The upper limit of the growing wait between passes that find nothing to do.
constexpr std::int64_t kMaxIdleMs = 300'000;
constexpr std::int64_t kStartDelayMs = 10'000;
constexpr std::int64_t kDownloadDelayMs = 3'000;
constexpr std::int64_t kThumbnailPauseMs = 500;
// A change on its way to the store frees its message once the store answers; should the answer never
// come, the message is taken again after this.
constexpr std::int64_t kSaveAnswerMs = 10'000;
// The queues, made in this order; a pass visits them in it.
constexpr FS kPassOrder[] = {FS::Download,      FS::HostInfo,          FS::Upload,     FS::Thumbnail,
                             FS::PrepareUpload, FS::CheckAvailability, FS::SendFileUrl};

std::unique_ptr<MCFileSharingManager>& sharedManager() {
    static std::unique_ptr<MCFileSharingManager> manager;
    return manager;
}

// Messages are compared by local id, since two objects can stand for the same message. True when
// something was removed.
bool removeById(QList<MCMsgPtr>& list, std::uint64_t localId) {
    return list.removeIf([localId](const MCMsgPtr& m) { return m->localId() == localId; }) > 0;
}

} // namespace

// Without an engine the manager gets no store and works from its lists in memory alone.
MCFileSharingManager* MCFileSharingManager::defaultManager() {
    auto& manager = sharedManager();
    if (!manager) {
        KVMessageEngine* engine = KVMessageEngine::shared();
        manager = std::make_unique<MCFileSharingManager>(engine ? engine->store() : nullptr,
                                                         MCFileSharingFolders::filesDbCacheFilePath());
    }
    return manager.get();
}

MCFileSharingManager* MCFileSharingManager::existingDefaultManager() {
    return sharedManager().get();
}

// The manager is still reachable through existingDefaultManager() while it handles the
// termination; the reset comes after. Without a manager nothing is made just to be ended.
void MCFileSharingManager::endDefaultManager() {
    if (sharedManager()) {
        sharedManager()->applicationWillTerminate();
    }
    sharedManager().reset();
}

namespace {
// Each step of each file message, for following a transfer (QT_LOGGING_RULES="tivra.files.debug=true").
Q_LOGGING_CATEGORY(lcFiles, "tivra.files")
} // namespace

// The queues exist before the first observer is registered, so a notification that starts work
// finds them in place.
MCFileSharingManager::MCFileSharingManager(std::shared_ptr<MessageDatabase> store, const QString& filesDbPath)
    : store_(std::move(store)), filesDb_(std::make_unique<MCFilesDb>(filesDbPath)) {
    createQueues();
    auto& center = platform::NotificationCenter::instance();
    center.observe(kMsgManagerNewMessagesAvailable, this, [this](const platform::Notification& n) {
        processSavedMessages(n.userInfo.value(QStringLiteral("content")).toMap());
    });
    center.observe(kFileAutoacceptChangedNotification, this,
                   [this](const platform::Notification&) { onFileAutoacceptSettingChanged(); });
    center.observe(QString::fromLatin1(platform::kNetworkStateDidChangeNotification), this,
                   [this](const platform::Notification&) { onReachabilityStatusChanged(); });
    // A chat's history cleared: its files and thumbnails go, unless another chat still uses them.
    center.observe(
        kConversationModelDidClearHistoryNotification, this, [this](const platform::Notification& n) {
            const auto model =
                n.userInfo.value(QStringLiteral("model")).value<std::shared_ptr<ConversationModel>>();
            // A notification that carries no model is ignored, as there is no chat to name.
            if (model) {
                filesDb_->removeFilesForBuddyPid(model->buddyPID());
            }
        });
    center.observe(kAppDidBecomeActiveNotification, this,
                   [this](const platform::Notification&) { applicationDidBecomeActive(); });
    center.observe(kAppWillResignActiveNotification, this,
                   [this](const platform::Notification&) { storeState(); });
}

MCFileSharingManager::~MCFileSharingManager() {
    // The queues go first: their operations report to this object.
    queues_.clear();
}

// The manager has two roles here: as the queue's delegate it hears of messages the queue refuses
// or gives up on, as the operation delegate of steps that start and end.
void MCFileSharingManager::createQueues() {
    for (FS state : kPassOrder) {
        auto queue = MCLimitedOperationQueue::createForFileMessageState(
            state, MCFileMessageStates::queueLimitForFileMessageState(state));
        queue->setDelegate(this);
        queue->setOperationDelegate(this);
        queues_.emplace(state, std::move(queue));
    }
}

// Null for a state without a queue, such as Done. The states of kPassOrder have one from
// construction on, which is why processNextMessage() uses the result unchecked.
MCLimitedOperationQueue* MCFileSharingManager::queueForFileMessageState(MCFileMessageState state) const {
    const auto it = queues_.find(state);
    return it == queues_.end() ? nullptr : it->second.get();
}

void MCFileSharingManager::setOperationFactory(const MCLimitedOperationQueue::OperationFactory& factory) {
    for (auto& [state, queue] : queues_) {
        queue->setOperationFactory(factory);
    }
}

void MCFileSharingManager::processMessage(const MCMsgPtr& message) {
    if (!message) {
        return;
    }
    // Comes before the pending check: when an older object of the message is already pending, the
    // states recorded here are the ones restoreReached() later puts into it.
    remember(*message);
    // A message already pending keeps its entry; what this object reached is put into that entry before
    // a step takes it (restoreReached()). The entry is the object the store's finds give from now on, so
    // a chat that reads the message shows the object that works and follows the transfer.
    MCMsgPtr kept = message;
    if (!addMessageToPendingMessages(message)) {
        // The add was refused because an entry with this id exists, so the search finds one.
        kept = *std::find_if(pending_.cbegin(), pending_.cend(),
                             [&](const MCMsgPtr& m) { return m->localId() == message->localId(); });
    }
    if (KVMessageManager* history = KVMessageManager::shared()) {
        history->adopt(kept);
    }
    setNextMsgTimer();
}

// True when the message was appended. The id decides, so a second object for a pending message is
// turned away and the first one stays.
bool MCFileSharingManager::addMessageToPendingMessages(const MCMsgPtr& message) {
    const bool pending = std::any_of(pending_.cbegin(), pending_.cend(),
                                     [&](const MCMsgPtr& m) { return m->localId() == message->localId(); });
    if (!pending) {
        pending_.append(message);
    }
    return !pending;
}

void MCFileSharingManager::addMessageToProcessingMessages(const MCMsg& message, bool removeFromPending) {
    processing_.insert(message.localId());
    if (removeFromPending) {
        removeMessageFromPendingMessages(message.localId());
    }
}

void MCFileSharingManager::removeMessageFromPendingMessages(std::uint64_t localId) {
    removeById(pending_, localId);
}

// Builds a message of its own from the map. One that has no file work to do is not queued, yet its
// state change is still announced.
void MCFileSharingManager::processMessageWithInfo(const QVariantMap& info) {
    const MCMsgPtr message = createLightMsgFromDictionary(info);
    if (MCFileMessageStates::isValidFileMsgToProcess(*message, platform::Clock::instance().now())) {
        remember(*message);
        if (addMessageToPendingMessages(message)) {
            setNextMsgTimer();
        }
    }
    // As notifyState(), with the copy kept until the announcement is out (a copy that is not pending
    // would be gone by then).
    platform::runOnMainQueue([message] {
        platform::NotificationCenter::instance().post(kMsgStateChangedNotification, message.get());
    });
}

// The file state and the operation info are set here, after the light fields, and only when the
// map has them; a missing key leaves the default.
MCMsgPtr MCFileSharingManager::createLightMsgFromDictionary(const QVariantMap& info) {
    KVMessage row;
    KVMsgStoreAgent::fillLight(row, info);
    if (const auto it = info.constFind(msginfo::kFileMessageState); it != info.cend()) {
        row.fileMessageState = std::int32_t(it->toLongLong());
    }
    const MCMsgPtr message = MCMsg::wrap(row);
    if (const auto it = info.constFind(msginfo::kOperationInfo); it != info.cend()) {
        message->setOperationInfo(it->toMap());
    }
    return message;
}

// Copies by way of the same map that createLightMsgFromDictionary() reads. Empty texts, an invalid
// time and empty operation info are left out, so the copy keeps its defaults for them. Null gives
// null.
MCMsgPtr MCFileSharingManager::getLightMsgFromMsg(const MCMsg* message) {
    if (!message) {
        return nullptr;
    }
    QVariantMap info{{msginfo::kLocalId, quint64(message->localId())},
                     {msginfo::kState, int(message->state())},
                     {msginfo::kFileMessageState, int(message->fileMessageState())},
                     {msginfo::kType, message->type()},
                     {msginfo::kIsOutgoing, message->isOutgoing()}};
    if (!message->archiveID().isEmpty()) {
        info.insert(msginfo::kArchiveId, message->archiveID());
    }
    if (!message->text().isEmpty()) {
        info.insert(msginfo::kText, message->text());
    }
    if (!message->peerBuddyPID().isEmpty()) {
        info.insert(msginfo::kBuddyPid, message->peerBuddyPID());
    }
    if (message->time().isValid()) {
        info.insert(msginfo::kDate, message->time());
    }
    if (!message->operationInfo().isEmpty()) {
        info.insert(msginfo::kOperationInfo, message->operationInfo());
    }
    return createLightMsgFromDictionary(info);
}

// Peer "42" with local id 7 gives "42_7".
QString MCFileSharingManager::keyForMessage(const MCMsg& message) {
    return QStringLiteral("%1_%2").arg(message.peerBuddyPID()).arg(message.localId());
}

// The content maps each chat to its lists of messages. Updated and new outgoing messages are the
// store's answer to a save, so their ids leave saving_ and can be selected again; incoming ones
// are looked at only for their type.
void MCFileSharingManager::processSavedMessages(const QVariantMap& content) {
    const qsizetype before = saving_.size();
    bool newIncomingFile = false;
    QList<std::uint64_t> stored;
    for (auto chat = content.cbegin(); chat != content.cend(); ++chat) {
        const QVariantMap lists = chat.value().toMap();
        for (const QString& key : {msginfo::kUpdatedMessages, msginfo::kNewOutgoingMessages}) {
            for (const QVariant& info : lists.value(key).toList()) {
                const std::uint64_t id = info.toMap().value(QStringLiteral("localId")).toULongLong();
                saving_.remove(id);
                stored.append(id);
            }
        }
        // A file that arrives is fetched at once, not only at the next idle pass.
        for (const QVariant& info : lists.value(msginfo::kNewIncomingMessages).toList()) {
            newIncomingFile |= msgkinds::isFileType(info.toMap().value(msginfo::kType).toInt());
        }
    }
    // Done before the pass queued below, which then no longer skips messages whose end the store
    // now holds.
    forgetStoredEnds(stored);
    // A smaller set means that a save made here was answered; announcements about other messages
    // start no pass through this branch.
    if (saving_.size() < before) {
        // Freed messages go on at once, on the next turn of the loop (this is the store's announcement).
        emptyQueueRetryCount_ = 0;
        // The manager may be gone by the time the loop gets to this, hence the guarded pointer.
        platform::runOnMainQueue([self = QPointer<MCFileSharingManager>(this)] {
            if (self) {
                self->processNextMessage();
            }
        });
    } else if (newIncomingFile) {
        setNextMsgTimer();
    }
}

// Replaces the earlier list, so an empty list, or one without valid messages, just clears it. The
// entries are taken before the pending ones and leave the list as they are taken.
void MCFileSharingManager::setHightPriorityForMessages(const QList<MCMsgPtr>& messages) {
    highPriority_.clear();
    const QDateTime now = platform::Clock::instance().now();
    for (const MCMsgPtr& message : messages) {
        if (message && MCFileMessageStates::isValidFileMsgToProcess(*message, now)) {
            highPriority_.append(message);
        }
    }
    if (!highPriority_.isEmpty()) {
        setNextMsgTimer();
    }
}

// Goes further than stopMessage(): the message's entry in the files list goes as well, with the
// file and thumbnail that no other entry uses, and so does its progress.
void MCFileSharingManager::removeMessage(const MCMsgPtr& message) {
    if (!message) {
        return;
    }
    const std::uint64_t id = message->localId();
    removeById(highPriority_, id);
    removeMessageFromPendingMessages(id);
    if (isMessageProcessingRightNow(id)) {
        // Each queue drops the message's step and stops it: a deleted photo is never uploaded or sent.
        platform::NotificationCenter::instance().post(kFileQueueRemoveMessageNotification, message.get(),
                                                      {{kFileQueueMessageKey, QVariant::fromValue(message)}});
        removeMessageFromProcessingMessages(id);
    }
    // Otherwise restoreReached() could put the old transfer states back into an object of this
    // message.
    reached_.remove(id);
    filesDb_->removeFileForMsgLocalId(id);
    MCFileSharingProgressHelper::defaultHelper().removeProgressForMessage(*message);
}

// The file state is left alone, so the message still tells which step it failed in. Because the
// state is set first, remember() files the message under ended_, and a store row that still says
// "in progress" is not taken again.
void MCFileSharingManager::onMsgFailed(const MCMsgPtr& message) {
    if (!message) {
        return;
    }
    message->setState(MCMsgState::Failed);
    remember(*message);
    saveMessageOnDB(message);
    message->notifyState();
}

void MCFileSharingManager::cancelProcessMessage(const MCMsg& message) {
    for (auto& [state, queue] : queues_) {
        queue->cancelProcessMessage(message);
    }
}

void MCFileSharingManager::removeMessageFromQueues(const MCMsg& message) {
    for (auto& [state, queue] : queues_) {
        queue->removeMessage(message);
    }
}

// Ends the work on a message without changing or saving its states; its file and its entry in the
// files list stay.
void MCFileSharingManager::stopMessage(const MCMsgPtr& message) {
    if (!message) {
        return;
    }
    const std::uint64_t id = message->localId();
    removeById(highPriority_, id);
    removeMessageFromPendingMessages(id);
    if (isMessageProcessingRightNow(id)) {
        // Its step stops here, and what it still reports goes nowhere: the message keeps where it stands.
        removeMessageFromProcessingMessages(id);
        removeMessageFromQueues(*message);
    }
    // With the record gone, states set on the message afterwards are not overwritten by
    // restoreReached().
    reached_.remove(id);
}

// Can be called directly or by the delayed start. Cancelling the timer first keeps a direct call
// from being followed by the delayed one, and a second call does nothing.
void MCFileSharingManager::start() {
    startTimer_.cancel();
    if (started_) {
        return;
    }
    started_ = true;
    setNextMsgTimer();
    // Rows that asked for their thumbnails before the start get them now.
    generateNextThumbnail();
}

// Stops new passes and thumbnails, not the steps already in the queues. When such a step ends it
// still saves its message and arms the timer, but processNextMessage() returns at once because
// started_ is false. Waiting thumbnail requests are dropped.
void MCFileSharingManager::stop() {
    storeState();
    started_ = false;
    nextMsgTimer_.cancel();
    thumbnailTimer_.cancel();
    withoutThumbnails_.clear();
    nextTimerMs_ = -1;
}

// Tells the queues to pause and notes it in activityState_: 1 while suspended, 0 otherwise.
// applicationDidBecomeActive() reads it to choose between resuming and starting.
void MCFileSharingManager::suspend() {
    platform::NotificationCenter::instance().post(kSuspendFileOperationQueueNotification);
    activityState_ = 1;
}

void MCFileSharingManager::resume() {
    platform::NotificationCenter::instance().post(kResumeFileOperationQueueNotification);
    activityState_ = 0;
}

void MCFileSharingManager::applicationDidBecomeActive() {
    if (activityState_ == 1) {
        resume();
        return;
    }
    // The first activation starts the work ten seconds later. Further activations in that time
    // find the timer pending and do not push the start back.
    if (!started_ && !startTimer_.isPending()) {
        startTimer_ = platform::Clock::instance().callAfter(kStartDelayMs, this, [this] { start(); });
    }
}

// For use when there is news: it also resets the idle count, so the waits between empty passes
// grow from the beginning again.
void MCFileSharingManager::setNextMsgTimer() {
    emptyQueueRetryCount_ = 0;
    setNextMsgTimerWithTimeinterval(kNextStepMs);
}

// There is one pass timer, and a new call replaces the earlier one even if that was due sooner. A
// retry date five seconds in the past arrives as -5000 and becomes 100. nextTimerMs_ is -1 while
// no pass is scheduled.
void MCFileSharingManager::setNextMsgTimerWithTimeinterval(std::int64_t ms) {
    nextMsgTimer_.cancel();
    ms = std::max(ms, kNextStepMs);
    nextTimerMs_ = ms;
    nextMsgTimer_ = platform::Clock::instance().callAfter(ms, this, [this] {
        nextTimerMs_ = -1;
        processNextMessage();
    });
}

// Off the main thread, or when the history does not know the message, the row gets an object of
// its own.
MCMsgPtr MCFileSharingManager::sharedMessage(const KVMessage& row) const {
    // On the main thread the chat and the manager share one object per message, so a row on screen
    // follows the transfer as it happens.
    if (KVMessageManager* history = KVMessageManager::shared(); history && platform::isMainThread()) {
        if (MCMsgPtr message = history->getByLocalId(row.localId)) {
            return message;
        }
    }
    return MCMsg::wrap(row);
}

// Collects up to limit messages for one step: first the high-priority list, then the pending list,
// then the store. With a limit of 3 and one hit in each list, the store is asked for one row.
// Taken pending messages stay in their list until addMessageToProcessingMessages() removes them.
QList<MCMsgPtr> MCFileSharingManager::getNextPendingMessagesForFileMessageState(MCFileMessageState state,
                                                                                int limit) {
    const FileSelection selection = MCFileMessageStates::selectionForFileMessageState(state);
    const QDateTime now = platform::Clock::instance().now();
    // A message in a step must not get a second one, and while its save is unanswered the store's
    // row may still show the step before.
    QSet<std::uint64_t> skip = saving_ + processing_;
    // A message whose last step ended is not taken again from an older row of it in the store.
    for (auto it = ended_.cbegin(); it != ended_.cend(); ++it) {
        skip.insert(it.key());
    }
    QList<MCMsgPtr> found;
    // The skip set grows with each hit, so a message that is in both lists is found once. After a
    // removal the index stays, because the next entry has moved into its place.
    const auto take = [&](QList<MCMsgPtr>& from, bool removeTaken) {
        for (qsizetype i = 0; i < from.size() && found.size() < limit;) {
            const MCMsgPtr message = from[i];
            // The entry can be an older object than the one that did the last step, so its states
            // are brought up to date before they are judged.
            restoreReached(*message);
            if (MCFileMessageStates::matchesSelection(*message, selection, now, skip)) {
                found.append(message);
                skip.insert(message->localId());
                if (removeTaken) {
                    from.removeAt(i);
                    continue;
                }
            }
            ++i;
        }
    };
    take(highPriority_, true);
    take(pending_, false);
    if (found.size() < limit && store_) {
        // Availability checks are taken by their retry dates, the nearest first.
        const auto order = state == FS::CheckAvailability
                               ? MessageDatabase::Reader::FileWorkOrder::EarliestRetry
                               : MessageDatabase::Reader::FileWorkOrder::Oldest;
        const QList<KVMessage> rows = store_->read().fileWork(selection.states, selection.fileStates, now,
                                                              skip, limit - int(found.size()), order);
        for (const KVMessage& row : rows) {
            // The query is given states, dates and ids but no message types, so other kinds are
            // sorted out here. The result can therefore be shorter than the limit although more
            // work is waiting.
            if (!msgkinds::isFileType(row.type)) {
                continue;
            }
            // The store may lag behind what this manager set: what it reached decides.
            const MCMsgPtr message = sharedMessage(row);
            restoreReached(*message);
            // The check is repeated because restoreReached() may have changed the states the row
            // was selected by. The skip set is empty here, as the query already had it.
            if (MCFileMessageStates::matchesSelection(*message, selection, now, {})) {
                found.append(message);
            }
        }
    }
    for (const MCMsgPtr& message : std::as_const(found)) {
        // A message that waited for acceptance and passed the selection becomes a running download
        // here, before the queue sees it.
        if (message->fileMessageState() == FS::WaitForAccept) {
            message->setFileMessageState(FS::Download);
            message->setState(MCMsgState::InProgress);
        }
    }
    return found;
}

QDateTime MCFileSharingManager::getNearestCheckFileAvailableMsgDate() const {
    // Only a transfer or an availability check of a message that has not failed waits for a date: a
    // failed row keeps the date of its last try, which must not wake the idle manager.
    const auto waits = [](int type, int state, int fileState) {
        return msgkinds::isFileType(type) && state != int(MCMsgState::Failed) &&
               (fileState == int(FS::Download) || fileState == int(FS::Upload) ||
                fileState == int(FS::CheckAvailability));
    };
    QDateTime nearest;
    // Keeps the earliest valid date. If nothing waits, the result stays invalid and the caller
    // falls back to its idle waits.
    const auto consider = [&nearest](const QDateTime& date) {
        if (date.isValid() && (!nearest.isValid() || date < nearest)) {
            nearest = date;
        }
    };
    // Pending messages are asked as well as the store, which may not have their newest dates yet.
    for (const MCMsgPtr& message : pending_) {
        if (waits(message->type(), int(message->state()), int(message->fileMessageState()))) {
            consider(message->fileOperationRetryDate());
        }
    }
    if (store_) {
        QList<int> types;
        for (const std::int32_t type : MCFileMessageStates::supportedMessageTypes()) {
            types.append(type);
        }
        consider(store_->read().earliestFileRetry(
            types, int(MCMsgState::Failed),
            {int(FS::Download), int(FS::Upload), int(FS::CheckAvailability)}));
    }
    return nearest;
}

// Makes one pass over the queues, or over a single one when a state is given, and then decides
// when the next pass comes: soon after a started step, by a queue's ended step when one was full,
// at the nearest retry date, or after a growing idle wait.
void MCFileSharingManager::processNextMessage(std::optional<MCFileMessageState> only) {
    // A call that arrives while a pass is running returns, so the queues are not filled from
    // within their own loop.
    if (passRunning_ || !started_) {
        return;
    }
    passRunning_ = true;
    nextMsgTimer_.cancel();
    nextTimerMs_ = -1;
    bool idle = true;
    bool startedStep = false;
    for (FS state : kPassOrder) {
        if (only && state != *only) {
            continue;
        }
        MCLimitedOperationQueue* queue = queueForFileMessageState(state);
        // No room means no selection, but the pass does not count as idle, since work is going on.
        if (queue->isFull()) {
            idle = false;
            continue;
        }
        for (const MCMsgPtr& message :
             getNextPendingMessagesForFileMessageState(state, queue->availableCapacity())) {
            if (isMessageProcessingRightNow(message->localId())) {
                continue;
            }
            // Marked before the queue gets it. If the queue refuses the message during the call,
            // queueCannotProcessMessage() takes the mark off; a mark set afterwards would stay and
            // keep the message out of every later selection.
            addMessageToProcessingMessages(*message, true);
            qCDebug(lcFiles, "message %llu: step %d starts",
                    static_cast<unsigned long long>(message->localId()), int(state));
            if (queue->processMessage(message)) {
                startedStep = true;
                idle = false;
            }
        }
    }
    passRunning_ = false;
    // Static, so the line is logged once in the life of the process and not once for each manager.
    static bool firstPassTold = false;
    if (!std::exchange(firstPassTold, true)) {
        qCDebug(lcFiles, "the first pass over the file work ended (%s)", idle ? "idle" : "busy");
    }
    if (startedStep) {
        setNextMsgTimer();
        return;
    }
    if (!idle) {
        return; // a full queue arms the timer again when one of its steps ends
    }
    if (const QDateTime retry = getNearestCheckFileAvailableMsgDate(); retry.isValid()) {
        // A date that has already passed gives a negative wait, which is raised to the shortest
        // one.
        setNextMsgTimerWithTimeinterval(platform::Clock::instance().now().msecsTo(retry));
        return;
    }
    // Counted up before use: the first idle pass waits 2 seconds, then 4, 8 and so on up to 256;
    // the ninth would give 512 and is held at 300. The limit of 20 keeps the shift well within 64
    // bits.
    emptyQueueRetryCount_ = std::min(emptyQueueRetryCount_ + 1, 20);
    setNextMsgTimerWithTimeinterval(
        std::min<std::int64_t>(std::int64_t(1000) << emptyQueueRetryCount_, kMaxIdleMs));
}

void MCFileSharingManager::operationDidStart(MISharingManagerOperation* operation) {
    const MCMsgPtr& message = operation->msg();
    // Announced only when the state really changes; a message already in progress causes no
    // notice.
    if (message && message->state() != MCMsgState::InProgress) {
        message->setState(MCMsgState::InProgress);
        message->notifyState();
    }
}

// Sets the next try of a step that asked to be repeated. The wait is kept in the operation info
// and doubles each time: 2, 4, 8 and so on up to 128 seconds, where it stays. A success removes
// it, so a later trouble starts at 2 again.
void MCFileSharingManager::armRetryDate(MCMsg& message) {
    const QDateTime now = platform::Clock::instance().now();
    // A date still ahead is kept, and the wait is not doubled for it.
    if (message.fileOperationRetryDate().isValid() && message.fileOperationRetryDate() > now) {
        return;
    }
    QVariantMap info = message.operationInfo();
    const QVariant previous = info.value(kFileRetryTimeoutKey);
    bool isNumber = false;
    const double seconds = previous.toDouble(&isNumber);
    const double wait =
        isNumber && previous.typeId() != QMetaType::QString ? std::clamp(seconds * 2, 2.0, 128.0) : 2.0;
    info.insert(kFileRetryTimeoutKey, wait);
    message.setOperationInfo(info);
    message.setFileOperationRetryDate(now.addMSecs(std::int64_t(wait * 1000)));
}

// Takes the result of a step. The next states are worked out from the current ones and the status
// code, set on the message and recorded by remember(); then the message is put back in the pending
// list if it has more to do, the queue's place is freed, and the message is saved and announced.
void MCFileSharingManager::operationDidCompleted(MISharingManagerOperation* operation) {
    // Held by value, so the message stays alive when the queue lets go of the operation below.
    const MCMsgPtr message = operation->msg();
    MCLimitedOperationQueue* queue = operation->queue();
    if (!message) {
        return;
    }
    const std::int32_t code = operation->statusCode();
    const FileNextState next = MCFileMessageStates::getNextStateForMsg(*message, code);
    qCDebug(lcFiles, "message %llu: step %d ended with %d; next file state %d, state %d",
            static_cast<unsigned long long>(message->localId()), int(message->fileMessageState()), int(code),
            int(next.fileState), int(next.msgState));
    // A date is armed only if the message goes on; a failed one needs none.
    if (code == filestatus::RetryLater && next.msgState == MCMsgState::InProgress) {
        armRetryDate(*message);
    } else if (filestatus::isSuccess(code)) {
        QVariantMap info = message->operationInfo();
        if (info.remove(kFileRetryTimeoutKey) > 0) {
            message->setOperationInfo(info);
        }
    }
    message->setFileMessageState(next.fileState);
    message->setState(next.msgState);
    if (next.msgState == MCMsgState::Failed) {
        message->setResult(code);
    }
    // Must follow the new states, as it decides by them whether the message is still in work.
    remember(*message);
    bool converted = false;
    // An incoming message whose host information could not be had is shown as the text it came as,
    // instead of as a failed file.
    if (next.msgState == MCMsgState::Failed && next.fileState == FS::HostInfo && !message->isOutgoing()) {
        convertFileMsgToTextMsg(message);
        converted = true;
    } else {
        // Keeps the message out of selection until the store answers, although processMessage()
        // below may put it in the pending list right away.
        saving_.insert(message->localId());
        // The sound belongs to a message that is sent and completely done, not to the steps
        // before.
        if (next.msgState == MCMsgState::Sent && next.fileState == FS::Done && linkSentSound_) {
            platform::runOnMainQueue(linkSentSound_);
        }
        // A message that waits for its retry date stays pending too, so it is taken at that date.
        const bool waits = code == filestatus::RetryLater && next.msgState == MCMsgState::InProgress;
        if (waits ||
            MCFileMessageStates::isValidFileMsgToProcess(*message, platform::Clock::instance().now())) {
            processMessage(message);
        }
    }
    // Frees the place in the queue before the message leaves processing_ and before the timer is
    // armed, so the next pass can use it.
    if (queue) {
        queue->removeOperation(operation);
    }
    removeMessageFromProcessingMessages(message->localId());
    // The conversion has already saved the message.
    if (!converted) {
        saveMessageOnDB(message);
    }
    message->notifyState();
    setNextMsgTimer();
}

// Settles a message its queue will not take. Each way out also removes it from processing_, which
// processNextMessage() had entered it in; left there, it would never be selected again.
void MCFileSharingManager::queueCannotProcessMessage(MCLimitedOperationQueue*, const MCMsgPtr& message) {
    const std::uint64_t id = message->localId();
    if (message->state() == MCMsgState::Received || message->fileMessageState() == FS::Done) {
        // Its states stay as they are; it is still stored and announced as it stands.
    } else if (!message->isOutgoing() && message->fileMessageState() == FS::HostInfo) {
        // The conversion saves and announces the message itself, so the common ending below is
        // skipped.
        convertFileMsgToTextMsg(message);
        removeMessageFromProcessingMessages(id);
        return;
    } else if (message->fileMessageState() == FS::Thumbnail) {
        // Without a thumbnail the file can still come.
        message->setFileMessageState(FS::Download);
        // Back in the pending list as a download. The id put in saving_ below holds it until this
        // change is stored.
        processMessage(message);
    } else {
        // Refused in any other step, the message fails; it is not taken again until the user retries.
        // Kept in its step (a download included), the store's word that it was saved would start a pass
        // that hands it to the refusing queue again at once, and so on without end.
        message->setState(MCMsgState::Failed);
        message->setResult(filestatus::Failed);
    }
    // Runs after the branches above, so it records the states they chose. A message failed here
    // lands in ended_ and its older row in the store is passed over.
    remember(*message);
    saving_.insert(id);
    removeMessageFromProcessingMessages(id);
    message->notifyState();
    saveMessageOnDB(message);
}

void MCFileSharingManager::queueMaxRetryCountReachedForMessage(MCLimitedOperationQueue*,
                                                               const MCMsgPtr& message) {
    // A message given up while its file was still to be fetched becomes a text; in any other step
    // it is announced as it stands, without a save.
    if (message->fileMessageState() == FS::HostInfo || message->fileMessageState() == FS::Download) {
        convertFileMsgToTextMsg(message);
    } else {
        message->notifyState();
    }
}

// After this call the message is in one of two tables. Upload with "in progress" goes to reached_,
// with the retry date and operation info needed to restore it; Upload with "failed", or Done in
// any state, goes to ended_, which holds just the two states to compare with the store.
void MCFileSharingManager::remember(const MCMsg& message) {
    const bool inWork = message.fileMessageState() != FS::None && message.fileMessageState() != FS::Done &&
                        (message.state() == MCMsgState::InProgress || message.state() == MCMsgState::New);
    if (inWork) {
        reached_.insert(message.localId(), {message.fileMessageState(), message.state(),
                                            message.fileOperationRetryDate(), message.operationInfo()});
        ended_.remove(message.localId());
    } else {
        reached_.remove(message.localId());
        ended_.insert(message.localId(), {message.fileMessageState(), message.state()});
    }
}

// Drops the record of an end once the store can no longer offer the message as open work. For an
// end of Done and Sent, a row that still says Upload and InProgress keeps the record; a row with
// both states equal releases it, and so does one with Done and another state that is neither New
// nor InProgress. A message without a row is released too.
void MCFileSharingManager::forgetStoredEnds(const QList<std::uint64_t>& localIds) {
    for (const std::uint64_t id : localIds) {
        const auto it = ended_.constFind(id);
        if (it == ended_.cend()) {
            continue;
        }
        const std::optional<KVMessage> row = store_ ? store_->read().message(id) : std::nullopt;
        const bool selectable =
            row && (row->state == int(MCMsgState::New) || row->state == int(MCMsgState::InProgress));
        if (!row ||
            (row->fileMessageState == int(it->first) && (row->state == int(it->second) || !selectable))) {
            ended_.remove(id);
        }
    }
}

// Puts the recorded states over those of an object that may be older. Texts are left alone, so a
// converted message does not turn back into a transfer.
void MCFileSharingManager::restoreReached(MCMsg& message) const {
    const auto it = reached_.constFind(message.localId());
    if (it == reached_.cend() || message.type() == std::int32_t(MCMsgType::Text)) {
        return;
    }
    // The retry date is restored together with the states; when both states agree, the object
    // keeps its own date.
    if (message.fileMessageState() != it->fileState || message.state() != it->state) {
        message.setFileMessageState(it->fileState);
        message.setState(it->state);
        message.setFileOperationRetryDate(it->retryDate);
    }
    // Compared separately, because a step can add to the operation info without changing a state.
    if (message.operationInfo() != it->operationInfo) {
        message.setOperationInfo(it->operationInfo);
    }
}

void MCFileSharingManager::convertFileMsgToTextMsg(const MCMsgPtr& message) {
    // The transfer record goes first, so no later pass can restore file states to what is now a
    // text.
    reached_.remove(message->localId());
    filerecords::removeRecords(*message);
    message->setType(std::int32_t(MCMsgType::Text));
    message->setState(MCMsgState::Received);
    // As the text it came as: the failed step that made it a text leaves no failure in it.
    message->setResult(MCMsgResult::None);
    message->setFileMessageState(FS::None);
    message->setFileOperationRetryDate({});
    // Found by local id, so the changed type does not matter. The file, or what was downloaded of
    // it, is deleted unless another entry uses it.
    filesDb_->removeFileForMsgLocalId(message->localId());
    saveMessageOnDB(message);
    message->notifyState();
}

// The id stays in saving_ until processSavedMessages() sees the store's announcement or the timer
// below runs out.
void MCFileSharingManager::saveMessageOnDB(const MCMsgPtr& message) {
    const std::uint64_t id = message->localId();
    saving_.insert(id);
    message->setIsDirty(false);
    message->updateInDb();
    platform::Clock::instance().callAfter(kSaveAnswerMs, this, [this, id] {
        forgetStoredEnds({id});
        // When the store has answered in time the id is already gone, and no extra pass is
        // started.
        if (saving_.remove(id)) {
            setNextMsgTimer();
        }
    });
}

void MCFileSharingManager::updateDownloadPendingFilesTimer() {
    if (MCFileMessageStates::isFileAutodownloadEnabled()) {
        setupDownloadPendingFilesTimer();
    } else {
        downloadTimer_.cancel();
    }
}

void MCFileSharingManager::setupDownloadPendingFilesTimer() {
    downloadTimer_ =
        platform::Clock::instance().callAfter(kDownloadDelayMs, this, [this] { downloadPendingFiles(); });
}

void MCFileSharingManager::downloadPendingFiles() {
    // Asked again here, since the setting can be turned off while the timer runs.
    if (!MCFileMessageStates::isFileAutodownloadEnabled()) {
        return;
    }
    // processNextMessage() would return without doing anything during a pass, and the request
    // would be lost; it is put off by another three seconds instead.
    if (passRunning_) {
        setupDownloadPendingFilesTimer();
        return;
    }
    processNextMessage(FS::Download);
}

// Queues a request, at most one for each message at a time. If a thumbnail is being made or the
// pause after one is running, the request waits and is picked up when that pause ends.
void MCFileSharingManager::generateThumbnailForMessageAsync(const MCMsgPtr& message) {
    if (!message || std::any_of(withoutThumbnails_.cbegin(), withoutThumbnails_.cend(),
                                [&](const MCMsgPtr& m) { return m->localId() == message->localId(); })) {
        return;
    }
    withoutThumbnails_.append(message);
    if (!thumbnailInWork_ && !thumbnailTimer_.isPending()) {
        generateNextThumbnail();
    }
}

// Makes one thumbnail at a time: the file is read on a pool thread, the result is taken over on
// the main queue, and the next request follows after a pause.
void MCFileSharingManager::generateNextThumbnail() {
    // Before the start the requests wait: a row shown early keeps its request until then.
    if (withoutThumbnails_.isEmpty() || thumbnailInWork_ || !started_) {
        return;
    }
    const MCMsgPtr message = withoutThumbnails_.takeFirst();
    const auto descriptor = filerecords::descriptorOf(*message);
    const auto host = filerecords::hostInfoOf(*message);
    // The thumbnail's address is preferred and the file's own address is the substitute. The
    // chosen one also gives the cache key, so the check below and the storing later use the same
    // key.
    const QString address =
        host ? (host->hostThumbUrl.isEmpty() ? host->hostFileUrl : host->hostThumbUrl) : QString();
    const QString file = descriptor ? descriptor->filePath() : QString();
    const bool video = message->type() == std::int32_t(MCMsgType::Video);
    // Without a descriptor the file path is empty, so the file test fails before the descriptor is
    // used; the order of these conditions matters. A thumbnail already in the cache, under either
    // key, makes the work needless.
    const bool usable = (video || message->type() == std::int32_t(MCMsgType::Photo)) &&
                        fileinfo::isFile(file) && !address.isEmpty() &&
                        descriptor->getThumbnailPath().isEmpty() &&
                        !MCThumbnailCache::hasDataForKey(MCThumbnailCache::keyForURL(address));
    // Ends the current request, whether it was worked on or passed over, and schedules the
    // following one after half a second. After stop() the scheduled call finds started_ false and
    // returns.
    const auto next = [this] {
        thumbnailInWork_ = false;
        thumbnailTimer_ = platform::Clock::instance().callAfter(kThumbnailPauseMs, this,
                                                                [this] { generateNextThumbnail(); });
    };
    if (!usable) {
        next();
        return;
    }
    thumbnailInWork_ = true;
    QPointer<MCFileSharingManager> self(this);
    // The worker uses its own copies of the path and address and hands the message on untouched.
    // "next" holds a bare pointer to the manager, so it is called on the main queue, after the
    // guarded pointer has shown that the manager still exists.
    QThreadPool::globalInstance()->start([self, message, file, address, video, next] {
        const QByteArray jpeg =
            filethumbnails::thumbnailJpegForFile(file, video, filethumbnails::kReceivedLimit);
        const QString key = MCThumbnailCache::keyForURL(address);
        // An empty picture means none could be made: nothing is stored or announced, and the
        // request is not repeated by itself.
        const bool stored = !jpeg.isEmpty() && MCThumbnailCache::storeData(jpeg, key);
        platform::runOnMainQueue([self, message, key, stored, next] {
            if (!self) {
                return;
            }
            if (stored) {
                // Read afresh, because the message's records may have changed while the picture
                // was made; writing back the earlier copy would undo that. The new key is then
                // saved with the message.
                if (auto descriptor = filerecords::descriptorOf(*message)) {
                    descriptor->setThumbnailCacheId(key);
                    filerecords::setDescriptor(*message, *descriptor);
                    self->saveMessageOnDB(message);
                }
                message->fireCustomNotification(kMessageThumbnailAvailable, {});
            }
            next();
        });
    });
}
