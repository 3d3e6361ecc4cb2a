/*
 * Carries the wish to have an account online or offline to its core session and keeps at it while
 * the wish stands. A request becomes the account's single StatusOperation, is applied to the
 * session and is watched by a deadline; handleProtocolStatusChanged then settles it from what the
 * session reports. When a session ends, checkForReconnect chooses the wait before the next
 * attempt. The manual and shared offline flags say whether an account is wanted online, so callers
 * set them before they start an operation. Delayed calls hold accounts weakly or by address and
 * check them again when they fire.
 */
#include "Classes/bridge/status/profilesstatus.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/mmp/connectioninfoobserver.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcStatus, "tivra.bridge.status")
ProfilesStatus* g_status = nullptr;

// Passes the core's status reports on to the current ProfilesStatus. The handler outlives that
// object, so it tests g_status at each report and drops those that come after release().
class ProfilesStatusHandler final : public StatusReachibilityObserver {
public:
    void handleProtocolStatusChanged(IIMProfile* profile) override {
        if (g_status)
            g_status->handleProtocolStatusChanged(profile);
    }
    // A change of the user's status is judged like one of the protocol's: the record tells whether the
    // session still applies a request, and a state reached either way settles the account's operation.
    void handleUserStatusChanged(IIMProfile* profile) override {
        if (g_status)
            g_status->handleProtocolStatusChanged(profile);
    }
};

// Passes on the profile and the stage code of a connecting session, which is all the deadline and
// the reconnect logic need; the other values are dropped.
class ConnectionInfoPSHelper final : public ConnectionInfoObserver {
public:
    void handleConnectingInfo(IIMProfile* profile, QString, unsigned code, unsigned, unsigned,
                              unsigned) override {
        if (g_status)
            g_status->handleConnectionInfo(profile, code);
    }
};

ProfilesStatusHandler* statusHandler() {
    // Created at the first call and not deleted, so release() leaves it in place and a later
    // shared() finds the same handler instead of adding a second one.
    static auto* handler = new ProfilesStatusHandler();
    return handler;
}

ConnectionInfoPSHelper* connectionHelper() {
    static auto* helper = new ConnectionInfoPSHelper();
    return helper;
}
} // namespace

ProfilesStatus* ProfilesStatus::shared() {
    if (!g_status) {
        // Set before the two helpers are made, so a report reaching them early already finds the
        // object. Their returned pointers are ignored here: the calls just make sure that both
        // exist.
        g_status = new ProfilesStatus();
        statusHandler();
        connectionHelper();
    }
    return g_status;
}

// Safe to call twice, as deleting null does nothing. A later shared() creates a new object with
// empty state.
void ProfilesStatus::release() {
    delete g_status;
    g_status = nullptr;
}

ProfilesStatus::ProfilesStatus() {
    // With this object as the context, Qt ends the connection when it is destroyed. The kind of
    // network is ignored; being reachable is what matters.
    connect(&platform::NetworkState::instance(), &platform::NetworkState::changed, this,
            [this](bool reachable, platform::NetworkKind) { onReachabilityChanged(reachable); });
}

ProfilesStatus::~ProfilesStatus() = default;

bool ProfilesStatus::connectionExist() {
    return platform::NetworkState::instance().isReachable();
}

bool ProfilesStatus::isListed(const OBJCIM_Profile* account) {
    return account && ProfilesManager::exists() && ProfilesManager::shared()->profileExist(account);
}

ProfilesStatus::StatusOperation* ProfilesStatus::operationWithProfile(const OBJCIM_Profile* account) {
    // Compares addresses without following them, so the search also works for an account that has
    // since been destroyed. The list owns its entries through unique_ptr, so the pointer returned
    // survives growth of the list, but not clearOperationsForProfile for that account.
    for (auto& op : operations_)
        if (op->identity == account)
            return op.get();
    return nullptr;
}

bool ProfilesStatus::hasOperation(const OBJCIM_Profile* account) const {
    return const_cast<ProfilesStatus*>(this)->operationWithProfile(account) != nullptr;
}

int ProfilesStatus::operationStatus(const OBJCIM_Profile* account) const {
    const StatusOperation* op = const_cast<ProfilesStatus*>(this)->operationWithProfile(account);
    // -1 means that no operation exists, which differs from 0, an operation whose goal is offline.
    return op ? op->status : -1;
}

