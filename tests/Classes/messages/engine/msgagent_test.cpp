// The agent base: what the web host's send reply makes of a message, what a concrete agent's receive
// answer lets happen, and the outgoing queue's one entry per message.
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/uikit/strings/localization.h"

#include <gtest/gtest.h>

namespace {

// Lets a test set the answers of the concrete agent and records what the base passes to it.
// Sending always answers OK, so a message stays queued until a host reply is fed in.
class ScriptedAgent : public MCMsgAgent {
public:
    static std::shared_ptr<ScriptedAgent> make() {
        return std::shared_ptr<ScriptedAgent>(new ScriptedAgent());
    }
    std::int32_t receiveAnswer = MCMsgResult::OK;
    // The value doVavMsgSent returns: true means the agent deals with the reply itself, and the
    // base then leaves the message's result alone.
    bool takesReply = false;
    int inputStates = 0;
    struct Reply {
        std::int32_t code = -1;
        QString error;
    };
    QList<Reply> replies;

protected:
    std::int32_t doReceiveMsg(const MCMsgPtr&, const QVariantMap&) override { return receiveAnswer; }
    void doFillCapabilities(MCMsg&, std::int32_t) override {}
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr&) override { return MCMsgResult::OK; }
    void notifyInputState(const MCMsgPtr&) override { ++inputStates; }
    // Called after the base has worked out code and error text, so the records show the mapped
    // values, not the raw reply.
    bool doVavMsgSent(const MCMsgPtr&, std::int32_t code, const QVariantMap&, const QString& error) override {
        replies.append({code, error});
        return takesReply;
    }
};

// An invalid status leaves the key out altogether, which is a different case from a status of 0;
// likewise there is no data part without a host id.
QVariantMap reply(const QVariant& status, const QString& hostId = {}) {
    QVariantMap response;
    if (status.isValid()) {
        response.insert(QStringLiteral("statusCode"), status);
    }
    if (!hostId.isEmpty()) {
        response.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("msgId"), hostId}});
    }
    return {{QStringLiteral("response"), response}};
}

} // namespace

TEST(MessageAgentBase, TheHostsSendReplyBecomesTheMessagesResultAndError) {
    const auto boris = std::make_shared<Buddy>(QStringLiteral("boris@uvo.test"), IMContactHandle());
    const QString name = boris->displayName();
    const auto with = [&](const char* key) { return uikit::loc(QString::fromLatin1(key)); };
    // Fills the contact's name into the localized text where it has the %@ placeholder.
    const auto named = [&](const char* key) { return with(key).replace(QStringLiteral("%@"), name); };
    struct Row {
        QVariant status;
        std::int32_t code;
        QString error; // empty: no error object
    };
    // A missing status and a 0 both count as 400, and a status given as text is read as a number.
    // 601 and 500 are failures without a text of their own, so they must leave no error object.
    const QList<Row> rows = {
        {200, 200, {}},
        {QVariant(), 400, with("Status code 400!!!???")},
        {0, 400, with("Status code 400!!!???")},
        {400, 400, with("Status code 400!!!???")},
        {QStringLiteral("430"), 430, with("You are sending IMs too fast! Please try again in a few seconds")},
        {600, 600, named("%@ is unable to receive messages.")},
        {601, 601, {}},
        {602, 602, named("%@ is unable to receive offline messages.")},
        {603, 603, named("%@ is unable to receive messages.")},
        {606, 606, with("Your message was too long. Please edit it and try again.")},
        {500, 500, {}},
    };
    for (const bool agentTakesIt : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(QStringLiteral("status %1, agent takes it: %2")
                             .arg(row.status.toString(), QLatin1String(agentTakesIt ? "yes" : "no"))
                             .toStdString());
            // A fresh agent for each row, so the counts of queue entries and replies below start
            // from zero.
            const auto agent = ScriptedAgent::make();
            agent->takesReply = agentTakesIt;
            const MCMsgPtr message = agent->createMsg(100, true, boris);
            ASSERT_TRUE(message);
            ASSERT_EQ(agent->sendMsg(message), MCMsgResult::OK);
            ASSERT_EQ(agent->outgoingCount(), 1);

            // Each reply carries a host id, also the failing ones, to show that it is taken over
            // only with 200.
            agent->onVavMsgSent(message, reply(row.status, QStringLiteral("h-7")));

            // The reply ends the message's time in the queue whatever its code and whoever handles
            // it.
            EXPECT_EQ(agent->outgoingCount(), 0);
            ASSERT_EQ(agent->replies.size(), 1);
            EXPECT_EQ(agent->replies.first().code, row.code);
            EXPECT_EQ(agent->replies.first().error, row.error);
            // Guards the expected text itself: a placeholder left unfilled on both sides would
            // otherwise compare as equal.
            EXPECT_FALSE(row.error.contains(QStringLiteral("%@")));
            EXPECT_EQ(message->hostMsgId(), row.code == 200 ? QStringLiteral("h-7") : QString());
            if (agentTakesIt || row.code == 200) {
                continue; // the agent's own, or a success that waits for the host's delivery report
            }
            EXPECT_EQ(message->result(), row.code);
            // Without an error object this is just an empty map, so validity is checked on the
            // result info itself.
            const QVariantMap error = message->resultInfo().toMap();
            if (row.error.isEmpty()) {
                EXPECT_FALSE(message->resultInfo().isValid());
            } else {
                EXPECT_EQ(error.value(QStringLiteral("domain")).toString(),
                          with("UVO network protocol error"));
                EXPECT_EQ(error.value(QStringLiteral("code")).toInt(), row.code);
                EXPECT_EQ(error.value(QStringLiteral("description")).toString(), row.error);
            }
        }
    }
}

