// The conversation screen in a window over a store of its own: the newest page first and earlier pages
// without a jump, sending from the panel, the menu's confirmations and their refusals offline, quotes,
// a member's private chat, and a chat with stored messages that is never taken for an empty one.
#include "Classes/bridge/screens/modifycl.h"
#include "Classes/chat/camera/chatcamera.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/screen/cameracapturescreen.h"
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/chat/screen/chatviewcontroller.h"
#include "Classes/chat/screen/wholetextscreen.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/screens/pickerpreview.h"
#include "Classes/location/positionsource.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/message/mcmicropostmsg.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/store/messagedatabase.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/utils/keyboardhandler.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/chat/screen/fakecontactport.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>

using namespace chatscreen;
using chatscreen::test::FakeContactPort;
using tivra::test::waitUntil;

namespace {

// Account, network mark and contact uid joined by bars. The rows in the store and the buddy carry
// the same pid, which is how the screen finds the chat's messages.
const QString kPid = QStringLiteral("me@example.test|mmp|anna@example.test");

// Gives each test a message store of its own, a contact and an empty window. A test usually stores
// rows first, then calls open(), then drives the screen through its methods or real key and mouse
// events, and reads the result from `contact`, the presenter or the popup. The window owns the
// stack and the stack the screen, and the screen owns the port, so `stack`, `screen` and `contact`
// are valid only as long as their owner lives.
class ChatScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::AppFolders::setDataDir(dir.path());
        platform::UserDefaults::resetStandard();
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        ASSERT_EQ(store->open(), StoreStatus::Ok);
        manager = std::make_unique<KVMessageManager>(store);
        // The conversation models reach the store through this static setting, so it must be in
        // place before a screen asks for its conversation; the collection is emptied next, so that
        // no model from an earlier test is found under the same pid.
        ConversationModel::setStoreForTesting(store, manager.get());
        ConversationModelCollection::resetForTesting();
        buddy = std::make_shared<Buddy>(QStringLiteral("anna@example.test"), IMContactHandle());
        buddy->updateInfo(
            {{QStringLiteral("pid"), kPid}, {QStringLiteral("friendly"), QStringLiteral("Anna")}});
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
    }
    void TearDown() override {
        // The window goes first, because the screen still uses its conversation and the store
        // while it closes. The models follow, then their static link to the store is cut, and the
        // manager and the store can go.
        window.reset();
        ConversationModelCollection::resetForTesting();
        ConversationModel::setStoreForTesting(nullptr, nullptr);
        manager.reset();
        store.reset();
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir({});
    }
    void storeTexts(int count) {
        // A fixed start in UTC and one minute between rows keep the order the same on any machine.
        // Ids run from 1000, so message i can be fetched by id 1000 + i. The rows are stored as
        // already read, and in one transaction.
        const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        ASSERT_EQ(store->write([&](MessageDatabase::Transaction& tx) {
            for (int i = 0; i < count; ++i) {
                KVMessage m;
                m.localId = std::uint64_t(1000 + i);
                m.type = 100;
                m.state = 2;
                m.result = 200;
                m.time = t0.addSecs(i * 60);
                m.text = QStringLiteral("сообщение %1").arg(i);
                m.peerBuddyPID = kPid;
                m.wasRead = true;
                if (!tx.insert(m)) {
                    // Returning false makes the write report something other than Ok, so one row
                    // that cannot be stored fails the calling test's setup.
                    return false;
                }
            }
            return true;
        }),
                  StoreStatus::Ok);
    }
    ChatViewController* open() {
        auto port = std::make_unique<FakeContactPort>();
        // The raw pointer is taken before the port moves into the screen; through it the test
        // changes the contact's state and reads what the screen asked of it.
        contact = port.get();
        screen = new ChatViewController(buddy, std::move(port), {});
        stack = new platform::ui::NavigationStack(screen);
        window->setRootScreen(stack);
        window->show();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. The wait matters because the screen counts as appeared only some time after
        // show().
        EXPECT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
        return screen;
    }
    // Anna's status post, as it stands in her chat.
    static KVMessage statusPostRow() {
        KVMessage row;
        // Type 708 with a micropost part is what the web page and answer actions work on. The post
        // id is derived from the same number as postId1, so the two agree.
        row.type = 708;
        row.state = 2;
        row.result = 200;
        row.peerBuddyPID = kPid;
        row.text = QStringLiteral("Уехала на дачу");
        KVMicropostMessage post;
        post.postId1 = 0xbeef;
        post.postId = MCMicropostMsg::makePostIdFromId1(0xbeef, 1);
        post.senderEmail = QStringLiteral("anna@example.test");
        row.micropost = post;
        return row;
    }
    platform::ui::AlertView* alert() const {
        // Null when nothing is shown and also when the popup is of another kind. A dismissed alert
        // may still be returned, so where that matters a test also asks isShown() or compares with
        // the pointer it had before.
        return qobject_cast<platform::ui::AlertView*>(screen->activePopup());
    }
    platform::ui::ActionSheet* sheet() const {
        return qobject_cast<platform::ui::ActionSheet*>(screen->activePopup());
    }

    // Declared first and so destroyed last: it is in force for as long as the window and its
    // screens exist, and a test need not wait for animations to end.
    platform::ui::InstantAnimations instant;
    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<KVMessageManager> manager;
    BuddyPtr buddy;
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::NavigationStack* stack = nullptr;
    ChatViewController* screen = nullptr;
    FakeContactPort* contact = nullptr;
};

} // namespace

