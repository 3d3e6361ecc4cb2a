// The contacts tab against both loopback networks: the two accounts' lists merge into one table with
// pictures and presence, the search field narrows it, a filter changes it at once, and names never
// become markup.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/core/appcore.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contactlist/cells/buddyimageview.h"
#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/contactlist/directory/searchuvodirectory.h"
#include "Classes/contactlist/list/contactlistviewcontroller.h"
#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/connectioninfohandler.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/location/older/locationcontroller.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/artwork/artwork.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using tivra::test::waitUntil;

namespace {

// Runs the tab against a loopback network with two stored accounts, one KVIM and one UVO. SetUp
// only prepares: the engine and the window start in show() or showInStack(), so a test can still
// change settings or add accounts first. Lists arrive over the network, which is why the tests
// wait for names instead of reading the table straight away.
class ContactListScreen : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::Artwork::install(); // as the app does: scheme pictures come from the artwork
        apptest::enterAppFolder(dir);
        // A failed ASSERT inside a helper returns from the helper alone. This check stops SetUp as
        // well, before the network starts on a folder that was not set up.
        ASSERT_FALSE(HasFatalFailure());
        QString error;
        ASSERT_TRUE(net.start(&error)) << error.toStdString();
        // The configuration has to name the loopback servers before the engine starts, since the
        // accounts connect as part of that start.
        ASSERT_TRUE(platform::Config::instance().parse(net.configText()));
        apptest::storeAccount(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"),
                              QStringLiteral("ivan-demo"));
        apptest::storeAccount(QStringLiteral("uvo"), QStringLiteral("alice"), QStringLiteral("alice-pass"));
    }
    // Goes from the user of a thing to the thing used: the window with its rows, then the engine,
    // then the servers, and last the folder. Stopping the engine first would leave rows on screen
    // whose accounts are going away.
    void TearDown() override {
        window.reset();
        AppCore::stop();
        net.stop();
        apptest::leaveAppFolder();
    }
    // Starts the engine and shows the tab in a window of the given size.
    ContactListViewController* show(QSize size = {360, 640}) {
        instant = std::make_unique<platform::ui::InstantAnimations>();
        AppCore::start();
        window = std::make_unique<platform::ui::Window>();
        screen = new ContactListViewController;
        window->setRootScreen(screen);
        window->resize(size);
        window->show();
        return screen;
    }
    // The same with the tab's screen at the root of a navigation stack.
    platform::ui::NavigationStack* showInStack() {
        instant = std::make_unique<platform::ui::InstantAnimations>();
        AppCore::start();
        window = std::make_unique<platform::ui::Window>();
        screen = new ContactListViewController;
        auto* stack = new platform::ui::NavigationStack(screen);
        window->setRootScreen(stack);
        window->resize(360, 640);
        window->show();
        return stack;
    }
    // Reads the names through the list controller that belongs to the table, since the main list
    // and the search results have separate ones. Rows without a contact are skipped, so the count
    // is one of contacts. The search controller is touched only when another table than the main
    // one is passed.
    QStringList rowNames(platform::ui::TableView* table) const {
        QStringList names;
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r)
                if (auto b = BuddyListController::buddyAt(
                        table == screen->tableView()
                            ? screen->listController()->objectAtIndexPath(platform::ui::IndexPath{s, r})
                            : screen->searchListController()->objectAtIndexPath(
                                  platform::ui::IndexPath{s, r})))
                    names << b->displayName();
        return names;
    }
    bool listed(const QString& name) { return rowNames(screen->tableView()).contains(name); }

    QTemporaryDir dir;
    testnet::TestNet net;
    // A pointer and not a plain member, so that animations become instant in show() and not when
    // the fixture is built. It is declared before the window and so is destroyed after it.
    std::unique_ptr<platform::ui::InstantAnimations> instant;
    std::unique_ptr<platform::ui::Window> window;
    ContactListViewController* screen = nullptr;
};

} // namespace

