/*
 * Takes messages through their states with a scripted agent, a counting sender and a fake clock,
 * so that time-outs and repeats run without real waiting. A message gets its outcome from the
 * agent's answer, from its sender, from a result passed to it or from a host report posted under a
 * name made from its id. The tests check the state and result it ends with, and which late or
 * repeated events it ignores. The notices it posts are counted by the fixture, in some tests after
 * the event loop has run. The last test covers preview texts and the wrapping of a stored row.
 */
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using tivra::test::waitUntil;

// An agent that sends and accepts with set answers and records what it was asked.
class FakeAgent : public MCMsgAgent {
public:
    static std::shared_ptr<FakeAgent> make() { return std::shared_ptr<FakeAgent>(new FakeAgent()); }
    std::int32_t sendAnswer = MCMsgResult::OK;
    std::int32_t acceptAnswer = MCMsgResult::OK;
    std::int32_t resendAnswer = MCMsgResult::OK;
    QList<std::int32_t> rejected;
    int hostFailures = 0;

protected:
    std::int32_t doReceiveMsg(const MCMsgPtr&, const QVariantMap&) override { return MCMsgResult::OK; }
    // createMsg is not how most tests here get a message, so the time-out test sets the same 35 on
    // its message itself.
    void doFillCapabilities(MCMsg& message, std::int32_t) override { message.setSendTimeout(35); }
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr&) override { return sendAnswer; }
    std::optional<std::int32_t> doAcceptMsg(const MCMsgPtr&) override { return acceptAnswer; }
    void doRejectMsg(const MCMsgPtr&, std::int32_t code) override { rejected.append(code); }
    void hostFailToDeliverMessage(const MCMsgPtr&) override { ++hostFailures; }

public:
    // The base still does its own work, but its answer is dropped for the scripted one, so a test
    // can make a retry fail.
    std::int32_t resendMsg(const MCMsgPtr& message) override {
        MCMsgAgent::resendMsg(message);
        return resendAnswer;
    }
};

// Answers OK to the send and leaves the outcome open, so a test decides when a result, a time-out
// or a cancel follows.
class CountingSender : public MIMsgSenderDelegate {
public:
    std::int32_t doSend() override { return MCMsgResult::OK; }
    void doCancelSending() override { ++cancels; }
    int cancels = 0;
};

class MessageStateTest : public ::testing::Test {
protected:
    // Puts a message straight into any state without passing through the ones before it. It avoids
    // the agent's createMsg, which gives no message without a contact.
    MCMsgPtr message(bool outgoing, MCMsgState state, std::int32_t result = 0) {
        MCMsgPtr m = MCMsg::create();
        m->setType(100);
        m->setAgent(agent);
        m->setIsOutgoing(outgoing);
        m->setState(state);
        m->setResult(result);
        return m;
    }
    // Counts the notices of one name received since SetUp, from any message of the test.
    int posts(const QString& name) const { return int(received.count(name)); }

    void SetUp() override {
        for (const QString& name :
             {kMsgStateChangedNotification, kMsgReadNotification, kMsgSentNotification}) {
            subscriptions.push_back(platform::NotificationCenter::instance().subscribe(
                name, nullptr, [this](const platform::Notification& n) { received.append(n.name); }));
        }
    }

    // Being the first member, the fake clock is in place before the agent exists and is removed
    // after the agent and the subscriptions are gone.
    platform::FakeClockScope clockScope;
    std::shared_ptr<FakeAgent> agent = FakeAgent::make();
    std::vector<platform::Subscription> subscriptions;
    QStringList received;
};

