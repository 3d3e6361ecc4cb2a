/*
 * Checks the unread counters together with the chat models they feed. Blocks of new messages,
 * built by info() and block(), go into setCounterForMessages, and the tests then compare the
 * helper's counts with the model's total and preview text. The order of calls matters: a model
 * whose imCount() was asked before a block adds the block to it, while one asked only afterwards
 * counts the store. Further tests cover reading, clearing, a restart without a counts file and a
 * message sent by the user.
 */
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/processing/msginfo.h"
#include "tests/Classes/messages/conversations/conversationsfixture.h"
#include "tests/support/testsupport.h"

#include <QFile>

namespace {

using namespace convtest;
using namespace msginfo;
using tivra::test::waitUntil;

class CountersTest : public ConversationsFixture {
protected:
    // Builds one message in the map form that setCounterForMessages takes. The direction key is
    // left out, and nothing is written to the store.
    static QVariantMap info(std::uint64_t localId, int second, const QString& text) {
        return {{kType, 100},
                {kBuddyPid, kPid},
                {kLocalId, QVariant::fromValue(localId)},
                {kText, text},
                {kDate, kT0.addSecs(second)}};
    }
    // Wraps both lists under kPid, so a block from here concerns that one chat.
    static QVariantMap block(const QVariantList& incoming, const QVariantList& outgoing = {}) {
        return {{kPid, QVariantMap{{kNewIncomingMessages, incoming}, {kNewOutgoingMessages, outgoing}}}};
    }
};

TEST_F(CountersTest, ABlockOfThreeCountsShowsTheChatAndGivesItsModelTheNewestText) {
    const ConversationModelPtr chat =
        ConversationModelCollection::collection()->addModelForBuddy(addBuddy(kPid));
    ASSERT_EQ(chat->imCount(), 0u); // counted before the block: its messages add to the count
    Recorder counts(kUpdateUnreadMessageCountsNotification);
    // The messages are listed with seconds 1, 3 and 2, so the preview shows that the newest is
    // picked by date and not by its place in the list.
    counters->setCounterForMessages(
        block({info(1, 1, QStringLiteral("раз")), info(3, 3, QStringLiteral("три")),
               info(2, 2, QStringLiteral("два"))}));
    EXPECT_EQ(counters->unreadMessagesCountForPid(kPid), 3u);
    EXPECT_EQ(counters->totalUnreadCount(), 3u);
    // None of these messages is in the store, so the 3 is the known 0 plus the block.
    EXPECT_EQ(chat->imCount(), 3u);
    ASSERT_TRUE(chat->isLastMsgLoaded());
    EXPECT_EQ(chat->lastMessagePreviewText(), QStringLiteral("три"));
    EXPECT_EQ(counters->visibleConversationModels(), QList<ConversationModelPtr>{chat});
    // The whole block leads to one post, which may come after the call and names the chat by its
    // pid.
    ASSERT_TRUE(waitUntil([&] { return counts.count() == 1; }));
    EXPECT_EQ(counts.posts[0].userInfo.value(QStringLiteral("pids")).toStringList(), QStringList{kPid});

    // Two texts of one instant: the later one in the block is the last, whatever their ids.
    counters->setCounterForMessages(
        block({info(900, 5, QStringLiteral("первое")), info(800, 5, QStringLiteral("второе"))}));
    EXPECT_EQ(chat->lastMessagePreviewText(), QStringLiteral("второе"));

    // Received emoticon markup shows as the store keeps it, never as markup.
    QVariantMap smiling = info(950, 6, QStringLiteral("ok <SMILE>id=0 alt=':-)'</SMILE>"));
    // States that the message was received, since info() says nothing about direction.
    smiling.insert(kIsOutgoing, false);
    counters->setCounterForMessages(block({smiling}));
    // The expected text comes from the same preparation function the store uses, so the next check
    // makes sure that this function really drops the markup.
    EXPECT_EQ(chat->lastMessagePreviewText(),
              MCTextImAgent::prepareMsgText(QStringLiteral("ok <SMILE>id=0 alt=':-)'</SMILE>")));
    EXPECT_FALSE(chat->lastMessagePreviewText().contains(QLatin1String("SMILE")));

    // An older message leaves the last message alone.
    counters->setCounterForMessages(block({}, {info(4, 0, QStringLiteral("старое"))}));
    EXPECT_EQ(chat->lastMessagePreviewText().left(2), QStringLiteral("ok"));
    // The three blocks of incoming messages add up to 3 + 2 + 1 = 6; the outgoing one is not
    // counted as unread.
    EXPECT_EQ(counters->unreadMessagesCountForPid(kPid), 6u);
}

TEST_F(CountersTest, ReadingAChatWithoutStoredMessagesTakesItOffTheList) {
    const ConversationModelPtr chat =
        ConversationModelCollection::collection()->addModelForBuddy(addBuddy(kPid));
    // Puts the chat on the list although it has no stored messages, which is the state that
    // clearing the counter has to end.
    counters->setVisibleInChatList(true, kPid, false);
    counters->clearCounterForPid(kPid);
    EXPECT_FALSE(counters->isVisibleInChats(kPid));
    EXPECT_TRUE(counters->visibleConversationModels().isEmpty());

    storeTexts(kPid, 2);
    counters->setUnreadMessagesCount(2, kPid);
    // The same call now meets two stored messages, so it only zeroes the count and the chat stays
    // on the list.
    counters->clearCounterForPid(kPid);
    EXPECT_TRUE(counters->isVisibleInChats(kPid));
    EXPECT_EQ(counters->unreadMessagesCountForPid(kPid), 0u);
}

TEST_F(CountersTest, NewStoredMessagesAreCountedOnceWhetherOrNotTheChatWasCountedBefore) {
    // The pipeline stores a block before announcing it, so a chat counted only afterwards finds the
    // block's messages in the store and must not add them again.
    struct Case {
        const char* name;
        bool countedBefore;
        bool appendedToHistory; // as the open chat does, instead of the unread counters
    };
    const Case cases[] = {
        {"counted, block", true, false},
        {"never counted, block", false, false},
        {"counted, appended", true, true},
        {"never counted, appended", false, true},
    };
    const BuddyPtr boris = addBuddy(kPid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversationModelPtr chat = ConversationModelCollection::collection()->addModelForBuddy(boris);
        storeTexts(kPid, 4);
        if (c.countedBefore) {
            // This check is also a step of the test: asking for imCount() makes the model count.
            // The other branch may therefore ask only whether the count is known.
            ASSERT_EQ(chat->imCount(), 4u);
        } else {
            ASSERT_FALSE(chat->isImCountKnown());
        }
        // The offset puts these at seconds 100 to 102, later than the first four at 0 to 3.
        const QList<std::uint64_t> fresh = storeTexts(kPid, 3, 100);
        if (c.appendedToHistory) {
            QList<MCMsgPtr> messages;
            // The rows are read back from the store, so the appended messages carry the ids under
            // which they were stored.
            for (const KVMessage& row : store->read().messages(fresh)) {
                messages.append(MCMsg::wrap(row));
            }
            ASSERT_EQ(chat->appendMessagesToHistory(messages).size(), 3);
        } else {
            counters->setCounterForMessages(
                block({info(fresh[0], 100, QStringLiteral("раз")), info(fresh[1], 101, QStringLiteral("два")),
                       info(fresh[2], 102, QStringLiteral("три"))}));
        }
        // A counted chat goes from 4 to 4 + 3 = 7. A chat never counted finds all 7 in the store,
        // and adding the block again would give 10.
        EXPECT_EQ(chat->imCount(), 7u);
        EXPECT_FALSE(chat->isEmpty());
        // Clearing and removing lets the next case start with no stored messages and a new,
        // uncounted model. The wait keeps this round's saves from running into it.
        chat->clearHistory();
        ConversationModelCollection::collection()->removeModelForBuddy(boris);
        ConversationSaver::waitForSaves();
    }
}

TEST_F(CountersTest, ClearingAHistoryZeroesTheModelsCount) {
    storeTexts(kPid, 5);
    const ConversationModelPtr chat =
        ConversationModelCollection::collection()->addModelForBuddy(addBuddy(kPid));
    // Makes the count known first, so clearing has to reset a remembered 5.
    ASSERT_EQ(chat->imCount(), 5u);
    chat->clearHistory();
    EXPECT_EQ(chat->imCount(), 0u);
}

TEST_F(CountersTest, WithoutAFileTheChatsOwnCountsAreMergedOnceAtTheFirstLoadThatHasChats) {
    const QString file = dir.filePath(QStringLiteral("UnreadCounts.plist"));
    // SetUp has already built a helper on this path, so any file it left is removed before a new
    // helper looks for it.
    QFile::remove(file);
    restartCounters();
    ConversationSaver::loadState(); // a first start without chats has nothing to merge or write
    // Forces out any pending write, so the missing file is a result and not a matter of timing.
    counters->flush();
    EXPECT_FALSE(QFile::exists(file));

    // By the next start a chat with counts of its own is in the store.
    addBuddy(kPid);
    storeTexts(kPid, 4);
    KVConversationModel stored{kPid, kAccount};
    stored.unreadCount = 2;
    stored.visibleInChats = true;
    putRow(stored);
    // Collection and counters are both replaced, as at a new start, while the store keeps its
    // rows.
    ConversationModelCollection::resetForTesting();
    restartCounters();
    counters->setUnreadMessagesCount(1, kPid); // counted before the chats were loaded

    ConversationSaver::loadState();
    // The 1 counted before loading plus the chat's own 2 make 3. A second merge at the next load
    // would give 5.
    EXPECT_EQ(counters->unreadMessagesCountForPid(kPid), 3u);
    EXPECT_TRUE(counters->isVisibleInChats(kPid));
    ConversationSaver::loadState();
    EXPECT_EQ(counters->unreadMessagesCountForPid(kPid), 3u);
    counters->flush();
    EXPECT_TRUE(QFile::exists(file));
}

} // namespace

