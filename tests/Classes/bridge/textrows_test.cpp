// The text agent's rows of an account's contact: incoming service rows in their three forms, a contact's
// new status post against the account's last sign-in, texts and pushes that arrive outside the core's
// delivery, and what every row of the agent can do.
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/processing/msginfo.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/bridge/bridgetestsupport.h"

using namespace bridgetest;

namespace {

class TextRowsTest : public OneAccountFixture {
protected:
    void SetUp() override {
        OneAccountFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        texts = MCTextImAgent::create(account);
        account->setImAgent(texts);
        IMContactHandle contact = account->cpp_profile()->createContact();
        IMContactHandle::SafeAccessAs<IIMContact>(&contact)->setUid(QStringLiteral("petr@example.test"));
        petr = Buddy::buddyForContact(contact);
        ASSERT_TRUE(petr);
        ASSERT_EQ(petr->profile(), account);
    }
    void TearDown() override {
        platform::UserDefaults::standard().remove(QStringLiteral("kPrefNotifyAboutMicroblogsKey"));
        petr.reset();
        texts.reset();
        OneAccountFixture::TearDown();
    }

    std::shared_ptr<MCTextImAgent> texts;
    BuddyPtr petr;
};

const QDateTime kLogin = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

} // namespace

TEST_F(TextRowsTest, IncomingServiceRowsInTheirThreeForms) {
    const MCMsgPtr notice =
        texts->receiveServiceMessageWithType(MCMsgType::AuthRequest, petr, kLogin, QString(),
                                             QStringLiteral("  не поддерживается \n"), QString(), 0);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isOutgoing());
    EXPECT_TRUE(notice->isService());
    EXPECT_EQ(notice->type(), int(MCMsgType::AuthRequest));
    EXPECT_EQ(notice->text(), QStringLiteral("не поддерживается"));
    EXPECT_EQ(notice->time(), kLogin);

    const MCMsgPtr byWhom = texts->receiveServiceMessageWithSender(
        MCMsgType::ParticipantLeft, petr, kLogin, QStringLiteral("olga@example.test"),
        QStringLiteral("olga@example.test"), QStringLiteral("a1"), 0);
    ASSERT_TRUE(byWhom);
    EXPECT_EQ(byWhom->buddyUid(), QStringLiteral("olga@example.test"));
    EXPECT_EQ(byWhom->participantUid(), QStringLiteral("olga@example.test"));
    EXPECT_EQ(byWhom->archiveID(), QStringLiteral("a1"));
    EXPECT_TRUE(byWhom->text().isEmpty());

    const QStringList members{QStringLiteral("olga@example.test"), QStringLiteral("gleb@example.test")};
    const MCMsgPtr added = texts->receiveServiceMessageWithType(
        MCMsgType::ParticipantAdd, petr, kLogin, QStringLiteral("sergey@example.test"), members,
        QStringLiteral("sergey@example.test"), QStringLiteral("добавил"), QString(), 0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->operationInfo().value(QStringLiteral("conference_participants")).toStringList(),
              members);
    EXPECT_FALSE(texts->receiveServiceMessageWithType(MCMsgType::Text, nullptr, kLogin, QString(), QString(),
                                                      QString(), 0));
}

TEST_F(TextRowsTest, ANewStatusPostOlderThanFiveMinutesBeforeTheSignInIsRefused) {
    account->setLastLoginDate(kLogin);
    struct Case {
        qint64 secondsBefore;
        std::uint32_t id1, id2;
        bool stored;
    };
    for (const Case& c :
         {Case{301, 1, 0, false}, Case{299, 2, 0, true}, Case{-10, 3, 7, true}, Case{10, 0, 0, false}}) {
        const MCMsgPtr post = texts->handleNewMicropostWithText(
            QStringLiteral(" a &amp; b "), petr, kLogin.addSecs(-c.secondsBefore), c.id1, c.id2);
        ASSERT_EQ(post != nullptr, c.stored) << c.secondsBefore;
        if (!post) {
            continue;
        }
        EXPECT_EQ(post->type(), int(MCMsgType::Micropost));
        EXPECT_EQ(post->text(), QStringLiteral("a & b"));
        EXPECT_TRUE(post->isOnline());
        ASSERT_TRUE(post->row().micropost);
        EXPECT_EQ(post->row().micropost->senderEmail, QStringLiteral("petr@example.test"));
        EXPECT_EQ(post->row().micropost->postId, msginfo::postIdFromHalves(c.id1, c.id2));
        EXPECT_FALSE(post->isWasRead()); // notices of status posts are on by default
    }
    // With those notices off, a new post comes in read.
    platform::UserDefaults::standard().setValue(QStringLiteral("kPrefNotifyAboutMicroblogsKey"), false);
    const MCMsgPtr quiet = texts->handleNewMicropostWithText(QStringLiteral("тихо"), petr, kLogin, 9, 0);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->isWasRead());
}

