// The account-setup screens as a user meets them: the older UVO sign-in form and its waits, the plain
// web page, the name for push notifications, the services to add contacts from and the signed-out
// screen.
#include "Classes/accounts/countries/selectcountry.h"
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/phoneflow/accountauth.h"
#include "Classes/accounts/phoneflow/flowscreens.h"
#include "Classes/accounts/websession/defaultsessionclient.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "platform/ui/window.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace accounts;
using tivra::test::waitUntil;

namespace {

// Looks through the widgets of the whole application, not just the test window, and returns the
// first shown alert that fits, or null. An empty name fits any alert. The order of allWidgets() is
// not fixed, so give a name where more than one alert may be up.
platform::ui::AlertView* shownAlert(const QString& name = {}) {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* alert = qobject_cast<platform::ui::AlertView*>(w);
        if (alert && alert->isShown() && (name.isEmpty() || alert->objectName() == name)) {
            return alert;
        }
    }
    return nullptr;
}

// The screens reach their manager, session, network state and settings through process-wide
// objects. The fixture puts fresh ones in place for each test and takes them away afterwards, so
// that no test sees what another left behind.
class FlowScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::resetStandard();
        LoginManager::reset();
        // Requests made by the screens are never sent, so no answer comes by itself. The tests
        // play the answers by calling methods such as onResponse() and onError1() directly.
        VavRequest::setStarterForTesting([](VavRequest*) {});
        session = std::make_shared<VavSession>();
        VavSession::setDefaultSession(session);
        // Screens that ask for the network first see it as up; a test that needs the offline path
        // replaces this hook itself.
        uikit::SessionHooks::shared().isNetworkUp = [] { return true; };
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
        // The empty root screen makes the depth 1 when nothing else is open. A pushed screen makes
        // it 2, and waiting for depth 1 means waiting for that screen to close.
        stack = new platform::ui::NavigationStack(new platform::ui::Screen);
        window->setRootScreen(stack);
        window->show();
        window->activateWindow();
        // Keyboard focus is only given to widgets of the active window, so the hasFocus() checks
        // and the typed keys depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // Alerts are searched for across the application, so one left open would be found by
        // shownAlert() in the next test.
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* alert = qobject_cast<platform::ui::AlertView*>(w); alert && alert->isShown()) {
                alert->dismiss(-1, false);
            }
        }
        // The window goes first, while the manager, the hooks and the session still exist, so that
        // whatever its destruction runs can still reach them. Clearing them earlier would change
        // what closing screens find.
        window.reset();
        uikit::SessionHooks::shared().isNetworkUp = nullptr;
        LoginManager::reset();
        VavSession::setDefaultSession(nullptr);
        session.reset();
        VavRequest::setStarterForTesting(nullptr);
        platform::UserDefaults::resetStandard();
    }
    // What a shown text of the window does wrong (clipped, or not Russian). With TIVRA_SHOTS set, the
    // window is also written there as NAME.png for a look.
    QString look(const QString& name) const { return signintest::layoutProblems(window.get(), name); }
    // Returns the same pointer with its own type, so a test can create, push and keep a screen in
    // one line. It comes back only after the screen has appeared or the wait has run out.
    template <typename S>
    S* push(S* screen) {
        stack->push(screen, false);
        // An ASSERT cannot stand here because it returns without a value and this function returns
        // one. After a timeout the test therefore goes on with a screen that has not appeared.
        EXPECT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
        return screen;
    }
    std::shared_ptr<VavSession> session;
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::NavigationStack* stack = nullptr;
};

