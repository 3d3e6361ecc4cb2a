#include "Classes/messages/processing/msgsaveoperation.h"

#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/messages/processing/msgkinds.h"

#include <QLoggingCategory>
#include <cctype>

Q_LOGGING_CATEGORY(lcSave, "tivra.messages.save")

using namespace msginfo;

namespace {

// The local id that an archive id stands for: the value of the hexadecimal digits it begins with
// (after blanks, an optional "0x"), 0 when it begins with none or they do not fit 64 bits.
std::uint64_t localIdFromArchiveId(const QString& archiveId) {
    QString text = archiveId.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text = text.mid(2);
    }
    qsizetype digits = 0;
    while (digits < text.size() &&
           isxdigit(text.at(digits).unicode() < 128 ? text.at(digits).toLatin1() : 'g')) {
        ++digits;
    }
    bool ok = false;
    const std::uint64_t value = text.left(digits).toULongLong(&ok, 16);
    return ok ? value : 0;
}

QVariantMap decodeDictionary(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    const auto infos = msginfo::decode(bytes);
    return infos && infos->size() == 1 ? infos->first() : QVariantMap{};
}

} // namespace

// The agent's hooks

int KVMsgStoreAgent::processingFlags(std::int32_t, int sourceType, bool) const {
    return sourceType == int(MCMsgSource::Push) ? FindDuplicate : FindDuplicate | UpdateDuplicate;
}

bool KVMsgStoreAgent::shouldProcessMsgInfo(const QVariantMap&) const {
    return true;
}

std::optional<KVMessage> KVMsgStoreAgent::findDuplicate(const MessageDatabase::Reader& store,
                                                        const QVariantMap& info) const {
    if (messageType(info) == std::int32_t(MCMsgType::Micropost)) {
        const std::uint64_t postId =
            postIdFromHalves(info.value(kMicropostId1).toUInt(), info.value(kMicropostId2).toUInt());
        if (postId != 0) {
            return store.micropostByPostId(postId);
        }
        // No post id (an outgoing reply carries only the id of the post it answers): every such post
        // has id 0, so a search by it would take each new reply for the first one and drop it. Such a
        // post is found as any other message is, by its archive or local id.
    }
    const QString pid = info.value(kBuddyPid).toString();
    const QString archiveId = info.value(kArchiveId).toString().trimmed();
    if (!archiveId.isEmpty()) {
        return store.messageByArchiveId(pid, archiveId);
    }
    // Without an archive id only the message's own local id identifies it; a search by the chat alone
    // would match any of its messages.
    const std::uint64_t id = localId(info);
    if (id == 0) {
        return std::nullopt;
    }
    std::optional<KVMessage> row = store.message(id);
    if (row && row->peerBuddyPID != pid) {
        return std::nullopt;
    }
    return row;
}

void KVMsgStoreAgent::updateMessage(KVMessage& row, const QVariantMap& info) const {
    doUpdateMessage(row, info);
    const QDateTime date = info.value(kDate).toDateTime();
    if (date.isValid()) {
        row.time = date.toUTC();
    }
}

void KVMsgStoreAgent::doUpdateMessage(KVMessage&, const QVariantMap&) const {}

bool KVMsgStoreAgent::fillNewMessage(KVMessage& row, const QVariantMap& info) const {
    fillLight(row, info);
    const QVariantMap extra = info.value(kOperationInfo).toMap();
    if (!extra.isEmpty()) {
        QVariantMap operationInfo = decodeDictionary(row.operationInfo);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            operationInfo.insert(it.key(), it.value());
        }
        row.operationInfo = msginfo::encode({operationInfo});
    }
    return true;
}

void KVMsgStoreAgent::fillLight(KVMessage& row, const QVariantMap& info) {
    if (auto it = info.constFind(kDate); it != info.cend() && it->toDateTime().isValid()) {
        row.time = it->toDateTime().toUTC();
    }
    if (auto it = info.constFind(kArchiveId); it != info.cend()) {
        row.archiveID = it->toString();
    }
    if (auto it = info.constFind(kText); it != info.cend()) {
        row.text = it->toString();
    }
    if (auto it = info.constFind(kType); it != info.cend()) {
        row.type = std::int32_t(it->toLongLong());
    }
    if (auto it = info.constFind(kState); it != info.cend()) {
        row.state = std::int32_t(it->toLongLong());
    }
    if (auto it = info.constFind(kStatusCode); it != info.cend()) {
        row.result = std::int32_t(it->toLongLong());
    }
    if (auto it = info.constFind(kBuddyPid); it != info.cend()) {
        row.peerBuddyPID = it->toString();
    }
    if (auto it = info.constFind(kLocalId); it != info.cend() && it->toULongLong() != 0) {
        row.localId = it->toULongLong();
    }
    if (auto it = info.constFind(kMsgId); it != info.cend()) {
        row.msgId = std::uint32_t(it->toULongLong());
    }
    if (auto it = info.constFind(kIsOutgoing); it != info.cend()) {
        row.outgoing = it->toBool();
    }
    if (auto it = info.constFind(kParticipantUid); it != info.cend()) {
        row.participantUid = it->toString();
    }
}