TEST_F(ContactListScreen, BothNetworksMergeWithPicturesAndPresenceAndSearchNarrowsThem) {
    show();
    // A KVIM contact and a UVO contact in one table.
    ASSERT_TRUE(waitUntil(
        [&] { return listed(QStringLiteral("Мария Смирнова")) && listed(QStringLiteral("Bob")); }, 20000))
        << rowNames(screen->tableView()).join(QLatin1Char(',')).toStdString();

    // Every visible row has its picture and its status icon.
    ASSERT_TRUE(waitUntil([&] { return !screen->tableView()->visibleCells().isEmpty(); }));
    for (platform::ui::TableCell* cell : screen->tableView()->visibleCells()) {
        auto* row = qobject_cast<KVContactCell*>(cell);
        // Stops at a cell of another type, because the lines below use the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->mainImage()->shownImage().isNull()) << row->accessibleName().toStdString();
        EXPECT_FALSE(row->boldLabel()->text().trimmed().isEmpty());
    }
    // The phone contact of the server's list is listed too.
    EXPECT_TRUE(listed(QStringLiteral("Бабушка"))) << rowNames(screen->tableView()).join(u',').toStdString();
    // The demo contacts' own pictures, cut square, take the default picture's place as they arrive; a
    // phone contact keeps the default one.
    const qint64 fallback = KVUserpicsController::shared()->defaultUserpic().cacheKey();
    // Returns the names of visible rows that still lack their own picture, so the same function
    // serves as the condition to wait for and as the failure message. A row counts as missing
    // while it shows the shared default image, told by its cache key, or a picture that is not 90
    // by 90.
    const auto ownPictures = [&] {
        QStringList missing;
        for (platform::ui::TableCell* cell : screen->tableView()->visibleCells()) {
            auto* row = qobject_cast<KVContactCell*>(cell);
            // Skipped because a phone contact rightly keeps the default picture; counted as
            // missing, it would make the wait run out.
            if (row->relatedBuddy() && row->relatedBuddy()->phoneContact())
                continue;
            const QImage shown = row->mainImage()->shownImage();
            if (shown.cacheKey() == fallback || shown.size() != QSize(90, 90))
                missing << cell->accessibleName();
        }
        return missing;
    };
    EXPECT_TRUE(waitUntil([&] { return ownPictures().isEmpty(); }, 20000))
        << ownPictures().join(',').toStdString();

    // Search: the results hold only what matches.
    screen->searchBar()->field()->setFocus();
    // Latin letters are typed and the match has a Cyrillic name, so the search does not depend on
    // the displayed spelling alone.
    QTest::keyClicks(screen->searchBar()->field(), QStringLiteral("mari"));
    // The search list controller may not exist yet when the wait begins. It is checked first, and
    // the names are read only once it is there.
    ASSERT_TRUE(waitUntil([&] {
        return screen->hasSearchListController() &&
               rowNames(screen->searchResultsTable()) == QStringList{QStringLiteral("Мария Смирнова")};
    }));
}

TEST_F(ContactListScreen, ARowMarksTheContactsVisibilityAndCallsOfAVideoOnlyContact) {
    show();
    // An online KVIM contact's row.
    const auto row = [&]() -> KVContactCell* {
        // Takes the first visible KVIM contact that can be called. Being able to take a call is
        // what makes it a useful start for the call icon checks.
        for (platform::ui::TableCell* cell : screen->tableView()->visibleCells())
            if (auto* contact = qobject_cast<KVContactCell*>(cell); contact && contact->relatedBuddy() &&
                                                                    contact->relatedBuddy()->isKVIM() &&
                                                                    contact->relatedBuddy()->canExecuteCall())
                return contact;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return row() != nullptr; }, 20000));
    KVContactCell* cell = row();
    const BuddyPtr buddy = cell->relatedBuddy();
    // The handle is copied out once, and the lambda below goes through it to the protocol's
    // contact to change it directly, without a server.
    const IMContactHandle handle = buddy->cim();
    // Sets the whole state at once. Both list flags are taken off before the new ones are put on,
    // otherwise the marks would add up from one case to the next. The accessor lives until the
    // lambda returns, so it is gone before the row is filled again.
    const auto set = [&](bool invisible, quint32 lists, bool voice, bool video) {
        IMContactHandle::SafeAccessAs<MMPContact> c(&handle);
        ASSERT_TRUE(c);
        invisible ? c->addFlags(ContactFlags::Invisible) : c->removeFlags(ContactFlags::Invisible);
        c->removeKvimFlags(KvimFlags::VisibleTo | KvimFlags::InvisibleTo);
        c->addKvimFlags(lists);
        c->setVoice(voice);
        c->setVideo(video);
    };
    // The corner mark follows the user's visible and invisible lists; a row without either has none.
    const QImage visible = BuddyImage::picture(QStringLiteral("visibility_visible"));
    const QImage invisible = BuddyImage::picture(QStringLiteral("visibility_invisible"));
    ASSERT_FALSE(visible.isNull());
    ASSERT_FALSE(invisible.isNull());
    // The invisible mark has two separate causes, the contact's own flag and the InvisibleTo list,
    // and each is tried without the other. The null pointer stands for a row with no mark.
    const struct {
        bool invisibleMark;
        quint32 lists;
        const QImage* corner;
    } marks[] = {{true, 0, &invisible},
                 {false, KvimFlags::InvisibleTo, &invisible},
                 {false, KvimFlags::VisibleTo, &visible},
                 {false, 0, nullptr}};
    for (const auto& m : marks) {
        set(m.invisibleMark, m.lists, false, true);
        // Fills the row directly, so each case is read at once instead of after a presence change
        // has made its way through the list.
        screen->configureCell(cell);
        const QImage shown = cell->cornerMarker()->shownImage();
        if (m.corner)
            EXPECT_EQ(shown, *m.corner) << m.invisibleMark << ' ' << m.lists;
        else
            EXPECT_TRUE(shown.isNull()) << m.lists;
        // She takes video calls only: the call icon all the same.
        EXPECT_FALSE(cell->rightInnerMarker()->shownImage().isNull());
    }
    // No calls at all: the call icon goes (she lists no phones).
    set(false, 0, false, false);
    screen->configureCell(cell);
    // A contact with a phone number can still be called that way and may keep the icon, so the
    // check applies to one without numbers.
    if (buddy->phoneNumbers().isEmpty()) {
        EXPECT_TRUE(cell->rightInnerMarker()->shownImage().isNull());
    }
}

