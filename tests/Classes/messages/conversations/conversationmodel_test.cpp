/*
 * Exercises a single chat model against a real message store: paging back through stored history,
 * appending and updating loaded messages, fetching the last message, deleting, clearing, searching
 * and delayed saving. The model is built directly and not through the collection. Two sizes must
 * be kept apart: messageHistory() holds what has been loaded, while imCount() is the total, which
 * can stay unknown until something asks for it. storeTexts writes messages to the store, whereas
 * message() only builds an object in memory.
 */
#include "Classes/messages/conversations/conversationmodel.h"
#include "platform/foundation/clock.h"
#include "tests/Classes/messages/conversations/conversationsfixture.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>

namespace {

using namespace convtest;
using tivra::test::waitUntil;

class ConversationModelTest : public ConversationsFixture {
protected:
    // The model is made on first use, so a test can fill the store before it exists. Later calls
    // return the same object.
    ConversationModelPtr model() {
        if (!model_) {
            model_ = ConversationModel::createWithBuddy(addBuddy(kPid, QStringLiteral("Борис")));
        }
        return model_;
    }
    // Each call wraps a new row, so two messages with one localId are separate objects. Tests rely
    // on this to tell a match by id from a match by pointer.
    MCMsgPtr message(std::uint64_t localId, int second) {
        KVMessage row;
        row.localId = localId;
        row.type = 100;
        row.time = kT0.addSecs(second);
        row.peerBuddyPID = kPid;
        return MCMsg::wrap(row);
    }
    // Reduces messages to their ids so that one comparison covers both content and order.
    static QList<std::uint64_t> ids(const QList<MCMsgPtr>& messages) {
        QList<std::uint64_t> result;
        for (const MCMsgPtr& m : messages) {
            result.append(m->localId());
        }
        return result;
    }
    ConversationModelPtr model_;
};

TEST_F(ConversationModelTest, PagesOfFiftyReachTheOldestMessageInOrderAndLearnTheCount) {
    // With pages of 50, the 120 rows come back as 50, 50 and 20, and then 0.
    const QList<std::uint64_t> stored = storeTexts(kPid, 120);
    ConversationModelPtr chat = model();
    EXPECT_TRUE(chat->hasEarlierMessages());
    EXPECT_EQ(chat->loadEarlierMessages(50), 50);
    EXPECT_TRUE(chat->hasEarlierMessages());
    EXPECT_EQ(chat->loadEarlierMessages(50), 50);
    EXPECT_TRUE(chat->hasEarlierMessages());
    EXPECT_EQ(chat->messageHistory().size(), 100);
    EXPECT_FALSE(chat->isImCountKnown()); // paging looked for older items without counting them all
    EXPECT_EQ(chat->loadEarlierMessages(50), 20);
    EXPECT_FALSE(chat->hasEarlierMessages());
    EXPECT_EQ(chat->imCount(), 120u); // a short page: no earlier messages exist
    // The ids equal the stored order, oldest first, so each older page was placed in front of the
    // ones already loaded.
    EXPECT_EQ(ids(chat->messageHistory()), stored);
    EXPECT_EQ(chat->loadEarlierMessages(50), 0);
    EXPECT_EQ(chat->imCount(), 120u);
}

TEST_F(ConversationModelTest, AppendingSkipsLoadedMessagesAndKeepsTheHistorySorted) {
    ConversationModelPtr chat = model();
    ASSERT_EQ(chat->imCount(), 0u); // counted before: the appended messages add to it
    Recorder counts(kUpdateUnreadMessageCountsNotification);
    // The returned list keeps the order of the argument, 3, 1, 2, while the history is sorted by
    // time into 1, 2, 3. Messages 1 and 2 share second 10.
    const QList<MCMsgPtr> appended =
        chat->appendMessagesToHistory({message(3, 30), message(1, 10), message(2, 10)});
    EXPECT_EQ(ids(appended), (QList<std::uint64_t>{3, 1, 2}));
    EXPECT_EQ(ids(chat->messageHistory()), (QList<std::uint64_t>{1, 2, 3}));
    // The date is that of message 3, the newest of the batch, and not that of message 2, which was
    // passed last.
    EXPECT_EQ(chat->lastHistoryAppendDate(), kT0.addSecs(30));
    EXPECT_EQ(chat->imCount(), 3u);
    EXPECT_TRUE(counters->isVisibleInChats(kPid));

    ConversationInputState input;
    input.lastVisibleRow = 7;
    chat->setInputState(input);
    // These are new objects with ids already loaded. The list form answers with an empty list and
    // the single form with null, and the count stays at 3.
    EXPECT_TRUE(chat->appendMessagesToHistory({message(2, 10)}).isEmpty());
    EXPECT_EQ(chat->appendMessageToHistory(message(1, 10)), nullptr);
    EXPECT_EQ(chat->imCount(), 3u);
    // The remembered row 7 is gone although the two appends added nothing.
    EXPECT_FALSE(chat->inputState()->lastVisibleRow.has_value());
    EXPECT_TRUE(chat->inputState()->keepsLastVisibleRow);
    ASSERT_TRUE(waitUntil([&] { return counts.count() > 0; }));
}

TEST_F(ConversationModelTest, UpdatingReplacesTheStoredContentOfTheLoadedObject) {
    ConversationModelPtr chat = model();
    const MCMsgPtr loaded = message(5, 5);
    chat->appendMessagesToHistory({loaded});
    // Same id as the loaded message, but another object with a different time and text.
    MCMsgPtr fresh = message(5, 50);
    fresh->setText(QStringLiteral("новый"));
    // Message 9 is not loaded, so the selection names only 5. The new text is copied into the
    // loaded object, and whoever holds that pointer sees the change.
    const auto selection = chat->updateMessagesInHistory({fresh, message(9, 9)});
    ASSERT_TRUE(selection);
    EXPECT_EQ(ids(*selection), QList<std::uint64_t>{5});
    EXPECT_EQ(chat->messageHistory().first(), loaded);
    EXPECT_EQ(loaded->text(), QStringLiteral("новый"));

    // When nothing matches, the result holds the messages as they were passed and the history does
    // not grow. Callers cannot take a filled result as proof of an update. Only empty input gives
    // no value.
    const auto none = chat->updateMessagesInHistory({message(9, 9)});
    EXPECT_EQ(ids(*none), QList<std::uint64_t>{9});
    EXPECT_EQ(chat->messageHistory().size(), 1);
    EXPECT_FALSE(chat->updateMessagesInHistory({}).has_value());
}

TEST_F(ConversationModelTest, SlicesAndPageIndexes) {
    ConversationModelPtr chat = model();
    QList<MCMsgPtr> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.append(message(100 + i, i));
    }
    chat->appendMessagesToHistory(twelve);
    EXPECT_EQ(chat->getMessagesFromIndex(0)->size(), 12);
    // Index 10 of twelve leaves the items at 10 and 11. Index 12 is one past the end and gives no
    // value instead of an empty list.
    EXPECT_EQ(chat->getMessagesFromIndex(10)->size(), 2);
    EXPECT_FALSE(chat->getMessagesFromIndex(12).has_value());
    // Position 10 still lies on page 0 and position 11 on page 1. A message that is not loaded
    // also answers 0, so 0 does not prove that it is in the history.
    EXPECT_EQ(chat->pageIndexOfMessage(twelve[10]), 0);
    EXPECT_EQ(chat->pageIndexOfMessage(twelve[11]), 1);
    EXPECT_EQ(chat->pageIndexOfMessage(message(1, 1)), 0);
}

