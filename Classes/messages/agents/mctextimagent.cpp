/*
 * Turns typed and arriving texts, service messages and status posts into messages, and decides how
 * each kind is sent and stored. Incoming events first look for a stored copy where the source may
 * repeat one; a match is updated in place by updateFound, otherwise newIncoming makes a message
 * and receiveMsg runs it through the base. Outgoing ones go through send() to doSendMsg, which
 * branches on service, post reply and ordinary text. The store-side hooks work on rows and infos
 * alone, and keep a row's text and its related data in step.
 */
#include "Classes/messages/agents/mctextimagent.h"

#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/messageaccount.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/message/mcmicropostmsg.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/messages/text/smileshelper.h"
#include "Classes/messages/text/webtext.h"

#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTextAgent, "tivra.messages.text")

using namespace msginfo;

namespace {

const QString kPlainKey = QStringLiteral("plain");
const QString kXhtmlKey = QStringLiteral("xhtml");
const QString kConferenceParticipants = QStringLiteral("conference_participants");
// The settings screen's switch of status post notices.
const QString kNotifyAboutMicroblogs = QStringLiteral("kPrefNotifyAboutMicroblogsKey");
// A status post older than this before the account's last sign-in was seen by the user already.
constexpr qint64 kOldPostSeconds = 300;

// Both ends belong to the range: 700 and 707 are service types, 708 is not.
bool isServiceType(std::int32_t type) {
    return type >= 700 && type <= 707;
}

} // namespace

MCTextImInfo MCTextImInfo::fromPlainText(const QString& text) {
    return {text, MCAccountMsgAgent::xhtmlForPlainText(text)};
}

// Accepts only data that decodes to exactly one map, as toData writes it. The smile pictures are
// enlarged on reading, so stored XHTML keeps its small names and still shows the big pictures.
std::optional<MCTextImInfo> MCTextImInfo::fromData(const QByteArray& data) {
    const auto decoded = msginfo::decode(data);
    if (!decoded || decoded->size() != 1) {
        return std::nullopt;
    }
    return MCTextImInfo{decoded->first().value(kPlainKey).toString(),
                        enlargeSmilesBundles(decoded->first().value(kXhtmlKey).toString())};
}

namespace {
// The end of a double-scale picture's file name, and the mark of a big picture before it.
const QString kDoubleScaleEnd = QStringLiteral("@2x") + QStringLiteral(".png");
const QString kBigMark = QStringLiteral("_big");
} // namespace

QString MCTextImInfo::bigBundle(const QString& name) {
    const qsizetype at = name.indexOf(kDoubleScaleEnd);
    return at < 0 ? name : name.left(at) + kBigMark + kDoubleScaleEnd;
}

QString MCTextImInfo::enlargeSmilesBundles(const QString& xhtml) {
    // Names of the pictures that are swapped for a big one. A picture not listed here keeps its
    // small name in the XHTML.
    static const char* const kEnlarged[] = {
        "smile", "undecided", "sad",       "tongueout", "cry",      "thumbsup", "devil",  "thankyou",
        "music", "angel",     "surprised", "cantsay",   "blinking", "drink",    "cool",   "mad",
        "bomb",  "lol",       "blushing",  "tired",     "gross",    "kiss",     "inlove", "scream"};
    const QString scheme = QStringLiteral("bundle://");
    // Most of the work is spared for a text without bundle pictures, which is returned as it is.
    if (!xhtml.contains(scheme)) {
        return xhtml;
    }
    QString out = xhtml;
    for (const char* name : kEnlarged) {
        const QString small = QLatin1String(name) + kDoubleScaleEnd;
        // The scheme is part of the search, so a listed name matches only as a whole and not as
        // the end of a longer one. A replaced name no longer matches, so a second pass changes
        // nothing.
        out.replace(scheme + small, scheme + bigBundle(small));
    }
    return out;
}

QByteArray MCTextImInfo::toData() const {
    return msginfo::encode({{{kPlainKey, plainText}, {kXhtmlKey, xhtml}}});
}

namespace {
// One logger shared by all agents. As a function-local static it is built on first use, so it does
// not depend on the order in which other statics are set up.
MCTextImAgent::EventLogger& eventLogger() {
    static MCTextImAgent::EventLogger logger;
    return logger;
}
} // namespace