TEST_F(ContactListScreen, SearchingOpeningAndAddingAreReportedAndATapLocksTheTabBar) {
    struct Event {
        QString type, subType;
        QVariantMap info;
        bool skipNext;
    };
    QList<Event> events;
    QList<bool> locks;
    // These handlers are static and capture locals of this test by reference, so they are all
    // cleared at the end; a later call would otherwise write into variables that are gone.
    ContactListViewController::setEventLogger(
        [&](const QString& t, const QString& st, const QVariantMap& i, bool skip) {
            events << Event{t, st, i, skip};
        });
    ContactListViewController::setLockTabBarHandler([&](bool locked) { locks << locked; });
    int opened = 0;
    ContactListViewController::setOpenChatHandler([&](const BuddyPtr&, platform::ui::Screen*) {
        ++opened;
        return true;
    });
    show();
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("Bob")); }, 20000));
    // Drops what was recorded while the tab came up, so that the list holds just the locks caused
    // by the taps below.
    locks.clear();
    // value() gives an empty event for an index past the end, so a missing event shows up as an
    // unequal text and not as a crash.
    const auto result = [&](int i) {
        return events.value(i).info.value(QStringLiteral("Result")).toString();
    };

    // A search left with text is cancelled, one left empty dismissed.
    platform::ui::SearchController* search = screen->searchController();
    // Opens the search twice, once with text typed and once without. Opening reports nothing: two
    // searches leave two events, one for each end.
    search->setActive(true);
    QTest::keyClicks(screen->searchBar()->field(), QStringLiteral("mari"));
    search->setActive(false);
    search->setActive(true);
    search->setActive(false);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].type + events[0].subType, QStringLiteral("ContactListSearch"));
    EXPECT_EQ(result(0), QStringLiteral("Cancel"));
    EXPECT_EQ(result(1), QStringLiteral("Dismiss"));

    // A tapped row locks the tab bar and reports the opening, leaving out the chat's own event.
    screen->didSelectRow(*screen->tableView(), platform::ui::IndexPath{0, 0});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(locks, QList<bool>{true});
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(result(2), QStringLiteral("Open"));
    // Zero because the row was tapped in the plain list, with no search text behind it.
    EXPECT_EQ(events[2].info.value(QStringLiteral("CharCount")).toInt(), 0);
    EXPECT_TRUE(events[2].skipNext);
    // A chat that does not open leaves the tabs free.
    ContactListViewController::setOpenChatHandler(
        [](const BuddyPtr&, platform::ui::Screen*) { return false; });
    screen->didSelectRow(*screen->tableView(), platform::ui::IndexPath{0, 0});
    // The lock is set before the chat is opened, so a chat that fails to open has to take it back.
    // The second tap adds true and then false to the first one's true.
    EXPECT_EQ(locks, (QList<bool>{true, true, false}));

    // The add button.
    auto* plus = screen->findChild<platform::ui::BarItem*>(QStringLiteral("contactListAdd"));
    ASSERT_NE(plus, nullptr);
    // An empty handler takes the press, so no other screen has to be opened for the event to be
    // reported.
    ContactListViewController::setAddContactHandler([](platform::ui::Screen*) {});
    plus->trigger();
    // Two searches, two row taps and this press. The tap whose chat did not open was reported too,
    // as the fourth event.
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(events[4].type + events[4].subType, QStringLiteral("SearchSearchButtonClick"));
    ContactListViewController::setAddContactHandler({});
    ContactListViewController::setOpenChatHandler({});
    ContactListViewController::setEventLogger({});
    ContactListViewController::setLockTabBarHandler({});
}

TEST_F(ContactListScreen, TheStagesOfAConnectionReachTheAppAsTexts) {
    QStringList stages;
    QObject context;
    // Observing starts before show(), because the first stages may be posted while the engine is
    // still starting.
    platform::NotificationCenter::instance().observe(
        kShowLogNotification, &context, [&](const platform::Notification& n) {
            stages << n.userInfo.value(QStringLiteral("text")).toString();
        });
    show();
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("Bob")); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !stages.isEmpty(); }, 5000));
}

