/*
 * Turns a nested payload map into a flat message info. The helpers at the top answer a missing key
 * or a wrong type with an empty value, so lookups can be chained without checking each level. The
 * protocol is worked out first and passed to the readers, which take either a fixed position of
 * "loc-args" (UVO) or a short key under "p", for some with a longer one under "kva" as fallback
 * (KVIM). getMessageInfoFromNotificationPayload combines their results and refuses a payload it
 * cannot date.
 */
#include "Classes/messages/push/pushpayload.h"

#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgkinds.h"
#include "Classes/messages/text/msgtypedetector.h"

#include <QStringList>

namespace pushpayload {

namespace {

const QString kConferenceDomain = QStringLiteral("@chat.tivra");

// A missing key yields an invalid variant, which fails the type test like a wrong type does, so
// nested calls end in an empty map.
QVariantMap mapAt(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap{};
}

// Only texts and numbers count as text; anything else a payload holds is ignored.
QString textAt(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString().trimmed();
    default:
        return {};
    }
}

// Finds arguments only when "alert" is a dictionary; an alert that is plain text gives an empty
// list.
QVariantList locArgs(const QVariantMap& payload) {
    const QVariant args = mapAt(mapAt(payload, QStringLiteral("aps")), QStringLiteral("alert"))
                              .value(QStringLiteral("loc-args"));
    return args.typeId() == QMetaType::QVariantList ? args.toList() : QVariantList{};
}

// Wraps the argument in a one-entry map so that it passes the same type filter and trimming as
// named values. Only the upper bound is checked, so the index must not be negative.
QString locArg(const QVariantMap& payload, int index) {
    const QVariantList args = locArgs(payload);
    return index < args.size() ? textAt({{QStringLiteral("v"), args[index]}}, QStringLiteral("v"))
                               : QString();
}

// The key under "p" wins; the one under "kva" is read when the first is missing or blank, and a
// null `kva` means there is no fallback. With "p.t" blank and "kva.to" 42 the result is "42".
QString kvimText(const QVariantMap& payload, const char* p, const char* kva) {
    const QString first = textAt(mapAt(payload, QStringLiteral("p")), QString::fromLatin1(p));
    return first.isEmpty() && kva ? textAt(mapAt(payload, QStringLiteral("kva")), QString::fromLatin1(kva))
                                  : first;
}

// "p.c" comes before "p.fc". An empty result is how the sender and participant readers recognise a
// message outside a conference.
QString conferenceId(const QVariantMap& payload) {
    const QString conference = kvimText(payload, "c", nullptr);
    return conference.isEmpty() ? kvimText(payload, "fc", nullptr) : conference;
}

} // namespace

bool isKVIMPayload(const QVariantMap& payload) {
    return payload.contains(QStringLiteral("p")) || payload.contains(QStringLiteral("kva"));
}

bool isVAVTextMsgPayload(const QVariantMap& payload) {
    const QVariantMap alert = mapAt(mapAt(payload, QStringLiteral("aps")), QStringLiteral("alert"));
    // More than 4 arguments are required because the time is read at index 4, the highest position
    // used here.
    return alert.value(QStringLiteral("loc-key")).toString() == QLatin1String("IM2") &&
           locArgs(payload).size() > 4;
}

Protocol pushProtocolTypeFromNotificationPayload(const QVariantMap& payload) {
    if (isVAVTextMsgPayload(payload)) {
        return Protocol::Uvo;
    }
    return isKVIMPayload(payload) ? Protocol::Kvim : Protocol::None;
}

QVariantList getLocArgsFromVavNotificationPayload(const QVariantMap& payload) {
    return locArgs(payload);
}

int getOffsetFromNotificationPayload(const QVariantMap& payload, Protocol protocol) {
    // Text that is no number converts to 0, which the caller takes as no offset given.
    return protocol == Protocol::Kvim ? kvimText(payload, "o", nullptr).toInt() : 0;
}

int getNotificationTypeFromPayload(const QVariantMap& payload, Protocol protocol) {
    switch (protocol) {
    case Protocol::Uvo:
        return 1;
    case Protocol::Kvim: {
        // A missing or unreadable event converts to 0 and so becomes 2, as does an event of 7; 5
        // stays 5 and marks an incoming call. A KVIM payload therefore never yields 0, the value
        // that makes callers drop it.
        const int event = kvimText(payload, "e", "event").toInt();
        return event >= 1 && event <= 5 ? event : 2;
    }
    case Protocol::None:
        return 0;
    }
    return 0;
}

QString getProfileUidFromNotificationPayload(const QVariantMap& payload, Protocol protocol) {
    switch (protocol) {
    case Protocol::Uvo:
        // UVO arguments by position: 0 is the sender, 2 the alert text, 3 the account and 4 the
        // time.
        return locArg(payload, 3);
    case Protocol::Kvim:
        return kvimText(payload, "t", "to");
    case Protocol::None:
        return {};
    }
    return {};
}

QString getSenderUidFromNotificationPayload(const QVariantMap& payload, Protocol protocol) {
    switch (protocol) {
    case Protocol::Uvo:
        return locArg(payload, 0);
    case Protocol::Kvim: {
        const QString conference = conferenceId(payload);
        return conference.isEmpty() ? kvimText(payload, "f", "from") : conference + kConferenceDomain;
    }
    case Protocol::None:
        return {};
    }
    return {};
}

