#include "mprotolib/improfileslib/improfilesmanager.h"

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofilesfactory.h"
#include "platform/foundation/appfolders.h"

namespace {

std::function<IIMProfilesFactory*()>& vavFactoryMaker() {
    static std::function<IIMProfilesFactory*()> maker;
    return maker;
}

std::mutex& storageMutex() {
    static std::mutex m;
    return m;
}

QMString& storageOverride() {
    static QMString path;
    return path;
}

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

IMProfilesManager* IMProfilesManager::instance() {
    static IMProfilesManager* manager = new IMProfilesManager();
    return manager;
}

IMOperationsManager* IMProfilesManager::operationsManagerInstance() {
    return instance()->operations_.get();
}

void IMProfilesManager::setVavFactoryMaker(std::function<IIMProfilesFactory*()> maker) {
    vavFactoryMaker() = std::move(maker);
}

IMProfilesManager::IMProfilesManager()
    : mmpFactory_(std::make_unique<MMPProfilesFactory>()),
      operations_(std::make_unique<IMOperationsManager>()) {}

IMProfilesManager::~IMProfilesManager() {
    clear();
}

IIMProfilesFactory* IMProfilesManager::mmpFactory() const {
    return mmpFactory_.get();
}

IIMProfilesFactory* IMProfilesManager::vavFactory() const {
    Guard g(mutex_);
    if (!vavFactory_ && vavFactoryMaker())
        const_cast<IMProfilesManager*>(this)->vavFactory_ = vavFactoryMaker()();
    return vavFactory_;
}

IIMProfilesFactory* IMProfilesManager::factoryForProtocol(const QMString& protocolName) const {
    if (protocolName == ProtocolType::kMmp)
        return mmpFactory();
    if (protocolName == ProtocolType::kVav)
        return vavFactory();
    return nullptr;
}

IIMProfile* IMProfilesManager::createProfile(const QMString& protocolName) {
    IIMProfilesFactory* factory = factoryForProtocol(protocolName);
    if (!factory)
        return nullptr;
    IIMProfile* profile = factory->createProfile();
    if (!profile)
        return nullptr;
    Guard g(mutex_);
    profiles_.append(profile);
    return profile;
}

void IMProfilesManager::removeProfile(IIMProfile* profile) {
    {
        Guard g(mutex_);
        if (!profiles_.removeAll(profile))
            return;
    }
    delete profile;
}

bool IMProfilesManager::hasProfile(const IIMProfile* profile) const {
    Guard g(mutex_);
    return profiles_.contains(const_cast<IIMProfile*>(profile));
}

QMList<IIMProfile*> IMProfilesManager::profiles() const {
    Guard g(mutex_);
    return profiles_;
}

void IMProfilesManager::clear() {
    QMList<IIMProfile*> gone;
    {
        Guard g(mutex_);
        gone.swap(profiles_);
    }
    qDeleteAll(gone);
}

QMString IMProfilesManager::makeContactPid(const IIMProfile* profile, const QMString& uid) {
    return profile ? profile->pid() + QLatin1Char('|') + uid : QMString();
}

QMString IMProfilesManager::contactUidFromPid(const QMString& pid) {
    // The uid is everything after the second "|", so a uid that holds "|" itself survives.
    const qsizetype first = pid.indexOf(QLatin1Char('|'));
    const qsizetype second = first < 0 ? -1 : pid.indexOf(QLatin1Char('|'), first + 1);
    return second < 0 ? QMString() : pid.mid(second + 1);
}

QMString IMProfilesManager::protocolNameFromPid(const QMString& pid) {
    return pid.section(QLatin1Char('|'), 1, 1);
}

IIMProfile* IMProfilesManager::profileByPid(const QMString& pid) const {
    if (!pid.contains(QLatin1Char('|')))
        return nullptr;
    const QMString login = pid.section(QLatin1Char('|'), 0, 0);
    const QMString protocol = pid.section(QLatin1Char('|'), 1, 1);
    Guard g(mutex_);
    for (IIMProfile* profile : profiles_) {
        if (profile->uid() == login && profile->type().type() == protocol)
            return profile;
    }
    return nullptr;
}

IMContactHandle IMProfilesManager::contactByPid(const QMString& pid) const {
    IIMProfile* profile = profileByPid(pid);
    return profile ? profile->contactByUid(contactUidFromPid(pid)) : IMContactHandle();
}

void IMProfilesManager::setStorageDirectory(const QMString& path) {
    std::lock_guard<std::mutex> g(storageMutex());
    storageOverride() = path;
}

QMString IMProfilesManager::storageDirectory() {
    {
        std::lock_guard<std::mutex> g(storageMutex());
        if (!storageOverride().isEmpty())
            return storageOverride();
    }
    return platform::AppFolders::documents();
}