void MCTextImAgent::setEventLogger(EventLogger logger) {
    eventLogger() = std::move(logger);
}

std::shared_ptr<MCTextImAgent> MCTextImAgent::create(const std::shared_ptr<OBJCIM_Profile>& account) {
    return std::shared_ptr<MCTextImAgent>(new MCTextImAgent(account));
}

// A null text becomes an empty, non-null one, which generateInfoFromMessage writes where it would
// leave a null one out. Entities are decoded before smiles, so a smile code with an escaped
// character is whole again when the helper looks for it.
QString MCTextImAgent::prepareMsgText(const QString& text) {
    if (text.isNull()) {
        return QStringLiteral("");
    }
    return MCSmilesHelper::defaultHelper().decodeSmilesFromText(webtext::decodeHTMLEntities(text));
}

// The plain text goes into the message and, together with its XHTML, into the related data, from
// which doSendMsg takes what it sends. The message is returned even if the send fails; its state
// tells the outcome.
MCMsgPtr MCTextImAgent::sendText(const QString& text, const std::shared_ptr<Buddy>& buddy) {
    const MCTextImInfo info = MCTextImInfo::fromPlainText(text);
    MCMsgPtr message =
        createTextMsg(std::int32_t(MCMsgType::Text), true, buddy, info.plainText, info.toData());
    if (message) {
        message->send();
    }
    return message;
}

// Makes a message from an entry of the old history without sending, receiving or storing it. An
// entry without XHTML gives null.
MCMsgPtr MCTextImAgent::migrateHistoryMessage(const QVariantMap& entry, const std::shared_ptr<Buddy>& buddy) {
    const QString xhtml = entry.value(QStringLiteral("kMXHTML")).toString();
    if (xhtml.isEmpty()) {
        return nullptr;
    }
    const bool outgoing = entry.value(QStringLiteral("isFromMe")).toBool();
    // The timestamp is in whole seconds since 1970, UTC. A missing one reads as 0 and gives the
    // start of 1970.
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(entry.value(QStringLiteral("timestamp")).toLongLong(), Qt::UTC);
    // The entry has just XHTML, so the plain text stays null in the message and in the related
    // data.
    MCMsgPtr message = createTextMsg(std::int32_t(MCMsgType::Text), outgoing, buddy, QString(),
                                     MCTextImInfo{QString(), xhtml}.toData());
    if (!message) {
        return nullptr;
    }
    // createTextMsg stamped the message with the current time, so the entry's own time has to be
    // set afterwards. State and result are set directly because no send or receive will produce
    // them.
    message->setTime(time);
    message->setState(outgoing ? MCMsgState::Sent : MCMsgState::Received);
    message->setResult(MCMsgResult::OK);
    message->setIsWasRead(true);
    return message;
}

MCMsgPtr MCTextImAgent::replyToMicropost(const MCMsg& post, const QString& text, bool setAsStatus) {
    const std::shared_ptr<Buddy> buddy = const_cast<MCMsg&>(post).peerBuddy();
    const AccountPtr held = buddy ? buddy->profile() : nullptr;
    // A contact without an account still gets a reply message, with an empty sender; doSendMsg
    // then fails it.
    const MessageAccount* account = MessageAccount::of(held);
    if (!buddy) {
        return nullptr;
    }
    const MCTextImInfo info = MCTextImInfo::fromPlainText(text);
    MCMsgPtr reply =
        createTextMsg(std::int32_t(MCMsgType::Micropost), true, buddy, info.plainText, info.toData());
    if (!reply) {
        return nullptr;
    }
    reply->setIsOnline(true);
    reply->setIsDirty(true);
    // The row is copied after the two flags are set, so writing it back below does not undo them.
    KVMessage row = reply->row();
    KVMicropostMessage answer;
    answer.senderEmail = account ? account->loginUid() : QString();
    answer.useAsStatus = setAsStatus;
    // The full id of the answered post; sendMicropostReply splits it into halves when the reply
    // goes out.
    answer.replyPostId = MCMicropostMsg::postId(post);
    answer.replyPostText = post.text();
    answer.replyPostSenderNickName = buddy->displayName();
    row.micropost = answer;
    // The post fields must be in the message before send(), because sendMicropostReply fails a
    // message without them.
    reply->setFields(row);
    reply->send();
    return reply;
}

