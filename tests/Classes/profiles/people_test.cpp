// Finding people, adding them, answering their requests and their cards, against the loopback KVIM
// network: a typed number found through the gateway and added only once the server acknowledges it, a
// refused key, an empty answer, the card's rows, group change and write button, and a stranger's
// request thrown away or accepted.
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/contactlist/list/contactlistviewcontroller.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/group.h"
#include "Classes/profiles/card/anketa.h"
#include "Classes/profiles/card/contactcard.h"
#include "Classes/profiles/card/micropostcontroller.h"
#include "Classes/profiles/conference/conferencepicker.h"
#include "Classes/profiles/cover/coverphoto.h"
#include "Classes/profiles/phones/buddyphonenumbers.h"
#include "Classes/profiles/search/addcontactcontroller.h"
#include "Classes/profiles/search/directoryforms.h"
#include "Classes/profiles/search/foundpeople.h"
#include "Classes/profiles/search/questionnaire.h"
#include "Classes/profiles/search/searchscreens.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/controls.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "testnet/kvim/kvimserver.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace profiles;
using tivra::test::waitUntil;

namespace {

// The rows show how loose the rules are. Leading zeros are fine in a number. An address needs
// something before its one @ and a dot after it, so "a.b@c" fails because its dot comes too early,
// while "a@b." passes with nothing after the dot.
TEST(PeopleSearchText, UinsAndAddresses) {
    const struct {
        const char* text;
        bool uin;
        bool email;
    } cases[] = {
        {"", false, false},      {"123456", true, false},
        {"007", true, false},    {"12a", false, false},
        {"a@b.c", false, true},  {"@b.c", false, false},
        {"a.b@c", false, false}, {"a@b.c@d", false, false},
        {"a@b.", false, true},   {"ivan@example.test", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUin(QString::fromLatin1(c.text)), c.uin) << c.text;
        EXPECT_EQ(isEmail(QString::fromLatin1(c.text)), c.email) << c.text;
    }
    // A login starts with a letter; dots, underscores, hyphens and digits may follow. "7bob" and
    // "_bob" fail on their first character, the other refused ones on a space, an @ or a
    // semicolon, and an empty text is no login either.
    for (const char* login : {"bob", "alice.w", "Carol_7", "a-b"}) {
        EXPECT_TRUE(isLogin(QString::fromLatin1(login))) << login;
    }
    for (const char* other : {"", "7bob", "bob smith", "bob@", "_bob", "bob;drop"}) {
        EXPECT_FALSE(isLogin(QString::fromLatin1(other))) << other;
    }
}

// The number handed to the dialler is built from the digits of the text, with a plus kept only at
// the very start. A text without digits gives an empty string, whether or not it has a plus.
TEST(PeopleSearchText, OnlyDigitsAndALeadingPlusReachTheDialler) {
    EXPECT_EQ(ProfileInfoViewController::dialableNumber(QStringLiteral("+7 (912) 345-67-89")),
              QStringLiteral("+79123456789"));
    // The letters and signs after 8912 hold no digit, so nothing of them is left.
    EXPECT_EQ(ProfileInfoViewController::dialableNumber(QStringLiteral("8912;rm -rf /")),
              QStringLiteral("8912"));
    // A plus in the middle is dropped like any other sign, and the digits around it join up.
    EXPECT_EQ(ProfileInfoViewController::dialableNumber(QStringLiteral("1+2")), QStringLiteral("12"));
    EXPECT_TRUE(ProfileInfoViewController::dialableNumber(QStringLiteral("+")).isEmpty());
    EXPECT_TRUE(ProfileInfoViewController::dialableNumber(QStringLiteral("x")).isEmpty());
}

TEST(PeopleSearchResults, AGatewayMemberFoundByBothNetworksIsShownOnceAndAnswersMatchTheirOwnSearch) {
    auto buddy = [](const char* uid) {
        return std::make_shared<Buddy>(QString::fromLatin1(uid), IMContactHandle());
    };
    const QList<BuddyPtr> kvim{buddy("123456@uin.uvo"), buddy("ivan@example.test")};
    // The second list's 123456 is dropped as a repeat and 777 is appended, so two and two give
    // three, with the KVIM people first. The size is asserted before the last entry is read.
    const QList<BuddyPtr> merged = mergeSearchResults(kvim, {buddy("123456"), buddy("777")});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged.last()->uid(), QStringLiteral("777"));

    SearchIds ids;
    ids.uvo = 7;
    // A KVIM answer is compared with the KVIM id only, whatever the UVO search's id.
    EXPECT_FALSE(ids.take({{"protocol", "mmp"}, {"opid", 7u}}));
    // The protocol fits but 8 is not the running search's id 7, so this answer belongs to some
    // other search and is refused.
    EXPECT_FALSE(ids.take({{"protocol", "vav"}, {"opid", 8u}}));
    // Protocol and id both fit, so the answer is taken and its people are kept in the results of
    // that network.
    EXPECT_TRUE(ids.take(
        {{"protocol", "vav"}, {"opid", 7u}, {"results", QVariantList{QVariant::fromValue(kvim.first())}}}));
    EXPECT_EQ(ids.uvoResults.size(), 1);
    // Zero stands for no search started. An answer with id 0 equals the unset id, and must be
    // refused all the same.
    SearchIds none;
    EXPECT_FALSE(none.take({{"protocol", "mmp"}, {"opid", 0u}}));
}

// Three rules apply in turn: a group named exactly "general", then one whose name contains it,
// then the first of the list. In the first case the exact name wins from third place over "General
// stuff" in second. The Russian word for the group counts as well, and an empty list gives no
// group.
TEST(PeopleAdding, TheDefaultGroupIsNamedGeneralOrContainsItElseTheFirst) {
    auto groups = [](std::initializer_list<const char*> names) {
        QList<GroupPtr> out;
        for (const char* n : names) {
            out << std::make_shared<Group>(QVariantMap{{QStringLiteral("name"), QString::fromUtf8(n)}});
        }
        return out;
    };
    const struct {
        std::initializer_list<const char*> names;
        const char* expected;
    } cases[] = {
        {{"Friends", "General stuff", "general"}, "general"},
        {{"Work", "My general"}, "My general"},
        {{"Work", "Family"}, "Work"},
        {{"Друзья", "Общие"}, "Общие"},
    };
    for (const auto& c : cases) {
        // The choice is a pointer that may be null, so it is asserted before its name is read.
        const GroupPtr chosen = AddContactController::defaultGroupAmong(groups(c.names));
        ASSERT_TRUE(chosen) << c.expected;
        EXPECT_EQ(chosen->displayName(), QString::fromUtf8(c.expected));
    }
    EXPECT_FALSE(AddContactController::defaultGroupAmong({}));
}

class PeopleTest : public signintest::SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only. Without this
        // check the code would go on and use a network that may not be there. The tests do the
        // same after signInIvan for the same reason.
        ASSERT_FALSE(HasFatalFailure());
        kvim = net->service<testnet::kvim::KvimServer>(QStringLiteral("kvim"));
        // Opening a chat pushes a plain screen with a known object name, so a test can tell that
        // the chat came by looking at the top of the stack, without needing the real chat screen.
        ProfileInfoViewController::setChatScreenFactory([](const BuddyPtr&) {
            auto* chat = new platform::ui::Screen;
            chat->setObjectName(QStringLiteral("chatStandIn"));
            return chat;
        });
        AddContactController::installResultAlerts();
    }
    void TearDown() override {
        // The factory is static and outlives the fixture object, so it is cleared here, before the
        // base takes the rest down.
        ProfileInfoViewController::setChatScreenFactory({});
        SignInFixture::TearDown();
    }
    // Ivan signed in, his list loaded, and a window with a stack to push on.
    void signInIvan() {
        start();
        // With groups hidden and one account, adding a person asks nothing and goes straight to
        // the server. A test that wants the add dialog switches this setting on itself.
        platform::UserDefaults::standard().setValue(kContactListShowGroupsKey, false);
        ivan = addAccount(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
        // Being connected is not enough, since the contact list may come later. Maria's presence
        // shows that the list has arrived, and the tests look up contacts right after this.
        ASSERT_TRUE(waitUntil(
            [&] {
                return ivan->isConnected() &&
                       ProfilesManager::shared()->buddyWithPid(pid("maria@example.test"));
            },
            10000));
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
        stack = new platform::ui::NavigationStack(new platform::ui::Screen);
        window->setRootScreen(stack);
        window->show();
    }
    // A KVIM account added as the sign-in form adds it, connecting.
    static AccountPtr addAccount(const QString& login, const QString& password,
                                 const QString& service = QStringLiteral("kvim")) {
        // The order is that of the sign-in form: the account is made from the details, then told
        // to connect, then saved. The call returns before the connection is up, so callers wait
        // for isConnected.
        ProfilesManager* m = ProfilesManager::shared();
        QVariantMap details{{ProfilesManager::kScreenName, login},
                            {ProfilesManager::kPassword, password},
                            {ProfilesManager::kService, service},
                            {ProfilesManager::kAutoconnect, true}};
        AccountPtr account = m->initProfile(details);
        ProfilesStatus::shared()->connectProfileFromProfileCreator(account);
        m->saveOrUpdateProfile(details);
        return account;
    }
    static QString pid(const char* uid) {
        return QStringLiteral("ivan@example.test|mmp|") + QLatin1String(uid);
    }
    // Only visible alerts are listed. One that waits behind another is a child of the window too,
    // but hidden, so a count of 1 here means one alert on the screen and not one in total.
    QList<platform::ui::AlertView*> alerts() const {
        QList<platform::ui::AlertView*> out;
        for (platform::ui::AlertView* a : window->findChildren<platform::ui::AlertView*>()) {
            if (a->isVisible()) {
                out << a;
            }
        }
        return out;
    }
    // The loop runs over the list that alerts() returned, not over the window's children, so
    // deleting an alert does not disturb it.
    void closeAlerts() {
        for (platform::ui::AlertView* a : alerts()) {
            delete a;
        }
    }
    // Types the key and presses Search as the user would. Returns null when the screen refuses the
    // key; otherwise the results screen that is now on top of the stack. That screen stays there,
    // so a test pops it before it searches again.
    SearchResultsViewController* typedSearch(SearchFriendsViewController* screen, const QString& key) {
        screen->searchBar()->setText(key);
        if (!screen->onSearchKey()) {
            return nullptr;
        }
        return qobject_cast<SearchResultsViewController*>(stack->top());
    }

    // The people search, pushed and loaded.
    SearchFriendsViewController* openSearch() {
        SearchFriendsViewController::showWithNavigationController(stack);
        auto* screen = qobject_cast<SearchFriendsViewController*>(stack->top());
        if (screen) {
            // Loads the view at once, so the search bar and the table can be used without waiting
            // for the screen to appear.
            screen->loadViewIfNeeded();
        }
        return screen;
    }

    // The server belongs to the test network and is only borrowed here, from SetUp on. The account
    // and the stack are empty until signInIvan has run.
    testnet::kvim::KvimServer* kvim = nullptr;
    AccountPtr ivan;
    platform::ui::NavigationStack* stack = nullptr;
};