TEST(MessageAgentBase, TheConcreteAgentsReceiveAnswerDecidesWhetherTheMessageIsReceived) {
    const auto boris = std::make_shared<Buddy>(QStringLiteral("boris@uvo.test"), IMContactHandle());
    struct Row {
        std::int32_t answer;
        std::int32_t result;
        bool received;
    };
    // received tells whether the message goes on to InProgress. Handled is reported to the caller
    // as OK although the message goes no further, so the returned code alone does not tell the two
    // apart.
    const QList<Row> rows = {
        {MCMsgResult::Handled, MCMsgResult::OK, false}, // dealt with by the agent: nothing more
        {404, 404, false},
        {MCMsgResult::BadRequest, MCMsgResult::BadRequest, false},
        {MCMsgResult::AcceptedLater, MCMsgResult::AcceptedLater, true},
        {MCMsgResult::OK, MCMsgResult::OK, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        const auto agent = ScriptedAgent::make();
        agent->receiveAnswer = row.answer;
        // Made as outgoing on purpose: receiveMsg has to turn it into an incoming one, even when
        // the agent then refuses it.
        const MCMsgPtr message = agent->createMsg(100, true, boris);
        ASSERT_TRUE(message);
        ASSERT_EQ(message->state(), MCMsgState::New);
        EXPECT_EQ(agent->receiveMsg(message, {}), row.result);
        EXPECT_FALSE(message->isOutgoing());
        // The two go together: a message that is not received stays out of InProgress and causes
        // no input state notice.
        EXPECT_EQ(message->state() == MCMsgState::InProgress, row.received);
        EXPECT_EQ(agent->inputStates, row.received ? 1 : 0);
    }
}

TEST(MessageAgentBase, TheOutgoingQueueHoldsAMessageOnceUnlessItIsSentAgain) {
    const auto boris = std::make_shared<Buddy>(QStringLiteral("boris@uvo.test"), IMContactHandle());
    const auto agent = ScriptedAgent::make();
    // Sets both ids separately, because the queue tells duplicates by the local id but looks
    // messages up by the network id.
    const auto made = [&](std::uint64_t localId, std::uint32_t msgId) {
        MCMsgPtr message = agent->createMsg(100, true, boris);
        message->setLocalId(localId);
        message->setMsgId(msgId);
        return message;
    };
    const MCMsgPtr first = made(7, 70);
    const MCMsgPtr sameLocalId = made(7, 71);
    const MCMsgPtr other = made(8, 80);
    agent->addMsgToOutgoingQueue(first);
    agent->addMsgToOutgoingQueue(sameLocalId);
    agent->addMsgToOutgoingQueue(first);
    // Three additions leave one entry: the second message has local id 7 as well, so it is refused
    // although its network id differs, and 71 finds nothing.
    EXPECT_EQ(agent->outgoingCount(), 1);
    EXPECT_FALSE(agent->msgFromId(71, false));
    agent->addMsgToOutgoingQueue(other);
    EXPECT_EQ(agent->outgoingCount(), 2);
    // A resend queues again whatever is queued.
    EXPECT_EQ(agent->resendMsg(first), MCMsgResult::OK);
    EXPECT_EQ(agent->outgoingCount(), 3);
    // With true the lookup also takes the entry out. The resend left two entries for id 70, so it
    // succeeds twice and fails the third time.
    EXPECT_EQ(agent->msgFromId(70, true), first);
    EXPECT_EQ(agent->msgFromId(70, true), first);
    EXPECT_FALSE(agent->msgFromId(70, true));
    // With false the entry stays, so one message is left in the queue.
    EXPECT_EQ(agent->msgFromId(80, false), other);
    EXPECT_EQ(agent->outgoingCount(), 1);
    // Id 0 is no network id: it names no queued message, not even one that has it.
    agent->addMsgToOutgoingQueue(made(9, 0));
    EXPECT_FALSE(agent->msgFromId(0, true));
    // The message with id 0 was queued all the same; it just cannot be found by that id.
    EXPECT_EQ(agent->outgoingCount(), 2);
}
