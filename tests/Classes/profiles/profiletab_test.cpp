// The profile tab and an account's own screen against the loopback servers: the sections with and
// without accounts, the global status of several accounts, a UVO account added from the tab, the
// status picker, and deleting an account, which logs it out and leaves neither it nor its password
// on disk after a restart.
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/newuser.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/accounts/websession/cipher.h"
#include "Classes/accounts/websession/mpopcookierequest.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/profiles/account/groupchooser.h"
#include "Classes/profiles/account/profilescreens.h"
#include "Classes/profiles/account/writeblogcell.h"
#include "Classes/profiles/myinfo/myinfo.h"
#include "Classes/profiles/photos/photosource.h"
#include "Classes/profiles/status/statuspicker.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/vav/iwimcontact.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/tabcontainer.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "testnet/avatars/avatarserver.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/Classes/accounts/support/tinyhttp.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace profiles;
using signintest::SignInFixture;
using tivra::test::waitUntil;

namespace {

// Runs the profile tab, an account's own screen and the status picker in-process, with the
// accounts talking to loopback servers. Most tests call start(), sign accounts in through
// signIn(), then either open the whole window with showWithProfileTab() or build one screen by
// hand and call its table methods directly. Connections, server replies and animations finish
// later, so state is awaited with waitUntil() before it is checked. The window's tab is reached
// through the guarded pointer tab, which the login manager's tab bar factory fills. The two plain
// TESTs at the top need no server, because they check static arithmetic.
class ProfileTabTest : public SignInFixture {
protected:
    // The shell's tab bar with the profile tab as its second tab.
    void showWithProfileTab() {
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
        platform::UserDefaults::standard().setValue(QStringLiteral("kWalkShowedKey"), true);
        // The factory runs when the login manager wants a tab bar, so tab is null until then and
        // points at the newest tab if the factory runs again. That is why callers wait for tab &&
        // tab->isAppeared() before using it.
        accounts::LoginManager::sharedInstance()->setHost(window.get(), [this] {
            auto* tabs = new platform::ui::TabContainer;
            tabs->addTab(new platform::ui::NavigationStack(new platform::ui::Screen),
                         QStringLiteral("contacts"), QIcon());
            tab = new MyInfoViewController;
            tabs->addTab(new platform::ui::NavigationStack(tab), QStringLiteral("profile"), QIcon());
            // Indexes count from 0: contacts is 0 and the profile tab is 1, the same index used on
            // the login manager's controller below.
            tabs->setSelectedIndex(1);
            return tabs;
        });
        window->show();
        // With no account the new-user screens come first and the tab is not on screen, so a test
        // that wants the tab signs an account in before calling this.
        if (ProfilesManager::shared()->profilesCount() == 0) {
            accounts::LoginManager::sharedInstance()->showNewUserController(false);
        } else {
            accounts::LoginManager::sharedInstance()->showTabBarController();
            accounts::LoginManager::sharedInstance()->tabBarController()->setSelectedIndex(1);
        }
    }
    // Creates the account, starts its connection and then stores it. It returns without waiting
    // for the connection, so a caller that needs the account online has to wait for isConnected().
    // The same details map goes to initProfile() and to saveOrUpdateProfile(), so what is stored
    // matches what the account was made from, autoconnect included.
    AccountPtr signIn(const QString& service, const QString& login, const QString& password) {
        ProfilesManager* m = ProfilesManager::shared();
        QVariantMap details{{ProfilesManager::kScreenName, login},
                            {ProfilesManager::kPassword, password},
                            {ProfilesManager::kService, service},
                            {ProfilesManager::kAutoconnect, true}};
        AccountPtr a = m->initProfile(details);
        ProfilesStatus::shared()->connectProfileFromProfileCreator(a);
        m->saveOrUpdateProfile(details);
        return a;
    }
    // Clicks the button whose title equals the given text, so a test does not depend on the order
    // of the buttons. Titles are compared as shown, which is why callers pass them through
    // uikit::loc(). A sheet must already be up, because active() is dereferenced straight away. A
    // title that is not found records a failure but lets the test go on.
    static void tapSheetButton(const QString& title) {
        platform::ui::ActionSheet* sheet = uikit::KVActionSheet::active()->sheet();
        for (int i = 0; i < sheet->buttonCount(); ++i) {
            if (sheet->buttonTitle(i) == title) {
                QTest::mouseClick(sheet->button(i), Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    // Null until the tab exists and again after it is destroyed, so code that runs across a
    // removal of the tab bar has to test the result.
    platform::ui::NavigationStack* profileStack() const { return tab ? tab->navigationStack() : nullptr; }
    // The profile tab in the window, and the first account's own screen opened from it.
    ProfileViewController* openOwnScreen() {
        showWithProfileTab();
        if (!waitUntil([&] { return tab && tab->isAppeared(); })) {
            return nullptr;
        }
        // Row 0 of the profiles section is the first account; calling the selection handler stands
        // for a tap on that row.
        tab->didSelectRow(*tab->tableView(), {MyInfoViewController::ProfilesSection, 0});
        waitUntil([&] {
            auto* own = qobject_cast<ProfileViewController*>(profileStack()->top());
            return own && own->isAppeared();
        });
        // The top screen is looked up again because the pointer inside the wait was local to it.
        // If the wait ran out, the type and appearance checks turn that into a null result, which
        // callers assert on.
        auto* own = qobject_cast<ProfileViewController*>(profileStack()->top());
        return own && own->isAppeared() ? own : nullptr;
    }
    // Guarded because the tab lives in the window's widget tree: when the tab bar is destroyed
    // this becomes null and does not dangle.
    QPointer<MyInfoViewController> tab;
};

} // namespace

// The expected results follow the smallest value in the list, with 2 for an empty one: {0, 1}
// gives 0, {1, 1, 2} gives 1. The badge is empty for 0 and capped in its text, so 1000 becomes
// "999+".
TEST(GlobalStatus, FromTheAccountsStatuses) {
    EXPECT_EQ(MyInfoViewController::globalStatusOf({}), 2);
    EXPECT_EQ(MyInfoViewController::globalStatusOf({0, 1}), 0);
    EXPECT_EQ(MyInfoViewController::globalStatusOf({1, 1, 2}), 1);
    EXPECT_EQ(MyInfoViewController::globalStatusOf({2, 2}), 2);
    EXPECT_EQ(MyInfoViewController::badgeForTotal(0), QString());
    EXPECT_EQ(MyInfoViewController::badgeForTotal(7), QStringLiteral("7"));
    EXPECT_EQ(MyInfoViewController::badgeForTotal(1000), QStringLiteral("999+"));
}

TEST(MailCounters, OnlyLettersBeyondTheSeenOnesCount) {
    QHash<QString, int> seen;
    // Seen for the first time: nothing counts, the count becomes the seen one.
    EXPECT_EQ(MyInfoViewController::unseenBadge(seen, {{"a@x", 4}}), QString());
    EXPECT_EQ(seen.value("a@x"), 4);
    // The seen count of b@x is set above the count reported next, to cover a mailbox that has
    // shrunk.
    seen.insert("b@x", 5);
    // a@x went from 4 seen to 6 and adds 2. b@x fell from 5 to 3 and adds 0, not -2, otherwise the
    // sum would be 0 and the badge empty.
    EXPECT_EQ(MyInfoViewController::unseenBadge(seen, {{"a@x", 6}, {"b@x", 3}}), QStringLiteral("2"));
    // This also shows that the call before left the seen count of a@x at 4: 1004 - 4 = 1000 goes
    // over the cap, while 1004 - 6 = 998 would have been printed as it is.
    EXPECT_EQ(MyInfoViewController::unseenBadge(seen, {{"a@x", 1004}, {"b@x", 3}}), QStringLiteral("999+"));
}

TEST_F(ProfileTabTest, WithoutAccountsTheTabOffersOnlyTheAddRow) {
    start();
    MyInfoViewController screen;
    screen.resize(360, 640);
    // The screen stands alone, outside the login manager's window, so its view has to be loaded by
    // hand before the table exists to be asked.
    screen.loadViewIfNeeded();
    platform::ui::TableView& table = *screen.tableView();
    EXPECT_EQ(screen.calcGlobalStatus(), 2);
    EXPECT_EQ(screen.numberOfRows(table, MyInfoViewController::MailSection), 0);
    // The single row is the one for adding an account; account rows come before it once there are
    // some.
    EXPECT_EQ(screen.numberOfRows(table, MyInfoViewController::ProfilesSection), 1);
    EXPECT_TRUE(screen.titleForHeader(table, MyInfoViewController::MailSection).isEmpty());
    EXPECT_TRUE(screen.titleForHeader(table, MyInfoViewController::ProfilesSection).isEmpty());
    EXPECT_EQ(screen.metaStatusSwitcher()->currentGlobalStatus(), 2);

    // Reloading reuses the rows: the table holds no more cells after ten reloads than after one.
    screen.show();
    table.reloadData();
    QCoreApplication::processEvents();
    // Searches the whole tree under the table, so cells kept aside or hidden are counted as well
    // as the visible ones. A reload that made new cells without reusing the old ones would raise
    // this number.
    const auto cellCount = [&table] { return table.findChildren<platform::ui::TableCell*>().size(); };
    // The baseline is taken after one reload and one pass of the event loop, so cells built for
    // the first display are not mistaken for growth.
    const auto cells = cellCount();
    for (int i = 0; i < 10; ++i) {
        table.reloadData();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(cellCount(), cells);
}

TEST_F(ProfileTabTest, AUvoAccountAddedFromTheTabJoinsTheKvimOne) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    showWithProfileTab();
    ASSERT_TRUE(waitUntil([&] { return tab && tab->isAppeared(); }));
    platform::ui::TableView& table = *tab->tableView();
    EXPECT_EQ(tab->titleForHeader(table, MyInfoViewController::MailSection),
              uikit::loc(QStringLiteral("Korvel Mail")));
    // The global scale differs from an account's own statuses. Here 0 is the result with a
    // connected account and 2 the result with none, while in an account's status list 0 is offline
    // and 1 is online.
    EXPECT_EQ(tab->calcGlobalStatus(), 0);

    tab->didSelectRow(table, {MyInfoViewController::ProfilesSection, 1}); // the add row
    ASSERT_TRUE(uikit::KVActionSheet::active());
    tapSheetButton(uikit::loc(QStringLiteral("_profile_uvo")));
    // Being on top of the stack is not enough; the form must also have finished appearing before
    // its fields are filled.
    ASSERT_TRUE(waitUntil([&] {
        auto* form = qobject_cast<accounts::AccountUVOViewController*>(profileStack()->top());
        return form && form->isAppeared();
    }));
    auto* form = qobject_cast<accounts::AccountUVOViewController*>(profileStack()->top());
    EXPECT_TRUE(form->isFromTabbar());
    form->loginField()->setText(QStringLiteral("alice"));
    form->passwordField()->setText(QStringLiteral("alice-pass"));
    // The return value tells whether the form accepted the input. Signing in goes on afterwards,
    // so both the pop and the connection are awaited separately.
    ASSERT_TRUE(form->saveClicked());
    // The tab bar is already the root: the form pops itself.
    ASSERT_TRUE(waitUntil([&] { return profileStack()->top() == tab; }));
    AccountPtr alice =
        ProfilesManager::shared()->profileForUid(QStringLiteral("alice"), QStringLiteral("uvo"));
    ASSERT_TRUE(alice);
    ASSERT_TRUE(waitUntil([&] { return alice->isConnected(); }, 10000));
    // Two accounts and the add row make three. The mail section stays at one row, since the UVO
    // account brings no mailbox.
    EXPECT_EQ(tab->numberOfRows(table, MyInfoViewController::ProfilesSection), 3);
    EXPECT_EQ(tab->numberOfRows(table, MyInfoViewController::MailSection), 1);

    // Offline through one account's picker: the global status follows the rest.
    StatusViewController picker(alice, false);
    picker.loadViewIfNeeded();
    const auto statuses = alice->statusList();
    // The row is found by the status value 0 and not by a fixed position, so the test keeps
    // working if the order of the statuses changes.
    const int offlineRow =
        int(std::find_if(statuses.begin(), statuses.end(), [](const auto& e) { return e.second == 0; }) -
            statuses.begin());
    picker.didSelectRow(*picker.tableView(), {0, offlineRow});
    ASSERT_TRUE(waitUntil([&] { return !alice->isConnected(); }, 10000));
    EXPECT_TRUE(ivan->isConnected());
    // ivan is still connected, so the lowest status among the two accounts remains the online one
    // and the result does not move from 0.
    EXPECT_EQ(tab->calcGlobalStatus(), 0);
}

TEST_F(ProfileTabTest, AKvimAccountsPhotoIsItsOwnUserpic) {
    start();
    testnet::avatars::AvatarServer pictures;
    QString error;
    ASSERT_TRUE(pictures.start(&error)) << error.toStdString();
    // The picture host is set before the account signs in, so a userpic request made while
    // connecting already goes to the local server.
    platform::Config::instance().set(QStringLiteral("avatars"), QStringLiteral("kvim"), pictures.origin());
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    // Nothing of earlier runs in memory: the picture comes from the picture host.
    MyInfoViewController::forgetPhotos();
    KVUserpicsController* userpics = KVUserpicsController::shared();
    userpics->didReceiveMemoryWarning();
    userpics->pauseUserpicsLoad();
    userpics->resumeUserpicsLoad();
    MyInfoViewController screen;
    int announced = 0;
    // Registered before the photo is first asked for, so a quick download cannot be announced
    // unnoticed. Passing ivan.get() limits the count to notifications about this account.
    platform::NotificationCenter::instance().observe(
        MyInfoViewController::kProfilePhotoDownloaded, &screen,
        [&](const platform::Notification&) { ++announced; }, ivan.get());

    // The first request answers at once with a placeholder; the downloaded picture is reported
    // later by the notification, and asking again then returns it.
    const QImage placeholder = MyInfoViewController::photoForProfile(ivan);
    // Ties the account's own picture to the shared userpic cache: the key it reports must be the
    // one the cache builds from the account's own pid at the small size.
    EXPECT_EQ(ivan->userpicKey(), KVUserpicsController::cacheKeyForPid(
                                      ivan->selfPid(), KVUserpicsController::userpicSizeSmall(), true));
    ASSERT_TRUE(waitUntil([&] { return announced > 0; }, 10000));
    const QImage photo = MyInfoViewController::photoForProfile(ivan);
    // QImage::cacheKey() identifies the image data, so different keys mean the second call
    // returned another image and not the placeholder again.
    EXPECT_NE(photo.cacheKey(), placeholder.cacheKey());
    EXPECT_EQ(photo.size(), QSize(90, 90));
}

TEST_F(ProfileTabTest, MoodsOnlyFromTheAccountScreen) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    StatusViewController* picker = StatusViewController::viewControllerForProfile(ivan, true);
    ASSERT_TRUE(picker);
    picker->loadViewIfNeeded();
    EXPECT_EQ(picker->numberOfSections(*picker->tableView()), 1);
    EXPECT_EQ(picker->numberOfRows(*picker->tableView(), 0), ivan->extStatusList().size());
    // Moods are numbered after the plain statuses, so the first mood row is status number 6, and 6
    // is what moodTitle() takes below.
    EXPECT_EQ(picker->extStatusNumber(0), 6);
    // An empty mood text takes the mood's own name.
    EXPECT_EQ(picker->moodTitle(6, QString()), moodName(6, ivan->extStatusList().value(0).first));
    EXPECT_EQ(picker->moodTitle(6, QStringLiteral("в пути")), QStringLiteral("в пути"));
    // The picker was handed out as a plain pointer and was not pushed on a stack, so the test
    // deletes it itself.
    delete picker;
}

TEST_F(ProfileTabTest, DeletingTheOnlyAccountLogsItOutAndForgetsItAcrossARestart) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    auto* kvim = net->service<testnet::kvim::KvimServer>(QStringLiteral("kvim"));
    ASSERT_TRUE(kvim && kvim->isOnline(QStringLiteral("ivan@example.test")));
    // Checked before the deletion, so that the empty password after the restart means it was
    // removed and not that it was never stored.
    ASSERT_EQ(storedPassword(QStringLiteral("kvim"), QStringLiteral("ivan@example.test")),
              QStringLiteral("ivan-demo"));
    ProfileViewController* own = openOwnScreen();
    ASSERT_TRUE(own);
    // Work the protocol and avatar threads hold when the deletion is confirmed runs before it.
    struct Held {
        std::mutex lock;
        std::condition_variable released;
        bool release = false;
        // Atomic because the main thread reads it in the removal observer without taking the lock.
        std::atomic<int> ran{0};
    };
    const auto held = std::make_shared<Held>();
    // One blocking task goes to each of the two threads, so both have work in hand when the
    // deletion is confirmed.
    for (QMEmbeddedThread* thread : {QMThreadsPool::instance()->thread(QStringLiteral("mpl")),
                                     QMThreadsPool::instance()->avatarManagerThread()}) {
        ASSERT_TRUE(thread);
        thread->post([held] {
            // wait_for() gives the lock up while it waits, so both threads can wait on the same
            // condition at once.
            std::unique_lock lock(held->lock);
            // Bounded: a main thread that waits for this thread meanwhile is not kept for long.
            held->released.wait_for(lock, std::chrono::seconds(5), [&] { return held->release; });
            ++held->ran;
        });
    }
    // -1 means that the removal has not been announced yet. The observer replaces it with the
    // number of tasks finished at that moment, from 0 to 2, and the wait below looks for a value
    // that is no longer negative.
    int ranAtRemoval = -1;
    // The subscription is kept in a local for the rest of the test, because it has to be alive
    // when the removal is announced, long after this statement.
    const platform::Subscription removal = platform::NotificationCenter::instance().subscribe(
        kProfileWillBeRemovedNotification, nullptr,
        [&](const platform::Notification&) { ranAtRemoval = held->ran; });
    own->doDeleteProfile();
    ASSERT_TRUE(uikit::KVActionSheet::active());
    tapSheetButton(uikit::loc(QStringLiteral("_profile_delete")));
    // Gives a deletion that did not wait for the threads the chance to happen, so the count of 1
    // that follows has something to prove.
    QCoreApplication::processEvents();
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 1) << "deleted before the threads' work";
    {
        // The flag is changed under the lock. Otherwise a task could test it, find it false, and
        // start waiting just after the notification had gone out, then sleep until its time limit.
        std::lock_guard lock(held->lock);
        held->release = true;
    }
    held->released.notify_all();
    ASSERT_TRUE(waitUntil([&] { return ranAtRemoval >= 0; }, 10000));
    // Both held tasks had finished when the removal was announced; 0 or 1 would mean that the
    // account was taken away under running work.
    EXPECT_EQ(ranAtRemoval, 2);
    // The test gives up its own reference, so it does not keep the deleted account alive during
    // the checks that follow.
    ivan.reset();

