/*
 * Runs the sign-in screens against local test servers and a temporary data folder, and checks how
 * the window is laid out. SetUp enters the folder, starts the servers, loads their configuration
 * and then starts message processing. A test then uses start() and showWindow(), which hands the
 * shared login manager a window and a factory for its tabs. topScreen() asks that same manager
 * what is showing, so it follows each switch between sign-in and tabs.
 */
#include "tests/Classes/accounts/support/signinfixture.h"

#include "Classes/accounts/loginmanager.h"
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/shell/screens/walkthrough.h"
#include "platform/ui/animation.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/support/appsandbox.h"

#include <QDir>

namespace signintest {

QString layoutProblems(QWidget* window, const QString& name) {
    if (const QString dir = qEnvironmentVariable("TIVRA_SHOTS"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    QStringList problems;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        // isVisible() is also false for a child of a hidden parent, so pages that are not showing
        // add nothing to the result.
        if (widget->isVisible()) {
            problems << platform::ui::LayoutAudit::problemsOf(widget);
        }
    }
    return problems.join(QLatin1Char('\n'));
}

namespace {

// Accepts each block of messages and keeps none, answering with a default Result.
class DroppingSaver final : public KVMsgBlockSaver {
public:
    Result saveBlock(const QList<QVariantMap>&, const platform::OperationHandle&) override { return {}; }
};

} // namespace

void SignInFixture::SetUp() {
    apptest::enterDataFolder(dir);
    // A fatal assertion inside a helper returns only from that helper, so SetUp has to check for
    // it and stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    net = std::make_unique<testnet::TestNet>();
    QString error;
    ASSERT_TRUE(net->start(&error, {QStringLiteral("kvim"), QStringLiteral("uvo")})) << error.toStdString();
    // The configuration text comes from the running servers, so it is read after start() has
    // succeeded.
    ASSERT_TRUE(platform::Config::instance().parse(net->configText()));
    processing = apptest::startProcessing(dir, std::make_shared<DroppingSaver>());
    instant = std::make_unique<platform::ui::InstantAnimations>();
}

void SignInFixture::TearDown() {
    window.reset();
    accounts::LoginManager::reset();
    apptest::leaveDataFolder(processing);
    // GoogleTest runs TearDown even when SetUp failed, so net may still be null here.
    if (net) {
        net->stop();
    }
    instant.reset();
}

ProfilesManager* SignInFixture::start(bool autoConnect) {
    return apptest::startProfiles(autoConnect);
}

void SignInFixture::stop() {
    apptest::stopProfiles();
}

void SignInFixture::showWindow() {
    // The first-start tour has been seen.
    platform::UserDefaults::standard().setValue(shell::kWalkShowedKey, true);
    window = std::make_unique<platform::ui::Window>();
    window->resize(360, 640);
    accounts::LoginManager* manager = accounts::LoginManager::sharedInstance();
    // The factory captures nothing and builds new tabs on each call. Their root screens are named
    // contactsRoot and profileRoot, so a test can tell them apart.
    manager->setHost(window.get(), [] {
        auto* tabs = new platform::ui::TabContainer;
        for (const QString& name : {QStringLiteral("contacts"), QStringLiteral("profile")}) {
            auto* root = new platform::ui::Screen;
            root->setObjectName(name + QStringLiteral("Root"));
            tabs->addTab(new platform::ui::NavigationStack(root), name, QIcon());
        }
        return tabs;
    });
    window->show();
    if (ProfilesManager::shared()->profilesCount() == 0) {
        manager->showNewUserController(false);
    } else {
        manager->showTabBarController();
    }
}

platform::ui::Screen* SignInFixture::topScreen() const {
    accounts::LoginManager* manager = accounts::LoginManager::sharedInstance();
    if (manager->isShowingTabBar()) {
        auto* stack =
            qobject_cast<platform::ui::NavigationStack*>(manager->tabBarController()->selectedScreen());
        // The cast gives null when the selected tab is not a navigation stack, and callers then
        // get null.
        return stack ? stack->top() : nullptr;
    }
    return manager->newUserNavigationController() ? manager->newUserNavigationController()->top() : nullptr;
}

QString SignInFixture::storedPassword(const QString& service, const QString& login) const {
    // The key joins both parts with a bar: service "kvim" and login "anna" read "kvim|anna". A
    // failed read returns a null string, which isEmpty() cannot tell from a stored empty password.
    const platform::SecretResult r = platform::SecretStore::instance().readBlocking(
        OBJCIM_Profile::kPasswordSecretService, service + QStringLiteral("|") + login);
    return r.ok ? r.secret : QString();
}

} // namespace signintest