TEST_F(ChatScreenTest, EarlierPagesComeAboveWithoutMovingWhatWasInSight) {
    storeTexts(120);
    ChatViewController* s = open();
    ASSERT_TRUE(s->presenter());
    // A page is 50 rows and the newest come first: of 120 stored, 50 are loaded, then 100, then
    // all 120. The header is 55 higher while earlier rows remain to be loaded.
    EXPECT_EQ(s->presenter()->messageCount(), 50);
    platform::ui::TableView* table = s->table();
    EXPECT_EQ(s->heightForHeader(*table, 0), 14 + 55);
    // The button is 280 wide, centred over the rows.
    std::unique_ptr<QWidget> header(s->viewForHeader(*table, 0));
    auto* button = header->findChild<QAbstractButton*>(QStringLiteral("loadEarlierButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->width(), 280);
    EXPECT_EQ(button->x(), (int(s->currentRowWidth()) - 280) / 2);

    const QPoint before = table->contentOffset();
    const int heightBefore = table->contentHeight();
    s->loadEarlierClicked();
    EXPECT_EQ(s->presenter()->messageCount(), 100);
    // Rows added above push the old ones down by the height they add. The offset must grow by
    // exactly that difference, or the messages in sight would jump.
    EXPECT_EQ(table->contentOffset().y() - before.y(), table->contentHeight() - heightBefore);
    s->loadEarlierClicked();
    EXPECT_EQ(s->presenter()->messageCount(), 120);
    EXPECT_EQ(s->heightForHeader(*table, 0), 14); // the button goes
}

// What reaches an open chat while its window is not in front (so nobody reads it there) is added to the
// chat's history by its screen, and counted there once: the counters used to count it too, and a chat
// opened empty then offered earlier messages that do not exist. A chat whose older rows are not loaded
// still offers them, whatever arrives.
TEST_F(ChatScreenTest, WhatArrivesBehindAnotherWindowOffersEarlierMessagesOnlyWhenSomeExist) {
    MCConversationModelHelper counters(dir.filePath(QStringLiteral("counters.plist")));
    // The counters are a local object behind a static pointer, so the pointer has to be cleared
    // again before the test returns.
    MCConversationModelHelper::setShared(&counters);
    struct Case {
        const char* name;
        int stored;
        bool photoLink; // a link that becomes a photo row, else two texts
        bool offered;
    } const cases[] = {
        {"a chat opened empty gets two texts", 0, false, false},
        {"a chat opened empty gets a photo link", 0, true, false},
        {"a short chat, loaded whole, gets two texts", 3, false, false},
        {"a long chat opened at its last page gets two texts", 60, false, true},
    };
    const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::uint64_t nextId = 5000;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A contact of its own for each case: the stored rows and the model of one case cannot be
        // counted in the next.
        const QString uid = QStringLiteral("peer%1@example.test").arg(++n);
        const QString pid = QStringLiteral("me@example.test|mmp|") + uid;
        const auto put = [&](const KVMessage& m, bool update) {
            ASSERT_EQ(store->write([&](MessageDatabase::Transaction& tx) {
                return update ? tx.update(m) : tx.insert(m);
            }),
                      StoreStatus::Ok);
        };
        const auto received = [&](std::int32_t type, const QString& text, int minute) {
            KVMessage m;
            m.localId = nextId++;
            m.type = type;
            m.state = int(MCMsgState::Received);
            m.time = t0.addSecs(minute * 60);
            m.text = text;
            m.peerBuddyPID = pid;
            m.wasRead = true;
            return m;
        };
        for (int i = 0; i < c.stored; ++i) {
            put(received(100, QStringLiteral("старое %1").arg(i), i), false);
        }
        // As the engine hands on a stored block: the counters first, then the open chat.
        const auto block = [&](const QList<KVMessage>& rows, const QString& list) {
            QVariantList infos;
            for (const KVMessage& m : rows) {
                infos << QVariantMap{{msginfo::kLocalId, qulonglong(m.localId)},
                                     {msginfo::kType, m.type},
                                     {msginfo::kBuddyPid, pid},
                                     {msginfo::kText, m.text},
                                     {msginfo::kDate, m.time}};
            }
            // The content maps the pid to a named list, new or updated, of message infos. The
            // counters and the notification get the same map, so a row counted by both would be
            // counted twice.
            const QVariantMap content{{pid, QVariantMap{{list, infos}}}};
            counters.setCounterForMessages(content);
            platform::NotificationCenter::instance().post(kOnMsgBlockReceivedNotification, nullptr,
                                                          {{QStringLiteral("content"), content}});
        };

        buddy = std::make_shared<Buddy>(uid, IMContactHandle());
        buddy->updateInfo(
            {{QStringLiteral("pid"), pid}, {QStringLiteral("friendly"), QStringLiteral("Пётр")}});
        // A new window for each case; at its end the window is dropped, so the earlier screen no
        // longer hears the blocks posted for the next one.
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
        ChatViewController* s = open();
        ASSERT_TRUE(s->presenter());
        counters.setVisibleConversationPid({}); // the window went behind another one
        const int minute = c.stored + 1;
        if (c.photoLink) {
            // The link is stored as type 510 and announced as new; then the same local id is
            // updated to a photo of type 500 and announced as updated. It remains one row, and
            // taking the update for a second message would offer earlier ones that do not exist.
            KVMessage link = received(510, QStringLiteral("http://files.kvim.test/get/Ab12"), minute);
            link.state = int(MCMsgState::InProgress);
            link.fileMessageState = int(MCFileMessageState::HostInfo);
            put(link, false);
            block({link}, msginfo::kNewIncomingMessages);
            link.type = 500;
            link.fileMessageState = int(MCFileMessageState::Thumbnail);
            put(link, true);
            block({link}, msginfo::kUpdatedMessages);
        } else {
            const KVMessage first = received(100, QStringLiteral("привет"), minute);
            const KVMessage second = received(100, QStringLiteral("как дела?"), minute + 1);
            put(first, false);
            put(second, false);
            block({first, second}, msginfo::kNewIncomingMessages);
        }
        // For the long chat this is 50 + 2 = 52 of 62 rows, so the button shows, and one click
        // loads the other ten. For the short chat it is 3 + 2 = 5, which is everything, and no
        // button shows.
        const int loaded = std::min(c.stored, 50) + (c.photoLink ? 1 : 2);
        EXPECT_EQ(s->presenter()->messageCount(), loaded);
        EXPECT_EQ(s->heightForHeader(*s->table(), 0), c.offered ? 14 + 55 : 14);
        if (c.offered) {
            s->loadEarlierClicked();
            EXPECT_EQ(s->presenter()->messageCount(), c.stored + 2);
            EXPECT_EQ(s->heightForHeader(*s->table(), 0), 14);
        }
        window.reset();
    }
    MCConversationModelHelper::setShared(nullptr);
}

TEST_F(ChatScreenTest, TheSendButtonSendsTheTrimmedTextAndEmptiesTheField) {
    ChatViewController* s = open();
    EXPECT_TRUE(s->onceAppeared()); // an empty chat at once
    s->showKeyboard();
    ChatTextView* field = s->inputPanel()->textView();
    // Typed as real key events, so the panel notices the change and enables the send button; the
    // blanks at both ends must be gone in what the contact gets.
    QTest::keyClicks(field, QStringLiteral("  hi :) "));
    EXPECT_TRUE(s->inputPanel()->sendButton()->isEnabled());
    QTest::mouseClick(s->inputPanel()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(contact->texts, QStringList{QStringLiteral("hi :)")});
    EXPECT_TRUE(field->text().isEmpty());

    // Return breaks the line unless the setting says it sends.
    QTest::keyClicks(field, QStringLiteral("two"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(contact->texts.size(), 1);
    platform::UserDefaults::standard().setValue(QStringLiteral("kPrefEnterToSendKey"), true);
    s->showKeyboard(); // the setting is read whenever the field takes the keys
    // The field already holds "two" and the line break from the first Return, so this one has a
    // text to send.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(contact->texts.size(), 2);
}

TEST_F(ChatScreenTest, SmileTwiceOpensTheKeyboardAndAClickOnTheMessagesCloses) {
    ChatViewController* s = open();
    ChatInputPanel* panel = s->inputPanel();
    EXPECT_EQ(panel->mode(), InputPanelMode::Text);
    s->onSmileButtonClicked();
    EXPECT_EQ(panel->mode(), InputPanelMode::Smiles);
    // An emoticon goes in with a blank before it, so that it does not stick to a word. The
    // collapsed bar shows the same text without that blank, hence " :)" here and ":)" at the end.
    s->emoticonClicked(0);
    EXPECT_EQ(panel->textView()->text(), QStringLiteral(" :)"));
    s->onSmileButtonClicked();
    EXPECT_EQ(panel->mode(), InputPanelMode::Keyboard);
    QTest::mouseClick(s->table()->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(panel->mode(), InputPanelMode::Text);
    // The unsent text shows in the collapsed bar.
    EXPECT_EQ(panel->collapsedText(), QStringLiteral(":)"));
}

// An on-screen keyboard that the input method reports lifts the open panel by the part of it over the
// chat, and a chat read at its end stays there; one beside the window, or gone again, lifts nothing.
TEST_F(ChatScreenTest, TheOpenPanelStandsOnTheOnScreenKeyboard) {
    // A keyboard the test can move. Its rectangle is in screen coordinates like the one an input
    // method reports, and set() changes the state before it emits the signal, so whoever hears it
    // reads the new values.
    struct Keyboard final : uikit::KeyboardSource {
        bool isVisible() const override { return visible; }
        QRectF rectangle() const override { return visible ? rect : QRectF(); }
        void set(bool shown, const QRectF& r = {}) {
            visible = shown;
            rect = r;
            Q_EMIT changed();
        }
        bool visible = false;
        QRectF rect;
    } keyboard;
    storeTexts(60);
    ChatViewController* s = open();
    s->setKeyboardSource(&keyboard);
    ChatInputPanel* panel = s->inputPanel();
    s->showKeyboard();
    ASSERT_EQ(panel->mode(), InputPanelMode::Keyboard);
    QScrollBar* scroll = s->table()->verticalScrollBar();
    // The chat must be scrollable and stand at its end before the keyboard comes; otherwise the
    // later checks that it stays at the end would show nothing.
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0 && scroll->value() == scroll->maximum(); }));
    const int bottom = panel->geometry().bottom();
    const int rows = panel->height();
    const QPoint origin = s->mapToGlobal(QPoint(0, 0));

    // 200 points of it over the chat's lower edge, 60 below the window.
    keyboard.set(true, QRectF(origin.x(), origin.y() + s->height() - 200, s->width(), 260));
    EXPECT_EQ(s->keyboardHeight(), 200);
    EXPECT_EQ(panel->geometry().bottom(), bottom);
    EXPECT_EQ(panel->height(), rows + 200);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    // It overlaps the chat in height but not in width, so nothing is covered and the panel falls
    // back to its own height.
    keyboard.set(true, QRectF(origin.x() + s->width() + 50, origin.y(), 300, 200)); // beside the window
    EXPECT_EQ(s->keyboardHeight(), 0);
    EXPECT_EQ(panel->height(), rows);
    keyboard.set(true, QRectF(origin.x(), origin.y() + s->height() - 120, s->width(), 120));
    EXPECT_EQ(panel->height(), rows + 120);
    keyboard.set(false);
    EXPECT_EQ(s->keyboardHeight(), 0);
    EXPECT_EQ(panel->height(), rows);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    // The keyboard lives on this function's stack while the screen lasts until TearDown, so the
    // screen has to let go of it here.
    s->setKeyboardSource(nullptr);
}

TEST_F(ChatScreenTest, IgnoreAddAndDeleteRefuseOfflineAndConfirmFirst) {
    storeTexts(1);
    ChatViewController* s = open();
    contact->connected = false;
    s->runMenuCommand(MenuCommand::Ignore);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), QStringLiteral("Чтобы игнорировать контакт, подключитесь к сети."));
    // The popup is dismissed before the next command, so that each following check sees the alert
    // of its own command.
    alert()->dismiss(0, false);
    s->runMenuCommand(MenuCommand::AddToList);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), QStringLiteral("Чтобы добавить контакт, подключитесь к сети."));
    alert()->dismiss(0, false);
    s->runMenuCommand(MenuCommand::Delete);
    ASSERT_TRUE(alert());
    // A single button means a notice: offline, deleting is refused and not put up for
    // confirmation. The empty log below covers the three commands together.
    EXPECT_EQ(alert()->buttonCount(), 1);
    alert()->dismiss(0, false);
    EXPECT_TRUE(contact->log.isEmpty());

    contact->connected = true;
    s->runMenuCommand(MenuCommand::Ignore);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->tag(), 32);
    // Button 0 cancels and button 1 confirms. The log stays empty until a confirmation is clicked,
    // so the commands act from the alert's answer and not from the menu.
    QTest::mouseClick(alert()->button(0), Qt::LeftButton); // cancel: nothing
    EXPECT_TRUE(contact->log.isEmpty());
    s->runMenuCommand(MenuCommand::Delete);
    ASSERT_TRUE(alert());
    // The warning names the contact in a phrase that agrees with any name, a woman's too.
    EXPECT_EQ(alert()->message(),
              QStringLiteral("Контакт «%1» будет удалён из списка контактов.").arg(contact->name));
    QTest::mouseClick(alert()->button(1), Qt::LeftButton);
    EXPECT_EQ(contact->log, QStringList{QStringLiteral("remove")});
}

