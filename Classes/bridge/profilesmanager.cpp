#include "Classes/bridge/profilesmanager.h"

#include "Classes/messages/message/mcmicropostmsg.h"

#include "Classes/contacts/connectioninfohandler.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/accountnodes.h"
#include "Classes/bridge/nodes/messagenodes.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/platformgetter.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "mprotolib/mmp/mmpprotocol.h"
#include "mprotolib/mmp/mmpsession.h"
#include "mprotolib/vav/vavsession.h"
#include "platform/foundation/config.h"

#include "platform/foundation/networkstate.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include <QUrl>

#include <QFile>
#include <QScopeGuard>
#include <QTimer>
#include <QVariantList>
#include <chrono>
#include <utility>

namespace {
ProfilesManager* g_manager = nullptr;
// How long the end of the app waits for the accounts' last words to reach their servers.
constexpr int kPartingWaitMs = 2000;
ProfilesManager::Options g_options;

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

QList<QVariantMap> storedList(const QString& key) {
    QList<QVariantMap> list;
    for (const QVariant& v : defaults().value(key).toList())
        list << v.toMap();
    return list;
}

void storeList(const QString& key, const QList<QVariantMap>& list) {
    QVariantList out;
    for (const QVariantMap& m : list) {
        QVariantMap entry = m;
        // Passwords live in the secret store only.
        entry.remove(ProfilesManager::kPassword);
        out << entry;
    }
    defaults().setValue(key, out);
    defaults().synchronize();
}

// Accounts are told apart by login and service: a dictionary also carries a password and flags that
// change over time.
bool sameAccount(const QVariantMap& a, const QVariantMap& b) {
    return a.value(ProfilesManager::kScreenName).toString() ==
               b.value(ProfilesManager::kScreenName).toString() &&
           a.value(ProfilesManager::kService).toString() == b.value(ProfilesManager::kService).toString();
}

QString secretAccountOf(const QString& service, const QString& login) {
    return service + QStringLiteral("|") + login;
}
} // namespace

void ProfilesManager::setOptions(const Options& options) {
    g_options = options;
}

ProfilesManager* ProfilesManager::shared() {
    if (!g_manager) {
        g_manager = new ProfilesManager();
        ContactAccounts::setShared(g_manager);
        g_manager->startUp();
    }
    return g_manager;
}

bool ProfilesManager::exists() {
    return g_manager != nullptr;
}

void ProfilesManager::release() {
    ProfilesManager* m = g_manager;
    if (!m)
        return;
    ProfilesStatus::release();
    for (const AccountPtr& a : std::as_const(m->profiles_))
        a->save();
    delete m;
    g_manager = nullptr;
    ContactAccounts::setShared(nullptr);
}

ProfilesManager::ProfilesManager() : options_(g_options) {}

ProfilesManager::~ProfilesManager() {
    platform::NotificationCenter::instance().removeObserver(this);
    QList<AccountPtr> accounts = profiles_;
    if (unsignManager_)
        for (const AccountPtr& a : unsignManager_->unsignQueue())
            if (!accounts.contains(a))
                accounts << a;
    unsignManager_.reset();
    // The accounts' last words (a UVO account going offline, a removed one's sign-out) are posted to the
    // core's thread and still on the wire: they reach the server before the app goes, within a bound.
    if (QMEmbeddedThread* mpl = QMThreadsPool::instance()->thread(QStringLiteral("mpl"));
        mpl && mpl->isRunning() && !mpl->isCurrent()) {
        mpl->flush();
        MPL::waitForPartingExchanges(kPartingWaitMs);
    }
    destroyLeavingCores(true);
    for (const AccountPtr& a : std::as_const(accounts))
        compositeList_->detachBuddyList(a->buddyList());
    profiles_.clear();
    // The account objects go before their core profiles, so no profile points at a dead object; an
    // account that something still holds (a call posted to the main queue) lets go of its core first,
    // so that it reads as having none rather than through a freed one.
    QList<IIMProfile*> cores;
    for (const AccountPtr& a : std::as_const(accounts))
        if (IIMProfile* core = a->cpp_profile()) {
            cores << core;
            a->releaseCoreProfile();
        }
    accounts.clear();
    for (IIMProfile* core : std::as_const(cores))
        destroyCoreProfile(core, true, false);
    // A removal finished before now posted its profile's end to the core's thread without waiting: that
    // work is the manager's own, so it ends before the manager does.
    QMEmbeddedThread* mpl = QMThreadsPool::instance()->thread(QStringLiteral("mpl"));
    if (mpl && mpl->isRunning() && !mpl->isCurrent())
        mpl->flush();
}

