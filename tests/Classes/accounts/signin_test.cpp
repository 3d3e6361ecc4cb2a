// Signing in as a new user would: the welcome screen, the KVIM and UVO forms against the loopback
// servers, the checks of the typed data, duplicates (also when editing), a refused password that an
// alert lets the user correct, and the KVIM address completion rules.
#include "Classes/accounts/accountalerts.h"
#include "Classes/accounts/authwebview.h"
#include "Classes/accounts/import/importscreen.h"
#include "Classes/accounts/import/profilesnatcher.h"
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/newuser.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/bridgetexts.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/improfileslib/vav/vavphoneregistration.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/vav/vavinterface.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

using namespace accounts;
using signintest::SignInFixture;
using tivra::test::waitUntil;

namespace {

const QStringList kDomains = {QStringLiteral("@korvel.ru"), QStringLiteral("@inbox.ru"),
                              QStringLiteral("@list.ru"),   QStringLiteral("@bk.ru"),
                              QStringLiteral("@corp.ru"),   QStringLiteral("@korvel.ua")};

platform::ui::AlertView* openAlert() {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* alert = qobject_cast<platform::ui::AlertView*>(w);
        if (alert && alert->isShown()) {
            return alert;
        }
    }
    return nullptr;
}

class SignInTest : public SignInFixture {
protected:
    // From the welcome screen to a filled form of the network.
    template <typename Form>
    Form* openForm(bool kvim) {
        auto* welcome = qobject_cast<SelectLoginTypeViewController*>(topScreen());
        EXPECT_TRUE(welcome);
        if (!welcome) {
            return nullptr;
        }
        QAbstractButton* button = kvim ? welcome->loginKvimButton() : welcome->loginUVOButton();
        EXPECT_TRUE(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] {
            auto* form = qobject_cast<Form*>(topScreen());
            return form && form->isAppeared();
        })) << (topScreen() ? topScreen()->metaObject()->className() : "none");
        return qobject_cast<Form*>(topScreen());
    }
    void type(AccountBaseViewController* form, const QString& login, const QString& password) {
        form->loginField()->setText(login);
        form->passwordField()->setText(password);
    }
};

} // namespace

TEST(KvimAddress, CompletionWhenEditingEnds) {
    struct Case {
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"ivan", "ivan@korvel.ru"},
        {"ivan@", "ivan@korvel.ru"},
        {"ivan@li", "ivan@list.ru"},
        {"ivan@gmail.com", "ivan@korvel.ru"},
        {"@list.ru", ""},
        {"", ""},
        {"ivan@corp", "ivan@corp.ru"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvimCompletedLogin(QString::fromUtf8(c.typed), kDomains), QString::fromUtf8(c.expected))
            << c.typed;
    }
    EXPECT_EQ(kvimLoginWithDomain(QStringLiteral("ivan@li"), QStringLiteral("@bk.ru")),
              QStringLiteral("ivan@bk.ru"));
}

TEST(KvimAddress, ValidationNeedsANameOnAnOwnDomainAndAPassword) {
    EXPECT_TRUE(kvimCanSave(QStringLiteral("ivan@corp.ru"), QStringLiteral("p"), kDomains));
    EXPECT_TRUE(kvimCanSave(QStringLiteral("Ivan@Korvel.RU"), QStringLiteral("p"), kDomains));
    EXPECT_FALSE(kvimCanSave(QStringLiteral("@korvel.ru"), QStringLiteral("p"), kDomains));
    EXPECT_FALSE(kvimCanSave(QStringLiteral("ivan@gmail.com"), QStringLiteral("p"), kDomains));
    EXPECT_FALSE(kvimCanSave(QStringLiteral("ivan@korvel.ru"), QString(), kDomains));
}

