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

void KVUnsentTexts::update(std::uint64_t id, const Candidate& text, MCMsgState state, std::int32_t result) {
    // The update follows the row's own info through the queue, so it lands on the stored row.
    QVariantMap info{{kLocalId, qulonglong(id)}, {kBuddyPid, text.pid}, {kType, text.type},
                     {kIsOutgoing, true},        {kState, int(state)},  {kStatusCode, result},
                     {kMarkAsUpdate, true}};
    if (text.link && state == MCMsgState::Sent) {
        info.insert(kSkipNotification, true);
    }
    KVMsgProcessingManager::processMessageWithInfo(info);
}

void KVUnsentTexts::noteRestored(const QList<quint64>& waiting, const QList<quint64>& left,
                                 const QList<QPair<quint64, quint32>>& answered) {
    std::lock_guard lock(mutex_);
    for (quint64 id : waiting) {
        waiting_.insert(id);
    }
    for (quint64 id : left) {
        left_.insert(id);
    }
    for (const QPair<quint64, quint32>& answer : answered) {
        answered_.insert(answer.first, answer.second);
    }
}

bool KVUnsentTexts::answer(std::uint64_t reference, quint32 status) {
    auto it = resent_.find(reference);
    if (it == resent_.end()) {
        it = candidates_.find(reference);
        if (it == candidates_.end()) {
            return false;
        }
    }
    update(reference, *it, status == 0 ? MCMsgState::Delivered : MCMsgState::Failed, MCMsgResult::OK);
    resent_.remove(reference);
    candidates_.remove(reference);
    return true;
}

int KVUnsentTexts::settle(const QString& accountKey) {
    if (done_.contains(accountKey)) {
        return 0;
    }
    done_.insert(accountKey);
    // Only a KVIM account keeps saved texts: a UVO text or link from an earlier run that no answer
    // reached is never known to have left.
    const bool kvim = accountKey.endsWith(QLatin1String("|mmp"));
    QSet<std::uint64_t> waiting;
    QSet<std::uint64_t> left;
    QHash<std::uint64_t, quint32> answered;
    if (kvim) {
        std::lock_guard lock(mutex_);
        waiting = waiting_;
        left = left_;
        answered = answered_;
    }
    int failed = 0;
    int settled = 0;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        if (profileUidFromPid(it->pid) != accountKey) {
            ++it;
            continue;
        }
        const std::uint64_t id = it.key();
        MCMsgState state = MCMsgState::Failed;
        std::int32_t result = MCMsgResult::Failed;
        if (waiting.contains(id)) {
            state = MCMsgState::New; // its account sends it and reports the answer
            resent_.insert(id, *it);
        } else if (const auto answer = answered.constFind(id); answer != answered.cend()) {
            // As the answer would have marked it in that run.
            state = *answer == 0 ? MCMsgState::Delivered : MCMsgState::Failed;
            result = MCMsgResult::OK;
        } else if (left.contains(id)) {
            // Its answer went with the connection.
            state = MCMsgState::Sent;
            result = MCMsgResult::OK;
        }
        if (state != MCMsgState::New) {
            update(id, *it, state, result);
            ++settled;
            failed += result == MCMsgResult::Failed ? 1 : 0;
        }
        it = candidates_.erase(it);
    }
    if (settled > 0) {
        qCInfo(lcUnsent) << settled << "texts and links of" << accountKey
                         << "had no outcome after the last end;" << failed
                         << "never known to leave: marked failed";
    }
    return failed;
}
