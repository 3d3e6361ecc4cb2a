#include "Classes/messages/conversations/mcconversationmodelhelper.h"

#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgsaveoperation.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <QFile>
#include <atomic>

using namespace msginfo;

namespace {
std::atomic<MCConversationModelHelper*> sharedHelper{nullptr};
}

// The counts waiting for the writer: only the newest are written.
struct MCConversationModelHelper::Saving {
    std::mutex mutex;
    std::optional<unreadcounts::Metadata> waiting;
    std::atomic<bool> lastOk{true};
};

MCConversationModelHelper::MCConversationModelHelper(QString filePath)
    : filePath_(std::move(filePath)), metadata_(unreadcounts::load(filePath_)),
      saving_(std::make_shared<Saving>()) {
    isLoaded_ = QFile::exists(filePath_);
    auto& center = platform::NotificationCenter::instance();
    // Null contexts: both arrive on the main thread, where the chats are.
    subscriptions_.push_back(
        center.subscribe(kConversationModelCollectionLoadedNotification, nullptr,
                         [this](const platform::Notification&) { mergeWithConversationModels(); }));
    subscriptions_.push_back(center.subscribe(
        kConversationModelDidClearHistoryNotification, nullptr, [this](const platform::Notification& n) {
            const auto model = n.userInfo.value(QStringLiteral("model")).value<ConversationModelPtr>();
            if (model) {
                setImCount(0, model->buddyPID());
            }
        }));
    // Our own message is the chat's newest the moment it leaves, not only once the store hands it back
    // at the next start.
    subscriptions_.push_back(
        center.subscribe(kMsgSentNotification, nullptr, [this](const platform::Notification& n) {
            const auto* sent = static_cast<const MCMsg*>(n.sender);
            if (!sent || sent->isService() || sent->isFake() || sent->peerBuddyPID().isEmpty()) {
                return;
            }
            // A detached copy for the chat list, never the open chat's own object.
            const QString pid = sent->peerBuddyPID();
            setLastMsg(MCMsg::wrap(sent->row()), pid);
            // The chat list orders its rows by the newest message's time.
            if (const ConversationModelPtr model =
                    ConversationModelCollection::collection()->modelForPid(pid)) {
                platform::NotificationCenter::instance().post(
                    kConversationModelDidLoadLastMessageNotification, model.get());
            }
        }));
}

MCConversationModelHelper::~MCConversationModelHelper() = default;

bool MCConversationModelHelper::lastSaveSucceeded() const {
    return saving_->lastOk;
}

void MCConversationModelHelper::flush() {
    if (writer_) {
        writer_->drain();
    }
}

QList<ConversationModelPtr> MCConversationModelHelper::visibleConversationModels() const {
    const QStringList pids = visiblePids();
    QList<ConversationModelPtr> models;
    ConversationModelCollection* collection = ConversationModelCollection::collection();
    for (const QString& pid : pids) {
        if (ConversationModelPtr model = collection->modelForPid(pid)) {
            models.append(model);
        }
    }
    return models;
}

void MCConversationModelHelper::setImCount(std::uint32_t count, const QString& pid) {
    if (const ConversationModelPtr model = ConversationModelCollection::collection()->modelForPid(pid)) {
        model->setImCount(count);
    }
}

void MCConversationModelHelper::mergeWithConversationModels() {
    if (isLoaded_) {
        return;
    }
    isLoaded_ = true;
    const QList<ConversationModelPtr> models = ConversationModelCollection::collection()->models();
    // With no chats there is nothing to merge, and no file to write: a merge at a later start, of the
    // chats there are by then, counts the same.
    if (models.isEmpty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (const ConversationModelPtr& model : models) {
            const QString pid = model->buddyPID();
            if (pid.trimmed().isEmpty()) {
                continue;
            }
            bool visible = model->isVisibleInChats().value_or(false);
            std::uint32_t unread = model->unreadCount();
            const auto it = metadata_.constFind(pid);
            if (it != metadata_.cend()) {
                visible = it->isVisibleInChats.value_or(false);
                unread += it->count.value_or(0);
            }
            ChatMetadata& entry = metadata_[pid];
            entry.count = unread;
            entry.isVisibleInChats = visible;
        }
    }
    changed({});
}

MCConversationModelHelper* MCConversationModelHelper::shared() {
    return sharedHelper.load();
}

void MCConversationModelHelper::setShared(MCConversationModelHelper* helper) {
    sharedHelper.store(helper);
}

std::uint32_t MCConversationModelHelper::unreadMessagesCountForPid(const QString& pid) const {
    std::lock_guard lock(mutex_);
    return metadata_.value(pid).count.value_or(0);
}

std::uint32_t MCConversationModelHelper::totalUnreadCount() const {
    std::lock_guard lock(mutex_);
    std::uint32_t total = 0;
    for (const ChatMetadata& entry : metadata_) {
        total += entry.count.value_or(0);
    }
    return total;
}