TEST_F(SignInTest, ANewUserSignsInToKvimAndLandsOnTheTabBarOnline) {
    start();
    showWindow();
    auto* welcome = qobject_cast<SelectLoginTypeViewController*>(topScreen());
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->controlsOpacity(), 1.0); // no splash: the controls show at once
    EXPECT_EQ(welcome->tivraImageView()->y(), SelectLoginTypeViewController::kPictureTop);

    auto* form = openForm<AccountKVIMViewController>(true);
    ASSERT_TRUE(form);
    // The domain bar completes the name typed so far.
    form->loginField()->setText(QStringLiteral("ivan@ex"));
    form->onSugegst(QStringLiteral("@example.test"));
    EXPECT_EQ(form->loginField()->text(), QStringLiteral("ivan@example.test"));
    EXPECT_TRUE(waitUntil([&] { return form->passwordField()->hasFocus() || !window->isActiveWindow(); }));
    // Tab leads from the login to the password.
    QWidget* next = form->loginField()->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus)) {
        next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, form->passwordField());
    form->passwordField()->setText(QStringLiteral("ivan-demo"));
    QTest::keyClick(form->passwordField(), Qt::Key_Return);

    LoginManager* manager = LoginManager::sharedInstance();
    ASSERT_TRUE(waitUntil([&] { return manager->isShowingTabBar(); }));
    EXPECT_FALSE(manager->newUserNavigationController()); // the form and its password are gone
    AccountPtr ivan = ProfilesManager::shared()->profileForUid(QStringLiteral("ivan@example.test"), "kvim");
    ASSERT_TRUE(ivan);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    EXPECT_EQ(storedPassword(QStringLiteral("kvim"), QStringLiteral("ivan@example.test")),
              QStringLiteral("ivan-demo"));
    // The password is in the secret store only, never in the defaults.
    platform::UserDefaults::standard().synchronize();
    EXPECT_FALSE(platform::UserDefaults::standard()
                     .value(QStringLiteral("accounts"))
                     .toString()
                     .contains("ivan-demo"));
    EXPECT_TRUE(ivan->isAutoconnectEnabled());
}

TEST_F(SignInTest, WrongDataAndDuplicatesCreateNothing) {
    start();
    showWindow();
    auto* form = openForm<AccountUVOViewController>(false);
    ASSERT_TRUE(form);
    type(form, QStringLiteral("alice"), QString());
    EXPECT_FALSE(form->saveClicked());
    ASSERT_TRUE(openAlert());
    EXPECT_EQ(openAlert()->message(), uikit::loc(QStringLiteral("_auth_wrong_data")));
    openAlert()->dismiss(0, false);
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 0);

    type(form, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    ASSERT_TRUE(form->saveClicked());
    ASSERT_TRUE(waitUntil([] { return LoginManager::sharedInstance()->isShowingTabBar(); }));

    // The same login again, from a form opened later, is refused.
    AccountUVOViewController again;
    again.setIsFromTabbar(true);
    again.loadViewIfNeeded();
    type(&again, QStringLiteral("alice"), QStringLiteral("other"));
    EXPECT_FALSE(again.saveClicked());
    ASSERT_TRUE(openAlert());
    EXPECT_EQ(openAlert()->message(), uikit::loc(QStringLiteral("_auth_have_same_profile")));
    openAlert()->dismiss(0, false);
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 1);
}

TEST_F(SignInTest, EditingOntoAnotherAccountsLoginIsRefused) {
    ProfilesManager* manager = start();
    for (const char* login : {"alice", "bob"}) {
        AccountPtr a = manager->initProfile({{ProfilesManager::kScreenName, QString::fromUtf8(login)},
                                             {ProfilesManager::kPassword, QStringLiteral("x")},
                                             {ProfilesManager::kService, QStringLiteral("uvo")}});
        ASSERT_TRUE(a);
        manager->saveOrUpdateProfile(a->details());
    }
    showWindow();
    AccountPtr bob = manager->profileForUid(QStringLiteral("bob"), QStringLiteral("uvo"));
    AccountUVOViewController form(bob->details());
    form.setImProfile(bob);
    form.loadViewIfNeeded();
    type(&form, QStringLiteral("alice"), QStringLiteral("x"));
    EXPECT_FALSE(form.saveClicked());
    ASSERT_TRUE(openAlert());
    EXPECT_EQ(openAlert()->message(), uikit::loc(QStringLiteral("_auth_have_same_profile")));
    openAlert()->dismiss(0, false);
    EXPECT_EQ(bob->loginUid(), QStringLiteral("bob"));
    EXPECT_EQ(manager->profilesCount(), 2);
}