// Follows one person from the typed number to the server's list. The point is the order: nothing
// may be announced, marked as added or changed on the open card before the server has answered.
TEST_F(PeopleTest, ANumberFoundThroughTheGatewayIsAddedOnlyWhenTheServerSaysSo) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    SearchFriendsViewController* screen = openSearch();
    ASSERT_TRUE(screen);
    // The table ends in its footer text, 20 in from both sides, 30 taller than the text.
    auto* footer = screen->findChild<QLabel*>(QStringLiteral("searchFriendsFooterText"));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->text(), uikit::loc(QStringLiteral("_search_footer_text")));
    // The new width makes the footer lay itself out again: 360 less 20 on either side leaves 320
    // for the text. The height of 10 is only a start, since the footer sets its own from the text.
    footer->parentWidget()->resize(360, 10);
    EXPECT_EQ(footer->geometry().x(), 20);
    EXPECT_EQ(footer->width(), 320);
    EXPECT_EQ(footer->parentWidget()->height(), footer->height() + 30);

    // Too short, and neither a number nor an address: refused with the reason.
    for (const char* refused : {"abc", "ivan example"}) {
        EXPECT_FALSE(typedSearch(screen, QString::fromUtf8(refused)));
        // Exactly one alert must be up for each refused key. It is closed before the next round,
        // or the count there would be wrong.
        ASSERT_EQ(alerts().size(), 1);
        EXPECT_EQ(alerts().first()->title(), uikit::loc(QStringLiteral("_search_uin_or_email_error_title")));
        closeAlerts();
    }

    SearchResultsViewController* results = typedSearch(screen, QStringLiteral("123456"));
    ASSERT_TRUE(results);
    EXPECT_NE(results->ids().kvim, 0u); // the only connected account is a KVIM one
    // The answer comes over the network, so the list is empty when the screen opens and fills
    // later.
    ASSERT_TRUE(waitUntil([&] { return !results->people()->buddies().isEmpty(); }, 10000));
    const BuddyPtr found = results->people()->buddies().first();
    // The number was typed bare and the person comes back under the gateway's address, which is
    // also what the server's list is searched for below.
    EXPECT_EQ(found->uid(), QStringLiteral("123456@uin.uvo"));
    EXPECT_EQ(found->profile(), ivan);

    // The person's card, open while they are added, offers adding until then, and the chat after.
    ProfileInfoViewController* card = ProfileInfoViewController::viewControllerForBuddy(found);
    ASSERT_TRUE(card);
    // This card is never pushed on the stack, so its view is loaded by hand and the card is
    // deleted by hand further down.
    card->loadViewIfNeeded();
    EXPECT_TRUE(card->offersAdd());

    // Forgets the requests seen so far. The search itself sent some, and the next check has to
    // show that the first tap on the button sends none.
    kvim->clearReceived();
    results->people()->actionButtonInvokedInRow(0); // widens the button
    EXPECT_EQ(results->people()->widenedRow(), 0);
    EXPECT_TRUE(kvim->receivedTypes(QStringLiteral("ivan@example.test")).isEmpty());
    results->people()->actionButtonInvokedInRow(0); // adds: one account, groups hidden
    EXPECT_TRUE(alerts().isEmpty());                // nothing is said before the server answers
    // The row counts as added only after the server's acknowledgement, so this wait marks the
    // moment from which the success alert may exist.
    ASSERT_TRUE(waitUntil([&] { return results->people()->isAdded(found->uid()); }, 10000));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts().first()->title(), uikit::loc(QStringLiteral("_contact_added_success")));
    // The confirmation names the person, not the gateway's address.
    EXPECT_FALSE(found->displayName().isEmpty());
    EXPECT_NE(found->displayName(), found->uid());
    EXPECT_EQ(alerts().first()->message(), found->displayName());
    closeAlerts();
    // The card is not told by the results list: it learns of the new contact by its own way, so it
    // gets a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return !card->offersAdd(); }, 10000));
    delete card;
    // The last word is the server's own copy of the list, not what the screens show.
    const QList<testnet::kvim::KvimServer::Contact> list =
        kvim->contacts(QStringLiteral("ivan@example.test"));
    const auto added =
        std::find_if(list.begin(), list.end(), [](const auto& c) { return c.address == "123456@uin.uvo"; });
    ASSERT_NE(added, list.end());
    // The contact holds the number of a group, which is looked up among Ivan's groups. He has no
    // group with a general name, so the default choice falls to his first one.
    EXPECT_EQ(kvim->groups(QStringLiteral("ivan@example.test")).value(int(added->group)).name,
              QStringLiteral("Друзья"));

    // An address nobody has: the not-found notice, and the banner goes.
    stack->pop(false);
    results = typedSearch(screen, QStringLiteral("nobody@example.test"));
    ASSERT_TRUE(results);
    ASSERT_TRUE(waitUntil(
        [&] { return results->emptyPlaceholder() && results->emptyPlaceholder()->isVisible(); }, 10000));
    EXPECT_EQ(results->emptyPlaceholder()->text(), uikit::loc(QStringLiteral("_search_user_not_found")));
}

// With a UVO account signed in, a member of UVO is found by their login as well; with KVIM alone a login
// is refused with the alert, which names what may be typed and closes with Continue.
TEST_F(PeopleTest, AUvoMemberIsFoundByLoginThroughAUvoAccount) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    SearchFriendsViewController* screen = openSearch();
    ASSERT_TRUE(screen);
    // "carol" is a well-formed login, but no connected account could look it up yet, so it is
    // refused like any other bad key.
    EXPECT_FALSE(typedSearch(screen, QStringLiteral("carol")));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts().first()->message(), uikit::loc(QStringLiteral("_search_uin_or_email_error_message")));
    EXPECT_EQ(alerts().first()->buttonTitle(0), uikit::loc(QStringLiteral("Continue")));
    closeAlerts();

    const AccountPtr alice =
        addAccount(QStringLiteral("alice"), QStringLiteral("alice-pass"), QStringLiteral("uvo"));
    // The screen is the same as before. It has to notice the new account when the key is pressed,
    // so the account must be connected by then.
    ASSERT_TRUE(waitUntil([&] { return alice->isConnected(); }, 10000));
    SearchResultsViewController* results = typedSearch(screen, QStringLiteral("carol"));
    ASSERT_TRUE(results);
    // An id other than zero shows that a search was started on this network as well.
    EXPECT_NE(results->ids().uvo, 0u);
    ASSERT_TRUE(waitUntil([&] { return !results->people()->buddies().isEmpty(); }, 10000));
    // The person found is tied to the account whose search found her, and that is the account that
    // would add her.
    EXPECT_EQ(results->people()->buddies().first()->profile(), alice);
    stack->pop(false);
    // The space makes this no login. The refusal has another text than before, since with a UVO
    // account connected a login may be typed too.
    EXPECT_FALSE(typedSearch(screen, QStringLiteral("carol smith")));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts().first()->message(),
              uikit::loc(QStringLiteral("_search_uin_login_or_email_error_message")));
    closeAlerts();
}

