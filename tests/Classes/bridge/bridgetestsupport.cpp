#include "tests/Classes/bridge/bridgetestsupport.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "testnet/testnet.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace bridgetest {

void BridgeFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    platform::AppFolders::setDataDir(dir.path());
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    platform::SecretStore::instance().setBackend(platform::SecretBackend::File);
    platform::SecretStore::instance().setFilePath(dir.filePath(QStringLiteral("Documents/secrets.dat")));
    IMProfilesManager::setStorageDirectory(dir.filePath(QStringLiteral("Documents")));
    QMPlatform::setDocumentsPath(dir.filePath(QStringLiteral("Documents")));
    platform::Config::instance().clear();
    platform::NetworkState::instance().setOverride(platform::NetworkKind::WiFi);

    KVMsgProcessingManager::Settings settings;
    settings.queueFilePath = dir.filePath(QStringLiteral("Documents/messages.queue"));
    settings.blockFilePath = dir.filePath(QStringLiteral("Documents/messages.block"));
    settings.answerTimeoutMs = 10;
    settings.nextBlockDelayMs = 0;
    saver = std::make_shared<RecordingSaver>();
    static std::atomic<std::uint64_t> nextId{1};
    processing = std::make_unique<KVMsgProcessingManager>(settings, saver, [] { return nextId++; });
    KVMsgProcessingManager::setShared(processing.get());
}

void BridgeFixture::TearDown() {
    stop();
    KVMsgProcessingManager::setShared(nullptr);
    processing.reset();
    IMProfilesManager::instance()->clear();
    platform::UserDefaults::resetStandard();
    platform::NetworkState::instance().setOverride(std::nullopt);
    platform::AppFolders::setDataDir(QString());
}

ProfilesManager* BridgeFixture::start(bool autoConnect) {
    ProfilesManager::Options options;
    options.autoConnect = autoConnect;
    ProfilesManager::setOptions(options);
    return ProfilesManager::shared();
}

void BridgeFixture::startService(testnet::Service& service) {
    QString error;
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    testnet::ConfigWriter config;
    service.writeConfig(config);
    ASSERT_TRUE(platform::Config::instance().parse(config.text()));
}

void BridgeFixture::stop() {
    ProfilesManager::release();
    platform::UserDefaults::standard().synchronize();
}

void BridgeFixture::storeAccounts(const QList<QVariantMap>& accounts) {
    QVariantList list;
    for (QVariantMap entry : accounts) {
        const QString password = entry.take(ProfilesManager::kPassword).toString();
        if (!password.isEmpty())
            platform::SecretStore::instance().writeBlocking(
                OBJCIM_Profile::kPasswordSecretService,
                entry.value(ProfilesManager::kService).toString() + QStringLiteral("|") +
                    entry.value(ProfilesManager::kScreenName).toString(),
                password);
        list << entry;
    }
    platform::UserDefaults::standard().setValue(QStringLiteral("accounts"), list);
    platform::UserDefaults::standard().synchronize();
}

bool fileHolds(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    QByteArray be, le;
    for (QChar c : text) {
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        le.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    }
    return bytes.contains(text.toUtf8()) || bytes.contains(be) || bytes.contains(le);
}

bool anyFileHolds(const QString& folder, const QString& text, const QStringList& except) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!except.contains(QFileInfo(path).fileName()) && fileHolds(path, text))
            return true;
    }
    return false;
}

QString BridgeFixture::password(const QString& service, const QString& login) const {
    const platform::SecretResult r = platform::SecretStore::instance().readBlocking(
        OBJCIM_Profile::kPasswordSecretService, service + QStringLiteral("|") + login);
    return r.ok ? r.secret : QString();
}

} // namespace bridgetest
