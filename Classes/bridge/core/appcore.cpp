#include "Classes/bridge/core/appcore.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/directory/accountdirectory.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/screens/screenhooks.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/messages/engine/messageengine.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/shutdown.h"
#include "platform/foundation/userdefaults.h"

#include <QLoggingCategory>
#include <QObject>
#include <memory>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcAppCore, "tivra.bridge.appcore")

namespace {

// The merged contact list as the store's workers see it: asked under a lock that stop() takes before the
// profiles manager (and with it the list) goes, so a block in work never reads a list that is gone.
struct ListGuard {
    std::mutex mutex;
    CompositeBuddyList* list = nullptr;

    bool contains(const QString& pid) {
        std::lock_guard lock(mutex);
        return list && list->getBuddyByPid(pid) != nullptr;
    }
    void set(CompositeBuddyList* l) {
        std::lock_guard lock(mutex);
        list = l;
    }
};

struct Core {
    std::unique_ptr<KVMessageEngine> engine;
    std::shared_ptr<ListGuard> guard = std::make_shared<ListGuard>();
    StoreStatus status = StoreStatus::Ok;
    platform::Shutdown::StepId shutdownStep = -1;
    QObject observer;           // the notification subscriptions hang from it
    bool finishPending = false; // the stored passwords and the connection wait for finishStart()
    bool connectWhenFinished = false;
};

Core* g_core = nullptr;

} // namespace

StoreStatus AppCore::start(const Options& options) {
    if (g_core) {
        return g_core->status;
    }
    g_core = new Core;
    // The stored accounts' passwords are read on the secret store's worker while the store opens; the
    // accounts made below take them from there.
    if (!options.disableLoad)
        ProfilesManager::prefetchStoredPasswords();
    const QString documents =
        options.documentsPath.isEmpty() ? platform::AppFolders::documents() : options.documentsPath;

    // The engine comes first: the first message of a stored account must find the queue.
    g_core->engine = std::make_unique<KVMessageEngine>(documents, platform::UserDefaults::standard());
    std::shared_ptr<ListGuard> guard = g_core->guard;
    g_core->engine->setContactExists([guard](const QString& pid) { return guard->contains(pid); });
    g_core->status = g_core->engine->start();
    if (g_core->status != StoreStatus::Ok) {
        qCWarning(lcAppCore) << "the message store did not open; messages wait in the queue";
    }

    // The core and the stored accounts; they connect only once the engine knows them.
    ProfilesManager::Options profileOptions;
    profileOptions.disableLoad = options.disableLoad;
    profileOptions.autoConnect = false;
    profileOptions.deferStoredPasswords = options.deferStoredPasswords && !options.disableLoad;
    ProfilesManager::setOptions(profileOptions);
    ProfilesManager* manager = ProfilesManager::shared();
    guard->set(manager->compositeList());
    g_core->finishPending = profileOptions.deferStoredPasswords;
    if (!g_core->finishPending) {
        // Whatever was read ahead and not taken is not kept in memory.
        platform::SecretStore::instance().endPrefetch();
    }

    // Every change that can make an account's messages storable: an account added or removed, its
    // status, its contact list loaded or changed. Infos that waited for their contact are tried again.
    auto refresh = [](const platform::Notification&) {
        if (g_core && g_core->engine) {
            g_core->engine->refreshAccounts();
            KVMsgProcessingManager::start();
        }
    };
    auto& center = platform::NotificationCenter::instance();
    for (const QString& name :
         {kNotificationShouldUpdateContactList, kProfileStatusChangedNotification,
          kCompositeListChangedNotification, kProfileRemovedNotification, kProfilesCountChangedNotification})
        center.observe(name, &g_core->observer, refresh);
    g_core->engine->refreshAccounts();
    // Screens made from now on show the connection banner and the counts of this engine.
    bridgescreens::installScreenHooks();
    // The member directory is searched through whichever UVO account is online.
    MDirSearchService::setSession(std::make_shared<AccountMemberDirectory>());

    g_core->shutdownStep = platform::Shutdown::instance().addStep(platform::ShutdownPhase::FlushSaves,
                                                                  QStringLiteral("engine"), [] { stop(); });
    if (!options.disableLoad && options.autoConnect) {
        if (g_core->finishPending)
            g_core->connectWhenFinished = true;
        else
            ProfilesStatus::shared()->connectProfilesFromAppStart();
    }
    return g_core->status;
}

void AppCore::finishStart() {
    if (!g_core || !g_core->finishPending)
        return;
    g_core->finishPending = false;
    if (ProfilesManager::exists())
        ProfilesManager::shared()->takeStoredPasswords();
    platform::SecretStore::instance().endPrefetch();
    if (std::exchange(g_core->connectWhenFinished, false))
        ProfilesStatus::shared()->connectProfilesFromAppStart();
}

void AppCore::stop() {
    Core* core = g_core;
    if (!core) {
        return;
    }
    g_core = nullptr;
    if (core->finishPending) // ended before finishStart(): what was read ahead goes
        platform::SecretStore::instance().endPrefetch();
    bridgescreens::removeScreenHooks();
    MDirSearchService::setSession({});
    if (core->shutdownStep >= 0 && !platform::Shutdown::instance().isShuttingDown()) {
        platform::Shutdown::instance().removeStep(core->shutdownStep);
    }
    platform::NotificationCenter::instance().removeObserver(&core->observer);
    // Accounts first, so nothing new arrives; the workers stop asking the list before it goes.
    core->guard->set(nullptr);
    ProfilesManager::release();
    // Writes the queue and lets a block in work finish.
    core->engine.reset();
    platform::UserDefaults::standard().synchronize();
    delete core;
}

bool AppCore::isRunning() {
    return g_core != nullptr;
}

KVMessageEngine* AppCore::engine() {
    return g_core ? g_core->engine.get() : nullptr;
}

ProfilesManager* AppCore::profiles() {
    return g_core && ProfilesManager::exists() ? ProfilesManager::shared() : nullptr;
}