bool MCConversationModelHelper::isVisibleInChats(const QString& pid) const {
    std::lock_guard lock(mutex_);
    return metadata_.value(pid).isVisibleInChats.value_or(false);
}

QStringList MCConversationModelHelper::visiblePids() const {
    std::lock_guard lock(mutex_);
    QStringList pids;
    for (auto it = metadata_.cbegin(); it != metadata_.cend(); ++it) {
        if (it->isVisibleInChats.value_or(false)) {
            pids.append(it.key());
        }
    }
    pids.sort();
    return pids;
}

std::optional<std::uint64_t> MCConversationModelHelper::lastMsgLocalId(const QString& pid) const {
    std::lock_guard lock(mutex_);
    return metadata_.value(pid).lastMsgLocalId;
}

void MCConversationModelHelper::setUnreadMessagesCount(std::uint32_t count, const QString& pid) {
    if (pid == visiblePid_ || count == 0) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ChatMetadata& entry = metadata_[pid];
        entry.count = entry.count.value_or(0) + count;
        entry.isVisibleInChats = true;
    }
    // A chat on a screen, in front or not, adds what arrives to its history, and that counts it.
    const ConversationModelPtr model = ConversationModelCollection::collection()->modelForPid(pid);
    if (model && !model->isShownOnScreen()) {
        model->addToImCount(count);
    }
}

void MCConversationModelHelper::setCounterForMessages(const QVariantMap& content) {
    // The pipeline made the rows of new chats; their models exist before the counts reach them.
    ConversationModelCollection::collection()->addRequierdModelsForPids(content.keys());
    QStringList pids;
    {
        std::lock_guard lock(mutex_);
        for (auto it = content.cbegin(); it != content.cend(); ++it) {
            const QString& pid = it.key();
            const QVariantMap chat = it.value().toMap();
            const QVariantList incoming = chat.value(kNewIncomingMessages).toList();
            const QVariantList outgoing = chat.value(kNewOutgoingMessages).toList();
            const QVariantList updated = chat.value(kUpdatedMessages).toList();
            setUnreadMessagesCount(std::uint32_t(incoming.size()), pid);
            // A new chat, or one that a replayed block brings back, belongs in the chat list.
            bool show = !incoming.isEmpty() || !outgoing.isEmpty();
            for (const QVariant& info : updated) {
                const QVariantMap map = info.toMap();
                show = show || (!map.value(kMarkAsUpdate).toBool() && !isOutgoing(map));
            }
            if (show) {
                metadata_[pid].isVisibleInChats = true;
            }
            updateLastMsgFromMessages(incoming + outgoing + updated, pid);
            pids.append(pid);
        }
    }
    changed(pids);
}

void MCConversationModelHelper::updateLastMsgFromMessages(const QVariantList& infos, const QString& pid) {
    const QVariantMap* newest = nullptr;
    QList<QVariantMap> maps;
    maps.reserve(infos.size());
    for (const QVariant& info : infos) {
        maps.append(info.toMap());
    }
    // Newest by date; of texts of one instant the later in the block, which holds them in arrival order.
    // (Their local ids may come from archive ids, which say nothing of order.)
    for (const QVariantMap& map : maps) {
        if (!newest || map.value(kDate).toDateTime() >= newest->value(kDate).toDateTime()) {
            newest = &map;
        }
    }
    if (!newest || localId(*newest) == 0 || !newest->value(kDate).toDateTime().isValid()) {
        return;
    }
    const QDateTime time = newest->value(kDate).toDateTime();
    if (!acceptLastMsg(localId(*newest), time, pid)) {
        return;
    }
    const ConversationModelPtr model = ConversationModelCollection::collection()->modelForPid(pid);
    if (!model) {
        return;
    }
    const MCMsgPtr shown = model->isLastMsgLoaded() ? model->lastMsg() : nullptr;
    if (shown && shown->time() > time) {
        return;
    }
    // A detached copy for the chat list, never one of an open chat's objects.
    KVMessage row;
    KVMsgStoreAgent::fillLight(row, *newest);
    row.peerBuddyPID = pid;
    // The block holds the text as the network sent it; the chat list shows it as the store keeps it.
    if (!row.outgoing) {
        row.text = MCTextImAgent::prepareMsgText(row.text);
    }
    model->setLastMsg(MCMsg::wrap(row));
}

bool MCConversationModelHelper::acceptLastMsg(std::uint64_t localId, const QDateTime& time,
                                              const QString& pid) {
    std::lock_guard lock(mutex_);
    const auto known = lastMsgTimes_.constFind(pid);
    if (known != lastMsgTimes_.cend() && known->isValid() && *known > time) {
        return false;
    }
    lastMsgTimes_.insert(pid, time);
    metadata_[pid].lastMsgLocalId = localId;
    return true;
}

void MCConversationModelHelper::setLastMsg(std::uint64_t localId, const QDateTime& time, const QString& pid) {
    acceptLastMsg(localId, time, pid);
}

