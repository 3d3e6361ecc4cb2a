// The contact of a conversation and its account as the conversation screen acts on them: what it asks
// (kind, flags, connection, names) and what it does (send a text, typing notices, wake-ups, ignore,
// remove, leave a conference). BuddyChatPort is the real one over a Buddy; tests give their own.
// Main thread.
#pragma once

#include "Classes/messages/conversations/conversationmodel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Buddy;
class MCMsg;

namespace chatscreen {

class ChatContactPort {
public:
    virtual ~ChatContactPort() = default;

    virtual QString pid() const = 0;
    virtual QString uid() const = 0;
    virtual QString displayName() const = 0;
    virtual QString statusTitle() const = 0;
    virtual bool isKvim() const = 0;
    virtual bool isVav() const = 0;
    virtual bool isConference() const = 0;
    // A phone-book contact (its chat starts in the SMS bar).
    virtual bool isPhoneContact() const = 0;
    virtual bool isKvimPhone() const = 0;
    // The core contact's flag word; nothing without a core contact.
    virtual bool hasCoreContact() const = 0;
    virtual quint32 coreFlags() const = 0;
    virtual bool isBlocked() const = 0;
    virtual bool isCallAvailable() const = 0;

    // The account
    virtual bool isAccountConnected() const = 0;
    // The account's login, to tell its notifications apart.
    virtual QString accountLogin() const = 0;
    virtual QString ownDisplayId() const = 0;
    virtual QString participantNick(const QString& participantUid) const = 0;
    virtual void connectAccount() = 0;

    // Sending; false when the account has no way to send it.
    virtual bool sendText(const QString& text) = 0;
    virtual bool canSendSms() const = 0;
    virtual bool sendSms(const QString& text, const QString& number) = 0;
    virtual void sendTyping(bool typing) = 0;
    virtual bool sendWakeUp() = 0;
    // Answers a status post of the contact (KVIM only), also as the user's own status when asked.
    virtual bool replyToMicropost(const std::shared_ptr<MCMsg>&, const QString&, bool) { return false; }
    // A local service row in the chat, sent to nobody.
    virtual void addLocalServiceRow(const QString& text) = 0;
    // Asks the KVIM account for a web-session key: `done` gets the key (empty when none came in time)
    // and the account's login while `guard` lives. False, and nothing asked, without a KVIM account.
    using WebSessionKeyCallback = std::function<void(const QString& key, const QString& loginUid)>;
    virtual bool requestWebSessionKey(QObject* guard, WebSessionKeyCallback done) {
        Q_UNUSED(guard);
        Q_UNUSED(done);
        return false;
    }

    // Kept in the core contact.
    virtual QString phones() const = 0;
    virtual QString smsNumber() const = 0;
    virtual double lastAlarmSendTime() const = 0;
    virtual void setLastAlarmSendTime(double secondsSince1970) = 0;
    virtual QString lastEnteredText() const = 0;
    virtual void setLastEnteredText(const QString& text) = 0;
    // The input kept with the contact's conversation; nothing while it has no conversation.
    virtual std::optional<ConversationInputState> inputState() const { return std::nullopt; }
    virtual void setInputState(const ConversationInputState& state) { Q_UNUSED(state); }

    // Contact actions; each sends its change through the core.
    virtual void requestAuth(const QString& text) = 0;
    virtual void ignore() = 0;
    // Takes the contact off the deny list.
    virtual void unblock() {}
    virtual void removeContact() = 0;
    virtual void leaveConference() = 0;
    // Asks the server for a conference's members.
    virtual void requestConferenceMembers() = 0;
    // The pid of a conference member's private chat, making a temporary contact when the account has none.
    virtual QString participantPid(const QString& participantUid, bool* known) = 0;
};

class BuddyChatPort final : public ChatContactPort {
public:
    explicit BuddyChatPort(std::shared_ptr<Buddy> buddy);
    const std::shared_ptr<Buddy>& buddy() const { return buddy_; }

    QString pid() const override;
    QString uid() const override;
    QString displayName() const override;
    QString statusTitle() const override;
    bool isKvim() const override;
    bool isVav() const override;
    bool isConference() const override;
    bool isPhoneContact() const override;
    bool isKvimPhone() const override;
    bool hasCoreContact() const override;
    quint32 coreFlags() const override;
    bool isBlocked() const override;
    bool isCallAvailable() const override;
    bool isAccountConnected() const override;
    QString accountLogin() const override;
    QString ownDisplayId() const override;
    QString participantNick(const QString& participantUid) const override;
    void connectAccount() override;
    bool sendText(const QString& text) override;
    bool canSendSms() const override;
    bool sendSms(const QString& text, const QString& number) override;
    void sendTyping(bool typing) override;
    bool sendWakeUp() override;
    bool replyToMicropost(const std::shared_ptr<MCMsg>& post, const QString& text, bool asStatus) override;
    void addLocalServiceRow(const QString& text) override;
    bool requestWebSessionKey(QObject* guard, WebSessionKeyCallback done) override;
    QString phones() const override;
    QString smsNumber() const override;
    double lastAlarmSendTime() const override;
    void setLastAlarmSendTime(double secondsSince1970) override;
    QString lastEnteredText() const override;
    void setLastEnteredText(const QString& text) override;
    std::optional<ConversationInputState> inputState() const override;
    void setInputState(const ConversationInputState& state) override;
    void requestAuth(const QString& text) override;
    void ignore() override;
    void unblock() override;
    void removeContact() override;
    void leaveConference() override;
    void requestConferenceMembers() override;
    QString participantPid(const QString& participantUid, bool* known) override;

private:
    std::shared_ptr<Buddy> buddy_;
};

} // namespace chatscreen
