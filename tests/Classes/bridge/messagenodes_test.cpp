// The message nodes: what info a received message, wake-up, authorization request or micropost becomes,
// and where an acknowledgement goes.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/messagenodes.h"
#include "Classes/bridge/screens/modifycl.h"
#include "Classes/contacts/buddy.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpchat.h"
#include "mprotolib/vav/vavrecords.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

using namespace bridgetest;
using tivra::test::waitUntil;

namespace {

// Builds a received message with `text`, then lets `fill` change it before it is wrapped, so a
// filler can also overwrite the text. The default filler is an empty std::function, which throws
// when called, hence the test before the call. The raw pointer goes straight into the handle and
// nothing here deletes it.
IMMessageHandle message(const QString& text, std::function<void(IMIncomingMessage&)> fill = {}) {
    auto* m = new IMIncomingMessage();
    m->text = text;
    if (fill)
        fill(*m);
    return IMMessageHandle(m);
}

// Plays a queue of sent messages that acknowledges just the ids put into `queued`. The return
// value tells the caller whether this queue held the message; `results` keeps the id and outcome
// of those it did.
class RecordingQueue final : public OutgoingMessageQueue {
public:
    bool finishQueuedMessage(unsigned opid, bool delivered) override {
        // An id this queue does not hold leaves no trace in `results`, so a test can tell "asked
        // but not mine" from "finished as failed".
        if (!queued.contains(opid))
            return false;
        // The id is dropped on its first acknowledgement; a second one for the same id would be
        // answered with false.
        queued.removeAll(opid);
        results << qMakePair(opid, delivered);
        return true;
    }
    QList<unsigned> queued;
    QList<QPair<unsigned, bool>> results;
};

class MessageNodesTest : public OneAccountFixture {
protected:
    // Makes a contact in the core profile of the fixture's account and gives it `uid`. No Buddy is
    // made here; the tests that need one run a message through process() first.
    IMContactHandle contact(const QString& uid) {
        IMContactHandle c = account->cpp_profile()->createContact();
        IMContactHandle::SafeAccessAs<IIMContact> a(&c);
        a->setUid(uid);
        return c;
    }
    // Runs the node on a message from `maria`, so a test must assign that field first. The
    // returned map is the info made for the message; a non-empty one also turns up in
    // savedInfos(), which the counts in the tests below rely on.
    QVariantMap process(const IMMessageHandle& m, bool wakeUp = false, unsigned source = 0) {
        return IncomingMessageToChatWindowNode::processIncomingMessage(maria, m, wakeUp, source);
    }

    IMContactHandle maria;
};

} // namespace

TEST_F(MessageNodesTest, TypesFromKindsTextsAndWakeUps) {
    maria = contact(QStringLiteral("maria@example.test"));
    // The comma joins two assignments in one statement: the message is marked as multichat and
    // given its kind. `k` is captured by value because the returned filler outlives the call to
    // kind().
    auto kind = [](int k) { return [k](IMIncomingMessage& m) { m.multichat = true, m.multichatType = k; }; };
    EXPECT_EQ(process(message("left", kind(5))).value("type").toUInt(), 704u);
    EXPECT_EQ(process(message("x", kind(12))).value("type").toUInt(), 700u);
    EXPECT_EQ(process(message("x", kind(3))).value("type").toUInt(), 702u);
    const QVariantMap text = process(message("Привет"));
    EXPECT_EQ(text.value("type").toUInt(), 100u);
    // The pid joins the account's address, the protocol and the contact's address with bars.
    EXPECT_EQ(text.value("buddy_pid").toString(), QStringLiteral("ivan@example.test|mmp|maria@example.test"));
    // The contact now has its Buddy, attached once.
    EXPECT_EQ(Buddy::onlyBuddyForContact(maria)->pid(), text.value("buddy_pid").toString());
    // A plain message without text gives an empty map and is not saved.
    EXPECT_TRUE(process(message(QString())).isEmpty());

    // The spaces around the address are deliberate: the participant stored below has none.
    IncomingMessageToChatWindowNode::instance()->handleIncomingWakeUp(maria,
                                                                      QStringLiteral(" olga@example.test "));
    // Five saves are the types 704, 700, 702 and 100 from process() plus this wake-up; the empty
    // message adds none. They are waited for because they need not be there when the handler
    // returns.
    ASSERT_TRUE(waitUntil([&] { return savedInfos().size() == 5; }));
    const QVariantMap wake = savedInfos().last();
    EXPECT_EQ(wake.value("type").toUInt(), 701u);
    EXPECT_EQ(wake.value("text").toString(), IncomingMessageToChatWindowNode::kWakeUpText);
    EXPECT_EQ(wake.value("participant_uid").toString(), QStringLiteral("olga@example.test"));
    EXPECT_EQ(wake.value("source_type").toUInt(), 0u);
    EXPECT_FALSE(wake.contains("isServerTime"));
    // The first save is still the first message processed, so the later ones were appended in
    // order.
    EXPECT_EQ(savedInfos().first().value("type").toUInt(), 704u);
}