void ProfilesStatus::clearOperationsForProfile(const OBJCIM_Profile* account) {
    // Destroys the operation together with its deadline, so a StatusOperation pointer fetched
    // earlier must not be used after this call.
    std::erase_if(operations_,
                  [account](const std::unique_ptr<StatusOperation>& op) { return op->identity == account; });
}

void ProfilesStatus::rearm(StatusOperation& op, const AccountPtr& account) {
    // Without this reset performOperation would take a reused operation for one already applied
    // and return.
    op.performing = false;
    op.profile = account;
    op.identity = account.get();
    // The offline flags win over the chosen status: manual offline with a chosen status of 1 gives
    // 0, and once both flags are clear the same account gives 1.
    op.status = account->sharedOffline() || account->manualOffline() ? 0 : account->userChoosenStatus();
    // The address serves as a key for finding the operation again and is not followed, so the
    // timer does not keep the account alive.
    const OBJCIM_Profile* identity = account.get();
    op.timer = platform::Clock::instance().callAfter(kDeadlineMs, this,
                                                     [this, identity] { operationExistLongTime(identity); });
}

void ProfilesStatus::newStatusOperationWithProfile(const AccountPtr& account) {
    if (!account)
        return;
    // An account signs in with its stored password, also when start-up made it before that was read.
    if (ProfilesManager::exists())
        ProfilesManager::shared()->takeStoredPasswords();
    // Without a network only offline is worth asking for; what counts is where the account is headed,
    // which is offline while it is manual or shared offline, whatever status was chosen.
    const int target =
        account->sharedOffline() || account->manualOffline() ? 0 : account->userChoosenStatus();
    // With a chosen status of 1 and no network nothing is created, and onReachabilityChanged asks
    // again when the network returns. An account headed for 0 goes on, since ending a session
    // needs no network.
    if (!connectionExist() && target != 0)
        return;
    // An existing operation is reused, which keeps it to one per account: a new wish replaces the
    // goal and the deadline of the earlier one instead of competing with it.
    StatusOperation* op = operationWithProfile(account.get());
    if (!op) {
        operations_.push_back(std::make_unique<StatusOperation>());
        op = operations_.back().get();
    }
    rearm(*op, account);
    performOperation(*op);
}

void ProfilesStatus::performOperation(StatusOperation& op) {
    if (op.performing)
        return;
    op.performing = true;
    // The operation can be erased inside this call, namely when the account turns out to be manual
    // offline. Status and account are therefore handed over as copies, and op is not touched
    // afterwards.
    if (AccountPtr account = op.profile.lock())
        performSetStatusWithProfile(account, op.status);
}

void ProfilesStatus::performSetStatusWithProfile(const AccountPtr& account, int status) {
    // There are three ways through: a status other than 0 is applied to the session, 0 for an
    // account already offline just deals with the push registration, and 0 for a live or
    // connecting session is applied to end it.
    if (status != 0) {
        account->setShouldUnsignFromPush(false);
        if (ProfilesManager::exists())
            ProfilesManager::shared()->cancelProfileOffline(account);
        // Tested again at the moment of applying. The operation is dropped with it, so that its
        // deadline cannot start another attempt for an account the user wants offline.
        if (account->manualOffline()) {
            clearOperationsForProfile(account.get());
            return;
        }
    } else if (account->isOffline()) {
        // Only an account that is neither connected nor connecting has nothing to end: a connecting
        // one must be stopped, or it comes online against the user's choice.
        account->setShouldUnsignFromPush(true);
        if (ProfilesManager::exists())
            ProfilesManager::shared()->setProfileOffline(account);
        return;
    }
    account->setShouldUnsignFromPush(false);
    const QString title = account->userStatusTitle();
    // The two networks number their statuses differently: 5 sets the second argument for UVO and 4
    // does so for KVIM, the values allInvisibleClicked uses. The title goes along from 6 up for
    // UVO and from 5 up for KVIM. So status 5 is sent without a title to UVO, but with the user's
    // title to KVIM.
    if (account->isVAV())
        account->applyChosenStatus(status, status == 5, status >= 6 ? title : QString(QLatin1String("")));
    else if (account->isKVIM())
        account->applyChosenStatus(status, status == 4, status >= 5 ? title : QString(QLatin1String("")));
}

