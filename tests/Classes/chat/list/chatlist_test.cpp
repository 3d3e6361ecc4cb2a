// The chats tab over a private store and counters: a chat with new messages goes on top with its
// preview and count and the tab's badge; the search bar narrows the list; closing a chat takes it off;
// a chat that cannot be opened leaves the tabs unlocked; names are never markup.
#include "Classes/chat/list/chatsrootviewcontroller.h"
#include "Classes/chat/list/closeactivechatscontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/store/messagedatabase.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace msginfo;
using platform::ui::IndexPath;
using tivra::test::waitUntil;

namespace {

const QString kBoris = QStringLiteral("anna@example.test|mmp|boris@example.test");
const QString kVera = QStringLiteral("anna@example.test|mmp|vera@example.test");
const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Each test gets its own database, counters and contact directory, installed as the shared ones of
// the app. The usual course is receive() to store messages and raise the counters, show() to build
// the window, then waits on rows() or cellFor(), since the list may change only after events have
// run.
class ChatListScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_shared<MessageDatabase>(QDir(dir.path()).filePath(QStringLiteral("Tivra.sqlite")));
        ASSERT_EQ(store->open(), StoreStatus::Ok);
        history = std::make_unique<KVMessageManager>(store);
        KVMessageManager::setShared(history.get());
        ConversationModel::setStoreForTesting(store, history.get());
        // Pids are resolved through the fixture's own hash, and a pid not added with addBuddy()
        // gives a null buddy. The hash is read at each call, so buddies added later are found too.
        ConversationModelCollection::setDirectoryForTesting(
            {[this](const QString& pid) { return buddies.value(pid); }, [] { return QStringList{}; }});
        counters =
            std::make_unique<MCConversationModelHelper>(dir.filePath(QStringLiteral("UnreadCounts.plist")));
        MCConversationModelHelper::setShared(counters.get());
        // Done once store, directory and counters are in place, so that no conversation model from
        // an earlier test is carried into this one.
        ConversationModelCollection::resetForTesting();
        addBuddy(kBoris, QStringLiteral("Борис"));
        addBuddy(kVera, QStringLiteral("<b>Вера</b>"));
    }
    void TearDown() override {
        // The order matters. The window goes first, because its screens use the models and
        // counters. Pending saves are waited for while the store is still installed, and the
        // shared counters pointer is cleared before the object behind it is destroyed.
        window.reset();
        ChatsRootViewController::setOpenChatHandler({});
        ChatsRootViewController::setLockTabBarHandler({});
        ConversationSaver::waitForSaves();
        ConversationModelCollection::resetForTesting();
        MCConversationModelHelper::setShared(nullptr);
        counters.reset();
        ConversationModelCollection::setDirectoryForTesting({});
        ConversationModel::setStoreForTesting(nullptr, nullptr);
        KVMessageManager::setShared(nullptr);
    }
    void addBuddy(const QString& pid, const QString& name) {
        auto buddy = std::make_shared<Buddy>(pid.section(QLatin1Char('|'), 2), IMContactHandle{});
        buddy->updateInfo({{QStringLiteral("pid"), pid}, {QStringLiteral("friendly"), name}});
        buddies.insert(pid, buddy);
    }
    // `n` incoming texts stored for a chat and handed to the counters as one block.
    void receive(const QString& pid, int n, int second, const QString& suffix = {}) {
        QVariantList infos;
        store->write([&](MessageDatabase::Transaction& t) {
            for (int i = 0; i < n; ++i) {
                KVMessage m;
                m.localId = nextId++;
                m.type = 100;
                m.time = kT0.addSecs(second + i);
                m.text = QStringLiteral("текст %1").arg(second + i) + suffix;
                m.peerBuddyPID = pid;
                t.insert(m);
                infos.append(QVariantMap{{kType, 100},
                                         {kBuddyPid, pid},
                                         {kLocalId, QVariant::fromValue(m.localId)},
                                         {kText, m.text},
                                         {kDate, m.time}});
            }
            return true;
        });
        // The chat's model is added before the counters hear of the messages, so the conversation
        // already exists when they react.
        ConversationModelCollection::collection()->addModelForBuddy(buddies.value(pid));
        counters->setCounterForMessages({{pid, QVariantMap{{kNewIncomingMessages, infos}}}});
    }
    // Chats are tab 1, which the badge checks rely on. Messages received before this call test the
    // first load of the list, those received after it test its live update.
    void show(platform::ui::Idiom idiom = platform::ui::Idiom::Phone) {
        window = std::make_unique<platform::ui::Window>(idiom);
        tabs = new platform::ui::TabContainer;
        tabs->addTab(new platform::ui::Screen, QStringLiteral("contacts"), QIcon());
        screen = new ChatsRootViewController;
        stack = new platform::ui::NavigationStack(screen);
        tabs->addTab(stack, QStringLiteral("chats"), QIcon());
        tabs->setSelectedIndex(1);
        window->setRootScreen(tabs);
        window->resize(360, 640);
        window->show();
    }
    QStringList rows() const {
        QStringList names;
        platform::ui::TableView* table = screen->table();
        for (int s = 0; table && s < table->numberOfSections(); ++s) {
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                if (const auto buddy = screen->buddyAt(IndexPath{s, r})) {
                    names << buddy->pid();
                }
            }
        }
        return names;
    }
    // Clicks the first button with this exact title and returns at once, since a click may close
    // the box and with it the buttons still in the list. A missing title is recorded as a failure,
    // but the test runs on.
    static void press(QWidget* box, const QString& title) {
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    // Null while the chat has no cell on screen, so tests wait for it or check it before they read
    // labels.
    KVContactCell* cellFor(const QString& pid) const {
        return screen->visibleCellForBuddy(buddies.value(pid).get());
    }

    // Declared first and therefore destroyed last, after the members that work with files in this
    // folder.
    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<KVMessageManager> history;
    std::unique_ptr<MCConversationModelHelper> counters;
    QHash<QString, BuddyPtr> buddies;
    std::uint64_t nextId = 500;
    platform::ui::InstantAnimations instant;
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::TabContainer* tabs = nullptr;
    platform::ui::NavigationStack* stack = nullptr;
    ChatsRootViewController* screen = nullptr;
};