TEST_F(MessageNodesTest, ServerDatesAndParticipantsOfOfflineMessages) {
    maria = contact(QStringLiteral("maria@example.test"));
    // The numeric date 42 is there to lose: the expected time comes from the date text. 10:00 UTC
    // on 5 March 2013 is 1362477600 seconds after the epoch.
    const QVariantMap dated = process(message("x", [](IMIncomingMessage& m) {
        m.date = 42;
        m.dateText = QStringLiteral("Tue, 05 Mar 2013 10:00:00 +0000");
    }));
    EXPECT_EQ(dated.value("date").toDateTime().toSecsSinceEpoch(), 1362477600);
    EXPECT_TRUE(dated.value("isServerTime").toBool());
    // The moment it came goes with it, to order the messages of the server's second.
    EXPECT_GT(dated.value("receivedAt").toDateTime().toSecsSinceEpoch(), 1700000000);
    // The zone offset is applied: 12:00 at +0200 is the same moment as 10:00 at +0000, so both
    // texts give the same number.
    EXPECT_EQ(
        IncomingMessageToChatWindowNode::parseServerDate(QStringLiteral("Tue, 05 Mar 2013 12:00:00 +0200")),
        1362477600u);

    // When the text cannot be parsed, the message is dated with the present and not with 42. The
    // bound 1700000000 lies in November 2023, so a value near the epoch would fail, and the
    // missing isServerTime shows that the date is local.
    const QVariantMap garbled = process(message("x", [](IMIncomingMessage& m) {
        m.date = 42;
        m.dateText = QStringLiteral("yesterday");
    }));
    EXPECT_FALSE(garbled.contains("isServerTime"));
    EXPECT_GT(garbled.value("date").toDateTime().toSecsSinceEpoch(), 1700000000);

    auto withList = [](IMIncomingMessage& m) {
        m.xml = QStringLiteral(
            "<members><member id=\"a@example.test\"/><member id=\"b@example.test\"/></members>");
    };
    // The same XML is passed twice and differs only in the source. With source 1 the member ids
    // come out in document order; with source 0 the list is ignored and the key is absent, not
    // empty.
    EXPECT_EQ(process(message("x", withList), false, 1).value("participants").toStringList(),
              (QStringList{"a@example.test", "b@example.test"}));
    EXPECT_FALSE(process(message("x", withList), false, 0).contains("participants"));
}

TEST_F(MessageNodesTest, UvoOfflineMessagesAreStoredUnderTheirServerId) {
    maria = contact(QStringLiteral("maria@example.test"));
    auto vav = std::make_shared<MPL::VAVIncomingMessage>();
    vav->text = QStringLiteral("пока тебя не было");
    vav->msgId = QStringLiteral("m-17");
    // This handler returns nothing to look at, so the test reads the saved info: source type 1,
    // with the server's message id kept as the archive id.
    IncomingMessageToChatWindowNode::instance()->handleVAVIncomingOfflineMessage(maria, vav);
    ASSERT_TRUE(waitUntil([&] { return savedInfos().size() == 1; }));
    EXPECT_EQ(savedInfos().first().value("source_type").toUInt(), 1u);
    EXPECT_EQ(savedInfos().first().value("archive_id").toString(), QStringLiteral("m-17"));
    EXPECT_EQ(savedInfos().first().value("text").toString(), vav->text);
}

TEST_F(MessageNodesTest, AuthorizationRequestsAndAddedNotices) {
    maria = contact(QStringLiteral("maria@example.test"));
    int received = 0;
    // The callback writes to `received` by reference. `received` is declared before the
    // subscription and is therefore destroyed after it.
    platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kNotifyAuthRequestReceived, nullptr, [&](const platform::Notification&) { ++received; });
    auto* node = IncomingMessageToChatWindowNode::instance();
    node->handleAuthMessage(account->cpp_profile(), maria, {}, {},
                            message(QString(), [](IMIncomingMessage& m) { m.authRequest = true; }));
    {
        // The inner block ends this access to the contact before the contact is passed to the node
        // again.
        IMContactHandle::SafeAccessAs<IIMContact> c(&maria);
        EXPECT_TRUE(c->hasFlag(ContactFlags::AuthRequest));
    }
    // Neither flag: nothing is stored or posted.
    node->handleAuthMessage(account->cpp_profile(), maria, {}, {}, message("hello"));
    // A null contact is accepted and, like the ordinary message before it, leaves nothing behind.
    node->handleAuthMessage(account->cpp_profile(), IMContactHandle(), {}, {}, message("x"));
    // Three calls were made, but one save and one notification are expected, both from the
    // request. Its message had no text, so the non-empty text checked below was supplied by the
    // node.
    ASSERT_TRUE(waitUntil([&] { return savedInfos().size() == 1 && received == 1; }));
    EXPECT_EQ(savedInfos().first().value("type").toUInt(), 707u);
    EXPECT_FALSE(savedInfos().first().value("text").toString().isEmpty());
    // A wait that must run out: it gives a late second save or notification time to show up, which
    // a check made at once would miss.
    EXPECT_FALSE(waitUntil([&] { return received > 1 || savedInfos().size() > 1; }, 200));
}