MCMsgPtr MCTextImAgent::sendServiceMessageWithType(MCMsgType type, const std::shared_ptr<Buddy>& buddy) {
    // A conference cannot be asked for authorisation, so that pair gives null just as a missing
    // contact does. A wake-up to a conference is allowed and gets its own wording.
    if (!buddy || (type == MCMsgType::AuthRequest && buddy->isKVIMConference())) {
        return nullptr;
    }
    // The chat composes the row's words itself; the stored text is what a plain list shows of it.
    const QString text = type == MCMsgType::WakeUp
                             ? uikit::loc(QStringLiteral("_you")) + u' ' +
                                   uikit::loc(buddy->isKVIMConference()
                                                  ? QStringLiteral("_you_tried_to_wake_up_conference_suffix")
                                                  : QStringLiteral("_you_trying_to_wake_up_user_suffix"))
                             : uikit::loc(QStringLiteral("_auth_request_default_text"));
    const MCTextImInfo info = MCTextImInfo::fromPlainText(text);
    MCMsgPtr message = createTextMsg(std::int32_t(type), true, buddy, info.plainText, info.toData());
    if (!message) {
        return nullptr;
    }
    // Set before send(), since doSendMsg uses this flag to tell service messages from texts that
    // go to the account.
    message->setService(true);
    if (type == MCMsgType::WakeUp) {
        message->send(); // the network's acknowledgement delivers or fails it
        return message;
    }
    // The row of a request that has gone out waits for no answer of its own: done once stored, it must
    // not time out into a failure.
    message->setSendTimeout(0);
    message->send();
    // Marked only while still in progress, so a result that send() has already produced is left
    // alone.
    if (message->state() == MCMsgState::InProgress) {
        message->markAsDelivered();
    }
    return message;
}

// Sends the wake-up behind an outgoing WakeUp message and tells whether it went out. doSendMsg
// uses it for the first send and for a resend alike; other types and incoming messages give false.
bool MCTextImAgent::performActionForServiceMessage(const MCMsgPtr& message) {
    if (!message || !message->isOutgoing() || message->type() != std::int32_t(MCMsgType::WakeUp)) {
        return false;
    }
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    IMMPProfile* kvim = buddy ? buddy->pmmp() : nullptr;
    if (!kvim || buddy->cim().isNull()) {
        return false;
    }
    const unsigned opid = IMProfilesManager::operationsManagerInstance()->createOperation(30);
    kvim->sendWakeUp(buddy->cim(), opid);
    // The operation id becomes the msgId, by which finishQueuedMessage finds the message when the
    // acknowledgement comes.
    message->setMsgId(opid);
    return true;
}

bool MCTextImAgent::notifiesAboutMicroposts() {
    const QVariant on = platform::UserDefaults::standard().value(kNotifyAboutMicroblogs);
    return !on.isValid() || on.toBool(); // on unless the user turned it off
}

// Finds the stored message with this date and archive id in the contact's chat. Null also when
// there is no store yet or no contact, so callers then treat the event as new.
MCMsgPtr MCTextImAgent::storedMessage(const std::shared_ptr<Buddy>& buddy, const QDateTime& date,
                                      const QString& archiveId) {
    KVMessageManager* store = KVMessageManager::shared();
    return store && buddy ? store->getMsgByDate(date, archiveId, buddy->pid()) : nullptr;
}

// The order matters: the info is merged into a copy of the row, the message takes the row over,
// and only then is it saved and announced, so both the store and an open chat get the new content.
void MCTextImAgent::updateFound(const MCMsgPtr& message, const QDateTime& date, QVariantMap info) {
    if (date.isValid()) {
        // Put into the info, which is a copy of the caller's, so the stored time moves to the
        // event's time together with the text.
        info.insert(kDate, date);
    }
    KVMessage row = message->row();
    updateMessage(row, info);
    message->setFields(row);
    updateMsgInDatabase(*message);
    notifyMessageUpdated(message);
}

