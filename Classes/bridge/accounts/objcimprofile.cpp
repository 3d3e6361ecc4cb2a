#include "Classes/bridge/accounts/objcimprofile.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/group.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilebase.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/mmp/mmpcontactinfo.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "qmlib/combaselib/observers/imudpmediaconfig.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

using Access = IMContactHandle::SafeAccessAs<IIMContact>;

OBJCIM_Profile::OBJCIM_Profile() : buddyList_(std::make_unique<BuddyList>()) {
    // The models below the bridge see an account object as its contact side (and, from that, its message
    // side) through this.
    ContactAccount::setAccountView(
        [](const AccountPtr& account) -> ContactAccount* { return account.get(); });
    platform::NotificationCenter::instance().observe(
        kAppWillResignActiveNotification, this,
        [this](const platform::Notification&) { applicationWillResignActive(); });
}

OBJCIM_Profile::~OBJCIM_Profile() {
    // The core may have freed its profile already (the engine stopped, or the account was removed while
    // a screen still held this object): only a profile the core still has is touched.
    if (profile_ && IMProfilesManager::instance()->hasProfile(profile_) && profile_->userData() == this)
        profile_->setUserData(nullptr);
}

void OBJCIM_Profile::attachProfile(IIMProfile* profile) {
    profile_ = profile;
    if (profile_)
        profile_->setUserData(this);
}

void OBJCIM_Profile::applicationWillResignActive() {
    save();
    if (profile_)
        profile_->forceSaveContactList();
}

// ---- Pids -----------------------------------------------------------------------------------------------

QString OBJCIM_Profile::pidFromProfileUid(const QString& profileUid, const QString& contactUid,
                                          const QString& service) {
    return QStringLiteral("%1|%2|%3").arg(profileUid, service, contactUid);
}

QString OBJCIM_Profile::buildNickNameFromContactInfo(const MPL::MMPContactInfo* card) {
    if (!card)
        return {};
    if (!card->firstName.isEmpty() && !card->lastName.isEmpty())
        return card->firstName + QStringLiteral(" ") + card->lastName;
    if (!card->nickname.isEmpty())
        return card->nickname;
    if (!card->email.isEmpty())
        return card->email;
    return {};
}

QString OBJCIM_Profile::processPhoneNumber(const QString& number) {
    QString rest = number;
    while (rest.startsWith(QLatin1Char('+')) && rest.size() > 1)
        rest.remove(0, 1);
    if (rest == QLatin1String("+"))
        rest.clear();
    return QStringLiteral("+") + rest;
}

QString OBJCIM_Profile::pidWithUid(const QString& contactUid) const {
    if (contactUid.isEmpty())
        return {};
    return pidFromProfileUid(loginUid(), contactUid, pidServiceString());
}

QString OBJCIM_Profile::selfPid() const {
    return uid() + QStringLiteral("|") + loginUid();
}

// ---- Identity -------------------------------------------------------------------------------------------

QString OBJCIM_Profile::loginUid() const {
    return profile_ ? profile_->uid() : QString();
}

QString OBJCIM_Profile::loginPassword() const {
    return profile_ ? profile_->password() : QString();
}

QVariantMap OBJCIM_Profile::details() {
    details_.insert(QStringLiteral("screenname"), loginUid());
    details_.insert(QStringLiteral("password"), loginPassword());
    return details_;
}

bool OBJCIM_Profile::isAutoconnectEnabled() const {
    return details_.value(QStringLiteral("autoconnect")).toBool();
}

QString OBJCIM_Profile::secretAccount() const {
    return service() + QStringLiteral("|") + loginUid();
}

// ---- Connection state -----------------------------------------------------------------------------------

AccountProtocolState OBJCIM_Profile::protocolState() const {
    AccountProtocolState s;
    if (profile_) {
        s.state = profile_->isConnected() || profile_->isConnecting() ? 1 : 0;
        s.inProgress = profile_->isConnecting();
    }
    return s;
}

bool OBJCIM_Profile::isConnecting() const {
    const AccountProtocolState s = protocolState();
    return s.state == 1 && s.inProgress;
}

bool OBJCIM_Profile::isConnected() const {
    const AccountProtocolState s = protocolState();
    return s.state == 1 && !s.inProgress;
}

bool OBJCIM_Profile::isOffline() const {
    const AccountProtocolState s = protocolState();
    return s.state == 0 && !s.inProgress;
}

bool OBJCIM_Profile::isSetOfflineByUser() const {
    return isKVIM() && isOffline() && protocolState().lastEvent == 2;
}

bool OBJCIM_Profile::isInvalidLoginOrPassword() const {
    const AccountProtocolState s = protocolState();
    return isOffline() && (s.lastEvent == 6 || s.invalidLogin);
}

