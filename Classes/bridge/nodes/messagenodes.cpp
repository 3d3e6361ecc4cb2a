/*
 * Translates message events of the protocol layer into info dictionaries for the processing queue,
 * and send answers into message states. Received texts, wake-ups and offline messages all pass
 * through processIncomingMessage, which picks a type, finds or makes the Buddy and queues the info
 * with the server's receipt. Authorization requests and microposts build their own infos, while
 * typing only touches an existing Buddy. Answers to sent messages are handled on the main queue,
 * where the opid is offered to the account's outgoing queues in turn, or a stored row is found by
 * its local id.
 */
#include "Classes/bridge/nodes/messagenodes.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/log/kvparticipantsparser.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/vav/vavrecords.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcMessageNodes, "tivra.bridge.messages")

namespace {

using MessageAccess = IMMessageHandle::SafeAccessAs<IMIncomingMessage>;

// A copy of the shared record, read under its lock; none for an empty handle.
std::optional<IMIncomingMessage> snapshotOf(const IMMessageHandle& message) {
    // The accessor lives only inside this function; callers work on the copy and hold nothing
    // while they look up Buddies or queue infos.
    MessageAccess m(&message);
    if (!m)
        return std::nullopt;
    return *m.object();
}

// The Buddy of the message's contact, made when the contact has none yet.
BuddyPtr buddyOf(const IMContactHandle& contact) {
    if (BuddyPtr b = Buddy::onlyBuddyForContact(contact))
        return b;
    return Buddy::initBuddyForContact(contact);
}

// Zero stands for no server time and gives the current clock time. Otherwise the seconds are read
// as UTC: 86400 is 2 January 1970, 00:00.
QDateTime dateOf(unsigned serverTime) {
    return serverTime ? QDateTime::fromSecsSinceEpoch(qint64(serverTime), Qt::UTC)
                      : platform::Clock::instance().now();
}

// Member addresses of an offline conference message's participant list; none when it cannot be read.
QStringList participantsFromXml(const QString& xml) {
    // Two failures end in the same empty list: the parser cannot be made from the text, or it
    // yields no addresses.
    std::optional<KVParticipantsParser> parser = KVParticipantsParser::create(xml);
    return parser ? parser->getParticipantsUIDs().value_or(QStringList{}) : QStringList{};
}

// Keys whose value is empty stay out of an info: the store reads an absent key as "not given".
template <typename V>
void insertIfNotEmpty(QVariantMap& info, const QString& key, const V& value) {
    if (!value.isEmpty())
        info.insert(key, value);
}

// A null Buddy gives an empty pid, which insertIfNotEmpty then keeps out of the info.
QString pidOf(const BuddyPtr& buddy) {
    return buddy ? buddy->pid() : QString();
}

// A date text, when the message has one, is the server's time.
unsigned serverTimeOf(unsigned date, const QString& dateText) {
    // When a text is present the number is not consulted. A text that does not parse gives 0,
    // which callers treat as no server time.
    return dateText.isEmpty() ? date : IncomingMessageToChatWindowNode::parseServerDate(dateText);
}

// `receipt`, when the server keeps the message, is confirmed once the info is on disk. Without a queue it
// stays unconfirmed: the server keeps the message for the next sign-in.
void queueInfo(const QVariantMap& info, const MessageReceiptPtr& receipt = {}) {
    // A false result means there was no queue to take the info. The log names the type and not the
    // text. Callers with nothing to confirm leave the receipt empty.
    if (!KVMsgProcessingManager::processMessageWithInfo(info, receipt))
        qCWarning(lcMessageNodes) << "processMessageWithInfo - no processing queue, info of type"
                                  << info.value(QStringLiteral("type")).toUInt() << "dropped";
}

} // namespace

IncomingMessageToChatWindowNode* IncomingMessageToChatWindowNode::instance() {
    static auto* node = new IncomingMessageToChatWindowNode();
    return node;
}

MessageAckToChatWindowNode* MessageAckToChatWindowNode::instance() {
    static auto* node = new MessageAckToChatWindowNode();
    return node;
}

unsigned IncomingMessageToChatWindowNode::typeForKind(int kind) {
    // Indexed directly by kind; slot 0 only fills the place, since the range check below never
    // reaches it. Kind 5 gives 704 (ParticipantLeft), kind 8 gives 703 (ParticipantDeleted).
    static const unsigned table[] = {0,
                                     MsgType::Service,
                                     MsgType::Service,
                                     MsgType::ParticipantsAdded,
                                     MsgType::Service,
                                     MsgType::ParticipantLeft,
                                     MsgType::Service,
                                     MsgType::ParticipantsAdded,
                                     MsgType::ParticipantDeleted,
                                     MsgType::ParticipantDeleted};
    // Keeps the index inside the ten entries. A kind outside 1 to 9, such as 12, falls through to
    // the plain service type 700.
    if (kind >= 1 && kind <= 9)
        return table[kind];
    return MsgType::Service;
}