// Without a position to share, the alert names the network of the chat's account.
TEST_F(ChatScreenTest, SharingALocationWithoutAPositionNamesTheAccountsNetwork) {
    const struct {
        const char* pid;
        const char* network;
    } cases[] = {{"me@example.test|mmp|anna@example.test", "KVIM"}, {"500100|vav|anna", "UVO"}};
    for (const auto& c : cases) {
        // The network's name follows from the pid's middle part, so changing the pid on the same
        // buddy is enough; the screen is opened anew to start from it.
        buddy->updateInfo({{QStringLiteral("pid"), QString::fromLatin1(c.pid)}});
        ChatViewController* s = open();
        s->doActionWithType(ChatAction::ShareLocation);
        ASSERT_TRUE(alert()) << c.pid;
        EXPECT_EQ(
            alert()->message(),
            QStringLiteral("Включите определение местоположения, чтобы %1 могло узнать, где вы находитесь")
                .arg(QLatin1String(c.network)));
        alert()->dismiss(0, false);
    }
}

// The chat counts its page view once it is made, and a member's avatar its event, whether or not the
// member's chat can open.
TEST_F(ChatScreenTest, TheChatCountsItsPageViewAndAvatarClicks) {
    // Pages and events go into one list, so their order is checked too. An event is written as
    // type/subtype/number of details; "Chat/AvatarClick/0" is one that carries no details.
    QStringList reports;
    ChatViewController::setUsageReporter(
        {[&](const QString& type, const QString& subType, const QVariantMap& info) {
             reports << type + u'/' + subType + u'/' + QString::number(info.size());
         },
         {},
         [&](const QString& page) { reports << page; }});
    // The reporter is static and writes into this function's list, while the screen closes later,
    // in TearDown. Declared after the list, this guard clears the reporter before the list goes,
    // also when an ASSERT returns early.
    struct Restore {
        ~Restore() { ChatViewController::setUsageReporter({}); }
    } restore;
    ChatViewController* s = open();
    EXPECT_EQ(reports, QStringList{QStringLiteral("Message window")});
    QStringList opened;
    s->setOpenChatHandler([&](const QString& pid) { opened << pid; });
    s->tryOpenChatForPid(QStringLiteral("me@example.test|mmp|olga@example.test"));
    EXPECT_EQ(reports, (QStringList{QStringLiteral("Message window"), QStringLiteral("Chat/AvatarClick/0")}));
    EXPECT_EQ(opened.size(), 1);
}

// Clearing the history and opening a message are counted as the usage reports name them.
TEST_F(ChatScreenTest, ClearingTheHistoryAndOpeningAMessageAreReported) {
    QStringList reports;
    ChatViewController::setUsageReporter(
        {[&](const QString& type, const QString& subType, const QVariantMap& info) {
             reports << type + u'/' + subType + u'/' + info.value(QStringLiteral("Hit")).toString();
         },
         [&](const QString& category, const QString& action) { reports << category + u'/' + action; },
         {},
         [&](const QString& category, const QString& action, const QString& label) {
             reports << category + u'/' + action + u'/' + label;
         },
         {}});
    struct Restore {
        ~Restore() { ChatViewController::setUsageReporter({}); }
    } restore;
    storeTexts(3);
    ChatViewController* s = open();
    reports.clear();
    // The message's direction picks the report: an outgoing one counts as an upload, an incoming
    // one as a download.
    for (bool outgoing : {true, false}) {
        const MCMsgPtr m = MCMsg::create();
        m->setType(100);
        m->setIsOutgoing(outgoing);
        m->setState(outgoing ? MCMsgState::Sent : MCMsgState::Received);
        m->setResult(200);
        s->performCommand(MessageCommand::Open, m);
    }
    s->showClearHistoryConfirmation();
    ASSERT_TRUE(sheet());
    // The sheet's first button does the clearing. The presenter is empty right after the click,
    // with no need to leave the chat or reopen it.
    QTest::mouseClick(sheet()->button(0), Qt::LeftButton);
    EXPECT_EQ(reports, (QStringList{QStringLiteral("FileTransfer/UI/press view on upload file"),
                                    QStringLiteral("FileTransfer/UI/press view on download file"),
                                    QStringLiteral("Chat Actions/delete history"),
                                    QStringLiteral("Chat/MenuButton/ClearHistory")}));
    EXPECT_EQ(s->presenter()->messageCount(), 0);
}

// The end of a very long text opens the whole text, whatever its message's state; a short text's tap
// opens nothing.
TEST_F(ChatScreenTest, TheEndOfAVeryLongTextOpensTheWholeText) {
    ChatViewController* s = open();
    const MCMsgPtr m = MCMsg::create();
    m->setType(100);
    m->setState(MCMsgState::Received);
    // Six characters a thousand times make 6000, long enough to be cut in the chat. The short text
    // goes first, to show that a tap by itself opens nothing.
    m->setText(QStringLiteral("слово ").repeated(1000));
    const MCMsgPtr brief = MCMsg::create();
    brief->setType(100);
    brief->setState(MCMsgState::Received);
    brief->setText(QStringLiteral("слово"));
    s->handleUIAction(MCUIAction::Tap, brief, {});
    EXPECT_FALSE(window->modalLayer()->top());
    s->handleUIAction(MCUIAction::Tap, m, {});
    auto* shown = qobject_cast<platform::ui::NavigationStack*>(window->modalLayer()->top());
    ASSERT_TRUE(shown);
    auto* whole = qobject_cast<WholeTextScreen*>(shown->top());
    ASSERT_TRUE(whole);
    // Line breaks are taken out on both sides, so the check is about the whole text being there
    // and not about where the screen breaks it.
    EXPECT_EQ(whole->textView()->toPlainText().remove(u'\n'), m->text().remove(u'\n'));
}

// With a position source, sharing opens the map and counts the page view.
TEST_F(ChatScreenTest, SharingALocationCountsItsPageView) {
    // A source that exists but gives no position. Its existence alone decides that the map opens
    // instead of the alert, so no position has to arrive.
    class Silent final : public PositionSource {
    public:
        void startUpdates() override {}
        void stopUpdates() override {}
    };
    PositionSources::setFactoryForTesting([] { return std::make_unique<Silent>(); });
    QStringList pages;
    ChatViewController::setUsageReporter({{}, {}, [&](const QString& page) { pages << page; }});
    struct Restore {
        ~Restore() {
            ChatViewController::setUsageReporter({});
            PositionSources::setFactoryForTesting(nullptr);
        }
    } restore;
    ChatViewController* s = open();
    pages.clear();
    s->doActionWithType(ChatAction::ShareLocation);
    EXPECT_FALSE(alert());
    EXPECT_EQ(pages, QStringList{QStringLiteral("location message menu share location")});
}

TEST_F(ChatScreenTest, TheMenuReportsWhatWasHit) {
    QStringList reports;
    ChatViewController::setUsageReporter(
        {[&](const QString& type, const QString& subType, const QVariantMap& info) {
             reports << type + u'/' + subType + u'/' + info.value(QStringLiteral("Hit")).toString();
         },
         [&](const QString& category, const QString& action) { reports << category + u'/' + action; }});
    struct Restore {
        ~Restore() { ChatViewController::setUsageReporter({}); }
    } restore;
    storeTexts(1);
    ChatViewController* s = open();
    contact->connected = true;
    s->runMenuCommand(MenuCommand::Ignore);
    ASSERT_TRUE(alert());
    // The menu command and the answer to its alert are reported separately: "Block Buddy" comes
    // with the command and "Cancel" with this click. The names are compared letter by letter, so
    // their odd spellings must stay as they are in the code that reports them.
    QTest::mouseClick(alert()->button(0), Qt::LeftButton);
    s->runMenuCommand(MenuCommand::Unblock);
    s->runMenuCommand(MenuCommand::ContactInfo);
    if (alert())
        alert()->dismiss(0, false);
    s->showChatMenu();
    ASSERT_TRUE(sheet());
    QTest::mouseClick(sheet()->button(sheet()->cancelButtonIndex()), Qt::LeftButton);
    s->runMenuCommand(MenuCommand::Delete);
    ASSERT_TRUE(alert());
    // The chat closes while this click is still being handled, so its leaving is reported before
    // the click's own hit: "Chat/ChatButton/" stands ahead of "Chat/MenuButton/Delete" in the
    // list.
    QTest::mouseClick(alert()->button(1), Qt::LeftButton);
    // Deleting the contact closes the chat, which counts as leaving it.
    EXPECT_EQ(
        reports,
        (QStringList{QStringLiteral("Chat Actions/Block Buddy"), QStringLiteral("Chat/MenuButton/Cancel"),
                     QStringLiteral("Chat Actions/Unbloak Buddy"), QStringLiteral("Chat/MenuButton/Anketa"),
                     QStringLiteral("Chat/MenuButton/Cancel"), QStringLiteral("Chat/ChatButton/"),
                     QStringLiteral("Chat/MenuButton/Delete")}));
}

