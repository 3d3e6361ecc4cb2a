/*
 * Looks texts up by key in a read-only table compiled into the program and hands them out in
 * place, without copying. A key that is not found serves as its own text.
 */
#include "Classes/uikit/strings/localization.h"

#include "Classes/uikit/resourcetables/resourcetables.h"

#include <algorithm>

namespace uikit {

namespace {

namespace rt = resourcetables;

// A binary search finds the first entry not below the key, then equality is tested. The entries
// must be sorted by key in the order of QStringView::compare(), or existing keys go unfound.
const rt::String* findString(QStringView key) {
    const rt::String* end = rt::strings + rt::stringCount;
    const rt::String* it =
        std::lower_bound(rt::strings, end, key, [](const rt::String& entry, QStringView k) {
            return rt::view(rt::stringKeys, entry.key).compare(k) < 0;
        });
    return it != end && rt::view(rt::stringKeys, it->key) == key ? it : nullptr;
}

} // namespace

const Localization& Localization::instance() {
    static const Localization table;
    return table;
}

QString Localization::text(const QString& key) const {
    const rt::String* found = findString(key);
    if (!found) {
        return key;
    }
    // The text stays where the program holds it; a caller that changes its copy gets one of its own.
    return QString::fromRawData(reinterpret_cast<const QChar*>(rt::stringTexts + found->text.offset),
                                qsizetype(found->text.length));
}

bool Localization::contains(const QString& key) const {
    return findString(key) != nullptr;
}

// These strings are copies that own their characters, unlike those from text().
QStringList Localization::keys() const {
    QStringList list;
    list.reserve(qsizetype(rt::stringCount));
    for (std::size_t i = 0; i < rt::stringCount; ++i) {
        list.append(rt::view(rt::stringKeys, rt::strings[i].key).toString());
    }
    return list;
}

} // namespace uikit
