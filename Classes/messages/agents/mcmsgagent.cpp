/*
 * Drives a message through fixed steps and leaves the per-type choices to a concrete agent's
 * hooks. Sending queues the message first, then asks the hook and, if that gives no answer, the
 * message's own sender. The network's answer comes back by msgId through finishQueuedMessage or as
 * a web reply through onVavMsgSent, and both take the message out of outgoingQueue_. Saving turns
 * a message into an info map and passes it to KVMsgProcessingManager, so no row is written here
 * directly.
 */
#include "Classes/messages/agents/mcmsgagent.h"

#include "Classes/contacts/buddy.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/uikit/strings/localization.h"

#include "platform/foundation/notificationcenter.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAgent, "tivra.messages.agent")

using namespace msginfo;

// Returns null for a missing contact or when initMsg refuses the message. An absent or invalid
// date means the current time of the platform clock. The agent must be owned by a shared_ptr,
// because shared_from_this throws otherwise.
MCMsgPtr MCMsgAgent::createMsg(std::int32_t type, bool outgoing, const std::shared_ptr<Buddy>& buddy,
                               const QDateTime& date) {
    if (!buddy) {
        return nullptr;
    }
    MCMsgPtr message = MCMsg::create();
    message->setType(type);
    message->setIsOutgoing(outgoing);
    message->setTime(date.isValid() ? date : platform::Clock::instance().now());
    message->setPeerBuddy(buddy);
    message->setAgent(shared_from_this()); // after the type and contact, which forget the agent
    doFillCapabilities(*message, type);
    if (!message->time().isValid()) {
        message->setTime(platform::Clock::instance().now());
    }
    if (!initMsg(*message)) {
        return nullptr;
    }
    return message;
}

// The message is queued before the hook runs, so an acknowledgement can be matched as soon as the
// hook has set the msgId. A value from doSendMsg is final; only an empty optional passes the work
// to the message's sender, and with no sender either the send fails.
std::int32_t MCMsgAgent::sendMsg(const MCMsgPtr& message) {
    message->setIsOutgoing(true);
    outgoingQueue_.append(message);
    if (const std::optional<std::int32_t> r = doSendMsg(message)) {
        return *r;
    }
    if (const std::shared_ptr<MCMsgSender> sender = message->sender()) {
        return sender->send();
    }
    return MCMsgResult::Failed;
}

std::int32_t MCMsgAgent::receiveMsg(const MCMsgPtr& message, const QVariantMap& info) {
    message->setIsOutgoing(false);
    const std::int32_t r = doReceiveMsg(message, info);
    // Handled means that the hook has done everything itself: the caller sees OK, and neither
    // notifyInputState nor receive() runs.
    if (r == MCMsgResult::Handled) {
        return MCMsgResult::OK;
    }
    // Codes from 400 up count as errors. A hook result of 430, for example, goes back to the
    // caller and the message is not received.
    if (r < 400) {
        notifyInputState(message);
        message->receive();
    }
    return r;
}

// The hook's answer wins over the message's responder. With neither of them the message counts as
// accepted.
std::int32_t MCMsgAgent::acceptMsg(const MCMsgPtr& message) {
    if (const std::optional<std::int32_t> r = doAcceptMsg(message)) {
        return *r;
    }
    if (const std::shared_ptr<MCMsgResponder> responder = message->responder()) {
        return responder->accept();
    }
    return MCMsgResult::OK;
}

void MCMsgAgent::rejectMsg(const MCMsgPtr& message, std::int32_t code) {
    doRejectMsg(message, code);
    if (const std::shared_ptr<MCMsgResponder> responder = message->responder()) {
        responder->reject(code);
    }
}

// Only puts the message back into the queue. Agents that can send again override this, call it
// first and then send.
std::int32_t MCMsgAgent::resendMsg(const MCMsgPtr& message) {
    if (message) {
        outgoingQueue_.append(message);
    }
    return MCMsgResult::OK;
}

MCMsgPtr MCMsgAgent::handleArrivingPushNotificationMsgInfo(const QVariantMap& info,
                                                           const std::shared_ptr<Buddy>& buddy) {
    MCMsgPtr message = doHandleArrivingPushNotificationWithMsgInfo(info, buddy);
    // A push that came while the app was online still yields its message but posts no
    // notification.
    if (message && !info.value(kPushReceivedOnline).toBool()) {
        notifyPushHandledWithMsg(message, buddy);
    }
    return message;
}