TEST_F(ChatScreenTest, LeavingTheChatIsReportedOncePerWayOut) {
    QStringList reports;
    ChatViewController::setUsageReporter(
        {[&](const QString& type, const QString& subType, const QVariantMap& info) {
             reports << type + u'/' + subType + u'/' + QString::number(info.size());
         },
         {}});
    struct Restore {
        ~Restore() { ChatViewController::setUsageReporter({}); }
    } restore;
    // The chat is pushed over a plain first screen because the first screen of a stack has no back
    // button and nowhere to go back to.
    auto* root = new platform::ui::Screen;
    stack = new platform::ui::NavigationStack(root);
    window->setRootScreen(stack);
    window->show();
    auto push = [&] {
        auto port = std::make_unique<FakeContactPort>();
        contact = port.get();
        screen = new ChatViewController(buddy, std::move(port), {});
        stack->push(screen, false);
        // The back item may be set later than the screen appears, and the test triggers it at
        // once, so both are waited for.
        return waitUntil([&] { return screen->isAppeared() && screen->leftItem(); });
    };

    // The bar's back button.
    ASSERT_TRUE(push());
    screen->leftItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return stack->top() == root; }));
    EXPECT_EQ(reports, QStringList{QStringLiteral("Chat/ChatButton/0")});

    // Alt+Left; Esc first closes an open panel and leaves nothing.
    reports.clear();
    ASSERT_TRUE(push());
    // Sent to the window and not to the chat, as the shortcut has to work wherever the focus is.
    // The report must be the same single one as for the back button.
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return stack->top() == root; }));
    EXPECT_EQ(reports, QStringList{QStringLiteral("Chat/ChatButton/0")});
    // At the root of nothing, Alt+Left leaves no chat and reports nothing.
    reports.clear();
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ChatScreenTest, LeavingAConferenceAsksOnceAndIsRefusedOffline) {
    ChatViewController* s = open();
    contact->conference = true;
    contact->connected = false;
    s->runMenuCommand(MenuCommand::ExitConference);
    ASSERT_TRUE(alert());
    // Offline the answer is an alert, and the log stays empty after it is dismissed; the sheet
    // that can really leave the conference comes only when connected.
    alert()->dismiss(0, false);
    EXPECT_TRUE(contact->log.isEmpty());

    contact->connected = true;
    s->runMenuCommand(MenuCommand::ExitConference);
    platform::ui::ActionSheet* first = sheet();
    ASSERT_TRUE(first);
    s->runMenuCommand(MenuCommand::ExitConference);
    // The pointers are compared, not the titles: a new sheet with the same text would fail. The
    // conference is then left once, through the sheet that came first.
    EXPECT_EQ(sheet(), first); // a second tap shows no second sheet
    QTest::mouseClick(first->button(first->destructiveButtonIndex()), Qt::LeftButton);
    EXPECT_EQ(contact->log, QStringList{QStringLiteral("leave")});
}

// A conference's menu offers its member picker, which gets the conference.
TEST_F(ChatScreenTest, AConferencesMenuOpensItsMemberPicker) {
    ChatViewController* s = open();
    contact->conference = true;
    // Whether members can be added depends on the static handler and is worked out at each call:
    // without a handler the menu has nothing to offer, and the answer changes as soon as one is
    // set.
    EXPECT_FALSE(s->contactFacts().canAddParticipants);
    QList<std::shared_ptr<Buddy>> asked;
    ChatViewController::setAddParticipantsHandler(
        [&](const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from) {
            EXPECT_EQ(from, s);
            asked << buddy;
        });
    EXPECT_TRUE(s->contactFacts().canAddParticipants);
    s->runMenuCommand(MenuCommand::AddParticipants);
    // The handler captures locals of this test and is static, so it is removed as soon as the
    // command has run.
    ChatViewController::setAddParticipantsHandler(nullptr);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], s->chatBuddy());

    // Removing a member goes through the member sheet's editor, one at a time.
    s->runMenuCommand(MenuCommand::RemoveParticipant);
    s->runMenuCommand(MenuCommand::RemoveParticipant);
    // The second command finds the editor still there and makes no other, so the screen has one
    // such child after two calls.
    EXPECT_EQ(s->findChildren<ModifyCL*>().size(), 1);
}

TEST_F(ChatScreenTest, AQuoteJoinsTheTextOnItsOwnLine) {
    storeTexts(1);
    ChatViewController* s = open();
    // Id 1000 is the first row made by storeTexts(), "сообщение 0", which the end of the quote is
    // checked against.
    const MCMsgPtr m = manager->getByLocalId(1000);
    ASSERT_TRUE(m);
    s->inputPanel()->textView()->setText(QStringLiteral("word"));
    s->handleUIAction(MCUIAction::Quote, m, {});
    const QString text = s->inputPanel()->textView()->text();
    // The typed word stays and the quote starts on a new line with the sender's name. Just the
    // beginning and the end are compared; what stands in the brackets is left open.
    EXPECT_TRUE(text.startsWith(QStringLiteral("word\n«Anna ("))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("сообщение 0»"))) << text.toStdString();
    EXPECT_EQ(s->inputPanel()->mode(), InputPanelMode::Keyboard);
}

TEST_F(ChatScreenTest, AStatusPostsWebPageOpensSignedInThroughTheWebSessionKey) {
    // Both addresses point at the local machine, so building the links needs no outside server.
    // The guard below parses an empty text to take these settings away again.
    ASSERT_TRUE(platform::Config::instance().parse(
        QStringLiteral("[profiles]\nzelvo=http://127.0.0.1:9\n[websession]\nauth=http://127.0.0.1:9\n")));
    struct Restore {
        ~Restore() {
            ChatViewController::setUsageReporter({});
            platform::Config::instance().parse(QString());
        }
    } restore;
    QStringList reports;
    ChatViewController::setUsageReporter(
        {[&](const QString& type, const QString& subType, const QVariantMap& info) {
             reports << type + u'/' + subType + u'/' + info.value(QStringLiteral("State")).toString();
         },
         {}});
    ChatViewController* s = open();
    const KVMessage row = statusPostRow();
    const MCMsgPtr m = MCMsg::wrap(row);
    const QString page = MCMicropostMsg::buidWebURL(*m);
    ASSERT_TRUE(page.startsWith(QStringLiteral("http://127.0.0.1:9/"))) << page.toStdString();

    // No key came in time: the page stays closed and the failure is reported.
    s->handleUIAction(MCUIAction::MicropostWebPage, m, {});
    ASSERT_EQ(contact->keyRequests.size(), 1);
    // The port keeps the callback of each key request, so the test decides when and with what the
    // answer comes. An empty key counts as none: the chat stays on top and "InvalidSessionKey" is
    // reported.
    contact->keyRequests.takeFirst()(QString(), QStringLiteral("me@example.test"));
    EXPECT_EQ(stack->top(), s);

    // With the key, the page opens in the app's browser through the signed-in link.
    s->handleUIAction(MCUIAction::MicropostWebPage, m, {});
    ASSERT_EQ(contact->keyRequests.size(), 1);
    // The "&" in the key tests the link's encoding: put in as it is, it would end the value at "k"
    // and start another parameter. Decoded, the value has to be "k&y" again, and the page's own
    // address must survive whole in the same way.
    contact->keyRequests.takeFirst()(QStringLiteral("k&y"), QStringLiteral("me@example.test"));
    auto* web = qobject_cast<uikit::WebViewController*>(stack->top());
    ASSERT_TRUE(web);
    EXPECT_FALSE(web->isToolbarHidden());
    const QUrlQuery query(web->url());
    EXPECT_EQ(web->url().toString(QUrl::RemoveQuery), QStringLiteral("http://127.0.0.1:9/cgi-bin/auth"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Login"), QUrl::FullyDecoded),
              QStringLiteral("me@example.test"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("tivra"), QUrl::FullyDecoded), QStringLiteral("k&y"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Page"), QUrl::FullyDecoded), page);
    // Pictures are saved only when the variable names a folder; an ordinary run skips this.
    const QString shots = qEnvironmentVariable("TIVRA_SHOT_DIR");
    if (!shots.isEmpty()) {
        QCoreApplication::processEvents();
        window->grab().save(shots + QStringLiteral("/micropost-page.png"));
    }
    EXPECT_EQ(reports, (QStringList{QStringLiteral("Chat/MicropostUserTapToShowInWebView/"),
                                    QStringLiteral("Chat/MicropostShowInWebView/InvalidSessionKey"),
                                    QStringLiteral("Chat/MicropostUserTapToShowInWebView/"),
                                    QStringLiteral("Chat/MicropostShowInWebView/OK")}));

    // A key that comes once another message was acted on opens nothing; a text row and an account of
    // the other network ask for no key.
    stack->pop(false);
    s->handleUIAction(MCUIAction::MicropostWebPage, m, {});
    // Cleared after the tap, whose own report is not of interest. From here on the late key, the
    // text row and the other network's account must report nothing.
    reports.clear();
    KVMessage text = row;
    text.type = 100;
    const MCMsgPtr t = MCMsg::wrap(text);
    // Quoting another message makes it the one last acted on, so the key that is still on its way
    // no longer belongs to the current message. The web page action on a text row adds no request,
    // which leaves exactly the one from before.
    s->handleUIAction(MCUIAction::Quote, t, {});
    s->handleUIAction(MCUIAction::MicropostWebPage, t, {});
    ASSERT_EQ(contact->keyRequests.size(), 1);
    contact->keyRequests.takeFirst()(QStringLiteral("late"), QStringLiteral("me@example.test"));
    contact->kvim = false;
    s->handleUIAction(MCUIAction::MicropostWebPage, m, {});
    EXPECT_TRUE(contact->keyRequests.isEmpty());
    EXPECT_EQ(stack->top(), s);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u' ').toStdString();
}

// Answering a status post: the Cancel of the offline alert that asks to connect is reported as the hit
// it is, and cancelling the answer's entry as a cancelled reply.
TEST_F(ChatScreenTest, CancellingAnAnswerToAStatusPostIsReported) {
    QStringList reports;
    ChatViewController::setUsageReporter(
        {[&](const QString& type, const QString& subType, const QVariantMap& info) {
             // An event here carries either "Hit" or "Type". The one that is missing gives an
             // empty string, so the same line writes both kinds.
             reports << type + u'/' + subType + u'/' + info.value(QStringLiteral("Hit")).toString() +
                            info.value(QStringLiteral("Type")).toString();
         },
         {}});
    struct Restore {
        ~Restore() { ChatViewController::setUsageReporter({}); }
    } restore;
    ChatViewController* s = open();
    const MCMsgPtr m = MCMsg::wrap(statusPostRow());
    contact->connected = false;
    s->handleUIAction(MCUIAction::MicropostAnswer, m, {});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QStringLiteral("Нет подключения к сети. Подключиться?"));
    QTest::mouseClick(alert()->button(0), Qt::LeftButton);
    // Cancel must not connect. The button is clicked for real, so the report comes from the
    // alert's answer.
    EXPECT_EQ(contact->connects, 0);

    contact->connected = true;
    s->handleUIAction(MCUIAction::MicropostAnswer, m, {});
    uikit::KVModalTextInputController* entry = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == QStringLiteral("micropostEntry")) {
            entry = qobject_cast<uikit::KVModalTextInputController*>(w);
        }
    }
    ASSERT_TRUE(entry);
    // The signal is emitted by hand, so this checks what the screen does when the entry is
    // cancelled and not how the entry's own button works.
    Q_EMIT entry->didCancel();
    EXPECT_EQ(reports, (QStringList{QStringLiteral("Chat/MenuButton/Cancel"),
                                    QStringLiteral("Chat/MicropostCancelSend/Reply")}));
}

