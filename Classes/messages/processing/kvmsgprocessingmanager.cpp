#include "Classes/messages/processing/kvmsgprocessingmanager.h"

#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "platform/foundation/atomicfile.h"

#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <atomic>

namespace {

Q_LOGGING_CATEGORY(lcProcessing, "tivra.messages.processing")

std::atomic<KVMsgProcessingManager*> sharedManager{nullptr};

const QString kLocalId = QStringLiteral("localId");
const QString kSourceType = QStringLiteral("source_type");

bool isPush(const QVariantMap& info) {
    return info.value(kSourceType).toInt() == int(MCMsgSource::Push);
}

// Reads one of the two files; a damaged one is set aside and counts as empty.
qsizetype valueSize(const QVariant& value, int depth) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().size();
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    case QMetaType::QVariantMap: {
        qsizetype size = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend() && depth < 8; ++it) {
            size += it.key().size() + valueSize(it.value(), depth + 1);
        }
        return size;
    }
    case QMetaType::QVariantList: {
        qsizetype size = 0;
        for (const QVariant& item : value.toList()) {
            size += depth < 8 ? valueSize(item, depth + 1) : 0;
        }
        return size;
    }
    case QMetaType::QStringList: {
        qsizetype size = 0;
        for (const QString& item : value.toStringList()) {
            size += item.size();
        }
        return size;
    }
    default:
        return 8;
    }
}

QList<QVariantMap> readInfos(const QString& path) {
    QList<QVariantMap> infos;
    QString setAside;
    const auto status = platform::AtomicFile::load(
        path,
        [&](const QByteArray& bytes) {
            auto decoded = msginfo::decode(bytes);
            if (!decoded) {
                return false;
            }
            infos = *decoded;
            return true;
        },
        &setAside);
    if (status == platform::AtomicFile::LoadStatus::Damaged) {
        qCWarning(lcProcessing) << "damaged message queue file set aside:" << setAside;
    }
    return infos;
}

} // namespace

KVMsgProcessingManager::KVMsgProcessingManager(Settings settings, std::shared_ptr<KVMsgBlockSaver> saver,
                                               LocalIdSource nextLocalId)
    : settings_(std::move(settings)), saver_(std::move(saver)), nextLocalId_(std::move(nextLocalId)) {
    load();
    answerSubscription_ = platform::NotificationCenter::instance().subscribe(
        kMsgManagerProcessNextMsg, processingQueue_.contextObject(),
        [this](const platform::Notification&) { blockHandled(); });
}

KVMsgProcessingManager::~KVMsgProcessingManager() {
    KVMsgProcessingManager* self = this;
    sharedManager.compare_exchange_strong(self, nullptr);
    answerSubscription_.reset();
    saveQueue_.stop(); // a block in work finishes and is accounted for
    {
        std::lock_guard lock(mutex_);
        nextPass_.cancel();
    }
    processingQueue_.stop();
    std::lock_guard lock(mutex_);
    takeInboxLocked();
    writeQueueLocked();
}

void KVMsgProcessingManager::setShared(KVMsgProcessingManager* manager) {
    sharedManager = manager;
}

KVMsgProcessingManager* KVMsgProcessingManager::shared() {
    return sharedManager;
}

bool KVMsgProcessingManager::processMessageWithInfo(const QVariantMap& info,
                                                    const MessageReceiptPtr& receipt) {
    KVMsgProcessingManager* manager = sharedManager;
    if (!manager) {
        qCWarning(lcProcessing) << "no message processing manager: info not queued";
        return false;
    }
    if (info.isEmpty()) {
        qCWarning(lcProcessing) << "empty message info refused";
        return false;
    }
    // An info over the size limit is refused for good, which is its handling: it is not "not queued".
    manager->addMsgInfo(info, receipt);
    return true;
}

void KVMsgProcessingManager::start() {
    if (KVMsgProcessingManager* manager = sharedManager) {
        manager->startProcessing();
    }
}

bool KVMsgProcessingManager::save() {
    KVMsgProcessingManager* manager = sharedManager;
    return manager && manager->saveQueue();
}

qsizetype KVMsgProcessingManager::infoSize(const QVariantMap& info) {
    return valueSize(info, 0);
}

