#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofilesfactory.h"
#include "mprotolib/improfileslib/vav/avatardownloader.h"
#include "mprotolib/improfileslib/vav/vavphoneregistration.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "platform/foundation/config.h"

VAVProfilesFactory::VAVProfilesFactory() = default;
VAVProfilesFactory::~VAVProfilesFactory() = default;

IIMProfile* VAVProfilesFactory::createProfile() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!downloader_) {
            downloader_ = std::make_unique<VAVAvatarDownloader>();
        }
    }
    return new VAVProfile(this);
}

void* VAVProfilesFactory::avatarDownloader() {
    std::lock_guard<std::mutex> g(lock_);
    return downloader_.get();
}

std::unique_ptr<VAVPhoneRegistration> VAVProfilesFactory::createPhoneRegistration() {
    return std::make_unique<VAVPhoneRegistration>();
}

std::unique_ptr<VAVReplaceAccount> VAVProfilesFactory::createReplaceAccount() {
    return std::make_unique<VAVReplaceAccount>();
}

VAVProfilesFactory* VAVProfilesFactory::instance() {
    IMProfilesManager* manager = IMProfilesManager::instance();
    if (!manager->vavFactory()) {
        registerVavProfilesFactory();
    }
    return dynamic_cast<VAVProfilesFactory*>(manager->vavFactory());
}

void registerVavProfilesFactory() {
    QStringList domains;
    for (const QString& domain :
         platform::Config::instance().list(QStringLiteral("uvo"), QStringLiteral("maildomains"))) {
        domains.append(domain.startsWith(QLatin1Char('@')) ? domain : QLatin1Char('@') + domain);
    }
    VAVContact::setInteropDomains(domains);
    IMProfilesManager::setVavFactoryMaker([] { return new VAVProfilesFactory(); });
    MMPProfilesFactory::setAvatarDownloaderMaker(
        [] { return static_cast<void*>(static_cast<IAvatarDownloader*>(new MMPAvatarDownloader())); });
}