// Two KVIM accounts, Ivan's first. While Ivan is offline a search goes through Sergey's account, the
// connected one, and finds the person for it. With both online again, adding that person offers both
// accounts but chooses Sergey's, the one that found him, with Sergey's group, and the request reaches
// Sergey's list on the server, not Ivan's.
TEST_F(PeopleTest, ASearchGoesThroughAConnectedAccountAndTheFoundPersonIsAddedByTheAccountThatFoundHim) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    const AccountPtr sergey =
        addAccount(QStringLiteral("sergey@example.test"), QStringLiteral("sergey-demo"));
    // Sergey's contact list is waited for as well as his connection, because the add dialog below
    // must offer a group from it.
    ASSERT_TRUE(waitUntil([&] { return sergey->isConnected() && sergey->buddyList(); }, 10000));
    // Ivan has to stand first in the list. If Sergey did, a search that simply took the first
    // account would pass this test too.
    ASSERT_EQ(ProfilesManager::shared()->profilesList(), (QList<AccountPtr>{ivan, sergey}));
    // Status 0 takes the account offline by the user's choice, and status 1 brings it back further
    // down. The search must run in between, while Sergey's is the only connected account.
    ProfilesStatus::shared()->setManualStatus(0, ivan, {});
    ASSERT_TRUE(waitUntil([&] { return ivan->isOffline(); }, 10000));

    SearchFriendsViewController::showWithNavigationController(stack);
    auto* screen = qobject_cast<SearchFriendsViewController*>(stack->top());
    ASSERT_TRUE(screen);
    screen->loadViewIfNeeded();
    SearchResultsViewController* results = typedSearch(screen, QStringLiteral("123456"));
    ASSERT_TRUE(results);
    ASSERT_TRUE(waitUntil([&] { return !results->people()->buddies().isEmpty(); }, 10000));
    const BuddyPtr found = results->people()->buddies().first();
    EXPECT_EQ(found->uid(), QStringLiteral("123456@uin.uvo"));
    EXPECT_EQ(found->profile(), sergey);

    ProfilesStatus::shared()->setManualStatus(1, ivan, {});
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    // With groups shown, the second tap opens the dialog instead of adding at once.
    platform::UserDefaults::standard().setValue(kContactListShowGroupsKey, true);
    results->people()->actionButtonInvokedInRow(0); // widens the button
    results->people()->actionButtonInvokedInRow(0); // opens the add dialog: two accounts to choose from
    AddContactController* add = results->people()->addController();
    ASSERT_TRUE(add && add->modalController());
    EXPECT_EQ(add->profiles(), (QList<AccountPtr>{ivan, sergey}));
    // Both accounts are connected again and Ivan's comes first, so choosing Sergey's can only come
    // from the person's own account.
    EXPECT_EQ(add->selectedProfile(), sergey);
    ASSERT_TRUE(add->selectedGroup());
    // The group offered has to be one of the chosen account's own.
    EXPECT_EQ(add->selectedGroup()->displayName(), QStringLiteral("Коллеги"));
    // Confirms the dialog with what it had chosen by itself; the test picks neither the account
    // nor the group.
    add->onPanelDone();
    ASSERT_TRUE(waitUntil([&] { return results->people()->isAdded(found->uid()); }, 10000));
    closeAlerts();
    // Asks the server whether the person stands in the list of the given login. Both accounts are
    // checked, since a request sent through the wrong one would still look fine on the screen.
    auto listedBy = [&](const char* login) {
        const QList<testnet::kvim::KvimServer::Contact> list = kvim->contacts(QLatin1String(login));
        return std::any_of(list.begin(), list.end(),
                           [](const auto& c) { return c.address == "123456@uin.uvo"; });
    };
    EXPECT_TRUE(listedBy("sergey@example.test"));
    EXPECT_FALSE(listedBy("ivan@example.test"));
}

TEST_F(PeopleTest, TheFieldDimsTheScreenUntilItsKeyIsHandedToTheResultsScreen) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    auto* screen = new SearchFriendsViewController;
    stack->push(screen, false);
    screen->loadViewIfNeeded();
    platform::ui::SearchController* search = screen->searchController();
    ASSERT_TRUE(search);
    QLineEdit* field = screen->searchBar()->field();
    auto* dim = screen->findChild<QWidget*>(QStringLiteral("searchDim"));
    ASSERT_TRUE(dim);
    platform::ui::TableView* overlay = search->resultsTable();
    // Counted before any request has come. A waiting request brings two more sections, so the
    // later checks compare with this number and do not depend on how many sections the screen has.
    const int sectionsWithoutRequests = screen->tableView()->numberOfSections();

    // Typing dims the screen and searches nothing; the display's own table never shows.
    kvim->clearReceived();
    QTest::keyClicks(field, QStringLiteral("12"));
    EXPECT_TRUE(screen->inSearch());
    EXPECT_TRUE(dim->isVisible());
    EXPECT_FALSE(overlay->isVisible());
    QTest::keyClicks(field, QStringLiteral("34"));
    // The key is kept as it grows, so the two portions of typing give 1234, while the server has
    // seen nothing of it.
    EXPECT_EQ(screen->datasource().lastSearchKey, QStringLiteral("1234"));
    EXPECT_TRUE(dim->isVisible());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(kvim->receivedTypes(QStringLiteral("ivan@example.test")).isEmpty());

    // A request that comes meanwhile waits for the search to end before the rows change.
    QObject observer;
    // The flag is set by the same notification that tells the screen of the request. Waiting for
    // it shows that the request did arrive, so an unchanged table means the rows were held back
    // and not that nothing came.
    bool announced = false;
    platform::NotificationCenter::instance().observe(
        kNotifyAuthRequestReceived, &observer, [&](const platform::Notification&) { announced = true; });
    kvim->deliverAuthorizationRequest(QStringLiteral("stranger@example.test"),
                                      QStringLiteral("ivan@example.test"), QStringLiteral("Добавь меня"));
    ASSERT_TRUE(waitUntil([&] { return announced; }, 10000));
    ASSERT_EQ(SearchFriendsViewController::authRequestsCount(), 1);
    EXPECT_EQ(screen->tableView()->numberOfSections(), sectionsWithoutRequests);
    auto* cancel = screen->searchBar()->findChild<QToolButton*>(QStringLiteral("searchCancel"));
    ASSERT_TRUE(cancel);
    // Cancel ends the search, empties the field and the kept key, and lets the held-back rows in:
    // the table now has the two sections more.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(screen->inSearch());
    EXPECT_FALSE(dim->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(screen->datasource().lastSearchKey.isEmpty());
    EXPECT_EQ(screen->tableView()->numberOfSections(), sectionsWithoutRequests + 2);

    // A refused key keeps the display open; tapping the cover closes it.
    QTest::keyClicks(field, QStringLiteral("abcd"));
    // Four letters are neither a number nor an address, and no UVO account is there to take them
    // as a login, so the key is refused. The alert is closed first, so that the click below
    // reaches the cover.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(alerts().size(), 1);
    closeAlerts();
    EXPECT_TRUE(screen->inSearch());
    QTest::mouseClick(dim, Qt::LeftButton);
    EXPECT_FALSE(screen->inSearch());
    EXPECT_TRUE(field->text().isEmpty());

    // The Search key hands the search to the results screen and closes the display; the display's
    // table takes the same answer out of sight.
    QTest::keyClicks(field, QStringLiteral("123456"));
    QTest::keyClick(field, Qt::Key_Return);
    auto* results = qobject_cast<SearchResultsViewController*>(stack->top());
    ASSERT_TRUE(results);
    // The results screen is told that it came from a typed key, and its search id is already set
    // when it gets to the top.
    EXPECT_TRUE(results->simpleSearch());
    EXPECT_NE(results->ids().kvim, 0u);
    EXPECT_FALSE(screen->inSearch());
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !results->people()->buddies().isEmpty(); }, 10000));
    // Both lists must come from the same answer: they have the same length and start with the same
    // person, while the table under the search bar stays hidden.
    ASSERT_TRUE(screen->datasource().people);
    ASSERT_EQ(screen->datasource().people->buddies().size(), results->people()->buddies().size());
    EXPECT_EQ(screen->datasource().people->buddies().first()->uid(), QStringLiteral("123456@uin.uvo"));
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(PeopleTest, TheWhoIsOnlineFormSearchesTheChosenSexAndAgesOnce) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    auto* screen = new SearchFriendsViewController;
    stack->push(screen, false);
    screen->loadViewIfNeeded();
    // Row n of the age lists stands for the age n + 17, so age 30 is row 13 and age 20 is row 3.
    // The lower bound is set above the upper one on purpose here.
    screen->ageFromList()->setCurrentRow(30 - 17);
    screen->ageToList()->setCurrentRow(20 - 17);
    // Done puts the two ages in order: from 30 to 20 is taken as 20 to 30.
    screen->onAgeDone();
    EXPECT_EQ(screen->selectedAgeMin(), 20);
    EXPECT_EQ(screen->selectedAgeMax(), 30);
    // The row of the sex list goes into the search as it is, so row 2 must give gender 2 in the
    // parameters.
    screen->sexPicker()->pickerView()->setCurrentRow(2);
    screen->onSexDone();
    screen->onFind();
    auto* results = qobject_cast<SearchResultsViewController*>(stack->top());
    ASSERT_TRUE(results);
    EXPECT_EQ(results->searchParams().value("gender").toInt(), 2);
    EXPECT_EQ(results->searchParams().value("sinceAge").toInt(), 20);
    EXPECT_EQ(results->searchParams().value("untilAge").toInt(), 30);
    EXPECT_TRUE(results->searchParams().value("online").toBool());
    // The search id may still be zero when the screen has just been pushed, so it is waited for
    // and then remembered.
    ASSERT_TRUE(waitUntil([&] { return results->ids().kvim != 0; }));
    const unsigned first = results->ids().kvim;
    // Back from a card: no second search.
    auto* cover = new platform::ui::Screen;
    stack->push(cover, false);
    stack->pop(false);
    // The id is still that of the first search, so coming back to the screen did not start
    // another.
    EXPECT_EQ(results->ids().kvim, first);
}

