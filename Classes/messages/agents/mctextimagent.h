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

private:
    std::int32_t sendMicropostReply(MCMsg& message, OBJCIM_Profile* account);
};
