// The sign-in manager's sign-up steps and flow: the codes of each step, the requests they build, how an
// answer or a refusal reaches the waiting screen (with one retry on a wrong clock), the name step, the
// sign-outs, the owner of an online web user, and the proposals after a sign-in.
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/signup/webrequest.h"
#include "Classes/messages/storage/mcowner.h"
#include "Classes/websession/clientlogin.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using accounts::LoginManager;
using accounts::LoginManagerRequestDelegate;
using tivra::test::waitUntil;

namespace {

// Stands in for the app's waiting screen. It appends each callback's map to one of two lists, so a
// test can see that a callback came, how often, or that none did. Assigning `screen = {}` empties
// both lists while the object keeps its address, so the pointer the manager holds stays good.
struct WaitingScreen : LoginManagerRequestDelegate {
    QList<QVariantMap> responses;
    QList<QVariantMap> errors;
    void onResponse(const QVariantMap& error) override { responses << error; }
    void onError1(const QVariantMap& error) override { errors << error; }
};

// Wraps `data` in the nested shape that the manager's onResponse takes. For example, answer({},
// 500, 12) gives a "response" map with statusCode 500, requestId "req-1", empty data and
// statusDetailCode 12.
QVariantMap answer(const QVariantMap& data, int status = 200, int detail = 0) {
    QVariantMap response{{QStringLiteral("statusCode"), status},
                         {QStringLiteral("requestId"), QStringLiteral("req-1")},
                         {QStringLiteral("data"), data}};
    // Zero stands for no detail code: the key is then left out instead of being sent as 0.
    if (detail) {
        response.insert(QStringLiteral("statusDetailCode"), detail);
    }
    return {{QStringLiteral("response"), response}};
}

// The manager, the default session, the request starter and the user defaults are process-wide, so
// both SetUp and TearDown reset what a test could leave to the next one.
class PhoneSignUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::resetStandard();
        LoginManager::reset();
        // The session's requests are recorded, never started.
        VavRequest::setStarterForTesting([this](VavRequest* request) { started.append(request); });
        session = std::make_shared<VavSession>();
        // The ampersand would cut the value short in a query that did not escape it; the first
        // test reads the whole key back from the item "k".
        session->setDevID(QStringLiteral("dev&key"));
        // The session is made the default one before the manager is fetched, so there is no moment
        // at which the new manager would find another session.
        VavSession::setDefaultSession(session);
        manager = LoginManager::sharedInstance();
    }
    void TearDown() override {
        // The manager goes first, while the session and the recording starter still exist.
        LoginManager::reset();
        VavSession::setDefaultSession(nullptr);
        session.reset();
        // The starter captures this fixture, so leaving it installed would let a later request
        // write into a destroyed list.
        VavRequest::setStarterForTesting(nullptr);
        platform::UserDefaults::resetStandard();
    }
    // Requests in the order they were handed to the starter. The fixture does not delete them.
    QList<VavRequest*> started;
    std::shared_ptr<VavSession> session;
    LoginManager* manager = nullptr;
    // As a member it outlives TearDown, where the manager that may still point to it is reset.
    WaitingScreen screen;
};