// The operation

struct KVMsgSaveOperation::BlockState {
    Result result;
    int stored = 0;
    int refused = 0;
    bool writeFailed = false;
};

KVMsgSaveOperation::KVMsgSaveOperation(std::shared_ptr<MessageDatabase> store,
                                       std::shared_ptr<KVMsgSaveDirectory> directory,
                                       LocalIdSource newLocalId)
    : store_(std::move(store)), directory_(std::move(directory)), newLocalId_(std::move(newLocalId)) {}

std::optional<QVariantMap> KVMsgSaveOperation::prepareMsgInfo(const QVariantMap& info,
                                                              KVMsgSaveDirectory::Contact* contact) const {
    const QString pid = info.value(kBuddyPid).toString();
    *contact = pid.isEmpty() ? KVMsgSaveDirectory::Contact{} : directory_->contactForPid(pid);
    if (contact->status != KVMsgSaveDirectory::Contact::Status::Found) {
        return std::nullopt;
    }
    QVariantMap prepared = info;
    // Only incoming messages that carry the direction have their server time moved onto our clock.
    const auto outgoing = info.constFind(kIsOutgoing);
    const QDateTime date = info.value(kDate).toDateTime();
    if (outgoing != info.cend() && !outgoing->toBool() && info.value(kIsServerTime).toBool() &&
        date.isValid()) {
        const QDateTime corrected = date.addSecs(contact->localTimeSkewSeconds);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        prepared.insert(kDate, std::min(corrected, now));
    }
    // A server time has whole seconds only. A message that came within its second takes the moment it
    // came, so it stays after what was sent or received before it in that second: a reply never shows
    // above what it answers.
    const QDateTime server = prepared.value(kDate).toDateTime();
    const QDateTime received = info.value(kReceivedAt).toDateTime();
    if (info.value(kIsServerTime).toBool() && server.isValid() && received.isValid()) {
        const qint64 into = server.msecsTo(received);
        if (into > 0 && into < 1000) {
            prepared.insert(kDate, received);
        }
    }
    prepared.remove(kReceivedAt);
    return prepared;
}

KVMsgBlockSaver::Result KVMsgSaveOperation::saveBlock(const QList<QVariantMap>& block,
                                                      const platform::OperationHandle& operation) {
    Result result;
    if (!store_ || !store_->isOpen()) {
        result.outcome = Outcome::Failed;
        result.errorCode = NoContext;
        return result;
    }
    if (operation.isCancelled()) {
        result.outcome = Outcome::Cancelled;
        return result;
    }

    // Oldest first: a send and its acknowledgement in one block end in the acknowledged state, and
    // same-second texts keep their order.
    QList<std::pair<QVariantMap, KVMsgSaveDirectory::Contact>> prepared;
    for (const QVariantMap& info : block) {
        KVMsgSaveDirectory::Contact contact;
        if (std::optional<QVariantMap> ready = prepareMsgInfo(info, &contact)) {
            prepared.append({*ready, contact});
        } else if (contact.status == KVMsgSaveDirectory::Contact::Status::NotYetKnown) {
            result.waitingForContact.append(info);
        } else {
            qCWarning(lcSave) << "no contact for message of chat" << info.value(kBuddyPid).toString()
                              << "- dropped";
        }
    }

    BlockState state;
    const StoreStatus status = store_->write([&](MessageDatabase::Transaction& txn) {
        state = BlockState{};
        for (const auto& [info, contact] : prepared) {
            switch (processInfo(txn, info, contact, state)) {
            case InfoOutcome::Stored:
                ++state.stored;
                break;
            case InfoOutcome::Refused:
                ++state.refused;
                state.result.notProcessed.append(info);
                break;
            case InfoOutcome::Skipped:
                break;
            case InfoOutcome::WriteFailed:
                // The store refused a write: the whole block goes back to the queue.
                state.writeFailed = true;
                return false;
            }
        }
        // A block made only of refused infos ends well; one that stored nothing else made nothing.
        return state.stored > 0 || (state.refused > 0 && state.refused >= block.size());
    });

    state.result.waitingForContact = result.waitingForContact;
    if (status == StoreStatus::Ok) {
        state.result.outcome = Outcome::Finished;
        return state.result;
    }
    if (status == StoreStatus::Failed && !state.writeFailed && state.stored == 0) {
        // The body gave up: nothing could be made of the block.
        state.result.outcome = Outcome::NothingGenerated;
        state.result.errorCode = NothingGeneratedError;
        state.result.resultInfo.clear();
        return state.result;
    }
    qCWarning(lcSave) << "message block not saved, store status" << int(status);
    Result failed;
    failed.outcome = Outcome::Failed;
    failed.errorCode = status == StoreStatus::NotOpen ? NoContext : SaveFailed;
    return failed;
}