unsigned IncomingMessageToChatWindowNode::typeForText(const QString& text) {
    // A link to the file host becomes a file message once file sharing is there to take it.
    if (KVMessageEngine::hasFileAgentFactory()) {
        return unsigned(MCMsgTypeDetector::messageTypeForText(text));
    }
    // Without file sharing a link stays an ordinary text of type 100. An empty text gives 0, the
    // value on which processIncomingMessage drops a message.
    return text.isEmpty() ? 0u : unsigned(MsgType::Text);
}

unsigned IncomingMessageToChatWindowNode::parseServerDate(const QString& text) {
    // Day and month names in the header are English whatever the user's locale, so the locale is
    // fixed here.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString t = text.trimmed();
    // "ZZZ" is an offset such as "+0000".
    static const QRegularExpression form(
        QStringLiteral("^(.*\\d\\d:\\d\\d:\\d\\d)\\s+([+-])(\\d\\d)(\\d\\d)$"));
    // The pattern is anchored at both ends, hence the trimming above. It splits the text into date
    // part, sign, hours and minutes of the offset; a text with a zone name such as "GMT" instead
    // of digits does not match and gives 0.
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return 0;
    QDateTime local = english.toDateTime(m.captured(1), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!local.isValid())
        return 0;
    // Relabels the parsed clock fields as UTC without shifting them. Otherwise the zone of this
    // machine would enter the result.
    local.setTimeSpec(Qt::UTC);
    const int sign = m.captured(2) == QLatin1String("-") ? -1 : 1;
    // East of Greenwich is positive, so the offset is subtracted to reach UTC. "Thu, 01 Jan 1970
    // 03:00:00 +0200" parses to 10800 seconds, the offset is 7200, and the result is 3600.
    const qint64 offset = sign * (m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60);
    const qint64 secs = local.toSecsSinceEpoch() - offset;
    // Times at or before the epoch also come back as 0, because the unsigned result cannot hold
    // them and 0 already means no date.
    return secs > 0 ? unsigned(secs) : 0;
}

// The common path of received messages. It returns the same info it queued, also when no queue
// took it; an empty map means that there was no record or that the message was dropped.
QVariantMap IncomingMessageToChatWindowNode::processIncomingMessage(const IMContactHandle& contact,
                                                                    const IMMessageHandle& message,
                                                                    bool wakeUp, unsigned sourceType) {
    // With an empty handle there is no receipt to confirm, so this return does not go through
    // drop.
    const std::optional<IMIncomingMessage> record = snapshotOf(message);
    if (!record)
        return {};
    const QString& text = record->text;
    // A message that is not kept is let go on the server as well, or it would come back at every sign-in.
    auto drop = [&record] {
        confirmReceipt(record->receipt);
        return QVariantMap();
    };
    const QString& archiveId = record->archiveId;

    // The order decides: a wake-up wins over everything, then a conference event with a nonzero
    // kind, then the text. A conference message of kind 0 is an ordinary text and is typed as one.
    unsigned type = 0;
    if (wakeUp)
        type = MsgType::WakeUp;
    else if (record->multichat && record->multichatType != 0)
        type = typeForKind(record->multichatType);
    else
        type = typeForText(text);
    // Only the text branch can give 0; wake-ups and conference events have a type even when their
    // text is empty.
    if (type == 0) {
        qCInfo(lcMessageNodes) << "handleIncomingMessage - we got an empty or nil message!";
        return drop();
    }

    // Looked up only after the drop check, so an empty message from an unknown contact makes no
    // Buddy.
    BuddyPtr buddy = buddyOf(contact);
    const unsigned serverTime = serverTimeOf(record->date, record->dateText);
    const QDateTime date = dateOf(serverTime);
    const QString participant = record->sender.trimmed();

    QVariantMap info;
    info.insert(QStringLiteral("type"), type);
    // Tests for null, not for empty: a service message whose text is present but empty keeps its
    // text key.
    if (!text.isNull())
        info.insert(QStringLiteral("text"), text);
    info.insert(QStringLiteral("date"), date);
    insertIfNotEmpty(info, QStringLiteral("archive_id"), archiveId);
    insertIfNotEmpty(info, QStringLiteral("buddy_pid"), pidOf(buddy));
    info.insert(QStringLiteral("source_type"), sourceType);
    insertIfNotEmpty(info, QStringLiteral("participant_uid"), participant);
    // A nonzero source type marks a message kept by the server. Only then is the participant list
    // parsed and the message logged.
    if (sourceType != 0) {
        insertIfNotEmpty(info, QStringLiteral("participants"), participantsFromXml(record->xml));
        // Offline messages are logged by id and size only: their text is the user's.
        qCInfo(lcMessageNodes).nospace() << "logOfflineMsgWithInfo - archiveID: "
                                         << (archiveId.isEmpty() ? QStringLiteral("EMPTY!") : archiveId)
                                         << " type: " << type << " length: " << text.size();
    }
    // With a server time, date holds the server's time and receivedAt the local arrival time.
    // Without one, date is already the local clock, and the missing isServerTime key says so.
    if (serverTime != 0) {
        info.insert(QStringLiteral("isServerTime"), true);
        info.insert(QStringLiteral("receivedAt"), platform::Clock::instance().now());
    }
    // The receipt travels with the info and is not confirmed here, unlike in drop: the message
    // must first be stored.
    queueInfo(info, record->receipt);
    return info;
}