bool KVMsgProcessingManager::addMsgInfo(QVariantMap info, MessageReceiptPtr receipt) {
    if (info.isEmpty()) {
        return false;
    }
    if (const qsizetype size = infoSize(info); size > kMaxInfoChars) {
        qCWarning(lcProcessing).nospace()
            << "a message of " << size << " characters from " << info.value(msginfo::kBuddyPid).toString()
            << " is over the limit of " << kMaxInfoChars << " and refused";
        confirmReceipt(receipt);
        return false;
    }
    // Every info gets its own local id before it is compared or stored: two equal texts of one second
    // stay two messages, and a block replayed after a kill finds the rows it stored. An info with a new
    // id cannot equal one already queued, so only the others are compared.
    bool fresh = false;
    if (info.value(kLocalId).toULongLong() == 0 && nextLocalId_) {
        info.insert(kLocalId, qulonglong(nextLocalId_()));
        fresh = true;
    }
    // Handing in never waits for a file: the queue file is rewritten whole, and a backlog arriving
    // while it was written took one write per info. The next pass takes all that came meanwhile.
    bool first = false;
    {
        std::lock_guard lock(inboxMutex_);
        first = inbox_.isEmpty();
        inbox_.append(Arrival{std::move(info), std::move(receipt), fresh});
    }
    if (first) {
        schedulePass();
    }
    return true;
}

void KVMsgProcessingManager::takeInboxLocked() {
    QList<Arrival> arrived;
    {
        std::lock_guard lock(inboxMutex_);
        arrived.swap(inbox_);
    }
    for (Arrival& arrival : arrived) {
        const qulonglong localId = arrival.info.value(kLocalId).toULongLong();
        if (isPush(arrival.info)) {
            pushes_.append(arrival.info);
        } else if (arrival.fresh || !pending_.contains(arrival.info)) {
            pending_.append(arrival.info);
            ++messagesToProcess_;
            queueDirty_ = true;
        }
        if (arrival.receipt) {
            // A push is never written: it has no server copy to let go of, so its receipt waits for the
            // store like any other (the block that carries it confirms it).
            receipts_.insert(localId, std::move(arrival.receipt));
        }
    }
}

qsizetype KVMsgProcessingManager::inboxSize() const {
    std::lock_guard lock(inboxMutex_);
    return inbox_.size();
}

void KVMsgProcessingManager::startProcessing() {
    {
        std::lock_guard lock(mutex_);
        ++listChanges_;
        if (!waiting_.isEmpty()) {
            pending_ = waiting_ + pending_;
            waiting_.clear();
            queueDirty_ = true;
        }
    }
    schedulePass();
}

bool KVMsgProcessingManager::saveQueue() {
    std::lock_guard lock(mutex_);
    takeInboxLocked();
    return writeQueueLocked();
}

void KVMsgProcessingManager::blockHandled() {
    {
        std::lock_guard lock(mutex_);
        if (stage_ != Stage::AwaitingAnswer) {
            return;
        }
        stage_ = Stage::Clearing;
        nextPass_.cancel();
    }
    // Counters and chats are saved by now: only from here on is the block no longer needed for a replay.
    // The queue file loses the block's infos first, then the block file goes. Both happen within the
    // pause before the next block, which is counted from the answer.
    const std::int64_t answeredAt = platform::Clock::instance().monotonicMs();
    processingQueue_.post([this, answeredAt] {
        {
            std::lock_guard lock(mutex_);
            if (stage_ != Stage::Clearing) {
                return;
            }
            if (writeQueueLocked()) {
                removeBlockFile();
            }
            stage_ = Stage::Idle;
        }
        const std::int64_t spent = platform::Clock::instance().monotonicMs() - answeredAt;
        schedulePass(std::max<std::int64_t>(0, settings_.nextBlockDelayMs - spent));
    });
}

int KVMsgProcessingManager::pendingCount() const {
    std::lock_guard lock(mutex_);
    return int(pending_.size() + pushes_.size() + inboxSize());
}

int KVMsgProcessingManager::waitingCount() const {
    std::lock_guard lock(mutex_);
    return int(waiting_.size());
}

QList<QVariantMap> KVMsgProcessingManager::queuedInfos() const {
    std::lock_guard lock(mutex_);
    QList<QVariantMap> infos = waiting_ + pending_ + pushes_;
    std::lock_guard inboxLock(inboxMutex_);
    for (const Arrival& arrival : inbox_) {
        infos.append(arrival.info);
    }
    return infos;
}