TEST_F(ChatListScreen, ThePreviewShowsEmoticonCodesAsTheirEmoji) {
    // The suffix is appended to the generated "текст 0", which is why the expected preview begins
    // with it. Only the code between the colons changes, and the text around it stays.
    receive(kVera, 1, 0, QStringLiteral(" :Ангелочек: ура"));
    show();
    ASSERT_TRUE(waitUntil([&] { return cellFor(kVera) != nullptr; }));
    EXPECT_EQ(cellFor(kVera)->additionalLabel()->text(), QStringLiteral("текст 0 \U0001F607 ура"));
}

// A text of several lines previews as one line, its breaks as spaces, cut at its end by the label.
TEST_F(ChatListScreen, AMessageOfSeveralLinesPreviewsAsOneLine) {
    // Both kinds of line break are covered: "\n" and the pair "\r\n" each become a single space.
    receive(kVera, 1, 0, QStringLiteral("\nпервая строка\r\nвторая строка"));
    show();
    ASSERT_TRUE(waitUntil([&] { return cellFor(kVera) != nullptr; }));
    EXPECT_EQ(cellFor(kVera)->additionalLabel()->text(),
              QStringLiteral("текст 0 первая строка вторая строка"));
}

TEST_F(ChatListScreen, NewMessagesPutTheirChatOnTopWithPreviewCountAndBadge) {
    receive(kVera, 1, 0);
    // Clearing the counter does not take the chat off the list: Vera's row is still expected
    // below, only without a badge on the tab.
    counters->clearCounterForPid(kVera);
    show();
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{kVera}; }));
    EXPECT_TRUE(tabs->badge(1).isEmpty());

    // Arrives while the list is already shown. Its times, 60 to 62 seconds, are later than Vera's
    // 0, so Boris must move above her, and the preview must be the last of the three, "текст 62".
    receive(kBoris, 3, 60);
    ASSERT_TRUE(waitUntil([&] {
        return rows() == (QStringList{kBoris, kVera});
    })) << rows().join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return cellFor(kBoris) != nullptr; }));
    KVContactCell* boris = cellFor(kBoris);
    EXPECT_EQ(boris->additionalLabel()->text(), QStringLiteral("текст 62"));
    EXPECT_TRUE(boris->showUnreadCount());
    EXPECT_EQ(counters->unreadMessagesCountForPid(kBoris), 3u);
    // Three messages in one chat give "3", so the badge counts messages and not chats.
    EXPECT_EQ(tabs->badge(1), QStringLiteral("3"));

    // A peer's name stays text.
    KVContactCell* vera = cellFor(kVera);
    ASSERT_NE(vera, nullptr);
    // SetUp() named her "<b>Вера</b>". A QLabel left at its automatic format would take that for
    // rich text and hide the tags.
    EXPECT_EQ(vera->boldLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(vera->boldLabel()->text().contains(QStringLiteral("<b>")));

    // A picture of the tab for a look by eye, when asked for.
    if (const QString shots = qEnvironmentVariable("TIVRA_SHOT_DIR"); !shots.isEmpty()) {
        for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
            window->resize(size);
            QCoreApplication::processEvents();
            window->grab().save(QDir(shots).filePath(
                QStringLiteral("chatlist-%1x%2.png").arg(size.width()).arg(size.height())));
        }
    }
}

