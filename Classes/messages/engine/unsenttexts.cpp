#include "Classes/messages/engine/unsenttexts.h"

#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgkinds.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUnsent, "tivra.messages.unsent")

using namespace msginfo;

namespace {

constexpr auto kTextType = std::int32_t(MCMsgType::Text);

} // namespace

KVUnsentTexts::KVUnsentTexts(const MessageDatabase* store, const QList<QVariantMap>& queued) {
    if (store && store->isOpen()) {
        for (const KVMessage& row : store->read().outgoingNew(kTextType)) {
            candidates_.insert(row.localId, {row.peerBuddyPID, row.type});
        }
    }
    // The queue after the store: its infos are newer, in the order they were handed in.
    for (const QVariantMap& info : queued) {
        const std::uint64_t id = info.value(kLocalId).toULongLong();
        if (id == 0) {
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
        if (info.value(kIsOutgoing).toBool() && info.value(kType).toInt() == kTextType &&
            (state == info.cend() || state->toInt() == int(MCMsgState::New))) {
            candidates_.insert(id, {info.value(kBuddyPid).toString(), kTextType});
        }
    }
}

void KVUnsentTexts::noteRestored(const QList<quint64>& waiting, const QList<quint64>& left) {
    std::lock_guard lock(mutex_);
    for (quint64 id : waiting) {
        known_.insert(id);
    }
    for (quint64 id : left) {
        known_.insert(id);
    }
}

int KVUnsentTexts::failTextsThatNeverLeft(const QString& accountKey) {
    if (done_.contains(accountKey)) {
        return 0;
    }
    done_.insert(accountKey);
    QSet<std::uint64_t> known;
    {
        std::lock_guard lock(mutex_);
        known = known_;
    }
    int failed = 0;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        if (profileUidFromPid(it->pid) != accountKey) {
            ++it;
            continue;
        }
        if (!known.contains(it.key())) {
            // The update follows the row's own info through the queue, so it lands on the stored row.
            KVMsgProcessingManager::processMessageWithInfo({{kLocalId, qulonglong(it.key())},
                                                            {kBuddyPid, it->pid},
                                                            {kType, it->type},
                                                            {kIsOutgoing, true},
                                                            {kState, int(MCMsgState::Failed)},
                                                            {kStatusCode, MCMsgResult::Failed},
                                                            {kMarkAsUpdate, true}});
            ++failed;
        }
        it = candidates_.erase(it);
    }
    if (failed > 0) {
        qCInfo(lcUnsent) << failed << "texts of" << accountKey
                         << "never left before the last end: marked failed";
    }
    return failed;
}