void MCMsgAgent::notifyPushHandledWithMsg(const MCMsgPtr& message, const std::shared_ptr<Buddy>& buddy) {
    platform::NotificationCenter::instance().post(kPushMessageHandledNotification, this,
                                                  {{QStringLiteral("buddy"), QVariant::fromValue(buddy)},
                                                   {QStringLiteral("msg"), QVariant::fromValue(message)}});
}

void MCMsgAgent::notifyMessageUpdated(const MCMsgPtr& message) {
    if (message) {
        platform::NotificationCenter::instance().post(kMsgChangedNotification, message.get());
    }
}

std::int32_t MCMsgAgent::reAcceptMsg(const MCMsgPtr&) {
    return MCMsgResult::OK;
}

// Messages are compared by local id and not by pointer, so two objects that stand for the same
// message take one place in the queue.
void MCMsgAgent::addMsgToOutgoingQueue(const MCMsgPtr& message) {
    for (const MCMsgPtr& queued : std::as_const(outgoingQueue_)) {
        if (queued->localId() == message->localId()) {
            return;
        }
    }
    outgoingQueue_.append(message);
}

MCMsgPtr MCMsgAgent::msgFromId(std::uint32_t msgId, bool removeFromQueue) {
    // Id 0 is what a send that started no operation gives, so it must not match a queued message
    // that still carries it.
    if (msgId == 0) {
        return nullptr;
    }
    for (qsizetype i = 0; i < outgoingQueue_.size(); ++i) {
        if (outgoingQueue_[i]->msgId() == msgId) {
            // The pointer is copied before removeAt destroys the queue's own reference to the
            // message.
            MCMsgPtr message = outgoingQueue_[i];
            if (removeFromQueue) {
                outgoingQueue_.removeAt(i);
            }
            return message;
        }
    }
    return nullptr;
}

// The operation id is the msgId that the send stored in the message. The message leaves the queue
// with the first answer, so a second answer for the same queue entry returns false and changes
// nothing.
bool MCMsgAgent::finishQueuedMessage(unsigned opid, bool delivered) {
    const MCMsgPtr message = msgFromId(opid, true);
    if (!message) {
        return false;
    }
    if (delivered) {
        message->markAsDelivered();
    } else {
        message->markAsFailed();
    }
    return true;
}

void MCMsgAgent::handleMessageDeleted(const MCMsgPtr& message) {
    if (const std::shared_ptr<MCMsgSender> sender = message->sender()) {
        sender->handleMessageDeleted();
    }
    if (const std::shared_ptr<MCMsgResponder> responder = message->responder()) {
        responder->handleMessageDeleted();
    }
    doHandleMessageDeleted(message);
}

// A reply without a status code reads as 0, because toInt gives 0 for a missing value. It becomes
// BadRequest so that it cannot pass for a result.
std::int32_t MCMsgAgent::resultForVavStatus(std::int32_t status) {
    return status == 0 ? MCMsgResult::BadRequest : status;
}

QString MCMsgAgent::errorTextForVavStatus(std::int32_t status, const QString& displayName) {
    // Takes the raw status, so 0 has its own label beside 400. A status not listed, such as 200,
    // gives an empty text, which onVavMsgSent reads as no error.
    switch (status) {
    case 0:
    case 400:
        return uikit::loc(QStringLiteral("Status code 400!!!???"));
    case 430:
        return uikit::loc(QStringLiteral("You are sending IMs too fast! Please try again in a few seconds"));
    case 600:
    case 603:
        // The name is put in after the translation is looked up, so the lookup key stays constant
        // and a translation may place the name anywhere.
        return uikit::loc(QStringLiteral("%@ is unable to receive messages."))
            .replace(QStringLiteral("%@"), displayName);
    case 602:
        return uikit::loc(QStringLiteral("%@ is unable to receive offline messages."))
            .replace(QStringLiteral("%@"), displayName);
    case 606:
        return uikit::loc(QStringLiteral("Your message was too long. Please edit it and try again."));
    default:
        return {};
    }
}

