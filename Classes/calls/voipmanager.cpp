#include "Classes/calls/voipmanager.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"

#include <mutex>

// A first form of the manager: it keeps its account and answers its accessors, and refuses every call
// (no engine is made yet), so callers see state 0 throughout.
struct VoipManager::Impl {
    explicit Impl(Environment e) : env(std::move(e)) {}
    Environment env;
    mutable std::mutex mutex;
    std::shared_ptr<VoipAccount> profile;
    QString buddyUid;
    QString pushProfileUid, pushBuddyUid;
    QDateTime pushDate;
};

VoipManager::VoipManager(Environment environment) : d(std::make_shared<Impl>(std::move(environment))) {}

VoipManager::~VoipManager() = default;

VoipManager& VoipManager::sharedInstance() {
    static VoipManager manager{Environment{}};
    return manager;
}

void VoipManager::setProfile(std::shared_ptr<VoipAccount> account) {
    std::lock_guard lock(d->mutex);
    d->profile = std::move(account);
}

void VoipManager::setProfile(const std::shared_ptr<OBJCIM_Profile>&) {}

std::shared_ptr<VoipAccount> VoipManager::profile() const {
    std::lock_guard lock(d->mutex);
    return d->profile;
}

void VoipManager::startCall(const QString&, bool) {}
void VoipManager::startCall(Buddy*) {}
void VoipManager::acceptCall() {}
void VoipManager::stopCall() {}
void VoipManager::mute() {}
void VoipManager::speak() {}
bool VoipManager::isMute() const {
    return false;
}
bool VoipManager::isSpeak() const {
    return false;
}
int VoipManager::state() const {
    return kVoipIdle;
}

QString VoipManager::buddyUID() const {
    std::lock_guard lock(d->mutex);
    return d->buddyUid;
}

QString VoipManager::buddyPid() const {
    std::lock_guard lock(d->mutex);
    return d->profile && !d->buddyUid.isEmpty() ? d->profile->pidWithUid(d->buddyUid) : QString();
}

QString VoipManager::buddyDisplayName() const {
    return {};
}
bool VoipManager::isInitiator() const {
    return false;
}
bool VoipManager::isStoppedState() const {
    return false;
}
bool VoipManager::isActive() const {
    return false;
}
double VoipManager::callDuration() const {
    return 0;
}
QString VoipManager::version() const {
    return {};
}

void VoipManager::registerPushCallToProfile(const QString& loginUid, const QString& buddyUid,
                                            const QDateTime& date) {
    std::lock_guard lock(d->mutex);
    d->pushProfileUid = loginUid;
    d->pushBuddyUid = buddyUid;
    d->pushDate = date;
}

QString VoipManager::pushProfileUid() const {
    std::lock_guard lock(d->mutex);
    return d->pushProfileUid;
}

QString VoipManager::pushBuddyUid() const {
    std::lock_guard lock(d->mutex);
    return d->pushBuddyUid;
}

QDateTime VoipManager::pushDate() const {
    std::lock_guard lock(d->mutex);
    return d->pushDate;
}

void VoipManager::receivedVoipSession(const IMUdpMediaConfig&) {}
void VoipManager::udpMediaReceived(const IMUdpMediaConfig&, std::shared_ptr<VoipAccount>) {}
void VoipManager::callAccepted(const QByteArray&) {}
void VoipManager::callDeclined(const QByteArray&) {}
void VoipManager::jsonReceived(const QByteArray&, const QByteArray&) {}
void VoipManager::onProfileLoggedIn(const QString&) {}
void VoipManager::profileRemoved(const QString&) {}
void VoipManager::trafficStartedAudio(int, int) {}
void VoipManager::trafficStopped() {}
bool VoipManager::sendJsonToKvim(const QString&) {
    return false;
}
void VoipManager::waitForQueue() {}
