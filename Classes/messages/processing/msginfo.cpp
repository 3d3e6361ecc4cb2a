#include "Classes/messages/processing/msginfo.h"

#include <QDateTime>

namespace msginfo {

int sourceType(const QVariantMap& info) {
    const QVariant value = info.value(kSourceType);
    if (!value.isValid()) {
        return 0;
    }
    bool ok = false;
    const qlonglong type = value.toLongLong(&ok);
    if (!ok || type < 0 || type > 1000) {
        return 1000;
    }
    return int(type);
}

std::int32_t messageType(const QVariantMap& info) {
    return std::int32_t(info.value(kType).toLongLong());
}

bool isOutgoing(const QVariantMap& info) {
    return info.value(kIsOutgoing).toBool();
}

std::uint64_t localId(const QVariantMap& info) {
    return info.value(kLocalId).toULongLong();
}

std::uint64_t postIdFromHalves(std::uint32_t id1, std::uint32_t id2) {
    return std::uint64_t(id1) | (std::uint64_t(id2) << 32);
}

QString profileUidFromPid(const QString& pid) {
    const qsizetype first = pid.indexOf(QLatin1Char('|'));
    if (first < 0) {
        return {};
    }
    const qsizetype second = pid.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0) {
        return {};
    }
    return pid.left(second);
}

int compare(const QVariantMap& a, const QVariantMap& b) {
    const QDateTime da = a.value(kDate).toDateTime();
    const QDateTime db = b.value(kDate).toDateTime();
    if (da != db) {
        return da < db ? -1 : 1;
    }
    const auto la = qint64(localId(a));
    const auto lb = qint64(localId(b));
    return la < lb ? -1 : (la == lb ? 0 : 1);
}

} // namespace msginfo