TEST_F(PeopleTest, TheQuestionnaireFindsThePeopleOfTheChosenSexAgeSignAndPlace) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    auto* search = new SearchFriendsViewController;
    stack->push(search, false);
    search->loadViewIfNeeded();
    // The questionnaire row is the last one of the search screen.
    platform::ui::TableView* table = search->tableView();
    // The section is counted from the end, because waiting requests add sections before it.
    const int last = search->numberOfSections(*table) - 1;
    ASSERT_EQ(search->rowOfSection(last), SearchFriendsViewController::Row::Questionnaire);
    search->didSelectRow(*table, {last, 0});
    auto* form = qobject_cast<SearchByAnketaViewController*>(stack->top());
    ASSERT_TRUE(form);
    form->loadViewIfNeeded();

    // Fills in the form through the given function, searches and returns the addresses found.
    // Sorting makes the order of the server's answer irrelevant. "no answer" stands apart from an
    // empty list, so a search that never ended is not taken for one that found nobody. The pop
    // brings the form back for the next search.
    auto results = [&](auto&& answer) {
        answer();
        auto* screen = form->onSearch();
        EXPECT_TRUE(screen);
        if (!screen ||
            !waitUntil([&] { return !screen->isSearching() || !screen->people()->buddies().isEmpty(); },
                       10000)) {
            return QStringList{QStringLiteral("no answer")};
        }
        QStringList uids;
        for (const BuddyPtr& b : screen->people()->buddies()) {
            uids << b->uid();
        }
        stack->pop(false);
        uids.sort();
        return uids;
    };
    // Women aged 18 to 40 born under Capricorn: Olga (24 December).
    EXPECT_EQ(results([&] {
                  form->sexPicker()->pickerView()->setCurrentRow(2);
                  form->onSexDone();
                  // Ages 18 and 40 are the rows 1 and 23.
                  form->ageFromList()->setCurrentRow(18 - 17);
                  form->ageToList()->setCurrentRow(40 - 17);
                  form->onAgeDone();
                  // Row 0 is no sign at all, so the twelve signs start at row 1 with Aries, and
                  // Capricorn is row 10. The 24th of December falls within it, as it starts on the
                  // 22nd.
                  form->zodiacPicker()->pickerView()->setCurrentRow(10);
                  form->onZodiacDone();
              }),
              QStringList{QStringLiteral("olga@example.test")});
    // Anyone in Tatarstan, then in Kazan: Sergey; anyone in Moscow: Ivan himself.
    const PlacesHolder& places = PlacesHolder::sharedInstance();
    // The form takes a path of row numbers and not an id, so the tree is walked until the id turns
    // up. A region gives two numbers, a town in it three. The countries' own ids are not compared:
    // such an id gives the empty path, as an unknown one does.
    auto pathOf = [&](int id) {
        for (int c = 0; c < places.countForIndexPath({}); ++c) {
            for (int r = 0; r < places.countForIndexPath({c}); ++r) {
                if (places.placeIndexForIndexPath({c, r}) == id) {
                    return PlacePath{c, r};
                }
                for (int t = 0; t < places.countForIndexPath({c, r}); ++t) {
                    if (places.placeIndexForIndexPath({c, r, t}) == id) {
                        return PlacePath{c, r, t};
                    }
                }
            }
        }
        return PlacePath{};
    };
    // The form keeps its choices between searches, so the sex and the sign of the search before
    // are set back to row 0, which means any. The ages are opened to the full range, or they would
    // still narrow the result.
    auto anyone = [&](int placeId) {
        return results([&] {
            form->sexPicker()->pickerView()->setCurrentRow(0);
            form->onSexDone();
            form->zodiacPicker()->pickerView()->setCurrentRow(0);
            form->onZodiacDone();
            form->ageFromList()->setCurrentRow(0);
            form->ageToList()->setCurrentRow(SearchByAnketaViewController::kMaxAge - 17);
            form->onAgeDone();
            form->placeSelected(pathOf(placeId));
        });
    };
    EXPECT_EQ(anyone(1800), QStringList{QStringLiteral("sergey@example.test")});
    // The place is given once by its region and once by its city; both have to lead to Sergey.
    EXPECT_EQ(anyone(1801), QStringList{QStringLiteral("sergey@example.test")});
    // Ivan is the one who searches, and he is not left out of his own results.
    EXPECT_EQ(anyone(25), QStringList{QStringLiteral("ivan@example.test")});
}

TEST_F(PeopleTest, TheKvimFormSaysSuccessOnlyWhenTheServerTookThatPerson) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    auto* form = new SearchKVIMViewController(ivan);
    stack->push(form, false);
    form->loadViewIfNeeded();
    // Fills the address field, searches and waits for the answer. Returns null when no result
    // comes. The cast gives the null the same pointer type as the other return, which a lambda
    // without a stated return type needs.
    auto search = [&](const QString& address) {
        form->fieldCell(3)->textField()->setText(address);
        auto* results = form->searchByTopField();
        EXPECT_TRUE(results);
        if (!results || !waitUntil([&] { return !results->searchResults().isEmpty(); }, 10000)) {
            return static_cast<DirectoryResultsViewController*>(nullptr);
        }
        results->loadViewIfNeeded();
        return results;
    };
    // Counts the success alerts among all the window's alerts, hidden ones included, unlike
    // alerts(). An alert that was queued too early is therefore seen as well.
    auto successes = [&] {
        int n = 0;
        // Alerts wait their turn: one shown, the others queued behind it.
        for (platform::ui::AlertView* a : window->findChildren<platform::ui::AlertView*>()) {
            n += a->message() == uikit::loc(QStringLiteral("Success!")) ? 1 : 0;
        }
        return n;
    };
    // value(0) gives a null group for an empty list instead of failing, and the next line turns
    // that into a test failure.
    const GroupPtr friends = ivan->buddyList()->userGroupList().value(0);
    ASSERT_TRUE(friends);

    // Refused (Olga is listed already): a refusal for that person ends the wait, and nothing is
    // said after it.
    DirectoryResultsViewController* results = search(QStringLiteral("olga@example.test"));
    ASSERT_TRUE(results);
    EXPECT_EQ(results->tableView()->numberOfRows(0), 1);
    // The sheet remembers the row it was opened for, and addChosenInto adds that person, so the
    // two calls belong together in this order.
    results->showAddSheet(0);
    results->addChosenInto(friends);
    // From the request to its answer the screen keeps the address it waits for; an empty text
    // means that no add is under way.
    EXPECT_EQ(results->pendingUid(), QStringLiteral("olga@example.test"));
    // The answers are posted by hand to fix their order. This one reports success but for another
    // address, so it must neither end the wait nor bring an alert.
    platform::NotificationCenter::instance().post(
        kNotifyBuddyAdded, nullptr, {{"status", 0}, {"uid", QStringLiteral("someone@example.test")}});
    EXPECT_FALSE(results->pendingUid().isEmpty()); // another person's answer
    // The address fits this time and the status is a refusal: the wait ends and still no success
    // is said.
    platform::NotificationCenter::instance().post(
        kNotifyBuddyAdded, nullptr, {{"status", 1}, {"uid", QStringLiteral("olga@example.test")}});
    EXPECT_TRUE(results->pendingUid().isEmpty());
    EXPECT_EQ(successes(), 0);
    closeAlerts();
    stack->pop(false);

    // Taken: "Success!" once, after the server's acknowledgement.
    kvim->clearReceived();
    // This person is in no list of Ivan's yet, so the server can take the request.
    results = search(QStringLiteral("123456@uin.uvo"));
    ASSERT_TRUE(results);
    results->showAddSheet(0);
    results->addChosenInto(friends);
    EXPECT_FALSE(results->pendingUid().isEmpty());
    // Checked right after the request has gone out: the wait is on and no success alert exists,
    // not even a queued one.
    EXPECT_EQ(successes(), 0);
    // No answer is posted by hand this time. The wait can end only through what the server sends.
    ASSERT_TRUE(waitUntil([&] { return results->pendingUid().isEmpty(); }, 10000));
    EXPECT_EQ(successes(), 1);
    const QList<testnet::kvim::KvimServer::Contact> list =
        kvim->contacts(QStringLiteral("ivan@example.test"));
    // The alert alone would not prove the add, so the server's list is looked at too.
    EXPECT_TRUE(
        std::any_of(list.begin(), list.end(), [](const auto& c) { return c.address == "123456@uin.uvo"; }));
}