TEST_F(FlowScreensTest, ConnectingAnAccountEndsItsWaitWithTheFailureAndTellsAWrongPassword) {
    auto* form = new AccountAuthenticationViewController(AccountAuthenticationViewController::UVO,
                                                         AccountAuthenticationViewController::Connect);
    // The name is given before the form is pushed, and the field has to show it once the form is
    // up.
    form->setOriginalUsername(QStringLiteral("ivan@uvo.test"));
    // The form is the manager's delegate even before it is on screen, so an answer could reach it
    // from this point on.
    EXPECT_EQ(LoginManager::sharedInstance()->uiDelegate(), form);
    push(form);
    EXPECT_EQ(form->title(), uikit::loc(QStringLiteral("_auth_connect_title")));
    EXPECT_EQ(form->accountIdTextField()->text(), QStringLiteral("ivan@uvo.test"));
    EXPECT_TRUE(form->passwordTextField()->text().isEmpty());
    // The button needs both fields. The steps below go through a name without a password, then
    // both, then a password without a name.
    EXPECT_FALSE(form->actionItem()->isEnabled());
    form->passwordTextField()->setText(QStringLiteral("secret"));
    EXPECT_TRUE(form->actionItem()->isEnabled());
    form->accountIdTextField()->clear();
    EXPECT_FALSE(form->actionItem()->isEnabled());
    form->accountIdTextField()->setText(QStringLiteral("ivan@uvo.test"));

    // The manager refuses at once; the wait ends and the failure is told.
    form->actionClicked();
    // Checked without waiting: by the time actionClicked() returns, the waiting alert must already
    // be gone and the failure alert up.
    EXPECT_FALSE(form->waitingAlert());
    platform::ui::AlertView* failed = shownAlert(QStringLiteral("authAlert"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message(), uikit::loc(QStringLiteral("Failed to connect. Please try again.")));
    // The next failure uses the same alert name, so this one has to go first or shownAlert() could
    // return it in place of the new one.
    failed->dismiss(0, false);

    // The status code picks the text: 3011 gives the wrong-password message rather than the
    // general failure seen above.
    form->onError1({{QStringLiteral("statusCode"), 3011}});
    ASSERT_TRUE(shownAlert(QStringLiteral("authAlert")));
    EXPECT_EQ(shownAlert(QStringLiteral("authAlert"))->message(),
              uikit::loc(QStringLiteral("Wrong username and/or password. Please try again.")));
    shownAlert(QStringLiteral("authAlert"))->dismiss(0, false);

    // An answer closes the form; once it is gone the manager waits on it no more.
    QPointer<AccountAuthenticationViewController> guard(form);
    // Even an empty answer counts as success and closes the form.
    form->onResponse({});
    EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        // Objects given to deleteLater() are not always removed by merely processing events, as
        // that depends on the loop level they were posted from. Sending the deferred deletions
        // explicitly lets the form go, which turns `guard` null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !guard;
    }));
    // The manager must drop its pointer together with the form; otherwise a later answer would be
    // delivered to a deleted object.
    EXPECT_EQ(LoginManager::sharedInstance()->uiDelegate(), nullptr);
}

TEST_F(FlowScreensTest, TheSignInFormsWaitEndsAndEmptyFieldsAreRefused) {
    auto* form = push(new AccountAuthenticationViewController(AccountAuthenticationViewController::UVO,
                                                              AccountAuthenticationViewController::SignIn));
    EXPECT_EQ(form->title(), uikit::loc(QStringLiteral("Sign-In")));
    // The offer to register with a phone stays hidden in the plain sign-in mode.
    EXPECT_TRUE(form->registerWithPhoneView()->isHidden());
    // Both fields are empty here, and the missing password is what the user is told about.
    form->actionClicked();
    ASSERT_TRUE(shownAlert(QStringLiteral("authAlert")));
    EXPECT_EQ(shownAlert(QStringLiteral("authAlert"))->message(),
              uikit::loc(QStringLiteral("Password cannot be empty.")));
    shownAlert(QStringLiteral("authAlert"))->dismiss(0, false);
    form->accountIdTextField()->setText(QStringLiteral("12345"));
    form->passwordTextField()->setText(QStringLiteral("pw"));
    // Return in the password field has to do the same as the action button. The attempt ends at
    // once, so an alert is up and no wait is left when the key click returns.
    QTest::keyClick(form->passwordTextField(), Qt::Key_Return);
    EXPECT_FALSE(form->waitingAlert());
    EXPECT_TRUE(shownAlert(QStringLiteral("authAlert")));
}

TEST_F(FlowScreensTest, AWebPageThatFailsToLoadDropsItsLoadingAlertFirst) {
    // An address the page refuses fails at once.
    auto* page = push(new SimpleWEBViewController(QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("x")));
    ASSERT_TRUE(waitUntil([] { return shownAlert(QStringLiteral("webLoadFailedAlert")) != nullptr; }));
    // Either no loading alert any more or one that is no longer shown will do; what matters is
    // that it does not stay up along with the failure alert.
    EXPECT_TRUE(waitUntil([&] { return !page->loadingAlert() || !page->loadingAlert()->isShown(); }));
    EXPECT_EQ(shownAlert(QStringLiteral("webLoadFailedAlert"))->message(),
              uikit::loc(QStringLiteral("Failed to load")));
}

