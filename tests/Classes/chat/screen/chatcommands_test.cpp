// Commands of message actions, retry titles, the chat menu by contact kind, quotes, SMS limits and the
// wake-up rate.
#include "Classes/chat/screen/chatcommands.h"

#include <gtest/gtest.h>

using namespace chatscreen;

TEST(ChatCommands, ATapOpensOnlyWhatCanBeOpened) {
    struct Case {
        int action;
        MessageFacts m; // outgoing, state, type, result, file state
        MessageCommand expected;
    };
    // Action 1 is decided by the message facts, the other rows pass default ones. State 5 shows
    // how type and file state matter: a text of type 100 gives None, while type 500 with file
    // state 5 gives Open. In state 2, type 500 opens with file state 1 but not with result 500 and
    // file state 4.
    const Case cases[] = {
        {1, {true, 7, 100, 200, 0}, MessageCommand::Open},
        {1, {false, 1, 100, 0, 0}, MessageCommand::InDelivery},
        {1, {false, 2, 500, 0, 1}, MessageCommand::Open},   // a file ready to view
        {1, {false, 2, 500, 500, 4}, MessageCommand::None}, // a file not loaded, no success
        {1, {false, 2, 100, 200, 0}, MessageCommand::Open},
        {1, {false, 5, 100, 200, 0}, MessageCommand::None},
        {1, {false, 5, 500, 3000, 5}, MessageCommand::Open}, // a failed download is fetched again
        {1, {false, 5, 501, 2, 5}, MessageCommand::Open},
        {2, {}, MessageCommand::CancelTransfer},
        {3, {}, MessageCommand::Retry},
        {4, {}, MessageCommand::Quote},
        {5, {}, MessageCommand::None}, // delete, forward and search select nothing
        {6, {}, MessageCommand::None},
        {7, {}, MessageCommand::None},
        {8, {}, MessageCommand::OpenParticipantChat},
        {9, {}, MessageCommand::AnswerMicropost},
        {10, {}, MessageCommand::OpenMicropostPage},
        {42, {}, MessageCommand::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandForAction(c.action, c.m), c.expected) << c.action << " state " << c.m.state;
    }
    // InDelivery is an answer to a tap, yet there is nothing to perform for it, so callers have to
    // tell it apart from real commands.
    EXPECT_FALSE(isPerformableCommand(MessageCommand::InDelivery));
    EXPECT_TRUE(isPerformableCommand(MessageCommand::Retry));
}

TEST(ChatCommands, RetrySheetTitleByDirectionAndType) {
    // An empty key stands for no title. Type 510 has one for the incoming direction alone, type
    // 100 for the outgoing alone.
    EXPECT_EQ(retryTitleKey(true, 100), QStringLiteral("actionSheetTitle_TextNotSent"));
    EXPECT_EQ(retryTitleKey(true, 600), QStringLiteral("actionSheetTitle_LocationNotSent"));
    EXPECT_EQ(retryTitleKey(false, 510), QStringLiteral("actionSheetTitle_FileNotLoaded"));
    EXPECT_TRUE(retryTitleKey(false, 100).isEmpty()); // an incoming text: no title
    EXPECT_TRUE(retryTitleKey(true, 510).isEmpty());
}