void ProfilesStatus::operationExistLongTime(const OBJCIM_Profile* identity) {
    // The operation may have been settled before the deadline fired; then there is nothing left to
    // judge.
    StatusOperation* op = operationWithProfile(identity);
    if (!op)
        return;
    op->timer.cancel();
    // A request to go offline is not repeated when its deadline passes; only attempts to get
    // online are.
    if (op->status <= 0)
        return;
    AccountPtr account = op->profile.lock();
    // Nothing is left to retry if the account is gone, was removed from the list or did connect
    // after all, so the operation is dropped.
    if (!account || !isListed(account.get()) || account->isConnected()) {
        clearOperationsForProfile(identity);
        return;
    }
    // The stuck attempt is ended first, so that the next one starts from an offline session. The
    // offline flags stay as they are, so the account still counts as wanted online.
    silentDisconnectProfile(account);
    // A KVIM account whose next attempt is already set keeps to its pause.
    if (const auto r = reconnect_.constFind(identity);
        r != reconnect_.cend() && r->pending && r->pending->isPending())
        return;
    scheduleNewOperation(account);
}

void ProfilesStatus::scheduleNewOperation(const AccountPtr& account, int delayMs) {
    // Held weakly, so the waiting call does not keep a removed account alive.
    std::weak_ptr<OBJCIM_Profile> weak = account;
    // Calls that have already run are swept out whenever a new one is added, which keeps the list
    // from growing with every retry.
    std::erase_if(delayed_, [](const platform::ScopedDelayedCall& c) { return !c.isPending(); });
    delayed_.emplace_back(platform::Clock::instance().callAfter(delayMs, this, [this, weak] {
        AccountPtr alive = weak.lock();
        // An account removed meanwhile must not come back online.
        if (!alive || !isListed(alive.get()))
            return;
        // A refusal for too many logins since this was asked: its own later retry asks instead.
        if (alive->isOffline() && isRateLimited(alive))
            return;
        // An attempt still under way is judged by its own deadline: starting it again here would push
        // the give-up back for as long as the server stays silent.
        const StatusOperation* op = operationWithProfile(alive.get());
        if (alive->isConnecting() && op && op->timer.isPending())
            return;
        newStatusOperationWithProfile(alive);
    }));
}

void ProfilesStatus::silentDisconnectProfile(const AccountPtr& account) {
    if (!isListed(account.get()))
        return;
    // Acts on the session alone: no offline flag is set and no operation is made, so to the rest
    // of this class the account remains one to be reconnected.
    account->applyChosenStatus(0, false, QString(QLatin1String("")));
}

bool ProfilesStatus::isRateLimited(const AccountPtr& account) {
    // The two networks report the same condition under different names: rateLimited for KVIM and
    // refused for UVO. An account without a core, or of another kind, counts as not limited.
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get()))
        return kvim->mmp() && kvim->mmp()->protocolStatusData().rateLimited;
    if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(account.get()))
        return uvo->wimp() && uvo->wimp()->protocolStatusData().refused;
    return false;
}

void ProfilesStatus::scheduleRateLimitRetry(const AccountPtr& account) {
    const OBJCIM_Profile* identity = account.get();
    // Several reports of the same refusal can arrive; while a retry is waiting, the later ones
    // neither move it nor double the delay again.
    if (const auto pending = rateLimitRetry_.value(identity); pending && pending->isPending())
        return;
    // The stored value is the delay for this retry, and twice that is stored for the next one.
    // Starting from kRateLimitRetryMs the waits go d, 2d, 4d and so on up to kRateLimitMaxRetryMs,
    // until forgetRateLimit removes the entry.
    const int delayMs = rateLimitDelayMs_.value(identity, kRateLimitRetryMs);
    rateLimitDelayMs_.insert(identity, std::min(delayMs * 2, kRateLimitMaxRetryMs));
    std::weak_ptr<OBJCIM_Profile> weak = account;
    rateLimitRetry_.insert(identity, std::make_shared<platform::ScopedDelayedCall>(
                                         platform::Clock::instance().callAfter(delayMs, this, [this, weak] {
                                             AccountPtr alive = weak.lock();
                                             // Much can change during a long wait, so everything
                                             // is checked again: the account may have been
                                             // removed, sent offline by the user or connected in
                                             // some other way.
                                             if (!alive || !isListed(alive.get()) || alive->manualOffline() ||
                                                 alive->sharedOffline() || !alive->isOffline())
                                                 return;
                                             newStatusOperationWithProfile(alive);
                                         })));
}

