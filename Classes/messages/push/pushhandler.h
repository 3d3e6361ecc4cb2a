// Turns push payloads into queued message infos. A payload whose contact is not known yet is kept (each
// one, in order of arrival) and handled when a contact list change shows the contact; nothing stops
// listening after the first payload. Incoming-call pushes go to the call handler; without one they are
// announced by kIncomingCallPushNotification, which the calls follow. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// A push announced an incoming call; sender the push handler, user info the push's message info
// ("targetProfileUid", "senderUid", "date" among its keys).
inline const QString kIncomingCallPushNotification =
    QStringLiteral("KVNotification: Incoming call announced");

class KVPushHandler : public QObject {
public:
    struct Contact {
        QString pid;
        QString displayName;
    };
    // The contact of an account ("uvo" or "kvim", account uid) and sender uid; nothing while unknown.
    using ContactLookup = std::function<std::optional<Contact>(
        const QString& service, const QString& accountUid, const QString& senderUid, QString* pid)>;
    using CallHandler = std::function<void(const QVariantMap& info)>;

    explicit KVPushHandler(ContactLookup lookup, CallHandler calls = {}, QObject* parent = nullptr);

    // `appActive`: whether the app was in front when the payload came.
    void processPushNotification(QVariantMap payload, bool appActive);
    // Tries the kept payloads again (a contact list changed).
    void retryWaiting();
    int waitingCount() const { return int(waiting_.size()); }

private:
    // True when the payload was dealt with (handled or dropped), false when its contact is missing.
    bool handle(const QVariantMap& payload);

    const ContactLookup lookup_;
    const CallHandler calls_;
    QList<QVariantMap> waiting_;
};