// An account made for a phone number offers its replacement; the replace answers reach only the form and
// stage they belong to, a sign-in answer without its data starts no replacement, and a refused
// replacement still leaves the form.
TEST_F(SignInTest, APhoneAccountIsReplacedOnlyThroughItsOwnAnswers) {
    ProfilesManager* manager = start();
    AccountPtr bob = manager->initProfile({{ProfilesManager::kScreenName, QStringLiteral("bob")},
                                           {ProfilesManager::kPassword, QStringLiteral("x")},
                                           {ProfilesManager::kService, QStringLiteral("uvo")}});
    ASSERT_TRUE(bob);
    manager->saveOrUpdateProfile(bob->details());
    IWIMProfile* wim = dynamic_cast<OBJCWIM_Profile*>(bob.get())->wimp();
    ASSERT_TRUE(wim);
    showWindow();
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window->setRootScreen(stack);
    auto* form = new AccountUVOViewController(bob->details());
    form->setImProfile(bob);
    stack->push(form, false);
    ASSERT_TRUE(waitUntil([&] { return form->isAppeared(); }));
    EXPECT_EQ(form->tableView()->numberOfSections(), 1);
    wim->setCanReplaceAccount(true);
    form->tableView()->reloadData();
    ASSERT_EQ(form->tableView()->numberOfSections(), 2);
    EXPECT_EQ(form->tableView()->numberOfRows(0), 1);
    EXPECT_TRUE(form->cellIds().startsWith(u'r'));
    const auto shot = [&](const char* name) {
        if (const QString dir = qEnvironmentVariable("TIVRA_SHOTS"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            window->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        }
    };
    shot("uvo-phone-account");
    form->didSelectRow(*form->tableView(), {1, 0});
    ASSERT_TRUE(waitUntil([&] {
        auto* top = qobject_cast<AccountUVOViewController*>(stack->top());
        return top && top != form && top->isAppeared();
    }));
    auto* replace = qobject_cast<AccountUVOViewController*>(stack->top());
    EXPECT_TRUE(replace->replaceAccountMode());
    EXPECT_EQ(replace->tableView()->numberOfSections(), 1);
    EXPECT_EQ(replace->tableView()->numberOfRows(0), 2);
    type(replace, QStringLiteral("alice@uvo.test"), QStringLiteral("alice-pass"));
    shot("uvo-replace");

    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    const auto operation = [&](quint32 stage) {
        const unsigned opid = operations->createOperation(120);
        operations->setOperationKind(opid, VAVReplaceAccountHandler::kOperationKind);
        operations->setOperationNumber(opid, stage);
        operations->setOperationObject(opid, replace);
        return opid;
    };
    VAVReplaceAccountHandler* handler = VAVReplaceAccountHandler::instance();
    replace->showResponseWaitingAlert(QStringLiteral("Gathering account data"));
    // Another stage's answer, or an unknown one, touches nothing.
    handler->handleReplaceAccountResponse(operation(1), 200);
    handler->handleClientLoginDataReponse(operation(2), 200, "a", "b");
    handler->handleClientLoginDataReponse(987654, 200, "a", "b");
    EXPECT_TRUE(replace->responseWaitingAlert() && replace->responseWaitingAlert()->isShown());
    EXPECT_FALSE(openAlert() && openAlert()->objectName() == QLatin1String("replaceFailureAlert"));
    // A 200 without its data: the gathering failure, and no replacement goes out.
    handler->handleClientLoginDataReponse(operation(1), 200, {}, "b");
    EXPECT_FALSE(replace->responseWaitingAlert());
    ASSERT_TRUE(waitUntil(
        [] { return openAlert() && openAlert()->objectName() == QLatin1String("replaceFailureAlert"); }));
    EXPECT_EQ(openAlert()->message(), uikit::loc(QStringLiteral("Error while gathering login data")));
    openAlert()->dismiss(0, false);
    // No answer at all is a communication problem.
    handler->handleClientLoginDataReponse(operation(1), 0, {}, {});
    ASSERT_TRUE(waitUntil(
        [] { return openAlert() && openAlert()->objectName() == QLatin1String("replaceFailureAlert"); }));
    EXPECT_EQ(openAlert()->title(), uikit::loc(QStringLiteral("Communication problem")));
    openAlert()->dismiss(0, false);
    // A refused replacement keeps the old account and still leaves the form.
    handler->handleReplaceAccountResponse(operation(2), 500);
    EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_EQ(bob->loginUid(), QStringLiteral("bob"));
    if (openAlert()) {
        openAlert()->dismiss(0, false);
    }
}

namespace {

// A phone sign-in through the core's registration client, its reply as the app gets it.
struct PhoneSignIn : VAVPhoneRegistrationObserver {
    QSet<unsigned> answered;
    QString msisdn, transId;
    LoginWithPhoneNumberResponse login;
    void handleNormalizePhoneNumberResponse(unsigned opid, unsigned, QMString m, bool) override {
        answered << opid;
        msisdn = m;
    }
    void handleRequestPhoneValidationResponse(unsigned opid, unsigned, QMString, QMString t) override {
        answered << opid;
        transId = t;
    }
    void handleLoginWithPhoneNumberResponse(unsigned opid, LoginWithPhoneNumberResponse reply) override {
        answered << opid;
        login = reply;
    }
};

} // namespace

// The account made from a phone sign-in offers its replacement, and the replacement proves the phone
// account with the keys of that sign-in even after the live session has signed in anew: the server moves
// the number to the typed account, and the one stored account is that account, also after a restart.
TEST_F(SignInTest, AReplacementIsSignedWithThePhoneSignInsKeysNotTheLiveSessions) {
    ProfilesManager* manager = start();
    auto* server = net->service<testnet::uvo::UvoServer>(QStringLiteral("uvo"));
    ASSERT_TRUE(server);
    server->addAccount(QStringLiteral("alice@uvo.test"), QStringLiteral("alice-pass"));
    PhoneSignIn events;
    VAVPhoneRegistration client;
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    const unsigned a = operations->createOperation(30), b = operations->createOperation(30),
                   c = operations->createOperation(30);
    client.normalizePhoneNumber(QStringLiteral("7"), QStringLiteral("9995556677"), a);
    ASSERT_TRUE(waitUntil([&] { return events.answered.contains(a); }));
    client.requestPhoneValidation(QStringLiteral("ru"), client.msisdn(), b);
    ASSERT_TRUE(waitUntil([&] { return events.answered.contains(b); }));
    client.loginWithPhoneNumber(client.msisdn(), client.transId(), server->lastSmsCode(), c);
    ASSERT_TRUE(waitUntil([&] { return events.answered.contains(c); }));
    ASSERT_EQ(events.login.statusCode, 200u);
    const QString phone = QStringLiteral("+79995556677");

    AccountPtr account = manager->appendVAVProfileFromPhoneNumberResponse(200, events.login.phoneLoginData());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->loginUid(), phone);
    auto* wim = dynamic_cast<VAVProfile*>(dynamic_cast<OBJCWIM_Profile*>(account.get())->wimp());
    ASSERT_TRUE(wim);
    EXPECT_TRUE(wim->canReplaceAccount());
    // The live session has signed in anew since, on keys of its own.
    wim->session()->setAuthToken(QStringLiteral("a-later-token"));
    wim->session()->setSessionKey(QStringLiteral("a-later-key"));

    showWindow();
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window->setRootScreen(stack);
    auto* form = new AccountUVOViewController(account->details());
    form->setImProfile(account);
    stack->push(form, false);
    ASSERT_TRUE(waitUntil([&] { return form->isAppeared(); }));
    ASSERT_EQ(form->cellIds().left(1), QStringLiteral("r"));
    form->didSelectRow(*form->tableView(), {1, 0});
    ASSERT_TRUE(waitUntil([&] {
        auto* top = qobject_cast<AccountUVOViewController*>(stack->top());
        return top && top != form && top->isAppeared();
    }));
    auto* replace = qobject_cast<AccountUVOViewController*>(stack->top());
    type(replace, QStringLiteral("alice@uvo.test"), QStringLiteral("alice-pass"));
    ASSERT_TRUE(replace->saveClicked());
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }, 20000))
        << server->requestCount(QStringLiteral("auth/clientLogin")) << " "
        << server->requestCount(QStringLiteral("smsreg/replaceAccount.php")) << " "
        << (replace->responseWaitingAlert() ? replace->responseWaitingAlert()->title().toStdString() : "-");
    EXPECT_FALSE(openAlert() && openAlert()->objectName() == QLatin1String("replaceFailureAlert"))
        << (openAlert() ? openAlert()->message().toStdString() : std::string());
    EXPECT_EQ(server->phoneOf(QStringLiteral("alice@uvo.test")), phone);
    EXPECT_EQ(account->loginUid(), QStringLiteral("alice@uvo.test"));
    EXPECT_FALSE(wim->canReplaceAccount());
    account.reset();
    stop();

    manager = start();
    QStringList listed;
    for (const AccountPtr& a : manager->profilesList()) {
        listed << a->loginUid();
    }
    ASSERT_EQ(listed, QStringList{QStringLiteral("alice@uvo.test")});
    EXPECT_EQ(manager->profilesList().first()->loginUid(), QStringLiteral("alice@uvo.test"));
    auto* stored = dynamic_cast<OBJCWIM_Profile*>(manager->profilesList().first().get())->wimp();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->canReplaceAccount());
    QMByteArray token, key;
    stored->phoneSessionCredentials(token, key);
    EXPECT_TRUE(token.isEmpty() && key.isEmpty()); // the phone account's keys went with it
}