TEST_F(TextRowsTest, EveryRowOfTheAgentCanGoAgainAndWaitsForTheNetwork) {
    for (const MCMsgType type : {MCMsgType::Text, MCMsgType::WakeUp, MCMsgType::AuthRequest}) {
        const MCMsgPtr row = texts->createMsg(std::int32_t(type), true, petr);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->isResendEnable()) << int(type);
        EXPECT_TRUE(row->isWaitForHostMsgState()) << int(type);
        EXPECT_FALSE(row->isReAcceptEnable()) << int(type);
        EXPECT_FALSE(row->isProgressionable()) << int(type);
    }
}

// A text from outside the core's delivery: online it is a new incoming text, from a push it is announced
// as handled unless the app was running when the push came.
TEST_F(TextRowsTest, ArrivingTextsAndPushesBecomeIncomingTexts) {
    const MCMsgPtr online = texts->handleArrivingEvent(QStringLiteral("a &lt; b"), petr, kLogin);
    ASSERT_TRUE(online);
    EXPECT_FALSE(online->isOutgoing());
    EXPECT_EQ(online->type(), int(MCMsgType::Text));
    EXPECT_EQ(online->text(), QStringLiteral("a < b"));
    EXPECT_TRUE(online->isOnline());

    QList<MCMsgPtr> handled;
    const platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kPushMessageHandledNotification, nullptr, [&](const platform::Notification& n) {
            EXPECT_EQ(n.userInfo.value(QStringLiteral("buddy")).value<BuddyPtr>(), petr);
            handled << n.userInfo.value(QStringLiteral("msg")).value<MCMsgPtr>();
        });
    QVariantMap push{{msginfo::kText, QStringLiteral("из пуша")},
                     {msginfo::kDate, kLogin},
                     {msginfo::kArchiveId, QStringLiteral("b7")}};
    const MCMsgPtr fromPush = texts->handleArrivingPushNotificationMsgInfo(push, petr);
    ASSERT_TRUE(fromPush);
    EXPECT_FALSE(fromPush->isOnline());
    EXPECT_EQ(fromPush->archiveID(), QStringLiteral("b7"));
    EXPECT_EQ(handled, QList<MCMsgPtr>{fromPush});
    push.insert(msginfo::kPushReceivedOnline, true);
    push.insert(msginfo::kArchiveId, QStringLiteral("b8"));
    EXPECT_TRUE(texts->handleArrivingPushNotificationMsgInfo(push, petr));
    EXPECT_EQ(handled.size(), 1);
}

// An authorization request's row needs no answer of its own: it does not time out into a failure.
TEST_F(TextRowsTest, ARequestRowIsDoneWithoutAnAnswerAndNeverTimesOut) {
    platform::FakeClockScope time;
    const MCMsgPtr request = texts->sendServiceMessageWithType(MCMsgType::AuthRequest, petr);
    ASSERT_TRUE(request);
    time.clock.advance(60000);
    EXPECT_NE(request->state(), MCMsgState::Cancelled);
    EXPECT_NE(request->state(), MCMsgState::Failed);
    EXPECT_NE(request->state(), MCMsgState::InProgress);
}

// A received status post without an id is kept out of the store, and the log says why.
TEST_F(TextRowsTest, AReceivedStatusPostWithoutAnIdIsRefusedWithALogLine) {
    const QString line = QStringLiteral("empty post id for incomming micropost.");
    QVariantMap post{{msginfo::kType, int(MCMsgType::Micropost)},
                     {msginfo::kIsOutgoing, false},
                     {msginfo::kText, QStringLiteral("пост")},
                     {msginfo::kMicropostId1, 0u},
                     {msginfo::kMicropostId2, 0u}};
    {
        LogCapture log;
        EXPECT_FALSE(texts->shouldProcessMsgInfo(post));
        EXPECT_EQ(log.count(line), 1);
    }
    post.insert(msginfo::kMicropostId2, 5u);
    LogCapture log;
    EXPECT_TRUE(texts->shouldProcessMsgInfo(post));
    EXPECT_FALSE(log.holds(line));
}