void ProfilesManager::forgetCoreFiles(const QString& uid, const QString& pid, bool uvo) {
    // What the core kept of a removed account: its contact list, and for UVO its settings, session token
    // and key among the shared preferences.
    QFile::remove(IMProfilesManager::storageDirectory() + QLatin1Char('/') +
                  QMPlatform::fileNameFromText(pid) + QStringLiteral("_cl.dat"));
    if (!uvo)
        return;
    QMPreferences* prefs = QMPreferences::instance();
    for (const QString& name :
         {VAVProfile::kSaved, VAVProfile::kStatus, VAVProfile::kPrivateMode, VAVProfile::kInvisible,
          VAVProfile::kStatusMsg, VAVProfile::kTimeSkew, VAVProfile::kStatistics, VAVProfile::kCurrentA,
          VAVProfile::kCurrentSessionKey, VAVProfile::kProtocolInterface, VAVProfile::kObjStream,
          VAVProfile::kPhoneLoginData, VAVProfile::kMyInfo, VAVProfile::kSocialNetworks,
          VAVProfile::kDenyLists, VAVProfile::kSessionId, VAVProfile::kCanReplaceAccount,
          MPL::VAVKeys::kFetchUrl})
        prefs->del(name, uid);
    prefs->sync();
}

void ProfilesManager::destroyCoreProfile(IIMProfile* core, bool wait, bool forgetFiles) {
    const QString uid = core->uid();
    const QString pid = core->pid();
    const bool uvo = core->type().isVav();
    auto remove = [core, uid, pid, uvo, forgetFiles] {
        if (IMProfilesManager::instance()->hasProfile(core))
            IMProfilesManager::instance()->removeProfile(core);
        if (forgetFiles)
            forgetCoreFiles(uid, pid, uvo);
    };
    QMEmbeddedThread* mpl = QMThreadsPool::instance()->thread(QStringLiteral("mpl"));
    if (!mpl || !mpl->isRunning() || mpl->isCurrent()) {
        remove();
        return;
    }
    mpl->post(remove);
    if (wait)
        mpl->flush();
}

void ProfilesManager::startUp() {
    QMThreadsPool::instance()->init();
    MPL::MMPProtocol::install();
    // The KVIM web side (push hub, photo service) comes from the configuration file.
    const platform::Config& config = platform::Config::instance();
    MPL::MMP::setHttpEndpoints(config.string(QStringLiteral("kvim"), QStringLiteral("push"),
                                             QStringLiteral("https://kvim-push.invalid")),
                               config.string(QStringLiteral("kvim"), QStringLiteral("photo"),
                                             QStringLiteral("https://kvim-photo.invalid")));
    registerVavProfilesFactory();
    compositeList_ = std::make_unique<CompositeBuddyList>();
    ProfilesStatus::shared();
    ObjCUniversalGetter::instance();
    // Connection stages reach the contact list as texts, on this (the main) thread.
    ConnectionInfoHandler::instance();
    createBridgeNodes();
    QMPreferences::instance()->set(QStringLiteral("tests"), int(0));

    if (!options_.disableLoad) {
        QList<QVariantMap> kept;
        deferringPasswords_ = options_.deferStoredPasswords;
        for (const QVariantMap& details : storedList(kAccountsKey))
            if (initProfileWithLoad(details, true))
                kept << details;
        deferringPasswords_ = false;
        storeList(kAccountsKey, kept);
    }

    unsignManager_ = std::make_unique<KVPushUnsignManager>([](const AccountPtr& a) {
        if (g_manager)
            g_manager->finishRemoval(a);
    });
    // Accounts removed earlier whose push registration may still stand: they are not listed again,
    // only queued, so a removed account never comes back.
    for (const QVariantMap& details : storedList(kAccountsToDelKey)) {
        AccountPtr account = initProfileWithLoad(details, true);
        if (!account)
            continue;
        unlinkProfile(account);
    }

    platform::NotificationCenter::instance().observe(
        kAppDidBecomeActiveNotification, this,
        [](const platform::Notification&) { ProfilesStatus::shared()->connectProfilesOnAppBecomeActive(); });
    wasReachable_ = platform::NetworkState::instance().isReachable();
    connect(&platform::NetworkState::instance(), &platform::NetworkState::changed, this,
            [this](bool reachable, platform::NetworkKind) { onNetworkStatusChange(reachable); });

    if (!options_.disableLoad && options_.autoConnect)
        ProfilesStatus::shared()->connectProfilesFromAppStart();
}

