// The message agent of texts, service rows and status posts of one account: sends the user's texts
// through the account, accepts incoming ones, and gives the save operation the text rules (entities of
// incoming text decoded, the display form built, wake-ups matched only by their own id, status posts
// by their post id). Main thread; the store-side hooks also run on the save operation's thread.
#pragma once

#include "Classes/messages/agents/mcaccountmsgagent.h"

#include <memory>

// The related data of a text message: its plain text and the XHTML that the chat shows.
struct MCTextImInfo {
    QString plainText;
    QString xhtml;

    static MCTextImInfo fromPlainText(const QString& text);
    // A stored text read back: its emoticons come in their big form.
    static std::optional<MCTextImInfo> fromData(const QByteArray& data);
    // "smile@2x.png" -> "smile_big@2x.png"; a name that is no double-scale picture stays as it is.
    static QString bigBundle(const QString& name);
    // Every bundled emoticon picture of the set that has a big form takes it.
    static QString enlargeSmilesBundles(const QString& xhtml);
    QByteArray toData() const;
};

class MCTextImAgent : public MCAccountMsgAgent {
public:
    static std::shared_ptr<MCTextImAgent> create(const std::shared_ptr<OBJCIM_Profile>& account);
    // Usage events of the agents ("Chat" / "MicropostSend" with its info); none without a logger.
    using EventLogger =
        std::function<void(const QString& type, const QString& subType, const QVariantMap& info)>;
    static void setEventLogger(EventLogger logger);

    // Makes, stores and sends a text; null when the contact is missing.
    MCMsgPtr sendText(const QString& text, const std::shared_ptr<Buddy>& buddy);
    // Answers a contact's status post (a stored incoming post); null without its contact.
    MCMsgPtr replyToMicropost(const MCMsg& post, const QString& text, bool setAsStatus);
    // Makes, stores and sends an outgoing service row of `type` (701: a wake-up, 707: an authorization
    // request); sending a wake-up signals the contact through its account. Null when nothing is made.
    MCMsgPtr sendServiceMessageWithType(MCMsgType type, const std::shared_ptr<Buddy>& buddy);
    // The network's side of an outgoing service row: a wake-up goes out under a new operation, whose
    // acknowledgement delivers or fails the row. False when nothing could be sent.
    bool performActionForServiceMessage(const MCMsgPtr& message);
    // A text of the previous version's history ("isFromMe", "kMXHTML", "timestamp" in seconds) as a
    // message of `buddy`, read and answered, not saved; null without its mark-up or contact.
    MCMsgPtr migrateHistoryMessage(const QVariantMap& entry, const std::shared_ptr<Buddy>& buddy);
    // The text of an incoming message as it is stored: HTML entities decoded once, then emoticon markup
    // turned into local codes.
    static QString prepareMsgText(const QString& text);
    // An incoming service row of `buddy`'s chat (a conference note, a local notice): an existing row of
    // the chat with that time or archive id takes the new text instead, unless it comes from a push. A
    // conference row without a participant is dropped, but for a conference that is gone. The row or
    // null. The full form also keeps the conference's members that the row names.
    MCMsgPtr receiveServiceMessageWithType(MCMsgType type, const std::shared_ptr<Buddy>& buddy,
                                           const QDateTime& date, const QString& participantUid,
                                           const QStringList& participants, const QString& sender,
                                           const QString& text, const QString& archiveId, int sourceType);
    MCMsgPtr receiveServiceMessageWithType(MCMsgType type, const std::shared_ptr<Buddy>& buddy,
                                           const QDateTime& date, const QString& participantUid,
                                           const QString& text, const QString& archiveId, int sourceType);
    MCMsgPtr receiveServiceMessageWithSender(MCMsgType type, const std::shared_ptr<Buddy>& buddy,
                                             const QDateTime& date, const QString& participantUid,
                                             const QString& sender, const QString& archiveId, int sourceType);
    // A contact's new status post: refused (null) when it was posted more than five minutes before the
    // account's last sign-in, when it has no id, or when it is stored already. It is stored read while
    // the user wants no notice of status posts.
    MCMsgPtr handleNewMicropostWithText(const QString& text, const std::shared_ptr<Buddy>& buddy,
                                        const QDateTime& date, std::uint32_t id1, std::uint32_t id2);
    // A text that arrived outside the core's own delivery (a push, a history): with a source other than
    // online, a stored message of the chat with that time or archive id takes the text; otherwise a new
    // incoming text. `handleArrivingEvent` is the online form without participant or archive id.
    MCMsgPtr handleArrivingTextImEvent(const QString& text, const std::shared_ptr<Buddy>& sender,
                                       const QDateTime& timestamp, const QString& participantUid,
                                       const QString& archiveId, int sourceType);
    MCMsgPtr handleArrivingEvent(const QString& text, const std::shared_ptr<Buddy>& sender,
                                 const QDateTime& timestamp);
    // Whether a new status post is stored unread: the settings switch of status post notices.
    static bool notifiesAboutMicroposts();

    // Try Again: the row goes back to the queue and out through the account once more.
    std::int32_t resendMsg(const MCMsgPtr& message) override;

    // Store side
    int processingFlags(std::int32_t type, int sourceType, bool outgoing) const override;
    bool shouldProcessMsgInfo(const QVariantMap& info) const override;
    std::optional<KVMessage> findDuplicate(const MessageDatabase::Reader& store,
                                           const QVariantMap& info) const override;
    bool fillNewMessage(KVMessage& row, const QVariantMap& info) const override;
    QVariantMap generateInfoFromMessage(const MCMsg& message,
                                        const QStringList& properties = {}) const override;

protected:
    explicit MCTextImAgent(std::weak_ptr<OBJCIM_Profile> account) : MCAccountMsgAgent(std::move(account)) {}

    std::int32_t doReceiveMsg(const MCMsgPtr& message, const QVariantMap& info) override;
    void doFillCapabilities(MCMsg& message, std::int32_t type) override;
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr& message) override;
    void doUpdateMessage(KVMessage& row, const QVariantMap& info) const override;
    MCMsgPtr doHandleArrivingPushNotificationWithMsgInfo(const QVariantMap& info,
                                                         const std::shared_ptr<Buddy>& buddy) override;

private:
    std::int32_t sendMicropostReply(MCMsg& message, MessageAccount* account);
    // The stored message of `buddy`'s chat with that archive id, else that time; null without a store.
    static MCMsgPtr storedMessage(const std::shared_ptr<Buddy>& buddy, const QDateTime& date,
                                  const QString& archiveId);
    // Takes `info` (and the date, when valid) into a found message and stores the change.
    void updateFound(const MCMsgPtr& message, const QDateTime& date, QVariantMap info);
    // An incoming message of `type` showing `text`, at `date` when one is given.
    MCMsgPtr newIncoming(MCMsgType type, const std::shared_ptr<Buddy>& buddy, const QString& text,
                         const QDateTime& date);
};
