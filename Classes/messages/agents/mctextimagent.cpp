#include "Classes/messages/agents/mctextimagent.h"

#include "Classes/contacts/buddy.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/messages/text/smileshelper.h"
#include "Classes/messages/text/webtext.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTextAgent, "tivra.messages.text")

using namespace msginfo;

namespace {

const QString kPlainKey = QStringLiteral("plain");
const QString kXhtmlKey = QStringLiteral("xhtml");
const QString kConferenceParticipants = QStringLiteral("conference_participants");

bool isServiceType(std::int32_t type) {
    return type >= 700 && type <= 707;
}

} // namespace

MCTextImInfo MCTextImInfo::fromPlainText(const QString& text) {
    return {text, MCAccountMsgAgent::xhtmlForPlainText(text)};
}

std::optional<MCTextImInfo> MCTextImInfo::fromData(const QByteArray& data) {
    const auto decoded = msginfo::decode(data);
    if (!decoded || decoded->size() != 1) {
        return std::nullopt;
    }
    return MCTextImInfo{decoded->first().value(kPlainKey).toString(),
                        decoded->first().value(kXhtmlKey).toString()};
}

QByteArray MCTextImInfo::toData() const {
    return msginfo::encode({{{kPlainKey, plainText}, {kXhtmlKey, xhtml}}});
}

std::shared_ptr<MCTextImAgent> MCTextImAgent::create(const std::shared_ptr<OBJCIM_Profile>& account) {
    return std::shared_ptr<MCTextImAgent>(new MCTextImAgent(account));
}

QString MCTextImAgent::prepareMsgText(const QString& text) {
    if (text.isNull()) {
        return QStringLiteral("");
    }
    return MCSmilesHelper::defaultHelper().decodeSmilesFromText(webtext::decodeHTMLEntities(text));
}

MCMsgPtr MCTextImAgent::sendText(const QString& text, const std::shared_ptr<Buddy>& buddy) {
    const MCTextImInfo info = MCTextImInfo::fromPlainText(text);
    MCMsgPtr message =
        createTextMsg(std::int32_t(MCMsgType::Text), true, buddy, info.plainText, info.toData());
    if (message) {
        message->send();
    }
    return message;
}

std::int32_t MCTextImAgent::doReceiveMsg(const MCMsgPtr& message, const QVariantMap&) {
    message->accept();
    return MCMsgResult::OK;
}

void MCTextImAgent::doFillCapabilities(MCMsg& message, std::int32_t type) {
    if (type == std::int32_t(MCMsgType::Text) || type == std::int32_t(MCMsgType::Micropost)) {
        message.setIsResendEnable(true);
    }
}

std::optional<std::int32_t> MCTextImAgent::doSendMsg(const MCMsgPtr& message) {
    if (message->isService()) {
        return MCMsgResult::OK;
    }
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    const std::shared_ptr<OBJCIM_Profile> account = buddy ? buddy->profile() : account_.lock();
    // Nothing sent must not read as sent.
    if (!account || !buddy || message->type() == std::int32_t(MCMsgType::Micropost)) {
        return MCMsgResult::Failed;
    }
    const std::optional<MCTextImInfo> info = MCTextImInfo::fromData(message->relatedData());
    QString text = info ? info->plainText : message->text();
    if (buddy->isKVIM()) {
        text = MCSmilesHelper::defaultHelper().encodeSmilesFromText(text);
    }
    const unsigned opid = account->sendMessage(buddy.get(), text);
    if (opid == 0) {
        return MCMsgResult::Failed;
    }
    message->setMsgId(opid);
    return MCMsgResult::OK;
}

// Store side

int MCTextImAgent::processingFlags(std::int32_t type, int sourceType, bool outgoing) const {
    int flags = MCMsgAgent::processingFlags(type, sourceType, outgoing);
    if (type == std::int32_t(MCMsgType::Micropost)) {
        flags = (flags & ~UpdateDuplicate) | Validate;
    }
    return flags;
}

bool MCTextImAgent::shouldProcessMsgInfo(const QVariantMap& info) const {
    if (messageType(info) != std::int32_t(MCMsgType::Micropost) || isOutgoing(info)) {
        return true;
    }
    return postIdFromHalves(info.value(kMicropostId1).toUInt(), info.value(kMicropostId2).toUInt()) != 0;
}

