// Sending from a conversation without a window: trimmed texts in order, the empty-text and blocked
// alerts, "connect" that sends the text once after the login (and only after the send button), typing
// notices on the fake clock, wake-up limits and SMS numbers.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/chat/screen/chatsendcontroller.h"
#include "Classes/chat/screen/inputpanellayout.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/chat/screen/fakecontactport.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace chatscreen;
using chatscreen::test::FakeContactPort;
using tivra::test::waitUntil;

namespace {

// Records what the controller asks of its window and supplies what it reads from it. Tests set
// `text`, `rows` and `messages` before a call, then look at the recorded alerts, SMS entries,
// number choices and reply entries; nothing here calls back into the controller, so a test answers
// an alert itself through alertAnswered().
class FakeSendView : public ChatSendView {
public:
    QString text;
    QList<ChatAlertRequest> alerts;
    QStringList smsEntries;
    QString enteredText() const override { return text; }
    void setEnteredText(const QString& t) override { text = t; }
    void showSendAlert(const ChatAlertRequest& alert) override { alerts.append(alert); }
    void openSmsEntry(const QString& number, int) override { smsEntries.append(number); }
    void choosePhoneNumber(const QStringList& numbers) override { choices.append(numbers); }
    void openMicropostEntry() override { ++micropostEntries; }
    int historyRowCount() const override { return rows; }
    int historyMessageCount() const override { return messages; }
    int rows = 0;
    int messages = 0;
    QList<QStringList> choices;
    int micropostEntries = 0;
    // Without alerts the tag is 0 instead of a read of last() on an empty list, which Qt forbids;
    // a test that expects an alert then fails on the comparison.
    SendAlert lastTag() const { return alerts.isEmpty() ? SendAlert(0) : alerts.last().tag; }
};

class ChatSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The folder is set before the defaults are reset, and TearDown resets them before it lets
        // the folder go, so both resets happen while the temporary folder is the current one.
        platform::AppFolders::setDataDir(dir.path());
        platform::UserDefaults::resetStandard();
    }
    void TearDown() override {
        // The controller refers to `contact` and `view` and may have timers on the fake clock, so
        // it goes first, while they all still exist.
        controller.reset();
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir({});
    }
    ChatSendController& make() {
        // Built on demand and not in SetUp, so a test can first set the contact's state or a
        // preference that should be in place from the start.
        controller = std::make_unique<ChatSendController>(contact, view);
        return *controller;
    }
    void postLogin() {
        // The notification names no account. Its effect may come in a later turn of the event
        // loop, so tests follow it with processEvents() or waitUntil(); a direct accountLoggedIn()
        // needs no such turn.
        platform::NotificationCenter::instance().post(QStringLiteral("KVNotification: Profile logged in"));
    }

    QTemporaryDir dir;
    platform::FakeClockScope time;
    FakeContactPort contact;
    FakeSendView view;
    std::unique_ptr<ChatSendController> controller;
};

} // namespace

TEST_F(ChatSendTest, ATrimmedTextGoesOutAndTheInputEmpties) {
    ChatSendController& c = make();
    view.text = QStringLiteral("  hi :) \n");
    // Seeded with the text about to be sent, to show that a successful send clears the copy
    // remembered with the contact as well as the field.
    contact.lastText = QStringLiteral("hi :)");
    c.sendClicked();
    EXPECT_EQ(contact.texts, QStringList{QStringLiteral("hi :)")});
    EXPECT_TRUE(view.text.isEmpty());
    EXPECT_TRUE(contact.lastText.isEmpty()); // not offered again at the next visit

    // Nothing but white space trims to an empty text: the alert comes and the count of sent texts
    // stays at the one from above.
    view.text = QStringLiteral(" \n\t ");
    c.sendClicked();
    EXPECT_EQ(view.lastTag(), SendAlert::EmptyMessage);
    EXPECT_EQ(contact.texts.size(), 1);
}