void IncomingMessageToChatWindowNode::handleIncomingMessage(IMContactHandle contact,
                                                            IMMessageHandle message) {
    // This snapshot serves only to read the offline flag, which becomes source type 1 or 0. A
    // missing record gives 0 and is then turned away by processIncomingMessage.
    const std::optional<IMIncomingMessage> record = snapshotOf(message);
    processIncomingMessage(contact, message, false, record && record->offline ? 1 : 0);
}

void IncomingMessageToChatWindowNode::handleIncomingOfflineMessage(IMContactHandle contact,
                                                                   IMMessageHandle message) {
    // The record itself says whether the server kept it.
    handleIncomingMessage(contact, message);
}

// The event brings no message of its own, so one is made up with a fixed text and the participant
// as sender. Passing wakeUp as true gives it type 701 whatever the text says.
void IncomingMessageToChatWindowNode::handleIncomingWakeUp(IMContactHandle contact, QString participant) {
    auto record = std::make_shared<IMIncomingMessage>();
    record->text = kWakeUpText;
    record->sender = participant;
    processIncomingMessage(contact, IMMessageHandle(new IMIncomingMessage(*record)), true, 0);
}

void IncomingMessageToChatWindowNode::handleVAVIncomingOfflineMessage(IMContactHandle contact,
                                                                      VAVIncomingMessagePtr message) {
    // Messages kept by the server while the user was away: stored as offline messages, under the
    // server's id so a repeat is one message.
    if (!message)
        return;
    // Changes go to a copy, so the message passed in stays as it was. The new handle is built
    // around that copy.
    auto* copy = new IMIncomingMessage(*message);
    // An archive id already in the message is kept; msgId only fills an empty one.
    if (copy->archiveId.isEmpty())
        copy->archiveId = message->msgId;
    copy->offline = true;
    processIncomingMessage(contact, IMMessageHandle(copy), false, 1);
}

// Handles two kinds of message: a notice that the user was added, and a request for authorization.
// Both are stored as type 707 and announced, but only the request marks the contact. The requester
// and sender texts are not used.
void IncomingMessageToChatWindowNode::handleAuthMessage(IIMProfile* profile, IMContactHandle contact, QString,
                                                        QString, IMMessageHandle message) {
    if (contact.isNull())
        return;
    const std::optional<IMIncomingMessage> record = snapshotOf(message);
    if (!record)
        return;
    QString text = record->text;
    BuddyPtr buddy = buddyOf(contact);
    const QDateTime date = dateOf(serverTimeOf(record->date, record->dateText));
    // The notice asks for no answer: its text is replaced by a localized one and the AuthRequest
    // flag is not set.
    if (record->addedNotice) {
        text = uikit::loc(QStringLiteral("_vav_you_were_added"));
    } else {
        if (text.isEmpty())
            text = uikit::loc(QStringLiteral("_auth_request_default_text"));
        // Neither a notice nor a request: nothing is stored, so the receipt is confirmed at once
        // and the server need not keep the message.
        if (!record->authRequest) {
            confirmReceipt(record->receipt);
            return;
        }
        // The flag marks the request as pending. The contact-list handlers clear it when the
        // contact is added or removed.
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (c)
            c->addFlags(ContactFlags::AuthRequest);
    }
    QVariantMap info{{QStringLiteral("type"), unsigned(MsgType::AuthRequest)},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("date"), date},
                     {QStringLiteral("source_type"), record->offline ? 1u : 0u}};
    insertIfNotEmpty(info, QStringLiteral("archive_id"), record->archiveId);
    insertIfNotEmpty(info, QStringLiteral("buddy_pid"), pidOf(buddy));
    // The request is handed to the queue before the screens are told of it.
    queueInfo(info, record->receipt);

    // Weak references let the Buddy and the account go away while the closure waits. The
    // notification is posted in any case, without the key of whichever is gone.
    std::weak_ptr<Buddy> weakBuddy = buddy;
    AccountPtr account =
        ProfilesManager::exists() ? ProfilesManager::shared()->profileForIIMProfile(profile) : nullptr;
    std::weak_ptr<OBJCIM_Profile> weakAccount = account;
    platform::runOnMainQueue([weakBuddy, weakAccount] {
        QVariantMap userInfo;
        if (BuddyPtr b = weakBuddy.lock())
            userInfo.insert(QStringLiteral("buddy"), QVariant::fromValue(b));
        if (AccountPtr a = weakAccount.lock())
            userInfo.insert(QStringLiteral("profile"), QVariant::fromValue(a));
        platform::NotificationCenter::instance().post(kNotifyAuthRequestReceived, nullptr, userInfo);
    });
}