TEST_F(MessageStateTest, CancelRejectAndResultsFollowTheTable) {
    // The message starts in state with result, act is done to it once, and the want fields tell
    // where it must end.
    struct Case {
        const char* what;
        bool outgoing;
        MCMsgState state;
        std::int32_t result;
        std::function<void(MCMsg&)> act;
        MCMsgState wantState;
        std::int32_t wantResult;
    };
    // Codes are mapped on the way: an outgoing cancel with 500 ends as 1030, and both a reject
    // with 0 and a cancel of an incoming message end as 1040. Received with 200 is final, so
    // rejects and late results leave it alone, while Received with 230 was only accepted for later
    // and can still be rejected.
    const std::vector<Case> cases = {
        {"cancel 500 while sending", true, MCMsgState::InProgress, 0, [](MCMsg& m) { m.cancel(500); },
         MCMsgState::Cancelled, 1030},
        {"cancel when sent", true, MCMsgState::Sent, 200, [](MCMsg& m) { m.cancel(500); }, MCMsgState::Sent,
         200},
        {"cancel incoming rejects", false, MCMsgState::InProgress, 0, [](MCMsg& m) { m.cancel(); },
         MCMsgState::Rejected, 1040},
        {"reject 0", false, MCMsgState::InProgress, 0, [](MCMsg& m) { m.reject(0); }, MCMsgState::Rejected,
         1040},
        {"reject when received", false, MCMsgState::Received, 200, [](MCMsg& m) { m.reject(0); },
         MCMsgState::Received, 200},
        {"reject when accepted later", false, MCMsgState::Received, 230, [](MCMsg& m) { m.reject(1040); },
         MCMsgState::Rejected, 1040},
        {"late result for received", false, MCMsgState::Received, 200, [](MCMsg& m) { m.onResult(1020, {}); },
         MCMsgState::Received, 200},
        {"too fast", true, MCMsgState::InProgress, 0, [](MCMsg& m) { m.onResult(430, {}); },
         MCMsgState::Failed, 430},
        {"removed", true, MCMsgState::InProgress, 0, [](MCMsg& m) { m.onResult(1090, {}); },
         MCMsgState::Removed, 1090},
        {"failed keeps result", true, MCMsgState::InProgress, 0, [](MCMsg& m) { m.markAsFailed(); },
         MCMsgState::Failed, 200},
    };
    for (const Case& c : cases) {
        MCMsgPtr m = message(c.outgoing, c.state, c.result);
        c.act(*m);
        EXPECT_EQ(m->state(), c.wantState) << c.what;
        EXPECT_EQ(m->result(), c.wantResult) << c.what;
    }
    // The agent hears of the three rejects that took effect: the incoming cancel, the reject with
    // 0 and the one after 230. It gets the mapped 1040, not the 0, and the reject of a finished
    // message never reaches it.
    EXPECT_EQ(agent->rejected, (QList<std::int32_t>{1040, 1040, 1040}));
}

