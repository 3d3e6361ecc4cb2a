/*
 * Sends SMS texts through an account and keeps the phone number with each message. makeSms packs
 * text, display form and number into the related data, and doSendMsg later reads them from there,
 * so a resend needs nothing but the message. On the store side the same packed form is rebuilt
 * from the info's text and number keys, and generateInfoFromMessage takes the number out again.
 */
#include "Classes/messages/agents/mcsmsagent.h"

#include "Classes/contacts/buddy.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"

using namespace msginfo;

namespace {

const QString kXhtmlKey = QStringLiteral("xhtml");
const QString kPlainTextKey = QStringLiteral("plainText");
const QString kPhoneNumberKey = QStringLiteral("phoneNumber");

} // namespace

MCSmsInfo MCSmsInfo::fromPlainText(const QString& text, const QString& phoneNumber) {
    return {text, MCAccountMsgAgent::xhtmlForPlainText(text), phoneNumber};
}

// Accepts only data that decodes to exactly one map, the shape that toData writes. A key missing
// from that map gives an empty string, not a failure.
std::optional<MCSmsInfo> MCSmsInfo::fromData(const QByteArray& data) {
    const auto decoded = msginfo::decode(data);
    if (!decoded || decoded->size() != 1) {
        return std::nullopt;
    }
    const QVariantMap& m = decoded->first();
    return MCSmsInfo{m.value(kPlainTextKey).toString(), m.value(kXhtmlKey).toString(),
                     m.value(kPhoneNumberKey).toString()};
}

QByteArray MCSmsInfo::toData() const {
    return msginfo::encode(
        {{{kXhtmlKey, xhtml}, {kPlainTextKey, plainText}, {kPhoneNumberKey, phoneNumber}}});
}

std::shared_ptr<MCSmsAgent> MCSmsAgent::create(const std::shared_ptr<OBJCIM_Profile>& account) {
    return std::shared_ptr<MCSmsAgent>(new MCSmsAgent(account));
}

MCMsgPtr MCSmsAgent::makeSms(std::int32_t type, bool outgoing, const QString& text,
                             const std::shared_ptr<Buddy>& buddy, const QString& phoneNumber) {
    const MCSmsInfo info = MCSmsInfo::fromPlainText(text, phoneNumber);
    return createTextMsg(type, outgoing, buddy, info.plainText, info.toData());
}

MCMsgPtr MCSmsAgent::sendSms(const QString& text, const std::shared_ptr<Buddy>& buddy,
                             const QString& phoneNumber) {
    MCMsgPtr message = makeSms(std::int32_t(MCMsgType::Sms), true, text, buddy, phoneNumber);
    if (message) {
        message->send();
    }
    return message;
}

// Uses the Text type and the incoming direction, unlike sendSms, and calls insertToChat instead of
// send, so doSendMsg is not involved.
MCMsgPtr MCSmsAgent::appendSmsToChat(const QString& text, const std::shared_ptr<Buddy>& buddy,
                                     const QString& phoneNumber) {
    MCMsgPtr message = makeSms(std::int32_t(MCMsgType::Text), false, text, buddy, phoneNumber);
    if (message) {
        message->insertToChat();
    }
    return message;
}

// The base puts the message back into the queue first, so the new operation's acknowledgement can
// find it.
std::int32_t MCSmsAgent::resendMsg(const MCMsgPtr& message) {
    MCMsgAgent::resendMsg(message);
    return doSendMsg(message).value_or(MCMsgResult::Failed);
}

bool MCSmsAgent::isSupportMessageType(std::int32_t type) const {
    return type == std::int32_t(MCMsgType::Sms);
}

std::int32_t MCSmsAgent::doReceiveMsg(const MCMsgPtr&, const QVariantMap&) {
    return MCMsgResult::OK;
}

void MCSmsAgent::doFillCapabilities(MCMsg& message, std::int32_t) {
    message.setIsProgressionable(false);
    message.setIsPrepareThumbnailAsync(false);
    // The acknowledgement, matched by msgId, decides whether the message was delivered.
    message.setIsWaitForHostMsgState(true);
    message.setIsResendEnable(true);
    message.setIsReAcceptEnable(false);
}

std::optional<std::int32_t> MCSmsAgent::doSendMsg(const MCMsgPtr& message) {
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    // The contact's own profile comes first and the agent's account is the fallback. The shared
    // pointer is held until the method ends, because the raw account pointer below is taken from
    // it.
    AccountPtr held = buddy ? buddy->profile() : nullptr;
    if (!held) {
        held = account_.lock();
    }
    MessageAccount* account = MessageAccount::of(held);
    const std::optional<MCSmsInfo> info = MCSmsInfo::fromData(message->relatedData());
    if (!info) {
        return MCMsgResult::Failed;
    }
    // The visible text is set again from the related data, so the chat shows exactly what is sent.
    message->setText(info->plainText);
    // Without an account the id is 0, the same as for a send that did not start, and the result
    // below is Failed.
    const unsigned opid = account ? account->sendSMS(buddy.get(), info->phoneNumber, info->plainText) : 0;
    message->setMsgId(opid);
    // Nothing sent must not read as sent.
    return opid != 0 ? MCMsgResult::OK : MCMsgResult::Failed;
}

// Store side

bool MCSmsAgent::fillNewMessage(KVMessage& row, const QVariantMap& info) const {
    // The base fills the common fields first; if it refuses the row, the text and number are not
    // added.
    if (!MCMsgAgent::fillNewMessage(row, info)) {
        return false;
    }
    const QString text = info.value(kText).toString();
    row.text = text;
    row.relatedData = MCSmsInfo::fromPlainText(text, info.value(kSmsPhone).toString()).toData();
    return true;
}

void MCSmsAgent::doUpdateMessage(KVMessage& row, const QVariantMap& info) const {
    // The acknowledgement's state and result reach the row; the text and number stay unless the info
    // brings new ones.
    fillLightKeepingText(row, info);
    // When the stored data cannot be read, it is rebuilt from the row's text with an empty number.
    MCSmsInfo sms = MCSmsInfo::fromData(row.relatedData).value_or(MCSmsInfo::fromPlainText(row.text, {}));
    const QString text = info.value(kText).toString();
    // A blank text, such as two spaces, counts as none. A real one renews the display form but
    // carries the known number over.
    if (!text.trimmed().isEmpty()) {
        row.text = text;
        sms = MCSmsInfo::fromPlainText(text, sms.phoneNumber);
    }
    // Tests for the key and not for a value, so an info can also set the number to empty.
    if (info.contains(kSmsPhone)) {
        sms.phoneNumber = info.value(kSmsPhone).toString();
    }
    row.relatedData = sms.toData();
}

QVariantMap MCSmsAgent::generateInfoFromMessage(const MCMsg& message, const QStringList& properties) const {
    QVariantMap info = MCMsgAgent::generateInfoFromMessage(message, properties);
    if (properties.isEmpty() || properties.contains(kSmsPhone)) {
        // The number has no field of its own in the message; it is read from the related data, and
        // without readable data the key stays out.
        if (const std::optional<MCSmsInfo> sms = MCSmsInfo::fromData(message.relatedData())) {
            info.insert(kSmsPhone, sms->phoneNumber);
        }
    }
    return info;
}