// ---- Lookups --------------------------------------------------------------------------------------------

QString ProfilesManager::pidWithProfile(const OBJCIM_Profile* account, const QString& contactUid) {
    return account ? OBJCIM_Profile::pidFromProfileUid(account->loginUid(), contactUid,
                                                       account->pidServiceString())
                   : QString();
}

QString ProfilesManager::zelvoOrigin() {
    return MCMicropostMsg::zelvoOrigin();
}

QString ProfilesManager::zelvoUrlForEmail(const QString& email) {
    const QString e = email.trimmed();
    if (e.isEmpty())
        return {};
    const qsizetype at = e.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return {};
    const QString local = e.left(at);
    if (local.trimmed().isEmpty())
        return {};
    QString domain = e.mid(at + 1);
    for (const QString& suffix : {QStringLiteral(".test"), QStringLiteral(".mail")}) {
        const qsizetype cut = domain.lastIndexOf(suffix, -1, Qt::CaseInsensitive);
        if (cut >= 0)
            domain = domain.left(cut);
    }
    return domain + QStringLiteral("/") + local;
}

QList<BuddyPtr> ProfilesManager::authRequestPendingBuddies() const {
    QList<BuddyPtr> result;
    for (BuddyList* list : compositeList_->buddyLists())
        for (const BuddyPtr& b : list->allBuddies()) {
            if (!b->temporary())
                continue;
            const IMContactHandle h = b->cim();
            IMContactHandle::SafeAccessAs<IIMContact> c(&h);
            if (c && c->hasFlag(ContactFlags::AuthRequest | ContactFlags::AddedUser))
                result << b;
        }
    return result;
}

AccountPtr ProfilesManager::profileAtIndex(int index) const {
    return index >= 0 && index < profiles_.size() ? profiles_.at(index) : nullptr;
}

QList<AccountPtr> ProfilesManager::mailProfiles() const {
    QList<AccountPtr> list;
    for (const AccountPtr& a : profiles_)
        if (a->isKVIM())
            list << a;
    return list;
}

bool ProfilesManager::profileExist(const OBJCIM_Profile* account) const {
    for (const AccountPtr& a : profiles_)
        if (a.get() == account)
            return true;
    return false;
}

AccountPtr ProfilesManager::profileForUid(const QString& uid, const QString& service) const {
    QString login;
    QString wanted = service;
    if (wanted.isNull()) {
        // "login|service": a text without a bar names no service.
        const QStringList parts = uid.split(QLatin1Char('|'));
        login = parts.value(0);
        wanted = parts.size() >= 2 ? parts.at(1) : QString();
    } else {
        login = uid;
    }
    for (const AccountPtr& a : profiles_) {
        if (a->uid() == uid)
            return a;
        if (!wanted.isEmpty() && a->loginUid() == login && a->service() == wanted)
            return a;
    }
    return nullptr;
}