// Messages are written straight to the store, without receive(), so the counters get no message
// from which the order could be taken.
TEST_F(ChatListScreen, ChatsLoadedAtStartAreOrderedByTheirStoredLastMessages) {
    // As after a restart: the chats are visible, their last messages not loaded yet.
    for (const auto& [pid, second] : {std::pair{kBoris, 0}, std::pair{kVera, 600}}) {
        // Before C++20 a lambda cannot capture structured bindings, so pid and second are copied
        // into captures of their own.
        store->write([&, pid = pid, second = second](MessageDatabase::Transaction& t) {
            KVMessage m;
            m.localId = nextId++;
            m.type = 100;
            m.time = kT0.addSecs(second);
            m.text = QStringLiteral("последнее");
            m.peerBuddyPID = pid;
            return t.insert(m);
        });
        ConversationModelCollection::collection()->addModelForBuddy(buddies.value(pid));
        // Makes the chat visible by hand, which receive() otherwise leaves to the counters when
        // they take in new messages.
        counters->setVisibleInChatList(true, pid, false);
    }
    show();
    ASSERT_TRUE(waitUntil([&] {
        return rows() == (QStringList{kVera, kBoris});
    })) << rows().join(' ').toStdString();
}

TEST_F(ChatListScreen, TheSearchBarNarrowsTheChatsHalfASecondAfterTheLastKey) {
    receive(kVera, 1, 0);
    receive(kBoris, 1, 10);
    show();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    // The clock is replaced after the list has loaded but before the text is set, so the search
    // delay runs on the fake time from its start.
    platform::FakeClockScope time;
    // Lower case on purpose: "бор" has to find "Борис", so the search ignores case.
    screen->searchBar()->setText(QStringLiteral("бор"));
    QCoreApplication::processEvents();
    // One millisecond short of the delay both rows must still be there; the next single step
    // reaches it exactly and lets the filter run.
    time.clock.advance(ChatsRootViewController::kSearchDelayMs - 1);
    EXPECT_EQ(rows().size(), 2);
    time.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{kBoris}; })) << rows().join(' ').toStdString();
    // The test does not step the clock again here: an emptied field is expected to bring both
    // chats back without that.
    screen->searchBar()->setText(QString());
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
}

TEST_F(ChatListScreen, ClosingAChatTakesItOffTheList) {
    receive(kVera, 2, 0);
    receive(kBoris, 1, 10);
    show();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    // Row 1 is Vera: her messages are at 0 and 1 seconds, the one from Boris at 10, so he is in
    // row 0.
    screen->commitEditing(*screen->table(), platform::ui::EditingStyle::Delete, IndexPath{0, 1});
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{kBoris}; }));
    EXPECT_FALSE(counters->isVisibleInChats(kVera));
    EXPECT_EQ(counters->unreadMessagesCountForPid(kVera), 0u);
    // Closing hides the chat and clears its count, but its conversation model stays in the
    // collection.
    EXPECT_NE(ConversationModelCollection::collection()->modelForPid(kVera), nullptr);
}

TEST_F(ChatListScreen, EditModeOffersMarkAllReadThenCloseAllAndAnEmptyListInvitesToWrite) {
    receive(kBoris, 2, 0);
    show();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    EXPECT_EQ(screen->emptyPlaceholder(), nullptr);
    // With the phone idiom this turns on edit mode in the table itself, and the strip with the top
    // button takes the place of the search bar as its header.
    screen->doSwitchMode();
    ASSERT_TRUE(screen->isEditingChats());
    EXPECT_EQ(screen->table()->tableHeaderWidget(), screen->topButtonStrip());
    EXPECT_EQ(screen->topButtonKind(), ChatsRootViewController::TopButtonMarkAllRead);
    EXPECT_EQ(screen->topButton()->text(), uikit::loc(QStringLiteral("_chats_markread_all")));

    // The button acts by its present kind. With two unread messages it marks all as read; that
    // brings the total to 0, and the same button then offers to close all chats.
    screen->doClickTopButton();
    EXPECT_EQ(counters->totalUnreadCount(), 0u);
    EXPECT_EQ(screen->topButtonKind(), ChatsRootViewController::TopButtonCloseAll);
    EXPECT_EQ(rows().size(), 1); // read chats stay

    // Closing the only chat in edit mode leaves edit mode first.
    screen->commitEditing(*screen->table(), platform::ui::EditingStyle::Delete, IndexPath{0, 0});
    EXPECT_FALSE(screen->isEditingChats());
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    // The placeholder exists only for the empty list: it was null above while one chat was shown.
    ASSERT_NE(screen->emptyPlaceholder(), nullptr);
    EXPECT_EQ(screen->emptyPlaceholder()->buttonTitle(),
              uikit::loc(QStringLiteral("_chat_empty_placeholder_button_title")));
    if (const QString shots = qEnvironmentVariable("TIVRA_SHOT_DIR"); !shots.isEmpty()) {
        QCoreApplication::processEvents();
        window->grab().save(QDir(shots).filePath(QStringLiteral("chatlist-empty.png")));
    }
}