bool OBJCIM_Profile::isFailedToConnect() const {
    return isOffline() && (!isSetOfflineByUser() || isInvalidLoginOrPassword());
}

void OBJCIM_Profile::performLogin() {}

void OBJCIM_Profile::disconnectFromServer() {
    if (profile_)
        profile_->logout();
}

long OBJCIM_Profile::localTimeSkew() const {
    return profile_ ? profile_->localTimeSkew() : 0;
}

// ---- Persistence ----------------------------------------------------------------------------------------

void OBJCIM_Profile::save() {
    if (profile_)
        profile_->save();
}

void OBJCIM_Profile::load(const QVariantMap& details) {
    if (profile_) {
        storedListRequested_ = true;
        profile_->load();
        // The core reads the list on the profile's thread; a mark queued right behind that read tells
        // when the tree holds it, without waiting for whatever the thread is given to do afterwards.
        auto* core = dynamic_cast<IMProfileBase*>(profile_);
        QMEmbeddedThread* thread = core ? core->profileThread() : nullptr;
        if (thread && thread->isRunning() && !thread->isCurrent()) {
            auto read = std::make_shared<std::promise<void>>();
            storedListRead_ = read->get_future().share();
            if (!thread->post([read] { read->set_value(); }))
                storedListRead_ = {};
        }
    }
    setUid(details.value(QStringLiteral("screenname")).toString(),
           details.value(QStringLiteral("password")).toString());
}

bool OBJCIM_Profile::waitForStoredList(std::chrono::steady_clock::time_point deadline) const {
    return storedListRead_.valid() && storedListRead_.wait_until(deadline) == std::future_status::ready;
}

void OBJCIM_Profile::setUid(const QString&, const QString&) {}

void OBJCIM_Profile::willDelete() {
    clearLocalState();
    platform::UserDefaults::standard().remove(userDefaultsKeyWithPrefix(QStringLiteral("local_state")));
    platform::UserDefaults::standard().synchronize();
}

void OBJCIM_Profile::releaseCoreProfile() {
    if (profile_ && profile_->userData() == this)
        profile_->setUserData(nullptr);
    profile_ = nullptr;
}

void OBJCIM_Profile::forgetSecrets() {
    auto& store = platform::SecretStore::instance();
    store.removeBlocking(kPasswordSecretService, secretAccount());
    store.removeBlocking(kCookieSecretService, secretAccount() + QStringLiteral("|") + kPermanentMpopCookie);
    store.removeBlocking(kCookieSecretService, secretAccount() + QStringLiteral("|mpop_cookie"));
}

// ---- Local state ----------------------------------------------------------------------------------------

QString OBJCIM_Profile::userDefaultsKeyWithPrefix(const QString& prefix) const {
    if (prefix.trimmed().isEmpty())
        return {};
    return QStringLiteral("%1_%2_%3").arg(prefix, service(), uid());
}

QVariantMap& OBJCIM_Profile::localState() {
    if (!localStateLoaded_) {
        localStateLoaded_ = true;
        const QString key = userDefaultsKeyWithPrefix(QStringLiteral("local_state"));
        if (platform::UserDefaults::standard().contains(key)) {
            localState_ = platform::UserDefaults::standard().map(key);
        } else {
            localState_.clear();
            saveLocalState();
        }
    }
    return localState_;
}

QVariant OBJCIM_Profile::localStateObjectForKey(const QString& key) {
    if (key.trimmed().isEmpty())
        return {};
    return localState().value(key);
}

void OBJCIM_Profile::setLocalStateObject(const QVariant& value, const QString& key) {
    if (key.trimmed().isEmpty())
        return;
    // Removing a value is a change like any other: it is saved at once, so it cannot come back.
    if (!value.isValid())
        localState().remove(key);
    else
        localState().insert(key, value);
    saveLocalState();
}

void OBJCIM_Profile::removeLocalStateObjectForKey(const QString& key) {
    if (key.trimmed().isEmpty())
        return;
    localState().remove(key);
    saveLocalState();
}

void OBJCIM_Profile::clearLocalState() {
    localState().clear();
    saveLocalState();
}

void OBJCIM_Profile::saveLocalState() {
    const QString key = userDefaultsKeyWithPrefix(QStringLiteral("local_state"));
    if (key.isEmpty())
        return;
    platform::UserDefaults::standard().setValue(key, localState_);
    platform::UserDefaults::standard().synchronize();
}

QDateTime OBJCIM_Profile::lastLoginDate() {
    return localStateObjectForKey(kLastLoginDate).toDateTime();
}

void OBJCIM_Profile::setLastLoginDate(const QDateTime& date) {
    setLocalStateObject(date.isValid() ? QVariant(date) : QVariant(), kLastLoginDate);
}

