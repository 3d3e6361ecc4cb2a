/*
 * Reads messages from the store and hands them out as shared objects, and deletes rows. Every
 * lookup that returns messages ends in wrapped(), which on the main thread gives callers the same
 * live object for the same local id. The cache holds weak references and is used without a lock,
 * so it is touched on the main thread only; other threads get a new object per call. Deletions go
 * to the store first and reach the cache once the write reported Ok.
 */
#include "Classes/messages/history/kvmessagemanager.h"

#include "platform/foundation/queues.h"

namespace {
// Atomic because it can be read on one thread while another sets it; it holds a plain pointer and
// owns nothing.
std::atomic<KVMessageManager*> sharedManager{nullptr};
}

KVMessageManager::KVMessageManager(std::shared_ptr<MessageDatabase> store) : store_(std::move(store)) {}

KVMessageManager* KVMessageManager::shared() {
    return sharedManager.load();
}

void KVMessageManager::setShared(KVMessageManager* manager) {
    sharedManager.store(manager);
}

// A lookup that found no row comes in as nullopt and leaves as null, so callers must check the
// result.
MCMsgPtr KVMessageManager::wrapped(const std::optional<KVMessage>& row) {
    if (!row) {
        return nullptr;
    }
    if (!platform::isMainThread()) {
        return MCMsg::wrap(*row);
    }
    // One object per message on the main thread: a cached one is live and at least as new as the store.
    if (const MCMsgPtr cached = cache_.value(row->localId).lock()) {
        return cached;
    }
    MCMsgPtr message = MCMsg::wrap(*row);
    // Replaces an expired entry of the same id, if there is one; the caller's pointer, not the
    // cache, keeps the message alive.
    cache_.insert(row->localId, message);
    return message;
}

// Makes later main-thread lookups return this very object. Id 0 is refused, since messages without
// an id would all share one key.
void KVMessageManager::adopt(const MCMsgPtr& message) {
    if (message && message->localId() != 0 && platform::isMainThread()) {
        cache_.insert(message->localId(), message);
    }
}

QList<MCMsgPtr> KVMessageManager::wrapped(const QList<KVMessage>& rows) {
    QList<MCMsgPtr> messages;
    messages.reserve(rows.size());
    for (const KVMessage& row : rows) {
        messages.append(wrapped(std::optional<KVMessage>(row)));
    }
    return messages;
}

MCMsgPtr KVMessageManager::getByLocalId(std::uint64_t localId) {
    if (platform::isMainThread()) {
        // A live object answers without a store read; an unknown id yields an empty weak pointer,
        // whose lock() is null.
        if (const MCMsgPtr cached = cache_.value(localId).lock()) {
            return cached;
        }
    }
    return wrapped(store_->read().message(localId));
}

QList<MCMsgPtr> KVMessageManager::getByLocalIds(const QList<std::uint64_t>& localIds) {
    if (localIds.isEmpty()) {
        return {};
    }
    return wrapped(store_->read().messages(localIds));
}

MCMsgPtr KVMessageManager::getByMsgId(std::uint32_t msgId) {
    return wrapped(store_->read().messageByMsgId(msgId));
}

MCMsgPtr KVMessageManager::getMsgByDate(const QDateTime& date, const QString& archiveId, const QString& pid) {
    // The archive id takes precedence: when it is given, the date is ignored.
    if (!archiveId.isEmpty()) {
        return wrapped(store_->read().messageByArchiveId(pid, archiveId));
    }
    return wrapped(store_->read().messageByTime(pid, date));
}

QList<MCMsgPtr> KVMessageManager::getMessagesBefore(const QDateTime& date, std::uint64_t localId, int limit,
                                                    const QString& pid) {
    return wrapped(store_->read().pageBefore(pid, date, localId, limit));
}

MCMsgPtr KVMessageManager::lastMessage(const QString& pid) {
    return wrapped(store_->read().lastMessage(pid));
}

int KVMessageManager::getMsgCountForPid(const QString& pid, const QDateTime& before) {
    return store_->read().count(pid, before, true);
}

int KVMessageManager::getTotalImCountForPid(const QString& pid) {
    return store_->read().count(pid, {}, false);
}

bool KVMessageManager::isMicropostExistWithId(std::uint64_t postId) {
    return store_->read().micropostExists(postId);
}

bool KVMessageManager::removeMessage(std::uint64_t localId) {
    const bool removed = store_->write([&](MessageDatabase::Transaction& txn) {
        return txn.removeMessage(localId);
    }) == StoreStatus::Ok;
    if (removed && platform::isMainThread()) {
        cache_.remove(localId);
    }
    return removed;
}

bool KVMessageManager::removeMessages(const QList<MCMsgPtr>& messages) {
    const bool removed = store_->write([&](MessageDatabase::Transaction& txn) {
        for (const MCMsgPtr& message : messages) {
            // Null entries are skipped; the first row that fails ends the loop.
            if (message && !txn.removeMessage(message->localId())) {
                return false;
            }
        }
        return true;
    }) == StoreStatus::Ok;
    if (removed && platform::isMainThread()) {
        for (const MCMsgPtr& message : messages) {
            if (message) {
                cache_.remove(message->localId());
            }
        }
    }
    return removed;
}

bool KVMessageManager::removeHistoryForPid(const QString& pid) {
    if (pid.isEmpty()) {
        return false;
    }
    const bool removed = store_->write([&](MessageDatabase::Transaction& txn) {
        return txn.removeMessagesForPid(pid);
    }) == StoreStatus::Ok;
    if (removed && platform::isMainThread()) {
        cache_.removeIf([&](const auto& entry) {
            const MCMsgPtr message = entry.value().lock();
            // Expired entries of any chat are swept out too, as their pid can no longer be read.
            return !message || message->peerBuddyPID() == pid;
        });
    }
    return removed;
}