AccountPtr ProfilesManager::profileForIIMProfile(const IIMProfile* profile) const {
    // Events still queued for a profile that was removed meanwhile name a profile that is gone.
    if (!profile || !IMProfilesManager::instance()->hasProfile(profile))
        return nullptr;
    auto matches = [profile](const AccountPtr& a) {
        IIMProfile* core = a->cpp_profile();
        return core &&
               (core == profile || (core->uid() == profile->uid() && core->type() == profile->type()));
    };
    for (const AccountPtr& a : profiles_)
        if (matches(a))
            return a;
    if (unsignManager_)
        for (const AccountPtr& a : unsignManager_->unsignQueue())
            if (matches(a))
                return a;
    return nullptr;
}

BuddyPtr ProfilesManager::buddyWithPid(const QString& pid) const {
    if (pid.isEmpty())
        return nullptr;
    if (BuddyPtr b = compositeList_->getBuddyByPid(pid))
        return b;
    // A Buddy made for a chat before its contact reached a change set.
    const QString login = OBJCIM_Profile::profileUidFromPid(pid);
    for (const AccountPtr& a : profiles_)
        if (a->loginUid() == login)
            for (const BuddyPtr& b : a->buddyList()->allBuddies())
                if (b->pid() == pid)
                    return b;
    return nullptr;
}

BuddyPtr ProfilesManager::buddyWithUid(const QString& uid, const QString& service) const {
    if (uid.isEmpty() || service.isEmpty())
        return nullptr;
    for (const AccountPtr& a : profiles_)
        if (a->service() == service)
            return a->buddyList()->getBuddy(uid, false);
    return nullptr;
}

bool ProfilesManager::allContactListsLoaded() const {
    for (const AccountPtr& a : profiles_)
        if (!a->contactListLoaded())
            return false;
    return true;
}

void ProfilesManager::contactListLoadedFromStorage(const AccountPtr& account) {
    if (!account || !account->buddyList())
        return;
    account->buddyList()->buildFromTree(compositeList_.get(), account->cpp_profile());
    account->setContactListLoaded(true);
    auto& center = platform::NotificationCenter::instance();
    center.post(kCompositeListChangedNotification, account.get());
    center.post(kBuddyListChangedNotification, account.get());
}

bool ProfilesManager::buildStoredContactListsNow(int waitMs) {
    QList<AccountPtr> waiting;
    for (const AccountPtr& a : std::as_const(profiles_))
        if (a->cpp_profile() && a->storedListRequested() && !a->contactListLoaded())
            waiting << a;
    // Once the core has read a list into the tree, its "loaded" event is still to come: this thread
    // handles it only after returning, and then passes over it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool all = true;
    for (const AccountPtr& a : std::as_const(waiting)) {
        if (!a->waitForStoredList(deadline)) {
            all = false;
            continue;
        }
        a->setStoredListBuiltAhead();
        contactListLoadedFromStorage(a);
    }
    return all;
}

// ---- Making and storing accounts ------------------------------------------------------------------------

void ProfilesManager::prefetchStoredPasswords() {
    QList<platform::SecretStore::Entry> entries;
    for (const QString& key : {kAccountsKey, kAccountsToDelKey})
        for (const QVariantMap& details : storedList(key))
            if (details.value(kPassword).toString().isEmpty())
                entries.append({OBJCIM_Profile::kPasswordSecretService,
                                secretAccountOf(details.value(kService).toString(),
                                                details.value(kScreenName).toString())});
    platform::SecretStore::instance().prefetch(entries);
}

platform::SecretResult ProfilesManager::readStoredPassword(const QString& service, const QString& login) {
    return platform::SecretStore::instance().readBlocking(OBJCIM_Profile::kPasswordSecretService,
                                                          secretAccountOf(service, login));
}

