/*
 * Turns text and dictionaries into the forms web requests need, and back. Query building runs from
 * urlParameters through appendValue to urlencode; splitting runs the other way, through urldecode
 * and safeSetObject. Failures are reported by null texts or invalid variants, which callers have
 * to test for. The only data kept between calls are constant entity tables, filled on first use.
 */
#include "Classes/websession/wimurl.h"

#include <QJsonDocument>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace wimurl {

namespace {

// The position in this list is the only link to the character: entityCharacter counts on the five
// markup names first, then the Latin-1 names in code order from 160 to 255. A name added, dropped
// or moved shifts the characters of those after it.
const QStringList& entityNames() {
    static const QStringList names = [] {
        QStringList list{QStringLiteral("&amp;"), QStringLiteral("&lt;"), QStringLiteral("&gt;"),
                         QStringLiteral("&quot;"), QStringLiteral("&apos;")};
        static const char* const latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
            "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
            "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
            "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
            "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
            "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
            "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
            "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
            "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
            "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        for (const char* name : latin1) {
            list << QLatin1Char('&') + QLatin1String(name) + QLatin1Char(';');
        }
        return list;
    }();
    return names;
}

QString entityCharacter(int index) {
    static const QString first[] = {QStringLiteral("&"), QStringLiteral("<"), QStringLiteral(">"),
                                    QStringLiteral("\""), QStringLiteral("'")};
    // Index 5, "&nbsp;", gives 160; index 14, "&copy;", gives 169; the last, index 100, gives 255.
    return index < 5 ? first[index] : QString(QChar(char16_t(160 + index - 5)));
}

// Takes a code point rather than a UTF-16 unit, so a result above 0xFFFF is two QChars long. Codes
// past the Unicode range become the replacement character U+FFFD.
QString characterFor(uint code) {
    if (code > 0x10FFFF) {
        return QString(QChar(0xFFFD));
    }
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
}

} // namespace

// Works in two passes: named entities are replaced over the whole text first, then numeric
// references are decoded from left to right. Unknown names stay as they are.
QString decodeHTMLEntities(const QString& text) {
    if (text.isNull() || !text.contains(QLatin1Char('&'))) {
        return text;
    }
    QString work = text;
    const QStringList& names = entityNames();
    for (int i = 0; i < names.size(); ++i) {
        if (text.contains(names[i])) {
            work.replace(names[i], entityCharacter(i));
        }
    }
    if (work.isEmpty()) {
        return work;
    }
    qsizetype position = 0;
    while (position < work.size()) {
        const qsizetype start = work.indexOf(QLatin1String("&#"), position);
        const qsizetype end = work.indexOf(QLatin1Char(';'), position);
        // Stepping by one gets past a semicolon that stands before the next reference. In
        // "a;&#65;" the first semicolon is at 1 and "&#" at 2, so position moves on to 2, where
        // the search finds the semicolon at 6.
        if (start < 0 || end < 0 || end < start) {
            ++position;
            continue;
        }
        // For "&#x41;" start is 0 and end is 5, so inside is "x41", the code is 65, and the six
        // characters give way to "A".
        const QString inside = work.mid(start + 2, end - start - 2);
        uint code = 0;
        if (inside.startsWith(QLatin1Char('x'))) {
            code = inside.mid(1).toUInt(nullptr, 16);
        } else {
            // Decimal reading stops at the first character that is no digit: "65abc" counts as 65.
            qsizetype digits = 0;
            while (digits < inside.size() && inside[digits].isDigit()) {
                ++digits;
            }
            code = inside.left(digits).toUInt();
        }
        work.remove(start, end - start + 1);
        const QString character = characterFor(code);
        work.insert(start, character);
        // Scanning goes on after the character put in, so a reference never forms a new one.
        position = start + character.size();
    }
    return work;
}