TEST_F(ConversationModelTest, TheLastMessageIsFetchedOnceOffTheMainThread) {
    storeTexts(kPid, 3);
    ConversationModelPtr chat = model();
    Recorder loaded(kConversationModelDidLoadLastMessageNotification);
    // The first request starts the fetch and returns null at once. Until the fetch ends, the text
    // is empty and the time is the epoch.
    EXPECT_EQ(chat->lastMsg(), nullptr);
    EXPECT_EQ(chat->lastMessage(), QString(QLatin1String("")));
    EXPECT_EQ(chat->lastMessageTime(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    ASSERT_TRUE(chat->isLastMsgLoaded());
    // The stored texts are numbered from 0, so the last of three is number 2, two seconds after
    // kT0.
    EXPECT_EQ(chat->lastMessage(), QStringLiteral("текст 2"));
    EXPECT_EQ(chat->lastMessageTime(), kT0.addSecs(2));

    ConversationModelPtr empty = ConversationModel::createWithBuddy(addBuddy(kOtherPid));
    EXPECT_EQ(empty->lastMsg(), nullptr);
    // The recorder hears both models, hence 2. A fetch that finds no message also posts, and its
    // null result is remembered as loaded.
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 2; }));
    EXPECT_EQ(empty->lastMsg(), nullptr); // no second fetch
    // Gives a second fetch, if one had been queued, a chance to post before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 2);
}

