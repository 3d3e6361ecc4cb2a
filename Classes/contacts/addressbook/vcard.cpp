#include "Classes/contacts/addressbook/vcard.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace {

// A property line once unfolded: its name (without a group), its parameters and its raw value.
struct Property {
    QByteArray name;
    QList<QByteArray> params;
    QByteArray value;
};

// Splits at `separator` outside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray& text, char separator) {
    QList<QByteArray> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            parts << text.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << text.mid(start);
    return parts;
}

std::optional<Property> parseProperty(const QByteArray& line) {
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size() && colon < 0; ++i) {
        if (line.at(i) == '"') {
            quoted = !quoted;
        } else if (line.at(i) == ':' && !quoted) {
            colon = i;
        }
    }
    if (colon <= 0) {
        return std::nullopt;
    }
    QList<QByteArray> head = splitOutsideQuotes(line.left(colon), ';');
    Property p;
    const QByteArray name = head.takeFirst().trimmed().toUpper();
    p.name = name.mid(name.lastIndexOf('.') + 1);
    p.params = head;
    p.value = line.mid(colon + 1);
    return p;
}

// The parameter `key`'s value ("KEY=value"), unquoted; empty when absent.
QByteArray paramValue(const Property& p, const char* key) {
    for (const QByteArray& param : p.params) {
        const qsizetype eq = param.indexOf('=');
        if (eq > 0 && param.left(eq).trimmed().toUpper() == key) {
            QByteArray v = param.mid(eq + 1).trimmed();
            v.replace('"', QByteArray());
            return v;
        }
    }
    return {};
}

bool isQuotedPrintable(const QByteArray& head) {
    return head.toUpper().contains("QUOTED-PRINTABLE");
}

QByteArray decodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// The value's text in its character set (UTF-8 unless the line names another that is known).
QString decodeText(const Property& p) {
    // "ENCODING=QUOTED-PRINTABLE" or, in version 2.1, the bare "QUOTED-PRINTABLE".
    const bool qp = std::any_of(p.params.cbegin(), p.params.cend(),
                                [](const QByteArray& param) { return isQuotedPrintable(param); });
    const QByteArray bytes = qp ? decodeQuotedPrintable(p.value) : p.value;
    const QByteArray charset = paramValue(p, "CHARSET");
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            return decoder.decode(bytes);
        }
    }
    return QString::fromUtf8(bytes);
}

// Splits a compound value at its unescaped ";" and undoes the escapes of each part: "\," "\;" "\\" and
// "\n" (a new line, which a name or number shows as a blank); version 2.1 escapes only ";".
QStringList components(const QString& value, bool version21) {
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == u';' || (!version21 && (next == u',' || next == u'\\'))) {
                parts.last() += next;
                ++i;
                continue;
            }
            if (!version21 && (next == u'n' || next == u'N')) {
                parts.last() += u' ';
                ++i;
                continue;
            }
        }
        if (c == u';') {
            parts << QString();
            continue;
        }
        parts.last() += c;
    }
    // No control character (a NUL above all) stays in a name, an address or a number.
    for (QString& part : parts) {
        part.removeIf([](QChar ch) { return ch.category() == QChar::Other_Control; });
        part = part.trimmed();
    }
    return parts;
}

QString labelOf(const Property& p) {
    for (const QByteArray& param : p.params) {
        QByteArray text = param.trimmed().toLower();
        text.replace('"', QByteArray());
        if (text.startsWith("type=")) {
            text = text.mid(5);
        }
        for (const QByteArray& type : text.split(',')) {
            if (type == "cell" || type == "home" || type == "work") {
                return QString::fromLatin1(type);
            }
        }
    }
    return {};
}