// What cannot be done shows nothing, and nothing promises a later version: a call the account cannot
// make, a card or an add that no screen handles, a place that has no position.
TEST_F(ChatScreenTest, WhatCannotBeDoneShowsNoAlert) {
    // Both handlers are static and may have been set elsewhere. Emptied, they make the card and
    // the add commands that no screen handles.
    ChatViewController::setContactInfoHandler({});
    ChatViewController::setAddContactHandler({});
    ChatViewController* s = open();
    contact->call = false;
    KVMessage place; // sent, but it carries no position
    place.localId = 77;
    place.type = int(MCMsgType::Location);
    place.outgoing = true;
    place.state = 7;
    place.result = 200;
    place.peerBuddyPID = kPid;
    const MCMsgPtr placeWithout = MCMsg::wrap(place);
    const std::function<void()> attempts[] = {
        [&] { s->runMenuCommand(MenuCommand::Call); },
        [&] { s->runMenuCommand(MenuCommand::ContactInfo); },
        [&] { s->runMenuCommand(MenuCommand::AddToList); },
        [&] { s->handleUIAction(MCUIAction::Tap, placeWithout, {}); },
    };
    int i = 0;
    for (const auto& attempt : attempts) {
        attempt();
        // The popup of an earlier attempt may still be returned after it was dismissed, so an
        // alert counts only while it is shown.
        platform::ui::AlertView* shown = alert() && alert()->isShown() ? alert() : nullptr;
        EXPECT_FALSE(shown) << "attempt " << i << ": " << (shown ? shown->title().toStdString() : "");
        if (shown) {
            // An unexpected alert is taken away with no button chosen, so that it does not count
            // against the next attempt as well.
            shown->dismiss(-1, false);
        }
        ++i;
    }
    EXPECT_EQ(stack->top(), s);
}

TEST_F(ChatScreenTest, AMembersAvatarOpensTheirChatAfterATemporaryContact) {
    // The chat of an unknown member opens after a delay, and the fake clock lets the test look at
    // the time before it and then step past it without waiting.
    platform::FakeClockScope time;
    ChatViewController* s = open();
    contact->conference = true;
    contact->knownParticipants = {QStringLiteral("known@example.test")};
    QStringList opened;
    s->setOpenChatHandler([&](const QString& pid) { opened << pid; });
    const MCMsgPtr m = MCMsg::create();
    m->setType(100);
    m->setState(MCMsgState::Received);
    // A participant the contact already knows has a chat to go to, so it opens within the call.
    // The pid is made from the chat's own account and the participant's uid.
    m->setParticipantUid(QStringLiteral("known@example.test"));
    s->handleUIAction(MCUIAction::ParticipantAvatar, m, {});
    EXPECT_EQ(opened, QStringList{QStringLiteral("me@example.test|mmp|known@example.test")});

    m->setParticipantUid(QStringLiteral("new@example.test"));
    s->handleUIAction(MCUIAction::ParticipantAvatar, m, {});
    // Nothing opens yet: the temporary contact is made first and its chat opens later, within the
    // 200 ms stepped here.
    EXPECT_EQ(opened.size(), 1);
    time.clock.advance(200);
    EXPECT_EQ(opened.last(), QStringLiteral("me@example.test|mmp|new@example.test"));
}

TEST_F(ChatScreenTest, AChatWithStoredMessagesIsKeptWhenItsScreenGoes) {
    storeTexts(3);
    open();
    ASSERT_TRUE(ConversationModelCollection::collection()->modelForPid(kPid));
    // With the model's count at 0 the chat looks empty although three rows are stored. Closing has
    // to ask the store before it drops the model, and the rows themselves must be left alone.
    ConversationModelCollection::collection()->modelForPid(kPid)->setImCount(0); // a count never known
    window.reset();
    EXPECT_TRUE(ConversationModelCollection::collection()->modelForPid(kPid));
    EXPECT_EQ(store->read().count(kPid), 3);

    // A chat that never had a message goes with its screen.
    const QString other = QStringLiteral("me@example.test|mmp|boris@example.test");
    // The same steps for a contact without rows: here dropping the model is right, or each chat
    // merely looked at would stay in the collection.
    buddy = std::make_shared<Buddy>(QStringLiteral("boris@example.test"), IMContactHandle());
    buddy->updateInfo({{QStringLiteral("pid"), other}});
    window = std::make_unique<platform::ui::Window>();
    open();
    ASSERT_TRUE(ConversationModelCollection::collection()->modelForPid(other));
    window.reset();
    EXPECT_FALSE(ConversationModelCollection::collection()->modelForPid(other));
}

TEST_F(ChatScreenTest, NoLabelOrButtonIsClippedAtTheWindowSizes) {
    storeTexts(12);
    ChatViewController* s = open();
    const QString shots = qEnvironmentVariable("TIVRA_SHOT_DIR");
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        for (const InputPanelMode mode : {InputPanelMode::Text, InputPanelMode::Keyboard,
                                          InputPanelMode::Smiles, InputPanelMode::Share}) {
            s->moveInputPanelToMode(mode);
            QCoreApplication::processEvents();
            ChatInputPanel* panel = s->inputPanel();
            // QRect::bottom() is top + height - 1, so a panel that ends at the screen's lower edge
            // has its bottom at height() - 1.
            EXPECT_EQ(panel->geometry().bottom(), s->height() - 1) << size.width() << " mode " << int(mode);
            for (QAbstractButton* b : panel->findChildren<QAbstractButton*>()) {
                if (!b->isVisibleTo(panel)) {
                    continue;
                }
                // Buttons sit in nested widgets, so their place is mapped to the panel before it
                // is compared. Hidden ones are passed over above, because a page not on show need
                // not be laid out.
                const QRect inPanel(b->mapTo(panel, QPoint(0, 0)), b->size());
                EXPECT_TRUE(panel->rect().contains(inPanel))
                    << b->objectName().toStdString() << " at " << size.width() << " mode " << int(mode);
                // One pixel less than the wanted width is let through; anything narrower would cut
                // the label.
                EXPECT_GE(b->width(), b->sizeHint().width() - 1) << b->objectName().toStdString();
            }
            if (mode == InputPanelMode::Smiles) {
                // The emoticon grid stands in the middle, also where the window is wider than a phone.
                QWidget* smiles = panel->contentPanel(mode);
                QRect grid;
                for (QAbstractButton* b : smiles->findChildren<QAbstractButton*>())
                    grid |= b->geometry();
                // The left margin is compared with the right one. An odd remainder cannot be
                // shared equally, so a difference of one pixel still counts as centred.
                EXPECT_LE(std::abs(grid.left() - (smiles->width() - 1 - grid.right())), 1)
                    << size.width() << ": " << grid.left() << ".." << grid.right();
            }
            if (!shots.isEmpty()) {
                window->grab().save(QStringLiteral("%1/chat-%2x%3-mode%4.png")
                                        .arg(shots)
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(int(mode)));
            }
        }
    }
}

TEST_F(ChatScreenTest, AKeyTypedOnTheMessagesStartsTheMessageWithoutLosingIt) {
    ChatViewController* s = open();
    ASSERT_EQ(s->inputPanel()->mode(), InputPanelMode::Text);
    s->table()->setFocus();
    // This key goes to the list, which takes no text. It has to open the panel, move the focus to
    // the field and still be inserted there; the second key goes to the field directly, and "hi"
    // shows that the first was not lost.
    QTest::keyClick(s->table(), Qt::Key_H, Qt::NoModifier);
    QTest::keyClick(s->inputPanel()->textView(), Qt::Key_I, Qt::NoModifier);
    EXPECT_EQ(s->inputPanel()->mode(), InputPanelMode::Keyboard);
    EXPECT_EQ(s->inputPanel()->textView()->text(), QStringLiteral("hi"));
}

TEST_F(ChatScreenTest, APasteIntoAFreshChatLandsInTheMessage) {
    ChatViewController* s = open();
    QApplication::clipboard()->setText(QStringLiteral("pasted words"));
    // The paste has to work from the screen itself and from the list. The field is emptied before
    // each round, or the second would find the words of the first.
    for (QWidget* focus : {static_cast<QWidget*>(s), static_cast<QWidget*>(s->table())}) {
        s->inputPanel()->textView()->setText({});
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(s->inputPanel()->textView()->text(), QStringLiteral("pasted words"));
    }
}