QString OBJCIM_Profile::userStatusTitle() {
    return localStateObjectForKey(kUserStatusTitle).toString();
}

void OBJCIM_Profile::setUserStatusTitle(const QString& title) {
    setLocalStateObject(title, kUserStatusTitle);
}

int OBJCIM_Profile::userChoosenStatus() {
    const QVariant v = localStateObjectForKey(kUserChoosenStatus);
    if (!v.isValid()) {
        setUserChoosenStatus(1);
        return 1;
    }
    return v.toInt();
}

void OBJCIM_Profile::setUserChoosenStatus(int status) {
    if (status <= 0) {
        setManualOffline(true);
    } else {
        setManualOffline(false);
        setSharedOffline(false);
        setShouldUnsignFromPush(false);
    }
    setUserStatusTitle(QStringLiteral(""));
    setLocalStateObject(status, kUserChoosenStatus);
}

bool OBJCIM_Profile::sharedOffline() {
    return localStateObjectForKey(kUserSharedOffline).toBool();
}

void OBJCIM_Profile::setSharedOffline(bool value) {
    // The status control sets both marks at every settled protocol state; each write waits for the disk.
    if (sharedOffline() != value || !localState().contains(kUserSharedOffline))
        setLocalStateObject(value, kUserSharedOffline);
}

bool OBJCIM_Profile::manualOffline() {
    return localStateObjectForKey(kUserManualOffline).toBool();
}

void OBJCIM_Profile::setManualOffline(bool value) {
    if (manualOffline() != value || !localState().contains(kUserManualOffline))
        setLocalStateObject(value, kUserManualOffline);
}

bool OBJCIM_Profile::shouldUnsignFromPush() {
    return localStateObjectForKey(kShouldUnsignFromPush).toBool();
}

void OBJCIM_Profile::setShouldUnsignFromPush(bool value) {
    if (shouldUnsignFromPush() != value || !localState().contains(kShouldUnsignFromPush))
        setLocalStateObject(value, kShouldUnsignFromPush);
}

QString OBJCIM_Profile::permanentMPopCookie() const {
    // Cookies log the user in to the web: they are secrets, kept in the secret store.
    const platform::SecretResult r = platform::SecretStore::instance().readBlocking(
        kCookieSecretService, secretAccount() + QStringLiteral("|") + kPermanentMpopCookie);
    return r.ok ? r.secret : QString();
}

void OBJCIM_Profile::setPermanentMPopCookie(const QString& cookie) {
    auto& store = platform::SecretStore::instance();
    const QString account = secretAccount() + QStringLiteral("|") + kPermanentMpopCookie;
    if (cookie.isEmpty())
        store.removeBlocking(kCookieSecretService, account);
    else
        store.writeBlocking(kCookieSecretService, account, cookie);
}

QString OBJCIM_Profile::mpopCookieSwaLink() {
    return localStateObjectForKey(kMpopCookieSwaLink).toString();
}

void OBJCIM_Profile::setMpopCookieSwaLink(const QString& link) {
    setLocalStateObject(link, kMpopCookieSwaLink);
}

void OBJCIM_Profile::udpateLastLoginDateIfOnline() {
    if (isConnected())
        setLastLoginDate(platform::Clock::instance().now());
}

// ---- Contacts and messages ------------------------------------------------------------------------------

unsigned OBJCIM_Profile::newOpid() {
    return IMProfilesManager::operationsManagerInstance()->createOperation(30);
}

IMContactHandle OBJCIM_Profile::groupHandle(Group* group) {
    return group ? group->ict() : IMContactHandle();
}

IMContactHandle OBJCIM_Profile::contactOfBuddy(const Buddy* buddy) const {
    if (!profile_ || !buddy)
        return {};
    return profile_->contactByUid(buddy->buddyInfo().value(QStringLiteral("yavId")).toString());
}

unsigned OBJCIM_Profile::sendMessage(Buddy* buddy, const QString& text, std::uint64_t reference) {
    const IMContactHandle contact = contactOfBuddy(buddy);
    if (contact.isNull())
        return 0;
    const unsigned opid = newOpid();
    IMProfilesManager::operationsManagerInstance()->setOperationContact(opid, contact);
    IMProfilesManager::operationsManagerInstance()->setOperationReference(opid, reference);
    profile_->sendMessage(contact, text, opid);
    return opid;
}

void OBJCIM_Profile::requestAnketa(Buddy* buddy) {
    if (!profile_ || !buddy)
        return;
    IMOperationsManager* ops = IMProfilesManager::operationsManagerInstance();
    const unsigned opid = newOpid();
    ops->setOperationNumber(opid, 347);
    profile_->requestContactInfo(buddy->cim(), opid);
}

