// What the app tells of a stored block: the local ids of its new and changed messages by chat, as the chat
// screens take them ("kOnMsgBlockReceived"), and the one message a block holds when it is a single push
// message, which opens its chat. Stateless; any thread.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace msgblock {

// The keys of the screens' lists (the network's own spelling of "incoming").
inline const QString kMap = QStringLiteral("map");
inline const QString kNewIncoming = QStringLiteral("new_incomming");
inline const QString kNewOutgoing = QStringLiteral("new_outgoing");
inline const QString kUpdated = QStringLiteral("updated");

// The infos' local ids, in order, as unsigned 64-bit numbers.
QVariantList localIdsSetFromMessages(const QVariantList& infos);
// A block's content (chat pid -> {"new_incomming_messages": [info...], ...}) as
// {"map": {pid: {"new_incomming": [id...], "new_outgoing": [id...], "updated": [id...]}}}.
QVariantMap buildLocalIdsArrayFromMessages(const QVariantMap& content);

struct PushMessage {
    QString pid;
    QVariantMap message;
};
// The block's one push message: one chat whose new incoming messages are one push message, else whose
// updated messages are; nothing otherwise.
std::optional<PushMessage> checkForPushMessage(const QVariantMap& content);
// {"map": {pid: {"new_incomming": [its local id]}}}.
QVariantMap pushMessageBlock(const PushMessage& push);

} // namespace msgblock
