/*
 * Loads emoticon sets from property lists and rewrites text between markup elements and local
 * codes. The constructor reads the list of sets, then each set it names, and stores under one key
 * both the set and a code table whose values are indexes into that set. Decoding finds elements by
 * regular expression, first those of the current set, then the old ones in the result. Encoding
 * scans the text once against the current set's code table and leaves the old set alone.
 */
#include "Classes/messages/text/smileshelper.h"

#include "platform/foundation/propertylist.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// Our own resources, but bounded all the same: a set is a few dozen entries.
constexpr qint64 kMaxPlistBytes = 1024 * 1024;

// An invalid value stands for a file that cannot be opened, is over the limit or does not parse;
// the two typed readers turn it into an empty container.
QVariant plistWithName(const QString& name, const QString& folder) {
    QFile file(QDir(folder).filePath(name + QStringLiteral(".plist")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlistBytes) {
        return {};
    }
    return platform::propertyListValue(file.readAll()).value_or(QVariant());
}

// Integers and strings are both accepted, so an id of 5 and one of "5" read alike; other kinds,
// such as a list, give an empty text.
QString textOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString();
    default:
        return {};
    }
}

MCSmilesHelper::SmilesSet setFromList(const QVariantList& list) {
    MCSmilesHelper::SmilesSet set;
    for (const QVariant& item : list) {
        // An item that is no dictionary becomes an entry with empty fields; it is not dropped.
        const QVariantMap info = item.toMap();
        MCSmilesHelper::SmileInfo smile;
        smile.id = textOf(info.value(QStringLiteral("id")));
        for (const QVariant& code : info.value(QStringLiteral("local_codes")).toList()) {
            // Empty codes must stay out: encodeText would match one at any place and advance by 0
            // characters, so its loop would not end.
            if (const QString text = textOf(code); !text.isEmpty()) {
                smile.localCodes.append(text);
            }
        }
        smile.alt = textOf(info.value(QStringLiteral("alt")));
        set.append(smile);
    }
    return set;
}

MCSmilesHelper::CodeInfoMap codeMapOf(const MCSmilesHelper::SmilesSet& set) {
    MCSmilesHelper::CodeInfoMap map;
    for (int i = 0; i < set.size(); ++i) {
        for (const QString& code : set[i].localCodes) {
            // The first emoticon that lists a code owns it.
            if (!map.mapItems.contains(code)) {
                map.mapItems.insert(code, i);
                map.sortedKeys.append(code);
            }
        }
    }
    // encodeText takes the first code that fits, so longer ones must come first: with :-) ahead of
    // :-)), the text :-)) would leave a stray bracket. Codes of equal length keep the set's order.
    std::stable_sort(map.sortedKeys.begin(), map.sortedKeys.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return map;
}

} // namespace

const MCSmilesHelper& MCSmilesHelper::defaultHelper() {
    // Made once, also when the history import's thread asks first.
    static const MCSmilesHelper helper(kBundleFolder);
    return helper;
}

MCSmilesHelper::MCSmilesHelper(const QString& folder) {
    const QVariantMap names = dictionaryFromPlistWithName(QStringLiteral("smiles_sets"), folder);
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // A set whose list cannot be read is left out.
        const SmilesSet set = setFromList(arrayFromPlistWithName(textOf(it.value()), folder));
        if (!set.isEmpty()) {
            smilesSets_.insert(it.key(), set);
            codeInfoMap_.insert(it.key(), codeMapOf(set));
        }
    }
}