TEST_F(PeopleTest, TheCardShowsTheQuestionnaireMovesTheContactAndWrites) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    const BuddyPtr maria = ProfilesManager::shared()->buddyWithPid(pid("maria@example.test"));
    {
        // A number the user keeps for her in the list, as the list stores it.
        IMContactHandle handle = maria->cim();
        // The access object looks at the handle as a KVIM contact and tests false if it is none.
        // It lives only in this block, so it is gone before the card reads the contact.
        IMContactHandle::SafeAccessAs<MMPContact> c(&handle);
        ASSERT_TRUE(c);
        // Stored as bare digits; the card has to put the plus in front when it shows the number.
        c->setPhones(QStringLiteral("79991234567"));
    }
    ProfileInfoViewController* card = ProfileInfoViewController::viewControllerForBuddy(maria);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isKvimCard());
    stack->push(card, false);
    // Finds a row by its translated heading and returns its value, or an empty text when the row
    // is not there. That makes it fit for waiting on rows that come with the server's answer.
    auto rowValue = [&](const QString& key) {
        for (const ProfileInfoViewController::Row& row : card->infoData()) {
            if (row.key == uikit::loc(key)) {
                return row.value;
            }
        }
        return QString();
    };
    // The questionnaire is asked for on appearing; its phone arrives with the answer.
    ASSERT_TRUE(
        waitUntil([&] { return rowValue(QStringLiteral("_anketa_basic_phone")) == "+79160000002"; }, 10000));
    // The cover names her city by its id in the places table.
    ASSERT_TRUE(card->coverTitle());
    // The questionnaire carries a number for the city, so the name here shows that the lookup in
    // the places table worked.
    EXPECT_EQ(card->coverTitle()->cityLabel()->text(), QStringLiteral("Санкт-Петербург"));
    EXPECT_TRUE(card->coverTitle()->cityLabel()->isVisibleTo(card->coverTitle()));
    EXPECT_EQ(rowValue(QStringLiteral("_anketa_email")), QStringLiteral("maria@example.test"));
    // Its row reads as Russian and writes the number as the questionnaire's are written.
    const QList<ProfileInfoViewController::Row> rows = card->infoData();
    // The row is looked for by its value, because its heading is one of the things to check.
    const auto own = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& row) { return row.value.contains(QStringLiteral("7999")); });
    ASSERT_NE(own, rows.end());
    EXPECT_EQ(own->key, QStringLiteral("Номер 1"));
    EXPECT_EQ(own->value, QStringLiteral("+79991234567"));
    EXPECT_EQ(rowValue(QStringLiteral("_anketa_firstname")), QStringLiteral("Мария"));
    EXPECT_EQ(rowValue(QStringLiteral("_anketa_group")), QStringLiteral("Друзья"));
    ASSERT_TRUE(card->actionBar());
    EXPECT_FALSE(card->actionBar()->showAddButton()); // listed already

    // The keyboard's focus reaching the group row opens its picker, which shows the groups then too.
    ASSERT_TRUE(card->groupCell());
    // The focus event is sent straight to the cell, with Tab as its reason. Real key presses would
    // need an active window.
    QFocusEvent tabbedIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(card->groupCell(), &tabbedIn);
    // Ivan has two groups, and the contact's present one must be the selected row when the picker
    // opens by this way too.
    ASSERT_EQ(card->groupPicker()->pickerView()->count(), 2);
    EXPECT_EQ(card->groupPicker()->pickerView()->currentItem()->text(), QStringLiteral("Друзья"));
    card->onPickerCancel();

    // Cancel puts the contact's group back in the row; Done moves it on the server.
    card->openGroupPicker();
    QListWidget* wheel = card->groupPicker()->pickerView();
    EXPECT_EQ(wheel->currentItem()->text(), QStringLiteral("Друзья")); // opens on the current group
    // Turning the wheel changes the row's text at once, but only as a preview: nothing is moved
    // until Done.
    wheel->setCurrentRow(1);
    platform::ui::TableCell* groupCell = card->groupCell();
    ASSERT_TRUE(groupCell);
    EXPECT_EQ(groupCell->detailTextLabel()->text(), QStringLiteral("Работа"));
    card->onPickerCancel();
    EXPECT_EQ(groupCell->detailTextLabel()->text(), QStringLiteral("Друзья"));
    // The picker was closed by Cancel, so it is opened again and the group picked anew before
    // Done.
    card->openGroupPicker();
    card->groupPicker()->pickerView()->setCurrentRow(1);
    card->onPickerDone();
    // The group number in the server's list is what counts. 1 is the second group, the one just
    // chosen; a contact that is not found gives false and the wait goes on.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& c : kvim->contacts(QStringLiteral("ivan@example.test"))) {
                if (c.address == QLatin1String("maria@example.test")) {
                    return c.group == 1;
                }
            }
            return false;
        },
        10000));

    card->doType();
    ASSERT_TRUE(waitUntil([&] { return stack->top() && stack->top()->objectName() == "chatStandIn"; }));
    EXPECT_FALSE(stack->screens().contains(card)); // the card gives its place to the chat
}

TEST_F(PeopleTest, AStrangersRequestIsListedThrownAwayOrAcceptedAndOpensItsChatOnce) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    kvim->deliverAuthorizationRequest(QStringLiteral("stranger@example.test"),
                                      QStringLiteral("ivan@example.test"), QStringLiteral("Добавь меня"));
    ASSERT_TRUE(waitUntil([] { return SearchFriendsViewController::authRequestsCount() == 1; }, 10000));
    auto* search = new SearchFriendsViewController;
    stack->push(search, false);
    search->loadViewIfNeeded();
    // While a request waits, the requests row takes the second section. Once the last one is gone,
    // the heading of the online search has that place again.
    EXPECT_EQ(search->rowOfSection(1), SearchFriendsViewController::Row::Requests);

    auto* requests = new AuthRequestsViewController;
    stack->push(requests, false);
    requests->loadViewIfNeeded();
    ASSERT_EQ(requests->people()->buddies().size(), 1);
    // Opening the row of someone who is not in the list yet first needs a contact to be made for
    // them, so the chat comes only after a wait.
    requests->people()->openRow(0);
    ASSERT_TRUE(waitUntil([&] { return stack->top()->objectName() == "chatStandIn"; }, 10000));
    const int depth = stack->depth();
    // A later announcement of the same person opens nothing.
    const BuddyPtr stranger = requests->people()->buddies().first();
    // The notification is the one that a waiting row answers by opening the chat. The first
    // opening has used up the wait, so the same account, address and person must push nothing now.
    platform::NotificationCenter::instance().post(kMPLContactCreatedNotification, nullptr,
                                                  {{"profile", QVariant::fromValue(ivan)},
                                                   {"uid", stranger->uid()},
                                                   {"buddy", QVariant::fromValue(stranger)}});
    // Gives a push that was only scheduled the chance to happen before the depth is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->depth(), depth);
    stack->pop(false);

    // The call names no screen, yet the count, the open list and the search screen below it must
    // all change: they share one store of requests.
    AuthRequestsViewController::removeRequest(stranger);
    EXPECT_EQ(SearchFriendsViewController::authRequestsCount(), 0);
    EXPECT_TRUE(requests->people()->buddies().isEmpty());
    EXPECT_EQ(search->rowOfSection(1), SearchFriendsViewController::Row::OnlineHeading);

    kvim->deliverAuthorizationRequest(QStringLiteral("guest@example.test"),
                                      QStringLiteral("ivan@example.test"), QStringLiteral("Привет"));
    // The list is the same object as before and nobody reloads it; it has to take in the second
    // request by itself.
    ASSERT_TRUE(waitUntil([&] { return requests->people()->buddies().size() == 1; }, 10000));
    // As in the search results, the first tap widens the button and only the second one accepts.
    requests->people()->actionButtonInvokedInRow(0);
    requests->people()->actionButtonInvokedInRow(0);
    // The request leaves the list and the person enters the contacts. These are two separate
    // effects, so each has its own wait.
    ASSERT_TRUE(waitUntil([] { return SearchFriendsViewController::authRequestsCount() == 0; }, 10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto list = kvim->contacts(QStringLiteral("ivan@example.test"));
            return std::any_of(list.begin(), list.end(),
                               [](const auto& c) { return c.address == "guest@example.test"; });
        },
        10000));
}