// While the import may still run, an account's refused login is not told over it; once it has ended,
// also with nothing to bring, the next refusal is told.
// While the import may still run, a wrong password is neither shown nor sounded (the import may be
// bringing the right one); a server's limit on attempts is told at once, with its sound.
TEST_F(SignInTest, OnlyAWrongPasswordIsHeldBackWhileTheImportRuns) {
    ProfilesManager* manager = start();
    const auto uvo = std::dynamic_pointer_cast<OBJCWIM_Profile>(
        manager->initProfile({{ProfilesManager::kScreenName, QStringLiteral("bob")},
                              {ProfilesManager::kPassword, QStringLiteral("x")},
                              {ProfilesManager::kService, QStringLiteral("uvo")}}));
    const auto kvim = std::dynamic_pointer_cast<OBJCMMP_Profile>(
        manager->initProfile({{ProfilesManager::kScreenName, QStringLiteral("eve@example.test")},
                              {ProfilesManager::kPassword, QStringLiteral("x")},
                              {ProfilesManager::kService, QStringLiteral("kvim")}}));
    ASSERT_TRUE(uvo && kvim);
    showWindow();
    int sounds = 0;
    const platform::Subscription sound = platform::NotificationCenter::instance().subscribe(
        kBridgeSoundNotification, nullptr, [&](const platform::Notification& n) {
            sounds += n.userInfo.value(QStringLiteral("sound")).toString() == kBridgeSoundError;
        });
    const struct {
        const char* what;
        std::function<void()> refuse;
        bool toldDuringImport;
    } cases[] = {
        {"KVIM wrong password",
         [&] { kvim->showMMPInvalidLoginOrPasswordMessage(QStringLiteral("Invalid")); }, false},
        {"KVIM rate limit",
         [&] { kvim->showMMPInvalidLoginOrPasswordMessage(QStringLiteral("LogIn rate limit")); }, true},
        {"UVO wrong password",
         [&] { uvo->showVAVInvalidLoginOrPasswordMessage(QStringLiteral("UVO"), QStringLiteral("x")); },
         false},
    };
    for (const bool importing : {true, false}) {
        KVTivraProfileSnatcher::resetForTesting();
        ASSERT_TRUE(QDir().mkpath(KVTivraProfileSnatcher::accountsDataStorageRootPath()));
        if (!importing) {
            // The old folder held nothing: the import ends at once and keeps it.
            KVTivraProfileSnatcher::startImport();
        }
        ASSERT_EQ(KVImportViewController::isImportInProgress(), importing);
        for (const auto& c : cases) {
            sounds = 0;
            c.refuse();
            const bool told = !importing || c.toldDuringImport;
            EXPECT_EQ(openAlert() != nullptr, told) << c.what << (importing ? " importing" : "");
            EXPECT_EQ(sounds, told ? 1 : 0) << c.what << (importing ? " importing" : "");
            if (openAlert()) {
                openAlert()->dismiss(0, false);
            }
            ASSERT_TRUE(waitUntil([] { return openAlert() == nullptr; }));
        }
    }
}