void OBJCIM_Profile::sendTyping(const QString& contactUid, bool typing) {
    if (!profile_)
        return;
    const IMContactHandle contact = profile_->contactByUid(contactUid);
    if (!contact.isNull())
        profile_->sendTyping(contact, typing);
}

QString OBJCIM_Profile::nickNameForConferenceParticipantWithUid(const QString& uid, Buddy* conference) const {
    if (!conference || !conference->isKVIMConference())
        return uid;
    if (pidWithUid(uid).isEmpty())
        return {};
    // The conference keeps no cards of its own: a member's card is that of the account's contact.
    if (!profile_)
        return uid;
    const IMContactHandle member = profile_->contactByUid(uid);
    IMContactHandle::SafeAccessAs<IMMPContact> c(&member);
    if (!c)
        return uid;
    // A card's names come first; a card that holds only an e-mail address gives way to the name the
    // list knows the member by, so a listed member reads as in the list, not as an address.
    const MPL::MMPContactInfo& card = c->contactInfo();
    QString name = buildNickNameFromContactInfo(&card);
    if (name.isEmpty() || name == card.email) {
        const QString listed = c->displayName();
        if (!listed.isEmpty() && listed != uid)
            name = listed;
    }
    return name.isEmpty() ? uid : name;
}

QString OBJCIM_Profile::someNickForParticipant(const QString& uid, Buddy* buddy) const {
    QString who = uid;
    QString name;
    if (who.isEmpty())
        who = buddy ? buddy->uid() : QString();
    else
        name = nickNameForConferenceParticipantWithUid(who, buddy);
    if (name.isEmpty() && profile_) {
        const IMContactHandle contact = profile_->contactByUid(who);
        Access c(&contact);
        if (c)
            name = c->displayName();
    }
    return name.isEmpty() ? who : name;
}

void OBJCIM_Profile::updateUnreadCounts(const QHash<QString, int>& counts) {
    for (auto it = counts.begin(); it != counts.end(); ++it)
        unreadCounts_.insert(it.key(), it.value());
}

void OBJCIM_Profile::resetUnreadCountForBuddy(const Buddy* buddy) {
    if (buddy)
        unreadCounts_.remove(buddy->uid());
}

QList<QPair<QString, int>> OBJCIM_Profile::statusList() const {
    QList<QPair<QString, int>> list;
    if (profile_)
        for (const auto& item : profile_->statusList())
            list.append({item.first, item.second});
    return list;
}

QList<QPair<QString, QString>> OBJCIM_Profile::extStatusList() const {
    QList<QPair<QString, QString>> list;
    if (profile_)
        for (const auto& item : profile_->extStatusList())
            list.append({item.first, item.second});
    return list;
}

// ---- Calls ----------------------------------------------------------------------------------------------

void OBJCIM_Profile::sendWebrtcCallRequest(Buddy* buddy, bool video) {
    if (profile_ && buddy)
        profile_->sendVoiceRequest(profile_->contactByUid(buddy->uid()), video);
}

void OBJCIM_Profile::requestCallServers() {
    if (profile_)
        profile_->requestCallServers();
}

void OBJCIM_Profile::sendWebrtcStatusOk(const IMUdpMediaConfig& config) {
    if (profile_)
        profile_->sendWebrtcStatusOk(config);
}

void OBJCIM_Profile::sendWebrtcStatusDecline(const IMUdpMediaConfig& config) {
    if (profile_)
        profile_->sendWebrtcStatusDecline(config);
}

void OBJCIM_Profile::sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QByteArray& json) {
    if (profile_)
        profile_->sendWebrtcSignallingJson(config, json);
}

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString OBJCIM_Profile::kLastLoginDate = QStringLiteral("last_login_date");
const QString OBJCIM_Profile::kUserStatusTitle = QStringLiteral("user_status_title");
const QString OBJCIM_Profile::kUserChoosenStatus = QStringLiteral("user_choosen_status");
const QString OBJCIM_Profile::kUserSharedOffline = QStringLiteral("user_shared_offline");
const QString OBJCIM_Profile::kUserManualOffline = QStringLiteral("user_manual_offline");
const QString OBJCIM_Profile::kShouldUnsignFromPush = QStringLiteral("should_unsign_from_push");
const QString OBJCIM_Profile::kPermanentMpopCookie = QStringLiteral("permanent_mpop_cookie");
const QString OBJCIM_Profile::kMpopCookieSwaLink = QStringLiteral("mpop_cookie_swa_link");
const QString OBJCIM_Profile::kPasswordSecretService = QStringLiteral("tivra.account.password");
const QString OBJCIM_Profile::kCookieSecretService = QStringLiteral("tivra.account.cookie");
