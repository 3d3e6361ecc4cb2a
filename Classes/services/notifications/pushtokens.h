// Push on the desktop and the device token's way to the accounts. A PushService stands for the
// platform's push registration: by default registration fails (nothing else happens then); tests and
// the demo inject a token and payloads. NotificationTokenManager hands the token with the push switch
// to every account: at once to an account that logs in after the token came, to the waiting ones when
// it comes, and to all of them when the switch changes. Main thread; the token and the waiting list are
// locked, since logins and the token may come from different places.
#pragma once

#include "Classes/bridge/bridgenotifications.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>

class OBJCIM_Profile;

namespace services {

inline const QString kOptInPushKey = QStringLiteral("opt_in_push");
inline const QString kSignOffOnExitKey = QStringLiteral("signoffonexit");
inline const QString kPushKey = QStringLiteral("push");
inline const QString kPrivateNotificationTextKey = QStringLiteral("privateNotififcationTextKey");

class PushService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Asks for a token (types: bit 1 badge, 2 sound, 4 alert). The answer comes as a signal.
    virtual void registerForRemoteNotifications(int types);

    // What an outside provider delivers (tests, the demo).
    void injectToken(const QByteArray& token) { Q_EMIT tokenReceived(token); }
    void injectPayload(const QVariantMap& payload) { Q_EMIT payloadReceived(payload); }

Q_SIGNALS:
    void tokenReceived(const QByteArray& token);
    void registrationFailed(const QString& reason);
    void payloadReceived(const QVariantMap& payload);
};

// Two lower-case hexadecimal digits per byte, in order, without separators.
QString hexString(const QByteArray& bytes);

class NotificationTokenManager : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 kTimeout = 2592000;
    using Account = std::shared_ptr<QObject>;
    struct Hooks {
        std::function<QList<Account>()> profilesList;
        std::function<bool()> pushEnabled;
        std::function<QVariant()> privateText;
        std::function<void(const Account&, const QString& token, quint32 timeout, bool enabled,
                           const QString& privateText)>
            sendToken;
    };

    static NotificationTokenManager& sharedInstance();
    explicit NotificationTokenManager(Hooks hooks, QObject* parent = nullptr);

    void tokenReceived(const QByteArray& token);
    void profileLogined(const Account& account);
    void sendTokenToProfiles(const QString& privateText);
    void forceSendPushTokenToProfiles();
    QString tokenString() const;
    int waitingCount() const;

    // The hooks that reach the real accounts through the bridge.
    static Hooks bridgeHooks();

private:
    void onProfileLogin(const void* sender);
    QString privateText() const;

    Hooks hooks_;
    mutable std::recursive_mutex mutex_;
    QString tokenString_;
    QList<Account> profilesLogined_;
};

} // namespace services
