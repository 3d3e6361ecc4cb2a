#include "Classes/messages/engine/unsenttexts.h"

#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgkinds.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUnsent, "tivra.messages.unsent")

using namespace msginfo;

namespace {

constexpr auto kTextType = std::int32_t(MCMsgType::Text);

bool isLinkType(std::int32_t type) {
    return type == std::int32_t(MCMsgType::Photo) || type == std::int32_t(MCMsgType::Video);
}

// A photo's or video's link that an account took: the row is done on the host and still waits for the
// network's answer ("sent", or in progress again after Try Again).
bool isHandedOverLink(std::int32_t type, std::int32_t fileState, std::int32_t state, std::int32_t result) {
    return isLinkType(type) && fileState == int(MCFileMessageState::Done) &&
           (state == int(MCMsgState::Sent) || state == int(MCMsgState::InProgress)) &&
           result == MCMsgResult::HandedOver;
}

// Whether a later info of a handed-over link says that it no longer waits (answered, failed, removed).
bool endsHandOver(const QVariantMap& info) {
    const auto state = info.constFind(kState);
    if (state != info.cend() && state->toInt() != int(MCMsgState::Sent) &&
        state->toInt() != int(MCMsgState::InProgress)) {
        return true;
    }
    const auto result = info.constFind(kStatusCode);
    return result != info.cend() && result->toInt() != MCMsgResult::HandedOver;
}

} // namespace

KVUnsentTexts::KVUnsentTexts(const MessageDatabase* store, const QList<QVariantMap>& queued) {
    if (store && store->isOpen()) {
        const MessageDatabase::Reader reader = store->read();
        for (const KVMessage& row : reader.outgoingNew(kTextType)) {
            candidates_.insert(row.localId, {row.peerBuddyPID, row.type});
        }
        for (const KVMessage& row : reader.outgoingHandedOver()) {
            if (isHandedOverLink(row.type, row.fileMessageState, row.state, row.result)) {
                candidates_.insert(row.localId, {row.peerBuddyPID, row.type, true});
            }
        }
    }
    // The queue after the store: its infos are newer, in the order they were handed in.
    for (const QVariantMap& info : queued) {
        const std::uint64_t id = info.value(kLocalId).toULongLong();
        if (id == 0) {
            continue;
        }
        const std::int32_t type = info.value(kType).toInt();
        if (info.value(kIsOutgoing).toBool() &&
            isHandedOverLink(type, info.value(kFileMessageState, -1).toInt(), info.value(kState, -1).toInt(),
                             info.value(kStatusCode).toInt())) {
            candidates_.insert(id, {info.value(kBuddyPid).toString(), type, true});
            continue;
        }
        if (const auto link = candidates_.constFind(id); link != candidates_.cend() && link->link) {
            if (endsHandOver(info)) {
                candidates_.erase(link);
            }
            continue;
        }
        const bool update = info.value(kMarkAsUpdate).toBool() || candidates_.contains(id);
        const auto state = info.constFind(kState);
        if (update) {
            if (state != info.cend() && state->toInt() != int(MCMsgState::New)) {
                candidates_.remove(id);
            }
            continue;
        }
        if (info.value(kIsOutgoing).toBool() && type == kTextType &&
            (state == info.cend() || state->toInt() == int(MCMsgState::New))) {
            candidates_.insert(id, {info.value(kBuddyPid).toString(), kTextType});
        }
    }
}

void KVUnsentTexts::noteRestored(const QList<quint64>& waiting, const QList<quint64>& left) {
    std::lock_guard lock(mutex_);
    for (quint64 id : waiting) {
        waiting_.insert(id);
    }
    for (quint64 id : left) {
        left_.insert(id);
    }
}

int KVUnsentTexts::failTextsThatNeverLeft(const QString& accountKey) {
    if (done_.contains(accountKey)) {
        return 0;
    }
    done_.insert(accountKey);
    QSet<std::uint64_t> waiting;
    QSet<std::uint64_t> left;
    {
        std::lock_guard lock(mutex_);
        waiting = waiting_;
        left = left_;
    }
    int failed = 0;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        if (profileUidFromPid(it->pid) != accountKey) {
            ++it;
            continue;
        }
        // The update follows the row's own info through the queue, so it lands on the stored row.
        QVariantMap update{{kLocalId, qulonglong(it.key())},
                           {kBuddyPid, it->pid},
                           {kType, it->type},
                           {kIsOutgoing, true},
                           {kMarkAsUpdate, true}};
        if (!waiting.contains(it.key()) && !left.contains(it.key())) {
            update.insert(kState, int(MCMsgState::Failed));
            update.insert(kStatusCode, MCMsgResult::Failed);
            KVMsgProcessingManager::processMessageWithInfo(update);
            ++failed;
        } else if (it->link && left.contains(it.key())) {
            // A link that left waits for no answer any more (that went with the connection); one that
            // still waits to be sent gets its answer once the account sends it again.
            update.insert(kState, int(MCMsgState::Sent));
            update.insert(kStatusCode, MCMsgResult::OK);
            update.insert(kSkipNotification, true);
            KVMsgProcessingManager::processMessageWithInfo(update);
        }
        it = candidates_.erase(it);
    }
    if (failed > 0) {
        qCInfo(lcUnsent) << failed << "texts and links of" << accountKey
                         << "never left before the last end: marked failed";
    }
    return failed;
}
