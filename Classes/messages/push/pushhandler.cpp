/*
 * Takes a push payload from arrival to the message queue or the call handler. Before the chats are
 * loaded a payload goes to the user defaults; the load notification sets loaded_ and feeds the
 * kept one back through processPushNotification. From then on handlePushNotification decides at
 * once, and its false result, a contact not listed yet, is what puts a payload into waiting_. The
 * contact list notification makes retryWaiting run that list through the same function again.
 */
#include "Classes/messages/push/pushhandler.h"

#include "Classes/contacts/accountnotifications.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/push/pushpayload.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPush, "tivra.messages.push")

KVPushHandler::KVPushHandler(platform::UserDefaults& defaults, ContactLookup lookup, CallHandler calls,
                             ContactCreator createContact, QObject* parent)
    : QObject(parent), defaults_(defaults), lookup_(std::move(lookup)), calls_(std::move(calls)),
      createContact_(std::move(createContact)) {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kBuddyListChangedNotification, this,
                   [this](const platform::Notification&) { retryWaiting(); });
    center.observe(kConversationModelCollectionLoadedNotification, this,
                   [this](const platform::Notification&) { onConversationModelCollectionLoaded(); });
}

void KVPushHandler::processPushNotification(QVariantMap payload, bool appActive) {
    // The flag is added only when absent, so a payload replayed from the defaults keeps the state
    // of its arrival, not that of the replay.
    if (!payload.contains(msginfo::kPushReceivedOnline)) {
        payload.insert(msginfo::kPushReceivedOnline, appActive);
    }
    if (!loaded_) {
        storePushNotificationForFurtherHandling(payload);
        return;
    }
    if (!handlePushNotification(payload, true)) {
        waiting_.append(payload);
        // With 64 payloads waiting, the next one is appended first and then the oldest leaves, so
        // the newest is kept.
        while (waiting_.size() > kMaxWaiting) {
            waiting_.removeFirst();
        }
    }
}

void KVPushHandler::storePushNotificationForFurtherHandling(const QVariantMap& payload) {
    // An empty payload must not overwrite one that is already kept.
    if (payload.isEmpty()) {
        return;
    }
    defaults_.setValue(kStoredPushKey, payload);
    defaults_.synchronize();
}

void KVPushHandler::clearStoredPushNotification() {
    defaults_.remove(kStoredPushKey);
    defaults_.synchronize();
}

QVariantMap KVPushHandler::getStoredPushNotificationWithRemovingFromDefaults(bool removingFromDefaults) {
    const QVariant value = defaults_.value(kStoredPushKey);
    // What the defaults hold came from a file: anything but a dictionary is no payload.
    const QVariantMap payload = value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    // A value of the wrong type is removed too, since isValid only asks whether the key held
    // something; the caller then gets an empty map.
    if (removingFromDefaults && value.isValid()) {
        clearStoredPushNotification();
    }
    return payload;
}

void KVPushHandler::onConversationModelCollectionLoaded() {
    if (loaded_) {
        return;
    }
    // Set before the kept payload is processed: with loaded_ still false, processPushNotification
    // would store it again instead of handling it.
    loaded_ = true;
    const QVariantMap kept = getStoredPushNotificationWithRemovingFromDefaults(true);
    if (!kept.isEmpty()) {
        processPushNotification(kept, kept.value(msginfo::kPushReceivedOnline).toBool());
    }
}

void KVPushHandler::processCallWithMsgInfo(const QVariantMap& info) {
    if (calls_) {
        calls_(info);
    } else {
        platform::NotificationCenter::instance().post(kIncomingCallPushNotification, this, info);
    }
}

void KVPushHandler::retryWaiting() {
    QList<QVariantMap> still;
    for (const QVariantMap& payload : std::as_const(waiting_)) {
        // Passing false keeps a retry from asking for the contact again. Payloads still unresolved
        // are collected in their old order and replace the list.
        if (!handlePushNotification(payload, false)) {
            still.append(payload);
        }
    }
    waiting_ = still;
}

bool KVPushHandler::handlePushNotification(const QVariantMap& payload, bool firstTime) {
    using namespace pushpayload;
    const Protocol protocol = pushProtocolTypeFromNotificationPayload(payload);
    if (protocol == Protocol::None || getNotificationTypeFromPayload(payload, protocol) == 0) {
        return true;
    }
    const QString account = getProfileUidFromNotificationPayload(payload, protocol);
    const QString sender = getSenderUidFromNotificationPayload(payload, protocol);
    // Without both uids there is nothing to look up, and a retry would read the same payload, so
    // true drops it.
    if (account.isEmpty() || sender.isEmpty()) {
        return true;
    }
    const QString service = protocol == Protocol::Uvo ? QStringLiteral("uvo") : QStringLiteral("kvim");
    QString pid;
    const std::optional<Contact> contact = lookup_ ? lookup_(service, account, sender, &pid) : std::nullopt;
    if (!contact) {
        // No such account: dropped. A contact not listed yet: its account makes it, and the payload
        // waits until a list change shows it.
        if (pid.isEmpty()) {
            return true;
        }
        if (firstTime && createContact_) {
            createContact_(service, account, sender,
                           getParticipantUidFromNotificationPayload(payload, protocol));
        }
        return false;
    }
    const std::optional<QVariantMap> info =
        getMessageInfoFromNotificationPayload(payload, contact->pid, contact->displayName);
    // Reached when the payload has no usable time; a retry would find the same, so it is dropped.
    if (!info) {
        return true;
    }
    // Only a KVIM event of 5 gives this type. Returning here keeps the call out of the message
    // queue below.
    if (info->value(msginfo::kPushType).toInt() == kIncomingCallPushType) {
        processCallWithMsgInfo(*info);
        return true;
    }
    // Log ids only: the text stays out of the log.
    qCDebug(lcPush) << "push for" << contact->pid << "of length"
                    << info->value(msginfo::kText).toString().size();
    KVMsgProcessingManager::processMessageWithInfo(*info);
    return true;
}