    // The welcome slides in from the left over the tab bar, then the new-user screens take the window
    // and the tab is back at its first screen.
    accounts::LoginManager* manager = accounts::LoginManager::sharedInstance();
    QPointer<QWidget> sliding;
    ASSERT_TRUE(waitUntil([&] {
        sliding = window->findChild<QWidget*>(QStringLiteral("welcomeSlidingIn"));
        // Catches the slide in motion. The position must lie strictly between fully outside on the
        // left and fully in place: for a widget 360 wide that is x from -359 to -1.
        return sliding && sliding->x() > -sliding->width() && sliding->x() < 0;
    }));
    EXPECT_TRUE(manager->isShowingTabBar());
    EXPECT_TRUE(sliding->isVisible());
    EXPECT_EQ(signintest::layoutProblems(window.get(), QStringLiteral("welcome-sliding-in")), QString());
    // Held through a guarded pointer because the stack may be destroyed with the tab bar. Either
    // outcome passes below: the stack is gone, or it is back at depth 1 with the account's screen
    // popped.
    QPointer<platform::ui::NavigationStack> stack = profileStack();
    ASSERT_TRUE(waitUntil([&] { return !manager->isShowingTabBar(); }));
    EXPECT_TRUE(!stack || stack->depth() == 1);
    EXPECT_TRUE(waitUntil([&] { return !sliding; }));
    EXPECT_TRUE(qobject_cast<accounts::SelectLoginTypeViewController*>(topScreen()));
    // Looked up on the server's side, so it proves that the account was really logged out there
    // and not just forgotten by the program.
    EXPECT_TRUE(waitUntil([&] { return !kvim->isOnline(QStringLiteral("ivan@example.test")); }, 10000));
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 0);