TEST_F(ContactListScreen, TheOnlineFilterChangesTheListAtOnce) {
    show();
    ASSERT_TRUE(waitUntil(
        [&] { return listed(QStringLiteral("Ольга Попова")) && listed(QStringLiteral("Bob")); }, 20000));
    // Everything of both accounts is listed.
    ASSERT_TRUE(waitUntil([&] {
        // The baseline is taken when the list has finished recalculating and has as many rows as
        // the merged list has contacts. Taken earlier, while contacts still arrive, it would be
        // too small for the comparisons below.
        return !screen->listController()->isRecalculating() &&
               rowNames(screen->tableView()).size() ==
                   ProfilesManager::shared()->compositeList()->buddies().size();
    }));
    const int all = int(rowNames(screen->tableView()).size());
    // The setting is stored first and the notification posted after it: the notification carries
    // no value, so the new one must be in place by then.
    platform::UserDefaults::standard().setValue(kContactListOnlineOnlyKey, true);
    platform::NotificationCenter::instance().post(QStringLiteral("KVContactListFilterChangedNotification"));
    // Nobody else is signed in on the loopback network but the echo contact.
    ASSERT_TRUE(waitUntil([&] { return int(rowNames(screen->tableView()).size()) < all; }));
    for (const QString& name : rowNames(screen->tableView()))
        EXPECT_NE(name, QStringLiteral("Ольга Попова"));
    // Two settings change under one notification. The list must come back to full length while it
    // splits into groups, and the equal count shows that grouping loses no contact and lists none
    // twice.
    platform::UserDefaults::standard().setValue(kContactListShowGroupsKey, true);
    platform::UserDefaults::standard().setValue(kContactListOnlineOnlyKey, false);
    platform::NotificationCenter::instance().post(QStringLiteral("KVContactListFilterChangedNotification"));
    ASSERT_TRUE(waitUntil([&] { return screen->tableView()->numberOfSections() > 1; }));
    EXPECT_EQ(int(rowNames(screen->tableView()).size()), all);
}

TEST_F(ContactListScreen, RowsFitTheWindowAtEverySize) {
    platform::UserDefaults::standard().setValue(kContactListShowGroupsKey, true);
    show();
    ASSERT_TRUE(waitUntil(
        [&] { return listed(QStringLiteral("Мария Смирнова")) && listed(QStringLiteral("Bob")); }, 20000));
    // With the variable unset the test only measures. When it names a folder, a picture of the
    // window is saved for each size and for the compact mode.
    const QString shots = qEnvironmentVariable("TIVRA_SHOT_DIR");
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        window->resize(size);
        // A resize reaches the rows through later layout passes. Waiting until the first row is as
        // wide as the viewport keeps the checks from measuring the geometry of the previous size.
        ASSERT_TRUE(waitUntil([&] {
            return !screen->tableView()->visibleCells().isEmpty() &&
                   screen->tableView()->visibleCells().first()->width() ==
                       screen->tableView()->viewport()->width();
        }));
        QCoreApplication::processEvents();
        for (platform::ui::TableCell* cell : screen->tableView()->visibleCells()) {
            auto* row = qobject_cast<KVContactCell*>(cell);
            ASSERT_NE(row, nullptr);
            const int right = row->contentView()->width();
            for (QLabel* label : {row->boldLabel(), row->regularLabel(), row->additionalLabel()}) {
                // Empty labels are left out, since their geometry shows nothing and need not fit
                // anything.
                if (label->text().trimmed().isEmpty())
                    continue;
                const QRect g = label->geometry();
                // Inside the row, tall enough for its font, never over the status icon.
                EXPECT_LE(g.right(), right) << label->text().toStdString() << " at " << size.width();
                EXPECT_GE(g.height(), label->fontMetrics().height()) << label->text().toStdString();
                // The icon limits a label only when it is drawn; a marker without a picture may be
                // covered.
                if (!row->rightOuterMarker()->shownImage().isNull()) {
                    EXPECT_LE(g.right(), row->rightOuterMarker()->geometry().left())
                        << label->text().toStdString();
                }
            }
        }
        if (!shots.isEmpty())
            window->grab().save(
                QStringLiteral("%1/contacts-%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
    }
    // Compact rows: the status icon takes the avatar's place.
    platform::UserDefaults::standard().setValue(kContactListCompactModeKey, true);
    platform::NotificationCenter::instance().post(QStringLiteral("KVContactListFilterChangedNotification"));
    // The compact height is asked of the cell class, so the wait ends when the rows have really
    // been laid out again, not merely when the setting is stored.
    ASSERT_TRUE(waitUntil([&] {
        const auto cells = screen->tableView()->visibleCells();
        return !cells.isEmpty() && cells.first()->height() == KVContactCell::heightForCompactness(1);
    }));
    if (!shots.isEmpty())
        window->grab().save(QStringLiteral("%1/contacts-compact.png").arg(shots));
}

// The opposite of the test with an add handler: none is set here, so the button falls back to the
// directory search and pushes it on the stack the tab stands in.
TEST_F(ContactListScreen, ThePlusButtonOpensTheDirectorySearchWhenNoOtherScreenTakesIt) {
    platform::ui::NavigationStack* stack = showInStack();
    // The bar button is looked up by its object name, so the view has to be loaded before
    // findChild() can find it.
    screen->loadViewIfNeeded();
    auto* plus = screen->findChild<platform::ui::BarItem*>(QStringLiteral("contactListAdd"));
    ASSERT_NE(plus, nullptr);
    plus->trigger();
    ASSERT_TRUE(waitUntil([&] { return stack->screens().size() == 2; }));
    EXPECT_NE(qobject_cast<SearchUvoDirectoryViewController*>(stack->top()), nullptr);
    ASSERT_TRUE(waitUntil([&] { return stack->top()->isAppeared(); }));
    // Goes back without animation and waits until the list has appeared again, so the test does
    // not end in the middle of a transition.
    stack->pop(false);
    ASSERT_TRUE(waitUntil([&] { return stack->screens().size() == 1 && screen->isAppeared(); }));
}

// The row's info button (one of its swipe buttons) pushes the contact's card; a cell that is no row of
// the table finds nobody and opens nothing.
TEST_F(ContactListScreen, TheInfoButtonOfARowOpensThatContactsCard) {
    std::shared_ptr<Buddy> shown;
    // The factory keeps the contact it was asked for and returns a plain screen with a name of its
    // own. The test can then tell that the pushed screen came from here and whom it was made for.
    ContactListViewController::setCardFactory([&](const std::shared_ptr<Buddy>& buddy) {
        shown = buddy;
        auto* card = new platform::ui::Screen;
        card->setObjectName(QStringLiteral("cardStandIn"));
        return card;
    });
    platform::ui::NavigationStack* stack = showInStack();
    KVContactCell* maria = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Runs at every poll, as rows are created while contacts arrive. The pointer is set
            // when a row with her name is among the visible ones.
            for (platform::ui::TableCell* cell : screen->tableView()->visibleCells())
                if (auto* row = qobject_cast<KVContactCell*>(cell);
                    row && row->relatedBuddy() && row->relatedBuddy()->displayName() == "Мария Смирнова")
                    maria = row;
            return maria != nullptr;
        },
        20000));
    // A cell that was never in the table has no row to look up. The stack must still hold one
    // screen directly after the call.
    KVContactCell stray;
    screen->infoButtonPressedInCell(&stray);
    EXPECT_EQ(stack->screens().size(), 1);
    screen->infoButtonPressedInCell(maria);
    ASSERT_TRUE(waitUntil([&] { return stack->screens().size() == 2; }));
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("cardStandIn"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->displayName(), QStringLiteral("Мария Смирнова"));
    // The factory refers to a local variable, so it must not outlive the test.
    ContactListViewController::setCardFactory(nullptr);
}