// Each step returns its result code at once, so the refusals can be checked without an event loop.
// The calls run from missing arguments to one complete request, whose body is then taken apart.
TEST_F(PhoneSignUpTest, EachStepReportsWhatItLacksAndARequestMadeSendsNothing) {
    EXPECT_EQ(manager->sendNormilizePhoneNumberRequest(QString(), QStringLiteral("9123456789"), &screen),
              LoginManager::kMissingPhoneData);
    // Both the delegate and the normalised number are missing here, and the delegate is what gets
    // reported. The next call supplies a delegate, and the missing value comes to light.
    EXPECT_EQ(manager->sendPhoneValidationRequest(nullptr), LoginManager::kMissingDelegateOrArgument);
    EXPECT_EQ(manager->sendPhoneValidationRequest(&screen), LoginManager::kMissingValue);
    EXPECT_EQ(manager->sendLoginRequest(QString(), &screen), LoginManager::kMissingValue);
    EXPECT_EQ(manager->sendLoginRequest(QStringLiteral("1234"), nullptr),
              LoginManager::kMissingDelegateOrArgument);
    // Code and delegate are both given now. What is still lacking comes from a validation answer,
    // as the next test shows by making this step start after one.
    EXPECT_EQ(manager->sendLoginRequest(QStringLiteral("1234"), &screen), LoginManager::kMissingValue);
    // The manager's own connection never reads connected, so nothing is attached.
    EXPECT_EQ(manager->sendAttachPhoneNumberRequest(&screen), LoginManager::kMissingValue);
    EXPECT_EQ(manager->sendConnectToUVORequest(QStringLiteral("ivan@uvo.test"), QString(), &screen),
              LoginManager::kMissingValue);
    EXPECT_EQ(
        manager->sendConnectToUVORequest(QStringLiteral("ivan@uvo.test"), QStringLiteral("pw"), nullptr),
        LoginManager::kMissingDelegateOrArgument);
    EXPECT_EQ(
        manager->sendConnectToUVORequest(QStringLiteral("ivan@uvo.test"), QStringLiteral("pw"), &screen),
        LoginManager::kRefused);
    // The typed name is in the temporary login data although no sign-in was started.
    EXPECT_EQ(manager->tempUserLoginDataDictionary().value(QStringLiteral("screenName")).toString(),
              QStringLiteral("ivan@uvo.test"));

    ClientLogin login;
    // This step takes its delegate from setUiDelegate, not from an argument, so a null login and a
    // null delegate are told apart by different codes.
    EXPECT_EQ(manager->sendReplaceAccountRequest(nullptr), LoginManager::kMissingValue);
    manager->setUiDelegate(nullptr);
    EXPECT_EQ(manager->sendReplaceAccountRequest(&login), LoginManager::kMissingDelegateOrArgument);
    manager->setUiDelegate(&screen);
    // A login without a token or whose clock skew is exactly 0 can't sign the replacement.
    EXPECT_EQ(manager->sendReplaceAccountRequest(&login), LoginManager::kMissingValue);

    // A typed number with characters of the query's own goes in as a value.
    EXPECT_EQ(
        manager->sendNormilizePhoneNumberRequest(QStringLiteral("7"), QStringLiteral("912&r=1"), &screen),
        LoginManager::kStarted);
    ASSERT_TRUE(manager->webRequest());
    EXPECT_TRUE(manager->webRequest()->sUrl().endsWith(QStringLiteral("/smsreg/normalizePhoneNumber.php")));
    const QUrlQuery body(manager->webRequest()->sUrlData());
    // FullyDecoded turns the escaped & and = back into characters, so the value can be compared
    // with the typed text. Unescaped, "912&r=1" would fall apart into phoneNumber=912 and a
    // separate r=1.
    EXPECT_EQ(body.queryItemValue(QStringLiteral("phoneNumber"), QUrl::FullyDecoded),
              QStringLiteral("912&r=1"));
    EXPECT_EQ(body.queryItemValue(QStringLiteral("k"), QUrl::FullyDecoded), QStringLiteral("dev&key"));
    EXPECT_EQ(body.queryItemValue(QStringLiteral("countryCode")), QStringLiteral("7"));
    // The count catches what the single lookups would miss: an unescaped ampersand in the number
    // or in the key would add a sixth item.
    EXPECT_EQ(body.queryItems().size(), 5);
    EXPECT_EQ(manager->tempDictionaryWithPhoneData().value(QStringLiteral("phoneNumber")).toString(),
              QStringLiteral("912&r=1"));
    EXPECT_EQ(manager->uiDelegate(), &screen);
    // Gives queued callbacks a chance to run; without it the lists could be empty just because
    // nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.responses.isEmpty() && screen.errors.isEmpty()); // no answer comes back
}

