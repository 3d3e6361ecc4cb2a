#include "mprotolib/improfileslib/mmp/mmpprofilesfactory.h"

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/storedhash.h"

namespace {

std::function<void*()>& avatarDownloaderMaker() {
    static std::function<void*()> maker;
    return maker;
}

QMString anketasPath() {
    return IMProfilesManager::storageDirectory() + QStringLiteral("/mmpconfanketas.dat");
}

} // namespace

MMPProfilesFactory::MMPProfilesFactory() = default;
MMPProfilesFactory::~MMPProfilesFactory() = default;

void MMPProfilesFactory::setAvatarDownloaderMaker(std::function<void*()> maker) {
    avatarDownloaderMaker() = std::move(maker);
}

IIMProfile* MMPProfilesFactory::createProfile() {
    if (!avatarDownloader_ && avatarDownloaderMaker())
        avatarDownloader_ = avatarDownloaderMaker()();
    return new MMPProfile(this);
}

void MMPProfilesFactory::ensureLoadedLocked() {
    if (loaded_)
        return;
    loaded_ = true;
    anketas_ = storedhash::read(anketasPath());
}

bool MMPProfilesFactory::saveConferenceAnketa(const QMString& key, const QMByteArray& bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    ensureLoadedLocked();
    anketas_.insert(key, bytes);
    return storedhash::write(anketasPath(), anketas_);
}

QMByteArray MMPProfilesFactory::conferenceAnketa(const QMString& key) {
    std::lock_guard<std::mutex> g(mutex_);
    ensureLoadedLocked();
    return anketas_.value(key);
}
