// The account edit menu against the loopback KVIM server, tapped as a user would in a real window:
// groups are added, renamed and removed, a contact is added into the group picked after its address,
// another removed, an authorization and a web key asked for; picks that name nothing send nothing.
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/screens/modifycl.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpchat.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "testnet/kvim/kvimserver.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

using namespace bridgetest;
using testnet::kvim::KvimServer;
using tivra::test::waitUntil;
using Item = ModifyCL::MMPMenuItem;

namespace {

constexpr const char kIvan[] = "ivan@example.test";

class ModifyCLTest : public BridgeFixture {
protected:
    // The style is installed before the window is created, and the window is shown before a test
    // opens a sheet or an alert.
    void SetUp() override {
        BridgeFixture::SetUp();
        uikit::JeansStyle::install();
        window = std::make_unique<platform::ui::Window>();
        window->show();
    }
    // The order matters. The menu and the account reference go first, then a sheet a test left
    // open is dismissed through its cancel button without animation. The base fixture is torn down
    // while the server still runs, and the window goes last.
    void TearDown() override {
        menu.reset();
        ivan.reset();
        if (platform::ui::ActionSheet* open = platform::ui::ActionSheet::active())
            open->dismiss(open->cancelButtonIndex(), false);
        // Objects released with deleteLater() are destroyed only when their event is delivered.
        // Delivering these events here destroys them while the window and the server still exist.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BridgeFixture::TearDown();
        server.stop();
        window.reset();
    }
    // Ivan's account, connected with its list in the core.
    void connectIvan() {
        // The server has to be up before the account is started, or there would be nothing to
        // connect to.
        startService(server);
        storeAccounts({{{ProfilesManager::kScreenName, QString::fromLatin1(kIvan)},
                        {ProfilesManager::kPassword, QStringLiteral("ivan-demo")},
                        {ProfilesManager::kService, QStringLiteral("kvim")}}});
        ivan = start(true)->profileAtIndex(0);
        // Being connected is not enough, since the tests pick groups by name; the wait also
        // demands the first two groups. A failed ASSERT in this helper leaves the helper alone:
        // the test goes on, with the failure recorded.
        ASSERT_TRUE(waitUntil(
            [&] { return ivan->isConnected() && ivan->cpp_profile()->groupsList().size() >= 2; }, 10000));
    }
    // The KVIM menu of the first account, on a fresh object.
    void openMenu() {
        // Replaces the object of the previous round, so no earlier pick or typed address carries
        // over. perform() shows the account chooser, and tapping button 0 picks the first account.
        menu = std::make_unique<ModifyCL>();
        menu->perform(&bar);
        tap(0);
        ASSERT_TRUE(menu->sheet() && menu->sheet()->isShown());
        // sheet() returns whichever sheet is current, so the title is what proves that the chooser
        // has given way to the menu.
        ASSERT_EQ(menu->sheet()->sheet()->title(), uikit::loc(QStringLiteral("MMP Profile CL Modification")));
    }
    // Taps button `index` of the sheet on screen.
    void tap(int index) {
        ASSERT_TRUE(menu->sheet() && menu->sheet()->isShown());
        // Clicks the real button, so the pick travels through the sheet's own handling and not
        // straight into actionSheetClicked().
        menu->sheet()->sheet()->button(index)->click();
    }
    // Works because the values of the menu items are the indexes of their buttons.
    void tap(Item item) { tap(int(item)); }
    // Taps the button of the sheet on screen that reads `title`.
    void tapTitled(const QString& title) {
        ASSERT_TRUE(menu->sheet() && menu->sheet()->isShown());
        platform::ui::ActionSheet* s = menu->sheet()->sheet();
        // Searches from the top, so among equal titles the first is tapped. It returns right after
        // the click, because the click may already have put another sheet or an alert in place of
        // `s`.
        for (int i = 0; i < s->buttonCount(); ++i) {
            if (s->buttonTitle(i) == title) {
                s->button(i)->click();
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }
    // Types into the alert on screen and answers it with Return.
    void answer(const QString& text) {
        ASSERT_TRUE(menu->alert() && menu->alert()->isShown());
        menu->alert()->textField()->setText(text);
        // Emits the field's signal directly, so the answer does not depend on keyboard focus.
        Q_EMIT menu->alert()->textField()->returnPressed();
    }
    // The names as the server holds them now, without groups whose lowest flag bit is set. Tests
    // poll this to see that a change made in the menu has arrived.
    QStringList serverGroups() const {
        QStringList names;
        for (const KvimServer::Group& g : server.groups(QString::fromLatin1(kIvan)))
            if (!(g.flags & 0x1))
                names << g.name;
        return names;
    }
    // Returns a copy, or nullopt when the address is not in the list, so it serves to wait for a
    // contact to appear as well as to vanish.
    std::optional<KvimServer::Contact> serverContact(const QString& address) const {
        for (const KvimServer::Contact& c : server.contacts(QString::fromLatin1(kIvan)))
            if (c.address == address)
                return c;
        return std::nullopt;
    }
    // The addressees of the authorization requests that reached the server.
    QStringList authorizationRequests() const {
        QStringList to;
        for (const KvimServer::ReceivedPacket& p : server.received()) {
            // The reader moves through the body as it is read: ul() in the condition takes the
            // leading flags, and only then is the next string the addressee. The conditions must
            // stay in this order, as the type test keeps bodies of other packets from being read
            // as messages.
            testnet::kvim::Reader body(p.body);
            if (p.login == QLatin1String(kIvan) && p.type == testnet::kvim::MessageOut && (body.ul() & 0x8))
                to << body.latin1();
        }
        return to;
    }
    int packetsOf(quint32 type) const {
        return int(server.receivedTypes(QString::fromLatin1(kIvan)).count(type));
    }

    // Held for the fixture's whole life, as the helpers check isShown() right after a click
    // without waiting for an animation.
    platform::ui::InstantAnimations instant;
    std::unique_ptr<platform::ui::Window> window;
    KvimServer server;
    AccountPtr ivan;
    QObject bar;
    std::unique_ptr<ModifyCL> menu;
};

} // namespace

TEST_F(ModifyCLTest, GroupsAreAddedRenamedAndRemovedOnTheServer) {
    connectIvan();
    openMenu();
    EXPECT_EQ(menu->sheet()->buttonCount(), 9);
    // Nine buttons, the last of them cancel, hence index 8.
    EXPECT_EQ(menu->sheet()->sheet()->cancelButtonIndex(), 8);
    EXPECT_EQ(menu->groupsList(), (QStringList{"Друзья", "Работа"}));
    // Runs parallel to the names: "Друзья" has uid 0 and "Работа" uid 1. The server's group number
    // checked for a new contact in the next test is this uid.
    EXPECT_EQ(menu->groupsUids(), (QStringList{"0", "1"}));

    tap(Item::AddGroup);
    answer(QStringLiteral("Семья"));
    ASSERT_TRUE(waitUntil([&] { return serverGroups().contains(QStringLiteral("Семья")); }));

    openMenu();
    tap(Item::RenameGroup);
    tapTitled(QStringLiteral("Работа"));
    ASSERT_TRUE(menu->alert());
    // The alert opens with the current name filled in, so answering it untouched is the unchanged
    // case tried below.
    EXPECT_EQ(menu->alert()->text(), QStringLiteral("Работа"));
    answer(QStringLiteral("Офис"));
    ASSERT_TRUE(waitUntil([&] { return serverGroups().contains(QStringLiteral("Офис")); }));
    EXPECT_FALSE(serverGroups().contains(QStringLiteral("Работа")));

    // Unchanged or empty names send nothing.
    const int modifies = packetsOf(testnet::kvim::ModifyContact);
    // The packet count was taken before these two rounds. The first answers with the name the
    // group already has, the second with nothing.
    for (const QString& text : {QStringLiteral("Друзья"), QString()}) {
        openMenu();
        tap(Item::RenameGroup);
        tapTitled(QStringLiteral("Друзья"));
        answer(text);
    }

    openMenu();
    tap(Item::RemoveGroup);
    tapTitled(QStringLiteral("Семья"));
    ASSERT_TRUE(waitUntil([&] { return !serverGroups().contains(QStringLiteral("Семья")); }));
    // The one extra packet is the removal. It was sent after both renames, so a packet from either
    // of them would have raised the count as well.
    EXPECT_EQ(packetsOf(testnet::kvim::ModifyContact), modifies + 1);
    // The renamed group keeps its place in the list, second after "Друзья".
    EXPECT_EQ(serverGroups(), (QStringList{"Друзья", "Офис"}));
}

TEST_F(ModifyCLTest, ContactsAreAddedRemovedAndAskedForAuthorization) {
    connectIvan();
    openMenu();
    // Contacts of every group, sorted by name within their group; the phone book's too.
    EXPECT_EQ(menu->contactsUids().size(), menu->contactsList().size());
    EXPECT_TRUE(menu->contactsList().contains(QStringLiteral("Сергей Кузнецов")));
    // The phone contacts' group cannot be edited on the server, so it is not offered here.
    EXPECT_FALSE(menu->groupsList().contains(uikit::loc(QStringLiteral("groups.phonesGroup"))));

    tap(Item::AddContact);
    // Typed with spaces around it; the server is then asked for the bare address, so the wait
    // succeeds only if they were trimmed.
    answer(QStringLiteral("  nina@example.test "));
    // The group picker comes a moment after the alert.
    ASSERT_TRUE(waitUntil([&] { return menu->sheet() && menu->sheet()->isShown(); }));
    EXPECT_EQ(menu->sheet()->sheet()->title(),
              uikit::loc(QStringLiteral("MMP add contact. Please choise the group")));
    tapTitled(QStringLiteral("Работа"));
    ASSERT_TRUE(waitUntil([&] { return serverContact(QStringLiteral("nina@example.test")).has_value(); }));
    const std::optional<KvimServer::Contact> nina = serverContact(QStringLiteral("nina@example.test"));
    // "Работа" was picked by title, and its uid is 1. No name was asked for, so the address also
    // serves as the nickname.
    EXPECT_EQ(nina->group, 1u);
    EXPECT_EQ(nina->nickname, QStringLiteral("nina@example.test"));
    EXPECT_FALSE(nina->flags & 0x1);

    openMenu();
    tap(Item::RemoveContact);
    tapTitled(QStringLiteral("Сергей Кузнецов"));
    ASSERT_TRUE(waitUntil([&] { return !serverContact(QStringLiteral("sergey@example.test")); }));

    openMenu();
    tap(Item::AuthorizeRequest);
    tapTitled(QStringLiteral("Ольга Попова"));
    ASSERT_TRUE(waitUntil([&] { return !authorizationRequests().isEmpty(); }));
    EXPECT_EQ(authorizationRequests(), QStringList{"olga@example.test"});

    openMenu();
    const int keys = packetsOf(testnet::kvim::MpopRequest);
    tap(Item::RequestMPOPSessionKey);
    // Compared with the count taken before the tap, so key requests sent earlier, for instance
    // while connecting, do not matter.
    EXPECT_TRUE(waitUntil([&] { return packetsOf(testnet::kvim::MpopRequest) == keys + 1; }));
}

TEST_F(ModifyCLTest, PicksThatNameNothingSendNothing) {
    connectIvan();
    openMenu();
    auto* ops = IMProfilesManager::operationsManagerInstance();
    const int pending = ops->pendingCount();
    const int groups = int(menu->groupsList().size());
    const int contacts = int(menu->contactsList().size());
    // A pick handed straight to actionSheetClicked(), which allows indexes that no button on
    // screen has.
    struct Case {
        ModifyCL::Sheet sheet;
        int index;
    };
    // An index equal to the list's size is one past its last entry: with the groups 0 and 1, index
    // 2 is the first that names nothing. Likewise 1 names no account in the chooser when there is
    // just one.
    for (const Case& c : QList<Case>{{ModifyCL::Sheet::RemoveGroup, groups},
                                     {ModifyCL::Sheet::RemoveGroup, -1},
                                     {ModifyCL::Sheet::AddContactGroup, 0}, // no address typed yet
                                     {ModifyCL::Sheet::RemoveContact, contacts},
                                     {ModifyCL::Sheet::RequestAuthorize, contacts},
                                     {ModifyCL::Sheet::RenameContact, 0},
                                     {ModifyCL::Sheet::MMPMenu, int(Item::Cancel)},
                                     {ModifyCL::Sheet::SelectProfile, 1}})
        EXPECT_EQ(menu->actionSheetClicked(c.sheet, c.index), 0u) << int(c.sheet) << " " << c.index;
    // Still -1, so none of these picks was remembered as a choice; the unchanged pending count
    // shows that no operation was started either.
    EXPECT_EQ(menu->lastIndex(), -1);
    EXPECT_EQ(ops->pendingCount(), pending);
}

TEST_F(ModifyCLTest, ARemovedAccountGetsNothingFromAnOpenMenu) {
    connectIvan();
    openMenu();
    // The menu stays open while its account is removed, and the test then gives up its own
    // reference too.
    ProfilesManager::shared()->removeAndDestroyProfile(ivan);
    ivan.reset();
    // These picks would be good ones with the account in place: group 0 exists and the new name is
    // not empty. The 0 therefore comes from the account being gone.
    EXPECT_EQ(menu->actionSheetClicked(ModifyCL::Sheet::RemoveGroup, 0), 0u);
    EXPECT_EQ(menu->alertViewClicked(ModifyCL::Alert::AddGroup, QStringLiteral("Новая")), 0u);
    EXPECT_EQ(menu->actionSheetClicked(ModifyCL::Sheet::MMPMenu, int(Item::RequestMPOPSessionKey)), 0u);
}

TEST_F(ModifyCLTest, TheChooserListsEveryAccountAndAUvoAccountGetsItsOwnMenu) {
    ModifyCL none;
    none.perform(&bar);
    // With no account there is nothing to choose from, and perform() returns without making a
    // sheet.
    EXPECT_EQ(none.sheet(), nullptr) << "no accounts, no sheet";
    ProfilesManager::release();

    storeAccounts({{{ProfilesManager::kScreenName, QString::fromLatin1(kIvan)},
                    {ProfilesManager::kPassword, QStringLiteral("pw")},
                    {ProfilesManager::kService, QStringLiteral("kvim")}},
                   {{ProfilesManager::kScreenName, QStringLiteral("alice")},
                    {ProfilesManager::kPassword, QStringLiteral("pw")},
                    {ProfilesManager::kService, QStringLiteral("uvo")}}});
    // No server runs in this test; the chooser and both menus are built from the stored accounts
    // alone.
    start();
    menu = std::make_unique<ModifyCL>();
    menu->perform(&bar);
    ASSERT_TRUE(menu->sheet() && menu->sheet()->isShown());
    platform::ui::ActionSheet* chooser = menu->sheet()->sheet();
    EXPECT_EQ(chooser->title(), uikit::loc(QStringLiteral("Select profile for modyfication")));
    // Two accounts and cancel make three buttons, with cancel at index 2. The titles follow the
    // order of the accounts in the manager.
    EXPECT_EQ(chooser->buttonCount(), 3);
    EXPECT_EQ(chooser->buttonTitle(0), ProfilesManager::shared()->profileAtIndex(0)->uid());
    EXPECT_EQ(chooser->buttonTitle(1), ProfilesManager::shared()->profileAtIndex(1)->uid());
    EXPECT_EQ(chooser->cancelButtonIndex(), 2);

    // Picks "alice", the second account stored, whose service is uvo. The same object then shows
    // that service's menu.
    tap(1);
    ASSERT_TRUE(menu->sheet() && menu->sheet()->isShown());
    platform::ui::ActionSheet* uvo = menu->sheet()->sheet();
    EXPECT_EQ(uvo->title(), uikit::loc(QStringLiteral("VAV Profile CL Modification")));
    EXPECT_EQ(uvo->buttonCount(), 4);
    EXPECT_EQ(uvo->cancelButtonIndex(), 3);
    // Covers the three commands and cancel at index 3: none starts an operation. The real tap that
    // follows checks that none opens an alert on the way.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(menu->actionSheetClicked(ModifyCL::Sheet::VAVMenu, i), 0u);
    tap(0);
    EXPECT_FALSE(menu->alert()) << "the UVO commands open nothing";
    EXPECT_TRUE(menu->groupsList().isEmpty());
}

TEST_F(ModifyCLTest, TheMemberSheetOffersEveryAddressAndTheRequestLivesThirtySeconds) {
    // Set up before the account starts, so the time of the operations below is counted on this
    // clock, which moves only when the test advances it.
    platform::FakeClockScope time;
    ivan = startWithIvan();
    // Makes a conference contact with the given members and returns its Buddy, which the sheet is
    // opened for.
    auto conference = [&](const QString& uid, const QStringList& members) {
        IMContactHandle c = ivan->cpp_profile()->createContact();
        IMContactHandle::SafeAccessAs<IMMPContact> a(&c);
        a->setUid(uid);
        a->addFlags(ContactFlags::Conference);
        a->chat()->setMembers(members);
        return Buddy::buddyForContact(c);
    };

    menu = std::make_unique<ModifyCL>();
    menu->initForRemoveContactFromConference(conference(QStringLiteral("chat-1@chat.example.test"), {}),
                                             &bar);
    ASSERT_TRUE(menu->sheet() && menu->sheet()->isShown());
    // Without members the sheet still opens, with cancel alone at index 0. That index names no
    // member, so performing it gives no operation.
    EXPECT_EQ(menu->sheet()->buttonCount(), 1);
    EXPECT_EQ(menu->sheet()->sheet()->cancelButtonIndex(), 0);
    EXPECT_EQ(menu->performRemoveContactFromMMPConference(0), 0u);
    tap(0);

    // Equal addresses get a button each; an empty one gets none and shifts nothing.
    const QStringList members{"a@example.test", "", "b@example.test", "a@example.test"};
    menu = std::make_unique<ModifyCL>();
    menu->initForRemoveContactFromConference(conference(QStringLiteral("chat-2@chat.example.test"), members),
                                             &bar);
    ASSERT_TRUE(menu->sheet() && menu->sheet()->isShown());
    platform::ui::ActionSheet* sheet = menu->sheet()->sheet();
    // Four members are given, but the empty address gets no button: three addresses and cancel
    // make four.
    ASSERT_EQ(sheet->buttonCount(), 4);
    EXPECT_EQ(sheet->buttonTitle(0), members.at(0));
    EXPECT_EQ(sheet->buttonTitle(1), members.at(2));
    EXPECT_EQ(sheet->buttonTitle(2), members.at(3));
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);

    auto* ops = IMProfilesManager::operationsManagerInstance();
    const int pending = ops->pendingCount();
    tap(2);
    EXPECT_EQ(menu->lastIndex(), 3);
    ASSERT_EQ(ops->pendingCount(), pending + 1);
    // This call takes the member position, not the button index: 3 would be cancel on the sheet
    // but is the last member in the list. It starts a second request, whose id can be followed.
    const unsigned opid = menu->performRemoveContactFromMMPConference(3);
    ASSERT_NE(opid, 0u);
    time.clock.advance(29'000);
    // Operations expire when check() runs, not by the clock moving alone. At 29 seconds the
    // request is still there; 2 more make 31, past the limit of thirty, and the next check()
    // removes it.
    ops->check();
    EXPECT_TRUE(ops->operationExists(opid));
    time.clock.advance(2'000);
    ops->check();
    EXPECT_FALSE(ops->operationExists(opid));
}
