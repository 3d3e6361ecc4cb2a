/*
 * Converts call statistics records to JSON and back. Encoding writes each record as an object;
 * decoding checks the array first, then passes each element through decodeOne, which yields a
 * record or nothing. Both directions share the key constants below, so a changed key would make
 * records already on disk unreadable.
 */
#include "Classes/calls/callstat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kSessionId = QStringLiteral("sessionId");
const QString kProfileId = QStringLiteral("profileId");
const QString kOpponent = QStringLiteral("opponent");
const QString kFlags = QStringLiteral("flags");
const QString kCancelBeforeBroken = QStringLiteral("cancelBeforeBroken");
const QString kInitiator = QStringLiteral("initiator");
const QString kDuration = QStringLiteral("duration");

// A 32-bit integer kept as a JSON number: whole and within range, else nothing.
std::optional<qint64> integer(const QJsonValue& v, qint64 min, qint64 max) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // The round trip through qint64 drops any fraction: 12.5 becomes 12, differs and is refused,
    // while 12.0 passes. Both bounds are themselves accepted.
    if (d != double(qint64(d)) || d < double(min) || d > double(max)) {
        return std::nullopt;
    }
    return qint64(d);
}

// All seven keys must be present with the right type. A missing key reads as an undefined value,
// which fails the type checks; extra keys are ignored.
std::optional<VOIPCallStat> decodeOne(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const auto sessionId = integer(o.value(kSessionId), INT32_MIN, INT32_MAX);
    // The range is unsigned because OpponentIsUVO is the top bit, 2147483648, which lies above
    // INT32_MAX.
    const auto flags = integer(o.value(kFlags), 0, UINT32_MAX);
    const auto duration = integer(o.value(kDuration), INT32_MIN, INT32_MAX);
    if (!sessionId || !flags || !duration || !o.value(kProfileId).isString() ||
        !o.value(kOpponent).isString() || !o.value(kCancelBeforeBroken).isBool() ||
        !o.value(kInitiator).isBool()) {
        return std::nullopt;
    }
    VOIPCallStat s;
    s.sessionId = std::int32_t(*sessionId);
    s.profileId = o.value(kProfileId).toString();
    s.opponent = o.value(kOpponent).toString();
    s.flags = std::uint32_t(*flags);
    s.cancelBeforeBroken = o.value(kCancelBeforeBroken).toBool();
    s.initiator = o.value(kInitiator).toBool();
    s.duration = std::int32_t(*duration);
    return s;
}

} // namespace

QString VOIPCallStat::description() const {
    // The flags print as a signed number, so a record with only OpponentIsUVO set shows
    // -2147483648.
    return QStringLiteral("VOIPCallStat {sessionId: %1, flags: %2}").arg(sessionId).arg(qint32(flags));
}

namespace callstats {

QByteArray encode(const QList<VOIPCallStat>& stats) {
    QJsonArray array;
    for (const VOIPCallStat& s : stats) {
        // Flags are widened to 64 bits to stay positive: 0x82000000 is written as 2181038080. As a
        // negative number it would be refused by decodeOne.
        array.append(QJsonObject{{kSessionId, s.sessionId},
                                 {kProfileId, s.profileId},
                                 {kOpponent, s.opponent},
                                 {kFlags, qint64(s.flags)},
                                 {kCancelBeforeBroken, s.cancelBeforeBroken},
                                 {kInitiator, s.initiator},
                                 {kDuration, s.duration}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An empty array gives an empty list, not nothing; readStore relies on the difference to tell an
// empty store from a damaged one.
std::optional<QList<VOIPCallStat>> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return std::nullopt;
    }
    QList<VOIPCallStat> stats;
    for (const QJsonValue& v : doc.array()) {
        if (auto s = decodeOne(v)) {
            stats.append(*s);
        }
    }
    return stats;
}

} // namespace callstats