// Answers are fed straight into onResponse, and the steps build on each other: normalisation
// yields the number, validation needs that number and yields the transaction, and the login needs
// both. Their order can't be changed.
TEST_F(PhoneSignUpTest, AnswersGoToTheWaitingScreenAndAWrongClockIsRetriedOnce) {
    ASSERT_EQ(
        manager->sendNormilizePhoneNumberRequest(QStringLiteral("7"), QStringLiteral("9123456789"), &screen),
        LoginManager::kStarted);
    // What the normalisation's answer does, as the flow would have reached it.
    manager->setStateForTesting(3, 0);
    // In state 3 this answer sets the normalised number and moves the manager to state 2.
    manager->onResponse(answer(
        {{QStringLiteral("msisdn"), QStringLiteral("79123456789")}, {QStringLiteral("smsEnabled"), true}}));
    ASSERT_EQ(screen.responses.size(), 1);
    // The screen is told only that the step is over: its map is empty, and the number is read from
    // the manager.
    EXPECT_TRUE(screen.responses[0].isEmpty());
    EXPECT_EQ(manager->loginManagerState(), 2);
    EXPECT_EQ(manager->normilizedPhoneNumber(), QStringLiteral("79123456789"));
    EXPECT_TRUE(manager->webRequestsDataDictionary().contains(QStringLiteral("orgPhoneData")));
    // The validation now has what it needs.
    EXPECT_EQ(manager->sendPhoneValidationRequest(&screen), LoginManager::kStarted);
    EXPECT_EQ(QUrlQuery(manager->webRequest()->sUrlData()).queryItemValue(QStringLiteral("msisdn")),
              QStringLiteral("79123456789"));
    // The trans_id given here has to survive until the login request, which sends it back with the
    // SMS code.
    manager->onResponse(answer({{QStringLiteral("msisdn"), QStringLiteral("79123456789")},
                                {QStringLiteral("trans_id"), QStringLiteral("t-9")}}));
    EXPECT_EQ(manager->getMsISDN(), QStringLiteral("79123456789"));
    EXPECT_TRUE(platform::UserDefaults::standard().contains(LoginManager::kRegRootKey));
    // The first test got kMissingValue from this call; the validation answer above has filled the
    // gap.
    EXPECT_EQ(manager->sendLoginRequest(QStringLiteral("4321"), &screen), LoginManager::kStarted);
    const QUrlQuery login(manager->webRequest()->sUrlData());
    EXPECT_EQ(login.queryItemValue(QStringLiteral("trans_id")), QStringLiteral("t-9"));
    EXPECT_EQ(login.queryItemValue(QStringLiteral("sms_code")), QStringLiteral("4321"));
    EXPECT_EQ(login.queryItemValue(QStringLiteral("create_account")), QStringLiteral("1"));

    // A refusal in the normalisation step goes back to the number entry.
    screen = {};
    // The earlier good answer left state 2, so the normalisation step is set again before it is
    // refused.
    manager->setStateForTesting(3, 0);
    manager->onResponse(answer({}, 500, 12));
    ASSERT_EQ(screen.errors.size(), 1);
    EXPECT_EQ(screen.errors[0].value(QStringLiteral("statusCode")).toString(), QStringLiteral("500"));
    // Same state as after a good answer; the screen tells the two apart by which callback it got.
    EXPECT_EQ(manager->loginManagerState(), 2);
    EXPECT_TRUE(screen.responses.isEmpty());

    // A wrong clock: the first refusal is retried silently, the second one is told.
    screen = {};
    // The first refusal raises the fixing flag and leaves the error list empty. The second, coming
    // while the flag is up, adds one error and lowers it, so a clock that stays wrong can't cause
    // endless retries.
    manager->onResponse(answer({{QStringLiteral("ts"), 1767000000}}, 400, 1015));
    EXPECT_TRUE(manager->isFixingInvalidTimeError());
    EXPECT_TRUE(screen.errors.isEmpty());
    manager->onResponse(answer({{QStringLiteral("ts"), 1767000000}}, 400, 1015));
    EXPECT_EQ(screen.errors.size(), 1);
    EXPECT_FALSE(manager->isFixingInvalidTimeError());

    // No parsable answer at all.
    screen = {};
    manager->onResponse(std::nullopt);
    // An absent answer still reaches the screen as an error, so the wait does not go on for ever.
    EXPECT_EQ(screen.errors.size(), 1);
}

