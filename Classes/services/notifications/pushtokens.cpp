/*
 * Carries the push token, the push switch and the private text to the accounts through a set of
 * hooks. A login notification leads to profileLogined, which queues the account in
 * profilesLogined_ while the token is empty and otherwise sends at once. The token's arrival
 * empties that queue. A change of the push switch takes another path, which asks for the current
 * account list and leaves the queue alone.
 */
#include "Classes/services/notifications/pushtokens.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/services/settings/settings.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QTimer>

namespace services {

void PushService::registerForRemoteNotifications(int) {
    // No push service on this desktop: registration fails, and the app carries on without a token.
    QTimer::singleShot(0, this, [this] { Q_EMIT registrationFailed(QStringLiteral("no push service")); });
}

QString hexString(const QByteArray& bytes) {
    // The bytes 0A FF become "0aff".
    return QString::fromLatin1(bytes.toHex());
}

NotificationTokenManager& NotificationTokenManager::sharedInstance() {
    // Never deleted, so the manager is still there while other static objects are torn down at
    // exit.
    static NotificationTokenManager* manager = new NotificationTokenManager(bridgeHooks());
    return *manager;
}

NotificationTokenManager::NotificationTokenManager(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kProfileLoggedInNotification, this,
                   [this](const platform::Notification& n) { onProfileLogin(n.sender); });
    center.observe(services::kPushKeyChangedNotification, this,
                   [this](const platform::Notification&) { forceSendPushTokenToProfiles(); });
}

NotificationTokenManager::Hooks NotificationTokenManager::bridgeHooks() {
    Hooks hooks;
    hooks.profilesList = [] {
        QList<Account> accounts;
        if (ProfilesManager::exists()) {
            for (const AccountPtr& account : ProfilesManager::shared()->profilesList()) {
                accounts.append(account);
            }
        }
        return accounts;
    };
    hooks.pushEnabled = [] { return services::PreferencesHelper::isPushNotificationOptionEnabled(); };
    hooks.privateText = [] { return platform::UserDefaults::standard().value(kPrivateNotificationTextKey); };
    hooks.sendToken = [](const Account& account, const QString& token, quint32 timeout, bool enabled,
                         const QString& text) {
        // The account's class decides which setter is called; an account of neither class gets
        // nothing.
        if (auto* kvim = qobject_cast<OBJCMMP_Profile*>(account.get())) {
            kvim->setBackgroundPNToken(token, timeout, enabled, text);
        } else if (auto* uvo = qobject_cast<OBJCWIM_Profile*>(account.get())) {
            uvo->setBackgroundPNToken(token, timeout, enabled, text);
        }
    };
    return hooks;
}

QString NotificationTokenManager::privateText() const {
    const QVariant text = hooks_.privateText ? hooks_.privateText() : QVariant();
    // A missing hook and a missing value both end as a null string.
    return text.isValid() ? text.toString() : QString();
}

QString NotificationTokenManager::tokenString() const {
    std::lock_guard guard(mutex_);
    return tokenString_;
}

int NotificationTokenManager::waitingCount() const {
    std::lock_guard guard(mutex_);
    return int(profilesLogined_.size());
}

void NotificationTokenManager::tokenReceived(const QByteArray& token) {
    // The lock is still held when sendTokenToProfiles and privateText run, and the former locks
    // again; this is why the mutex is recursive.
    std::lock_guard guard(mutex_);
    tokenString_ = hexString(token);
    if (!profilesLogined_.isEmpty()) {
        sendTokenToProfiles(privateText());
    }
}

void NotificationTokenManager::profileLogined(const Account& account) {
    if (!account) {
        return;
    }
    std::lock_guard guard(mutex_);
    if (tokenString_.isEmpty()) {
        // An account that logs in twice before the token comes waits only once, compared by
        // pointer.
        if (!profilesLogined_.contains(account)) {
            profilesLogined_.append(account);
        }
        return;
    }
    const QString text = privateText();
    sendTokenToProfiles(text);
    // An account that logs in after the token came is told "enabled"; it reads the switch itself.
    if (hooks_.sendToken) {
        hooks_.sendToken(account, tokenString_, kTimeout, true, text);
    }
}

void NotificationTokenManager::sendTokenToProfiles(const QString& text) {
    std::lock_guard guard(mutex_);
    const bool enabled = hooks_.pushEnabled && hooks_.pushEnabled();
    // The queue is emptied before the first send, so an account queued from within a hook joins a
    // fresh list instead of changing the one being walked.
    const QList<Account> waiting = std::exchange(profilesLogined_, {});
    for (const Account& account : waiting) {
        if (hooks_.sendToken) {
            hooks_.sendToken(account, tokenString_, kTimeout, enabled, text);
        }
    }
}

void NotificationTokenManager::forceSendPushTokenToProfiles() {
    const bool enabled = hooks_.pushEnabled && hooks_.pushEnabled();
    // tokenString gives a copy and releases the lock, so the hooks below run without it.
    const QString token = tokenString();
    const QList<Account> accounts = hooks_.profilesList ? hooks_.profilesList() : QList<Account>();
    for (const Account& account : accounts) {
        if (hooks_.sendToken) {
            hooks_.sendToken(account, token, kTimeout, enabled, QString());
        }
    }
}

void NotificationTokenManager::onProfileLogin(const void* sender) {
    const QList<Account> accounts = hooks_.profilesList ? hooks_.profilesList() : QList<Account>();
    for (const Account& account : accounts) {
        // The notification brings only a bare address. It is compared and never dereferenced, and
        // the match supplies the shared pointer that the queue needs to keep the account alive. A
        // sender outside the list is ignored.
        if (account.get() == sender) {
            profileLogined(account);
            return;
        }
    }
}

} // namespace services