// Settles a send by the web host's reply. With status 200 the host's message id is kept; with 603
// the code stays 603 and the error text names the contact.
void MCMsgAgent::onVavMsgSent(const MCMsgPtr& message, const QVariantMap& reply) {
    const QVariantMap response = reply.value(QStringLiteral("response")).toMap();
    const std::int32_t status = response.value(QStringLiteral("statusCode")).toInt();
    const std::int32_t code = resultForVavStatus(status);
    if (status == 200) {
        message->setHostMsgId(
            response.value(QStringLiteral("data")).toMap().value(QStringLiteral("msgId")).toString());
    }
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    const QString error = errorTextForVavStatus(status, buddy ? buddy->displayName() : QString());
    // Matched by pointer, since this path has no msgId to go by, and done before the hook so that
    // the message is out of the queue whichever way the method ends.
    outgoingQueue_.removeIf([&](const MCMsgPtr& queued) { return queued == message; });
    if (doVavMsgSent(message, code, reply, error)) {
        return;
    }
    message->onResult(code,
                      error.isEmpty()
                          ? QVariant()
                          : QVariant(QVariantMap{{QStringLiteral("domain"),
                                                  uikit::loc(QStringLiteral("UVO network protocol error"))},
                                                 {QStringLiteral("code"), code},
                                                 {QStringLiteral("description"), error}}));
}

// Store side

void MCMsgAgent::saveNewMsgToDatabase(const MCMsg& message, bool notify) {
    saveMsgToDatabase(message, {}, false, notify);
    // A new row is written before its message can leave: the server may take a text within
    // milliseconds, and a crash before the queue's next pass would leave a sent text that its own
    // chat never shows.
    KVMsgProcessingManager::save();
}

void MCMsgAgent::saveMsgToDatabase(const MCMsg& message) {
    saveMsgToDatabase(message, {}, false, true);
}

void MCMsgAgent::updateMsgInDatabase(const MCMsg& message, const QStringList& properties, bool notify) {
    saveMsgToDatabase(message, properties, true, notify);
}

void MCMsgAgent::saveMsgToDatabase(const MCMsg& message, const QStringList& properties, bool markAsUpdate,
                                   bool notify) {
    // A fake message leaves no trace in the store, whether it is new or an update.
    if (message.isFake()) {
        return;
    }
    QVariantMap info = generateInfoFromMessage(message, properties);
    if (markAsUpdate) {
        info.insert(kMarkAsUpdate, true);
    }
    if (!notify) {
        info.insert(kSkipNotification, true);
    }
    KVMsgProcessingManager::processMessageWithInfo(info);
}

// The contact, local id, archive id and type go in whatever the list says, because they identify
// the row. For a list holding just kState the info has these and the state.
QVariantMap MCMsgAgent::generateInfoFromMessage(const MCMsg& message, const QStringList& properties) const {
    const auto wants = [&](const QString& key) { return properties.isEmpty() || properties.contains(key); };
    QVariantMap info;
    if (!message.peerBuddyPID().isEmpty()) {
        info.insert(kBuddyPid, message.peerBuddyPID());
    }
    info.insert(kLocalId, qulonglong(message.localId()));
    if (!message.archiveID().isEmpty()) {
        info.insert(kArchiveId, message.archiveID());
    }
    info.insert(kType, message.type());
    if (wants(kFileMessageState)) {
        info.insert(kFileMessageState, int(message.fileMessageState()));
    }
    if (wants(kState)) {
        info.insert(kState, int(message.state()));
    }
    if (wants(kStatusCode)) {
        info.insert(kStatusCode, message.result());
    }
    if (wants(kDate) && message.time().isValid()) {
        info.insert(kDate, message.time());
    }
    // A null text is left out while an empty one is written, so an update can store an empty text
    // but an unset one does not erase the row's.
    if (wants(kText) && !message.text().isNull()) {
        info.insert(kText, message.text());
    }
    if (wants(kOperationInfo) && !message.operationInfo().isEmpty()) {
        info.insert(kOperationInfo, message.operationInfo());
    }
    if (wants(kIsOutgoing)) {
        info.insert(kIsOutgoing, message.isOutgoing());
    }
    // Tests the list itself instead of wants(), so an empty list, which asks for the other keys,
    // does not mark the time as the server's.
    if (properties.contains(kIsServerTime)) {
        info.insert(kIsServerTime, true);
    }
    return info;
}

void MCMsgAgent::fillLightMsg(MCMsg& message, const QVariantMap& info) const {
    // Works on a copy of the row and hands it back whole, so the object takes over the merged
    // fields in one step.
    KVMessage row = message.row();
    fillLight(row, info);
    message.setFields(row);
}