QString getParticipantUidFromNotificationPayload(const QVariantMap& payload, Protocol protocol) {
    if (protocol != Protocol::Kvim || conferenceId(payload).isEmpty()) {
        return {};
    }
    // Read from "p.f" alone, without the "kva.from" fallback that the sender has outside
    // conferences.
    return kvimText(payload, "f", nullptr);
}

std::optional<QDateTime> getDateFromNotificationPayload(const QVariantMap& payload, Protocol protocol) {
    const QString text = protocol == Protocol::Uvo    ? locArg(payload, 4)
                         : protocol == Protocol::Kvim ? kvimText(payload, "u", "uts")
                                                      : QString();
    // Empty or non-numeric text leaves ok false, and zero or less counts as no time. Fractions
    // survive to the millisecond: "1700000000.25" gives 1700000000250.
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || seconds <= 0) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

QString getArchiveIDFromNotificationPayload(const QVariantMap& payload, Protocol protocol) {
    if (protocol != Protocol::Kvim) {
        return {};
    }
    // "0x1F" is stored as "1F"; an id without the marker passes unchanged.
    return kvimText(payload, "a", nullptr).remove(QStringLiteral("0x"));
}

QString getTextFromAlertMessage(const QString& alert, const QString& from) {
    const QString trimmed = alert.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    if (!from.trimmed().isEmpty()) {
        // The known name is tried first because it may itself contain ": ". For "A: B: hi" from
        // "A: B" this gives "hi", while the search for the first ": " below would give "B: hi".
        const QString prefix = from.trimmed() + QStringLiteral(": ");
        if (trimmed.startsWith(prefix)) {
            return trimmed.mid(prefix.size()).trimmed();
        }
    }
    const qsizetype colon = trimmed.indexOf(QStringLiteral(": "));
    // Without ": " the whole alert is the text. A colon with no space after it, as in a web
    // address, does not split.
    return colon < 0 ? trimmed : trimmed.mid(colon + 2).trimmed();
}

std::optional<QVariantMap> getMessageInfoFromNotificationPayload(const QVariantMap& payload,
                                                                 const QString& buddyPid,
                                                                 const QString& displayName) {
    const Protocol protocol = pushProtocolTypeFromNotificationPayload(payload);
    const int pushType = getNotificationTypeFromPayload(payload, protocol);
    const std::optional<QDateTime> when = getDateFromNotificationPayload(payload, protocol);
    // The time is the one field refused when absent; without sender, participant or text the info
    // is still built.
    if (payload.isEmpty() || protocol == Protocol::None || pushType == 0 || !when) {
        return std::nullopt;
    }
    using namespace msginfo;
    QVariantMap info;
    info.insert(kSourceType, int(MCMsgSource::Push));
    info.insert(kPushType, pushType);
    if (const QString sender = getSenderUidFromNotificationPayload(payload, protocol); !sender.isEmpty()) {
        info.insert(kSenderUid, sender);
    }
    if (const QString participant = getParticipantUidFromNotificationPayload(payload, protocol);
        !participant.isEmpty()) {
        info.insert(kParticipantUid, participant);
    }
    info.insert(kTargetProfileUid, getProfileUidFromNotificationPayload(payload, protocol));
    info.insert(kOriginalPayload, payload);
    // Copied only when present, so that an unknown state stays distinct from false.
    if (payload.contains(kPushReceivedOnline)) {
        info.insert(kPushReceivedOnline, payload.value(kPushReceivedOnline).toBool());
    }
    info.insert(kDate, *when);
    if (!buddyPid.isEmpty()) {
        info.insert(kBuddyPid, buddyPid);
    }
    QString text;
    if (protocol == Protocol::Uvo) {
        text = getTextFromAlertMessage(locArg(payload, 2),
                                       getSenderUidFromNotificationPayload(payload, protocol));
        if (const QString seq = textAt(mapAt(payload, QStringLiteral("aps")), QStringLiteral("sq"));
            !seq.isEmpty()) {
            info.insert(kSeqNum, seq);
        }
        info.insert(kServiceType, QStringLiteral("uvo"));
    } else {
        const QString alert = textAt(mapAt(payload, QStringLiteral("aps")), QStringLiteral("alert"));
        const int offset = getOffsetFromNotificationPayload(payload, protocol);
        // For "Ann: hi" an offset of 5 gives "hi". An offset of 0, or one at or past the end (7
        // here), falls back to cutting the sender's name off.
        text = offset >= 1 && offset < alert.size() ? alert.mid(offset)
                                                    : getTextFromAlertMessage(alert, displayName);
        if (const QString archive = getArchiveIDFromNotificationPayload(payload, protocol);
            !archive.isEmpty()) {
            info.insert(kArchiveId, archive);
        }
        info.insert(kServiceType, QStringLiteral("kvim"));
        // A link to the file host is a file message, anything else a text.
        info.insert(kType, int(MCMsgTypeDetector::messageTypeForText(text)));
    }
    // Null, not empty, is tested: an alert that is missing or blank gives a null string, and the
    // info then has no text key.
    if (!text.isNull()) {
        info.insert(kText, text);
    }
    return info;
}

} // namespace pushpayload
