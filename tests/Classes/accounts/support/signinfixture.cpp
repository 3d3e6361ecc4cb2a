#include "tests/Classes/accounts/support/signinfixture.h"

#include "Classes/accounts/loginmanager.h"
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/shell/screens/walkthrough.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "testnet/testnet.h"

#include <atomic>

namespace signintest {

namespace {

class DroppingSaver final : public KVMsgBlockSaver {
public:
    Result saveBlock(const QList<QVariantMap>&, const platform::OperationHandle&) override { return {}; }
};

} // namespace

void SignInFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    platform::AppFolders::setDataDir(dir.path());
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    platform::SecretStore::instance().setBackend(platform::SecretBackend::File);
    platform::SecretStore::instance().setFilePath(dir.filePath(QStringLiteral("Documents/secrets.dat")));
    IMProfilesManager::setStorageDirectory(dir.filePath(QStringLiteral("Documents")));
    QMPlatform::setDocumentsPath(dir.filePath(QStringLiteral("Documents")));
    platform::NetworkState::instance().setOverride(platform::NetworkKind::WiFi);

    net = std::make_unique<testnet::TestNet>();
    QString error;
    ASSERT_TRUE(net->start(&error, {QStringLiteral("kvim"), QStringLiteral("uvo")})) << error.toStdString();
    platform::Config::instance().clear();
    ASSERT_TRUE(platform::Config::instance().parse(net->configText()));

    KVMsgProcessingManager::Settings settings;
    settings.queueFilePath = dir.filePath(QStringLiteral("Documents/messages.queue"));
    settings.blockFilePath = dir.filePath(QStringLiteral("Documents/messages.block"));
    settings.answerTimeoutMs = 10;
    settings.nextBlockDelayMs = 0;
    static std::atomic<std::uint64_t> nextId{1};
    processing = std::make_unique<KVMsgProcessingManager>(settings, std::make_shared<DroppingSaver>(),
                                                          [] { return nextId++; });
    KVMsgProcessingManager::setShared(processing.get());
    instant = std::make_unique<platform::ui::InstantAnimations>();
}

void SignInFixture::TearDown() {
    window.reset();
    accounts::LoginManager::reset();
    stop();
    KVMsgProcessingManager::setShared(nullptr);
    processing.reset();
    IMProfilesManager::instance()->clear();
    if (net) {
        net->stop();
    }
    instant.reset();
    platform::Config::instance().clear();
    platform::UserDefaults::resetStandard();
    platform::NetworkState::instance().setOverride(std::nullopt);
    platform::AppFolders::setDataDir(QString());
}

ProfilesManager* SignInFixture::start(bool autoConnect) {
    ProfilesManager::Options options;
    options.autoConnect = autoConnect;
    ProfilesManager::setOptions(options);
    return ProfilesManager::shared();
}

void SignInFixture::stop() {
    ProfilesManager::release();
    platform::UserDefaults::standard().synchronize();
}

void SignInFixture::showWindow() {
    // The first-start tour has been seen.
    platform::UserDefaults::standard().setValue(shell::kWalkShowedKey, true);
    window = std::make_unique<platform::ui::Window>();
    window->resize(360, 640);
    accounts::LoginManager* manager = accounts::LoginManager::sharedInstance();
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
        return stack ? stack->top() : nullptr;
    }
    return manager->newUserNavigationController() ? manager->newUserNavigationController()->top() : nullptr;
}

QString SignInFixture::storedPassword(const QString& service, const QString& login) const {
    const platform::SecretResult r = platform::SecretStore::instance().readBlocking(
        OBJCIM_Profile::kPasswordSecretService, service + QStringLiteral("|") + login);
    return r.ok ? r.secret : QString();
}

} // namespace signintest