// A text or SMS that the account does not take says so and keeps the text; it promises nothing later.
TEST_F(ChatSendTest, ATextTheAccountRefusesIsToldAsNotSentAndKept) {
    ChatSendController& c = make();
    // The port is online but turns the text down, which is a different case from being offline:
    // the alert is NotSent, and the text stays in the field for another try.
    contact.takesTexts = false;
    view.text = QStringLiteral("не уйдёт");
    c.sendClicked();
    EXPECT_EQ(view.lastTag(), SendAlert::NotSent);
    EXPECT_EQ(view.alerts.last().title, QStringLiteral("Сообщение не отправлено"));
    EXPECT_EQ(view.text, QStringLiteral("не уйдёт"));
    c.sendSmsWithText(QStringLiteral("смс"), QStringLiteral("+79001112233"));
    EXPECT_EQ(view.lastTag(), SendAlert::NotSent);
}

TEST_F(ChatSendTest, QuickTextsLeaveInTheOrderTheyWereSent) {
    ChatSendController& c = make();
    for (const QString& t : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        view.text = t;
        c.sendClicked();
    }
    // The event loop gets no turn between the clicks or before this check, so the three texts must
    // have been handed to the port inside sendClicked() itself.
    EXPECT_EQ(contact.texts,
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

TEST_F(ChatSendTest, ABlockedContactStopsTheTextWithAnAlert) {
    contact.blocked = true;
    ChatSendController& c = make();
    view.text = QStringLiteral("hi");
    c.sendClicked();
    ASSERT_EQ(view.lastTag(), SendAlert::Blocked);
    // The alert names the contact, and the text stays in the field, so it can be sent once the
    // contact is unblocked.
    EXPECT_TRUE(view.alerts.last().message.contains(QStringLiteral("Anna")));
    EXPECT_TRUE(contact.texts.isEmpty());
    EXPECT_EQ(view.text, QStringLiteral("hi"));
}

TEST_F(ChatSendTest, ConnectSendsTheTextOnceAfterTheLogin) {
    contact.connected = false;
    ChatSendController& c = make();
    view.text = QStringLiteral("later");
    c.sendClicked();
    ASSERT_EQ(view.lastTag(), SendAlert::Offline);
    // Button 0 of the offline alert cancels and button 1 connects. Because the alert came from the
    // send button, connecting also marks the text to be sent later, which sendsWhenOnline() shows.
    c.alertAnswered(SendAlert::Offline, 1);
    EXPECT_EQ(contact.connects, 1);
    EXPECT_TRUE(c.sendsWhenOnline());
    // A login can belong to another account, so the controller has to ask its own contact whether
    // it is connected; here it is not, and the text keeps waiting.
    postLogin(); // still offline: nothing yet
    QCoreApplication::processEvents();
    EXPECT_TRUE(contact.texts.isEmpty());

    contact.connected = true;
    postLogin();
    ASSERT_TRUE(waitUntil([&] { return !contact.texts.isEmpty(); }));
    // A second login and a status change are both occasions to send again. The first send used the
    // waiting mark up, so neither repeats the text.
    postLogin();
    platform::NotificationCenter::instance().post(kProfileProtocolStatusChangedNotification);
    QCoreApplication::processEvents();
    EXPECT_EQ(contact.texts, QStringList{QStringLiteral("later")});
    EXPECT_TRUE(view.text.isEmpty());
}

// Answering a status post offline offers the connection, and the reply's entry opens once signed in.
TEST_F(ChatSendTest, AReplyToAStatusPostOfflineOpensItsEntryAfterTheLogin) {
    contact.connected = false;
    ChatSendController& c = make();
    c.openMicropostReplyInput();
    EXPECT_EQ(view.micropostEntries, 0);
    ASSERT_EQ(view.lastTag(), SendAlert::Offline);
    EXPECT_EQ(view.alerts.last().others, QStringList{QStringLiteral("Подключиться")});
    // What waits for the login here is the reply's entry, not a text: after connecting, the entry
    // opens once and the port gets no text.
    c.alertAnswered(SendAlert::Offline, 1);
    EXPECT_EQ(contact.connects, 1);
    contact.connected = true;
    postLogin();
    ASSERT_TRUE(waitUntil([&] { return view.micropostEntries == 1; }));
    EXPECT_EQ(c.inputMode(), ChatSendController::InputMode::MicropostReply);
    EXPECT_TRUE(contact.texts.isEmpty());
    c.openMicropostReplyInput(); // online: at once
    EXPECT_EQ(view.micropostEntries, 2);
}

TEST_F(ChatSendTest, ConnectFromAnActionDoesNotSendTheDraft) {
    contact.connected = false;
    ChatSendController& c = make();
    view.text = QStringLiteral("draft");
    // The wake-up raises an alert with the same tag as the send button does, so the tag cannot
    // tell what to do after connecting. The controller remembers which action asked, and just the
    // send button marks the draft for sending.
    c.doAction(ChatAction::WakeUp);
    ASSERT_EQ(view.lastTag(), SendAlert::Offline);
    c.alertAnswered(SendAlert::Offline, 1);
    EXPECT_FALSE(c.sendsWhenOnline());
    contact.connected = true;
    postLogin();
    // Two turns of the event loop, so that work queued by the first also runs before the check
    // that nothing was sent.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(contact.texts.isEmpty());
    EXPECT_EQ(view.text, QStringLiteral("draft"));
}

TEST_F(ChatSendTest, ACancelledOfflineSmsEntryReturnsToText) {
    contact.connected = false;
    contact.phoneList = QStringLiteral("79001112233");
    ChatSendController& c = make();
    c.doAction(ChatAction::Sms);
    // Even a single number is offered for choosing. The mode turns to Sms as soon as it is chosen,
    // before the connection is asked about, so cancelling the alert has to turn it back to Text.
    ASSERT_EQ(view.choices.size(), 1);
    c.phoneNumberChosen(view.choices[0][0]);
    EXPECT_EQ(c.inputMode(), ChatSendController::InputMode::Sms);
    ASSERT_EQ(view.lastTag(), SendAlert::Offline);
    c.alertAnswered(SendAlert::Offline, 0);
    EXPECT_EQ(c.inputMode(), ChatSendController::InputMode::Text);
    // A later connect from the send button sends the text, not an SMS entry.
    view.text = QStringLiteral("text");
    c.sendClicked();
    c.alertAnswered(SendAlert::Offline, 1);
    contact.connected = true;
    // Called directly, so the result can be checked at once. The cancelled SMS must have left
    // nothing waiting, or its entry would open here too.
    c.accountLoggedIn();
    EXPECT_EQ(contact.texts, QStringList{QStringLiteral("text")});
    EXPECT_TRUE(view.smsEntries.isEmpty());
}

// A contact without an SMS number of its own: the SMS action offers its numbers, and the entry opens on
// the one picked, so Send has somewhere to go; without any number the entry never opens.
TEST_F(ChatSendTest, AnSmsToAContactWithoutItsOwnNumberGoesToAPickedOne) {
    contact.phoneList = QStringLiteral("79001112233, +79004445566");
    ChatSendController& c = make();
    c.doAction(ChatAction::Sms);
    EXPECT_TRUE(view.smsEntries.isEmpty());
    ASSERT_EQ(view.choices.size(), 1);
    // The list is split at the comma and the blanks go, while a "+" stays as it was written. On
    // choosing, "+79004445566" loses its "+" and the entry gets "79004445566", so the text below
    // is sent to "+" and that number.
    EXPECT_EQ(view.choices[0], (QStringList{QStringLiteral("79001112233"), QStringLiteral("+79004445566")}));
    c.phoneNumberChosen(view.choices[0][1]);
    ASSERT_EQ(view.smsEntries, QStringList{QStringLiteral("79004445566")});
    c.sendSmsWithText(QStringLiteral(" привет "), QStringLiteral("+") + view.smsEntries[0]);
    ASSERT_EQ(contact.smses.size(), 1);
    EXPECT_EQ(contact.smses[0], qMakePair(QStringLiteral("привет"), QStringLiteral("+79004445566")));

    FakeContactPort none;
    FakeSendView other;
    // A second pair of contact and view keeps the alerts and choices recorded above out of these
    // checks.
    ChatSendController third(none, other);
    third.doAction(ChatAction::Sms);
    EXPECT_TRUE(other.smsEntries.isEmpty());
    EXPECT_TRUE(other.choices.isEmpty());
    EXPECT_EQ(other.lastTag(), SendAlert::NoSmsNumber);
    EXPECT_EQ(other.alerts.last().title,
              QStringLiteral("Некуда отправить СМС")); // no promise of a later version
}

TEST_F(ChatSendTest, TypingIsSaidAtMostEveryFiveSecondsAndEndsTenSecondsLater) {
    ChatSendController& c = make();
    // The first letter at 0 s is announced; the one at 1 s falls within the five seconds and is
    // not. The deletion at 4 s is silent, and the letter at 5.5 s is announced again.
    c.textWillChange(QStringLiteral("a"));
    time.clock.advance(1000);
    c.textWillChange(QStringLiteral("b"));
    time.clock.advance(3000);
    c.textWillChange({}); // a deletion says nothing
    EXPECT_EQ(contact.typing, QList<bool>{true});
    time.clock.advance(1500); // 5.5 s after the first
    c.textWillChange(QStringLiteral("c"));
    EXPECT_EQ(contact.typing, (QList<bool>{true, true}));
    // The ten seconds run from the last announcement, at 5.5 s: nothing at 15.4 s, the end at 15.5
    // s. Had the first announcement's timer still been running, an end would have come at 10 s.
    // After the end nothing more is due, even a minute later.
    time.clock.advance(9900);
    EXPECT_EQ(contact.typing.size(), 2);
    time.clock.advance(100);
    EXPECT_EQ(contact.typing, (QList<bool>{true, true, false}));
    time.clock.advance(60000);
    EXPECT_EQ(contact.typing.size(), 3);
}

TEST_F(ChatSendTest, WithTheTypingSettingOffNothingIsEverSaid) {
    platform::UserDefaults::standard().setValue(kPrefTypingKey, false);
    ChatSendController& c = make();
    c.textWillChange(QStringLiteral("a"));
    time.clock.advance(20000);
    // The setting covers the end of typing as well, even when it is asked for directly.
    c.sendTypingIndication(false);
    EXPECT_TRUE(contact.typing.isEmpty());
}

TEST_F(ChatSendTest, WakeUpsAreRateLimitedAndOtherNetworksGetALocalRow) {
    ChatSendController& c = make();
    c.doAction(ChatAction::WakeUp);
    EXPECT_EQ(contact.wakeUps, 1);
    // At 20.4 s of the minute 39.6 s are left, and the alert says 39, so the fraction is dropped.
    // The refused try does not start the minute anew: 40 s later, at 60.4 s, the next one goes
    // out.
    time.clock.advance(20400);
    c.doAction(ChatAction::WakeUp);
    ASSERT_EQ(view.lastTag(), SendAlert::WakeUpTooOften);
    EXPECT_TRUE(view.alerts.last().message.contains(QStringLiteral("39")));
    EXPECT_EQ(contact.wakeUps, 1);
    time.clock.advance(40000);
    c.doAction(ChatAction::WakeUp);
    EXPECT_EQ(contact.wakeUps, 2);

    contact.kvim = false;
    contact.vav = true;
    // On this network no wake-up is sent, so the count stays at 2 and the conversation gets a
    // service row instead.
    c.doAction(ChatAction::WakeUp);
    EXPECT_EQ(contact.wakeUps, 2);
    EXPECT_EQ(contact.serviceRows.size(), 1);
}

TEST_F(ChatSendTest, SmsNumbers) {
    // For such a contact the ordinary send button sends an SMS: the trimmed text goes to the first
    // number of the list, with the "+" added, and no chat text leaves.
    contact.kvimPhone = true;
    contact.phoneList = QStringLiteral("79001112233,79004445566");
    ChatSendController& c = make();
    view.text = QStringLiteral(" sms ");
    c.sendClicked();
    ASSERT_EQ(contact.smses.size(), 1);
    EXPECT_EQ(contact.smses[0], qMakePair(QStringLiteral("sms"), QStringLiteral("+79001112233")));
    EXPECT_TRUE(contact.texts.isEmpty());

    // A UVO phone contact takes its SMS number, else a uid that is a number.
    FakeContactPort uvo;
    uvo.kvim = false;
    uvo.vav = true;
    uvo.flags = 0x10;
    uvo.uidValue = QStringLiteral("+79007778899");
    ChatSendController second(uvo, view);
    EXPECT_EQ(second.smsPhoneNumber(), QStringLiteral("+79007778899"));
    second.sendSmsWithText(QStringLiteral("  "), QStringLiteral("+7900"));
    EXPECT_TRUE(uvo.smses.isEmpty()); // an empty SMS is not sent
}

// The input kept with the conversation: the text always, the history's last row only where the
// conversation keeps one, and nothing at all without a conversation.
TEST_F(ChatSendTest, TheInputStateKeepsTheTextAndTheLastRowWhereTheConversationKeepsOne) {
    ChatSendController& c = make();
    view.text = QStringLiteral("черновик");
    // Without a conversation, saving has nowhere to write and loading must not take that for an
    // empty text, or opening the panel would wipe what was typed.
    c.saveInputState();
    c.loadInputState();
    EXPECT_FALSE(contact.conversationInput.has_value());
    EXPECT_EQ(view.text, QStringLiteral("черновик")) << "no conversation: the input stays";

    contact.conversationInput = ConversationInputState{};
    view.rows = 7;
    view.messages = 5;
    c.saveInputState();
    EXPECT_EQ(contact.conversationInput->text, QStringLiteral("черновик"));
    EXPECT_FALSE(contact.conversationInput->lastVisibleRow.has_value()) << "the conversation keeps no row";

    struct Case {
        int rows;
        int messages;
        std::optional<int> lastRow;
    };
    // The row kept is the last one, rows - 1: 7 rows give 6 and 3 rows give 2. It takes at least
    // two messages; with one or none the row is cleared. The 40 set beforehand shows that an old
    // row is replaced or removed and does not linger.
    for (const Case& k : {Case{7, 5, 6}, Case{3, 2, 2}, Case{2, 1, std::nullopt}, Case{0, 0, std::nullopt}}) {
        ConversationInputState kept;
        kept.keepsLastVisibleRow = true;
        kept.lastVisibleRow = 40;
        contact.conversationInput = kept;
        view.rows = k.rows;
        view.messages = k.messages;
        c.saveInputState();
        EXPECT_EQ(contact.conversationInput->lastVisibleRow, k.lastRow) << k.messages;
        EXPECT_TRUE(contact.conversationInput->keepsLastVisibleRow);
        if (k.lastRow) {
            EXPECT_EQ(contact.conversationInput->lastVisibleSection, 1);
        }
    }

    view.text.clear();
    c.loadInputState();
    EXPECT_EQ(view.text, QStringLiteral("черновик"));

    // Sending notes the input first, then keeps an empty text.
    ConversationInputState kept;
    kept.keepsLastVisibleRow = true;
    contact.conversationInput = kept;
    // Four rows and three messages, so the row noted while sending is 3. The text noted then is
    // replaced by an empty one after the send, or the sent text would come back at the next load.
    view.rows = 4;
    view.messages = 3;
    view.text = QStringLiteral("привет");
    c.sendClicked();
    EXPECT_EQ(contact.texts, QStringList{QStringLiteral("привет")});
    EXPECT_EQ(contact.conversationInput->text, QString(QStringLiteral("")));
    // Qt compares a null and an empty string as equal, so the line above cannot tell them apart;
    // the kept text has to be empty but not null.
    EXPECT_FALSE(contact.conversationInput->text->isNull());
    EXPECT_EQ(contact.conversationInput->lastVisibleRow, 3);
}