QVariantMap MCSmilesHelper::dictionaryFromPlistWithName(const QString& name, const QString& folder) {
    const QVariant value = plistWithName(name, folder);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantList MCSmilesHelper::arrayFromPlistWithName(const QString& name, const QString& folder) {
    const QVariant value = plistWithName(name, folder);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// The pointer leads into codeInfoMap_ and is valid no longer than the helper itself.
const MCSmilesHelper::CodeInfoMap* MCSmilesHelper::codeInfoMapForSetWithName(const QString& setName) const {
    const auto found = codeInfoMap_.constFind(setName);
    return setName.isEmpty() || found == codeInfoMap_.cend() ? nullptr : &found.value();
}

// Ids are compared as numbers, so one stored as "05" answers to 5. The result points into the
// given set, which the caller must keep alive while using it.
const MCSmilesHelper::SmileInfo* MCSmilesHelper::infoForSmileWithId(int id, const SmilesSet& set) {
    for (const SmileInfo& info : set) {
        bool ok = false;
        // toInt() gives 0 on failure, so without ok a search for 0 would hit an entry whose id is
        // no number. The comparison has to come first, because it fills ok.
        if (info.id.toInt(&ok) == id && ok) {
            return &info;
        }
    }
    return nullptr;
}

const MCSmilesHelper::SmileInfo* MCSmilesHelper::infoForOldSmileWithId(const QString& id,
                                                                       const SmilesSet& set) {
    for (const SmileInfo& info : set) {
        if (info.id == id) {
            return &info;
        }
    }
    return nullptr;
}

QString MCSmilesHelper::decodeSmilesFromText(const QString& text) const {
    QString result = text.trimmed();
    for (const QString& set : smileSetsToDecode()) {
        result = decodeText(result, set);
    }
    return result;
}

QString MCSmilesHelper::encodeSmilesFromText(const QString& text) const {
    QString result = text.trimmed();
    for (const QString& set : smileSetsToDecode()) {
        result = encodeText(result, set);
    }
    return result;
}

QList<QRegularExpressionMatch> MCSmilesHelper::getMatchesFromText(const QString& text,
                                                                  const QString& setName) {
    // The alternative text may hold apostrophes but no opening angle bracket, so a match cannot
    // run on into the next element; an empty one does not match.
    static const QRegularExpression current(QStringLiteral("<SMILE>id=(\\d+) alt='([^<]+)'</SMILE>"));
    static const QRegularExpression old(QStringLiteral("<###(\\d{2})###img(\\d{3})>"));
    const QRegularExpression* pattern = setName == kCurrentSet ? &current
                                        : setName == kOldSet   ? &old
                                                               : nullptr;
    QList<QRegularExpressionMatch> matches;
    if (text.isEmpty() || !pattern) {
        return matches;
    }
    for (auto it = pattern->globalMatch(text); it.hasNext();) {
        matches.append(it.next());
    }
    return matches;
}

QString MCSmilesHelper::decodeText(const QString& text, const QString& setName) const {
    if (setName.isEmpty() || smilesSets_.value(setName).isEmpty()) {
        return text;
    }
    const QList<QRegularExpressionMatch> matches = getMatchesFromText(text, setName);
    return matches.isEmpty() ? text : replaceText(text, matches, setName);
}

QString MCSmilesHelper::replaceText(const QString& text, const QList<QRegularExpressionMatch>& matches,
                                    const QString& setName) const {
    const SmilesSet set = smilesSets_.value(setName);
    QString result = text.trimmed();
    QSet<QString> done;
    for (const QRegularExpressionMatch& match : matches) {
        const QString element = match.captured(0);
        // The replace() below changes every occurrence of an element at once, so a repeated one
        // needs no second turn. It goes by content because the match offsets no longer fit after
        // trimming and earlier replacements.
        if (done.contains(element)) {
            continue;
        }
        done.insert(element);
        QString replacement;
        if (setName == kCurrentSet) {
            const SmileInfo* info = infoForSmileWithId(match.captured(1).toInt(), set);
            // For an element with id 12 and alt ':)', an entry 12 whose first code is :-) gives
            // :-); without such an entry or code, the message's own :) is used.
            replacement = info && !info->localCodes.isEmpty() ? info->localCodes.first() : match.captured(2);
        } else {
            // An old element carries no alternative text, so the fallback comes from the set; an
            // unknown element leaves the replacement empty.
            const SmileInfo* info = infoForOldSmileWithId(element, set);
            if (info) {
                replacement = info->localCodes.isEmpty() ? info->alt : info->localCodes.first();
            }
        }
        // An element with no info, or nothing to put in its place, stays as it is.
        if (!replacement.isEmpty()) {
            result.replace(element, replacement);
        }
    }
    return result;
}

QString MCSmilesHelper::encodeText(const QString& text, const QString& setName) const {
    const CodeInfoMap* map = setName == kCurrentSet ? codeInfoMapForSetWithName(setName) : nullptr;
    if (!map || map->sortedKeys.isEmpty()) {
        return text;
    }
    const SmilesSet set = smilesSets_.value(setName);
    // One pass from left to right, taking the longest code at each place: an element already written is
    // never searched again, so an alternative text that holds a shorter code stays as it is.
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const QString& code : map->sortedKeys) {
            if (QStringView(text).mid(i).startsWith(code)) {
                const SmileInfo& info = set[map->mapItems.value(code)];
                // The alternative text is filled in last, so a %1 or %2 inside it is not taken for
                // a place marker.
                out.append(
                    QStringLiteral("<SMILE>id=%1 alt='%2'</SMILE>").arg(info.id.toInt()).arg(info.alt));
                i += code.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.append(text.at(i));
            ++i;
        }
    }
    return out;
}
