#include "qmlib/combaselib/net/qmhttppacketreader.h"

namespace {

const QByteArray kEncodedWordStart = QByteArrayLiteral("=?UTF-16LE?B?");
const QByteArray kEncodedWordEnd = QByteArrayLiteral("?=");

bool startsWithBlank(const QByteArray& line) {
    return !line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t');
}

QByteArray unquote(QByteArray value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

QMHttpPacketHeaderArgument parseArgument(const QByteArray& line) {
    QMHttpPacketHeaderArgument arg;
    const qsizetype colon = line.indexOf(':');
    arg.name = line.left(colon);
    const QList<QByteArray> pieces = line.mid(colon + 1).split(';');
    for (const QByteArray& piece : pieces)
        arg.values.append(piece.trimmed());
    return arg;
}

} // namespace

QByteArray QMHttpPacketHeaderArgument::parameter(const QByteArray& key) const {
    for (const QByteArray& v : values)
        if (v.contains(key))
            return v;
    return {};
}

const QMHttpPacketHeaderArgument* QMHttpPacketHeader::argument(const QByteArray& name) const {
    for (const QMHttpPacketHeaderArgument& a : arguments)
        if (a.name == name)
            return &a;
    return nullptr;
}

QByteArray QMHttpPacketHeader::value(const QByteArray& name, const QByteArray& defaultValue) const {
    const QMHttpPacketHeaderArgument* a = argument(name);
    if (!a || a->values.isEmpty())
        return defaultValue;
    return a->values.first();
}

QString QMHttpPacketHeader::decodedValue(const QByteArray& name) const {
    QByteArray v = value(name, QByteArray());
    // Only an encoded word is decoded; a plain value is plain text.
    if (!v.contains(kEncodedWordStart))
        return QString::fromUtf8(v);
    v.replace(kEncodedWordStart, QByteArray());
    v.replace(kEncodedWordEnd, QByteArray());
    const QByteArray bytes = QByteArray::fromBase64(v);
    bool bigEndian = false;
    qsizetype start = 0;
    if (bytes.size() >= 2) {
        const auto b0 = uchar(bytes.at(0));
        const auto b1 = uchar(bytes.at(1));
        if (b0 == 0xFE && b1 == 0xFF) {
            bigEndian = true;
            start = 2;
        } else if (b0 == 0xFF && b1 == 0xFE) {
            start = 2;
        }
    }
    QString out;
    for (qsizetype i = start; i + 1 < bytes.size(); i += 2) {
        const auto lo = uchar(bytes.at(bigEndian ? i + 1 : i));
        const auto hi = uchar(bytes.at(bigEndian ? i : i + 1));
        out.append(QChar(char16_t(lo | (hi << 8))));
    }
    return out;
}

QMHttpPacketHeader QMHttpPacketHeader::parse(const QByteArray& text) {
    QMHttpPacketHeader header;
    // Folded lines (a continuation starts with white space) belong to the line before.
    QList<QByteArray> logical;
    for (const QByteArray& line : QMHttpPacketReader::splitLines(text)) {
        if (startsWithBlank(line) && !logical.isEmpty())
            logical.last() += ' ' + line.trimmed();
        else
            logical.append(line);
    }
    for (const QByteArray& line : std::as_const(logical))
        if (line.contains(':'))
            header.arguments.append(parseArgument(line));
    return header;
}

QList<QByteArray> QMHttpPacketReader::splitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype lf = text.indexOf('\n', from);
        if (lf < 0)
            break;
        qsizetype end = lf;
        if (end > from && text.at(end - 1) == '\r')
            --end;
        lines.append(text.mid(from, end - from));
        from = lf + 1;
    }
    lines.append(text.mid(from));
    return lines;
}

bool QMHttpPacketReader::parse(const QByteArray& input) {
    text = input;
    delimiter.clear();
    root = QMHttpPacketPart();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\r') {
            delimiter = (i + 1 < text.size() && text.at(i + 1) == '\n') ? QByteArrayLiteral("\r\n")
                                                                        : QByteArrayLiteral("\r");
            break;
        }
        if (c == '\n') {
            delimiter = QByteArrayLiteral("\n");
            break;
        }
    }
    if (delimiter.isEmpty())
        return false;
    const qsizetype split = text.indexOf(doubleLinesDelimeter());
    if (split < 0)
        return false;
    fillPart(root, text.left(split), text.mid(split + doubleLinesDelimeter().size()), 0);
    return true;
}

void QMHttpPacketReader::fillPart(QMHttpPacketPart& part, const QByteArray& headerText,
                                  const QByteArray& bodyText, int depth) {
    part.reader = this;
    part.header = QMHttpPacketHeader::parse(headerText);
    part.header.part = &part;
    part.body = bodyText;
    if (const QMHttpPacketHeaderArgument* type = part.header.argument("Content-Type")) {
        const QByteArray parameter = type->parameter("boundary=");
        if (!parameter.isEmpty())
            part.boundary = unquote(parameter.mid(parameter.indexOf('=') + 1));
    }
    // Deeper nesting than any real message is left unsplit: its body stays as it is.
    if (!part.boundary.isEmpty() && depth < kMaxDepth)
        splitMultipart(part, depth);
}

void QMHttpPacketReader::splitMultipart(QMHttpPacketPart& part, int depth) {
    const QList<QByteArray> lines = splitLines(part.body);
    auto isBoundary = [&](qsizetype i) { return lines.at(i).contains(part.boundary); };
    // The preamble before the first boundary line is not a part.
    qsizetype start = 0;
    while (start < lines.size() && !isBoundary(start))
        ++start;
    if (start == lines.size())
        return;
    ++start;
    for (qsizetype b = start; b < lines.size(); ++b) {
        if (!isBoundary(b))
            continue;
        if (b == start) {
            start = b + 1;
            continue;
        }
        QByteArray partText;
        for (qsizetype i = start; i < b; ++i)
            partText += lines.at(i) + delimiter;
        QByteArray headerText;
        QByteArray bodyText;
        if (partText.startsWith(delimiter)) {
            bodyText = partText.mid(delimiter.size()); // a part without header lines
        } else {
            const qsizetype split = partText.indexOf(doubleLinesDelimeter());
            if (split < 0)
                return;
            headerText = partText.left(split);
            bodyText = partText.mid(split + doubleLinesDelimeter().size());
        }
        QMHttpPacketPart sub;
        part.parts.append(sub);
        fillPart(part.parts.last(), headerText, bodyText, depth + 1);
        start = b + 1;
    }
}