TEST_F(FlowScreensTest, TheNameNeedsBothPartsAndItsProgressEndsWithTheAnswer) {
    auto* names = push(new PushNotificationNameViewController);
    // Focus may arrive a little after the screen has appeared, so it is waited for; keys are typed
    // into this field next.
    EXPECT_TRUE(waitUntil([&] { return names->firstNameTextField()->hasFocus(); }));
    EXPECT_FALSE(names->doneItem()->isEnabled());
    QTest::keyClicks(names->firstNameTextField(), QStringLiteral("Anna"));
    // A first name alone is not enough. Return then moves on to the last name instead of
    // finishing.
    EXPECT_FALSE(names->doneItem()->isEnabled());
    QTest::keyClick(names->firstNameTextField(), Qt::Key_Return);
    EXPECT_TRUE(names->lastNameTextField()->hasFocus());
    QTest::keyClicks(names->lastNameTextField(), QStringLiteral("Li"));
    EXPECT_TRUE(names->doneItem()->isEnabled());

    // No network: the predefined alert, no progress.
    uikit::SessionHooks::shared().isNetworkUp = [] { return false; };
    // The check for the network comes before the progress alert, so offline there is nothing that
    // would have to be ended later.
    names->doneClicked();
    EXPECT_FALSE(names->progressAlert());
    uikit::SessionHooks::shared().isNetworkUp = [] { return true; };
    names->doneClicked();
    ASSERT_TRUE(names->progressAlert());
    // Pressing Done hands the typed name to the manager, which keeps it in its temporary details.
    EXPECT_EQ(
        LoginManager::sharedInstance()->tempUserDetailsDataDictionary().value(QStringLiteral("lastName")),
        QStringLiteral("Li"));
    // The manager's 30-second end of the wait.
    LoginManager::sharedInstance()->creatingAccountUITimeout();
    // The timeout was called directly instead of being waited for. It runs in the manager, so this
    // also shows that the manager reaches the screen and ends its progress alert.
    EXPECT_FALSE(names->progressAlert());
}

TEST_F(FlowScreensTest, TheServicesListStartsWithUVOTickedOnceItHasAName) {
    // The list is read before the manager has a UVO name attached, so its single entry must start
    // without a tick.
    QVariantList services = AddContactsViewController::getServicesList();
    ASSERT_EQ(services.size(), 1);
    EXPECT_EQ(services[0].toMap().value(QStringLiteral("name")), QStringLiteral("uvo"));
    EXPECT_FALSE(services[0].toMap().value(QStringLiteral("associated")).toBool());
    // The flag is set before the screen is made, so the tick has to be there from the start,
    // without any notification.
    LoginManager::sharedInstance()->setIsUVOScreenNameAttachedProperty(true);
    auto* screen = push(new AddContactsViewController);
    ASSERT_EQ(screen->availableServices().size(), 1);
    EXPECT_TRUE(screen->availableServices()[0].toMap().value(QStringLiteral("associated")).toBool());
    // A ticked service opens nothing.
    EXPECT_FALSE(screen->openService(0));
    // Depth 2 is the root and this screen: nothing was pushed on top.
    EXPECT_EQ(stack->depth(), 2);
    // The flag is cleared before the notification is posted, so a screen that reads it on being
    // notified finds the new value. The entry then loses its tick and opens the sign-in form.
    LoginManager::sharedInstance()->setIsUVOScreenNameAttachedProperty(false);
    platform::NotificationCenter::instance().post(LoginManager::kReplaceAccountBeginsNotification);
    EXPECT_TRUE(screen->openService(0));
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<AccountAuthenticationViewController*>(stack->top()); }));
}