void ProfilesStatus::checkForReconnect(const AccountPtr& account) {
    // An account that should be offline is left alone. The flags must therefore be up to date
    // before this is called, which is why handleProtocolStatusChanged sets them first.
    if (account->manualOffline() || account->sharedOffline())
        return;
    // A server that refused for a rate limit must not be asked again every 2 s, but later, as it asks.
    if (isRateLimited(account)) {
        scheduleRateLimitRetry(account);
        return;
    }
    if (!account->isKVIM()) {
        // Accounts other than KVIM use the plain delayed retry, without the growing pause that
        // follows.
        scheduleNewOperation(account);
        return;
    }
    // One attempt at a time: every report of the same end asks for the next attempt again. A report
    // can come before the socket reached the server; a later one that knows it did puts the pause in.
    Reconnect& r = reconnect_[account.get()];
    // Say the first report comes with reached still false: a short retry is set and pendingReached
    // is false. Once reached turns true, the next report passes this test and replaces that retry
    // with the proper pause. pendingReached is then true, and further reports return here.
    if (r.pending && r.pending->isPending() && (r.pendingReached || !r.reached))
        return;
    // Must be noted before the delay is computed, because reconnectDelayMs sets reached back to
    // false.
    r.pendingReached = r.reached;
    const int delayMs = reconnectDelayMs(account);
    std::weak_ptr<OBJCIM_Profile> weak = account;
    r.pending = std::make_shared<platform::ScopedDelayedCall>(
        platform::Clock::instance().callAfter(delayMs, this, [this, weak] {
            AccountPtr alive = weak.lock();
            // The same check as before any late attempt, with the rate limit added: if the server
            // has set one meanwhile, scheduleRateLimitRetry is in charge of the next attempt.
            if (!alive || !isListed(alive.get()) || alive->manualOffline() || alive->sharedOffline() ||
                !alive->isOffline() || isRateLimited(alive))
                return;
            const StatusOperation* op = operationWithProfile(alive.get());
            if (alive->isConnecting() && op && op->timer.isPending())
                return;
            newStatusOperationWithProfile(alive);
        }));
}

int ProfilesStatus::reconnectDelayMs(const AccountPtr& account) {
    Reconnect& r = reconnect_[account.get()];
    const qint64 now = platform::Clock::instance().now().toMSecsSinceEpoch();
    // A server that cannot be reached (an outage) costs it nothing: it is asked again soon. One whose
    // session had lasted starts the pauses anew.
    if (!r.reached)
        return kRetryDelayMs;
    // Used up by this decision: the next attempt has to reach the server itself before its end
    // counts towards a longer pause.
    r.reached = false;
    // A value of -1 means that the session did not get online since the last decision, so an
    // attempt which reached the server but failed to sign in does not count as lasting.
    const bool lasted = r.onlineSinceMs >= 0 && now - r.onlineSinceMs >= kStableSessionMs;
    r.onlineSinceMs = -1;
    if (lasted) {
        r.delayMs = kRetryDelayMs;
        return kRetryDelayMs;
    }
    // The current pause is used and a doubled one is stored. With delayMs at 4000 this attempt
    // waits 4 s and the next would wait 8 s, or kReconnectMaxDelayMs if that is less.
    const int delayMs = r.delayMs;
    r.delayMs = std::min(delayMs * 2, kReconnectMaxDelayMs);
    // The ordinary short retry is not logged; a line appears once the pause has grown beyond it.
    if (delayMs > kRetryDelayMs)
        qCInfo(lcStatus).noquote() << account->service() << "account" << account->loginUid()
                                   << "ended its session again: the next attempt in" << delayMs / 1000 << "s";
    return delayMs;
}

void ProfilesStatus::handleConnectionInfo(IIMProfile* profile, unsigned code) {
    if (!ProfilesManager::exists())
        return;
    AccountPtr account = ProfilesManager::shared()->profileForIIMProfile(profile);
    // The connecting stage of both networks' sessions whose socket reached the server.
    constexpr unsigned kSocketConnected = 3;
    // Noted even without an operation under way, since reconnectDelayMs needs it later to tell a
    // server that cannot be reached from one that ends the sessions.
    if (account && code == kSocketConnected)
        reconnect_[account.get()].reached = true;
    StatusOperation* op = account ? operationWithProfile(account.get()) : nullptr;
    // Just a running deadline is extended. One that was cancelled, as after a successful login,
    // must not be started again by a late report.
    if (!op || !op->timer.isPending())
        return;
    const OBJCIM_Profile* identity = account.get();
    // Each stage reported gives the attempt the full deadline again, so a slow login that makes
    // progress is not cut off, while a silent server still is.
    op->timer = platform::Clock::instance().callAfter(kDeadlineMs, this,
                                                      [this, identity] { operationExistLongTime(identity); });
}