void ProfilesManager::writePassword(const QString& service, const QString& login, const QString& password) {
    if (login.isEmpty())
        return;
    auto& store = platform::SecretStore::instance();
    if (password.isEmpty())
        store.removeBlocking(OBJCIM_Profile::kPasswordSecretService, secretAccountOf(service, login));
    else
        store.writeBlocking(OBJCIM_Profile::kPasswordSecretService, secretAccountOf(service, login),
                            password);
}

AccountPtr ProfilesManager::initProfile(const QVariantMap& details, bool fromStorage) {
    const QString login = details.value(kScreenName).toString();
    const QString service = details.value(kService).toString();
    QString password = details.value(kPassword).toString();
    const bool pending = fromStorage && password.isEmpty() && deferringPasswords_;
    if (fromStorage && password.isEmpty() && !pending) {
        const platform::SecretResult r = readStoredPassword(service, login);
        if (r.ok)
            password = r.secret;
    }
    AccountPtr account;
    if (service == QLatin1String("kvim"))
        account = OBJCMMP_Profile::create(login, password);
    else if (service == QLatin1String("uvo"))
        account = OBJCWIM_Profile::create(login, password, fromStorage);
    if (!account)
        return nullptr;
    QVariantMap stored = details;
    stored.insert(kPassword, password);
    account->setDetails(stored);
    profiles_.append(account);
    compositeList_->attachBuddyList(account->buddyList());
    if (pending)
        pendingPasswords_.append({account, service, login});
    return account;
}

void ProfilesManager::takeStoredPasswords() {
    const QList<PendingPassword> pending = std::exchange(pendingPasswords_, {});
    for (const PendingPassword& p : pending) {
        const platform::SecretResult r = readStoredPassword(p.service, p.login);
        const AccountPtr account = p.account.lock();
        if (!r.ok || !account || !profiles_.contains(account))
            continue;
        // The login stays: only the password comes, for the core and the account's dictionary.
        account->setUid(p.login, r.secret);
        QVariantMap details = account->details();
        details.insert(kPassword, r.secret);
        account->setDetails(details);
    }
}

AccountPtr ProfilesManager::initProfileWithLoad(const QVariantMap& details, bool fromStorage) {
    AccountPtr account = initProfile(details, fromStorage);
    if (account)
        account->load(account->details());
    return account;
}

void ProfilesManager::saveOrUpdateProfile(QVariantMap details) {
    const QString login = details.contains(kOldScreenName) ? details.value(kOldScreenName).toString()
                                                           : details.value(kScreenName).toString();
    const QString service = details.value(kService).toString();
    const QString password = details.value(kPassword).toString();
    details.remove(kOldScreenName);
    QList<QVariantMap> list;
    bool replaced = false;
    for (const QVariantMap& entry : storedList(kAccountsKey)) {
        if (entry.value(kScreenName).toString() == login && entry.value(kService).toString() == service) {
            list << details;
            replaced = true;
        } else {
            list << entry;
        }
    }
    if (!replaced)
        list << details;
    if (login != details.value(kScreenName).toString())
        writePassword(service, login, QString());
    if (password != QLatin1String("none"))
        writePassword(service, details.value(kScreenName).toString(), password);
    if (AccountPtr account = profileForUid(details.value(kScreenName).toString(), service))
        account->save();
    storeList(kAccountsKey, list);
}

void ProfilesManager::modifyProfile(const QVariantMap& details) {
    const QString service = details.value(kService).toString();
    AccountPtr account = profileForUid(details.value(kOldScreenName).toString(), service);
    if (!account)
        return;
    const QString login = details.value(kScreenName).toString();
    const QString password = details.value(kPassword).toString();
    if (service == QLatin1String("kvim")) {
        auto* kvim = static_cast<OBJCMMP_Profile*>(account.get());
        const QString oldLogin = kvim->loginUid();
        const QString oldPassword = kvim->password();
        // The cookies belong to the old login: a new login or a new password makes them stale.
        if (oldLogin != login || (!oldPassword.isEmpty() && oldPassword != password)) {
            kvim->setMpopCookieSwaLink(QString());
            kvim->setPermanentMPopCookie(QString());
            kvim->setMPopCookie(QString());
        }
        kvim->setEmail(login, password);
    } else if (service == QLatin1String("uvo")) {
        account->setUid(login, password);
    } else {
        return;
    }
    ProfilesStatus::shared()->connectProfileFromChangeDetails(account);
}