TEST_F(CountersTest, OurOwnSentMessageIsTheChatsNewestAtOnce) {
    const ConversationModelPtr chat =
        ConversationModelCollection::collection()->addModelForBuddy(addBuddy(kPid));
    counters->setCounterForMessages(block({info(1, 1, QStringLiteral("привет"))}));
    ASSERT_EQ(chat->lastMessagePreviewText(), QStringLiteral("привет"));
    // Created after the received text, so it counts only what the sent message causes.
    Recorder reorder(kConversationModelDidLoadLastMessageNotification);

    KVMessage row;
    row.localId = 7;
    row.type = 100;
    row.outgoing = true;
    row.text = QStringLiteral("и тебе");
    row.peerBuddyPID = kPid;
    // One second later than the received text, which makes the sent message the newest by time.
    row.time = kT0.addSecs(2);
    const MCMsgPtr sent = MCMsg::wrap(row);
    // The post carries a raw pointer, which sent keeps alive. The preview is checked without
    // waiting, so the change has to happen during the post.
    platform::NotificationCenter::instance().post(kMsgSentNotification, sent.get());
    EXPECT_EQ(chat->lastMessagePreviewText(), QStringLiteral("и тебе"));
    EXPECT_NE(chat->lastMsg(), sent); // the chat list keeps a copy, not the open chat's object
    EXPECT_EQ(reorder.count(), 1);

    // The typing row is no message of the chat.
    MCMsgPtr typing = MCMsg::newTypingServiceMessage(buddies.value(kPid));
    // The typing row goes out under the same notification as a real message, so it has to be told
    // apart by the message itself.
    platform::NotificationCenter::instance().post(kMsgSentNotification, typing.get());
    EXPECT_EQ(chat->lastMessagePreviewText(), QStringLiteral("и тебе"));
}
