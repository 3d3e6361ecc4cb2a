/*
 * Takes entered text, SMS, wake-ups and typing notices from the view, checks whether the contact
 * can take them now, and passes them on. A text or entry held up by an offline account is not
 * lost: the answer to the alert records what to resume, sets waitingForLogin_ and asks for the
 * connection, and runWhenLoggedIn takes the plan up later. inputMode_ links these two halves, so
 * it has to be set before the offline alert is shown. smsPhoneNumber_ carries the number between
 * the SMS steps and is looked up again from the contact on each reset.
 */
#include "Classes/chat/screen/chatsendcontroller.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/chat/screen/chatcommands.h"
#include "Classes/chat/screen/chatcontactport.h"
#include "Classes/chat/screen/inputpanellayout.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/userdefaults.h"

#include <QTimer>

using uikit::loc;

namespace chatscreen {

namespace {
// Posted by the bridge when an account has signed in (sender: the account).

double nowSeconds() {
    // Fractional seconds, so 1500 ms reads as 1.5. The alarm time stored with the contact uses the
    // same unit.
    return double(platform::Clock::instance().now().toMSecsSinceEpoch()) / 1000.0;
}
} // namespace

ChatSendController::ChatSendController(ChatContactPort& contact, ChatSendView& view, QObject* parent)
    : QObject(parent), contact_(contact), view_(view) {
    checkForSms();
    // Whichever of the two arrives first after the connect button: the account's state is what counts.
    auto onLogin = [this](const platform::Notification&) {
        // Tested here and again in runWhenLoggedIn, because the call is queued and the state may
        // change before it runs. If both notifications queue a call, the first clears
        // waitingForLogin_ and the second returns at once.
        if (waitingForLogin_ && contact_.isAccountConnected()) {
            // The rest runs after the bridge has finished its own handling of the login.
            QTimer::singleShot(0, this, [this] { runWhenLoggedIn(); });
        }
    };
    loginSubscription_ =
        platform::NotificationCenter::instance().subscribe(kProfileLoggedInNotification, this, onLogin);
    statusSubscription_ = platform::NotificationCenter::instance().subscribe(
        kProfileProtocolStatusChangedNotification, this, onLogin);
}

ChatSendController::~ChatSendController() = default;

QString ChatSendController::trimmed(const QString& text) {
    return text.trimmed();
}

bool ChatSendController::typingEnabled() const {
    return platform::UserDefaults::standard().boolean(kPrefTypingKey, true);
}

void ChatSendController::sendClicked() {
    // These checks come before the one for empty text, so an empty field on an offline account
    // brings up the offer to connect, not the empty message alert.
    if (!verifySendEnabled()) {
        return;
    }
    if (trimmed(view_.enteredText()).isEmpty()) {
        view_.showSendAlert({SendAlert::EmptyMessage,
                             loc(QStringLiteral("_chat_empty_msg_alert_title")),
                             loc(QStringLiteral("_chat_empty_msg_alert_message")),
                             loc(QStringLiteral("OK")),
                             {}});
        return;
    }
    sendCurrentEnteredText();
}

// Shows the alert itself before returning false, so a caller only has to stop. Blocking is tested
// first: a blocked contact on an offline account gets the unblock question and no offer to
// connect.
bool ChatSendController::verifySendEnabled() {
    if (contact_.isBlocked()) {
        view_.showSendAlert({SendAlert::Blocked,
                             loc(QStringLiteral("Blocked Contact")),
                             fillPlaces(loc(QStringLiteral("%@ is blocked. Unblock to send your message.")),
                                        {contact_.displayName()}),
                             loc(QStringLiteral("Cancel")),
                             {loc(QStringLiteral("Unblock"))}});
        return false;
    }
    if (!contact_.isAccountConnected()) {
        showOfflineAlert(true);
        return false;
    }
    return true;
}

void ChatSendController::showOfflineAlert(bool fromSend) {
    // Kept until the answer comes, because alertAnswered receives only the tag and the button
    // index.
    offlineAlertFromSend_ = fromSend;
    view_.showSendAlert({SendAlert::Offline,
                         loc(QStringLiteral("_chat_send_msg_offline_alert_title")),
                         {},
                         loc(QStringLiteral("Cancel")),
                         {loc(QStringLiteral("_btn_connect"))}});
}

void ChatSendController::showNotSent() {
    view_.showSendAlert({SendAlert::NotSent,
                         loc(QStringLiteral("actionSheetTitle_TextNotSent")),
                         loc(QStringLiteral("_chat_not_sent_message")),
                         loc(QStringLiteral("OK")),
                         {}});
}

void ChatSendController::sendCurrentEnteredText() {
    const QString text = trimmed(view_.enteredText());
    if (text.isEmpty()) {
        return;
    }
    // Saved before anything goes out, so a text refused by sendText is still in the conversation's
    // input state when the method returns early.
    saveInputState();
    if (contact_.isKvimPhone()) {
        // A phone contact gets the text as an SMS to the first of its comma-separated numbers:
        // "111, 222" gives "+111".
        const QString first = contact_.phones().section(u',', 0, 0).trimmed();
        sendSmsWithText(text, QStringLiteral("+") + first);
    } else if (!contact_.sendText(text)) {
        showNotSent();
        return;
    }
    view_.setEnteredText({});
    contact_.setLastEnteredText({});
    // The state is read again because saveInputState has just rewritten it. Only its text is
    // emptied; the last visible row stays.
    if (std::optional<ConversationInputState> state = contact_.inputState()) {
        state->text = QStringLiteral("");
        contact_.setInputState(*state);
    }
}

// Turns the answer to the offline alert into a plan for runWhenLoggedIn; other tags change nothing
// here. Index 1 is the connect button, the first of the alert's others after cancel at 0.
void ChatSendController::alertAnswered(SendAlert tag, int index) {
    if (tag != SendAlert::Offline) {
        return;
    }
    if (index != 1) {
        // Cancelled: no entry waits for a connection any more.
        if (inputMode_ != InputMode::Text) {
            resetSmsState();
        }
        return;
    }
    // Reopening an entry and sending the field's text exclude each other, so at most one of the
    // two flags is set.
    if (inputMode_ == InputMode::Sms || inputMode_ == InputMode::MicropostReply) {
        changeInputModeAfterConnect_ = true;
        inputModeAfterConnect_ = inputMode_;
        sendCurrentMsgWhenOnline_ = false;
    } else {
        changeInputModeAfterConnect_ = false;
        inputModeAfterConnect_ = InputMode::Text;
        // Only the send button's alert means "send this text once online"; the actions' alerts do not.
        sendCurrentMsgWhenOnline_ = offlineAlertFromSend_ && !trimmed(view_.enteredText()).isEmpty();
    }
    // Has to be set before connectAccount: the login handler ignores notifications while nothing
    // waits, and one could arrive during that call.
    waitingForLogin_ = true;
    contact_.connectAccount();
    // An account already connected on return goes on without a notification; a call queued by the
    // handler then finds nothing waiting.
    if (contact_.isAccountConnected()) {
        accountLoggedIn();
    }
}

void ChatSendController::accountLoggedIn() {
    if (waitingForLogin_) {
        runWhenLoggedIn();
    }
}

void ChatSendController::runWhenLoggedIn() {
    if (!waitingForLogin_ || !contact_.isAccountConnected()) {
        return;
    }
    waitingForLogin_ = false;
    // The plan is copied and cleared before any of it runs, because the steps below can show the
    // offline alert again and lead to a new plan, which a later clearing would wipe out.
    const bool send = sendCurrentMsgWhenOnline_;
    const bool reopen = changeInputModeAfterConnect_;
    const InputMode mode = inputModeAfterConnect_;
    changeInputModeAfterConnect_ = false;
    inputModeAfterConnect_ = InputMode::Text;
    sendCurrentMsgWhenOnline_ = false;
    // The field is read afresh, so edits made while connecting are sent as they stand and a field
    // emptied meanwhile sends nothing.
    if (send && !trimmed(view_.enteredText()).isEmpty()) {
        sendCurrentEnteredText();
    } else if (reopen && mode == InputMode::Sms) {
        openSmsTextInput();
    } else if (reopen && mode == InputMode::MicropostReply) {
        openMicropostReplyInput();
    } else if (reopen) {
        inputMode_ = InputMode::Text;
    }
}

void ChatSendController::openMicropostReplyInput() {
    // Set before the connection check so that alertAnswered knows which entry to reopen;
    // runWhenLoggedIn then comes back through this method.
    inputMode_ = InputMode::MicropostReply;
    if (!contact_.isAccountConnected()) {
        showOfflineAlert(false);
        return;
    }
    view_.openMicropostEntry();
}

void ChatSendController::textWillChange(const QString& replacement) {
    // A pure deletion has no replacement text and sends no notice.
    if (replacement.isEmpty()) {
        return;
    }
    const double now = nowSeconds();
    // After a notice at 100.0 s, a change at 105.0 s is still held back (5.0 <= 5.0) and one at
    // 105.1 s sends the next.
    if (now - typingSentTime_ <= kTypingRepeatMs / 1000.0) {
        return;
    }
    typingSentTime_ = now;
    sendTypingIndication(true);
    if (!typingEnabled()) {
        return;
    }
    // Scheduled after sendTypingIndication, which cancels typingEnd_ and would drop a timer set
    // earlier. With notices at 100 s and 106 s, the end planned for 110 s gives way to one at 116
    // s.
    typingEnd_ =
        platform::Clock::instance().callAfter(kTypingEndMs, this, [this] { sendTypingIndication(false); });
}

void ChatSendController::sendTypingIndication(bool typing) {
    if (!typingEnabled()) {
        return;
    }
    typingEnd_.cancel();
    contact_.sendTyping(typing);
}

void ChatSendController::doAction(ChatAction action) {
    // SMS comes before the connection check because openSmsTextInput makes its own after recording
    // the mode, which lets the entry reopen after login. The actions below are not repeated once
    // the account is online; the user chooses them again.
    if (action == ChatAction::Sms) {
        if (contact_.isConference()) {
            view_.showSendAlert({SendAlert::SmsNotSupported,
                                 loc(QStringLiteral("SMS could be sent only to Korvel contacts.")),
                                 {},
                                 loc(QStringLiteral("OK")),
                                 {}});
            return;
        }
        openSmsTextInput();
        return;
    }
    if (!contact_.isAccountConnected()) {
        showOfflineAlert(false);
        return;
    }
    if (action == ChatAction::WakeUp) {
        sendWakeUpToCurrentContact();
        return;
    }
    if (otherAction_) {
        otherAction_(action);
    }
}

// The "not supported" row appears in two cases: the contact is not isKvim(), or sendWakeUp
// returned false. The send time is stored only on success, so a refused wake-up does not start the
// waiting time.
void ChatSendController::sendWakeUpToCurrentContact() {
    if (contact_.isKvim()) {
        const double now = nowSeconds();
        if (const std::optional<int> wait = wakeUpSecondsToWait(contact_.lastAlarmSendTime(), now)) {
            view_.showSendAlert({SendAlert::WakeUpTooOften,
                                 loc(QStringLiteral("_alarm_often_usage_warning_title")),
                                 fillPlaces(loc(QStringLiteral("_alarm_often_usage_warning_formatted_text")),
                                            {QString::number(*wait)}),
                                 loc(QStringLiteral("OK")),
                                 {}});
            return;
        }
        if (contact_.sendWakeUp()) {
            contact_.setLastAlarmSendTime(now);
            return;
        }
    }
    contact_.addLocalServiceRow(loc(QStringLiteral("_wakeup_not_supported")));
}

void ChatSendController::openSmsTextInput() {
    if (smsPhoneNumber_.isEmpty()) {
        checkForSms();
    }
    if (smsPhoneNumber_.isEmpty() && contact_.canSendSms()) {
        // No number of its own (a KVIM contact): the user picks one of the contact's numbers, and an
        // entry without a number, whose Send could only close it, is never shown.
        QStringList numbers;
        // Parts holding only blanks are dropped as well as empty ones: "111, ,222" gives "111" and
        // "222".
        for (const QString& number : contact_.phones().split(u',', Qt::SkipEmptyParts)) {
            if (!number.trimmed().isEmpty()) {
                numbers << number.trimmed();
            }
        }
        if (!numbers.isEmpty() || view_.addsPhoneNumbers()) {
            // The method ends here and is entered again through phoneNumberChosen, then with
            // smsPhoneNumber_ filled, so the choice is skipped.
            view_.choosePhoneNumber(numbers);
            return;
        }
    }
    if (!contact_.canSendSms() || smsPhoneNumber_.isEmpty()) {
        view_.showSendAlert({SendAlert::NoSmsNumber,
                             loc(QStringLiteral("_chat_sms_no_number_title")),
                             loc(QStringLiteral("_chat_sms_no_number_message")),
                             loc(QStringLiteral("OK")),
                             {}});
        return;
    }
    // Recorded even when offline: cancelling the alert resets it to Text, and connecting leads
    // back here with smsPhoneNumber_ still set.
    inputMode_ = InputMode::Sms;
    if (!contact_.isAccountConnected()) {
        showOfflineAlert(false);
        return;
    }
    view_.openSmsEntry(smsPhoneNumber_, smsMaxLength({}, int(contact_.accountLogin().size())));
}

void ChatSendController::sendSmsWithText(const QString& text, const QString& number) {
    const QString t = trimmed(text);
    // A lone "+" counts as no number; sendCurrentEnteredText produces it for a contact without
    // phones.
    if (!t.isEmpty() && !number.isEmpty() && number != QLatin1String("+")) {
        if (!contact_.sendSms(t, number)) {
            showNotSent();
        }
    }
    resetSmsState();
}

void ChatSendController::phoneNumberChosen(const QString& number) {
    // Drops surrounding blanks and one leading plus sign, so " +111" is kept as "111". If nothing
    // is left, no entry opens.
    QString digits = number.trimmed();
    if (digits.startsWith(u'+')) {
        digits.remove(0, 1);
    }
    if (digits.isEmpty()) {
        return;
    }
    smsPhoneNumber_ = digits;
    openSmsTextInput();
}

void ChatSendController::resetSmsState() {
    inputMode_ = InputMode::Text;
    changeInputModeAfterConnect_ = false;
    // Emptied first because checkForSms leaves the number alone when the contact offers none, and
    // a picked number would carry over to the next SMS.
    smsPhoneNumber_.clear();
    checkForSms();
}

void ChatSendController::checkForSms() {
    if (!contact_.isVav() || !(contact_.coreFlags() & 0x10)) {
        return;
    }
    // The contact's SMS number wins; the uid serves only when that is empty and the uid starts
    // with a plus sign.
    const QString sms = contact_.smsNumber();
    if (!sms.isEmpty()) {
        smsPhoneNumber_ = sms;
    } else if (contact_.uid().startsWith(u'+')) {
        smsPhoneNumber_ = contact_.uid();
    }
}

void ChatSendController::saveInputState() {
    std::optional<ConversationInputState> state = contact_.inputState();
    if (!state) {
        return;
    }
    const QString text = view_.enteredText();
    // A null string is stored as no text and an empty one as empty text; loadInputState turns both
    // into an empty field.
    state->text = text.isNull() ? std::nullopt : std::optional<QString>(text);
    if (state->keepsLastVisibleRow) {
        if (view_.historyMessageCount() >= 2) {
            // Rows count from 0, so 12 rows give 11. The number of messages decides whether a row
            // is kept, the number of rows decides which.
            state->lastVisibleRow = view_.historyRowCount() - 1;
            state->lastVisibleSection = 1;
        } else {
            state->lastVisibleRow.reset();
        }
    }
    contact_.setInputState(*state);
}

void ChatSendController::loadInputState() {
    const std::optional<ConversationInputState> state = contact_.inputState();
    if (state) {
        view_.setEnteredText(state->text.value_or(QString()));
    }
}

void ChatSendController::saveUnsentText() {
    // Trimmed, unlike the text in saveInputState, which keeps blanks and line breaks at its ends.
    contact_.setLastEnteredText(trimmed(view_.enteredText()));
}

QString ChatSendController::unsentText() const {
    return contact_.lastEnteredText();
}

} // namespace chatscreen