KVMsgSaveOperation::InfoOutcome KVMsgSaveOperation::processInfo(MessageDatabase::Transaction& txn,
                                                                QVariantMap info,
                                                                const KVMsgSaveDirectory::Contact& contact,
                                                                BlockState& state) const {
    const int source = sourceType(info);
    const std::int32_t type = messageType(info);
    if (source > int(MCMsgSource::Push) || type == 0) {
        qCWarning(lcSave) << "message info of type" << type << "and source" << source << "not processed";
        return InfoOutcome::Skipped;
    }
    const std::shared_ptr<const KVMsgStoreAgent> agent = directory_->agentForType(contact, type);
    if (!agent) {
        qCWarning(lcSave) << "no agent for message type" << type;
        return InfoOutcome::Skipped;
    }
    const int flags = agent->processingFlags(type, source, isOutgoing(info));
    if ((flags & KVMsgStoreAgent::Validate) && !agent->shouldProcessMsgInfo(info)) {
        return InfoOutcome::Refused;
    }

    bool isNew = false;
    std::optional<KVMessage> found;
    if (flags & KVMsgStoreAgent::FindDuplicate) {
        found = agent->findDuplicate(txn, info);
    }
    if (found) {
        info.insert(kLocalId, qulonglong(found->localId));
        if (flags & KVMsgStoreAgent::UpdateDuplicate) {
            KVMessage row = *found;
            agent->updateMessage(row, info);
            if (row != *found && !txn.update(row)) {
                return InfoOutcome::WriteFailed;
            }
        }
    } else {
        // A change of a message that is no longer stored (deleted meanwhile) must not bring back an
        // empty row; an update that carries the whole message still creates it.
        if (info.value(kMarkAsUpdate).toBool() && info.value(kText).toString().isEmpty()) {
            return InfoOutcome::Skipped;
        }
        KVMessage row;
        if (!agent->fillNewMessage(row, info)) {
            qCWarning(lcSave) << "message of type" << type << "could not be filled";
            return InfoOutcome::Skipped;
        }
        // The server's archive id names the row when that id is still free; otherwise the info's own
        // local id does, and a fresh one when even that is taken.
        const std::uint64_t fromArchive = localIdFromArchiveId(row.archiveID);
        if (fromArchive != 0 && !txn.localIdUsed(fromArchive)) {
            row.localId = fromArchive;
        } else {
            row.localId = localId(info);
            if (row.localId == 0 || txn.localIdUsed(row.localId)) {
                row.localId = newLocalId_ ? newLocalId_() : 0;
            }
        }
        if (row.localId == 0) {
            qCWarning(lcSave) << "no local id for a message of type" << type;
            return InfoOutcome::Skipped;
        }
        if (!txn.insert(row)) {
            return InfoOutcome::WriteFailed;
        }
        info.insert(kLocalId, qulonglong(row.localId));
        isNew = !row.wasRead;
    }
    addToResult(state.result.resultInfo, info, isNew);
    if (!ensureConversation(txn, info.value(kBuddyPid).toString())) {
        return InfoOutcome::WriteFailed;
    }
    return InfoOutcome::Stored;
}

bool KVMsgSaveOperation::ensureConversation(MessageDatabase::Transaction& txn, const QString& pid) const {
    if (pid.isEmpty() || txn.conversation(pid)) {
        return true;
    }
    KVConversationModel conversation;
    conversation.pid = pid;
    conversation.profileUID = profileUidFromPid(pid);
    return txn.upsertConversation(conversation);
}

void KVMsgSaveOperation::addToResult(QVariantMap& result, const QVariantMap& info, bool isNew) {
    if (info.value(kSkipNotification).toBool()) {
        return;
    }
    const QString pid = info.value(kBuddyPid).toString();
    QVariantMap chat = result.value(pid).toMap();
    if (chat.isEmpty()) {
        chat = {{kNewIncomingMessages, QVariantList{}},
                {kNewOutgoingMessages, QVariantList{}},
                {kUpdatedMessages, QVariantList{}}};
    }
    const QString& list = info.value(kMarkAsUpdate).toBool() || !isNew
                              ? kUpdatedMessages
                              : (isOutgoing(info) ? kNewOutgoingMessages : kNewIncomingMessages);
    QVariantList entries = chat.value(list).toList();
    entries.append(info);
    chat.insert(list, entries);
    result.insert(pid, chat);
}