TEST_F(PhoneSignUpTest, TheNameStepStoresTheNamesSignsInAndEndsItsWaitAfterThirtySeconds) {
    int signIns = 0;
    LoginManager::AppHooks hooks;
    hooks.signInAfterPhoneRegistration = [&] { ++signIns; };
    manager->setAppHooks(hooks);
    // Raised beforehand so that the check below proves the name step lowers it, whatever its
    // default is.
    manager->setIsConnectedEventDisabled(true);
    EXPECT_TRUE(
        manager->sendUpdateProfileDetailsRequest(QStringLiteral("Анна"), QStringLiteral("Ли"), &screen));
    EXPECT_EQ(signIns, 1);
    EXPECT_FALSE(manager->isConnectedEventDisabled());
    const QVariantMap stored =
        platform::UserDefaults::standard().value(LoginManager::kUserDetailsKey).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("firstName")).toString(), QStringLiteral("Анна"));
    // The directory update carries the names as values.
    ASSERT_EQ(started.size(), 1);
    // The recorded request was never started, so its address is read from the object's urlText
    // property.
    const QUrlQuery sent(QUrl(started.last()->property("urlText").toString()));
    // The value is itself a name=value pair, hence the full decoding. queryItemValue returns the
    // first item named "set", so this check covers the first name alone.
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("set"), QUrl::FullyDecoded),
              QStringLiteral("firstName=Анна"));
    ASSERT_TRUE(manager->nameStepTimer());
    EXPECT_TRUE(manager->nameStepTimer()->isActive());
    EXPECT_EQ(manager->nameStepTimer()->interval(), 30'000);
    EXPECT_TRUE(screen.responses.isEmpty());
    // The timer's end is the connected step: the wait ends and the flag is set again.
    manager->creatingAccountUITimeout();
    // The handler was called directly, so no thirty seconds pass. The end of the wait counts as an
    // answer, not an error, and the screen is then let go so that later events don't reach it.
    EXPECT_EQ(screen.responses.size(), 1);
    EXPECT_EQ(manager->uiDelegate(), nullptr);
    EXPECT_TRUE(manager->isConnectedEventDisabled());
    // The timer has not fired by itself here, so the handler must stop it, or the same step could
    // run a second time.
    EXPECT_FALSE(manager->nameStepTimer()->isActive());
}

// Everything the sign-out should undo is first moved away from its starting value: a pushed
// screen, the second tab, a reminder flag and a delegate. Otherwise the checks could pass on
// defaults.
TEST_F(PhoneSignUpTest, TheFullSignOutStartsAfreshEveryTabAtItsRootAndSaysSo) {
    platform::ui::Window window;
    auto* list = new platform::ui::NavigationStack(new platform::ui::Screen);
    auto* chats = new platform::ui::NavigationStack(new platform::ui::Screen);
    // The builder captures the two stacks by reference, so it may run only while this test's
    // locals exist.
    manager->setHost(&window, [&] {
        auto* tabs = new platform::ui::TabContainer;
        tabs->addTab(list, QStringLiteral("a"), QIcon());
        tabs->addTab(chats, QStringLiteral("b"), QIcon());
        return tabs;
    });
    manager->showTabBarController();
    // The second tab is now two screens deep and gets selected next, so the sign-out has to bring
    // depth 2 back to 1 and index 1 back to 0.
    chats->push(new platform::ui::Screen, false);
    manager->tabBarController()->setSelectedIndex(1);
    int emptied = 0;
    LoginManager::AppHooks hooks;
    hooks.emptyUserDocuments = [&] { ++emptied; };
    manager->setAppHooks(hooks);
    manager->setIsDontRemindToConnectAccunts(true);
    manager->setUiDelegate(&screen);
    int signedOut = 0;
    QObject context;
    platform::NotificationCenter::instance().observe(LoginManager::kSignedOutNotification, &context,
                                                     [&](const platform::Notification&) { ++signedOut; });
    manager->removeAccountOnSignout();
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(signedOut, 1);
    // The return to the root is waited for, as it need not be finished when the call returns.
    EXPECT_TRUE(waitUntil([&] { return chats->depth() == 1; }));
    EXPECT_EQ(manager->tabBarController()->selectedIndex(), 0);
    EXPECT_FALSE(manager->isDontRemindToConnectAccounts());
    EXPECT_EQ(manager->uiDelegate(), nullptr);
    EXPECT_EQ(manager->activeOwner(), nullptr);
}