    // Quit at once, then start again.
    window.reset();
    stop();
    // start() builds the manager anew, so this count comes from what was stored and not from
    // objects left in memory.
    EXPECT_EQ(start()->profilesCount(), 0);
    EXPECT_TRUE(storedPassword(QStringLiteral("kvim"), QStringLiteral("ivan@example.test")).isEmpty());
    // Both stored lists are searched, since an entry moved from one to the other would still leave
    // the login on disk. A key that is absent reads as an empty list and passes.
    for (const QString& key : {QStringLiteral("accounts"), QStringLiteral("accountsToDel")}) {
        const QVariantList stored = platform::UserDefaults::standard().value(key).toList();
        for (const QVariant& entry : stored) {
            EXPECT_NE(entry.toMap().value(ProfilesManager::kScreenName).toString(),
                      QStringLiteral("ivan@example.test"))
                << key.toStdString();
        }
    }
}

TEST_F(ProfileTabTest, AMailboxOfAnAccountOfflineOpensWithTheTokenSignInsCookie) {
    const QString login = QStringLiteral("ivan@example.test");
    const QString password = QStringLiteral("ivan-demo");
    const QString identity = QStringLiteral("ivan-id");
    const QByteArray secret = QByteArrayLiteral("0123456789abcdef");
    // Builds the token as the client expects to open it. The first half is the identity, encrypted
    // under a key made from the login. The second is the secret, under a key made from the
    // identity and the password. The halves are written as text and joined by '&', so the client
    // must decrypt the first before it can form the key for the second.
    auto idCipher =
        accounts::BlowfishCipher::create(accounts::MPopCookieRequest::identityKey(login).toUtf8());
    auto secretCipher = accounts::BlowfishCipher::create(
        accounts::MPopCookieRequest::secretKeyText(identity, password).toLatin1());
    const QByteArray token = (accounts::binaryToString(idCipher->encryptPadded(identity.toUtf8())) + u'&' +
                              accounts::binaryToString(secretCipher->encryptPadded(secret)))
                                 .toLatin1();
    // One small server plays both parts: the token path answers with the token and no cookie, and
    // other paths answer with the cookie. A cookie that arrives therefore shows that the step
    // after the token was made.
    signintest::TinyHttp http([&token](const QByteArray&, const QUrl& url) {
        if (url.path() == QLatin1String("/cgi-bin/bfish")) {
            return signintest::answer(200, {}, token);
        }
        return signintest::answer(200, "Set-Cookie: Mpop=web-cookie\r\n", "[\"AjaxResponse\",\"OK\"]");
    });
    // The three service addresses point at the same server, so http.requests counts the traffic to
    // each of them together. They are set before start() and before the account exists.
    for (const char* key : {"token", "tokenauth", "mail"}) {
        platform::Config::instance().set(QStringLiteral("websession"), QString::fromLatin1(key), http.base());
    }
    start();
    ProfilesManager* m = ProfilesManager::shared();
    // No autoconnect is given and nothing connects the account after it is made, so it stays
    // offline for the whole test, unlike the accounts made by signIn().
    const QVariantMap details{{ProfilesManager::kScreenName, login},
                              {ProfilesManager::kPassword, password},
                              {ProfilesManager::kService, QStringLiteral("kvim")}};
    m->initProfile(details);
    m->saveOrUpdateProfile(details);
    showWithProfileTab();
    ASSERT_TRUE(waitUntil([&] { return tab && tab->isAppeared(); }));

    // Offline: the tab wears the offline pair, the plain picture when chosen, "_selected" at rest.
    platform::ui::TabButton* tabButton =
        accounts::LoginManager::sharedInstance()->tabBarController()->buttonAt(1);
    ASSERT_TRUE(tabButton);
    // Compares pixels, with both images converted to the same format first. The artwork must not
    // be null: a missing picture and an empty icon would otherwise compare as equal.
    const auto sameAs = [](const QIcon& icon, const QString& name) {
        const QImage art = uikit::Artwork::image(name, 1).convertToFormat(QImage::Format_ARGB32);
        return !art.isNull() &&
               icon.pixmap(art.size()).toImage().convertToFormat(QImage::Format_ARGB32) == art;
    };
    EXPECT_TRUE(sameAs(tabButton->selectedIcon(), QStringLiteral("tabbar_profile_offline")));
    EXPECT_TRUE(sameAs(tabButton->icon(), QStringLiteral("tabbar_profile_offline_selected")));

    // A mailbox with letters never seen shows them all on its row, 100 or more in the capped form.
    auto* kvimAccount = dynamic_cast<OBJCMMP_Profile*>(m->profileAtIndex(0).get());
    ASSERT_TRUE(kvimAccount && kvimAccount->mmp());
    // Reads the badge text from the row on screen. A mail row without a label gives an empty
    // string, which is the right answer for no letters. A missing row gives its own text, so it
    // cannot pass as that.
    const auto rowBadge = [&] {
        for (platform::ui::TableCell* cell : tab->tableView()->visibleCells()) {
            if (cell->reuseIdentifier() == QLatin1String("cell_mail")) {
                auto* label = qobject_cast<QLabel*>(cell->accessoryWidget());
                return label ? label->text() : QString();
            }
        }
        return QStringLiteral("no mail row");
    };
    // The pairs straddle the cap: 99 is printed in full and 100 is the first to become "99+". This
    // row caps lower than the tab's own badge, which goes up to 999.
    for (const auto& [unread, badge] : {std::pair{0, ""}, std::pair{7, "7"}, std::pair{99, "99"},
                                        std::pair{100, "99+"}, std::pair{1500, "99+"}}) {
        kvimAccount->mmp()->setUnreadMail(unread);
        tab->performReloadData();
        EXPECT_TRUE(waitUntil([&] { return rowBadge() == QLatin1String(badge); }))
            << unread << " shows " << rowBadge().toStdString();
    }
    // Back to no letters, so that the later steps do not run with 1500 unread ones.
    kvimAccount->mmp()->setUnreadMail(0);

    // The mail program's download page goes to the desktop, logged as a download.
    QStringList events;
    services::EventLog::setSink([&](const QString& type, const QString& subType, const QVariantMap&) {
        events << type + u'/' + subType;
    });
    QList<QUrl> storeLinks;
    // The first argument answers whether the mail program is present and the second opens a link.
    // The test's functions hold references to its locals, so each use is followed by a call with
    // two empty functions to take them out again.
    MyInfoViewController::setMailApp({}, [&](const QUrl& url) { storeLinks << url; });
    tab->openMailAppInAppStore();
    MyInfoViewController::setMailApp({}, {});
    services::EventLog::setSink(nullptr);
    EXPECT_EQ(events, QStringList{QStringLiteral("MailPromo/Download")});
    EXPECT_EQ(storeLinks, QList<QUrl>{MyInfoViewController::mailAppStorePage()});

    // The message list asked for from another thread opens in the app's browser; the caller waits.
    std::atomic<bool> returned = false;
    // openMailListPage() is called off the main thread and returns after the main thread has shown
    // the page.
    std::thread caller([&] {
        tab->openMailListPage();
        returned = true;
    });
    const auto listShown = [&] {
        auto* web = qobject_cast<uikit::WebViewController*>(profileStack()->top());
        return web && web->url() == tab->messageListUrl();
    };
    // The main thread has to keep handling events here. Joining the caller first would block the
    // thread that the call is waiting for, and neither would go on.
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    caller.join();
    // Checked without a further wait: by the time the call has returned, the page must already be
    // on top of the stack.
    EXPECT_TRUE(listShown());
    // Takes the browser away so that the tab is on top again before its mail row is tapped.
    profileStack()->pop(false);
    ASSERT_TRUE(waitUntil([&] { return profileStack()->top() == tab; }));

    QUrl opened;
    QString cookie;
    QObject::connect(tab.data(), &MyInfoViewController::mailPageOpened, tab.data(),
                     [&](const QUrl& url, const QString& c) {
                         opened = url;
                         cookie = c;
                     });
    // With the mail program on the desktop the mailbox opens there, and nothing goes to the web mail.
    QList<QUrl> programLinks;
    // With the program reported as present, the tap opens its own link scheme at once. The signal
    // and the server must both stay silent, which shows that no web sign-in was started on the
    // side.
    MyInfoViewController::setMailApp([] { return true; }, [&](const QUrl& url) { programLinks << url; });
    tab->didSelectRow(*tab->tableView(), {MyInfoViewController::MailSection, 0});
    MyInfoViewController::setMailApp({}, {});
    EXPECT_EQ(programLinks, QList<QUrl>{QUrl(QStringLiteral("korvelmail://"))});
    EXPECT_TRUE(http.requests.isEmpty());
    EXPECT_FALSE(opened.isValid());
    // The same tap with the program reported as absent takes the web path: token, then cookie,
    // then the page.
    MyInfoViewController::setMailApp([] { return false; }, {});
    tab->didSelectRow(*tab->tableView(), {MyInfoViewController::MailSection, 0});
    MyInfoViewController::setMailApp({}, {});
    ASSERT_TRUE(waitUntil([&] { return opened.isValid(); }, 5000));
    EXPECT_EQ(cookie, QStringLiteral("web-cookie"));
    EXPECT_EQ(opened, tab->messageListUrl());
    // One request fetched the token and one exchanged it for the cookie.
    EXPECT_EQ(http.requests.size(), 2);
    // A cookie got with the password alone is not kept.
    EXPECT_TRUE(m->profileAtIndex(0)->permanentMPopCookie().isEmpty());
}