QString encodeHTMLEntities(const QString& text) {
    if (text.isNull()) {
        return text;
    }
    QString out = text;
    // The ampersand has to go first; done later, it would escape the ones just written and turn
    // "&lt;" into "&amp;lt;". Quotes are left alone.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

QString urlencode(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString urldecode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The escapes are checked before decoding because fromPercentEncoding reports no error. For
    // "50%" the sign is at 2 of 3 bytes, with no room for two hex digits, so the result is null.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            continue;
        }
        if (i + 2 >= bytes.size() || !isxdigit(uchar(bytes[i + 1])) || !isxdigit(uchar(bytes[i + 2]))) {
            return {};
        }
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// Only the value is escaped; the name goes in as given and must already be fit for a URL. The
// query is changed in place and returned for chaining.
QString& appendValue(QString& query, const QString& value, const QString& name) {
    if (!query.isEmpty()) {
        query += QLatin1Char('&');
    }
    query += name + QLatin1Char('=') + urlencode(value);
    return query;
}

QString urlParameters(const QVariantMap& parameters) {
    QStringList keys = parameters.keys();
    // QVariantMap hands out its keys in case-sensitive order, and the stable sort keeps that order
    // among keys that differ only in case: "B", "a", "b" becomes "a", "B", "b".
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QString out;
    // Tells whether a value can be written. A string passes even when empty, giving "name=";
    // another type must convert to a number and have a non-empty text.
    const auto textOf = [](const QVariant& v, QString* text) {
        if (v.typeId() == QMetaType::QString || v.canConvert<double>()) {
            *text = v.toString();
            return v.typeId() == QMetaType::QString || !text->isEmpty();
        }
        return false;
    };
    for (const QString& key : keys) {
        const QVariant value = parameters.value(key);
        QVariantList items;
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            items = value.toList();
        } else {
            items = {value};
        }
        for (const QVariant& item : items) {
            QString text;
            // An unusable item is dropped together with its name, so an empty list or an invalid
            // value leaves no trace in the query.
            if (item.typeId() == QMetaType::QVariantMap || !textOf(item, &text)) {
                continue;
            }
            appendValue(out, text, key);
        }
    }
    return out;
}

// Keys are stored as they stand, only values are decoded. A repeated key keeps its last decodable
// value, and a tail without "=" is ignored.
QVariantMap splitUrlParametersIntoDictionary(const QString& query) {
    QVariantMap result;
    qsizetype position = 0;
    while (true) {
        const qsizetype equals = query.indexOf(QLatin1Char('='), position);
        if (equals < 0) {
            break;
        }
        const QString key = query.mid(position, equals - position);
        const qsizetype amp = query.indexOf(QLatin1Char('&'), equals + 1);
        // For "a=1&b=2" equals is 1 and amp is 3, so the length is 1 and the next round starts at
        // 4. Further "=" signs belong to the value: "a=b=c" gives "b=c".
        const QString value = query.mid(equals + 1, amp < 0 ? -1 : amp - equals - 1);
        const QString decoded = urldecode(value);
        // A malformed escape costs only its own pair; splitting goes on with the next one.
        if (!decoded.isNull()) {
            safeSetObject(result, key, decoded);
        }
        if (amp < 0) {
            break;
        }
        position = amp + 1;
    }
    return result;
}

void safeSetObject(QVariantMap& map, const QString& key, const QVariant& value) {
    // The test is for a null key, so an empty key that is not null is stored.
    if (key.isNull() || !value.isValid()) {
        return;
    }
    map.insert(key, value);
}

QVariant convertFromJSON(const QString& text) {
    return convertFromJSON(text.toUtf8());
}

QVariant convertFromJSON(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return {};
    }
    return document.toVariant();
}

QString convertToJSON(const QVariant& value) {
    const QJsonDocument document = QJsonDocument::fromVariant(value);
    // A JSON document holds an object or an array at its top, so a bare number or string ends here
    // with a null text.
    if (document.isNull()) {
        return {};
    }
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString stringByAddingPercentEscapes(const QString& text) {
    // The listed separators stay, which lets a whole URL pass through: "a b&c" becomes "a%20b&c".
    // "%" is not listed, so text already escaped is escaped twice.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'();:@&=+$,/?#[]~"));
}

QString stringWithUTF8Data(const QByteArray& bytes) {
    // Text ends at the first zero byte, as in a C string: the bytes of "ab", a zero and "c" give
    // "ab".
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace wimurl

namespace wimurl {
QVariant valueForKeyPath(const QVariant& root, const QString& path) {
    QVariant at = root;
    // Each level must be a QVariantMap; lists are not indexed, and a key containing a dot cannot
    // be reached. An empty path looks up the empty key instead of returning the root.
    for (const QString& key : path.split(QLatin1Char('.'))) {
        if (at.typeId() != QMetaType::QVariantMap) {
            return {};
        }
        // This separate map object keeps the found entry alive while at is overwritten below.
        const QVariantMap map = at.toMap();
        const auto found = map.constFind(key);
        if (found == map.constEnd()) {
            return {};
        }
        at = *found;
    }
    return at;
}
} // namespace wimurl