void ProfilesStatus::handleProfileAuthorizeSuccess(const AccountPtr& account) {
    if (!account)
        return;
    // The login went through, so the deadline is stopped. The operation itself stays until
    // handleProtocolStatusChanged sees the session online.
    if (StatusOperation* op = operationWithProfile(account.get()))
        op->timer.cancel();
    if (account->justRegistered()) {
        // Cleared before the event is logged, so that later logins of the same account do not
        // count as a registration again.
        account->setJustRegistered(false);
        if (eventLogger_)
            eventLogger_(QStringLiteral("KvimRegistration"), QString(),
                         {{QStringLiteral("Status"), QStringLiteral("SuccessLogin")}});
    }
}

void ProfilesStatus::handleProtocolStatusChanged(IIMProfile* profile) {
    if (!platform::isMainThread()) {
        // Just the profile's address travels to the main queue. g_status is read again there, as
        // release() may have run in between.
        platform::runOnMainQueue([profile] {
            if (g_status)
                g_status->handleProtocolStatusChanged(profile);
        });
        return;
    }
    if (!ProfilesManager::exists())
        return;
    AccountPtr account = ProfilesManager::shared()->profileForIIMProfile(profile);
    // A report about a profile without a listed account is dropped, so a removed account changes
    // no flags and starts no reconnect.
    if (!account || !isListed(account.get()))
        return;
    // One line per change of an account's connection, however often its status is reported.
    if (const bool connected = account->isConnected(); loggedOnline_.value(account.get()) != connected) {
        // An account not yet in the table counts as offline, so a first report of offline writes
        // no line and a first report of online does.
        loggedOnline_.insert(account.get(), connected);
        // The start of the session is remembered for KVIM alone, whose reconnect pause depends on
        // how long the session lasted.
        if (connected && account->isKVIM())
            reconnect_[account.get()].onlineSinceMs = platform::Clock::instance().now().toMSecsSinceEpoch();
        if (connected)
            qCInfo(lcStatus).noquote() << account->service() << "account" << account->loginUid() << "online";
        else
            qCInfo(lcStatus).noquote() << account->service() << "account" << account->loginUid()
                                       << "offline:" << offlineReason(account);
    }
    std::weak_ptr<OBJCIM_Profile> weak = account;
    // The block holds the account weakly and posts nothing if it is gone by then.
    platform::runOnMainQueue([weak] {
        AccountPtr a = weak.lock();
        if (!a)
            return;
        auto& center = platform::NotificationCenter::instance();
        // The change is announced twice: once with the account as the sender, and once without a
        // sender and with the account in the data, for listeners that follow all accounts.
        center.post(kProfileStatusChangedNotification, a.get());
        center.post(kProfileProtocolStatusChangedNotification, nullptr,
                    {{QStringLiteral("profile"), QVariant::fromValue(a)}});
    });
    StatusOperation* op = operationWithProfile(account.get());
    // Worked out here because the branches below may erase the operation. It is true just for a
    // request to get online: an operation with status 0 does not count as pending.
    const bool pending = op && op->status != 0;

    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get())) {
        if (!kvim->mmp())
            return;
        const MPL::MMPProtocolStatusData d = kvim->mmp()->protocolStatusData();
        // The session is still applying a request, so its present state is no result yet; a later
        // report is judged instead.
        if (d.performing)
            return;
        if (d.status == 0) {
            // A refused login would fail again with the same password, so the account becomes
            // manual offline, and checkForReconnect below then leaves it alone.
            if (d.invalidLogin)
                account->setManualOffline(true);
            // A logout sets shared offline, which also stops the reconnect; otherwise this device
            // would sign in again at once.
            if (d.logout)
                account->setSharedOffline(true);
            // A rate limit ends the attempt: its deadline must not ask again before the limit's retry.
            if (!pending || d.rateLimited)
                clearOperationsForProfile(account.get());
            checkForReconnect(account);
        } else if (d.status == 1) {
            // A session that is online proves the account is wanted online, so flags left by an
            // earlier refusal or logout are taken back.
            account->setManualOffline(false);
            account->setSharedOffline(false);
            if (pending)
                clearOperationsForProfile(account.get());
        }
        // A successful connection ends the limit: the next refusal starts with the shortest wait
        // again.
        if (account->isConnected())
            forgetRateLimit(account.get());
    } else if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(account.get())) {
        if (!uvo->wimp())
            return;
        const MPL::VAVProtocolStatusData d = uvo->wimp()->protocolStatusData();
        // The counterpart of performing in the KVIM branch: nothing is judged until the request
        // has been applied.
        if (d.inProgress)
            return;
        if (d.state == 0) {
            // A refusal for too many logins (607) is not the user's choice: the account stays wanted
            // online and is tried again later (checkForReconnect).
            if (d.invalidLogin)
                account->setManualOffline(true);
            if (!pending || d.refused)
                clearOperationsForProfile(account.get());
            checkForReconnect(account);
        } else if (d.state == 1) {
            if (pending)
                clearOperationsForProfile(account.get());
        }
        if (account->isConnected())
            forgetRateLimit(account.get());
    }
}

