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

Protocol protocolType(const QVariantMap& payload);
// 1 for UVO; for KVIM the event number when it is 1 to 5, else 2; 0 for an unknown payload.
int notificationType(const QVariantMap& payload, Protocol protocol);
QString profileUid(const QVariantMap& payload, Protocol protocol);
// A KVIM conference message names the conference (with its domain) as sender and its author as
// participant.
QString senderUid(const QVariantMap& payload, Protocol protocol);
QString participantUid(const QVariantMap& payload, Protocol protocol);
std::optional<QDateTime> date(const QVariantMap& payload, Protocol protocol);
QString archiveId(const QVariantMap& payload, Protocol protocol);
// The message text of an alert "Sender: text".
QString textFromAlert(const QString& alert, const QString& from);

// The message info of a payload for the contact `buddyPid` (shown as `displayName`); nothing for a
// payload of neither network, of no event type, or without a time.
std::optional<QVariantMap> messageInfo(const QVariantMap& payload, const QString& buddyPid,
                                       const QString& displayName);

} // namespace pushpayload
