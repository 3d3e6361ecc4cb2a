// Turns push payloads into queued message infos. Until the chats are loaded a payload is kept in the
// user defaults ("_mc_push_notification"; a later one replaces it, and it survives a restart) and
// handled once they are. A payload whose contact is not listed yet makes the account's core create the
// contact (a conference with its author, or a temporary contact) and waits, each one in order of
// arrival, until a contact list change shows the contact; listening goes on after the first payload.
// Incoming-call pushes go to the call handler; without one they are announced by
// kIncomingCallPushNotification, which the calls follow. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

// A push announced an incoming call; sender the push handler, user info the push's message info
// ("targetProfileUid", "senderUid", "date" among its keys).
inline const QString kIncomingCallPushNotification =
    QStringLiteral("KVNotification: Incoming call announced");

class KVPushHandler : public QObject {
public:
    // Where a payload that came before the chats were loaded waits.
    static inline const QString kStoredPushKey = QStringLiteral("_mc_push_notification");
    // Most payloads that wait for their contacts; the oldest goes first.
    static constexpr int kMaxWaiting = 64;

    struct Contact {
        QString pid;
        QString displayName;
    };
    // The contact of an account ("uvo" or "kvim", account uid) and sender uid; nothing while unknown.
    // `pid` is set whenever the account exists.
    using ContactLookup = std::function<std::optional<Contact>(
        const QString& service, const QString& accountUid, const QString& senderUid, QString* pid)>;
    using CallHandler = std::function<void(const QVariantMap& info)>;
    // Asks the account's core for the contact of a sender it does not list.
    using ContactCreator = std::function<void(const QString& service, const QString& accountUid,
                                              const QString& senderUid, const QString& participantUid)>;

    KVPushHandler(platform::UserDefaults& defaults, ContactLookup lookup, CallHandler calls = {},
                  ContactCreator createContact = {}, QObject* parent = nullptr);

    // `appActive`: whether the app was in front when the payload came.
    void processPushNotification(QVariantMap payload, bool appActive);
    void storePushNotificationForFurtherHandling(const QVariantMap& payload);
    void clearStoredPushNotification();
    // The kept payload (empty when none), taken out of the defaults when asked.
    QVariantMap getStoredPushNotificationWithRemovingFromDefaults(bool removingFromDefaults);
    // The chats are loaded: payloads are handled at once.
    bool isConversationModelLoaded() const { return loaded_; }
    void onConversationModelCollectionLoaded();
    // Tries the waiting payloads again (a contact list changed).
    void retryWaiting();
    int waitingCount() const { return int(waiting_.size()); }

private:
    // An incoming call's push goes to the call handler, or is announced.
    void processCallWithMsgInfo(const QVariantMap& info);
    // True when the payload was dealt with (handled or dropped), false when its contact is missing.
    bool handlePushNotification(const QVariantMap& payload, bool firstTime);

    platform::UserDefaults& defaults_;
    const ContactLookup lookup_;
    const CallHandler calls_;
    const ContactCreator createContact_;
    QList<QVariantMap> waiting_;
    bool loaded_ = false;
};