// A wrong password's alert offers the password's change, then Cancel (also Esc). The change opens the
// account's own form at once on the own accounts' tab, which it selects, over the tab's first screen;
// Cancel opens nothing.
TEST_F(SignInTest, AWrongPasswordOffersItsChangeOnTheAccountsTab) {
    ProfilesManager* manager = start();
    const AccountPtr uvo = manager->initProfile({{ProfilesManager::kScreenName, QStringLiteral("bob")},
                                                 {ProfilesManager::kPassword, QStringLiteral("x")},
                                                 {ProfilesManager::kService, QStringLiteral("uvo")}});
    const AccountPtr kvim =
        manager->initProfile({{ProfilesManager::kScreenName, QStringLiteral("eve@example.test")},
                              {ProfilesManager::kPassword, QStringLiteral("x")},
                              {ProfilesManager::kService, QStringLiteral("kvim")}});
    ASSERT_TRUE(uvo && kvim);
    showWindow();
    LoginManager* login = LoginManager::sharedInstance();
    ASSERT_TRUE(login->isShowingTabBar());
    platform::ui::TabContainer* tabs = login->tabBarController();
    auto* accountsTab = qobject_cast<platform::ui::NavigationStack*>(tabs->screenAt(tabs->count() - 1));
    ASSERT_TRUE(accountsTab);
    const struct {
        const char* what;
        AccountPtr account;
        std::function<void()> refuse;
        int button;
        bool opensForm;
    } cases[] = {
        {"KVIM change", kvim,
         [&] {
             std::static_pointer_cast<OBJCMMP_Profile>(kvim)->showMMPInvalidLoginOrPasswordMessage(
                 QStringLiteral("Invalid"));
         },
         0, true},
        {"KVIM cancel", kvim,
         [&] {
             std::static_pointer_cast<OBJCMMP_Profile>(kvim)->showMMPInvalidLoginOrPasswordMessage(
                 QStringLiteral("Invalid"));
         },
         1, false},
        {"UVO change", uvo,
         [&] {
             std::static_pointer_cast<OBJCWIM_Profile>(uvo)->showVAVInvalidLoginOrPasswordMessage(
                 QStringLiteral("UVO"), QStringLiteral("x"));
         },
         0, true},
    };
    for (const auto& c : cases) {
        tabs->setSelectedIndex(0);
        accountsTab->popToRoot(false);
        c.refuse();
        platform::ui::AlertView* alert = openAlert();
        ASSERT_TRUE(alert) << c.what;
        ASSERT_EQ(alert->buttonCount(), 2) << c.what;
        EXPECT_EQ(alert->buttonTitle(0), QStringLiteral("Изменить пароль")) << c.what;
        EXPECT_EQ(alert->buttonTitle(1), QStringLiteral("Отмена")) << c.what;
        EXPECT_EQ(signintest::layoutProblems(window.get(), QStringLiteral("password-alert")), QString());
        QTest::mouseClick(alert->button(c.button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return openAlert() == nullptr; })) << c.what;
        EXPECT_EQ(tabs->selectedIndex(), c.opensForm ? tabs->count() - 1 : 0) << c.what;
        EXPECT_EQ(accountsTab->depth(), c.opensForm ? 2 : 1) << c.what;
        auto* form = qobject_cast<AccountBaseViewController*>(accountsTab->top());
        EXPECT_EQ(form != nullptr, c.opensForm) << c.what;
        if (form) {
            EXPECT_EQ(form->profile(), c.account) << c.what;
            EXPECT_EQ(signintest::layoutProblems(window.get(), QStringLiteral("password-change")), QString());
        }
    }
}