// One dialog leads to the next: closing the number proposal brings up the proposal to connect
// services, and accepting that opens its screen. Each alert is waited for, since it is not up at
// once.
TEST_F(PhoneSignUpTest, AfterASignInTheAddNumberProposalLeadsToTheConnectProposal) {
    platform::ui::Window window;
    window.resize(360, 640);
    window.show();
    auto* list = new platform::ui::NavigationStack(new platform::ui::Screen);
    manager->setHost(&window, [&] {
        auto* tabs = new platform::ui::TabContainer;
        tabs->addTab(list, QStringLiteral("a"), QIcon());
        return tabs;
    });
    manager->showTabBarController();
    int connectScreens = 0;
    LoginManager::AppHooks hooks;
    hooks.makeContactList = [] { return new platform::ui::Screen; };
    hooks.makeConnectAccountsScreen = [&] {
        ++connectScreens;
        return new platform::ui::Screen;
    };
    manager->setAppHooks(hooks);

    // With the reminder switched off, the call shows nothing and returns false; switched on again,
    // the same call returns true.
    manager->setIsDontRemindToAttachPhoneNumber(true);
    EXPECT_FALSE(manager->showAttachPhoneNumberPopup());
    manager->setIsDontRemindToAttachPhoneNumber(false);
    EXPECT_TRUE(manager->showAttachPhoneNumberPopup());
    ASSERT_TRUE(waitUntil(
        [&] { return manager->addPhoneNumberAlert() && manager->addPhoneNumberAlert()->isShown(); }));
    // "Cancel": no reminder of the number, and the services are offered (the account has no UVO name).
    manager->addPhoneNumberAlert()->dismiss(0, false);
    ASSERT_TRUE(waitUntil(
        [&] { return manager->connectAccountsAlert() && manager->connectAccountsAlert()->isShown(); }));
    EXPECT_TRUE(manager->isDontRemindToAttachPhoneNumber());
    // The key is stored while the proposal is still unanswered, so the user's later choice does
    // not decide whether it is offered again.
    EXPECT_TRUE(platform::UserDefaults::standard().boolean(LoginManager::kDontRemindToConnectKey));
    manager->connectAccountsAlert()->dismiss(1, false);
    // Depth 3 is the stack's root and two more screens above it.
    EXPECT_TRUE(waitUntil([&] { return connectScreens == 1 && list->depth() == 3; }));
    // Asked once only.
    manager->proposeUserToConnectAccounts();
    EXPECT_FALSE(manager->connectAccountsAlert());
}

TEST_F(PhoneSignUpTest, AnOnlineWebSessionMakesOneOwnerAndSigningOutDeletesItsStorage) {
    platform::FakeClockScope clock; // the storage's save timer
    QTemporaryDir documents;
    // The owner is built on this local storage, while the manager is reset later, in TearDown. The
    // sign-out below therefore has to release the owner before the test returns.
    MCStorageManager storage(documents.path());
    LoginManager::AppHooks hooks;
    int made = 0;
    hooks.makeOwner = [&](const QString& yavId) {
        ++made;
        return std::make_unique<MCOwner>(storage, yavId,
                                         MCOwner::Hooks{[] { return QList<MCMsgPtr>(); }, {}});
    };
    manager->setAppHooks(hooks);
    manager->onStartSessionOnline();
    EXPECT_EQ(manager->activeOwner(), nullptr) << "no signed-in web user yet";

    session->setUserName(QStringLiteral("1001"));
    manager->onStartSessionOnline();
    MCOwner* owner = manager->activeOwner();
    ASSERT_NE(owner, nullptr); // (none made: nothing outlives the storage)
    // Gives the owner something to write. The explicit save that follows does not depend on the
    // save timer, which stands still under the fake clock.
    owner->preferences().setString(QStringLiteral("k"), QStringLiteral("v"));
    storage.saveAllStorages();
    // The user name is the folder's name: "1001" gives 1001/owner.dbj.
    const QString file = documents.filePath(QStringLiteral("1001/owner.dbj"));
    EXPECT_TRUE(QFile::exists(file));
    manager->onStartSessionOnline();
    // A repeated online event for the same user keeps the same object, so pointers to the owner
    // stay valid and `made` stays 1.
    EXPECT_EQ(manager->activeOwner(), owner);
    EXPECT_EQ(made, 1);

    manager->signOut(1);
    EXPECT_EQ(manager->activeOwner(), nullptr);
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
