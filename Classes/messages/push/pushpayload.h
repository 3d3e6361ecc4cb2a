// Reading the push payloads of both networks: which network sent it, what kind of event it is, whose
// account and contact it concerns, its time and text, and the message info it becomes. Every value is
// type-checked: a payload is outside input. Stateless; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace pushpayload {

enum class Protocol : int { None = 0, Uvo = 1, Kvim = 2 };
inline constexpr int kIncomingCallPushType = 5;

// A payload with a top-level "p" or "kva".
bool isKVIMPayload(const QVariantMap& payload);
// A payload whose alert's "loc-key" is "IM2" with more than 4 "loc-args".
bool isVAVTextMsgPayload(const QVariantMap& payload);
// UVO first, then KVIM, else none.
Protocol pushProtocolTypeFromNotificationPayload(const QVariantMap& payload);
// "aps.alert.loc-args", or nothing.
QVariantList getLocArgsFromVavNotificationPayload(const QVariantMap& payload);
// 1 for UVO; for KVIM the event number when it is 1 to 5, else 2; 0 for an unknown payload.
int getNotificationTypeFromPayload(const QVariantMap& payload, Protocol protocol);
QString getProfileUidFromNotificationPayload(const QVariantMap& payload, Protocol protocol);
// A KVIM conference message names the conference (with its domain) as sender and its author as
// participant.
QString getSenderUidFromNotificationPayload(const QVariantMap& payload, Protocol protocol);
QString getParticipantUidFromNotificationPayload(const QVariantMap& payload, Protocol protocol);
std::optional<QDateTime> getDateFromNotificationPayload(const QVariantMap& payload, Protocol protocol);
QString getArchiveIDFromNotificationPayload(const QVariantMap& payload, Protocol protocol);
// KVIM: where the message text starts in the alert ("p.o"); 0 otherwise.
int getOffsetFromNotificationPayload(const QVariantMap& payload, Protocol protocol);
// The message text of an alert "Sender: text".
QString getTextFromAlertMessage(const QString& alert, const QString& from);

// The message info of a payload for the contact `buddyPid` (shown as `displayName`); nothing for a
// payload of neither network, of no event type, or without a time.
std::optional<QVariantMap> getMessageInfoFromNotificationPayload(const QVariantMap& payload,
                                                                 const QString& buddyPid,
                                                                 const QString& displayName);

} // namespace pushpayload