TEST_F(ContactListScreen, FoldedGroupsStayFolded) {
    platform::UserDefaults::standard().setValue(kContactListShowGroupsKey, true);
    show();
    ASSERT_TRUE(waitUntil(
        [&] { return listed(QStringLiteral("Мария Смирнова")) && listed(QStringLiteral("Bob")); }, 20000));
    // Finds the group by its title and not by its number, because sections may move as contacts
    // arrive. Folded means two things here: the flag is set and the section reports no rows. A
    // title not found counts as not folded, so the caller goes on waiting.
    auto foldedNamed = [&](const QString& name) {
        BuddyListController* m = screen->listController();
        for (int s = 0; s < m->numberOfSections(); ++s)
            if (m->valueForSection(s).toString() == name)
                return m->sectionAtIndexIsFolded(s) && m->numberOfRowsInSection(s) == 0;
        return false;
    };
    const QString first = screen->listController()->valueForSection(0).toString();
    screen->foldSection(0);
    ASSERT_TRUE(waitUntil([&] { return foldedNamed(first); }));
    // The saved setting holds titles, which is what lets another screen find the same group even
    // if its number has changed.
    EXPECT_EQ(platform::UserDefaults::standard().value(kContactListFoldedSectionsKey).toStringList(),
              QStringList{first});
    // A new tab (as after a restart) starts with that group folded.
    window.reset();
    // Only the window and the screen are made anew; the engine keeps running. The fold can
    // therefore come back only through what was saved, since the old controller is gone with its
    // window.
    window = std::make_unique<platform::ui::Window>();
    screen = new ContactListViewController;
    window->setRootScreen(screen);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return foldedNamed(first); }, 20000));
}

TEST_F(ContactListScreen, ThePlusButtonCountsPendingAuthorizationRequests) {
    auto* kvim = net.service<testnet::kvim::KvimServer>(QStringLiteral("kvim"));
    ASSERT_TRUE(kvim);
    // The loopback server must know nina before the engine starts and signs her in. She is a third
    // account in the same app, which lets the test play both sides of the request.
    kvim->addAccount(QStringLiteral("nina@example.test"), QStringLiteral("nina-demo"));
    apptest::storeAccount(QStringLiteral("kvim"), QStringLiteral("nina@example.test"),
                          QStringLiteral("nina-demo"));
    show();
    uikit::KVBarButton* plus = uikit::barButtonOf(screen->rightItem());
    ASSERT_TRUE(plus);
    auto* badge = qobject_cast<uikit::KVUnreadAuthorizationRequestBadge*>(plus->badge());
    ASSERT_TRUE(badge);
    ProfilesManager* m = ProfilesManager::shared();
    const AccountPtr nina = m->profileForUid(QStringLiteral("nina@example.test"), QStringLiteral("kvim"));
    ASSERT_TRUE(nina);
    // Both sides must be online before the request is sent: nina to send it and the profile at
    // index 0 to receive it. The badge is read as 0 first, so the 1 at the end comes from this
    // request.
    ASSERT_TRUE(waitUntil([&] { return m->profileAtIndex(0)->isConnected() && nina->isConnected(); }, 20000));
    EXPECT_EQ(badge->badgeValue(), 0);

    // A stranger asks Ivan to let her in.
    static_cast<OBJCMMP_Profile*>(nina.get())
        ->requestAuth(QStringLiteral("ivan@example.test"), QStringLiteral("Добавь меня"), false);
    EXPECT_TRUE(waitUntil([&] { return badge->badgeValue() == 1; }, 10000));
}