bool KVMsgProcessingManager::isIdle() const {
    std::lock_guard lock(mutex_);
    return stage_ == Stage::Idle && pending_.isEmpty() && pushes_.isEmpty() && inboxSize() == 0;
}

QString KVMsgProcessingManager::statistic() const {
    std::lock_guard lock(mutex_);
    return QStringLiteral(
               "operations: %1, total to process: %2, pending: %3, waiting: %4, new: %5, updated: %6, "
               "blocks: %7")
        .arg(saveQueue_.operationCount())
        .arg(messagesToProcess_)
        .arg(pending_.size() + pushes_.size() + inboxSize())
        .arg(waiting_.size())
        .arg(newMessages_)
        .arg(updatedMessages_)
        .arg(blocksStored_);
}

void KVMsgProcessingManager::schedulePass(std::int64_t delayMs) {
    if (delayMs <= 0) {
        processingQueue_.post([this] { pass(); });
        return;
    }
    std::lock_guard lock(mutex_);
    nextPass_ =
        platform::Clock::instance().callAfter(delayMs, processingQueue_.contextObject(), [this] { pass(); });
}

void KVMsgProcessingManager::pass() {
    QList<QVariantMap> block;
    {
        std::lock_guard lock(mutex_);
        // The queue file is written first, also while a block is in work, so nothing that was handed in
        // lives in memory only for longer than one pass. Taking a block needs no write: the file still
        // holds the block's infos, which a replay drops in favour of the block file.
        takeInboxLocked();
        if (queueDirty_) {
            writeQueueLocked();
        }
        // A block waiting for its retry or its answer keeps the call that ends the wait: infos that
        // arrive meanwhile must not cancel it, or a store that refused once is never tried again.
        if (stage_ != Stage::Idle) {
            return;
        }
        nextPass_.cancel();
        if (!pushes_.isEmpty()) {
            block.append(pushes_.takeFirst());
        } else {
            const qsizetype count = std::min<qsizetype>(pending_.size(), settings_.blockSize);
            block = pending_.mid(0, count);
            pending_.remove(0, count);
        }
        if (block.isEmpty()) {
            return;
        }
        // The block is now in both files until it is stored and handled.
        writeBlock(block);
        stage_ = Stage::Saving;
        blockListChanges_ = listChanges_;
    }
    saveQueue_.add([this, block](const platform::OperationHandle& operation) {
        finishBlock(block, saver_->saveBlock(block, operation));
    });
}

void KVMsgProcessingManager::finishBlock(const QList<QVariantMap>& block,
                                         const KVMsgBlockSaver::Result& result) {
    std::int64_t nextDelay = settings_.nextBlockDelayMs;
    bool announce = false;
    {
        std::lock_guard lock(mutex_);
        switch (result.outcome) {
        case KVMsgBlockSaver::Outcome::Finished:
        case KVMsgBlockSaver::Outcome::NothingGenerated: {
            // Stored, or refused for good: either way nothing of the block is wanted from the server.
            confirmWritten(block);
            ++blocksStored_;
            if (listChanges_ == blockListChanges_) {
                waiting_ += result.waitingForContact;
            } else if (!result.waitingForContact.isEmpty()) {
                // The lists changed while the block was saved, perhaps after its contacts were looked
                // up: waiting for the next change could hold these infos back for the whole run.
                pending_ = result.waitingForContact + pending_;
                queueDirty_ = true;
            }
            for (auto it = result.resultInfo.cbegin(); it != result.resultInfo.cend(); ++it) {
                const QVariantMap chat = it.value().toMap();
                newMessages_ += int(chat.value(QStringLiteral("new_incomming_messages")).toList().size() +
                                    chat.value(QStringLiteral("new_outgoing_messages")).toList().size());
                updatedMessages_ += int(chat.value(QStringLiteral("updated_messages")).toList().size());
            }
            retryDelayMs_ = 0;
            if (result.outcome == KVMsgBlockSaver::Outcome::Finished && !result.resultInfo.isEmpty()) {
                // The queue file still holds the block's infos; it is written once the block is answered
                // (a replay meanwhile drops them in favour of the block file).
                queueDirty_ = true;
                stage_ = Stage::AwaitingAnswer;
                announce = true;
                nextPass_ = platform::Clock::instance().callAfter(
                    settings_.answerTimeoutMs, processingQueue_.contextObject(), [this] { blockHandled(); });
            } else {
                if (writeQueueLocked()) {
                    removeBlockFile();
                }
                stage_ = Stage::Idle;
            }
            break;
        }
        case KVMsgBlockSaver::Outcome::Failed:
        case KVMsgBlockSaver::Outcome::Cancelled:
            // Nothing of the block was stored: it goes back to the head of the queue and is tried again
            // after a pause that grows while the store keeps refusing.
            qCWarning(lcProcessing) << "message block not stored, error" << result.errorCode
                                    << "- kept for a retry";
            if (block.size() == 1 && isPush(block.first())) {
                pushes_.prepend(block.first());
            } else {
                pending_ = block + pending_;
            }
            if (writeQueueLocked()) {
                removeBlockFile();
            }
            retryDelayMs_ = retryDelayMs_ == 0 ? settings_.retryDelayMs
                                               : std::min(retryDelayMs_ * 2, settings_.maxRetryDelayMs);
            nextDelay = retryDelayMs_;
            stage_ = Stage::RetryWait;
            nextPass_ =
                platform::Clock::instance().callAfter(nextDelay, processingQueue_.contextObject(), [this] {
                    {
                        std::lock_guard lock(mutex_);
                        if (stage_ == Stage::RetryWait) {
                            stage_ = Stage::Idle;
                        }
                    }
                    pass();
                });
            return;
        }
    }
    if (announce) {
        platform::NotificationCenter::instance().post(kMsgManagerNewMessagesAvailable, this,
                                                      {{QStringLiteral("content"), result.resultInfo}});
        return;
    }
    schedulePass(nextDelay);
}