std::optional<KVMessage> MCTextImAgent::findDuplicate(const MessageDatabase::Reader& store,
                                                      const QVariantMap& info) const {
    const std::int32_t type = messageType(info);
    if (type == std::int32_t(MCMsgType::WakeUp) ||
        (type == std::int32_t(MCMsgType::Micropost) && isOutgoing(info))) {
        // Every wake-up, and every reply to a post, is a message of its own: only its own local id (a
        // replayed block) finds it again.
        QVariantMap byId = info;
        byId.remove(kArchiveId);
        byId.remove(kMicropostId1);
        byId.remove(kMicropostId2);
        byId.insert(kType, int(MCMsgType::Text));
        return MCMsgAgent::findDuplicate(store, byId);
    }
    if (type == std::int32_t(MCMsgType::Micropost)) {
        std::optional<KVMessage> post = MCMsgAgent::findDuplicate(store, info);
        if (post && post->peerBuddyPID != info.value(kBuddyPid).toString()) {
            return std::nullopt;
        }
        return post;
    }
    return MCMsgAgent::findDuplicate(store, info);
}

bool MCTextImAgent::fillNewMessage(KVMessage& row, const QVariantMap& info) const {
    if (!MCMsgAgent::fillNewMessage(row, info)) {
        return false;
    }
    // Only text from the network carries entities; what the user typed is kept as typed.
    const QString text =
        row.outgoing ? info.value(kText).toString() : prepareMsgText(info.value(kText).toString());
    row.text = text;
    row.participantUid = info.value(kParticipantUid).toString();
    row.online = sourceType(info) == int(MCMsgSource::Online);
    row.relatedData = MCTextImInfo::fromPlainText(text).toData();
    const QStringList participants = info.value(kParticipants).toStringList();
    if (!participants.isEmpty()) {
        QVariantMap operationInfo;
        if (const auto decoded = msginfo::decode(row.operationInfo); decoded && decoded->size() == 1) {
            operationInfo = decoded->first();
        }
        operationInfo.insert(kConferenceParticipants, participants);
        row.operationInfo = msginfo::encode({operationInfo});
    }
    if (row.type == std::int32_t(MCMsgType::Micropost)) {
        KVMicropostMessage post;
        post.senderEmail = info.value(kBuddyPid).toString().section(QLatin1Char('|'), 2);
        if (row.outgoing) {
            post.isCommented = info.value(kIsCommented).toBool();
            post.isLiked = info.value(kIsLiked).toBool();
            post.commentsCount = info.value(kNumberOfComments).toInt();
            post.likesCount = info.value(kNumberOfLikes).toInt();
            post.replyPostId = info.value(kReplyPostId).toULongLong();
            post.replyPostText = info.value(kReplyPostText).toString();
            post.replyPostSenderNickName = info.value(kReplyPostSenderNickName).toString();
            post.useAsStatus = info.value(kUseAsStatus).toBool();
        } else {
            post.postId1 = info.value(kMicropostId1).toUInt();
            post.postId2 = info.value(kMicropostId2).toUInt();
            post.postId = postIdFromHalves(post.postId1, post.postId2);
        }
        row.micropost = post;
    }
    if (isServiceType(row.type) && row.state == 0 && !row.outgoing) {
        row.state = int(MCMsgState::Received);
    }
    return true;
}

void MCTextImAgent::doUpdateMessage(KVMessage& row, const QVariantMap& info) const {
    if (sourceType(info) == int(MCMsgSource::Push)) {
        return;
    }
    fillLightKeepingText(row, info);
    const QString raw = info.value(kText).toString();
    const QString text = row.outgoing ? raw : prepareMsgText(raw);
    if (!text.trimmed().isEmpty()) {
        row.text = text;
        row.relatedData = MCTextImInfo::fromPlainText(text).toData();
    }
}

QVariantMap MCTextImAgent::generateInfoFromMessage(const MCMsg& message,
                                                   const QStringList& properties) const {
    QVariantMap info = MCMsgAgent::generateInfoFromMessage(message, properties);
    const std::optional<KVMicropostMessage>& post = message.row().micropost;
    if (message.type() != std::int32_t(MCMsgType::Micropost) || !post) {
        return info;
    }
    const auto wants = [&](const QString& key) { return properties.isEmpty() || properties.contains(key); };
    const std::pair<QString, QVariant> fields[] = {
        {kNumberOfComments, post->commentsCount},
        {kNumberOfLikes, post->likesCount},
        {kIsLiked, post->isLiked},
        {kIsCommented, post->isCommented},
        {kUseAsStatus, post->useAsStatus},
        {kReplyPostId, qulonglong(post->replyPostId)},
        {kReplyPostText, post->replyPostText},
        {kReplyPostSenderNickName, post->replyPostSenderNickName},
    };
    for (const auto& [key, value] : fields) {
        if (wants(key)) {
            info.insert(key, value);
        }
    }
    return info;
}
