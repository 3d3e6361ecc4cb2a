// The base of the per-type message agents that every account owns (text, SMS, files): makes message
// objects, runs send, receive, accept, reject and resend through the concrete agent's hooks, keeps the
// outgoing messages that wait for the network's answer, turns the web host's send reply into a result,
// converts between messages and message infos, and gives the save operation its per-type decisions.
// Main thread, except the store-side hooks, which the save operation calls on its own thread and which
// read only the info, the row given and the agent's fixed configuration.
#pragma once

#include "Classes/messages/agents/messageaccount.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/processing/msgsaveoperation.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

// Posted by the push handling (user info "buddy": the BuddyPtr, "openWithoutDelay" when the chat opens
// at once) when a notification asks for a chat.
inline const QString kPushMessageHandledNotification = QStringLiteral("onPushMessageHandled");
// Posted on the main thread, with the message as sender, when an agent changed a stored message in place
// (a text that arrives again with new content): an open chat shows the row anew.
inline const QString kMsgChangedNotification = QStringLiteral("uvo.OnMsgChanged");

class MCMsgAgent : public KVMsgStoreAgent,
                   public OutgoingMessageQueue,
                   public std::enable_shared_from_this<MCMsgAgent> {
public:
    ~MCMsgAgent() override = default;

    // Making and driving messages
    MCMsgPtr createMsg(std::int32_t type, bool outgoing, const std::shared_ptr<Buddy>& buddy,
                       const QDateTime& date = {});
    // Marks the message outgoing, queues it for the answer and sends it.
    std::int32_t sendMsg(const MCMsgPtr& message);
    std::int32_t receiveMsg(const MCMsgPtr& message, const QVariantMap& info);
    std::int32_t acceptMsg(const MCMsgPtr& message);
    void rejectMsg(const MCMsgPtr& message, std::int32_t code);
    virtual std::int32_t resendMsg(const MCMsgPtr& message);
    virtual std::int32_t reAcceptMsg(const MCMsgPtr& message);
    void addMsgToOutgoingQueue(const MCMsgPtr& message);
    // The queued message of a network id; null for id 0 or no match.
    MCMsgPtr msgFromId(std::uint32_t msgId, bool removeFromQueue);
    int outgoingCount() const { return int(outgoingQueue_.size()); }
    void handleMessageDeleted(const MCMsgPtr& message);
    // The web host's reply to a send ("response.statusCode", "response.data.msgId").
    void onVavMsgSent(const MCMsgPtr& message, const QVariantMap& reply);
    virtual std::optional<std::int32_t> forwardMsg(const MCMsgPtr&, const std::shared_ptr<Buddy>&) {
        return std::nullopt;
    }
    virtual void hostFailToDeliverMessage(const MCMsgPtr&) {}
    // A message of a push payload's info: the concrete agent's, announced as handled
    // ("onPushMessageHandled") unless the push came while the app was running. Null when none.
    MCMsgPtr handleArrivingPushNotificationMsgInfo(const QVariantMap& info,
                                                   const std::shared_ptr<Buddy>& buddy);
    void notifyPushHandledWithMsg(const MCMsgPtr& message, const std::shared_ptr<Buddy>& buddy);
    // Announces a stored message changed in place ("uvo.OnMsgChanged", the message as sender). Main thread.
    void notifyMessageUpdated(const MCMsgPtr& message);
    virtual bool isSupportMessageType(std::int32_t) const { return false; }

    // The acknowledgement of a send (OutgoingMessageQueue).
    bool finishQueuedMessage(unsigned opid, bool delivered) override;

    // Store side: all writes go through the processing queue. A new row's info is in the queue file
    // when this returns.
    void saveNewMsgToDatabase(const MCMsg& message, bool notify = false);
    void saveMsgToDatabase(const MCMsg& message);
    void updateMsgInDatabase(const MCMsg& message, const QStringList& properties = {}, bool notify = true);
    void saveMsgToDatabase(const MCMsg& message, const QStringList& properties, bool markAsUpdate,
                           bool notify);
    // The info of a message: every key for an empty list, else those named (see msginfo.h).
    virtual QVariantMap generateInfoFromMessage(const MCMsg& message,
                                                const QStringList& properties = {}) const;
    // Fills a message object from an info; the row hooks do the same for the save operation.
    virtual void fillLightMsg(MCMsg& message, const QVariantMap& info) const;

    // Diagnostics of the send reply: the error text of a result code ("" for none).
    static QString errorTextForVavStatus(std::int32_t status, const QString& displayName);
    static std::int32_t resultForVavStatus(std::int32_t status);

protected:
    MCMsgAgent() = default;

    // The concrete agent's hooks.
    virtual std::int32_t doReceiveMsg(const MCMsgPtr& message, const QVariantMap& info) = 0;
    virtual void doFillCapabilities(MCMsg& message, std::int32_t type) = 0;
    virtual bool initMsg(MCMsg&) { return true; }
    // Sends the message itself; nothing means "use the message's sender".
    virtual std::optional<std::int32_t> doSendMsg(const MCMsgPtr&) { return std::nullopt; }
    virtual std::optional<std::int32_t> doAcceptMsg(const MCMsgPtr&) { return std::nullopt; }
    virtual void doRejectMsg(const MCMsgPtr&, std::int32_t) {}
    virtual void doHandleMessageDeleted(const MCMsgPtr&) {}
    virtual void notifyInputState(const MCMsgPtr&) {}
    virtual MCMsgPtr doHandleArrivingPushNotificationWithMsgInfo(const QVariantMap&,
                                                                 const std::shared_ptr<Buddy>&) {
        return nullptr;
    }
    // Whether the concrete agent takes the web host's reply itself.
    virtual bool doVavMsgSent(const MCMsgPtr&, std::int32_t, const QVariantMap&, const QString&) {
        return false;
    }

private:
    QList<MCMsgPtr> outgoingQueue_;
};