TEST_F(ProfileTabTest, TheGroupChooserWaitsUntilTheContactStandsInTheChosenGroup) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    const QString mariaPid = QStringLiteral("ivan@example.test|mmp|maria@example.test");
    // Being connected does not mean that the contact list has arrived, so the contact itself is
    // awaited too.
    ASSERT_TRUE(waitUntil(
        [&] { return ivan->isConnected() && ProfilesManager::shared()->buddyWithPid(mariaPid); }, 10000));
    BuddyPtr maria = ProfilesManager::shared()->buddyWithPid(mariaPid);
    const QString before = maria->groupName();
    int asked = 0;
    // The chooser reports the choice and leaves the move to this callback. The counter shows how
    // often it was asked, and the move goes to the server through the account.
    auto* chooser =
        new ProfileGroupChooseController(maria, [&](ProfileGroupChooseController*, const GroupPtr& group) {
            ++asked;
            static_cast<OBJCMMP_Profile*>(ivan.get())->moveContact(maria.get(), group.get());
        });
    // An empty screen is the root, so the depth is 2 with the chooser pushed and falls to 1 when
    // the chooser closes itself.
    platform::ui::NavigationStack stack(new platform::ui::Screen);
    stack.resize(360, 640);
    stack.show();
    stack.push(chooser, false);
    chooser->loadViewIfNeeded();
    // A copy of the list, whose shared pointers stay usable for the last check after the chooser
    // has been popped.
    const QList<GroupPtr> groups = chooser->groups();
    ASSERT_GE(groups.size(), 2);
    const int present = int(std::find_if(groups.begin(), groups.end(),
                                         [&](const GroupPtr& g) { return g->displayName() == before; }) -
                            groups.begin());
    ASSERT_LT(present, groups.size());
    chooser->didSelectRow(*chooser->tableView(), {0, present});
    EXPECT_EQ(asked, 0); // the present group changes nothing
    // Picks some group other than the present one: the second if the contact is in the first,
    // otherwise the first.
    const int other = present == 0 ? 1 : 0;
    chooser->didSelectRow(*chooser->tableView(), {0, other});
    EXPECT_EQ(asked, 1);
    // While the move is under way there is no way back; the chooser leaves by itself once the
    // contact stands in the new group.
    EXPECT_TRUE(chooser->hidesBackButton());
    ASSERT_TRUE(waitUntil([&] { return stack.depth() == 1; }, 10000));
    EXPECT_EQ(maria->groupName(), groups[other]->displayName());
}