MCMsgPtr MCTextImAgent::handleArrivingTextImEvent(const QString& text, const std::shared_ptr<Buddy>& sender,
                                                  const QDateTime& timestamp, const QString& participantUid,
                                                  const QString& archiveId, int sourceType) {
    if (!sender) {
        return nullptr;
    }
    const QString prepared = prepareMsgText(text);
    // A live text is taken as new without a search. Any other source may bring one that is already
    // stored, which is then updated instead of being shown twice.
    if (sourceType != int(MCMsgSource::Online)) {
        if (const MCMsgPtr stored = storedMessage(sender, timestamp, archiveId)) {
            updateFound(stored, timestamp, {{kText, prepared}, {kSourceType, sourceType}});
            return stored;
        }
    }
    MCMsgPtr message = newIncoming(MCMsgType::Text, sender, prepared, timestamp);
    if (!message) {
        return nullptr;
    }
    // Participant, flags and archive id are set before receiveMsg, because that call accepts and
    // receives the message with whatever it holds by then.
    message->setParticipantUid(participantUid);
    message->setIsOnline(sourceType == int(MCMsgSource::Online));
    message->setIsDirty(true);
    message->setArchiveID(archiveId);
    receiveMsg(message, {{kText, prepared}});
    return message;
}

MCMsgPtr MCTextImAgent::handleArrivingEvent(const QString& text, const std::shared_ptr<Buddy>& sender,
                                            const QDateTime& timestamp) {
    return handleArrivingTextImEvent(text, sender, timestamp, QString(), QString(), int(MCMsgSource::Online));
}

MCMsgPtr MCTextImAgent::doHandleArrivingPushNotificationWithMsgInfo(const QVariantMap& info,
                                                                    const std::shared_ptr<Buddy>& buddy) {
    const QDateTime date = info.value(kDate).toDateTime();
    const QString archiveId = info.value(kArchiveId).toString();
    // A message that is already stored is returned untouched, so the payload's text does not
    // replace the one in the store. Only an unknown message goes on to be made from the payload.
    if (const MCMsgPtr stored = storedMessage(buddy, date, archiveId)) {
        return stored;
    }
    return handleArrivingTextImEvent(info.value(kText).toString(), buddy, date,
                                     info.value(kParticipantUid).toString(), archiveId,
                                     int(MCMsgSource::Push));
}

MCMsgPtr MCTextImAgent::newIncoming(MCMsgType type, const std::shared_ptr<Buddy>& buddy, const QString& text,
                                    const QDateTime& date) {
    const MCTextImInfo related = MCTextImInfo::fromPlainText(text);
    MCMsgPtr message = createTextMsg(std::int32_t(type), false, buddy, related.plainText, related.toData());
    // Without a valid date the message keeps the creation time that createMsg gave it.
    if (message && date.isValid()) {
        message->setTime(date);
    }
    return message;
}

MCMsgPtr MCTextImAgent::receiveServiceMessageWithType(MCMsgType type, const std::shared_ptr<Buddy>& buddy,
                                                      const QDateTime& date, const QString& participantUid,
                                                      const QString& text, const QString& archiveId,
                                                      int sourceType) {
    // Passes an empty participant list and no sender, so the message gets no participants entry in
    // its operation info.
    return receiveServiceMessageWithType(type, buddy, date, participantUid, {}, QString(), text, archiveId,
                                         sourceType);
}

MCMsgPtr MCTextImAgent::receiveServiceMessageWithSender(MCMsgType type, const std::shared_ptr<Buddy>& buddy,
                                                        const QDateTime& date, const QString& participantUid,
                                                        const QString& sender, const QString& archiveId,
                                                        int sourceType) {
    // Passes a null text: the message shows none, and on an update doUpdateMessage sees a blank
    // text and keeps the stored one.
    return receiveServiceMessageWithType(type, buddy, date, participantUid, {}, sender, QString(), archiveId,
                                         sourceType);
}