TEST_F(FlowScreensTest, SwitchingAccountOnTheSignedOutScreenEndsItsWait) {
    // Only the first word of the name goes into the text: `Анна Ли` gives `Анна`. A name without a
    // space is used whole, as the second check shows.
    EXPECT_EQ(UVOSignoutViewController::notNameText(QStringLiteral("Анна Ли")),
              uikit::loc(QStringLiteral("not_name")).arg(QStringLiteral("Анна")));
    EXPECT_EQ(UVOSignoutViewController::notNameText(QStringLiteral("Анна")),
              uikit::loc(QStringLiteral("not_name")).arg(QStringLiteral("Анна")));
    auto* screen = push(new UVOSignoutViewController);
    // Signing in again: a session still offline stops the spinner but keeps the screen and its buttons off.
    screen->loginClicked();
    EXPECT_TRUE(screen->isWaiting());
    EXPECT_FALSE(screen->loginButton()->isEnabled());
    screen->onVavConnectionStateChange(0);
    EXPECT_FALSE(screen->isWaiting());
    EXPECT_FALSE(screen->forgetMeButton()->isEnabled());
    EXPECT_EQ(stack->top(), screen);

    // Gives the forgetting something to remove. SetUp() starts with reset settings, so without
    // this the last check would pass even if nothing were cleared.
    LoginManager::sharedInstance()->setIsDontRemindToConnectAccunts(true);
    // The button is still disabled at this point; the handler is called directly, so that does not
    // stop it.
    screen->forgetMeClicked();
    EXPECT_TRUE(screen->isWaiting());
    // The sign-out says nothing when done; the screen does not wait for ever.
    EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_FALSE(platform::UserDefaults::standard().contains(LoginManager::kDontRemindToConnectKey));
}

TEST_F(FlowScreensTest, EveryScreenFitsInSmallAndWideWindows) {
    // The table holds functions that make a screen, not screens, because each size needs a new
    // one: six screens in three sizes give 18 rounds.
    const std::pair<QString, std::function<platform::ui::Screen*()>> screens[] = {
        {QStringLiteral("auth-connect"),
         [] {
             return new AccountAuthenticationViewController(AccountAuthenticationViewController::UVO,
                                                            AccountAuthenticationViewController::Connect);
         }},
        {QStringLiteral("auth-phone"),
         [] {
             return new AccountAuthenticationViewController(
                 AccountAuthenticationViewController::UVO,
                 AccountAuthenticationViewController::SignInAfterPhoneRegistration);
         }},
        {QStringLiteral("name"), [] { return new PushNotificationNameViewController; }},
        {QStringLiteral("services"), [] { return new AddContactsViewController; }},
        {QStringLiteral("signedout"), [] { return new UVOSignoutViewController; }},
        {QStringLiteral("countries"), [] { return new SelectCountryViewController; }},
    };
    // Set before the loop, so that a screen which shows the user's name has one to lay out.
    session->setDisplayName(QStringLiteral("Анна Ли"));
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        // Resized before the push, so each screen gets its first layout at this size rather than
        // being adapted from the previous one.
        window->resize(size);
        for (const auto& [name, make] : screens) {
            platform::ui::Screen* screen = push(make());
            QApplication::processEvents();
            // An empty string means that no text is clipped or in the wrong language. The name
            // carries the size, for example `name-320x480`, so a failure tells which round it
            // belongs to.
            EXPECT_EQ(look(name + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height())), QString())
                << name.toStdString() << " " << size.width() << "x" << size.height();
            stack->popToRoot(false);
            // The popped screen may already be deleted, so its pointer is only compared here and
            // must not be used for anything else.
            EXPECT_TRUE(waitUntil([&] { return stack->top() != screen; }));
        }
    }
}