// Has to run before handleProtocolStatusChanged clears the operation. With the operation gone, an
// offline that was asked for would be logged as if the connection had ended by itself.
QString ProfilesStatus::offlineReason(const AccountPtr& account) {
    // The app's own request is still under way when the connection goes; anything else the session saw.
    if (const StatusOperation* op = operationWithProfile(account.get()); op && op->status == 0)
        return QStringLiteral("as asked");
    bool refused = false;
    bool limited = false;
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get()); kvim && kvim->mmp()) {
        const MPL::MMPProtocolStatusData d = kvim->mmp()->protocolStatusData();
        if (d.logout)
            return QStringLiteral("signed in elsewhere");
        refused = d.invalidLogin;
        limited = d.rateLimited;
    } else if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(account.get()); uvo && uvo->wimp()) {
        const MPL::VAVProtocolStatusData d = uvo->wimp()->protocolStatusData();
        if (d.reason == int(MPL::VAVReason::LoggedOut))
            return QStringLiteral("the session was ended");
        refused = d.invalidLogin;
        limited = d.refused;
    }
    // A refused login is named ahead of a limit when both are set, since it is the one that stops
    // further attempts.
    if (refused)
        return QStringLiteral("the server refused the login");
    if (limited)
        return QStringLiteral("the server refuses logins for a while");
    return QStringLiteral("the connection ended");
}

void ProfilesStatus::forgetRateLimit(const OBJCIM_Profile* account) {
    // Both entries go together: without the first the next wait starts from kRateLimitRetryMs, and
    // without the second no old retry is left waiting.
    rateLimitDelayMs_.remove(account);
    rateLimitRetry_.remove(account);
}

void ProfilesStatus::connectProfilesFromAppStart() {
    if (!platform::isMainThread()) {
        // Calls shared() again on the main thread instead of capturing this object, which may have
        // been released and made anew by then.
        platform::runOnMainQueue([] { ProfilesStatus::shared()->connectProfilesFromAppStart(); });
        return;
    }
    if (!ProfilesManager::exists())
        return;
    const QList<AccountPtr> accounts = ProfilesManager::shared()->profilesList();
    for (const AccountPtr& a : accounts) {
        // Earlier builds kept a UVO account refused for too many logins as shared offline for good; a
        // UVO account is shared offline on its own (not with manual offline) for no other reason.
        if (a->isVAV() && a->sharedOffline() && !a->manualOffline())
            a->setSharedOffline(false);
        // The flag says that the push registration still has to be ended since the account last
        // went offline, so that is done instead of connecting. Other accounts are started unless
        // they are manual offline or connected already.
        if (a->shouldUnsignFromPush())
            ProfilesManager::shared()->setProfileOffline(a);
        else if (!a->manualOffline() && !a->isConnected())
            newStatusOperationWithProfile(a);
    }
}

void ProfilesStatus::connectProfileFromProfileCreator(const AccountPtr& account) {
    if (!account)
        return;
    // Set before the operation starts, because rearm reads the chosen status: with 0 there, the
    // new account would be asked to stay offline.
    if (account->isKVIM() || account->isVAV())
        account->setUserChoosenStatus(1);
    newStatusOperationWithProfile(account);
}