TEST_F(ProfileTabTest, AMoodIsWornOnlineAndKeepsTheOnlineTick) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    // Waits for plain online before setting the mood, so the change to 7 below is known to come
    // from setManualStatus().
    ASSERT_TRUE(waitUntil([&] { return ivan->status() == 1; }));
    ProfilesStatus::shared()->setManualStatus(7, ivan, QStringLiteral("в пути"));
    // A worn mood replaces the reported status: the account says 7, not 1, although it is still
    // online. The status rows therefore cannot simply compare their value with status().
    ASSERT_TRUE(waitUntil([&] { return ivan->status() == 7; }));
    ProfileViewController screen(ivan);
    screen.loadViewIfNeeded();
    platform::ui::TableView& table = *screen.tableView();
    const int statusSection = 1; // after the micropost row
    QList<int> ticked;
    for (int row = 0; row < screen.numberOfRows(table, statusSection); ++row) {
        // A cell asked for outside the table's own drawing is the caller's.
        const std::unique_ptr<platform::ui::TableCell> cell(screen.cellForRow(table, {statusSection, row}));
        if (cell->accessory() == platform::ui::CellAccessory::Checkmark) {
            ticked.append(row);
        }
    }
    EXPECT_EQ(ticked, QList<int>{0}) << "online, the first status, keeps its tick under a mood";
}

