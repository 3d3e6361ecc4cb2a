#include "Classes/messages/text/webtext.h"

#include <QHash>
#include <QJsonDocument>
#include <QStringList>

namespace webtext {

namespace {

// The Latin-1 entities of HTML 4, for the code points 160 to 255 in order.
constexpr const char* kLatin1Entities[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

const QHash<QString, char32_t>& namedEntities() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t{{QStringLiteral("amp"), U'&'},
                                   {QStringLiteral("lt"), U'<'},
                                   {QStringLiteral("gt"), U'>'},
                                   {QStringLiteral("quot"), U'"'},
                                   {QStringLiteral("apos"), U'\''}};
        for (int k = 0; k < 96; ++k) {
            t.insert(QString::fromLatin1(kLatin1Entities[k]), char32_t(160 + k));
        }
        return t;
    }();
    return table;
}

// The character of the reference body between "&" and ";", if it names one.
std::optional<char32_t> referenceValue(QStringView body) {
    if (body.startsWith(u'#')) {
        QStringView digits = body.mid(1);
        int base = 10;
        if (digits.startsWith(u'x') || digits.startsWith(u'X')) {
            digits = digits.mid(1);
            base = 16;
        }
        if (digits.isEmpty() || digits.size() > 8) {
            return std::nullopt;
        }
        bool ok = false;
        const uint value = digits.toUInt(&ok, base);
        // Only real characters: no NUL, no surrogate halves, nothing past the last plane.
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return std::nullopt;
        }
        return char32_t(value);
    }
    const auto it = namedEntities().constFind(body.toString());
    if (it == namedEntities().cend()) {
        return std::nullopt;
    }
    return *it;
}

bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

QString textOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value.toString();
    default:
        return {};
    }
}

} // namespace

QString decodeHTMLEntities(const QString& text) {
    if (!text.contains(u'&')) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'&') {
            const qsizetype semicolon = text.indexOf(u';', i + 1);
            // Entity names and numbers are short; a far ";" belongs to something else.
            if (semicolon > i + 1 && semicolon - i <= 12) {
                if (const std::optional<char32_t> value =
                        referenceValue(QStringView(text).mid(i + 1, semicolon - i - 1))) {
                    out.append(QString::fromUcs4(&*value, 1));
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

QString encodeHTMLEntities(const QString& text) {
    if (text.isNull()) {
        return {};
    }
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

QString urlencode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out.append(QLatin1Char(c));
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    return out;
}

std::optional<QString> urldecode(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        if (i + 2 >= in.size()) {
            return std::nullopt;
        }
        bool ok = false;
        const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        out.append(char(byte));
        i += 2;
    }
    return QString::fromUtf8(out);
}

QString urlParameters(const QVariantMap& parameters) {
    QStringList keys = parameters.keys();
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList pairs;
    for (const QString& key : keys) {
        const QVariant value = parameters.value(key);
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            for (const QVariant& element : value.toList()) {
                const QString text = textOf(element);
                if (!text.isNull()) {
                    pairs.append(key + QLatin1Char('=') + urlencode(text));
                }
            }
        } else if (const QString text = textOf(value); !text.isNull()) {
            pairs.append(key + QLatin1Char('=') + urlencode(text));
        }
    }
    return pairs.join(QLatin1Char('&'));
}

QVariantMap splitUrlParameters(const QString& query) {
    QVariantMap result;
    qsizetype position = 0;
    while (position < query.size()) {
        const qsizetype equals = query.indexOf(u'=', position);
        if (equals < 0) {
            break;
        }
        const QString key = query.mid(position, equals - position);
        const qsizetype amp = query.indexOf(u'&', equals + 1);
        const QString raw = query.mid(equals + 1, amp < 0 ? -1 : amp - equals - 1);
        if (const std::optional<QString> value = urldecode(raw)) {
            result.insert(key, *value);
        }
        if (amp < 0) {
            break;
        }
        position = amp + 1;
    }
    return result;
}

std::optional<QVariant> convertFromJSON(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document.toVariant();
}

std::optional<QVariant> convertFromJSON(const QString& text) {
    return convertFromJSON(text.toUtf8());
}

std::optional<QString> convertToJSON(const QVariant& value) {
    const QJsonDocument document = QJsonDocument::fromVariant(value);
    if (document.isNull()) {
        return std::nullopt;
    }
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString stringWithUTF8Data(const QByteArray& bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace webtext