// The requests list by keyboard: Tab reaches the list, each row's add button and the bar's back button.
// On the list Down picks a row, Return opens that person's chat and Delete twice throws the request
// away; Space on the other row's add button widens it and, again, adds the person on the server.
TEST_F(PeopleTest, TheRequestsListIsWorkedByKeyboard) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* from : {"stranger@example.test", "guest@example.test"}) {
        kvim->deliverAuthorizationRequest(QLatin1String(from), QStringLiteral("ivan@example.test"),
                                          QStringLiteral("Добавь меня"));
    }
    ASSERT_TRUE(waitUntil([] { return SearchFriendsViewController::authRequestsCount() == 2; }, 10000));
    auto* requests = new AuthRequestsViewController;
    stack->push(requests, false);
    ASSERT_TRUE(waitUntil([&] { return requests->isAppeared(); }));
    ASSERT_EQ(requests->people()->buddies().size(), 2);
    // Keys go to the widget that has the focus, and there is one only while the window is active.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The focus widget is asked for anew at each press, since the press before may have moved it.
    // The events are then handled so that the effect is there for the next check.
    auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
    };
    platform::ui::TableView* list = requests->tableView();
    // A row's add button (a cell of a row gone may still wait hidden for reuse).
    auto addButton = [&](int row) -> QPushButton* {
        auto* cell = qobject_cast<KVAddContactCell*>(list->cellForRow({0, row}));
        return cell ? cell->actionButton() : nullptr;
    };
    // Both rows are laid out and shown before the keys go: a hidden button is not in the tab chain.
    ASSERT_TRUE(waitUntil([&] {
        return addButton(0) && addButton(0)->isVisible() && addButton(1) && addButton(1)->isVisible();
    }));
    list->setFocus();
    QList<QWidget*> reached;
    // Eight presses are more than the stops that are checked, so the focus passes them whatever
    // order they come in. A widget that is met again is noted only once.
    for (int i = 0; i < 8; ++i) {
        press(Qt::Key_Tab);
        if (!reached.contains(QApplication::focusWidget())) {
            reached << QApplication::focusWidget();
        }
    }
    for (QWidget* control : {static_cast<QWidget*>(list), static_cast<QWidget*>(addButton(0)),
                             static_cast<QWidget*>(addButton(1))}) {
        ASSERT_TRUE(control);
        EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
    }
    // The back button is found by its place inside the navigation bar and not by name, so any stop
    // in the bar counts.
    EXPECT_TRUE(std::any_of(reached.begin(), reached.end(), [&](QWidget* w) {
        return w && stack->navigationBar()->isAncestorOf(w);
    })) << "the bar's back button";

    list->setFocus();
    // Nothing is selected yet, so Down goes to the first row and not to the second.
    press(Qt::Key_Down);
    ASSERT_EQ(list->selectedRow(), (platform::ui::IndexPath{0, 0}));
    const BuddyPtr first = requests->people()->buddies().first();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return stack->top()->objectName() == "chatStandIn"; }));
    stack->pop(false);
    ASSERT_TRUE(waitUntil([&] { return requests->isAppeared(); }));
    list->setFocus();
    // The row is selected again after the return from the chat, so the test does not rely on the
    // selection having lasted.
    list->selectRow({0, 0});
    press(Qt::Key_Delete);
    EXPECT_EQ(requests->people()->buddies().size(), 2); // the first press only offers the delete
    press(Qt::Key_Delete);
    // The list of people shrinks before the table has finished its animation. The next steps look
    // for a button in row 0, so the people, the rows and the animation must all have settled.
    ASSERT_TRUE(waitUntil([&] {
        return requests->people()->buddies().size() == 1 && list->numberOfRows(0) == 1 &&
               !list->isAnimatingUpdates();
    }));
    EXPECT_FALSE(requests->people()->buddies().contains(first));

    const QString other = requests->people()->buddies().first()->uid();
    // The button is fetched again in each round, as the row may have been given another cell after
    // the first tap. Only the widening is checked in between; the add shows on the server.
    for (int tap = 0; tap < 2; ++tap) { // widens, then adds
        QPushButton* add = addButton(0);
        ASSERT_TRUE(add && add->isVisible());
        add->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        if (tap == 0) {
            EXPECT_EQ(requests->people()->widenedRow(), 0);
        }
    }
    // The remaining person's address was noted before the taps, since accepting takes the request
    // out of the list.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto contacts = kvim->contacts(QStringLiteral("ivan@example.test"));
            return std::any_of(contacts.begin(), contacts.end(),
                               [&](const auto& c) { return c.address == other; });
        },
        10000));
}

} // namespace

namespace {

// Each text goes through two steps: typed to stored, then stored to shown. The stored form is what
// gets compared and sent, so different ways to write one number have to end in the same digits.
TEST(PhoneNumbers, OnlyARussianTrunkPrefixBecomesSevenAndEachCountryHasItsFormat) {
    using M = BuddyPhoneNumbersManager;
    // A leading 8 before ten digits becomes 7, and ten bare digits get a 7 in front: 9123456789 is
    // stored as 79123456789. The +1 number loses its plus and spaces and has no format for
    // showing. The +375 and +380 numbers are stored as typed and get their own format, and a text
    // that is no number stays as it is.
    const struct {
        const char* typed;
        const char* stored;
        const char* shown;
    } cases[] = {
        {"8 (912) 345-67-89", "79123456789", "+7 (912) 345-67-89"},
        {"+7 912 345 67 89", "79123456789", "+7 (912) 345-67-89"},
        {"9123456789", "79123456789", "+7 (912) 345-67-89"},
        {"+1 202 555 0100", "12025550100", "12025550100"},
        {"+375 29 123 45 67", "+375 29 123 45 67", "+375 (29) 123-45-67"},
        {"+380 44 123 4567", "+380 44 123 4567", "+38 (044) 123-4567"},
        {"12-34", "12-34", "12-34"},
    };
    for (const auto& c : cases) {
        const QString stored = M::getMostAppropriatePhoneNumberFromText(QString::fromUtf8(c.typed));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.typed;
        // The format is made from the stored text, not from the typed one, because that is all a
        // contact has later.
        EXPECT_EQ(M::formattedPhoneNumberFromText(stored), QString::fromUtf8(c.shown)) << c.typed;
    }
    // The check is for the stored form: bare digits pass, the same number with a plus does not,
    // and nine digits are too few.
    EXPECT_TRUE(M::isValidPhoneNumber(QStringLiteral("12025550100")));
    EXPECT_FALSE(M::isValidPhoneNumber(QStringLiteral("+12025550100")));
    EXPECT_FALSE(M::isValidPhoneNumber(QStringLiteral("123456789")));
}

TEST_F(PeopleTest, ANewNumberIsNormalisedAndAMalformedOneIsRefused) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    const BuddyPtr maria = ProfilesManager::shared()->buddyWithPid(pid("maria@example.test"));
    ASSERT_TRUE(maria);
    using M = BuddyPhoneNumbersManager;
    QString stored;
    // The normalised number comes back through the last argument, which may be left out when only
    // the verdict matters, as in the calls below.
    EXPECT_EQ(M::checkNewNumber(*maria, QStringLiteral("8 (912) 345-67-89"), &stored), M::Check::Accepted);
    EXPECT_EQ(stored, QStringLiteral("79123456789"));
    EXPECT_EQ(M::checkNewNumber(*maria, QStringLiteral("12-34")), M::Check::Unsupported);
    // A single space is reported as empty and not as an unsupported number.
    EXPECT_EQ(M::checkNewNumber(*maria, QStringLiteral(" ")), M::Check::Empty);
}

