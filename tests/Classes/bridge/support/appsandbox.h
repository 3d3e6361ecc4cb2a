// A private data folder for the tests that run the app's engine: user defaults, the secret file, the
// core's files and the message queue all live in it, the network reads as Wi-Fi, and the processing queue
// and the profiles manager start and end with the test. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "qmlib/combaselib/system/qmplatform.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace apptest {

// Points the app's folders, defaults and secrets at `dir`, with an empty configuration and the network on
// Wi-Fi: enough for a test that starts the whole engine as the app does.
inline void enterAppFolder(const QTemporaryDir& dir) {
    ASSERT_TRUE(dir.isValid());
    platform::AppFolders::setDataDir(dir.path());
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    platform::SecretStore::instance().setBackend(platform::SecretBackend::File);
    platform::SecretStore::instance().setFilePath(dir.filePath(QStringLiteral("Documents/secrets.dat")));
    platform::Config::instance().clear();
    platform::NetworkState::instance().setOverride(platform::NetworkKind::WiFi);
}

// Undoes enterAppFolder.
inline void leaveAppFolder() {
    platform::Config::instance().clear();
    platform::UserDefaults::resetStandard();
    platform::NetworkState::instance().setOverride(std::nullopt);
    platform::AppFolders::setDataDir(QString());
}

// The app's folder, and the core's profile files and preferences in its "Documents" too.
inline void enterDataFolder(const QTemporaryDir& dir) {
    enterAppFolder(dir);
    IMProfilesManager::setStorageDirectory(dir.filePath(QStringLiteral("Documents")));
    QMPlatform::setDocumentsPath(dir.filePath(QStringLiteral("Documents")));
}

// Adds a stored account as the app keeps it: the password in the secret store, the entry in "accounts".
inline void storeAccount(const QString& service, const QString& login, const QString& password) {
    platform::SecretStore::instance().writeBlocking(OBJCIM_Profile::kPasswordSecretService,
                                                    service + QStringLiteral("|") + login, password);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QVariantList accounts = defaults.value(QStringLiteral("accounts")).toList();
    accounts << QVariantMap{{ProfilesManager::kScreenName, login}, {ProfilesManager::kService, service}};
    defaults.setValue(QStringLiteral("accounts"), accounts);
    defaults.synchronize();
}

// Stores nothing; remembers every info it was given, in order.
class RecordingSaver final : public KVMsgBlockSaver {
public:
    Result saveBlock(const QList<QVariantMap>& block, const platform::OperationHandle&) override {
        std::lock_guard<std::mutex> g(lock_);
        infos_ += block;
        return {};
    }
    QList<QVariantMap> saved() const {
        std::lock_guard<std::mutex> g(lock_);
        return infos_;
    }

private:
    mutable std::mutex lock_;
    QList<QVariantMap> infos_;
};

// The app's processing queue over the folder's queue files, handing its blocks to `saver` at once.
inline std::unique_ptr<KVMsgProcessingManager> startProcessing(const QTemporaryDir& dir,
                                                               std::shared_ptr<KVMsgBlockSaver> saver) {
    KVMsgProcessingManager::Settings settings;
    settings.queueFilePath = dir.filePath(QStringLiteral("Documents/messages.queue"));
    settings.blockFilePath = dir.filePath(QStringLiteral("Documents/messages.block"));
    settings.answerTimeoutMs = 10;
    settings.nextBlockDelayMs = 0;
    static std::atomic<std::uint64_t> nextId{1};
    auto processing =
        std::make_unique<KVMsgProcessingManager>(settings, std::move(saver), [] { return nextId++; });
    KVMsgProcessingManager::setShared(processing.get());
    return processing;
}

// Starts the profiles manager over the stored accounts (connecting them only when asked).
inline ProfilesManager* startProfiles(bool autoConnect) {
    ProfilesManager::Options options;
    options.autoConnect = autoConnect;
    ProfilesManager::setOptions(options);
    return ProfilesManager::shared();
}

// Ends the manager as a quit would, keeping the data folder.
inline void stopProfiles() {
    ProfilesManager::release();
    platform::UserDefaults::standard().synchronize();
}

// Ends the manager, the processing queue and the core's profiles, and leaves the data folder.
inline void leaveDataFolder(std::unique_ptr<KVMsgProcessingManager>& processing) {
    stopProfiles();
    KVMsgProcessingManager::setShared(nullptr);
    processing.reset();
    IMProfilesManager::instance()->clear();
    leaveAppFolder();
}

} // namespace apptest
