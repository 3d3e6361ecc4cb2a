/*
 * Drives the shared chat collection through its public calls and compares three views of the
 * outcome: the models it hands out, the unread counters and the conversation rows in the store. A
 * test first puts a contact into the fixture's directory, then creates or loads a chat for it, and
 * starts a Recorder before the action whose notifications it counts. Row writes and changes caused
 * by messages may come later than the call behind them, so those checks go through waitUntil.
 * Tests that depend on time install a fake clock and advance it by hand.
 */
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/messages/conversations/conversationsfixture.h"
#include "tests/support/testsupport.h"

namespace {

using namespace convtest;
using tivra::test::waitUntil;

class CollectionTest : public ConversationsFixture {
protected:
    // Asks for the shared collection on each use instead of keeping a pointer, since the fixture
    // resets it around each test.
    ConversationModelCollection* chats() { return ConversationModelCollection::collection(); }
};

TEST_F(CollectionTest, OneChatAContactAddedOnceAndSavedAsOneRow) {
    const BuddyPtr boris = addBuddy(kPid);
    Recorder willAdd(kConversationModelWillAddModelNotification);
    Recorder didAdd(kConversationModelDidAddModelNotification);
    // A null contact gives a null model and no did-add post. It is tried first, so the counts of
    // one further down belong to boris alone.
    EXPECT_EQ(chats()->addModelForBuddy(nullptr), nullptr);
    EXPECT_EQ(didAdd.count(), 0);

    const ConversationModelPtr first = chats()->addModelForBuddy(boris);
    // Asking again for the same contact must return the same object and post nothing more, which
    // is why both recorders stay at one.
    const ConversationModelPtr second = chats()->addModelForBuddy(boris);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(chats()->modelsCount(), 1);
    EXPECT_EQ(chats()->modelForPid(kPid), first);
    EXPECT_EQ(willAdd.count(), 1);
    ASSERT_EQ(didAdd.count(), 1);
    EXPECT_EQ(didAdd.posts[0].userInfo.value(QStringLiteral("model")).value<ConversationModelPtr>(), first);

    // The row need not exist yet when addModelForBuddy returns. Each poll reads the store afresh.
    ASSERT_TRUE(waitUntil([&] { return row(kPid).has_value(); }));
    EXPECT_EQ(row(kPid)->profileUID, kAccount);
    EXPECT_EQ(store->read().conversations({kPid}).size(), 1);
}

TEST_F(CollectionTest, ANewChatForAContactWithHistoryCountsItsStoredMessages) {
    // The messages are stored before the model exists, so the 70 can only come from the store and
    // not from appends.
    storeTexts(kPid, 70);
    const ConversationModelPtr chat = chats()->addModelForBuddy(addBuddy(kPid));
    EXPECT_EQ(chat->imCount(), 70u);
    EXPECT_FALSE(chat->isEmpty());
}

TEST_F(CollectionTest, ClosingHidesTheChatAndRemovingDeletesIt) {
    const BuddyPtr boris = addBuddy(kPid);
    storeTexts(kPid, 3);
    const ConversationModelPtr chat = chats()->addModelForBuddy(boris);
    // Gives closing both an unread count and a visible chat to undo.
    counters->setUnreadMessagesCount(3, kPid);
    ASSERT_TRUE(counters->isVisibleInChats(kPid));
    Recorder changed(kConversationModelCollectionDidChangeNotification);

    chats()->closeModelForBuddy(boris);
    // Closing keeps the very same model in the collection; what goes is its visibility and its
    // unread count.
    EXPECT_EQ(chats()->modelForBuddy(boris), chat);
    EXPECT_FALSE(counters->isVisibleInChats(kPid));
    EXPECT_EQ(counters->unreadMessagesCountForPid(kPid), 0u);
    EXPECT_EQ(changed.count(), 1);
    // The row must be seen in the store before the chat is removed. Otherwise the later wait for a
    // missing row could pass without any deletion.
    ConversationSaver::waitForSaves();
    ASSERT_TRUE(waitUntil([&] { return row(kPid).has_value(); }));

    Recorder removed(kConversationModelDidRemoveModelNotification);
    // This contact is in the directory but has no chat, so removing it must post nothing.
    chats()->removeModelForBuddy(addBuddy(kOtherPid));
    EXPECT_EQ(removed.count(), 0);
    ConversationSaver::sharedInstance();
    chats()->removeModelForBuddy(boris);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(chats()->modelForBuddy(boris), nullptr);
    EXPECT_EQ(chats()->modelsCount(), 0);
    EXPECT_EQ(store->read().count(kPid), 0);
    ASSERT_TRUE(waitUntil([&] { return !row(kPid).has_value(); }));
    EXPECT_FALSE(counters->lastMsgLocalId(kPid).has_value());

    ConversationSaver::loadState(); // a later start does not bring the chat back
    EXPECT_EQ(chats()->modelForPid(kPid), nullptr);
}

TEST_F(CollectionTest, AReceivedMessageOfANewChatMakesTheChatAndAppendsIt) {
    const BuddyPtr boris = addBuddy(kPid);
    Recorder didAdd(kConversationModelDidAddModelNotification);
    Recorder changed(kConversationModelCollectionDidChangeNotification);
    chats(); // the collection follows messages from its creation
    KVMessage row;
    row.localId = 77;
    row.type = 100;
    row.time = kT0;
    row.peerBuddyPID = kPid;
    const MCMsgPtr message = MCMsg::wrap(row);
    message->setPeerBuddy(boris);
    // No chat exists for kPid at this point, so this call alone has to lead to one.
    message->receiveNow();
    ASSERT_TRUE(waitUntil([&] { return chats()->modelForPid(kPid) != nullptr; }));
    const ConversationModelPtr chat = chats()->modelForPid(kPid);
    ASSERT_EQ(chat->messageHistory().size(), 1);
    // Pointers are compared: the history holds the received object itself, not a copy.
    EXPECT_EQ(chat->messageHistory().first(), message);
    EXPECT_EQ(didAdd.count(), 1);
    EXPECT_GE(changed.count(), 1);
}

TEST_F(CollectionTest, StoredChatsOfTheCurrentAccountsLoadOnceWithTheStoreCount) {
    addBuddy(kPid);
    const QString stranger = QStringLiteral("olga@example.test|vav|pavel@example.test");
    // The stranger is a known contact, so only its account, absent from the fixture's account
    // list, can keep its row from loading.
    addBuddy(stranger);
    storeTexts(kPid, 55);
    KVConversationModel mine;
    mine.pid = kPid;
    mine.profileUID = kAccount;
    mine.imCount = 0; // never saved with a count
    mine.inputStateText = QStringLiteral("черновик");
    mine.lastVisibleRow = 4;
    mine.visibleInChats = true;
    putRow(mine);
    KVConversationModel theirs;
    theirs.pid = stranger;
    theirs.profileUID = QStringLiteral("olga@example.test|vav");
    putRow(theirs);
    KVConversationModel gone;
    gone.pid = kOtherPid; // its contact is in no list
    gone.profileUID = kAccount;
    putRow(gone);

    chats()->loadFromCoreData();
    chats()->loadFromCoreData();
    // Of three stored rows one qualifies: one belongs to another account and one has no contact.
    // The repeated load adds no second model.
    ASSERT_EQ(chats()->modelsCount(), 1);
    const ConversationModelPtr chat = chats()->modelForPid(kPid);
    EXPECT_FALSE(chat->isImCountKnown()); // loading reads no chat's history: it is counted when asked
    EXPECT_EQ(chat->imCount(), 55u);
    EXPECT_FALSE(chat->isFreshConversation());
    EXPECT_EQ(chat->inputState()->text, QStringLiteral("черновик"));
    EXPECT_EQ(chat->inputState()->lastVisibleRow, 4);
    EXPECT_TRUE(chat->inputState()->keepsLastVisibleRow);
    EXPECT_TRUE(row(kOtherPid).has_value()); // the row stays for when the contact returns

    // Now that the contact is known, a further load picks up the row that was passed over before.
    addBuddy(kOtherPid);
    ConversationSaver::loadState();
    EXPECT_NE(chats()->modelForPid(kOtherPid), nullptr);
}

TEST_F(CollectionTest, TypingIsPolledEverySecondUntilItExpires) {
    platform::FakeClockScope time;
    const BuddyPtr boris = addBuddy(kPid);
    chats()->addModelForBuddy(boris);
    ASSERT_TRUE(chats()->isSubscribedForTyping());
    boris->setTyping(true);
    ASSERT_TRUE(waitUntil([&] { return chats()->isTypingTimerRunning(); }));
    // Subscription and timer take turns: while the timer polls there is no subscription, and when
    // it stops the subscription returns.
    EXPECT_FALSE(chats()->isSubscribedForTyping());
    time.clock.advance(9000);
    EXPECT_TRUE(boris->isTyping());
    EXPECT_TRUE(chats()->isTypingTimerRunning());
    // This reaches 12 seconds in all, so typing expires somewhere after 9 seconds and no later
    // than 12; the exact moment is left open.
    time.clock.advance(3000);
    EXPECT_FALSE(boris->isTyping());
    EXPECT_FALSE(chats()->isTypingTimerRunning());
    EXPECT_TRUE(chats()->isSubscribedForTyping());
}

} // namespace