TEST_F(ChatScreenTest, EscInTheMessageFieldLeavesTheChat) {
    auto* root = new platform::ui::Screen;
    stack = new platform::ui::NavigationStack(root);
    window->setRootScreen(stack);
    window->show();
    auto port = std::make_unique<FakeContactPort>();
    contact = port.get();
    screen = new ChatViewController(buddy, std::move(port), {});
    stack->push(screen, false);
    ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
    QTest::keyClick(screen->table(), Qt::Key_H, Qt::NoModifier);
    // The panel is open and the field has the keys, and yet one Esc from there must leave the
    // chat.
    ASSERT_EQ(screen->inputPanel()->mode(), InputPanelMode::Keyboard);
    QTest::keyClick(screen->inputPanel()->textView(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return stack->top() == root; }));
}

TEST_F(ChatScreenTest, TheContactsAvatarIsBlurredBehindTheChatWhenTheSettingIsOn) {
    QImage avatar(90, 90, QImage::Format_ARGB32);
    avatar.fill(QColor(0x3B, 0x6F, 0xA2));
    int asked = 0;
    auto port = std::make_unique<FakeContactPort>();
    contact = port.get();
    screen = new ChatViewController(buddy, std::move(port), {});
    // The source refers to the local image and not to a copy, so replacing the image below changes
    // what the screen gets the next time it asks.
    screen->setAvatarSource([&](bool) {
        ++asked;
        return avatar;
    });
    window->setRootScreen(new platform::ui::NavigationStack(screen));
    window->show();
    ASSERT_TRUE(waitUntil([&] { return screen->showsBlurredAvatar(); }));
    // How often the screen asks while it is laid out is left open; what matters is that it asked
    // at all.
    EXPECT_GE(asked, 1);

    platform::UserDefaults::standard().setValue(QStringLiteral("kPrefBackgroundUserpicKey"), false);
    // The setting and the image are read again on this call; changing them alone does not redraw
    // the background. The setting is turned back on before the small image, so that its size alone
    // is the reason for no blur.
    screen->setAvatar(false);
    EXPECT_FALSE(screen->showsBlurredAvatar());
    platform::UserDefaults::standard().setValue(QStringLiteral("kPrefBackgroundUserpicKey"), true);
    avatar = avatar.scaled(40, 40); // too small to enlarge
    screen->setAvatar(false);
    EXPECT_FALSE(screen->showsBlurredAvatar());
}

TEST_F(ChatScreenTest, AFailedMessageOffersTryAgainUnderItsTitle) {
    ChatViewController* s = open();
    const MCMsgPtr m = MCMsg::create();
    m->setType(100);
    m->setIsOutgoing(true);
    m->setState(MCMsgState::Failed);
    m->setResult(2000);
    // A failed outgoing message gets its choices from the error button. Its state is still Failed
    // after Cancel, so the same sheet can be called up again.
    s->handleUIAction(MCUIAction::ErrorButton, m, {});
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title(), QStringLiteral("Сообщение не отправлено"));
    EXPECT_EQ(sheet()->buttonTitle(0), QStringLiteral("Повторить"));
    QTest::mouseClick(sheet()->button(sheet()->cancelButtonIndex()),
                      Qt::LeftButton); // Cancel only forgets it
    EXPECT_EQ(m->state(), MCMsgState::Failed);

    // A removed message takes no command.
    m->setState(MCMsgState::Removed);
    s->performCommand(MessageCommand::Quote, m);
    EXPECT_TRUE(s->inputPanel()->textView()->text().isEmpty());
}

// A data folder given on the command line keeps its own album, where the picker opens; the user's own
// Pictures and Videos stay in its side list.
TEST_F(ChatScreenTest, TheAlbumPickerOpensInTheDataFoldersAlbumWithTheUsersOwnFoldersAtHand) {
    ChatViewController* s = open();
    const QString album = dir.filePath(QStringLiteral("Pictures"));
    const QString own = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Both folders are made first, because canonicalPath() is empty for a folder that does not
    // exist and two empty paths would be equal. Canonical paths are compared since the temporary
    // folder may be reached through a link.
    ASSERT_TRUE(QDir().mkpath(album) && QDir().mkpath(own));
    ASSERT_NE(QDir(album).canonicalPath(), QDir(own).canonicalPath());
    s->doActionWithType(ChatAction::Library);
    auto* picker = s->findChild<QFileDialog*>(QStringLiteral("photoPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(QDir(picker->directory()).canonicalPath(), QDir(album).canonicalPath());
    EXPECT_TRUE(picker->sidebarUrls().contains(QUrl::fromLocalFile(album)));
    EXPECT_TRUE(picker->sidebarUrls().contains(QUrl::fromLocalFile(own)));
    picker->reject();
}

TEST_F(ChatScreenTest, ALibraryPhotoIsPreviewedAndABrokenFileIsRefused) {
    ChatViewController* s = open();
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name says JPEG and the contents do not, so the refusal has to come from reading the file
    // and not from its extension.
    file.write("not a picture");
    file.close();
    s->photoPicked(broken);
    // Photos are read in the background of the call, so both the refusal and the preview are
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), QStringLiteral("Не удалось открыть фото"));
    alert()->dismiss(0, false);
    EXPECT_FALSE(s->photoPreview());

    // A readable photo is shown whole in the preview.
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const QString good = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(wide.save(good));
    s->photoPicked(good);
    ASSERT_TRUE(waitUntil([&] { return s->photoPreview() && s->photoPreview()->isVisible(); }));
    EXPECT_EQ(
        static_cast<filesharing::PickerPreviewViewController*>(s->photoPreview())->imagePreview().size(),
        QSize(40, 20));
    s->photoPreview()->dismiss(false);
    ASSERT_TRUE(waitUntil([&] { return !s->photoPreview() || !s->photoPreview()->isVisible(); }));

    // A camera's 35 megapixels, more than one decoding may allocate, are previewed scaled, not refused.
    {
        // 7000 x 5000 pixels at 4 bytes each are 140,000,000 bytes, more than the 128 MB that Qt's
        // image reader allows by default. The inner block frees this image before the screen reads
        // the file.
        QImage camera(7000, 5000, QImage::Format_RGB32);
        camera.fill(Qt::darkGreen);
        ASSERT_TRUE(camera.save(dir.filePath(QStringLiteral("camera.jpg")), "JPEG", 80));
    }
    platform::ui::AlertView* const before = alert(); // the refusal above, gone from the screen
    s->photoPicked(dir.filePath(QStringLiteral("camera.jpg")));
    ASSERT_TRUE(waitUntil([&] { return s->photoPreview() && s->photoPreview()->isVisible(); }));
    EXPECT_EQ(alert(), before);
    const QSize camera =
        static_cast<filesharing::PickerPreviewViewController*>(s->photoPreview())->imagePreview().size();
    EXPECT_GT(camera.width(), 3500);
    // The proportions are compared in whole numbers: 7:5 means that width times 5 equals height
    // times 7. With a width above 3500 the preview also keeps more than half the original's width.
    EXPECT_EQ(camera.width() * 5, camera.height() * 7);
    s->photoPreview()->dismiss(false);
    ASSERT_TRUE(waitUntil([&] { return !s->photoPreview() || !s->photoPreview()->isVisible(); }));
    s->photoPicked(good);
    ASSERT_TRUE(waitUntil([&] { return s->photoPreview() && s->photoPreview()->isVisible(); }));

    // Its file gone before Send: the photo is said not to have gone, with no promise of a later version.
    ASSERT_TRUE(QFile::remove(good));
    static_cast<filesharing::PickerPreviewViewController*>(s->photoPreview())->sendClicked();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QStringLiteral("Фото не отправлено"));
}

TEST_F(ChatScreenTest, APastedPictureIsPreviewedAndDroppedFilesThatAreNoMediaAreRefused) {
    ChatViewController* s = open();
    ChatTextView* field = s->inputPanel()->textView();
    // A picture on the clipboard (no text with it) is previewed as a photo; the field takes nothing.
    QImage shot(30, 50, QImage::Format_RGB32);
    shot.fill(Qt::blue);
    auto* picture = new QMimeData;
    picture->setImageData(shot);
    // The clipboard takes the data object over and deletes it later, so the test must not.
    QApplication::clipboard()->setMimeData(picture);
    field->paste();
    ASSERT_TRUE(waitUntil([&] { return s->photoPreview() && s->photoPreview()->isVisible(); }));
    EXPECT_EQ(
        static_cast<filesharing::PickerPreviewViewController*>(s->photoPreview())->imagePreview().size(),
        QSize(30, 50));
    EXPECT_TRUE(field->text().isEmpty());
    s->photoPreview()->dismiss(false);

    // Text is still pasted as text.
    QApplication::clipboard()->setText(QStringLiteral("just words"));
    field->paste();
    EXPECT_EQ(field->text(), QStringLiteral("just words"));

    // Dropped files: a text file and a clip that cannot be read are refused with a word why.
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    for (const QString& path : {notes, clip}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The two files have the same contents and differ in their names. The text file is refused
        // as no media at all, while the clip passes for a video by its name and fails when it is
        // opened, hence the two different titles.
        file.write("plain words, not a picture or a clip");
    }
    s->filesDropped({QUrl::fromLocalFile(notes)});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QStringLiteral("Не отправлено"));
    alert()->dismiss(0, false);
    s->filesDropped({QUrl::fromLocalFile(clip)});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QStringLiteral("Не удалось открыть видео"));
    alert()->dismiss(0, false);
    // Several refused files share one alert that gives their number, here 2.
    s->filesDropped({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(clip)});
    ASSERT_TRUE(alert());
    EXPECT_TRUE(alert()->message().contains(u'2'));
    alert()->dismiss(0, false);

    // A photo file pasted from a file manager (its link) is previewed like a picked one.
    QImage tall(10, 40, QImage::Format_RGB32);
    tall.fill(Qt::green);
    const QString photo = dir.filePath(QStringLiteral("tall.png"));
    ASSERT_TRUE(tall.save(photo));
    auto* link = new QMimeData;
    link->setUrls({QUrl::fromLocalFile(photo)});
    // File managers put the path on the clipboard as text beside the link. The link must win: the
    // photo is previewed, and the field keeps the words it had.
    link->setText(photo);
    QApplication::clipboard()->setMimeData(link);
    field->paste();
    ASSERT_TRUE(waitUntil([&] { return s->photoPreview() && s->photoPreview()->isVisible(); }));
    EXPECT_EQ(
        static_cast<filesharing::PickerPreviewViewController*>(s->photoPreview())->imagePreview().size(),
        QSize(10, 40));
    EXPECT_EQ(field->text(), QStringLiteral("just words"));
}