// The SMS number of a contact: a contact without one is asked for it at once, a typed number is stored
// normalised on the server, the next choice offers it beside "Add", and a repeat on this or another
// contact, however either is written, is refused with the reason.
TEST_F(PeopleTest, AnSmsNumberIsAddedOnceChosenAndRefusedAsARepeat) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    const BuddyPtr olga = ProfilesManager::shared()->buddyWithPid(pid("olga@example.test"));
    const BuddyPtr sergey = ProfilesManager::shared()->buddyWithPid(pid("sergey@example.test"));
    ASSERT_TRUE(olga && sergey);
    // The first menu below must find a contact without numbers, or it would offer a choice instead
    // of asking at once.
    ASSERT_TRUE(olga->phoneNumbers().isEmpty());
    QStringList chosen;
    int cancels = 0;
    // Makes a manager whose callbacks write to the lists above. They hold references, so those
    // lists are declared first: the managers are then destroyed before them.
    auto manager = [&](const BuddyPtr& buddy) {
        auto m = std::make_unique<BuddyPhoneNumbersManager>(buddy);
        m->didChoosePhoneNumber = [&](const QString& n) { chosen << n; };
        m->didCancel = [&] { ++cancels; };
        return m;
    };
    // Looks for the refusal by its object name, so another alert on the screen is not mistaken for
    // it. An empty text means that there was no refusal.
    auto refusal = [&]() -> QString {
        for (platform::ui::AlertView* a : alerts()) {
            if (a->objectName() == QLatin1String("phoneNumberRefusal")) {
                return a->message();
            }
        }
        return {};
    };

    auto first = manager(olga);
    first->showPhoneNumberSelectMenu(window.get());
    EXPECT_FALSE(first->choiceSheet()); // nothing to choose from: the alert comes at once
    ASSERT_TRUE(first->addAlert());
    first->addAlert()->textField()->setText(QStringLiteral("8 (912) 345-67-89"));
    first->addAlert()->button(1)->click(); // Continue
    // The number is reported as chosen right after the click, already normalised and without
    // waiting for the server.
    EXPECT_EQ(chosen, QStringList{QStringLiteral("79123456789")});
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& c : kvim->contacts(QStringLiteral("ivan@example.test"))) {
                if (c.address == QLatin1String("olga@example.test")) {
                    return c.phones.contains(QLatin1String("79123456789"));
                }
            }
            return false;
        },
        10000));
    // The server has the number by now, but the contact on this side is brought up to date
    // separately, and the next menu is built from it.
    ASSERT_TRUE(waitUntil([&] { return olga->phoneNumbers().contains(QStringLiteral("79123456789")); }));

    // The next time: "Add" first, then the number as it is shown; its button gives the stored form.
    auto second = manager(olga);
    second->showPhoneNumberSelectMenu(window.get());
    platform::ui::ActionSheet* sheet = second->choiceSheet();
    ASSERT_TRUE(sheet);
    // The number added above makes the difference: there is now a sheet. Its first button adds,
    // and the numbers follow from the second button on.
    ASSERT_EQ(sheet->buttonCount(), 3);
    EXPECT_EQ(sheet->buttonTitle(0), uikit::loc(QStringLiteral("Add phone number")));
    EXPECT_EQ(sheet->buttonTitle(1), QStringLiteral("+7 (912) 345-67-89"));
    sheet->button(1)->click();
    // The callback may come only after the sheet has gone, so the second choice is waited for.
    ASSERT_TRUE(waitUntil([&] { return chosen.size() == 2; }));
    EXPECT_EQ(chosen.last(), QStringLiteral("79123456789"));

    // A repeat, on Olga and on Sergey: refused, saying whose number it is; nothing chosen.
    const BuddyPtr maria = ProfilesManager::shared()->buddyWithPid(pid("maria@example.test"));
    ASSERT_TRUE(maria);
    // Maria's number comes with her questionnaire data. Without it the check for repeats below
    // could not know that it is hers.
    ASSERT_TRUE(waitUntil([&] { return maria->phoneNumbers().contains(QStringLiteral("+79160000002")); }));
    // The typed texts differ from the stored ones on purpose. Both "+7 912 345 67 89" and
    // "89123456789" become 79123456789, which Olga has, so the first is a repeat on the same
    // contact and the second on another.
    const struct {
        BuddyPtr buddy;
        const char* typed;
        const char* message;
    } repeats[] = {
        {olga, "+7 912 345 67 89", "The phone number %@ alredy mapped to this contact."},
        {sergey, "89123456789", "The phone number %@ alredy mapped to other contact."},
        // The phone contact's own number, which the server lists as "+79161234567": an SMS to it belongs
        // to that contact's chat, not to Sergey's.
        {sergey, "8 916 123-45-67", "The phone number %@ alredy mapped to other contact."},
        // The number on Maria's card ("+79160000002") is hers too.
        {sergey, "89160000002", "The phone number %@ alredy mapped to other contact."},
        {sergey, "12-34", "The phone number %@ is not supported."},
    };
    // The alert of the round before is closed first, or refusal() could read the old message.
    for (const auto& r : repeats) {
        closeAlerts();
        auto m = manager(r.buddy);
        m->showAddPhoneNumberAlertView();
        ASSERT_TRUE(m->addAlert());
        m->addAlert()->textField()->setText(QString::fromUtf8(r.typed));
        m->addAlert()->button(1)->click();
        // The message names the number as it is shown and not as it was typed: "8 916 123-45-67"
        // is stored as 79161234567 and named as +7 (916) 123-45-67.
        EXPECT_EQ(refusal(), uikit::loc(QString::fromUtf8(r.message))
                                 .arg(BuddyPhoneNumbersManager::formattedPhoneNumberFromText(
                                     BuddyPhoneNumbersManager::getMostAppropriatePhoneNumberFromText(
                                         QString::fromUtf8(r.typed)))))
            << r.typed;
    }
    // Still the two choices from before: a refused number is neither reported nor stored.
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_TRUE(sergey->phoneNumbers().isEmpty());

    // Cancel tells the owner and adds nothing.
    auto cancelled = manager(sergey);
    cancelled->showAddPhoneNumberAlertView();
    // The number is a good one that nobody has, so it is Cancel alone that keeps it from being
    // added.
    cancelled->addAlert()->textField()->setText(QStringLiteral("9160000009"));
    cancelled->addAlert()->button(0)->click();
    // One call in all, which also shows that none of the refusals above was reported as a cancel.
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(sergey->phoneNumbers().isEmpty());
}

// The address-book key of the alert opens the book; a number the rules refuse leaves the book open, an
// accepted one closes it and is chosen normalised.
TEST_F(PeopleTest, ANumberPickedFromTheAddressBookIsCheckedAndChosen) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.vcf"));
    {
        // The block closes the file, so all of it is on the disk before the picker reads it.
        QFile f(book);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Нина Орлова\r\nTEL;TYPE=CELL:8 916 000-00-07\r\n"
                "TEL;TYPE=HOME:12-34\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Без номера\r\n"
                "EMAIL:none@example.test\r\nEND:VCARD\r\n");
    }
    // The picker finds its book through this setting; it is also what must stay unchanged when
    // another book is refused.
    platform::UserDefaults::standard().setValue(AddressBookPickerViewController::kAddressBookFileKey, book);
    const BuddyPtr sergey = ProfilesManager::shared()->buddyWithPid(pid("sergey@example.test"));
    ASSERT_TRUE(sergey);
    BuddyPhoneNumbersManager m(sergey);
    QStringList chosen;
    m.didChoosePhoneNumber = [&](const QString& n) { chosen << n; };
    // The manager is no screen itself and asks its owner for the stack on which it pushes the
    // picker.
    m.navigationStack = [&] { return stack; };
    // Remembered to check that the accepted number leads back to just this screen.
    platform::ui::Screen* below = stack->top();
    m.showAddPhoneNumberAlertView();
    ASSERT_TRUE(m.addAlert());
    ASSERT_TRUE(m.addAlert()->addressBookButton()->isVisibleTo(m.addAlert()));
    m.addAlert()->addressBookButton()->click();
    EXPECT_FALSE(m.addAlert()); // the alert goes, the book comes
    AddressBookPickerViewController* picker = m.addressBookPicker();
    ASSERT_TRUE(picker);
    // The book is read in the background, so being on top is not enough: the rows count only once
    // loading is over.
    ASSERT_TRUE(
        waitUntil([&] { return stack->top() == picker && picker->tableView() && !picker->isLoading(); }));
    // One row stands for one number and not for one person: Nina's two numbers make the two rows.
    ASSERT_EQ(picker->entries().size(), 2); // the person without a number has no row
    EXPECT_EQ(picker->entries().at(0).name, QStringLiteral("Нина Орлова"));

    // A book of more people than can be read is refused, and the picker says so; the book shown stays.
    const QString large = dir.filePath(QStringLiteral("large.vcf"));
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One card with one number, repeated once more than the limit allows: the smallest book
        // that has to be refused.
        f.write(QByteArray("BEGIN:VCARD\r\nFN:A\r\nTEL:1\r\nEND:VCARD\r\n").repeated(kMaxVCardEntries + 1));
    }
    picker->loadBook(large, true);
    ASSERT_TRUE(waitUntil([&] { return !picker->isLoading(); }));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts().first()->message(), uikit::loc(QStringLiteral("_address_book_too_large")));
    if (const QString shot = qEnvironmentVariable("TIVRA_SHOTS"); !shot.isEmpty()) {
        window->grab().save(shot + QStringLiteral("/address-book-too-large.png"));
    }
    closeAlerts();
    // The two rows and the remembered path are still those of the first book, so a refused file
    // replaces neither.
    ASSERT_EQ(picker->entries().size(), 2);
    EXPECT_EQ(platform::UserDefaults::standard().string(AddressBookPickerViewController::kAddressBookFileKey),
              book);

    // It turns as the app's rotation lock allows.
    uikit::AppearanceManager& am = uikit::AppearanceManager::sharedManager();
    EXPECT_TRUE(picker->shouldRotateTo(platform::ui::Orientation::LandscapeLeft));
    // After this call the turn to landscape is refused and portrait still allowed. The manager is
    // shared by the whole app, so the lock is taken off again below, or later tests would run with
    // it.
    am.lockRotationToLandscapeInterfaceOrientations();
    EXPECT_FALSE(picker->shouldRotateTo(platform::ui::Orientation::LandscapeLeft));
    EXPECT_TRUE(picker->shouldRotateTo(platform::ui::Orientation::Portrait));
    am.unlockRotationToAllInterfaceOrientations();

    // Nina's second number cannot be normalised to a supported one. Nothing is chosen and the
    // picker stays on top for another try.
    picker->didSelectRow(*picker->tableView(), {0, 1}); // 12-34
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(stack->top(), picker);
    closeAlerts();
    // "8 916 000-00-07" is reported as 79160000007, at once, while the picker leaves the stack
    // only later.
    picker->didSelectRow(*picker->tableView(), {0, 0});
    EXPECT_EQ(chosen, QStringList{QStringLiteral("79160000007")});
    ASSERT_TRUE(waitUntil([&] { return stack->top() == below; }));
    ASSERT_TRUE(waitUntil([&] { return sergey->phoneNumbers().contains(QStringLiteral("79160000007")); }));
}