TEST_F(MessageStateTest, SendArmsTheTimeOutThatCancelsTheSender) {
    CountingSender delegate;
    MCMsgPtr m = agent->createMsg(100, true, nullptr);
    EXPECT_FALSE(m); // no contact, no message

    m = message(true, MCMsgState::New);
    m->setSendTimeout(35);
    m->setSender(MCMsgSender::create(&delegate));
    EXPECT_FALSE(m->send());
    EXPECT_EQ(m->state(), MCMsgState::InProgress);
    // Sending marks an outgoing message as read and puts it into the agent's queue.
    EXPECT_TRUE(m->isWasRead());
    EXPECT_EQ(agent->outgoingCount(), 1);
    // The time-out is set in seconds and the clock moves in milliseconds: 34,000 is still inside
    // the 35 s, and the next 1,000 reaches it exactly.
    clockScope.clock.advance(34'000);
    EXPECT_EQ(m->state(), MCMsgState::InProgress);
    clockScope.clock.advance(1'000);
    EXPECT_EQ(m->state(), MCMsgState::Cancelled);
    EXPECT_EQ(m->result(), MCMsgResult::Timeout);
    // The time-out cancels the sender once and the message then lets go of it, so no later result
    // can come in that way.
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_FALSE(m->sender());
    EXPECT_TRUE(waitUntil([&] { return posts(kMsgStateChangedNotification) == 1; }));
}

TEST_F(MessageStateTest, RefusedSendFailsQuietlyAndAcknowledgementFinishesQueuedMessage) {
    agent->sendAnswer = 1040;
    MCMsgPtr refused = message(true, MCMsgState::New);
    // The agent's refusal comes back within send, so the message has failed by the time the call
    // returns.
    refused->send();
    EXPECT_EQ(refused->state(), MCMsgState::Failed);
    EXPECT_EQ(refused->result(), 1040);

    agent->sendAnswer = MCMsgResult::OK;
    MCMsgPtr sent = message(true, MCMsgState::New);
    sent->setMsgId(77);
    sent->send();
    // Id 0 names no queued message. Id 77 finds the message and takes it out of the queue, which
    // is why the same acknowledgement fails the second time.
    EXPECT_FALSE(agent->finishQueuedMessage(0, true));
    EXPECT_TRUE(agent->finishQueuedMessage(77, true));
    EXPECT_EQ(sent->state(), MCMsgState::Delivered);
    EXPECT_FALSE(agent->finishQueuedMessage(77, true));
    // The notice is counted after the event loop has run. There is one for the delivered message
    // and none for the refused one.
    QCoreApplication::processEvents();
    EXPECT_EQ(posts(kMsgSentNotification), 1);
}

TEST_F(MessageStateTest, HostReportsMoveAWaitingMessageToDelivered) {
    CountingSender delegate;
    MCMsgPtr m = message(true, MCMsgState::New);
    m->setMsgId(501);
    // With this set, a result of 200 only releases the sender; the message stays InProgress until
    // the host reports.
    m->setIsWaitForHostMsgState(true);
    m->setSender(MCMsgSender::create(&delegate));
    m->send();
    m->onResult(200, {});
    EXPECT_EQ(m->state(), MCMsgState::InProgress);
    EXPECT_FALSE(m->sender());

    const QString name = MCMsg::makeMsgStateChangedOnHostEventName(501);
    // Posts under the name made from id 501, so only a message observing that id is meant to
    // react.
    auto report = [&](const QString& state, int code = 0) {
        platform::NotificationCenter::instance().post(
            name, nullptr, {{QStringLiteral("state"), state}, {QStringLiteral("errorCode"), code}});
    };
    report(QStringLiteral("delivered")); // before "sent": sent now, delivered a little later
    EXPECT_EQ(m->state(), MCMsgState::Sent);
    clockScope.clock.advance(MCMsg::kDeliveredRepeatMs);
    EXPECT_EQ(m->state(), MCMsgState::Delivered);
    report(QStringLiteral("failed"), 1040); // no longer observed once final
    EXPECT_EQ(m->state(), MCMsgState::Delivered);

    // This message does not wait for host reports, yet a failure reported for its id still ends it
    // with the reported code.
    MCMsgPtr failing = message(true, MCMsgState::New);
    failing->setMsgId(502);
    failing->send();
    platform::NotificationCenter::instance().post(
        MCMsg::makeMsgStateChangedOnHostEventName(502), nullptr,
        {{QStringLiteral("state"), QStringLiteral("failed")}, {QStringLiteral("errorCode"), 1040}});
    EXPECT_EQ(failing->state(), MCMsgState::Failed);
    EXPECT_EQ(failing->result(), 1040);
    // One call in all: the late "failed" for the already delivered message 501 did not reach the
    // agent either.
    EXPECT_EQ(agent->hostFailures, 1);
}

TEST_F(MessageStateTest, DetachingCancelsThePendingDeliveredRepeat) {
    MCMsgPtr m = message(true, MCMsgState::New);
    m->setMsgId(600);
    m->send();
    // The report comes before any "sent", so the message becomes Sent at once and the step to
    // Delivered is left to a timer.
    platform::NotificationCenter::instance().post(MCMsg::makeMsgStateChangedOnHostEventName(600), nullptr,
                                                  {{QStringLiteral("state"), QStringLiteral("delivered")}});
    // Must drop that timer as well as the observers; otherwise advancing the clock would still
    // move the message to Delivered.
    m->detachActivators();
    clockScope.clock.advance(10'000);
    EXPECT_EQ(m->state(), MCMsgState::Sent);
}

TEST_F(MessageStateTest, AcceptRetryAndRead) {
    agent->acceptAnswer = MCMsgResult::OK;
    MCMsgPtr accepted = message(false, MCMsgState::InProgress);
    // An OK from the agent sets the result to 200 but does not finish the message, which remains
    // InProgress.
    accepted->accept();
    EXPECT_EQ(accepted->state(), MCMsgState::InProgress);
    EXPECT_EQ(accepted->result(), 200);

    // The object lives on the test's stack and is declared ahead of the message whose responder
    // points to it, so it outlives that local pointer.
    class Responder : public MIMsgResponderDelegate {
    public:
        std::int32_t doAccept() override { return MCMsgResult::AcceptedLater; }
        void doReject(std::int32_t) override {}
    } later;
    agent->acceptAnswer = MCMsgResult::AcceptedLater;
    MCMsgPtr pending = message(false, MCMsgState::New);
    pending->setResponder(MCMsgResponder::create(&later));
    pending->accept();
    // 230 counts as received, but the responder stays attached, since a message in this state can
    // still be rejected.
    EXPECT_EQ(pending->state(), MCMsgState::Received);
    EXPECT_EQ(pending->result(), 230);
    EXPECT_TRUE(pending->responder());

    MCMsgPtr incoming = message(false, MCMsgState::Failed, 5);
    // Only an outgoing message can be sent again: an incoming one answers Failed and keeps its
    // state.
    EXPECT_EQ(incoming->retry(), MCMsgResult::Failed);
    EXPECT_EQ(incoming->state(), MCMsgState::Failed);
    agent->resendAnswer = 404;
    MCMsgPtr outgoing = message(true, MCMsgState::Failed, 2000);
    // Resending must be enabled on the message. The agent's 404 is then handed back by retry, and
    // the message ends as Failed again.
    outgoing->setIsResendEnable(true);
    EXPECT_EQ(outgoing->retry(), 404);
    EXPECT_EQ(outgoing->state(), MCMsgState::Failed);

    // The flag is set three times on two messages and one notice is expected: neither a message
    // still New nor a repeated call may add another.
    MCMsgPtr fresh = message(false, MCMsgState::New);
    fresh->setIsWasRead(true);
    MCMsgPtr received = message(false, MCMsgState::Received);
    received->setIsWasRead(true);
    received->setIsWasRead(true);
    EXPECT_EQ(posts(kMsgReadNotification), 1);
}

TEST(MessageSenderTest, ResultOnceAndNoProgressAfterCancel) {
    CountingSender delegate;
    EXPECT_FALSE(MCMsgSender::create(nullptr));
    auto sender = MCMsgSender::create(&delegate);
    // Needs no agent, because progress and results come from the sender alone.
    MCMsgPtr m = MCMsg::create();
    m->setIsOutgoing(true);
    m->setState(MCMsgState::InProgress);
    m->setSender(sender);
    sender->onSendProgress(5, 10); // scheduled before the cancel, runs after it
    sender->cancelSending();
    // Runs the progress report queued before the cancel; it must find the sender cancelled and
    // leave the amount at 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(m->amount(), 0u);
    sender->onSendResult(200);
    EXPECT_EQ(m->state(), MCMsgState::InProgress);

    auto second = MCMsgSender::create(&delegate);
    m->setSender(second);
    // The first result wins: 1040 rejects the message, and the 200 after it changes nothing.
    second->onSendResult(1040);
    second->onSendResult(200);
    EXPECT_EQ(m->state(), MCMsgState::Rejected);
}

TEST(MessageObjectTest, PreviewTextsAndWrapping) {
    EXPECT_EQ(MCMsg::previewTextForMsgWithType(100, QString()), QStringLiteral(""));
    // Needed beside the check above, because QString compares null and empty as equal; a preview
    // must be empty but not null.
    EXPECT_FALSE(MCMsg::previewTextForMsgWithType(100, QString()).isNull());
    EXPECT_EQ(MCMsg::previewTextForMsgWithType(707, QStringLiteral("  ")),
              uikit::loc(QStringLiteral("_message_type_participant_auth_request")));
    EXPECT_EQ(MCMsg::previewTextForMsgWithType(707, QStringLiteral("можно?")), QStringLiteral("можно?"));
    // A row or a notification shows a bounded start of a text, without a peer's direction overrides.
    const QString longPreview = MCMsg::previewTextForMsgWithType(100, QString(1'000'000, u'x'));
    // The ellipsis counts towards the limit: a cut text has exactly this many characters, the last
    // being U+2026.
    EXPECT_EQ(longPreview.size(), MCMsg::kPreviewMaxChars);
    EXPECT_TRUE(longPreview.endsWith(QChar(u'\u2026')));
    EXPECT_EQ(MCMsg::previewTextForMsgWithType(100, QString::fromUtf16(u"\u202Eevil\u202C.exe")),
              QStringLiteral("evil.exe"));

    KVMessage row;
    row.localId = 0x1234567890ull; // above 32 bits
    row.online = false;
    row.type = 100;
    MCMsgPtr wrapped = MCMsg::wrap(row);
    EXPECT_EQ(wrapped->localId(), 0x1234567890ull);
    EXPECT_FALSE(wrapped->isOnline()); // wrapping leaves the stored flag alone
    EXPECT_TRUE(wrapped->innerMessage());
    EXPECT_FALSE(MCMsg::create()->innerMessage());

    // Kept on the message only until the row is replaced. The new row carries no such info, so a
    // value left over here would belong to the old row.
    wrapped->setOperationInfo({{QStringLiteral("k"), 1}});
    KVMessage newer = row;
    newer.text = QStringLiteral("новее");
    wrapped->setInnerMessage(newer);
    EXPECT_TRUE(wrapped->operationInfo().isEmpty()); // read again from the new row
    EXPECT_EQ(wrapped->text(), QStringLiteral("новее"));
}

} // namespace