// Edit mode is left by the check mark, by Esc and by another tab, again and again; each time the search
// bar is back as the header and the strip waits for the next time.
TEST_F(ChatListScreen, EditModeIsLeftByTheCheckMarkEscAndAnotherTabAsOftenAsItIsEntered) {
    receive(kBoris, 1, 0);
    show();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    // An ASSERT that fails inside a lambda leaves only the lambda, not the test, and it needs a
    // lambda that returns nothing.
    const auto enter = [&] {
        screen->doSwitchMode();
        ASSERT_TRUE(screen->isEditingChats());
        ASSERT_EQ(screen->table()->tableHeaderWidget(), screen->topButtonStrip());
    };
    // processEvents() alone does not carry out deleteLater(), so those deletions are sent
    // explicitly. If the table had scheduled its former header for deletion, the search bar or the
    // strip would be gone by the checks below.
    const auto leftEditMode = [&](const char* how) {
        // Deferred deletions run: a header the table let go of must still be there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_FALSE(screen->isEditingChats()) << how;
        ASSERT_NE(screen->searchBar(), nullptr) << how;
        EXPECT_EQ(screen->table()->tableHeaderWidget(), screen->searchBar()) << how;
        EXPECT_TRUE(screen->searchBar()->isVisibleTo(screen->table())) << how;
        ASSERT_NE(screen->topButtonStrip(), nullptr) << how;
    };
    // The second round enters edit mode again after all three ways out, so a header lost or left
    // in a wrong state by the first round shows up here.
    for (int round = 0; round < 2; ++round) {
        enter();
        screen->doSwitchMode(); // the check mark
        leftEditMode("check mark");

        enter();
        // A true result means that the key was used, here to end edit mode.
        EXPECT_TRUE(window->handleEscape());
        leftEditMode("Esc");

        enter();
        tabs->setSelectedIndex(0);
        leftEditMode("another tab");
        // Back to the chats for the next round. The wait makes sure that the list has its row
        // again before edit mode is entered.
        tabs->setSelectedIndex(1);
        ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    }
    // Out of edit mode, Esc has nothing of the list's to end.
    EXPECT_FALSE(screen->isEditingChats());
}

// The same doSwitchMode() that starts edit mode on a phone opens an action sheet with the Pad
// idiom, and the table stays out of edit mode.
TEST_F(ChatListScreen, OnATabletTheEditButtonOffersTheActionsOnAllChats) {
    receive(kBoris, 2, 0);
    receive(kVera, 1, 10);
    show(platform::ui::Idiom::Pad);
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    screen->doSwitchMode();
    EXPECT_FALSE(screen->isEditingChats());
    ASSERT_NE(screen->actionSheet(), nullptr);
    platform::ui::ActionSheet* box = screen->actionSheet()->sheet();
    EXPECT_EQ(box->buttonCount(), 3); // mark all read, close all, cancel
    press(box, uikit::loc(QStringLiteral("_chats_markread_all")));
    EXPECT_EQ(counters->totalUnreadCount(), 0u);
    EXPECT_EQ(rows().size(), 2);

    // The first sheet has to be gone before the next is asked for, so that the checks below see a
    // new one. The old box pointer is not used again; it is fetched anew from the new sheet.
    ASSERT_TRUE(waitUntil([&] { return screen->actionSheet() == nullptr; }));
    screen->doSwitchMode();
    ASSERT_NE(screen->actionSheet(), nullptr);
    box = screen->actionSheet()->sheet();
    ASSERT_EQ(box->buttonCount(), 2); // nothing unread: close all and cancel
    // As with a single chat, closing all empties the list but keeps the models, which the last
    // check confirms for Boris.
    press(box, uikit::loc(QStringLiteral("_chats_close_all")));
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    EXPECT_NE(ConversationModelCollection::collection()->modelForPid(kBoris), nullptr);
}

