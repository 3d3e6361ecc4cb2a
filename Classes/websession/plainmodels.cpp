/*
 * Fills in a buddy's nickname from its id, builds the dictionary for a reported action and
 * searches lists for a dictionary. The click and mouse-over builders go through actionInfo(), and
 * both searches go through firstDictionary(), which is handed a reader for the value. Nothing
 * found or nothing to report comes back as an empty optional.
 */
#include "Classes/websession/plainmodels.h"

#include "Classes/websession/wimurl.h"

void IMBuddy::setIdent(const QString& ident) {
    if (ident == ident_) {
        return;
    }
    ident_ = ident;
    if (nickname_.isEmpty()) {
        nickname_ = ident;
    }
}

namespace vavreporting {

std::optional<QVariantMap> actionInfo(const QString& type, const QString& id, unsigned count,
                                      const QVariant& additional) {
    // Null is refused, but an empty, non-null string passes.
    if (type.isNull() || id.isNull()) {
        return std::nullopt;
    }
    QVariantMap info{{QStringLiteral("type"), type}, {QStringLiteral("id"), id}};
    // A missing count means one; a count of 0 is written out.
    if (count != 1) {
        info.insert(QStringLiteral("count"), count);
    }
    if (additional.isValid()) {
        info.insert(QStringLiteral("additional"), additional);
    }
    return info;
}

std::optional<QVariantMap> actionInfoClick(const QString& id, unsigned count, const QVariant& additional) {
    return actionInfo(QStringLiteral("click"), id, count, additional);
}

std::optional<QVariantMap> actionInfoMouseOver(const QString& id, unsigned count,
                                               const QVariant& additional) {
    return actionInfo(QStringLiteral("mouseover"), id, count, additional);
}

namespace {

template <typename Read>
std::optional<QVariantMap> firstDictionary(const QVariantList& list, const QVariant& value, Read read) {
    for (const QVariant& item : list) {
        if (item.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap map = item.toMap();
        const QVariant found = read(map);
        // A missing key reads as an invalid variant, so it never matches, not even when the value
        // sought is itself invalid.
        if (found.isValid() && found == value) {
            return map;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QVariantMap> dictionaryWithKey(const QVariantList& list, const QString& key,
                                             const QVariant& value) {
    // The key is taken literally here: a dot in it is part of the name, not a step down.
    return firstDictionary(list, value, [&key](const QVariantMap& map) { return map.value(key); });
}

std::optional<QVariantMap> dictionaryWithKeyPath(const QVariantList& list, const QString& keyPath,
                                                 const QVariant& value) {
    return firstDictionary(
        list, value, [&keyPath](const QVariantMap& map) { return wimurl::valueForKeyPath(map, keyPath); });
}

} // namespace vavreporting