TEST_F(SignInTest, ARefusedPasswordAlertsAndTheCorrectedOneSignsIn) {
    start();
    showWindow(); // the manager shows the accounts' alerts in its window
    auto* form = openForm<AccountKVIMViewController>(true);
    ASSERT_TRUE(form);
    type(form, QStringLiteral("maria@example.test"), QStringLiteral("wrong"));
    ASSERT_TRUE(form->saveClicked());
    AccountPtr maria = ProfilesManager::shared()->profileForUid(QStringLiteral("maria@example.test"), "kvim");
    ASSERT_TRUE(maria);
    ASSERT_TRUE(waitUntil([&] { return openAlert() != nullptr; }, 10000));
    platform::ui::AlertView* alert = openAlert();
    ASSERT_EQ(alert->buttonCount(), 2);
    EXPECT_EQ(alert->buttonTitle(0), QStringLiteral("Изменить пароль"));
    EXPECT_EQ(alert->buttonTitle(1), QStringLiteral("Отмена"));
    QTest::mouseClick(alert->button(0), Qt::LeftButton);

    // The form opens on the account, its login as it was; a new password reconnects it.
    ASSERT_TRUE(waitUntil([&] {
        auto* form = qobject_cast<AccountKVIMViewController*>(topScreen());
        return form && form->isAppeared();
    }));
    auto* fix = qobject_cast<AccountKVIMViewController*>(topScreen());
    EXPECT_EQ(fix->loginField()->text(), QStringLiteral("maria@example.test"));
    fix->passwordField()->setText(QStringLiteral("maria-demo"));
    ASSERT_TRUE(fix->saveClicked());
    ASSERT_TRUE(waitUntil([&] { return maria->isConnected(); }, 10000));
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 1);
    EXPECT_EQ(storedPassword(QStringLiteral("kvim"), QStringLiteral("maria@example.test")),
              QStringLiteral("maria-demo"));
    EXPECT_TRUE(waitUntil([&] { return !qobject_cast<AccountKVIMViewController*>(topScreen()); }));
}