void IncomingMessageToChatWindowNode::handleTyping(IMContactHandle contact, bool typing) {
    // The preference counts as on until the user has set it. It is read at each event, so a change
    // applies from the next one.
    if (!platform::UserDefaults::standard().boolean(kPrefTypingKey, true))
        return;
    // The handle is captured by value and the Buddy looked up only on the main queue, so a Buddy
    // made or removed in between is taken into account.
    platform::runOnMainQueue([contact, typing] {
        // A contact that has no Buddy yet (not in any list) has nobody to show the typing to.
        if (BuddyPtr b = Buddy::onlyBuddyForContact(contact))
            b->setTyping(typing);
    });
}

void IncomingMessageToChatWindowNode::handleTypingConference(IMContactHandle contact, bool typing,
                                                             QString participant) {
    if (!platform::UserDefaults::standard().boolean(kPrefTypingKey, true))
        return;
    platform::runOnMainQueue([contact, typing, participant] {
        // A conference shows who is typing, so an event without a participant has nothing to show
        // and is ignored.
        if (participant.trimmed().isEmpty())
            return;
        BuddyPtr b = Buddy::onlyBuddyForContact(contact);
        if (!b)
            return;
        // Typing is kept per participant: one member stopping removes only that member and leaves
        // the others shown.
        if (typing)
            b->addTypingParticipantUid(participant, true);
        else
            b->removeTypingParticipantUid(participant);
    });
}

// Works only with an existing Buddy; a post from a contact without one is ignored and makes none.
void IncomingMessageToChatWindowNode::handleMicropost(IMContactHandle contact, IMMicropostMessage post) {
    BuddyPtr buddy = Buddy::onlyBuddyForContact(contact);
    if (!buddy)
        return;
    // The author is compared with the uid of the profile part of the Buddy's pid, so a match is
    // the account's own post. It may update the account's microblog text, but is neither stored as
    // a message nor announced.
    if (!post.author.isEmpty() && post.author == OBJCIM_Profile::profileUidFromPid(buddy->pid())) {
        // The lowest bit decides whether the own text changes. The cast gives null for an account
        // of another class, which is then left alone.
        if (post.flags & 1u)
            if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(buddy->profile().get()))
                kvim->setLocalMicroBlogText(post.text);
        return;
    }
    // Mask 5 tests bits 1 and 4, and either is enough. Flags 4 or 1 store a message; flags 2 store
    // nothing, yet the notification at the end is still posted.
    if (post.flags & 5u) {
        // A post without a time is dated now, not at the start of 1970.
        QVariantMap info{{QStringLiteral("type"), unsigned(MsgType::Micropost)},
                         {QStringLiteral("date"), dateOf(post.time)},
                         {QStringLiteral("source_type"), 0u},
                         {QStringLiteral("micropost_id1"), post.micropostId1},
                         {QStringLiteral("micropost_id2"), post.micropostId2},
                         {QStringLiteral("is_outgoing"), false}};
        if (!post.text.isNull())
            info.insert(QStringLiteral("text"), post.text);
        insertIfNotEmpty(info, QStringLiteral("buddy_pid"), buddy->pid());
        // dateOf has already put the clock time in for a post without a time, so only a nonzero
        // time may be marked as the server's.
        if (post.time != 0)
            info.insert(QStringLiteral("isServerTime"), true);
        queueInfo(info);
    }
    // The Buddy itself is the sender of the notification, so it must be alive at that moment; if
    // it is gone, nothing is posted.
    std::weak_ptr<Buddy> weak = buddy;
    platform::runOnMainQueue([weak] {
        if (BuddyPtr b = weak.lock())
            platform::NotificationCenter::instance().post(kNotificationContactMicroblog, b.get());
    });
}