TEST_F(MessageNodesTest, MicropostsOfOthersAreStoredOwnOnesOnlyKept) {
    maria = contact(QStringLiteral("maria@example.test"));
    // Makes Maria's Buddy before the posts arrive. This message is saved as well and counts as the
    // first of the two saves awaited below.
    process(message("make the buddy"));
    int notes = 0;
    platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kNotificationContactMicroblog, nullptr, [&](const platform::Notification&) { ++notes; });
    auto* node = IncomingMessageToChatWindowNode::instance();
    node->handleMicropost(maria,
                          {QStringLiteral("ivan@example.test"), QStringLiteral("мой пост"), 1, 1, 2, 100});
    node->handleMicropost(maria,
                          {QStringLiteral("maria@example.test"), QStringLiteral("скрыт"), 2, 3, 4, 100});
    // Differs from the post before it in its third value, 1 instead of 2, and in having 0 as its
    // time. This is the post that gets stored, as its id 5 shows.
    node->handleMicropost(maria, {QStringLiteral("maria@example.test"), QStringLiteral("пост"), 1, 5, 6, 0});
    // Three posts give two notifications and one save; the other save is the message that made the
    // Buddy.
    ASSERT_TRUE(waitUntil([&] { return notes == 2 && savedInfos().size() == 2; }));
    const QVariantMap post = savedInfos().last();
    EXPECT_EQ(post.value("type").toUInt(), 708u);
    EXPECT_EQ(post.value("micropost_id1").toUInt(), 5u);
    EXPECT_FALSE(post.value("is_outgoing").toBool());
    // No time: dated now, not 1970.
    EXPECT_GT(post.value("date").toDateTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_FALSE(post.contains("isServerTime"));
}

TEST_F(MessageNodesTest, AcknowledgementsReachTheQueueThatHoldsTheMessage) {
    // The account and the test share these queues, so the results can be read after the
    // acknowledgements.
    auto texts = std::make_shared<RecordingQueue>();
    auto files = std::make_shared<RecordingQueue>();
    texts->queued = {10, 11};
    files->queued = {12};
    account->setImAgent(texts);
    account->setFileAgent(files);
    MessageAckToChatWindowNode::applyAck(account->cpp_profile(), 10, 0);
    // A last argument other than zero reports a failure: 11 ends as {11, false}, while 10 with 0
    // ends as {10, true}.
    MessageAckToChatWindowNode::applyAck(account->cpp_profile(), 11, 7);
    // The text queue does not hold 12, so it is offered on to the file queue. 99 is held by
    // neither and ends up in no result.
    MessageAckToChatWindowNode::applyAck(account->cpp_profile(), 12, 0);
    MessageAckToChatWindowNode::applyAck(account->cpp_profile(), 99, 0);
    EXPECT_EQ(texts->results, (QList<QPair<unsigned, bool>>{{10, true}, {11, false}}));
    EXPECT_EQ(files->results, (QList<QPair<unsigned, bool>>{{12, true}}));
}

TEST_F(MessageNodesTest, TheMemberSheetRemovesThePickedMemberOnly) {
    IMContactHandle conference = contact(QStringLiteral("chat-1@conference.example.test"));
    {
        IMContactHandle::SafeAccessAs<IMMPContact> c(&conference);
        c->addFlags(ContactFlags::Conference);
        c->chat()->setMembers({QStringLiteral("a@example.test"), QStringLiteral("b@example.test")});
    }
    // process() works on `maria`, so the conference is put there to get its Buddy.
    maria = conference;
    process(message("make the buddy"));
    BuddyPtr buddy = Buddy::onlyBuddyForContact(conference);
    ASSERT_TRUE(buddy);
    ModifyCL sheet;
    sheet.initForRemoveContactFromConference(buddy, nullptr);
    EXPECT_EQ(sheet.participants(), (QStringList{"a@example.test", "b@example.test"}));
    // Two members take the indexes 0 and 1, which leaves 2 for cancel. An operation id of 0 means
    // that no request was made; picking 1, the second member, gives a real id.
    EXPECT_EQ(sheet.performRemoveContactFromMMPConference(2), 0u); // the cancel button
    EXPECT_NE(sheet.performRemoveContactFromMMPConference(1), 0u);

    ModifyCL plain;
    // A null Buddy is allowed: the list stays empty and index 0, which names nobody, gives no
    // operation.
    plain.initForRemoveContactFromConference(nullptr, nullptr);
    EXPECT_TRUE(plain.participants().isEmpty());
    EXPECT_EQ(plain.performRemoveContactFromMMPConference(0), 0u);
}