AccountPtr ProfilesManager::appendVAVProfileFromPhoneNumberResponse(int statusCode,
                                                                    const MPL::VAVPhoneLoginData& login) {
    if (statusCode != 200)
        return nullptr;
    // The same number signed in again (a sign-in cut short, say) is the account already listed: it takes
    // the fresh sign-in, and no second entry is made.
    if (const AccountPtr listed = profileForUid(login.loginId, QStringLiteral("uvo"))) {
        if (auto* wim = dynamic_cast<OBJCWIM_Profile*>(listed.get()); wim && wim->wimp()) {
            wim->wimp()->applyPhoneLogin(login);
        }
        return listed;
    }
    AccountPtr account = OBJCWIM_Profile::createFromPhoneLogin(login);
    if (!account)
        return nullptr;
    profiles_.append(account);
    compositeList_->attachBuddyList(account->buddyList());
    const QVariantMap details{{kScreenName, account->loginUid()},
                              {kService, QStringLiteral("uvo")},
                              {kPassword, QStringLiteral("none")}};
    account->setDetails(details);
    saveOrUpdateProfile(details);
    return account;
}

// ---- Removing accounts ----------------------------------------------------------------------------------

void ProfilesManager::unlinkProfile(const AccountPtr& account) {
    if (!account)
        return;
    compositeList_->detachBuddyList(account->buddyList());
    profiles_.removeAll(account);
    if (unsignManager_)
        unsignManager_->unsignProfile(account);
}

void ProfilesManager::disconnectAndDestroyProfile(const QVariantMap& details) {
    for (const AccountPtr& a : std::as_const(profiles_))
        if (a->service() == details.value(kService).toString() &&
            a->loginUid() == details.value(kScreenName).toString()) {
            disconnectAndDestroyProfile(a);
            return;
        }
}

void ProfilesManager::disconnectAndDestroyProfile(const AccountPtr& account) {
    if (!account)
        return;
    const AccountPtr keep = account;
    QVariantMap details = keep->details();
    // The dictionary is in the removal list before the queue can finish with it.
    QList<QVariantMap> toDel = storedList(kAccountsToDelKey);
    bool listed = false;
    for (const QVariantMap& entry : std::as_const(toDel))
        listed = listed || sameAccount(entry, details);
    if (!listed) {
        toDel << details;
        storeList(kAccountsToDelKey, toDel);
    }
    QList<QVariantMap> accounts = storedList(kAccountsKey);
    accounts.removeIf([&details](const QVariantMap& entry) { return sameAccount(entry, details); });
    storeList(kAccountsKey, accounts);

    // The core profile stays until the last observer of this removal has returned: they read the
    // account's buddies, whose contacts read the core profile (see finishRemoval).
    ++removalsUnderWay_;
    const auto told = qScopeGuard([this] {
        if (--removalsUnderWay_ == 0)
            scheduleLeavingCores();
    });
    auto& center = platform::NotificationCenter::instance();
    // What the account still has to say (a call's decline) goes out before it disconnects.
    center.post(kProfileWillBeRemovedNotification, keep.get(),
                {{QStringLiteral("account"), QVariant::fromValue(keep)}});
    // A removed account leaves the server now, not when its session happens to end.
    keep->disconnectFromServer();
    keep->willDelete();
    unlinkProfile(keep);

    center.post(kProfileRemovedNotification, keep.get(),
                {{QStringLiteral("account"), QVariant::fromValue(keep)}});
    center.post(kCompositeListChangedNotification, this);
    center.post(kBuddyListChangedNotification, this);
}