void MessageAckToChatWindowNode::handleMessageAck(IIMProfile* profile, unsigned opid, unsigned status) {
    platform::runOnMainQueue([profile, opid, status] { applyAck(profile, opid, status); });
}

// After a restart the answer is matched by the local id of the stored row and not by opid, so the
// account is not needed.
void MessageAckToChatWindowNode::handleRestoredMessageAck(IIMProfile*, quint64 reference, unsigned status) {
    platform::runOnMainQueue([reference, status] {
        KVMessageManager* messages = KVMessageManager::shared();
        const MCMsgPtr message = messages ? messages->getByLocalId(reference) : nullptr;
        // At a start the row may still wait in the queue behind what came in meanwhile: the answer
        // follows it there.
        if (!message) {
            // Engine and unsent texts may each be absent, and then the answer has no place to go
            // and is let go.
            KVMessageEngine* engine = KVMessageEngine::shared();
            if (engine && engine->unsentTexts())
                engine->unsentTexts()->answer(reference, status);
            return;
        }
        // A row the send time-out marked failed was delivered after all.
        if (!message->isOutgoing() || message->state() == MCMsgState::Delivered)
            return;
        // Status 0 delivers even a row that was marked failed, while a failure changes only a row
        // not yet in a final state. A late refusal therefore cannot undo a settled result.
        if (status == 0)
            message->markAsDelivered();
        else if (!message->isInFinalState())
            message->markAsFailed();
    });
}

// Finds the account, handles the refusal of a conference message, then settles the message itself.
// An answer for a profile without an account is ignored.
void MessageAckToChatWindowNode::applyAck(IIMProfile* profile, unsigned opid, unsigned status) {
    if (!ProfilesManager::exists())
        return;
    AccountPtr account = ProfilesManager::shared()->profileForIIMProfile(profile);
    if (!account || !account->cpp_profile())
        return;
    IIMProfile* core = account->cpp_profile();
    // Applies only to accounts of the mmp factory. The answer carries no contact, so the contact
    // is found through the operation's opid.
    if (core->factory() == IMProfilesManager::instance()->mmpFactory() && status == 0x8001) {
        const IMContactHandle contact =
            IMProfilesManager::operationsManagerInstance()->operationContact(opid);
        BuddyPtr buddy;
        bool conference = false;
        QString pid;
        {
            // Flag and pid are copied out in this block, so the accessor is released before the
            // Buddy lookups and the queueing below.
            IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
            if (c) {
                conference = c->hasFlag(ContactFlags::Conference);
                pid = c->pid();
            }
        }
        // For a contact that is no conference the status is an ordinary failure: no note is
        // written and buddy stays null.
        if (conference) {
            buddy = Buddy::onlyBuddyForContact(contact);
            // Falls back to the pid when the contact itself leads to no Buddy. If that finds none
            // either, the note is skipped and the message still fails.
            if (!buddy)
                buddy = ProfilesManager::shared()->buddyWithPid(pid);
        }
        // The note goes in; the message is failed below in any case. The refusal also says that the user
        // is no member any more, should the removal itself have been missed.
        if (buddy) {
            queueInfo({{QStringLiteral("type"), unsigned(MsgType::ConferenceNote)},
                       {QStringLiteral("text"), uikit::loc(QStringLiteral("_conference_not_exist"))},
                       {QStringLiteral("date"), platform::Clock::instance().now()},
                       {QStringLiteral("buddy_pid"), buddy->pid()},
                       {QStringLiteral("source_type"), 0u}});
            // Each refused message adds its note, but the removal is marked and the presence
            // change told only the first time.
            if (!buddy->isRemovedFromConference()) {
                buddy->markRemovedFromConference();
                buddy->updatePartialInfoAndNotifyPresenceChange({});
            }
        }
    }
    const bool delivered = status == 0;
    // The opid does not say which agent sent the message, so each is asked in turn. The first that
    // recognizes it settles the message and ends the search; agents the account lacks are skipped.
    for (OutgoingMessageQueue* queue : {account->imAgent(), account->fileAgent(), account->smsAgent()})
        if (queue && queue->finishQueuedMessage(opid, delivered))
            return;
    // Reached only when no queue knew the opid. The account gets the opid alone, without the
    // status.
    account->handleDeliveredOpid(opid);
}