TEST(ChatCommands, MenuEntriesFollowTheContactsKind) {
    using M = MenuCommand;
    // The lists are compared with their order, so these checks fix the position of each entry as
    // well as its presence.
    ContactFacts plain;
    plain.hasMessages = true;
    EXPECT_EQ(chatMenuCommands(plain), (QList<M>{M::ContactInfo, M::ClearHistory, M::Ignore, M::Delete}));

    ContactFacts phone = plain;
    phone.phone = true;
    EXPECT_EQ(chatMenuCommands(phone), (QList<M>{M::ClearHistory, M::Delete}));

    // Being temporary outweighs the awaited authorization: AddToList appears and RequestAuth does
    // not. Blocked turns Ignore into Unblock, and without messages there is no ClearHistory.
    ContactFacts stranger;
    stranger.temporary = true;
    stranger.authAwaited = true;
    stranger.blocked = true;
    EXPECT_EQ(chatMenuCommands(stranger), (QList<M>{M::ContactInfo, M::AddToList, M::Unblock, M::Delete}));

    ContactFacts waiting;
    waiting.authAwaited = true;
    waiting.callAvailable = true;
    EXPECT_EQ(chatMenuCommands(waiting),
              (QList<M>{M::ContactInfo, M::Call, M::RequestAuth, M::Ignore, M::Delete}));

    ContactFacts conference = plain;
    conference.conference = true;
    // Both kinds are set on purpose: the conference menu has to win over the phone one, so Delete
    // gives way to ExitConference and RemoveParticipant.
    conference.phone = true;
    EXPECT_EQ(chatMenuCommands(conference),
              (QList<M>{M::ClearHistory, M::ExitConference, M::RemoveParticipant}));
    conference.hasMessages = false;
    EXPECT_EQ(chatMenuCommands(conference), (QList<M>{M::ExitConference, M::RemoveParticipant}));
    conference.canAddParticipants = true; // the member commands come last, after what was there before
    EXPECT_EQ(chatMenuCommands(conference),
              (QList<M>{M::ExitConference, M::AddParticipants, M::RemoveParticipant}));
    EXPECT_EQ(menuTitleKey(M::AddParticipants), QStringLiteral("_conference_add_participants"));
}

TEST(ChatCommands, AQuoteStartsOnItsOwnLine) {
    EXPECT_EQ(textWithQuote(QStringLiteral("word"), QStringLiteral("q")), QStringLiteral("word\nq"));
    EXPECT_EQ(textWithQuote(QStringLiteral("line\n"), QStringLiteral("q")), QStringLiteral("line\nq"));
    EXPECT_EQ(textWithQuote({}, QStringLiteral("q")), QStringLiteral("q"));
}

TEST(ChatCommands, PlacesAreFilledOnceInOrder) {
    // The first value itself contains a place mark. It has to come out untouched, so inserted text
    // must not be scanned again; otherwise "t" would land inside it and the later values would
    // shift.
    EXPECT_EQ(fillPlaces(QStringLiteral("%@ (%@): %@"),
                         {QStringLiteral("%@x"), QStringLiteral("t"), QStringLiteral("z")}),
              QStringLiteral("%@x (t): z"));
    // A percent sign that starts no place stays as it is.
    EXPECT_EQ(fillPlaces(QStringLiteral("wait %d s, 100%"), {QStringLiteral("39")}),
              QStringLiteral("wait 39 s, 100%"));
}

TEST(ChatCommands, SmsLimitDependsOnScriptAndLoginAndNeverWraps) {
    const int login = 16;
    EXPECT_EQ(smsMaxLength(QStringLiteral("hello"), login), 122);
    // One Cyrillic letter is enough to lower the limit for the whole text, here from 122 to 52.
    EXPECT_EQ(smsMaxLength(QStringLiteral("hello ж"), login), 52);
    EXPECT_EQ(smsMaxLength({}, login), 122);
    EXPECT_EQ(smsMaxLength(QStringLiteral("Ж"), 200), 0); // a login longer than the limit
}

TEST(ChatCommands, WakeUpsWaitForAMinute) {
    EXPECT_FALSE(wakeUpSecondsToWait(0, 1000).has_value()); // never sent
    // 20.4 s have passed, so 39.6 s remain and the fraction is dropped. With 59.5 s passed the
    // remaining 0.5 s reads as 1, not 0, and at exactly 60 s there is no wait left.
    EXPECT_EQ(wakeUpSecondsToWait(1000, 1020.4), 39);
    EXPECT_EQ(wakeUpSecondsToWait(1000, 1059.5), 1);
    EXPECT_FALSE(wakeUpSecondsToWait(1000, 1060).has_value());
}