namespace {

TEST_F(CollectionTest, TheInactiveChatsSettingHidesChatsWithoutRecentMessages) {
    platform::FakeClockScope time;
    const BuddyPtr boris = addBuddy(kPid);
    const BuddyPtr vera = addBuddy(kOtherPid);
    // storeTexts counts its offset from kT0, so the distance from kT0 to the fake present is added
    // first and 40 * 86400 seconds are then taken off.
    storeTexts(kPid, 1, -40 * 86400 + int(kT0.secsTo(time.clock.now()))); // 40 days ago
    storeTexts(kOtherPid, 1, -86400 + int(kT0.secsTo(time.clock.now()))); // yesterday
    const ConversationModelPtr old = chats()->addModelForBuddy(boris);
    const ConversationModelPtr recent = chats()->addModelForBuddy(vera);
    counters->setVisibleInChatList(true, kPid, false);
    counters->setVisibleInChatList(true, kOtherPid, false);
    auto& defaults = platform::UserDefaults::standard();

    // 604800 seconds are 7 * 86400, the same seven days as the last element. The message 40 days
    // old falls outside that span and the one from yesterday inside it.
    defaults.setValue(kCloseInactiveChatsKey, QVariantList{604800, QStringLiteral("After %d Days"), 7});
    chats()->deleteModelsAccordingToUserTimePrefs();
    EXPECT_EQ(old->isVisibleInChats(), false);
    EXPECT_FALSE(counters->isVisibleInChats(kPid));
    EXPECT_EQ(recent->isVisibleInChats(), true);
    EXPECT_TRUE(counters->isVisibleInChats(kOtherPid));

    // The run at start only closes: a recent chat that the user closed stays closed.
    chats()->closeModelForBuddy(vera);
    ConversationSaver::loadState();
    EXPECT_FALSE(counters->isVisibleInChats(kOtherPid));
    EXPECT_FALSE(counters->isVisibleInChats(kPid));

    defaults.setValue(kCloseInactiveChatsKey, QVariantList{0, QStringLiteral("Never"), 0});
    // Here the direct call shows a chat again that the earlier call had hidden, while the run at
    // load above left both chats hidden.
    chats()->deleteModelsAccordingToUserTimePrefs();
    EXPECT_EQ(old->isVisibleInChats(), true);
}

} // namespace