// However often an account's connection trouble is told, one alert about it is open at a time; another
// cause, or the same once that alert is gone, shows again.
TEST_F(SignInTest, OneAlertPerCauseIsOpenAtATime) {
    start();
    showWindow();
    const auto tell = [](const QString& uid, const QString& cause) {
        platform::NotificationCenter::instance().post(
            kBridgeAlertNotification, nullptr,
            {{QStringLiteral("title"), QString()},
             {QStringLiteral("message"), bridgeText(QStringLiteral("_profile_error_cant_connect"), uid)},
             {kBridgeAlertUidKey, uid},
             {kBridgeAlertCauseKey, cause}});
    };
    const auto shown = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets()) {
            auto* alert = qobject_cast<platform::ui::AlertView*>(w);
            n += alert && alert->isShown() ? 1 : 0;
        }
        return n;
    };
    for (int i = 0; i < 5; ++i) {
        tell(QStringLiteral("alice"), QStringLiteral("connection-error-2"));
    }
    EXPECT_EQ(shown(), 1);
    // The login stands in the sentence, which ends as a sentence does.
    const QString message = openAlert()->message();
    EXPECT_TRUE(message.contains(QLatin1String("alice"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String(".:"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QLatin1Char('.'))) << message.toStdString();
    tell(QStringLiteral("bob"), QStringLiteral("connection-error-2"));
    EXPECT_EQ(shown(), 2);
    while (platform::ui::AlertView* alert = openAlert()) {
        alert->dismiss(0, false);
    }
    tell(QStringLiteral("alice"), QStringLiteral("connection-error-2"));
    EXPECT_EQ(shown(), 1);
    openAlert()->dismiss(0, false);
}

// An alert about a connection's trouble goes by itself once its account is online again, and one told
// when the account is already back is not shown; alerts about other accounts or causes stay.
TEST_F(SignInTest, AConnectionAlertGoesWhenItsAccountIsOnlineAgain) {
    start();
    showWindow();
    auto* form = openForm<AccountKVIMViewController>(true);
    ASSERT_TRUE(form);
    type(form, QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(form->saveClicked());
    AccountPtr ivan = ProfilesManager::shared()->profileForUid(QStringLiteral("ivan@example.test"), "kvim");
    ASSERT_TRUE(ivan);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    const auto shown = [](const QString& login) {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* alert = qobject_cast<platform::ui::AlertView*>(w);
            if (alert && alert->isShown() && alert->message().contains(login)) {
                return true;
            }
        }
        return false;
    };
    const QString login = ivan->loginUid();
    // As the bridge tells a server that cannot be reached.
    const auto cantConnect = [&] { PresenceHandler::instance()->connectionError(ivan->cpp_profile(), 2); };
    ProfilesStatus::shared()->setManualStatus(0, ivan, QString());
    ASSERT_TRUE(waitUntil([&] { return !ivan->isConnected(); }, 10000));
    cantConnect();
    ASSERT_TRUE(waitUntil([&] { return shown(login); }));
    platform::NotificationCenter::instance().post(
        kBridgeAlertNotification, nullptr,
        {{QStringLiteral("title"), QString()},
         {QStringLiteral("message"),
          bridgeText(QStringLiteral("_profile_error_cant_connect"), QStringLiteral("bob"))},
         {kBridgeAlertUidKey, QStringLiteral("bob")},
         {kBridgeAlertCauseKey, bridgeConnectionAlertCause(2)}});
    ASSERT_TRUE(shown(QStringLiteral("bob")));
    // A change of state that leaves the account offline keeps the alert.
    platform::NotificationCenter::instance().post(kProfileStatusChangedNotification, ivan.get());
    EXPECT_TRUE(shown(login));

    ProfilesStatus::shared()->setManualStatus(1, ivan, QString());
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !shown(login); }));
    EXPECT_TRUE(shown(QStringLiteral("bob")));
    // Told while online (the bridge's alert runs on the main queue, before the mark after it).
    cantConnect();
    bool passed = false;
    platform::runOnMainQueue([&passed] { passed = true; });
    ASSERT_TRUE(waitUntil([&] { return passed; }));
    EXPECT_FALSE(shown(login)) << "told while online";
    while (platform::ui::AlertView* alert = openAlert()) {
        alert->dismiss(0, false);
    }
}

TEST_F(SignInTest, ShowingTheTabBarAgainOnlyPopsTheSelectedTab) {
    start();
    showWindow();
    LoginManager* manager = LoginManager::sharedInstance();
    EXPECT_TRUE(manager->showTabBarController());
    platform::ui::TabContainer* tabs = manager->tabBarController();
    tabs->setSelectedIndex(1);
    auto* stack = qobject_cast<platform::ui::NavigationStack*>(tabs->selectedScreen());
    stack->push(new platform::ui::Screen, false);
    EXPECT_FALSE(manager->showTabBarControllerAnimated(true));
    EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_FALSE(manager->showTabBarController());
    EXPECT_EQ(tabs->selectedIndex(), 0);
}