MCMsgPtr MCTextImAgent::receiveServiceMessageWithType(MCMsgType type, const std::shared_ptr<Buddy>& buddy,
                                                      const QDateTime& date, const QString& participantUid,
                                                      const QStringList& participants, const QString& sender,
                                                      const QString& text, const QString& archiveId,
                                                      int sourceType) {
    if (!buddy) {
        return nullptr;
    }
    const QString trimmed = text.trimmed();
    // In a conference a service message has to name the participant it is about; a local notice
    // concerns nobody in particular and may come without one.
    if (participantUid.isEmpty() && buddy->isKVIMConference() && type != MCMsgType::LocalNotice) {
        return nullptr;
    }
    const QVariantMap info{{kText, trimmed}};
    // Unlike for texts, a live event is searched for here too, and a match is updated. A push
    // skips the search, so it does not alter a stored message.
    if (sourceType != int(MCMsgSource::Push)) {
        if (const MCMsgPtr stored = storedMessage(buddy, date, archiveId)) {
            updateFound(stored, date, info);
            return stored;
        }
    }
    MCMsgPtr message = newIncoming(type, buddy, trimmed, date);
    if (!message) {
        return nullptr;
    }
    message->setService(true);
    message->setParticipantUid(participantUid);
    message->setBuddyUid(sender);
    message->setArchiveID(archiveId);
    if (!participants.isEmpty()) {
        // The entry is added to a copy of the present map, so other operation info in the message
        // survives.
        QVariantMap operationInfo = message->operationInfo();
        operationInfo.insert(kConferenceParticipants, participants);
        message->setOperationInfo(operationInfo);
    }
    receiveMsg(message, info);
    return message;
}

// Makes an incoming status post, or gives null for one that is too old, has no id or is already
// stored. The cheap checks come first and the store is asked last, before any message is made.
MCMsgPtr MCTextImAgent::handleNewMicropostWithText(const QString& text, const std::shared_ptr<Buddy>& buddy,
                                                   const QDateTime& date, std::uint32_t id1,
                                                   std::uint32_t id2) {
    if (!buddy) {
        return nullptr;
    }
    const AccountPtr held = buddy->profile();
    MessageAccount* account = MessageAccount::of(held);
    const QDateTime lastLogin = account ? account->lastLoginDate() : QDateTime();
    // secsTo counts from the post to the sign-in. A post from 12:00:00 with a sign-in at 12:05:01
    // is 301 seconds old and dropped; at 12:05:00 it is 300 and kept. If either time is unknown,
    // the post passes.
    if (lastLogin.isValid() && date.isValid() && date.secsTo(lastLogin) > kOldPostSeconds) {
        return nullptr;
    }
    const std::uint64_t postId = postIdFromHalves(id1, id2);
    // Without an id the post could not be recognised when it arrives again, and
    // shouldProcessMsgInfo would refuse its info as well.
    if (postId == 0) {
        return nullptr;
    }
    if (KVMessageManager* store = KVMessageManager::shared();
        store && store->isMicropostExistWithId(postId)) {
        return nullptr;
    }
    // Only entities are decoded here; smiles are not looked for, as prepareMsgText would do.
    const QString body = webtext::decodeHTMLEntities(text.trimmed());
    MCMsgPtr post = newIncoming(MCMsgType::Micropost, buddy, body, date);
    if (!post) {
        return nullptr;
    }
    post->setIsOnline(true);
    post->setIsDirty(true);
    // Copied after the time and flags are set and written back before receiveMsg, so the message
    // is received complete with its post fields and read mark.
    KVMessage row = post->row();
    KVMicropostMessage fields;
    fields.senderEmail = ContactAccount::contactUidFromPid(buddy->pid());
    fields.postId1 = id1;
    fields.postId2 = id2;
    fields.postId = postId;
    row.micropost = fields;
    row.wasRead = !notifiesAboutMicroposts();
    post->setFields(row);
    receiveMsg(post, {{kText, body}});
    return post;
}

// A null message fails here, where the base would answer OK. The base puts the message back into
// the queue before the new send, so that the next acknowledgement finds it.
std::int32_t MCTextImAgent::resendMsg(const MCMsgPtr& message) {
    if (!message) {
        return MCMsgResult::Failed;
    }
    MCMsgAgent::resendMsg(message);
    return doSendMsg(message).value_or(MCMsgResult::Failed);
}

