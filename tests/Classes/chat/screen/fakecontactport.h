// A contact and account for the conversation screen's tests: every answer is a field, every action is
// recorded.
#pragma once

#include "Classes/chat/screen/chatcontactport.h"

#include <QStringList>

namespace chatscreen::test {

// Stands in for a real contact by answering the port's queries from plain public fields that a
// test sets before or during a run. Actions leave their trace in lists and counters and mostly
// don't feed back into the answers: connecting doesn't set connected, and ignoring doesn't set
// blocked. The exceptions are the setters for the alarm time, last text and input state, whose
// values the matching getters then return. Web session keys are asynchronous: the callback is
// parked until the test invokes it.
class FakeContactPort : public ChatContactPort {
public:
    // Independent of uidValue and login, so a test that changes one of them must change the others
    // itself to keep the identity consistent.
    QString pidValue = QStringLiteral("me@example.test|mmp|anna@example.test");
    QString uidValue = QStringLiteral("anna@example.test");
    QString name = QStringLiteral("Anna");
    bool kvim = true;
    bool vav = false;
    bool conference = false;
    bool phoneContact = false;
    bool kvimPhone = false;
    quint32 flags = 0;
    bool blocked = false;
    bool call = false;
    bool connected = true;
    bool smsCapable = true;
    bool takesTexts = true; // false: the account refuses texts and SMS
    bool wakeUpCapable = true;
    QString login = QStringLiteral("me@example.test");
    QString phoneList;
    QString sms;
    double alarm = 0;
    QString lastText;
    std::optional<ConversationInputState> conversationInput; // none: no conversation

    QStringList texts;
    QList<QPair<QString, QString>> smses;
    QList<bool> typing;
    int connects = 0;
    int wakeUps = 0;
    QStringList serviceRows;
    // One shared sequence, so the relative order of these calls can be checked; texts, SMS, typing
    // and service rows go to their own lists and don't appear here.
    QStringList log;

    QString pid() const override { return pidValue; }
    QString uid() const override { return uidValue; }
    QString displayName() const override { return name; }
    QString statusTitle() const override { return QStringLiteral("online"); }
    bool isKvim() const override { return kvim; }
    bool isVav() const override { return vav; }
    bool isConference() const override { return conference; }
    bool isPhoneContact() const override { return phoneContact; }
    bool isKvimPhone() const override { return kvimPhone; }
    bool hasCoreContact() const override { return true; }
    quint32 coreFlags() const override { return flags; }
    bool isBlocked() const override { return blocked; }
    bool isCallAvailable() const override { return call; }
    bool isAccountConnected() const override { return connected; }
    QString accountLogin() const override { return login; }
    QString ownDisplayId() const override { return QStringLiteral("Me"); }
    QString participantNick(const QString& uid) const override { return uid.isEmpty() ? name : uid; }
    // Only counts the call; a test that needs the account online afterwards sets connected itself.
    void connectAccount() override { ++connects; }
    bool sendText(const QString& text) override {
        // Recorded before the answer, so a refused text still appears in texts.
        texts.append(text);
        return takesTexts;
    }
    bool canSendSms() const override { return smsCapable; }
    // Doesn't consult smsCapable; acceptance depends on takesTexts alone.
    bool sendSms(const QString& text, const QString& number) override {
        smses.append({text, number});
        return takesTexts;
    }
    void sendTyping(bool on) override { typing.append(on); }
    bool sendWakeUp() override {
        // Unlike texts, a refused wake-up isn't counted. The alarm time stays untouched here.
        wakeUps += wakeUpCapable ? 1 : 0;
        return wakeUpCapable;
    }
    void addLocalServiceRow(const QString& text) override { serviceRows.append(text); }
    bool requestWebSessionKey(QObject*, WebSessionKeyCallback done) override {
        // A refusal drops the callback without calling it, and keyRequests stays as it was.
        if (!kvim) {
            return false;
        }
        keyRequests.append(std::move(done));
        return true;
    }
    QList<WebSessionKeyCallback> keyRequests; // answered by the test
    QString phones() const override { return phoneList; }
    QString smsNumber() const override { return sms; }
    double lastAlarmSendTime() const override { return alarm; }
    void setLastAlarmSendTime(double t) override { alarm = t; }
    QString lastEnteredText() const override { return lastText; }
    void setLastEnteredText(const QString& text) override { lastText = text; }
    std::optional<ConversationInputState> inputState() const override { return conversationInput; }
    void setInputState(const ConversationInputState& state) override { conversationInput = state; }
    void requestAuth(const QString& text) override { log.append(QStringLiteral("auth ") + text); }
    void ignore() override { log.append(QStringLiteral("ignore")); }
    void removeContact() override { log.append(QStringLiteral("remove")); }
    void leaveConference() override { log.append(QStringLiteral("leave")); }
    void requestConferenceMembers() override { log.append(QStringLiteral("members")); }
    QString participantPid(const QString& participant, bool* known) override {
        if (known) {
            *known = knownParticipants.contains(participant);
        }
        log.append(QStringLiteral("participant ") + participant);
        return QStringLiteral("me@example.test|mmp|") + participant;
    }
    // Empty by default, so participants are reported as unknown until a test adds them; the match
    // is exact and case-sensitive.
    QStringList knownParticipants;
};

} // namespace chatscreen::test