TEST(LoginManagerState, StoredFlowDataAndTheViewsThatDoNothing) {
    platform::UserDefaults::resetStandard();
    LoginManager* manager = LoginManager::sharedInstance();
    manager->setPhoneNumber(QStringLiteral("9001234567"));
    manager->setCountryCode(QStringLiteral("7"));
    manager->setIsDontRemindToConnectAccunts(true);
    manager->saveLoginState(8);
    EXPECT_EQ(manager->loadLoginState(), 0); // the current state is stored, not the one asked
    EXPECT_TRUE(platform::UserDefaults::standard().contains(LoginManager::kLoginStateKey));
    manager->cleanRegistrationData();
    EXPECT_FALSE(platform::UserDefaults::standard().contains(LoginManager::kDontRemindToConnectKey));
    EXPECT_FALSE(platform::UserDefaults::standard().contains(LoginManager::kLoginStateKey));
    EXPECT_EQ(manager->phoneNumber(), QStringLiteral("9001234567"));
    EXPECT_EQ(manager->countryCode(), QStringLiteral("7"));
    EXPECT_FALSE(manager->showView(1));
    EXPECT_FALSE(manager->showView(8));
    EXPECT_EQ(manager->loginManagerState(), 0);
    LoginManager::reset();
    platform::UserDefaults::resetStandard();
}

TEST_F(SignInTest, TheSplashShowsTheControlsOnlyAfterItsDelay) {
    platform::FakeClockScope time;
    start();
    window = std::make_unique<platform::ui::Window>();
    window->resize(360, 640);
    LoginManager::sharedInstance()->setHost(window.get(), {});
    window->show();
    LoginManager::sharedInstance()->showNewUserController(true);
    auto* welcome = qobject_cast<SelectLoginTypeViewController*>(topScreen());
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->controlsOpacity(), 0.0);
    EXPECT_FALSE(welcome->loginKvimButton()->isEnabled()); // hidden controls take no clicks
    time.clock.advance(SelectLoginTypeViewController::kSplashDelayMs - 1);
    EXPECT_EQ(welcome->controlsOpacity(), 0.0);
    time.clock.advance(1); // the move and the fade run at once in tests
    EXPECT_EQ(welcome->controlsOpacity(), 1.0);
    EXPECT_EQ(welcome->tivraImageView()->y(), SelectLoginTypeViewController::kPictureTop);
    EXPECT_TRUE(welcome->loginKvimButton()->isEnabled());
}

TEST_F(SignInTest, TheSlidingPageHoldsTheOrientationUntilClosingBegins) {
    start();
    showWindow();
    platform::ui::OrientationService* orientation = window->orientation();
    ASSERT_FALSE(orientation->landscape());
    AuthWebViewController* page = AuthWebViewController::presentModalWithUrlString(
        QStringLiteral("https://www.example.test/join/"), window.get());
    ASSERT_TRUE(page);
    QPointer<AuthWebViewController> guard(page);
    EXPECT_EQ(page->page()->geometry(), window->rect()); // slid down over the whole window
    orientation->setOverride(platform::ui::Orientation::LandscapeLeft);
    EXPECT_FALSE(orientation->landscape());
    page->onBack();
    orientation->setOverride(platform::ui::Orientation::LandscapeLeft);
    EXPECT_TRUE(orientation->landscape());
    orientation->setOverride(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));
}

TEST_F(SignInTest, TheAccountTypeTableAndTheIntroductionLeadOn) {
    start();
    showWindow();
    platform::ui::NavigationStack* stack = LoginManager::sharedInstance()->newUserNavigationController();
    auto* types = new SelectAccountTypeViewController;
    stack->push(types, false);
    types->loadViewIfNeeded();
    ASSERT_EQ(types->numberOfRows(*types->tableView(), 0), 2);
    types->didSelectRow(*types->tableView(), {0, 0});
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<AccountUVOViewController*>(stack->top()); }));
    stack->pop(false);
    types->didSelectRow(*types->tableView(), {0, 1});
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<AccountKVIMViewController*>(stack->top()); }));

    auto* intro = new UserInfoViewController;
    stack->push(intro, false);
    intro->loadViewIfNeeded();
    intro->onContinue();
    EXPECT_TRUE(LoginManager::sharedInstance()->isShowingTabBar());
}

TEST_F(SignInTest, AnAccountThatHasSignedInKeepsItsLogin) {
    ProfilesManager* manager = start();
    const QVariantMap details{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                              {ProfilesManager::kPassword, QStringLiteral("ivan-demo")},
                              {ProfilesManager::kService, QStringLiteral("kvim")}};
    AccountPtr ivan = manager->initProfile(details);
    ProfilesStatus::shared()->connectProfileFromProfileCreator(ivan);
    manager->saveOrUpdateProfile(details);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && ivan->contactListLoaded(); }, 10000));
    AccountKVIMViewController form(ivan->details());
    form.setImProfile(ivan);
    form.loadViewIfNeeded();
    EXPECT_TRUE(form.loginField()->isReadOnly());
    EXPECT_EQ(form.loginField()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(form.passwordField()->isEnabled());
}
