#include "Classes/messages/push/pushhandler.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/push/pushpayload.h"
#include "platform/foundation/notificationcenter.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPush, "tivra.messages.push")

KVPushHandler::KVPushHandler(ContactLookup lookup, CallHandler calls, QObject* parent)
    : QObject(parent), lookup_(std::move(lookup)), calls_(std::move(calls)) {
    platform::NotificationCenter::instance().observe(
        kBuddyListChangedNotification, this, [this](const platform::Notification&) { retryWaiting(); });
}

void KVPushHandler::processPushNotification(QVariantMap payload, bool appActive) {
    if (!payload.contains(msginfo::kPushReceivedOnline)) {
        payload.insert(msginfo::kPushReceivedOnline, appActive);
    }
    if (!handle(payload)) {
        waiting_.append(payload);
    }
}

void KVPushHandler::retryWaiting() {
    QList<QVariantMap> still;
    for (const QVariantMap& payload : std::as_const(waiting_)) {
        if (!handle(payload)) {
            still.append(payload);
        }
    }
    waiting_ = still;
}

bool KVPushHandler::handle(const QVariantMap& payload) {
    using namespace pushpayload;
    const Protocol protocol = protocolType(payload);
    if (protocol == Protocol::None || notificationType(payload, protocol) == 0) {
        return true;
    }
    const QString account = profileUid(payload, protocol);
    const QString sender = senderUid(payload, protocol);
    if (account.isEmpty() || sender.isEmpty()) {
        return true;
    }
    const QString service = protocol == Protocol::Uvo ? QStringLiteral("uvo") : QStringLiteral("kvim");
    QString pid;
    const std::optional<Contact> contact = lookup_ ? lookup_(service, account, sender, &pid) : std::nullopt;
    if (!contact) {
        // No such account: dropped. A contact not listed yet: kept until a list change shows it.
        return pid.isEmpty();
    }
    const std::optional<QVariantMap> info = messageInfo(payload, contact->pid, contact->displayName);
    if (!info) {
        return true;
    }
    if (info->value(msginfo::kPushType).toInt() == kIncomingCallPushType) {
        if (calls_) {
            calls_(*info);
        } else {
            platform::NotificationCenter::instance().post(kIncomingCallPushNotification, this, *info);
        }
        return true;
    }
    // Log ids only: the text stays out of the log.
    qCDebug(lcPush) << "push for" << contact->pid << "of length"
                    << info->value(msginfo::kText).toString().size();
    KVMsgProcessingManager::processMessageWithInfo(*info);
    return true;
}