// An inline picture's bytes: "ENCODING=b" (3.0), "ENCODING=BASE64" or a bare "BASE64" (2.1), or a
// "data:...;base64," address (4.0). Anything else is an address, which is not ours to fetch.
QByteArray inlinePhoto(const Property& p) {
    QByteArray value = p.value;
    value.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    bool base64 = std::any_of(p.params.cbegin(), p.params.cend(), [](const QByteArray& param) {
        const QByteArray text = param.trimmed().toUpper();
        return text == "ENCODING=B" || text == "ENCODING=BASE64" || text == "BASE64";
    });
    if (value.startsWith("data:")) {
        const qsizetype comma = value.indexOf(',');
        if (comma < 0 || !value.left(comma).toLower().endsWith(";base64")) {
            return {};
        }
        value = value.mid(comma + 1);
        base64 = true;
    }
    // Four characters make at most three bytes: a text past the limit is refused undecoded.
    if (!base64 || value.size() / 4 * 3 > kMaxVCardPhotoBytes) {
        return {};
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        value, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

VCardBook parseVCardBook(const QByteArray& bytes) {
    VCardBook book;
    if (bytes.size() > kMaxVCardBytes) {
        book.status = VCardBook::Status::TooLarge;
        return book;
    }
    // Lines are taken one at a time (a list of every line of a file of blank lines would take many
    // times the file's size).
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    const auto takeLine = [&]() {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0) {
            end = size;
        }
        QByteArray line = bytes.mid(pos, end - pos);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        pos = end + 1;
        return line;
    };
    std::optional<VCardEntry> current;
    bool version21 = false;
    while (pos <= size) {
        QByteArray line = takeLine();
        // A folded line goes on in the lines that start with a blank; a quoted-printable value goes on
        // after each soft line break (a "=" at the end).
        const bool qp = isQuotedPrintable(line.left(line.indexOf(':')));
        while (pos < size) {
            if (qp && line.endsWith('=')) {
                line.chop(1);
                line += takeLine();
            } else if (bytes.at(pos) == ' ' || bytes.at(pos) == '\t') {
                line += takeLine().mid(1);
            } else {
                break;
            }
        }
        const std::optional<Property> p = parseProperty(line);
        if (!p) {
            continue;
        }
        if (p->name == "BEGIN" && p->value.trimmed().toUpper() == "VCARD") {
            current = VCardEntry{};
            version21 = false;
            continue;
        }
        if (!current) {
            continue;
        }
        if (p->name == "END") {
            if (book.entries.size() >= kMaxVCardEntries) {
                return VCardBook{VCardBook::Status::TooLarge, {}};
            }
            book.entries << *current;
            current.reset();
        } else if (p->name == "VERSION") {
            version21 = p->value.trimmed() == "2.1";
        } else if (p->name == "FN") {
            current->name = components(decodeText(*p), version21).join(u';');
        } else if (p->name == "N" && current->name.isEmpty()) {
            const QStringList parts = components(decodeText(*p), version21);
            current->name = QString(parts.value(1) + u' ' + parts.value(0)).trimmed();
        } else if (p->name == "EMAIL" && current->emails.size() < kMaxVCardValues) {
            const QString email = components(decodeText(*p), version21).join(u';');
            if (!email.isEmpty()) {
                current->emails << email;
            }
        } else if (p->name == "TEL" && current->phones.size() < kMaxVCardValues) {
            QString number = components(decodeText(*p), version21).join(u';');
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
                number = number.mid(4);
            }
            current->phones.append({labelOf(*p), number});
        } else if (p->name == "PHOTO" && current->photo.isEmpty()) {
            current->photo = inlinePhoto(*p);
        }
    }
    return book;
}

QList<VCardEntry> parseVCards(const QByteArray& bytes) {
    return parseVCardBook(bytes).entries;
}

VCardBook readVCardFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return VCardBook{VCardBook::Status::Unreadable, {}};
    }
    // A file that grows while it is read is cut at the limit and so found too large.
    if (file.size() > kMaxVCardBytes) {
        return VCardBook{VCardBook::Status::TooLarge, {}};
    }
    const QByteArray bytes = file.read(kMaxVCardBytes + 1);
    return parseVCardBook(bytes);
}