TEST_F(ProfileTabTest, TheMailRowFollowsItsAccountOnline) {
    start();
    // The tab shows while the account still connects; its mail row must not keep saying so.
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    showWithProfileTab();
    ASSERT_TRUE(waitUntil([&] { return tab && tab->isAppeared(); }));
    // An empty result means that no mail row is visible at the moment.
    auto mailDetail = [&] {
        for (platform::ui::TableCell* cell : tab->tableView()->visibleCells()) {
            if (cell->reuseIdentifier() == QLatin1String("cell_mail")) {
                return cell->detailTextLabel()->text();
            }
        }
        return QString();
    };
    const QString notConnected = uikit::loc(QStringLiteral("Not connected"));
    // Both conditions are needed: without the first, a tab whose mail row has not been drawn yet
    // would count as connected.
    const auto connectedShown = [&] { return !mailDetail().isEmpty() && mailDetail() != notConnected; };
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }));
    EXPECT_TRUE(waitUntil(connectedShown)) << mailDetail().toStdString();
    // Offline and online again: the row follows each change (the first connection can come before
    // the tab is drawn).
    ProfilesStatus::shared()->setManualStatus(0, ivan, QString());
    EXPECT_TRUE(waitUntil([&] { return mailDetail() == notConnected; }, 10000)) << mailDetail().toStdString();
    ProfilesStatus::shared()->setManualStatus(1, ivan, QString());
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    EXPECT_TRUE(waitUntil(connectedShown)) << mailDetail().toStdString();
}

// Every UVO mood picked in the picker goes out online and visible with its own icon id and the typed
// text, and takes the tick; plain online afterwards wears no mood any more.
TEST_F(ProfileTabTest, EveryUvoMoodGoesOutOnlineWithItsIdAndIsTicked) {
    start();
    AccountPtr alice = signIn(QStringLiteral("uvo"), QStringLiteral("alice"), QStringLiteral("alice-pass"));
    // Bob, who lists Alice, watches from an account of his own.
    AccountPtr bob = signIn(QStringLiteral("uvo"), QStringLiteral("bob"), QStringLiteral("bob-pass"));
    ASSERT_TRUE(waitUntil([&] { return alice->isConnected() && bob->isConnected(); }, 10000));
    auto* server = net->service<testnet::uvo::UvoServer>(QStringLiteral("uvo"));
    ASSERT_TRUE(server);
    // "state mood-id text" of Alice in Bob's list.
    const auto aliceAsBobSeesHer = [] {
        // This is Alice as a contact of Bob's account, built from what the server sent to him, and
        // not the account object that the test controls.
        const BuddyPtr b = ProfilesManager::shared()->buddyWithPid(QStringLiteral("bob|vav|alice"));
        if (!b) {
            return QString();
        }
        const QString state = b->getRawStateString();
        IMContactHandle handle = b->cim();
        // The contact is reached through a scoped accessor for the UVO type; it tests false when
        // no such contact is behind the handle, and the result is then empty.
        IMContactHandle::SafeAccessAs<IWIMContact> c(&handle);
        return c ? QStringList{state, c->moodIcon(), c->statusMsg()}.join(u' ') : QString();
    };
    StatusViewController picker(alice, false);
    picker.loadViewIfNeeded();
    platform::ui::TableView& table = *picker.tableView();
    const auto moods = alice->extStatusList();
    // The 48 rows match the numbers checked in the loop: 6 to 53 inclusive is 53 - 6 + 1 = 48.
    ASSERT_EQ(picker.numberOfRows(table, 1), 48);
    // Asks the picker for each mood cell afresh and collects the ticked ones, so a tick left
    // behind on an earlier mood would show up as a second row.
    const auto tickedRows = [&] {
        QList<int> rows;
        for (int row = 0; row < moods.size(); ++row) {
            const std::unique_ptr<platform::ui::TableCell> cell(picker.cellForRow(table, {1, row}));
            if (cell->accessory() == platform::ui::CellAccessory::Checkmark)
                rows.append(row);
        }
        return rows;
    };
    // A few moods by hand: the first two, "Sick", and one that goes by its title alone.
    const QHash<QString, QString> someIds = {{QStringLiteral("status_5"), QStringLiteral("0uvomood63")},
                                             {QStringLiteral("status_18"), QStringLiteral("0uvomood64")},
                                             {QStringLiteral("status_4"), QStringLiteral("0uvomood17")},
                                             {QStringLiteral("status_22"), QStringLiteral("0uvomood64")},
                                             {QStringLiteral("status_17"), QString()}};
    // Moods with these numbers go out with an empty icon id and are told apart by their title. The
    // other numbers must send the id that BuddyImage gives for them.
    const QList<int> plain = {9, 22, 26, 27, 30, 31, 51, 53};
    for (int row = 0; row < moods.size(); ++row) {
        const QString code = moods[row].second;
        const int number = picker.extStatusNumber(row);
        ASSERT_GE(number, 6) << code.toStdString();
        ASSERT_LE(number, 53) << code.toStdString();
        // The expected id is worked out once per row and then compared in three places: the cell's
        // name, the presence held by the server, and Bob's view.
        const QString id = plain.contains(number) ? QString() : BuddyImage::moodIdWithStatus(number);
        if (someIds.contains(code)) {
            EXPECT_EQ(id, someIds.value(code)) << code.toStdString();
        }
        const std::unique_ptr<platform::ui::TableCell> cell(picker.cellForRow(table, {1, row}));
        EXPECT_EQ(cell->textLabel()->text(), uikit::loc(moods[row].first));
        // The row is named by its number and the id it goes out with.
        EXPECT_EQ(cell->objectName(),
                  QStringLiteral("uvoMood_%1_%2").arg(number).arg(id.isEmpty() ? QStringLiteral("-") : id));
        EXPECT_FALSE(alice->imageForStatus(number).isEmpty()) << code.toStdString();

        picker.didSelectRow(table, {1, row});
        ASSERT_TRUE(picker.moodInput());
        // The text differs for each row, so finding it on the server proves that this mood has
        // arrived. With one fixed text the wait would be satisfied by the mood before.
        const QString typed = QStringLiteral("настроение %1").arg(row);
        // Emitting the editor's signal stands for typing the text and confirming it.
        Q_EMIT picker.moodInput()->doneWithText(typed);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto p = server->presenceOf(QStringLiteral("alice"));
                return p.moodTitle == typed && alice->isConnected();
            },
            10000))
            << code.toStdString();
        const auto presence = server->presenceOf(QStringLiteral("alice"));
        // A mood must not change the basic state: the server still holds plain "online" and
        // visible, with the mood beside it.
        EXPECT_EQ(presence.state, QStringLiteral("online")) << code.toStdString();
        EXPECT_FALSE(presence.invisible) << code.toStdString();
        EXPECT_EQ(presence.moodIcon, id) << code.toStdString();
        EXPECT_EQ(presence.statusMsg, typed);
        EXPECT_EQ(tickedRows(), QList<int>{row}) << code.toStdString();
        // Built in the same way as Bob's view. For a mood without an id the middle part is empty,
        // leaving two spaces in a row on both sides, so the comparison still holds.
        const QString seen = QStringList{QStringLiteral("online"), id, typed}.join(u' ');
        // Awaited separately, because the server passes the presence on to Bob only after it has
        // taken it from Alice.
        EXPECT_TRUE(waitUntil([&] { return aliceAsBobSeesHer() == seen; }, 10000))
            << code.toStdString() << " " << aliceAsBobSeesHer().toStdString();
    }

    // Plain online again: neither the last mood's icon nor its title goes with it.
    const auto statuses = alice->statusList();
    // Found by the status value 1, online, in the list of plain statuses that fills section 0.
    const int onlineRow =
        int(std::find_if(statuses.begin(), statuses.end(), [](const auto& e) { return e.second == 1; }) -
            statuses.begin());
    picker.didSelectRow(table, {0, onlineRow});
    ASSERT_TRUE(
        waitUntil([&] { return server->presenceOf(QStringLiteral("alice")).moodTitle.isEmpty(); }, 10000));
    EXPECT_EQ(server->presenceOf(QStringLiteral("alice")).state, QStringLiteral("online"));
    EXPECT_TRUE(server->presenceOf(QStringLiteral("alice")).moodIcon.isEmpty());
    EXPECT_TRUE(tickedRows().isEmpty());
}