TEST_F(ChatScreenTest, APhoneContactsBarOpensTheSmsEntryThatSendsToItsNumber) {
    // The contact's facts are set before the screen is built, because the panel's first mode
    // depends on them; open() makes a plain contact of its own and cannot be used here.
    auto port = std::make_unique<FakeContactPort>();
    port->kvim = false;
    port->vav = true;
    port->phoneContact = true;
    port->flags = 0x10;
    port->sms = QStringLiteral("79001112233");
    contact = port.get();
    screen = new ChatViewController(buddy, std::move(port), {});
    window->setRootScreen(new platform::ui::NavigationStack(screen));
    window->show();
    ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
    ASSERT_EQ(screen->inputPanel()->mode(), InputPanelMode::Sms);
    QTest::mouseClick(screen->inputPanel()->smsButton(), Qt::LeftButton);
    auto* entry = qobject_cast<uikit::KVModalTextInputController*>(screen->smsEntry());
    ASSERT_TRUE(entry);
    // The account's address has 15 characters, so 123 of the 140 are left for the text.
    EXPECT_EQ(entry->maxLength(), 140 - 15 - 2); // "me@example.test"
    // The entry takes the keyboard and says where the text goes.
    EXPECT_TRUE(waitUntil([&] { return entry->textView()->hasFocus(); }));
    const QList<QLabel*> labels = entry->findChildren<QLabel*>();
    // The number is stored without a "+" and shown with one. Only visible labels count, as the
    // user has to see where the text goes.
    EXPECT_TRUE(std::ranges::any_of(labels, [](const QLabel* l) {
        return l->isVisible() && l->text().contains(QStringLiteral("+79001112233"));
    }));
    entry->setText(QStringLiteral(" привет "));
    QTest::mouseClick(entry->doneButton(), Qt::LeftButton);
    ASSERT_EQ(contact->smses.size(), 1);
    EXPECT_EQ(contact->smses[0], qMakePair(QStringLiteral("привет"), QStringLiteral("+79001112233")));
}

TEST_F(ChatScreenTest, DraggingAnOpenPanelDownClosesItOrLetsItSpringBack) {
    ChatViewController* s = open();
    ChatInputPanel* panel = s->inputPanel();
    s->onSmileButtonClicked();
    QWidget* smiles = panel->contentPanel(InputPanelMode::Smiles);
    ASSERT_TRUE(smiles->isVisible());
    const QPoint start(smiles->width() - 8, smiles->height() - 6); // beside the emoticons
    // Presses at the start point and moves down in steps of 10, so a pull of 30 passes 10, 20 and
    // 30. The move events are built by hand to say that the left button is held, which is what
    // makes them a drag. Without `release` the pull stays under way and its middle can be looked
    // at.
    auto drag = [&](int dy, bool release) {
        QTest::mousePress(smiles, Qt::LeftButton, {}, start);
        for (int y = 10; y <= dy; y += 10) {
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, y)),
                             smiles->mapToGlobal(QPointF(start + QPoint(0, y))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(smiles, &move);
        }
        if (release) {
            QTest::mouseRelease(smiles, Qt::LeftButton, {}, start + QPoint(0, dy));
        }
    };
    drag(30, false);
    EXPECT_GT(s->panelDragDelta(), 0);
    // While the panel is being pulled its buttons let the mouse through, so the end of the pull
    // cannot count as a click on one. The lock must be gone after the release.
    EXPECT_TRUE(panel->smileButton()->testAttribute(Qt::WA_TransparentForMouseEvents)); // locked meanwhile
    QTest::mouseRelease(smiles, Qt::LeftButton, {}, start + QPoint(0, 30));
    EXPECT_EQ(s->panelDragDelta(), 0);
    EXPECT_EQ(panel->mode(), InputPanelMode::Smiles); // a short pull springs back
    EXPECT_FALSE(panel->smileButton()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // 120 points are enough to close the panel, where 30 were not.
    drag(120, true);
    EXPECT_EQ(panel->mode(), InputPanelMode::Text);
}

TEST_F(ChatScreenTest, AConferencesMembersAreAskedForOnceHoweverManyChatsOpen) {
    int asked = 0;
    for (int i = 0; i < 2; ++i) {
        auto port = std::make_unique<FakeContactPort>();
        port->conference = true;
        port->pidValue = QStringLiteral("me@example.test|mmp|room@conference.example.test");
        // The screen is built and destroyed in each round without being shown, so the asking
        // happens as it is made. What was already asked has to be remembered outside the screen,
        // since the first one is gone when the second is made.
        ChatViewController chat(buddy, std::move(port), {});
        asked += static_cast<FakeContactPort&>(chat.contact()).log.count(QStringLiteral("members"));
    }
    EXPECT_EQ(asked, 1);
}

TEST_F(ChatScreenTest, TheBackButtonCarriesTheUnreadCountOverAnotherChatOnly) {
    int unread = 4;
    // The badge reads its number from this static source and reads it again when the named
    // notification comes. The function refers to the local count, so the source is emptied at the
    // end.
    uikit::KVUnreadMessageBadge::setSource(
        {{QStringLiteral("test.unreadChanged")}, [&unread] { return unread; }});
    auto badge = [this] { return window->findChild<uikit::KVUnreadMessageBadge*>(); };
    ChatViewController* first = open();
    EXPECT_EQ(badge(), nullptr) << "the first screen of a stack has no back button";

    auto* second = new ChatViewController(buddy, std::make_unique<FakeContactPort>(), {});
    stack->push(second, false);
    ASSERT_TRUE(waitUntil([&] { return second->isAppeared() && badge(); }));
    EXPECT_EQ(badge()->badgeValue(), 4);
    // Changing the count alone does nothing; the notification posted next is what makes the badge
    // read it.
    unread = 7;
    platform::NotificationCenter::instance().post(QStringLiteral("test.unreadChanged"));
    EXPECT_EQ(badge()->badgeValue(), 7);

    stack->pop(false);
    ASSERT_TRUE(waitUntil([&] { return first->isAppeared(); }));
    // A popped screen is deleted later by the event loop. The pending deletions are carried out
    // now, or the search could still find the badge of the screen that has gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(badge(), nullptr);
    uikit::KVUnreadMessageBadge::setSource({});
}

TEST_F(ChatScreenTest, TabReachesTheBarTheMessagesAndEveryControlOfThePanel) {
    ChatViewController* s = open();
    QApplication::setActiveWindow(window.get());
    // Qt gives the keyboard focus only within the active window, so without this the Tab keys
    // would reach nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ChatTextView* text = s->inputPanel()->textView();
    text->setFocus();
    text->insertPlainText(QStringLiteral("привет"));
    QSet<QWidget*> visited; // where Tab lands, so the field counts only once Tab comes back to it
    // Thirty steps are meant to go round the whole chain and back to the field, wherever the chain
    // begins.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.insert(QApplication::focusWidget());
    }
    auto reached = [&](const QString& name) {
        return std::any_of(visited.cbegin(), visited.cend(),
                           [&](QWidget* w) { return w && w->objectName() == name; });
    };
    // The typed text shows the send button; leaving the field for the panel's buttons keeps it.
    for (const QString& name : {QStringLiteral("chatTextView"), QStringLiteral("smileButton"),
                                QStringLiteral("sendButton"), s->table()->objectName()}) {
        EXPECT_TRUE(reached(name)) << name.toStdString();
    }
    // The bar's buttons are recognised by their place inside the navigation bar and not by a name,
    // so any one of them will do.
    EXPECT_TRUE(std::any_of(visited.cbegin(), visited.cend(), [&](QWidget* w) {
        return w && stack->navigationBar()->isAncestorOf(w);
    })) << "the bar's buttons";
    EXPECT_EQ(text->toPlainText(), QStringLiteral("привет")) << "Tab moves on, it adds nothing";
}