TEST_F(ConversationModelTest, DeletingTheLastMessageShowsTheOneBeforeIt) {
    const QList<std::uint64_t> stored = storeTexts(kPid, 3);
    ConversationModelPtr chat = model();
    chat->loadEarlierMessages(50);
    Recorder loaded(kConversationModelDidLoadLastMessageNotification);
    // The last message is set by hand first, so the deletion hits the one the model holds and
    // forces it to look for the one before.
    chat->setLastMsg(chat->messageHistory().last());
    chat->deleteMessage(chat->messageHistory().last());
    EXPECT_EQ(store->read().count(kPid), 2);
    EXPECT_EQ(chat->imCount(), 2u);
    ASSERT_TRUE(waitUntil([&] { return chat->isLastMsgLoaded(); }));
    EXPECT_EQ(chat->lastMsg()->localId(), stored[1]);
    EXPECT_EQ(chat->lastMessage(), QStringLiteral("текст 1"));
    // One post in all: the fetch that follows the deletion announces itself once, and setting the
    // message by hand adds none.
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(ConversationModelTest, ClearingRemovesTheStoredHistoryTheDraftAndTheLastMessage) {
    storeTexts(kPid, 4);
    ConversationModelPtr chat = model();
    chat->loadEarlierMessages(50);
    // The last message, the draft and the unread count are all filled in first, so the empty
    // values after clearing are a real change.
    chat->setLastMsg(chat->messageHistory().last());
    ConversationInputState input;
    input.text = QStringLiteral("черновик");
    chat->setInputState(input);
    chat->setUnreadCount(2);
    Recorder cleared(kConversationModelDidClearHistoryNotification);

    chat->clearHistory();
    EXPECT_EQ(store->read().count(kPid), 0);
    EXPECT_TRUE(chat->messageHistory().isEmpty());
    EXPECT_FALSE(chat->inputState().has_value());
    EXPECT_EQ(chat->lastMsg(), nullptr);
    EXPECT_EQ(chat->lastMessage(), QString(QLatin1String("")));
    EXPECT_EQ(chat->unreadCount(), 0u);
    EXPECT_TRUE(chat->isEmpty());
    ASSERT_EQ(cleared.count(), 1);
    EXPECT_EQ(cleared.posts[0].userInfo.value(QStringLiteral("model")).value<ConversationModelPtr>(), chat);
}

TEST_F(ConversationModelTest, AChatWhoseCountWasNeverKnownIsNotEmptyWhileItHasStoredMessages) {
    storeTexts(kPid, 60);
    ConversationModelPtr chat = model();
    EXPECT_FALSE(chat->isEmpty());
    EXPECT_FALSE(chat->isImCountKnown()); // one stored item decided it, without counting them all
    chat->setImCount(0);                  // as a row written before the count was known
    // A zero count is not taken as proof of an empty chat: the store is consulted, and the count
    // then comes out as 60.
    EXPECT_FALSE(chat->isEmpty());
    EXPECT_EQ(chat->imCount(), 60u);
}

TEST_F(ConversationModelTest, SearchIgnoresCaseAndAccentsAndLooksIntoNumbers) {
    struct Case {
        const char* key;
        const char* name;
        const char* uid;
        QStringList numbers;
        bool found;
    };
    // "ris" shows that a match may start inside the name. "елк" and "ёлк" both find "Ёлка", so
    // accents are dropped from the key as well as from the name. "anna" occurs in none of the
    // three fields.
    const Case cases[] = {
        {"bor", "Boris", "b@x", {}, true},         {"BOR", "boris", "b@x", {}, true},
        {"jose", "José", "j@x", {}, true},         {"елк", "Ёлка", "e@x", {}, true},
        {"ёлк", "Ёлка", "e@x", {}, true},          {"ris", "Boris", "b@x", {}, true},
        {"@exam", "Boris", "b@example", {}, true}, {"4567", "Boris", "b@x", {"+7 123 4567"}, true},
        {"anna", "Boris", "b@x", {"123"}, false},
    };
    for (const Case& c : cases) {
        // The key and name are streamed so that a failure tells which row of the table it came
        // from.
        EXPECT_EQ(ConversationModel::matchesSearchKey(QString::fromUtf8(c.key), QString::fromUtf8(c.name),
                                                      QString::fromUtf8(c.uid), c.numbers),
                  c.found)
            << c.key << " in " << c.name;
    }
}

TEST_F(ConversationModelTest, SaveRequestsWithinTwoSecondsAreOneSaveStep) {
    // The clock is replaced before the model is made, so its delay follows advance().
    platform::FakeClockScope time;
    ConversationModelPtr chat = model();
    chat->scheduleSaveMessagesOperation();
    chat->scheduleSaveMessagesOperation();
    QCoreApplication::processEvents();
    // 1999 ms is still too early and one more makes 2000, when the step runs. The further 5000 ms
    // show that the second request was merged into the first and not queued behind it.
    time.clock.advance(1999);
    EXPECT_EQ(chat->saveStepCount(), 0);
    time.clock.advance(1);
    EXPECT_EQ(chat->saveStepCount(), 1);
    time.clock.advance(5000);
    EXPECT_EQ(chat->saveStepCount(), 1);
    EXPECT_FALSE(chat->isSaving());
}

} // namespace