// The micropost row of a KVIM account's screen carries the speech-bubble tail above it, 150 from its left
// edge, which turns blue while the row is pressed (at once or over 0.15 s; never with no selection);
// without a micropost the row invites one.
TEST_F(ProfileTabTest, TheMicropostRowHasItsTailAboveItThatLightsWhilePressed) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    ProfileViewController* own = openOwnScreen();
    ASSERT_TRUE(own);
    WriteBlogTableCell* cell = own->writeCell();
    ASSERT_TRUE(cell);
    // The row and its tail are separate widgets, so both must be visible before their geometry
    // means anything.
    ASSERT_TRUE(waitUntil([&] { return cell->isVisible() && cell->tailNormal()->isVisible(); }));
    EXPECT_EQ(own->tableView()->cellForRow({0, 0}), cell);
    // The invitation is expected only while the account has no micropost; the text held by the
    // server decides whether this check applies.
    if (static_cast<OBJCMMP_Profile*>(ivan.get())->micblogText().isEmpty()) {
        EXPECT_EQ(cell->textLabel()->text(), uikit::loc(QStringLiteral("_profile_micropost_send")));
    }
    QLabel* tail = cell->tailNormal();
    EXPECT_EQ(tail->parentWidget(), cell->parentWidget()); // not clipped by the row
    const QRect inTable = tail->geometry();
    // The tail starts above the row and ends below the row's top edge, so the two overlap without
    // a gap.
    EXPECT_LT(inTable.top(), cell->y());
    EXPECT_GT(inTable.bottom(), cell->y());
    // The offset is measured to the tail's left edge, so half its width is added to reach the
    // centre. The tolerance covers QRect's whole-number centre: a tail 20 wide at 150 spans 150 to
    // 169, whose centre comes out as 159 against an expected 160.
    EXPECT_NEAR(inTable.center().x() - cell->x(),
                ProfileViewController::kWriteTailOffset + tail->width() / 2.0, 1.0);
    // The pressed picture lies exactly over the normal one, so changing its opacity recolours the
    // tail without moving it.
    EXPECT_EQ(cell->tailPressed()->geometry(), inTable);
    EXPECT_EQ(signintest::layoutProblems(window.get(), QStringLiteral("micropost-row")), QString());

    EXPECT_EQ(cell->pressedOpacity(), 0.0);
    // The second argument chooses animation. Without it the opacity jumps to its end value within
    // the call; with it the old value is still there right after the call and fades later.
    cell->setHighlighted(true, false);
    EXPECT_EQ(cell->pressedOpacity(), 1.0);
    cell->setHighlighted(false, true);
    EXPECT_EQ(cell->pressedOpacity(), 1.0); // on its way
    EXPECT_TRUE(waitUntil([&] { return cell->pressedOpacity() == 0.0; }, 2000));
    // With no selection style a press is refused altogether: the tail stays unlit and the row does
    // not even record the highlight.
    cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    cell->setHighlighted(true, false);
    EXPECT_EQ(cell->pressedOpacity(), 0.0);
    EXPECT_FALSE(cell->isHighlighted());
}

