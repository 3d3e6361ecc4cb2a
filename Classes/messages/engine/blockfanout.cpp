#include "Classes/messages/engine/blockfanout.h"

#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgkinds.h"

namespace msgblock {

QVariantList localIdsSetFromMessages(const QVariantList& infos) {
    QVariantList ids;
    ids.reserve(infos.size());
    for (const QVariant& info : infos) {
        ids.append(QVariant::fromValue(qulonglong(msginfo::localId(info.toMap()))));
    }
    return ids;
}

QVariantMap buildLocalIdsArrayFromMessages(const QVariantMap& content) {
    QVariantMap map;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        const QVariantMap chat = it.value().toMap();
        map.insert(
            it.key(),
            QVariantMap{
                {kNewIncoming, localIdsSetFromMessages(chat.value(msginfo::kNewIncomingMessages).toList())},
                {kNewOutgoing, localIdsSetFromMessages(chat.value(msginfo::kNewOutgoingMessages).toList())},
                {kUpdated, localIdsSetFromMessages(chat.value(msginfo::kUpdatedMessages).toList())}});
    }
    return {{kMap, map}};
}

std::optional<PushMessage> checkForPushMessage(const QVariantMap& content) {
    if (content.size() != 1) {
        return std::nullopt;
    }
    const QVariantMap chat = content.cbegin().value().toMap();
    for (const QString& list : {msginfo::kNewIncomingMessages, msginfo::kUpdatedMessages}) {
        const QVariantList infos = chat.value(list).toList();
        if (infos.size() == 1 && msginfo::sourceType(infos.first().toMap()) == int(MCMsgSource::Push)) {
            return PushMessage{content.cbegin().key(), infos.first().toMap()};
        }
    }
    return std::nullopt;
}

QVariantMap pushMessageBlock(const PushMessage& push) {
    const QVariantList ids{QVariant::fromValue(qulonglong(msginfo::localId(push.message)))};
    return {{kMap, QVariantMap{{push.pid, QVariantMap{{kNewIncoming, ids}}}}}};
}

} // namespace msgblock