// Accepts at once. The result is OK and not Handled, so receiveMsg carries on with its own steps
// after this hook.
std::int32_t MCTextImAgent::doReceiveMsg(const MCMsgPtr& message, const QVariantMap&) {
    message->accept();
    return MCMsgResult::OK;
}

void MCTextImAgent::doFillCapabilities(MCMsg& message, std::int32_t) {
    // Every row of this agent can go again, and is done when the network says so.
    message.setIsProgressionable(false);
    message.setIsPrepareThumbnailAsync(false);
    message.setIsWaitForHostMsgState(true);
    message.setIsResendEnable(true);
    message.setIsReAcceptEnable(false);
}

// The value is always set, so the base does not fall back to the message's sender. Service
// messages are settled first because they need no account; a post reply goes its own way before
// the related data is read.
std::optional<std::int32_t> MCTextImAgent::doSendMsg(const MCMsgPtr& message) {
    if (message->isService()) {
        // A row that only the user's own chat shows is done once stored; a wake-up that could not go
        // out must not read as sent.
        if (message->type() != std::int32_t(MCMsgType::WakeUp)) {
            return MCMsgResult::OK;
        }
        return performActionForServiceMessage(message) ? MCMsgResult::OK : MCMsgResult::Failed;
    }
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    const AccountPtr held = buddy ? buddy->profile() : account_.lock();
    MessageAccount* account = MessageAccount::of(held);
    // Nothing sent must not read as sent.
    if (!account || !buddy) {
        return MCMsgResult::Failed;
    }
    if (message->type() == std::int32_t(MCMsgType::Micropost)) {
        return sendMicropostReply(*message, account);
    }
    const std::optional<MCTextImInfo> info = MCTextImInfo::fromData(message->relatedData());
    // If the related data cannot be read, the message's visible text is sent instead.
    QString text = info ? info->plainText : message->text();
    // Smiles go back to their codes only for KVIM contacts; contacts of other networks get the
    // text as it stands.
    if (buddy->isKVIM()) {
        text = MCSmilesHelper::defaultHelper().encodeSmilesFromText(text);
    }
    const unsigned opid = account->sendMessage(buddy.get(), text, message->localId());
    if (opid == 0) {
        return MCMsgResult::Failed;
    }
    // The msgId is set only for a send that started, and is what finishQueuedMessage later
    // matches.
    message->setMsgId(opid);
    return MCMsgResult::OK;
}

std::int32_t MCTextImAgent::sendMicropostReply(MCMsg& message, MessageAccount* account) {
    // Only KVIM carries status posts: another network's account sends no reply.
    const std::optional<KVMicropostMessage>& post = message.row().micropost;
    if (!post) {
        return MCMsgResult::Failed;
    }
    // The reply names the post it answers by that post's two halves.
    const auto id1 = std::uint32_t(post->replyPostId & 0xffffffffu);
    const auto id2 = std::uint32_t(post->replyPostId >> 32);
    if (account->sendMicropostReplyWithText(message.text(), id1, id2, post->useAsStatus) == 0) {
        return MCMsgResult::Failed;
    }
    // The operation id of a reply is not kept, so no acknowledgement can be matched to it; it
    // counts as delivered as soon as the account takes it.
    message.setState(MCMsgState::Delivered);
    // An unset std::function tests as false, so without a logger the event is skipped.
    if (const EventLogger& log = eventLogger()) {
        log(QStringLiteral("Chat"), QStringLiteral("MicropostSend"),
            {{QStringLiteral("Type"),
              post->useAsStatus ? QStringLiteral("ReplyWithUpdate") : QStringLiteral("Reply")},
             {QStringLiteral("TextAverageLength"),
              MCMicropostMsg::textAverageLengthForString(message.text())}});
    }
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

// Refuses an incoming status post without an id. Replies pass, because they carry the id of the
// post they answer and have none of their own.
bool MCTextImAgent::shouldProcessMsgInfo(const QVariantMap& info) const {
    if (messageType(info) != std::int32_t(MCMsgType::Micropost) || isOutgoing(info)) {
        return true;
    }
    // A missing half reads as 0, so an info with neither key ends here too.
    if (postIdFromHalves(info.value(kMicropostId1).toUInt(), info.value(kMicropostId2).toUInt()) == 0) {
        qCInfo(lcTextAgent).noquote()
            << QStringLiteral("%1 -> empty post id for incomming micropost.").arg(QLatin1String(Q_FUNC_INFO));
        return false;
    }
    return true;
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
        // A post with the same id under another contact is not a duplicate: each contact's chat
        // keeps its own row.
        if (post && post->peerBuddyPID != info.value(kBuddyPid).toString()) {
            return std::nullopt;
        }
        return post;
    }
    return MCMsgAgent::findDuplicate(store, info);
}