// A status post written from the account's screen is reported as sent from the profile, and a cancelled
// one as cancelled.
TEST_F(ProfileTabTest, AStatusPostFromTheAccountScreenIsReportedSentOrCancelled) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    QStringList events;
    services::EventLog::setSink([&](const QString& type, const QString& subType, const QVariantMap& info) {
        events << type + u'/' + subType + u'/' + info.value(QStringLiteral("Type")).toString();
    });
    auto* screen = new ProfileViewController(ivan);
    platform::ui::NavigationStack stack(screen); // the account's screen needs its stack
    screen->loadViewIfNeeded();
    // The screen does not hand out its editor, so it is looked for by object name among the
    // application's widgets. The result is null when none is open.
    const auto editor = [] {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("micropostInput"))
                return qobject_cast<uikit::KVModalTextInputController*>(w);
        return static_cast<uikit::KVModalTextInputController*>(nullptr);
    };
    screen->didSelectRow(*screen->tableView(), {0, 0});
    ASSERT_TRUE(editor());
    Q_EMIT editor()->doneWithText(QStringLiteral("новый статус"));
    // The sent post may log other events as well, so this one is looked for in the list. The text
    // is matched letter by letter, as it is logged.
    EXPECT_TRUE(events.contains(QStringLiteral("Chat/MicropostSend/UpdateFromPorfile")));
    // Lets what the first editor left in the queue run before the list is cleared, so the
    // cancelled case starts from an empty list and can be compared exactly.
    QCoreApplication::processEvents();
    events.clear();
    screen->didSelectRow(*screen->tableView(), {0, 0});
    ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
    Q_EMIT editor()->didCancel();
    EXPECT_EQ(events, QStringList{QStringLiteral("Chat/MicropostCancelSend/UpdateFromPorfile")});
    // The sink writes to the local list, so it is removed before that list goes out of scope.
    services::EventLog::setSink(nullptr);
}

// The account's unplaced autoconnect switch stores the setting with the account; the capture sheets of
// the account screen and of the tab offer the camera only when there is one and keep no photo; the tab's
// micropost editor posts through the last account.
TEST_F(ProfileTabTest, AutoconnectCaptureSheetsAndTheTabsMicropost) {
    start();
    AccountPtr ivan =
        signIn(QStringLiteral("kvim"), QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    QStringList events;
    services::EventLog::setSink([&](const QString& type, const QString& subType, const QVariantMap& info) {
        events << type + u'/' + subType + u'/' + info.value(QStringLiteral("Checked")).toString();
    });
    showWithProfileTab();
    ASSERT_TRUE(waitUntil([&] { return tab && tab->isAppeared(); }));
    auto* screen = new ProfileViewController(ivan);
    profileStack()->push(screen, false);
    ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
    ASSERT_TRUE(screen->autoconSwitcher());
    // On because signIn() sets autoconnect in the details; the switch reflects the account's
    // stored setting.
    EXPECT_TRUE(screen->autoconSwitcher()->isOn());
    EXPECT_TRUE(screen->autoconSwitcher()->isHidden());
    screen->autoconSwitcher()->setOn(false);
    // Read right after the switch is turned, without a wait: the new value must already be in the
    // account, in the log and in the stored list.
    EXPECT_FALSE(ivan->details().value(ProfilesManager::kAutoconnect).toBool());
    EXPECT_EQ(events, QStringList{QStringLiteral("Account/AutoConnect/Off")});
    // Starts as false and becomes true only at the entry with this login, so a list without the
    // account fails the check too.
    bool stored = false;
    for (const QVariant& a : platform::UserDefaults::standard().value(QStringLiteral("accounts")).toList()) {
        const QVariantMap details = a.toMap();
        if (details.value(ProfilesManager::kScreenName) == ivan->loginUid()) {
            stored = !details.value(ProfilesManager::kAutoconnect).toBool();
        }
    }
    EXPECT_TRUE(stored);

    int captures = 0;
    QStringList chosen;
    // The replacement chooser records that it was asked and returns an empty path, as if nothing
    // had been picked, so no photo follows from it.
    PhotoSource::setFileChooserForTesting([&](const QString& title) {
        chosen << title;
        return QString();
    });
    const auto sheetTitles = [] {
        QStringList titles;
        if (uikit::KVActionSheet* sheet = uikit::KVActionSheet::active()) {
            for (int i = 0; i < sheet->sheet()->buttonCount(); ++i) {
                titles << sheet->sheet()->buttonTitle(i);
            }
        }
        return titles;
    };
    // Without a camera the account screen goes straight to the Pictures folder; the tab still asks.
    screen->coverPhotoCaptureButtonTapped();
    EXPECT_EQ(chosen.size(), 1);
    tab->coverPhotoCaptureButtonTapped();
    EXPECT_EQ(sheetTitles(), (QStringList{uikit::loc(QStringLiteral("Choose from Library")),
                                          uikit::loc(QStringLiteral("Cancel"))}));
    tapSheetButton(uikit::loc(QStringLiteral("Choose from Library")));
    EXPECT_EQ(chosen.size(), 2);
    // The first function says that there is a camera and the second takes the picture. Here it
    // delivers a small image at once, so each capture is complete when the button click returns.
    PhotoSource::setCamera(
        {[] { return true; },
         [&](platform::ui::Screen*, std::function<void(const QImage&)> taken, std::function<void()>) {
             ++captures;
             taken(QImage(10, 10, QImage::Format_RGB32));
         }});
    screen->coverPhotoCaptureButtonTapped();
    // With a camera the account's screen asks as well, where it went straight to the chooser
    // before. Its button titles differ from the tab's, whose first entry is "Capture photo".
    EXPECT_EQ(sheetTitles(), (QStringList{uikit::loc(QStringLiteral("Take a picture")),
                                          uikit::loc(QStringLiteral("Choose photo")),
                                          uikit::loc(QStringLiteral("Cancel"))}));
    tapSheetButton(uikit::loc(QStringLiteral("Take a picture")));
    tab->coverPhotoCaptureButtonTapped();
    EXPECT_EQ(sheetTitles().value(0), uikit::loc(QStringLiteral("Capture photo")));
    tapSheetButton(uikit::loc(QStringLiteral("Capture photo")));
    // One capture from the account's screen and one from the tab.
    EXPECT_EQ(captures, 2);
    // Both replacements refer to locals of this test and are kept outside it, so they are taken
    // out here.
    PhotoSource::setCamera({});
    PhotoSource::setFileChooserForTesting({});

    // An empty post changes nothing; a text goes out through the account and closes the editor.
    auto* input = new platform::ui::Screen;
    tab->present(input, false);
    tab->modalTextInputControllerDoneWithText(input, QString());
    EXPECT_EQ(tab->presentedScreen(), input);
    tab->modalTextInputControllerDoneWithText(input, QStringLiteral("с вкладки"));
    EXPECT_TRUE(waitUntil([&] { return tab->presentedScreen() == nullptr; }));
    // The text shows up on the account itself once the post has gone through, which can take
    // longer than closing the editor.
    EXPECT_TRUE(waitUntil(
        [&] {
            return static_cast<OBJCMMP_Profile*>(ivan.get())->micblogText() == QStringLiteral("с вкладки");
        },
        10000));
    services::EventLog::setSink(nullptr);
}