void MCConversationModelHelper::setLastMsg(const MCMsgPtr& message, const QString& pid) {
    if (!message) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        lastMsgTimes_.insert(pid, message->time());
        metadata_[pid].lastMsgLocalId = message->localId();
    }
    if (const ConversationModelPtr model = ConversationModelCollection::collection()->modelForPid(pid)) {
        model->setLastMsg(message);
    }
    changed({pid});
}

void MCConversationModelHelper::clearCounterForPid(const QString& pid) {
    // A chat read while it has no stored message leaves the chat list.
    const ConversationModelPtr model = ConversationModelCollection::collection()->modelForPid(pid);
    if (model && model->isEmpty()) {
        removeConversationModelMetadataForPid(pid);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        auto it = metadata_.find(pid);
        if (it == metadata_.end() || it->count.value_or(0) == 0) {
            return;
        }
        it->count = 0;
    }
    changed({pid});
}

void MCConversationModelHelper::setVisibleInChatList(bool visible, const QString& pid,
                                                     bool resetUnreadCounter) {
    {
        std::lock_guard lock(mutex_);
        ChatMetadata& entry = metadata_[pid];
        entry.isVisibleInChats = visible;
        if (resetUnreadCounter) {
            entry.count = 0;
        }
    }
    changed({pid});
}

void MCConversationModelHelper::showInChatList(const QStringList& pids) {
    if (pids.isEmpty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (const QString& pid : pids) {
            metadata_[pid].isVisibleInChats = true;
        }
    }
    changed(pids);
}

void MCConversationModelHelper::resetAllUnreadCounters() {
    {
        std::lock_guard lock(mutex_);
        for (ChatMetadata& entry : metadata_) {
            if (entry.count) {
                entry.count = 0;
            }
        }
    }
    changed({});
}

void MCConversationModelHelper::closeAllModels(bool resetCounters) {
    {
        std::lock_guard lock(mutex_);
        for (ChatMetadata& entry : metadata_) {
            entry.isVisibleInChats = false;
            if (resetCounters) {
                entry.count = 0;
            }
        }
    }
    changed({});
}

void MCConversationModelHelper::removeConversationModelMetadataForPid(const QString& pid) {
    {
        std::lock_guard lock(mutex_);
        if (!metadata_.remove(pid)) {
            return;
        }
        lastMsgTimes_.remove(pid);
    }
    changed({pid});
}

void MCConversationModelHelper::removeConversationModelMetadataForProfile(const QString& profileUid) {
    QStringList pids;
    {
        std::lock_guard lock(mutex_);
        for (auto it = metadata_.begin(); it != metadata_.end();) {
            if (profileUidFromPid(it.key()) == profileUid) {
                pids.append(it.key());
                lastMsgTimes_.remove(it.key());
                it = metadata_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!pids.isEmpty()) {
        changed(pids);
    }
}

void MCConversationModelHelper::removeAllMetadata() {
    {
        std::lock_guard lock(mutex_);
        metadata_.clear();
        lastMsgTimes_.clear();
    }
    changed({});
}

void MCConversationModelHelper::capUnreadCounts(const std::function<std::uint32_t(const QString&)>& stored) {
    QStringList lowered;
    {
        std::lock_guard lock(mutex_);
        for (auto it = metadata_.begin(); it != metadata_.end(); ++it) {
            const std::uint32_t count = it.value().count.value_or(0);
            if (count == 0) {
                continue;
            }
            const std::uint32_t held = stored(it.key());
            if (held < count) {
                it.value().count = held;
                lowered.append(it.key());
            }
        }
    }
    if (!lowered.isEmpty()) {
        changed(lowered);
    }
}

void MCConversationModelHelper::changed(const QStringList& pids) {
    unreadcounts::Metadata copy;
    {
        std::lock_guard lock(mutex_);
        copy = metadata_;
    }
    // The file is only ever replaced whole: a kill leaves the old counts or the new ones. A disk that
    // stalls holds up the writer, never the main thread.
    bool posted = false;
    {
        std::lock_guard lock(saving_->mutex);
        posted = saving_->waiting.has_value();
        saving_->waiting = std::move(copy);
    }
    if (!posted) {
        auto write = [saving = saving_, path = filePath_] {
            std::optional<unreadcounts::Metadata> counts;
            {
                std::lock_guard lock(saving->mutex);
                counts.swap(saving->waiting);
            }
            if (counts) {
                saving->lastOk = unreadcounts::save(path, *counts);
            }
        };
        // Started with the first change: a start that changes no count starts no thread.
        if (!writer_) {
            writer_ = std::make_unique<platform::SerialQueue>(QStringLiteral("unread counts"));
        }
        if (!writer_->post(write)) {
            write(); // the writer has stopped with the process: written here, as the last counts
        }
    }
    const QVariantMap userInfo = pids.isEmpty() ? QVariantMap{} : QVariantMap{{QStringLiteral("pids"), pids}};
    platform::runOnMainQueue([userInfo] {
        platform::NotificationCenter::instance().post(kUpdateUnreadMessageCountsNotification, nullptr,
                                                      userInfo);
    });
}