// The compact card: the phones are numbered after the first, an empty nickname adds no row, and Chat
// opens the chat once the account has the person's contact, whatever other contact is announced first.
TEST_F(PeopleTest, TheCompactCardNumbersThePhonesAndOpensTheChat) {
    // The first part needs neither an account nor a window: the person is made by hand with three
    // numbers, and the card's rows are read without showing it.
    auto stranger = std::make_shared<Buddy>(QStringLiteral("anna@example.test"), IMContactHandle());
    stranger->updateInfo(
        {{QStringLiteral("abPhones"),
          QVariantList{QVariantMap{{QStringLiteral("rawNumber"), QStringLiteral("+79120000001")}},
                       QVariantMap{{QStringLiteral("rawNumber"), QStringLiteral("+79120000002")}},
                       QVariantMap{{QStringLiteral("rawNumber"), QStringLiteral("+79120000003")}}}}});
    AnketaViewController card(stranger);
    const QString phone = uikit::loc(QStringLiteral("_anketa_phone"));
    QStringList labels;
    for (const QVariantMap& row : card.anketaData()) {
        labels << row.value(QStringLiteral("label")).toString();
    }
    // The labels are compared as a whole list, so a row for the missing nickname would fail the
    // check as well. The first number has the bare label, and counting starts with 2.
    EXPECT_EQ(labels, QStringList({phone, phone + QStringLiteral(" 2"), phone + QStringLiteral(" 3")}));
    // The last row holds the last number, so the rows keep the order in which the numbers were
    // given.
    EXPECT_EQ(card.anketaData().last().value(QStringLiteral("value")), QStringLiteral("+79120000003"));

    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    const BuddyPtr maria = ProfilesManager::shared()->buddyWithPid(pid("maria@example.test"));
    ASSERT_TRUE(maria);
    auto* anketa = new AnketaViewController(maria);
    stack->push(anketa, false);
    // The chat button exists only once the view is loaded, and the card has to be on top before
    // the other person's contact is announced.
    ASSERT_TRUE(waitUntil([&] { return anketa->isAppeared() && anketa->chatButton(); }));
    // Another person's contact announced meanwhile opens nothing.
    platform::NotificationCenter::instance().post(
        kMPLContactCreatedNotification, nullptr,
        {{QStringLiteral("profile"), QVariant::fromValue(ivan)},
         {QStringLiteral("uid"), QStringLiteral("olga@example.test")},
         {QStringLiteral("buddy"),
          QVariant::fromValue(ProfilesManager::shared()->buddyWithPid(pid("olga@example.test")))}});
    EXPECT_EQ(stack->top(), anketa);
    QTest::mouseClick(anketa->chatButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return stack->top() && stack->top()->objectName() == "chatStandIn"; }, 10000));
}

// The conference picker: a contact tapped twice is not chosen, the owner flag follows the switch, and in
// add-members mode only the contacts show.
TEST_F(PeopleTest, TheConferencePickerReportsTheChosenMembersAndTheOwnerFlag) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    QString title;
    QList<BuddyPtr> members;
    // Empty until the picker reports, so a flag that was never given is not taken for false.
    std::optional<bool> owner;
    auto* picker =
        new KVIMConfernceAddViewController(ivan, [&](const QString& t, const QList<BuddyPtr>& m, bool o) {
            title = t;
            members = m;
            owner = o;
        });
    stack->push(picker, false);
    ASSERT_TRUE(waitUntil([&] { return picker->isAppeared() && picker->tableView(); }));
    platform::ui::TableView& table = *picker->tableView();
    // The three sections of the normal mode; the contacts are the last, so their rows are
    // addressed as section 2.
    ASSERT_EQ(table.numberOfSections(), 3);
    ASSERT_GE(table.numberOfRows(2), 2);
    picker->didSelectRow(table, {2, 0});
    picker->didSelectRow(table, {2, 1});
    // The second tap on the same row takes the contact out again, which leaves only the first row
    // chosen.
    picker->didSelectRow(table, {2, 1});
    // The flag is the reverse of the switch: turned off, the switch gives true below.
    picker->whoCanAddCell()->switcher()->setOn(false);
    picker->doDone();
    // No title was typed, so the default one is reported.
    EXPECT_EQ(title, uikit::loc(QStringLiteral("Conference")));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first(), picker->contacts().first());
    EXPECT_EQ(owner, std::optional<bool>(true));
    // Done also closes the picker, which leaves the root screen alone on the stack.
    EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));

    const BuddyPtr conference =
        std::make_shared<Buddy>(QStringLiteral("room@conference.example.test"), IMContactHandle());
    // This picker is never handed to a stack, so the test owns it and frees it itself.
    std::unique_ptr<KVIMConfernceAddViewController> adding(
        KVIMConfernceAddViewController::initForAddParticipants(conference));
    EXPECT_TRUE(adding->addMembers());
    adding->loadViewIfNeeded();
    // With the other two sections gone, the contacts are section 0 in this mode.
    EXPECT_EQ(adding->tableView()->numberOfSections(), 1);
    // Without a delegate Done only closes.
    adding->doDone();
}

// Done in add-members mode, answered as the conversation screen answers it: the chosen contact becomes a
// member of the conference on the server, through the conference's account.
TEST_F(PeopleTest, MembersChosenForAConferenceAreAddedToItOnTheServer) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    // Maria makes the room and Ivan is in it from the start. It can therefore turn up in Ivan's
    // list without his doing anything, and both are people who must not be offered.
    const QString room =
        kvim->createConference(QStringLiteral("maria@example.test"), QStringLiteral("Комната"),
                               {QStringLiteral("ivan@example.test")});
    BuddyPtr conference;
    ASSERT_TRUE(waitUntil(
        [&] {
            conference = ProfilesManager::shared()->buddyWithPid(pid(room.toLatin1().constData()));
            return conference != nullptr;
        },
        10000));
    auto* picker = KVIMConfernceAddViewController::initForAddParticipants(conference);
    // The delegate is what carries the choice to the server; the picker itself only reports who
    // was chosen.
    picker->setDelegate(KVIMConfernceAddViewController::addingTo(conference));
    stack->push(picker, false);
    ASSERT_TRUE(waitUntil([&] { return picker->isAppeared() && picker->tableView(); }));
    // Offered is only who can join and is not in yet: no member, no phone number.
    const auto account = std::dynamic_pointer_cast<OBJCMMP_Profile>(conference->profile());
    ASSERT_TRUE(account);
    // The members are not known until they are asked for. Maria among them shows that the answer
    // has come, and before that the picker could still offer her.
    account->sendRequestMultichatParticipants(conference.get());
    ASSERT_TRUE(waitUntil(
        [&] { return conference->chatParticipants().contains(QStringLiteral("maria@example.test")); },
        10000));
    // The rows as they stand once the members are known: the picker leaves them out as they come.
    const QList<BuddyPtr> contacts = picker->contacts();
    for (const BuddyPtr& offered : contacts) {
        EXPECT_FALSE(conference->chatParticipants().contains(offered->uid())) << offered->uid().toStdString();
        EXPECT_FALSE(offered->phoneContact()) << offered->uid().toStdString();
    }
    // Takes the first person offered who is not a member by the server's own count, so the final
    // check cannot be met by somebody who was in the room already.
    const auto outside = std::find_if(contacts.begin(), contacts.end(), [&](const BuddyPtr& b) {
        return !kvim->conferenceMembers(room).contains(b->uid());
    });
    ASSERT_NE(outside, contacts.end());
    const BuddyPtr chosen = *outside;
    // The rows follow the order of the contacts list, so the place in that list is the row to tap.
    picker->didSelectRow(*picker->tableView(), {0, int(outside - contacts.begin())});
    picker->doDone();
    EXPECT_TRUE(waitUntil([&] { return kvim->conferenceMembers(room).contains(chosen->uid()); }, 10000))
        << chosen->uid().toStdString() << " not among "
        << kvim->conferenceMembers(room).join(u',').toStdString();
}

TEST_F(PeopleTest, TheCompactCardAndTheConferencePickerFitInSmallAndWideWindows) {
    signInIvan();
    ASSERT_FALSE(HasFatalFailure());
    const BuddyPtr maria = ProfilesManager::shared()->buddyWithPid(pid("maria@example.test"));
    ASSERT_TRUE(maria);
    // The screens are given as functions because each size needs a new one: the stack drops the
    // old screen at the end of the round. The conference picker gets an empty callback, as Done is
    // never pressed here.
    const std::pair<QString, std::function<platform::ui::Screen*()>> screens[] = {
        {QStringLiteral("anketa"), [&] { return new AnketaViewController(maria); }},
        {QStringLiteral("conference"), [&] { return new KVIMConfernceAddViewController(ivan, {}); }},
    };
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        window->resize(size);
        for (const auto& [name, make] : screens) {
            platform::ui::Screen* screen = make();
            stack->push(screen, false);
            ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
            // Handles the layout and paint events still pending, so that the sizes looked at below
            // are final.
            QCoreApplication::processEvents();
            // When the variable is set, each screen is saved once per size, for example as
            // anketa-320x480.png.
            if (const QString dir = qEnvironmentVariable("TIVRA_SHOTS"); !dir.isEmpty()) {
                QDir().mkpath(dir);
                window->grab().save(QDir(dir).filePath(
                    QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
            }
            QStringList problems;
            // Looks at the visible widgets of the whole window, the navigation bar included, and
            // not only at those of the new screen.
            for (const QWidget* w : window->findChildren<QWidget*>()) {
                if (w->isVisible()) {
                    problems << platform::ui::LayoutAudit::problemsOf(w);
                }
            }
            EXPECT_TRUE(problems.isEmpty())
                << name.toStdString() << " " << size.width() << ": " << problems.join(u'\n').toStdString();
            stack->popToRoot(false);
            // Waits until the root is alone again, so that no widget of the old screen is still
            // there when the next one is measured.
            EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
        }
    }
}

} // namespace