// Removing an account while its contacts are shown, in the list and in the search results: a contact that
// a row (or a chat) still holds answers without its account, never through the freed one, and the
// account's contacts leave both tables while the other account's stay.
TEST_F(ContactListScreen, RemovingAnAccountWhileItsContactsAreShown) {
    show();
    ASSERT_TRUE(waitUntil(
        [&] { return listed(QStringLiteral("Мария Смирнова")) && listed(QStringLiteral("Bob")); }, 20000));
    // The search is opened first so that Bob stands in two tables when his account goes: the main
    // list and the results.
    screen->searchBar()->field()->setFocus();
    QTest::keyClicks(screen->searchBar()->field(), QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] {
        return screen->hasSearchListController() &&
               rowNames(screen->searchResultsTable()).contains(QStringLiteral("Bob"));
    }));
    ProfilesManager* manager = ProfilesManager::shared();
    AccountPtr uvo;
    for (int i = 0; i < manager->profilesCount(); ++i)
        if (manager->profileAtIndex(i)->isUVO())
            uvo = manager->profileAtIndex(i);
    ASSERT_TRUE(uvo);
    // This shared pointer keeps Bob's object alive beyond his account, as a row or an open chat
    // would. The checks at the end question the object in that state.
    BuddyPtr bob;
    for (const BuddyPtr& b : manager->compositeList()->buddies())
        if (b->displayName() == QLatin1String("Bob"))
            bob = b;
    ASSERT_TRUE(bob);
    // Noted while the account still exists, to compare afterwards: the contact must keep its
    // profile id although the profile is gone.
    const QString pid = bob->pid();
    // Serves as an identity for hasProfile() alone. The test does not read through it, as the
    // object may be freed once the removal is through.
    IIMProfile* core = uvo->cpp_profile();

    manager->doRemoveProfile(uvo);
    // The test's own reference would keep the account object alive and hide an access to a freed
    // one, so it is given up before the waiting starts.
    uvo.reset();
    // Rows are filled again while the account goes and once it has gone: presence changes and the list's
    // own refreshes read the contacts that the rows still hold.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Posted at each poll, so presence changes fall before, during and after the removal.
            // Each makes the lists look at a contact whose account is on its way out.
            platform::NotificationCenter::instance().post(kBuddyPresenceChangedNotification, bob.get());
            return !IMProfilesManager::instance()->hasProfile(core);
        },
        20000));
    platform::NotificationCenter::instance().post(kBuddyPresenceChangedNotification, bob.get());
    EXPECT_TRUE(
        waitUntil([&] { return !rowNames(screen->searchResultsTable()).contains(QStringLiteral("Bob")); }));
    // The list behind the search is brought up to date when the search ends.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !listed(QStringLiteral("Bob")); }));
    // Without its account the contact answers with null pointers and false, and not with
    // leftovers. Only the id noted earlier stays the same.
    EXPECT_EQ(bob->pim(), nullptr);
    EXPECT_EQ(bob->profile(), nullptr);
    EXPECT_EQ(bob->pid(), pid);
    EXPECT_FALSE(bob->isVAV());
    EXPECT_TRUE(listed(QStringLiteral("Мария Смирнова")));
}