TEST_F(ChatListScreen, ARowPickOpensTheChatAndAFailedOpenUnlocksTheTabs) {
    receive(kBoris, 1, 0);
    show();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    QList<bool> locks;
    ChatsRootViewController::setLockTabBarHandler([&](bool locked) { locks.append(locked); });
    QStringList opened;
    bool opens = true;
    // Both handlers record their calls. This one holds opens by reference, so setting it to false
    // later makes the same handler report a failed open.
    ChatsRootViewController::setOpenChatHandler([&](const BuddyPtr& buddy, platform::ui::Screen*, bool) {
        opened.append(buddy->pid());
        return opens;
    });
    screen->didSelectRow(*screen->table(), IndexPath{0, 0});
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), kBoris);
    EXPECT_EQ(locks, QList<bool>{true}); // the screen's next appearance unlocks

    opens = false;
    screen->didSelectRow(*screen->table(), IndexPath{0, 0});
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    // The first pick added one true. The second adds true as it locks and false when the open
    // fails, so the list becomes true, true, false.
    ASSERT_TRUE(waitUntil([&] { return locks.size() == 3; }));
    EXPECT_EQ(locks.last(), false);

    // A contact whose chat cannot be made.
    auto nobody = std::make_shared<Buddy>(QStringLiteral("x"), IMContactHandle{});
    locks.clear();
    // This buddy was never given a pid, unlike those from addBuddy(). The open handler is not
    // reached, so opened stays at 2, yet a single unlock must still come, or tabs locked by a
    // caller would stay locked.
    screen->openChatForBuddy(nobody);
    ASSERT_TRUE(waitUntil([&] { return !locks.isEmpty(); }));
    EXPECT_EQ(locks, QList<bool>{false});
    EXPECT_EQ(opened.size(), 2);
}

} // namespace

namespace {

// Here the state under test is the stored user defaults, so the data folder is pointed at a
// temporary directory instead of setting up a store and counters.
class CloseInactiveChatsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::AppFolders::setDataDir(dir.path());
        ASSERT_TRUE(platform::AppFolders::ensureFolders());
        // Drops defaults held in memory, so that values from an earlier test cannot stand in for
        // those of the new folder.
        platform::UserDefaults::resetStandard();
    }
    void TearDown() override {
        window.reset();
        // The defaults are dropped while the data folder still points to this test's directory;
        // only then is the folder setting cleared.
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir(QString());
    }
    CloseActiveChatsController* show() {
        window = std::make_unique<platform::ui::Window>();
        screen = new CloseActiveChatsController;
        window->setRootScreen(new platform::ui::NavigationStack(screen));
        window->resize(360, 640);
        window->show();
        return screen;
    }
    QTemporaryDir dir;
    std::unique_ptr<platform::ui::Window> window;
    CloseActiveChatsController* screen = nullptr;
};

TEST_F(CloseInactiveChatsScreen, ChecksTheStoredChoiceAndStoresANewOneAtOnce) {
    show();
    EXPECT_EQ(screen->checkedRow(), 0); // nothing stored: "Never"
    // Picking a row stores the choice at once, with no separate step to save it. Row 2 is the
    // choice of seven days.
    screen->didSelectRow(*screen->table(), IndexPath{0, 2});
    EXPECT_EQ(screen->checkedRow(), 2);
    platform::UserDefaults::resetStandard(); // as after a kill
    // The stored list holds the period in seconds, the pattern of the label and the number for it:
    // 7 days are 7 × 86400 = 604800 seconds. Reading it after the reset shows that the value
    // reached the disk and not just memory.
    EXPECT_EQ(platform::UserDefaults::standard().value(kCloseInactiveChatsKey).toList(),
              (QVariantList{604800, QStringLiteral("After %d Days"), 7}));
    EXPECT_EQ(screen->checkForSelectedIndex(), 2);
    // Picking the checked row again keeps it checked; it does not switch the choice off.
    screen->didSelectRow(*screen->table(), IndexPath{0, 2});
    EXPECT_EQ(screen->checkedRow(), 2);

    // A stored period that matches none of the choices falls back to row 0, the same row as when
    // nothing is stored.
    platform::UserDefaults::standard().setValue(kCloseInactiveChatsKey, QVariantList{12345, QString(), 1});
    EXPECT_EQ(screen->checkForSelectedIndex(), 0);
    // The label is the translated pattern with the choice's number put in, here 24 hours, and not
    // the raw pattern that is kept in the defaults.
    EXPECT_EQ(CloseActiveChatsController::labelForChoice(CloseActiveChatsController::choices()[4]),
              QStringLiteral("Через 24 ч"));
}

} // namespace
