// The message agent of SMS (type 101) of one account: texts that the user sends through the account to a
// contact's phone number. The number travels in the message's info ("sms_phone") and is kept with the
// row, together with the text as it was sent and its display form, so that a stored, replayed or
// updated SMS still knows where it went; an acknowledgement's state reaches the stored row. Main thread;
// the store-side hooks also run on the save operation's thread.
#pragma once

#include "Classes/messages/agents/mcaccountmsgagent.h"

#include <memory>
#include <optional>

// The related data of an SMS: the plain text, the XHTML that the chat shows, and the phone number.
struct MCSmsInfo {
    QString plainText;
    QString xhtml;
    QString phoneNumber;

    static MCSmsInfo fromPlainText(const QString& text, const QString& phoneNumber);
    // Incoming text is shown as it came (no mark-up is taken from it).
    static MCSmsInfo fromIncomingText(const QString& text, const QString& phoneNumber) {
        return fromPlainText(text, phoneNumber);
    }
    static std::optional<MCSmsInfo> fromData(const QByteArray& data);
    QByteArray toData() const;
};

class MCSmsAgent : public MCAccountMsgAgent {
public:
    static std::shared_ptr<MCSmsAgent> create(const std::shared_ptr<OBJCIM_Profile>& account);

    // Makes, stores and sends an SMS to the number; null when the contact is missing.
    MCMsgPtr sendSms(const QString& text, const std::shared_ptr<Buddy>& buddy, const QString& phoneNumber);
    // Shows an SMS text in the chat as an incoming message without sending anything.
    MCMsgPtr appendSmsToChat(const QString& text, const std::shared_ptr<Buddy>& buddy,
                             const QString& phoneNumber);
    // Back into the outgoing queue, then sent again with the same number and text.
    std::int32_t resendMsg(const MCMsgPtr& message) override;
    bool isSupportMessageType(std::int32_t type) const override;

    // Store side
    bool fillNewMessage(KVMessage& row, const QVariantMap& info) const override;
    QVariantMap generateInfoFromMessage(const MCMsg& message,
                                        const QStringList& properties = {}) const override;

protected:
    explicit MCSmsAgent(std::weak_ptr<OBJCIM_Profile> account) : MCAccountMsgAgent(std::move(account)) {}

    std::int32_t doReceiveMsg(const MCMsgPtr& message, const QVariantMap& info) override;
    void doFillCapabilities(MCMsg& message, std::int32_t type) override;
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr& message) override;
    void doUpdateMessage(KVMessage& row, const QVariantMap& info) const override;

private:
    MCMsgPtr makeSms(std::int32_t type, bool outgoing, const QString& text,
                     const std::shared_ptr<Buddy>& buddy, const QString& phoneNumber);
};