// A row's label keeps its text's width; a new text or font is measured anew.
// With the distance setting on and an own position known, a contact who shares a position reads how
// far away it is instead of its status, and own moves change it; a contact who shares none keeps its
// status, and so does everyone once the setting is off.
TEST_F(ContactListScreen, ADistanceLineFollowsTheOwnPositionForContactsWhoShareOne) {
    platform::UserDefaults::standard().setValue(kContactListSortGeoDistKey, true);
    // The own position is known before the tab is shown, so the first fill of the rows already has
    // it. No contact shares a position yet, so the rows still read their status.
    LocationController::setCachedLocation(DeviceLocation{{55.7558, 37.6176}});
    show();
    ASSERT_TRUE(waitUntil(
        [&] { return listed(QStringLiteral("Мария Смирнова")) && listed(QStringLiteral("Ольга Попова")); },
        20000));
    BuddyPtr maria;
    for (const BuddyPtr& b : ProfilesManager::shared()->compositeList()->buddies())
        if (b->displayName() == QStringLiteral("Мария Смирнова"))
            maria = b;
    ASSERT_TRUE(maria);
    // Reads the line as drawn in the visible row. A missing row gives a text of its own, so it
    // cannot be mistaken for an empty status in a failure message.
    const auto line = [&](const QString& name) {
        for (platform::ui::TableCell* cell : screen->tableView()->visibleCells())
            if (auto* row = qobject_cast<KVContactCell*>(cell); row && row->accessibleName() == name)
                return row->additionalLabel()->text();
        return QStringLiteral("(no row)");
    };
    const QString olgaStatus = line(QStringLiteral("Ольга Попова"));
    ASSERT_FALSE(olgaStatus.isEmpty());
    // Saved from the contact before she shares a position, because the row is to return to exactly
    // this text when the setting goes off.
    const QString mariaStatus = maria->statusTitle();

    // 0.01 degrees of latitude north: 1.1 km.
    maria->updatePartialInfoAndNotifyPresenceChange(
        {{QStringLiteral("latitude"), 55.7658}, {QStringLiteral("longitude"), 37.6176}});
    // A degree of latitude is about 111.2 km, so 0.01 of it is about 1112 m and reads as 1.1 km.
    // The longitudes are equal, so they add nothing.
    EXPECT_TRUE(waitUntil([&] {
        return line(QStringLiteral("Мария Смирнова")) == QStringLiteral("в 1.1 км");
    })) << line(QStringLiteral("Мария Смирнова")).toStdString();
    EXPECT_EQ(line(QStringLiteral("Ольга Попова")), olgaStatus);

    // A move 20 m short of her: the list hears of it and reads the new distance.
    LocationController::setCachedLocation(DeviceLocation{{55.7658 - 20.5 / 111195, 37.6176}});
    // The own position now lies 20.5 / 111195 of a degree south of hers, which is 20.5 m, and the
    // line shows whole metres: 20. Maria's own data did not change, so this notification is what
    // makes the row read the distance again.
    platform::NotificationCenter::instance().post(kOwnLocationChangedNotification);
    EXPECT_TRUE(waitUntil([&] { return line(QStringLiteral("Мария Смирнова")) == QStringLiteral("в 20 м"); }))
        << line(QStringLiteral("Мария Смирнова")).toStdString();
    EXPECT_EQ(line(QStringLiteral("Ольга Попова")), olgaStatus);

    screen->listController()->setLocationSort(false);
    // An empty update changes no data and only announces a presence change, which makes her row be
    // filled again, now without distances.
    maria->updatePartialInfoAndNotifyPresenceChange({});
    EXPECT_TRUE(waitUntil([&] { return line(QStringLiteral("Мария Смирнова")) == mariaStatus; }))
        << line(QStringLiteral("Мария Смирнова")).toStdString();
    platform::UserDefaults::standard().setValue(kContactListSortGeoDistKey, false);
}

TEST(ElidingRowLabel, ElidesWhatItsTextAndFontNoLongerFit) {
    ElidingLabel label;
    QFont small;
    small.setPixelSize(12);
    label.setFont(small);
    label.setText(QStringLiteral("Anna"));
    // The width is exactly what "Anna Karenina" needs at 12 pixels. That text must therefore still
    // fit in the fourth step, and the same text at 24 must not.
    label.resize(QFontMetrics(small).horizontalAdvance(QStringLiteral("Anna Karenina")), 20);
    const struct {
        const char* text;
        int pixelSize;
        bool elided;
    } steps[] = {
        {"Anna", 12, false},          {"Anna Karenina, at the station", 12, true}, // a longer text
        {"Anna", 12, false},                                                       // and back
        {"Anna Karenina", 12, false}, {"Anna Karenina", 24, true}, // the same text in a larger font
    };
    for (const auto& step : steps) {
        QFont f;
        f.setPixelSize(step.pixelSize);
        label.setFont(f);
        label.setText(QString::fromUtf8(step.text));
        // Compares the label's width with one measured afresh. A width kept from the step before
        // would differ, most clearly in the last step, where the text is the same and just the
        // font has changed.
        EXPECT_EQ(label.textAdvance(), QFontMetrics(f).horizontalAdvance(label.text())) << step.text;
        EXPECT_EQ(label.isElided(), step.elided) << step.text << " at " << step.pixelSize;
    }
}