TEST_F(FlowScreensTest, TheCountryChooserFindsByTheNamesBeginningAndTellsTheChoice) {
    const QList<CountryInfo> all = SelectCountryViewController::allCountries();
    ASSERT_EQ(all.size(), 228);
    QStringList favourites;
    for (const CountryInfo& c : SelectCountryViewController::favoriteCountries()) {
        favourites << c.code;
    }
    // Comparing whole lists fixes the order of the favourites as well as their number.
    EXPECT_EQ(favourites, QStringList({"DE", "RU", "CZ", "BG", "BR", "IL"}));
    const auto codes = [](const QList<CountryInfo>& list) {
        QStringList out;
        for (const CountryInfo& c : list) {
            out << c.code;
        }
        return out;
    };
    // The code has to be one of those in `all`, because the result of the search is dereferenced
    // straight away.
    const auto named = [&](const QString& code) {
        return *std::find_if(all.begin(), all.end(), [&](const CountryInfo& c) { return c.code == code; });
    };
    // The search texts are cut from the name actually shown, so the checks do not depend on how
    // that name is written out here.
    const QString russia = named(QStringLiteral("RU")).displayName;
    // The beginning of the name, in any case; the middle of a name does not count.
    EXPECT_TRUE(codes(SelectCountryViewController::filterContentForSearchText(all, russia.left(3).toUpper()))
                    .contains(QStringLiteral("RU")));
    EXPECT_FALSE(codes(SelectCountryViewController::filterContentForSearchText(all, russia.mid(1, 3)))
                     .contains(QStringLiteral("RU")));
    // One letter more than the full name must find nothing, so the search text is not shortened to
    // make it fit.
    EXPECT_TRUE(
        SelectCountryViewController::filterContentForSearchText(all, russia + QStringLiteral("я")).isEmpty());
    // An empty search text keeps the whole list instead of emptying it.
    EXPECT_EQ(SelectCountryViewController::filterContentForSearchText(all, QString()).size(), 228);
    // Accents do not matter: "Кот-д’Ивуар" and the like are found without them.
    const CountryInfo accented =
        CountryInfo{QStringLiteral("XX"), QStringLiteral("Åland"), QStringLiteral("1")};
    // `Åland` starts with `ala` only when both the ring and the capital are ignored.
    EXPECT_EQ(
        SelectCountryViewController::filterContentForSearchText({accented}, QStringLiteral("ala")).size(), 1);

    auto* chooser = push(new SelectCountryViewController);
    QString chosen;
    chooser->countryDidSelect = [&](const CountryInfo& c) { chosen = c.code; };
    EXPECT_EQ(chooser->tableView()->numberOfSections(), 2);
    // Typing takes effect at once: the two sections shown without a search become one with the
    // matches.
    chooser->searchBar()->setText(russia.left(4));
    EXPECT_EQ(chooser->tableView()->numberOfSections(), 1);
    // Row 0 is read next, so the test stops here if the search found nothing.
    ASSERT_GE(chooser->tableView()->numberOfRows(0), 1);
    // While a search is on, a row number has to be looked up among the matches. In the unfiltered
    // lists the same position may belong to another country.
    EXPECT_EQ(chooser->getSelectedCountryInfo({0, 0})->code, QStringLiteral("RU"));
    // The choice has to be told during this call, before the chooser closes itself, which is why
    // `chosen` is checked without waiting and the depth with it.
    chooser->didSelectRow(*chooser->tableView(), {0, 0});
    EXPECT_EQ(chosen, QStringLiteral("RU"));
    EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
}

// The screen helpers reach whichever session is the default when they ask, and see none without one.
TEST_F(FlowScreensTest, TheHelpersSignLinksThroughTheDefaultSession) {
    // The client is given no session, so it has to find the default one on its own. The same
    // object is used again at the end, after that session is gone.
    const DefaultSessionClient client;
    const QString url = QStringLiteral("https://web.uvo.test/connect");
    // The extra parameters come first, encoded, then the session's token and key, then its signature.
    const QString link = client.signURL(url, {{QStringLiteral("b"), QStringLiteral("x&y")}}, false);
    // The ampersand inside the value becomes %26; left bare it would start a parameter of its own
    // and move the token out of its place.
    EXPECT_TRUE(link.startsWith(url + QStringLiteral("?b=x%26y&a="))) << link.toStdString();
    EXPECT_TRUE(link.contains(QStringLiteral("&sig_sha256="))) << link.toStdString();
    EXPECT_EQ(client.serviceDictionary(), session->serviceDictionary());
    EXPECT_TRUE(client.memberDir().isEmpty());
    // Only the default is taken away; the fixture still holds the session. The empty results below
    // therefore show that the client looks the default up for each call and does not keep the one
    // it used before.
    VavSession::setDefaultSession(nullptr);
    EXPECT_TRUE(client.signURL(url, {}, false).isEmpty());
    EXPECT_TRUE(client.serviceDictionary().isEmpty());
}

} // namespace