void KVMsgProcessingManager::load() {
    std::lock_guard lock(mutex_);
    // The block in work comes first, in its own order, then the queue; the queue file was written before
    // the block was taken from it, so its copies of the block's infos are dropped.
    const QList<QVariantMap> block = readInfos(settings_.blockFilePath);
    const QList<QVariantMap> queued = readInfos(settings_.queueFilePath);
    pending_ = block;
    for (const QVariantMap& info : queued) {
        if (!block.contains(info)) {
            pending_.append(info);
        }
    }
    // An earlier version queued messages of any size: one over the limit would be tried for ever.
    const qsizetype before = pending_.size();
    pending_.removeIf([](const QVariantMap& info) { return infoSize(info) > kMaxInfoChars; });
    if (pending_.size() != before) {
        qCWarning(lcProcessing) << before - pending_.size() << "queued messages over the size limit refused";
        queueDirty_ = true;
    }
    messagesToProcess_ = int(pending_.size());
}

bool KVMsgProcessingManager::writeQueueLocked() {
    const QList<QVariantMap> all = waiting_ + pending_;
    if (all.isEmpty()) {
        const bool removed =
            !QFile::exists(settings_.queueFilePath) || QFile::remove(settings_.queueFilePath);
        queueDirty_ = !removed;
        return removed;
    }
    QString error;
    if (!platform::AtomicFile::write(settings_.queueFilePath, msginfo::encode(all), &error)) {
        qCWarning(lcProcessing) << "message queue not saved:" << error;
        queueDirty_ = true;
        return false;
    }
    queueDirty_ = false;
    confirmWritten(all);
    return true;
}

void KVMsgProcessingManager::confirmWritten(const QList<QVariantMap>& infos) {
    for (const QVariantMap& info : infos) {
        if (receipts_.isEmpty()) {
            return;
        }
        if (MessageReceiptPtr receipt = receipts_.take(info.value(kLocalId).toULongLong())) {
            receipt->confirm();
        }
    }
}

bool KVMsgProcessingManager::writeBlock(const QList<QVariantMap>& block) {
    QString error;
    if (!platform::AtomicFile::write(settings_.blockFilePath, msginfo::encode(block), &error)) {
        qCWarning(lcProcessing) << "message block not saved:" << error;
        return false;
    }
    confirmWritten(block);
    return true;
}

void KVMsgProcessingManager::removeBlockFile() {
    if (QFile::exists(settings_.blockFilePath) && !QFile::remove(settings_.blockFilePath)) {
        qCWarning(lcProcessing) << "message block file not removed";
    }
}