TEST(ContactRow, ASelectedRowDrawsItsNamesStatusAndSearchMarksInTheSelectedTextColour) {
    KVContactCell row;
    row.resize(360, KVContactCell::heightForCompactness(0));
    row.boldLabel()->setText(QStringLiteral("Ольга"));
    row.regularLabel()->setText(QStringLiteral("Попова"));
    row.additionalLabel()->setText(QStringLiteral("Не в сети"));
    // A grey given to the status label's palette, as the list does for its own colours. Selecting
    // the row must cover it for a while without losing it.
    const QColor status(148, 148, 148);
    QPalette pal = row.additionalLabel()->palette();
    pal.setColor(QPalette::WindowText, status);
    row.additionalLabel()->setPalette(pal);
    row.setHighlightColor(QColor(0xFF, 0xE8, 0x8C));
    row.setStringToHighlight(QStringLiteral("ольг"));
    const QColor selectedText =
        platform::ui::Style::current().color(platform::ui::StyleColor::CellSelectedText);
    // Asks the palette through the label's own foreground role, so it returns the colour the text
    // is drawn in whichever role that is.
    auto shown = [](QLabel* l) { return l->palette().color(l->foregroundRole()); };
    // Draws the row into an image and looks for one pixel of exactly the mark's colour. This tests
    // what is painted and not a stored flag. The row need not be shown, since grab() renders it
    // anyway.
    auto marked = [&] {
        const QImage image = row.grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == row.highlightColor())
                    return true;
        return false;
    };

    // The search text is in lower case and the name starts with a capital, so a mark here also
    // shows that case does not matter.
    EXPECT_TRUE(marked());
    EXPECT_EQ(shown(row.additionalLabel()), status);
    row.setSelected(true);
    EXPECT_FALSE(marked()) << "the light mark stays behind the letters on the selected colour";
    // All three labels are checked, because the status has a colour of its own while the names do
    // not: it must give way to the selected colour too.
    for (QLabel* l : {row.boldLabel(), row.regularLabel(), row.additionalLabel()})
        EXPECT_EQ(shown(l), selectedText) << l->text().toStdString();
    row.setSelected(false);
    EXPECT_TRUE(marked());
    EXPECT_EQ(shown(row.additionalLabel()), status); // the list's own colour comes back
}

TEST(AvatarView, AnIconNotAtHandIsFetchedAndShownWhenItArrives) {
    platform::FakeClockScope fake;
    // Downloads are refused, so the address stays in the queue and no request can race with the
    // answer given by hand further down. The predicate is static and is reset at the end.
    BuddyImage::setDownloadsAllowed([] { return false; });
    const QString url = QStringLiteral("https://127.0.0.1:9/view-icon");
    auto ann = std::make_shared<Buddy>(QStringLiteral("view-icon"), IMContactHandle());
    ann->updateInfo({{QStringLiteral("buddyIcon"), url}});
    BuddyImageView view;
    view.resize(45, 45);
    view.setBuddy(ann);
    // Until the picture is there the view names the default icon as its current one, and not the
    // address it waits for. Otherwise the later arrival would look like no change.
    EXPECT_EQ(view.currentIconURI(), kDefaultAvatarIcon);
    EXPECT_TRUE(BuddyImage::isURLInQueue(url));
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    // Plays the end of the download with the bytes made above. setBuddy() is not called again, so
    // the view has to hear of the arrival by itself.
    BuddyImage::onIconDownloaded(ann, url, png, false);
    EXPECT_EQ(view.currentIconURI(), url);
    EXPECT_EQ(view.shownImage().pixelColor(2, 2), QColor(Qt::green));
    BuddyImage::setDownloadsAllowed({});
}

TEST(AvatarView, APhoneContactWithoutAnIconShowsItsAddressBookPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    QFile book(dir.filePath(QStringLiteral("book.vcf")));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    // Writes a one-entry address book whose photo is embedded as base64, so the blue picture can
    // come from nowhere but this file. The telephone number equals the first contact's id.
    book.write(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Phone\r\nTEL:+79160000001\r\nPHOTO;ENCODING=b;TYPE=PNG:" +
        png.toBase64() + "\r\nEND:VCARD\r\n");
    book.close();
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey, book.fileName());

    // Makes a contact of user type "sms" with an address book name and no icon address, the case
    // in which the view turns to the address book.
    const auto phoneContact = [](const QString& uid, const QString& name) {
        auto buddy = std::make_shared<Buddy>(uid, IMContactHandle());
        buddy->updateInfo(
            {{QStringLiteral("userType"), QStringLiteral("sms")}, {QStringLiteral("abContactName"), name}});
        return buddy;
    };
    BuddyImageView view;
    view.resize(45, 45);
    view.setBuddy(phoneContact(QStringLiteral("+79160000001"), QStringLiteral("Anna Phone")));
    // The picture may come after setBuddy() has returned, so its colour is waited for. A pixel in
    // the middle is read, away from the edges that scaling or rounding could change.
    ASSERT_TRUE(waitUntil([&] { return view.shownImage().pixelColor(4, 4) == QColor(Qt::blue); }));
    // An address book picture has no address: the current icon is neither a URL nor the default,
    // and the empty text tells these cases apart.
    EXPECT_TRUE(view.currentIconURI().isEmpty());
    // One the book does not picture keeps the default avatar.
    view.setBuddy(phoneContact(QStringLiteral("+79160000002"), QStringLiteral("Vera Phone")));
    EXPECT_EQ(view.currentIconURI(), kDefaultAvatarIcon);
    EXPECT_EQ(view.shownImage(), BuddyImage::defaultAvatar());
    // The setting is taken back because the temporary folder goes away with the test, and a later
    // one would find a path to a deleted file.
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey, QVariant());
}
