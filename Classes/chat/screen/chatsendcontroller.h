// Sending from a conversation: the checks before a text goes (blocked contact, empty text, account
// offline), the offer to connect and send afterwards, texts and SMS, typing notices at most once in 5 s
// with "none" 10 s after the last, wake-ups at most once a minute, and the unsent text between visits.
// It works on the contact through a ChatContactPort and on the input through a ChatSendView, so it runs
// without a window. Texts go out one after another, in the order they were sent. Main thread.
#pragma once

#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace chatscreen {

class ChatContactPort;
enum class ChatAction : int;

// The alerts of sending; the numbers tell the answers apart.
enum class SendAlert : int {
    EmptyMessage = 1,
    Blocked = 2,
    WakeUpTooOften = 3,
    SmsNotSupported = 4,
    NotSent = 5,     // the account refused the text or SMS: it stays to be sent again
    NoSmsNumber = 6, // the contact has no number an SMS could go to
    Offline = 30,
};

struct ChatAlertRequest {
    SendAlert tag = SendAlert::EmptyMessage;
    QString title;
    QString message;
    QString cancelTitle;
    QStringList others; // indexes after the cancel button
};

class ChatSendView {
public:
    virtual ~ChatSendView() = default;
    virtual QString enteredText() const = 0;
    virtual void setEnteredText(const QString& text) = 0;
    virtual void showSendAlert(const ChatAlertRequest& alert) = 0;
    // The entry of an SMS to `number`, at most `maxLength` characters.
    virtual void openSmsEntry(const QString& number, int maxLength) = 0;
    // The choice among the contact's numbers, for an SMS; the pick goes to `phoneNumberChosen`.
    virtual void choosePhoneNumber(const QStringList& numbers) { Q_UNUSED(numbers); }
    // Whether that choice can also add a number, so that it is offered to a contact without one.
    virtual bool addsPhoneNumbers() const { return false; }
    // The entry of a reply to the status post being answered.
    virtual void openMicropostEntry() {}
    // The history's rows (messages and the rows around them) and its messages.
    virtual int historyRowCount() const { return 0; }
    virtual int historyMessageCount() const { return 0; }
};

class ChatSendController : public QObject {
    Q_OBJECT
public:
    // What the input is for.
    enum class InputMode : int { Text = 1, Sms = 2, MicropostReply = 3 };

    static constexpr std::int64_t kTypingRepeatMs = 5000;
    static constexpr std::int64_t kTypingEndMs = 10000;

    ChatSendController(ChatContactPort& contact, ChatSendView& view, QObject* parent = nullptr);
    ~ChatSendController() override;

    static QString trimmed(const QString& text);

    // The send button (and Return with the setting on).
    void sendClicked();
    bool verifySendEnabled();
    void sendCurrentEnteredText();
    // The answer to an alert of this controller: the index of the button (the cancel button is 0).
    void alertAnswered(SendAlert tag, int index);
    // The account has logged in: a text or entry that waited for it goes on.
    void accountLoggedIn();

    // Text about to change by `replacement`: a "typing" notice when due.
    void textWillChange(const QString& replacement);
    // "typing" or not; nothing at all while the typing setting is off.
    void sendTypingIndication(bool typing);

    // The add panel's and the quick menu's actions that send something (SMS entry and wake-up); the
    // others need the account online and go to `otherAction`.
    void doAction(ChatAction action);
    void setOtherActionHandler(std::function<void(ChatAction)> handler) { otherAction_ = std::move(handler); }
    void sendWakeUpToCurrentContact();
    // Answering a status post: its entry opens now, or once the account is online (the offline alert
    // offers the connection).
    void openMicropostReplyInput();
    // The SMS entry's text.
    void sendSmsWithText(const QString& text, const QString& number);
    void resetSmsState();
    void checkForSms();

    InputMode inputMode() const { return inputMode_; }
    bool sendsWhenOnline() const { return sendCurrentMsgWhenOnline_; }
    QString smsPhoneNumber() const { return smsPhoneNumber_; }
    double typingSentTime() const { return typingSentTime_; }

    // The input kept with the conversation: the entered text and, where the conversation keeps it, the
    // history's last row (none with fewer than two messages); and the text brought back from it (the
    // input is left alone while the contact has no conversation).
    void saveInputState();
    void loadInputState();
    // The text kept between visits of the chat.
    void saveUnsentText();
    QString unsentText() const;
    // A number picked for the SMS: its entry opens.
    void phoneNumberChosen(const QString& number);

private:
    void showOfflineAlert(bool fromSend);
    // The account did not take the text or SMS.
    void showNotSent();
    void openSmsTextInput();
    void runWhenLoggedIn();
    bool typingEnabled() const;

    ChatContactPort& contact_;
    ChatSendView& view_;
    InputMode inputMode_ = InputMode::Text;
    InputMode inputModeAfterConnect_ = InputMode::Text;
    bool changeInputModeAfterConnect_ = false;
    bool sendCurrentMsgWhenOnline_ = false;
    bool offlineAlertFromSend_ = false;
    bool waitingForLogin_ = false;
    QString smsPhoneNumber_;
    double typingSentTime_ = 0;
    platform::ScopedDelayedCall typingEnd_;
    platform::Subscription loginSubscription_;
    platform::Subscription statusSubscription_;
    std::function<void(ChatAction)> otherAction_;
};

} // namespace chatscreen