// Completes a new row after the base has filled the common fields; if the base refuses it, nothing
// more is written. Text and related data are made from the same string, so the chat and a resend
// agree.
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
        // Entries already in the row are kept and the participants are added to them. Empty or
        // unreadable data starts a fresh map.
        if (const auto decoded = msginfo::decode(row.operationInfo); decoded && decoded->size() == 1) {
            operationInfo = decoded->first();
        }
        operationInfo.insert(kConferenceParticipants, participants);
        row.operationInfo = msginfo::encode({operationInfo});
    }
    if (row.type == std::int32_t(MCMsgType::Micropost)) {
        KVMicropostMessage post;
        // Takes everything from the third part of the contact's pid on: "a|b|c" gives "c". A pid
        // with fewer parts gives an empty string.
        post.senderEmail = info.value(kBuddyPid).toString().section(QLatin1Char('|'), 2);
        // A reply stores the post it answers and its counters, while a received post stores its
        // own id, whole and in halves. The fields of the other case keep their defaults.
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
            // With status post notices off, a new post comes in read.
            row.wasRead = !notifiesAboutMicroposts();
        }
        row.micropost = post;
    }
    // Applies only while the state is still 0, so a state that the info brought is kept.
    if (isServiceType(row.type) && row.state == 0 && !row.outgoing) {
        row.state = int(MCMsgState::Received);
    }
    return true;
}

// Merges a later info into a stored row. The file leftovers are cleared first, then the info's
// keys are copied, and the text is replaced last and only by one that is not blank.
void MCTextImAgent::doUpdateMessage(KVMessage& row, const QVariantMap& info) const {
    // A push leaves the row exactly as it is, text and state included.
    if (sourceType(info) == int(MCMsgSource::Push)) {
        return;
    }
    // A received link that is no photo or video becomes the text it came as: what its file steps left in
    // the row (their state, retry date, progress and records) goes with its file type.
    if (msgkinds::isFileType(row.type) && !msgkinds::isFileType(messageType(info))) {
        // A default-made row supplies the values, so the reset follows whatever defaults KVMessage
        // declares.
        const KVMessage text;
        row.fileMessageState = text.fileMessageState;
        row.fileOperationRetryDate = text.fileOperationRetryDate;
        row.amount = text.amount;
        row.total = text.total;
        row.progressionable = text.progressionable;
        row.prepareThumbnailAsync = text.prepareThumbnailAsync;
        row.resendEnable = text.resendEnable;
        row.reAcceptEnable = text.reAcceptEnable;
        const QVariantMap operationInfo = info.value(kOperationInfo).toMap();
        // The info's own operation info takes the place of the file's; without any, the default is
        // restored, so no file record is left behind.
        row.operationInfo = operationInfo.isEmpty() ? text.operationInfo : msginfo::encode({operationInfo});
    }
    // Comes after the reset, so state keys in the info are laid over the defaults and not wiped by
    // them.
    fillLightKeepingText(row, info);
    const QString raw = info.value(kText).toString();
    const QString text = row.outgoing ? raw : prepareMsgText(raw);
    // An acknowledgement has no text and stops here. For a real text both fields change together,
    // because doSendMsg sends from the related data while lists show the row's text.
    if (!text.trimmed().isEmpty()) {
        row.text = text;
        row.relatedData = MCTextImInfo::fromPlainText(text).toData();
    }
}

// Adds the reply and counter fields of a status post to the base's info. Other types, and a post
// without its fields, get the base's info unchanged.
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
    // Each field is tested by its own key, so an update that names only kIsLiked carries that one
    // and leaves the counters out.
    for (const auto& [key, value] : fields) {
        if (wants(key)) {
            info.insert(key, value);
        }
    }
    return info;
}
