// The one place that connects, disconnects and changes the status of accounts. Every request becomes
// the account's one status operation, which hands the account's target to the core and watches for the
// result: a session that makes no progress for 20 s is stopped and tried again 2 s later; a refused
// login makes the account manual offline (no retry); a logout by the server (signed in elsewhere) makes
// it shared offline; a server that refuses for too many logins is asked again after a minute, then
// after twice as long each time, up to 15 minutes; an offline state reached while online is wanted
// reconnects 2 s later, or, when a KVIM server was reached and the session still ended within a minute,
// after twice the last pause, up to 5 minutes. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "platform/foundation/clock.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <list>
#include <memory>

class IIMProfile;

class ProfilesStatus : public QObject {
    Q_OBJECT
public:
    static constexpr int kDeadlineMs = 20000;
    static constexpr int kRetryDelayMs = 2000;
    static constexpr int kRateLimitRetryMs = 60000;
    static constexpr int kRateLimitMaxRetryMs = 15 * 60000;
    // A session that reached the server and ended before it had lasted kStableSessionMs is tried again
    // after a pause that doubles each time from kRetryDelayMs up to this.
    static constexpr int kReconnectMaxDelayMs = 5 * 60000;
    static constexpr int kStableSessionMs = 60000;

    // Where usage events go (the app's event log); none by default.
    using EventLogger =
        std::function<void(const QString& type, const QString& subType, const QVariantMap& info)>;
    static void setEventLogger(EventLogger logger) { eventLogger_ = std::move(logger); }

    static ProfilesStatus* shared();
    // Drops the singleton (tests; the profiles manager's release).
    static void release();

    void connectProfilesFromAppStart();
    void connectProfilesOnAppBecomeActive() { connectProfilesFromAppStart(); }
    void connectProfileFromProfileCreator(const AccountPtr& account);
    void connectProfileFromChangeDetails(const AccountPtr& account);
    void setManualStatus(int status, const AccountPtr& account, const QString& title);
    void allOnlineClicked();
    void allInvisibleClicked();
    void allOfflineClicked();
    void disconnectProfile(const AccountPtr& account);
    // A mailbox registered in this run reports its first sign-in ("KvimRegistration", "SuccessLogin").
    void handleProfileAuthorizeSuccess(const AccountPtr& account);
    // The core reports a change of a session's protocol or user status. A retry that a rate limit
    // refused in the meantime is left to the limit's own later retry.
    void handleProtocolStatusChanged(IIMProfile* profile);
    // `code`: the session's connecting stage (3: its socket reached the server).
    void handleConnectionInfo(IIMProfile* profile, unsigned code = 0);
    void onReachabilityChanged(bool reachable);

    // Tests
    bool hasOperation(const OBJCIM_Profile* account) const;
    int operationStatus(const OBJCIM_Profile* account) const;

private:
    static inline EventLogger eventLogger_;

    struct StatusOperation {
        std::weak_ptr<OBJCIM_Profile> profile;
        const OBJCIM_Profile* identity = nullptr;
        int status = 0;
        bool performing = false;
        platform::ScopedDelayedCall timer;
    };

    ProfilesStatus();
    ~ProfilesStatus() override;
    StatusOperation* operationWithProfile(const OBJCIM_Profile* account);
    void newStatusOperationWithProfile(const AccountPtr& account);
    void rearm(StatusOperation& op, const AccountPtr& account);
    void performOperation(StatusOperation& op);
    void performSetStatusWithProfile(const AccountPtr& account, int status);
    void clearOperationsForProfile(const OBJCIM_Profile* account);
    void operationExistLongTime(const OBJCIM_Profile* account);
    void checkForReconnect(const AccountPtr& account);
    void silentDisconnectProfile(const AccountPtr& account);
    void scheduleNewOperation(const AccountPtr& account, int delayMs = kRetryDelayMs);
    // A server refused the account for too many logins: online is asked for again later, once.
    void scheduleRateLimitRetry(const AccountPtr& account);
    static bool isRateLimited(const AccountPtr& account);
    void forgetRateLimit(const OBJCIM_Profile* account);
    // Why an account that was online went offline, for the log.
    QString offlineReason(const AccountPtr& account);
    static bool connectionExist();
    static bool isListed(const OBJCIM_Profile* account);

    std::vector<std::unique_ptr<StatusOperation>> operations_;
    std::list<platform::ScopedDelayedCall> delayed_;
    bool rateLimitSeen_ = false;
    // The wait before the next retry of a rate-limited account, and that retry while it is pending.
    QHash<const OBJCIM_Profile*, int> rateLimitDelayMs_;
    QHash<const OBJCIM_Profile*, std::shared_ptr<platform::ScopedDelayedCall>> rateLimitRetry_;
    // Whether each account was last logged as online.
    QHash<const OBJCIM_Profile*, bool> loggedOnline_;
    // A KVIM server that is reached and then ends the session (it closes after the hello, or sends what
    // cannot be read) is not dialled every 2 s for ever: per account, whether the attempt under way
    // reached the server, since when the account was online, the pause before the next attempt and that
    // attempt while it is pending.
    struct Reconnect {
        bool reached = false;
        bool pendingReached = false; // the pending attempt follows one that reached the server
        qint64 onlineSinceMs = -1;
        int delayMs = kRetryDelayMs;
        std::shared_ptr<platform::ScopedDelayedCall> pending;
    };
    QHash<const OBJCIM_Profile*, Reconnect> reconnect_;
    // The pause before the next attempt of an account whose connection just ended.
    int reconnectDelayMs(const AccountPtr& account);
};