// Folding the input panel to its bar keeps the typed text and the history's last row with the
// conversation; unfolding it brings the text back.
// A chat read at its end keeps its last message above the input panel whichever height the panel takes.
TEST_F(ChatScreenTest, TheLastMessageStaysAboveThePanelAsItGrows) {
    storeTexts(30);
    ChatViewController* s = open();
    ASSERT_TRUE(s->presenter());
    platform::ui::TableView* table = s->table();
    const int section = table->numberOfSections() - 1;
    const platform::ui::IndexPath last{section, table->numberOfRows(section) - 1};
    // The row's lower edge is given in the list's contents; less the scrolled offset it is the
    // place on the screen, which can be compared with the panel's upper edge.
    const auto lastBottom = [&] { return table->rectForRow(last).bottom() - table->contentOffset().y(); };
    ASSERT_TRUE(waitUntil([&] { return lastBottom() <= s->inputPanel()->y(); })) << "opened at its end";
    // The modes are gone through without closing the panel in between, so it changes height both
    // ways, and the list has to follow each change.
    for (const InputPanelMode mode :
         {InputPanelMode::Keyboard, InputPanelMode::Smiles, InputPanelMode::Share, InputPanelMode::Text}) {
        s->moveInputPanelToMode(mode);
        QCoreApplication::processEvents();
        EXPECT_LE(lastBottom(), s->inputPanel()->y()) << int(mode);
    }
    // The window loses height and the panel does not, so the list takes the whole loss; its end
    // must still be above the panel.
    window->resize(360, 480);
    QCoreApplication::processEvents();
    EXPECT_LE(lastBottom(), s->inputPanel()->y()) << "a lower window";
    // Made lower while another screen covered it (the call screen, after which the bar back to the call
    // takes the window's top).
    s->hide();
    window->resize(360, 436);
    QCoreApplication::processEvents();
    s->show();
    QCoreApplication::processEvents();
    EXPECT_LE(lastBottom(), s->inputPanel()->y()) << "made lower while covered";
}

TEST_F(ChatScreenTest, FoldingTheInputPanelKeepsTheInputWithTheConversation) {
    storeTexts(3);
    ChatViewController* s = open();
    ASSERT_TRUE(s->presenter());
    // The conversation is given an input state that keeps a row, because the screen writes a row
    // only where one is wanted.
    ConversationInputState kept;
    kept.keepsLastVisibleRow = true;
    contact->conversationInput = kept;
    s->moveInputPanelToMode(InputPanelMode::Keyboard);
    s->inputPanel()->textView()->setText(QStringLiteral("черновик"));
    // Going back to the Text mode is the folding, and that is when the field's text and the last
    // row are written. The row is the index of the last one, rowCount() - 1, and three messages
    // are enough for it to be kept.
    s->moveInputPanelToMode(InputPanelMode::Text);
    ASSERT_TRUE(contact->conversationInput->text);
    EXPECT_EQ(*contact->conversationInput->text, QStringLiteral("черновик"));
    EXPECT_EQ(contact->conversationInput->lastVisibleRow, s->presenter()->rowCount() - 1);
    EXPECT_EQ(contact->conversationInput->lastVisibleSection, 1);

    // The kept text is changed behind the screen's back, so finding it in the field shows that
    // unfolding reads the conversation and does not just show the field's old contents.
    contact->conversationInput->text = QStringLiteral("из истории");
    s->moveInputPanelToMode(InputPanelMode::Keyboard);
    EXPECT_EQ(s->inputPanel()->textView()->text(), QStringLiteral("из истории"));
}

namespace {

// A camera whose pictures and recordings the test gives.
class ScriptedCamera final : public chatcamera::Camera {
public:
    // Shared between the camera and the test. The screen owns the camera and deletes it, so the
    // test keeps this part to send pictures, set the recorded length and see afterwards whether
    // the camera was stopped.
    struct State {
        std::function<void(const QImage&)> onFrame;
        std::function<void(bool)> finished;
        qint64 recordedMs = 0;
        bool running = false;
        int stops = 0;
    };
    explicit ScriptedCamera(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // A camera that is deleted without stop() counts as stopped too, so `running` tells the test
    // in either case that it is no longer in use.
    ~ScriptedCamera() override { state_->running = false; }
    QString name() const override { return QStringLiteral("scripted"); }
    bool start(std::function<void(const QImage&)> onFrame) override {
        state_->onFrame = std::move(onFrame);
        state_->running = true;
        return true;
    }
    void stop() override {
        // Dropping the callback makes sure that no picture reaches a screen that has stopped its
        // camera.
        state_->onFrame = nullptr;
        state_->running = false;
    }
    bool canRecord() const override { return true; }
    bool startRecording(const QString&, std::function<void(bool)> finished) override {
        // Just remembers whom to tell. Nothing is written to the path, and the recording ends when
        // stopRecording() is called, with the length the test has set by then.
        state_->finished = std::move(finished);
        state_->recordedMs = 0;
        return true;
    }
    void stopRecording() override {
        ++state_->stops;
        // The callback is taken out before it is called, so a second stop reports nothing twice.
        // The recording counts as good only if it has some length.
        if (auto finished = std::exchange(state_->finished, nullptr)) {
            finished(state_->recordedMs > 0);
        }
    }
    qint64 recordedMs() const override { return state_->recordedMs; }

private:
    std::shared_ptr<State> state_;
};

// The camera source is static, so it is put back when the test ends, also after a failed ASSERT.
struct CameraSourceScope {
    ~CameraSourceScope() { chatcamera::setCameraSource({}, {}); }
};

} // namespace

TEST_F(ChatScreenTest, TakePhotoAndRecordVideoOpenTheCameraOrSayThereIsNone) {
    CameraSourceScope restore;
    ChatViewController* s = open();
    // The first function says whether there is a camera, the second makes one. With none, both
    // actions give the same alert and no capture screen is left behind.
    chatcamera::setCameraSource([] { return false; }, [] { return nullptr; });
    for (ChatAction action : {ChatAction::TakePhoto, ChatAction::RecordVideo}) {
        s->doActionWithType(action);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), QStringLiteral("Извините"));
        EXPECT_EQ(alert()->message(), QStringLiteral("На этом компьютере нет камеры"));
        EXPECT_EQ(s->captureScreen(), nullptr);
        alert()->dismiss(0, false);
    }

    auto state = std::make_shared<ScriptedCamera::State>();
    chatcamera::setCameraSource([] { return true; },
                                [state] { return std::make_unique<ScriptedCamera>(state); });
    s->doActionWithType(ChatAction::TakePhoto);
    CameraCaptureScreen* capture = s->captureScreen();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->mode(), CameraCaptureScreen::Mode::Photo);
    ASSERT_TRUE(waitUntil([&] { return state->running; }));
    // The shutter does nothing before the first picture; then it keeps the picture it shows.
    capture->shutterClicked();
    EXPECT_TRUE(capture->takenPhoto().isNull());
    QImage first(64, 48, QImage::Format_RGB32);
    first.fill(Qt::blue);
    // The test calls the screen's own callback, so a picture arrives exactly here and the checks
    // need no waiting.
    state->onFrame(first);
    capture->shutterClicked();
    EXPECT_EQ(capture->takenPhoto(), first);
    // Pictures that come after the shutter do not replace the taken one; Retake lets them in again.
    QImage second = first;
    second.fill(Qt::green);
    state->onFrame(second);
    EXPECT_EQ(capture->takenPhoto(), first);
    capture->retake();
    // After Retake a new picture is shown but not taken: the taken photo stays empty until the
    // shutter is used again.
    state->onFrame(second);
    EXPECT_TRUE(capture->takenPhoto().isNull());
    EXPECT_EQ(capture->lastFrame(), second);
    // Cancel leaves without sending, and the camera stops with the screen.
    capture->cancel();
    // Two things are waited for: the chat no longer has a capture screen, and the camera has been
    // stopped or deleted.
    ASSERT_TRUE(waitUntil([&] { return !s->captureScreen() && !state->running; }));
}

TEST(CameraCapture, AVideoStopsAtItsCapAndCountsWholeSecondsRoundedUp) {
    platform::FakeClockScope time;
    const struct {
        qint64 recordedMs;
        bool stopByHand;
        int seconds;
    } cases[] = {
        {61000, false, 61}, // stopped by the cap, sent as it is
        {60200, true, 61},  // 60.2 s counts as 61
        {12000, true, 12},
        {0, true, 0}, // an empty recording: nothing to send
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<ScriptedCamera::State>();
        QString recorded;
        // Starts at -1 because 0 is a valid result, the empty recording; a callback that did not
        // come would otherwise pass for it.
        int seconds = -1;
        CameraCaptureScreen::Callbacks callbacks;
        callbacks.videoRecorded = [&](const QString& path, int s) {
            recorded = path;
            seconds = s;
        };
        CameraCaptureScreen screen(CameraCaptureScreen::Mode::Video, std::make_unique<ScriptedCamera>(state),
                                   QStringLiteral("/tmp/clip.mp4"), callbacks);
        screen.resize(360, 640);
        screen.show();
        // No navigation stack holds this screen, so the test announces its appearance itself; the
        // camera has its picture callback after that, which the next check confirms.
        screen.beginAppearance(true, false);
        screen.endAppearance();
        ASSERT_TRUE(state->onFrame);
        state->onFrame(QImage(64, 48, QImage::Format_RGB32));
        screen.shutterClicked();
        ASSERT_TRUE(screen.isRecording());
        state->recordedMs = c.recordedMs;
        if (c.stopByHand) {
            screen.shutterClicked();
        } else {
            // Nobody presses the shutter here. The screen looks at the recorded length on a timer,
            // and 250 ms are enough for it to see 61000 and stop by itself.
            time.clock.advance(250);
        }
        EXPECT_FALSE(screen.isRecording()) << c.recordedMs;
        // One stop for either way of ending: the cap and the shutter must not both stop the same
        // recording. In the empty case the callback still comes, with the path and 0 seconds, and
        // whoever receives it has to decide that there is nothing to send.
        EXPECT_EQ(state->stops, 1) << c.recordedMs;
        EXPECT_EQ(seconds, c.seconds) << c.recordedMs;
        EXPECT_EQ(recorded, QStringLiteral("/tmp/clip.mp4"));
    }
    EXPECT_EQ(CameraCaptureScreen::kMaxVideoSeconds, 61);
}