void ProfilesManager::doRemoveProfile(const AccountPtr& account) {
    if (!account)
        return;
    const AccountPtr keep = account;
    platform::NotificationCenter::instance().post(kProfilesCountChangedNotification);
    disconnectAndDestroyProfile(keep);
    // The core profile stays until the unsign queue is done with the account (finishRemoval).
}

void ProfilesManager::removeAndDestroyProfile(const AccountPtr& account) {
    if (!account)
        return;
    profiles_.removeAll(account);
    if (unsignManager_)
        unsignManager_->unsignProfile(account);
}

void ProfilesManager::setProfileOffline(const AccountPtr& account) {
    if (unsignManager_)
        unsignManager_->unsignProfile(account);
}

void ProfilesManager::cancelProfileOffline(const AccountPtr& account) {
    if (unsignManager_)
        unsignManager_->releaseProfile(account);
}

void ProfilesManager::finishRemoval(const AccountPtr& account) {
    if (!account)
        return;
    account->setShouldUnsignFromPush(false);
    if (profileExist(account.get()))
        return; // an account only taken offline stays
    const QVariantMap details = account->details();
    QList<QVariantMap> toDel = storedList(kAccountsToDelKey);
    const qsizetype before = toDel.size();
    toDel.removeIf([&details](const QVariantMap& entry) { return sameAccount(entry, details); });
    if (toDel.size() != before)
        storeList(kAccountsToDelKey, toDel);
    account->forgetSecrets();
    account->willDelete();
    IIMProfile* core = account->cpp_profile();
    account->releaseCoreProfile();
    if (core && IMProfilesManager::instance()->hasProfile(core)) {
        // The logout is posted to the profile's thread; the profile is destroyed there too, after it,
        // so its session never runs while it goes. Not before the account's own removal has told every
        // observer (with no push registration to withdraw it finishes inside that removal): they still
        // read its contacts, which point at the core profile, and an observer that waits for another
        // thread serves the main loop meanwhile, so the next turn alone is not late enough.
        core->logout();
        if (!leavingCores_.contains(core))
            leavingCores_.append(core);
        if (removalsUnderWay_ == 0)
            scheduleLeavingCores();
    }
}

void ProfilesManager::scheduleLeavingCores() {
    if (!leavingCores_.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (removalsUnderWay_ == 0)
                destroyLeavingCores(false);
        });
}

void ProfilesManager::destroyLeavingCores(bool wait) {
    for (IIMProfile* core : std::exchange(leavingCores_, {}))
        if (IMProfilesManager::instance()->hasProfile(core))
            destroyCoreProfile(core, wait, true);
}

// ---- All accounts ---------------------------------------------------------------------------------------

void ProfilesManager::connectAll() {
    for (const AccountPtr& a : std::as_const(profiles_))
        a->performLogin();
}

void ProfilesManager::disconnectAll() {
    for (const AccountPtr& a : std::as_const(profiles_))
        a->disconnectFromServer();
}

void ProfilesManager::setStatusForAllProfiles() {
    for (const AccountPtr& a : std::as_const(profiles_))
        a->setStatus();
}

void ProfilesManager::setAllProfilesToGlobalStatus(int global) {
    for (const AccountPtr& a : std::as_const(profiles_))
        a->setStatusForGlobalStatus(global);
}

void ProfilesManager::onNetworkStatusChange(bool reachable) {
    const bool wasReachable = wasReachable_;
    wasReachable_ = reachable;
    if (!wasReachable && reachable)
        for (const AccountPtr& a : std::as_const(profiles_))
            a->setStatusIfNeeded();
}

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString ProfilesManager::kScreenName = QStringLiteral("screenname");
const QString ProfilesManager::kPassword = QStringLiteral("password");
const QString ProfilesManager::kService = QStringLiteral("service");
const QString ProfilesManager::kAutoconnect = QStringLiteral("autoconnect");
const QString ProfilesManager::kOldScreenName = QStringLiteral("com.jeq.yav.screenname");