void ProfilesStatus::connectProfileFromChangeDetails(const AccountPtr& account) {
    if (!account)
        return;
    // A login refused earlier left the account manual offline. Without clearing both flags the new
    // operation would have 0 as its goal, and the changed details would not be tried.
    account->setManualOffline(false);
    account->setSharedOffline(false);
    if (account->userChoosenStatus() == 0)
        account->setUserChoosenStatus(1);
    newStatusOperationWithProfile(account);
}

void ProfilesStatus::setManualStatus(int status, const AccountPtr& account, const QString& title) {
    if (!account)
        return;
    // Offline keeps the chosen status, which the global online switch connects with later.
    if (status == 0) {
        // With a chosen status of 3, going offline sets the flag and the operation aims at 0,
        // while the 3 stays stored for the next time the account goes online.
        account->setManualOffline(true);
    } else {
        account->setUserChoosenStatus(status);
        account->setUserStatusTitle(title.isNull() ? QString(QLatin1String("")) : title);
    }
    newStatusOperationWithProfile(account);
}

void ProfilesStatus::allOnlineClicked() {
    if (!ProfilesManager::exists())
        return;
    for (const AccountPtr& a : ProfilesManager::shared()->profilesList()) {
        a->setManualOffline(false);
        a->setSharedOffline(false);
        const int chosen = a->userChoosenStatus();
        // An account already connected with status 1 has nothing to change, so no request is sent
        // and its session is not disturbed.
        if ((a->isKVIM() || a->isVAV()) && a->isConnected() && chosen == 1)
            continue;
        const int invisible = a->isVAV() ? 5 : 4;
        // Offline and invisible are replaced by 1, and other choices are kept. A chosen 4 becomes
        // 1 for KVIM, where it means invisible, but stays 4 for UVO, where invisible is 5.
        if ((a->isKVIM() || a->isVAV()) && (chosen == 0 || chosen == invisible))
            a->setUserChoosenStatus(1);
        newStatusOperationWithProfile(a);
    }
}

void ProfilesStatus::allInvisibleClicked() {
    if (!ProfilesManager::exists())
        return;
    for (const AccountPtr& a : ProfilesManager::shared()->profilesList()) {
        // Both flags are cleared before the check below, because rearm would otherwise turn the
        // invisible status into 0.
        a->setManualOffline(false);
        a->setSharedOffline(false);
        const int invisible = a->isVAV() ? 5 : 4;
        if ((a->isKVIM() || a->isVAV()) && a->isConnected() && a->userChoosenStatus() == invisible)
            continue;
        if (a->isKVIM() || a->isVAV())
            a->setUserChoosenStatus(invisible);
        newStatusOperationWithProfile(a);
    }
}

void ProfilesStatus::allOfflineClicked() {
    if (!ProfilesManager::exists())
        return;
    for (const AccountPtr& a : ProfilesManager::shared()->profilesList()) {
        a->setSharedOffline(true);
        a->setManualOffline(true);
        // Unlike setManualStatus with 0, this overwrites the chosen status too, so a former choice
        // is lost: allOnlineClicked later finds 0 and turns it into 1.
        if (a->isKVIM() || a->isVAV())
            a->setUserChoosenStatus(0);
        newStatusOperationWithProfile(a);
    }
}

void ProfilesStatus::disconnectProfile(const AccountPtr& account) {
    // Ends the session directly, without an operation or a deadline and without setting an offline
    // flag. An account already offline is skipped, which also leaves its push registration
    // untouched.
    if (account && !account->isOffline())
        performSetStatusWithProfile(account, 0);
}

void ProfilesStatus::onReachabilityChanged(bool reachable) {
    // Losing the network needs no action here, as the sessions report their own end; just its
    // return starts anything.
    if (!reachable || !ProfilesManager::exists())
        return;
    // Picks up the accounts that newStatusOperationWithProfile turned away for want of a network.
    // Those kept offline by a flag stay offline, and those connected or connecting are not started
    // twice.
    for (const AccountPtr& a : ProfilesManager::shared()->profilesList())
        if (a->isOffline() && !a->manualOffline() && !a->sharedOffline())
            newStatusOperationWithProfile(a);
}
