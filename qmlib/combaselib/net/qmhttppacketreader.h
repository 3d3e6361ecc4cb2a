// A small reader for mail-like text: header lines, an empty line, a body, and sub-parts when the
// Content-Type names a boundary. Folded header lines are joined, a quoted boundary is unquoted, the
// preamble before the first boundary is skipped, and nesting is capped at kMaxDepth. Values and bodies
// stay bytes. One reader per text, one thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QMHttpPacketPart;
class QMHttpPacketReader;

class QMHttpPacketHeaderArgument {
public:
    virtual ~QMHttpPacketHeaderArgument() = default;
    // The element of values that contains key (whole, "boundary=XYZ"), or empty.
    QByteArray parameter(const QByteArray& key) const;

    QByteArray name;          // before the first ":", as it stands
    QList<QByteArray> values; // after it, split at ";", each trimmed
};

class QMHttpPacketHeader {
public:
    virtual ~QMHttpPacketHeader() = default;
    // The first argument of that name (case matters), or null.
    const QMHttpPacketHeaderArgument* argument(const QByteArray& name) const;
    // Its first value, or defaultValue.
    QByteArray value(const QByteArray& name, const QByteArray& defaultValue = {}) const;
    // The value with "=?UTF-16LE?B?...?=" encoded words decoded; a plain value as UTF-8 text.
    QString decodedValue(const QByteArray& name) const;
    // Parses header lines (folded continuation lines are joined to the line before).
    static QMHttpPacketHeader parse(const QByteArray& text);

    QList<QMHttpPacketHeaderArgument> arguments;
    QByteArray text;
    QMHttpPacketPart* part = nullptr;
};

class QMHttpPacketPart {
public:
    QMHttpPacketPart() = default;
    // Copies every field; the copy's header points at the copy.
    QMHttpPacketPart(const QMHttpPacketPart& other)
        : header(other.header), body(other.body), reader(other.reader), boundary(other.boundary),
          parts(other.parts) {
        header.part = this;
    }
    QMHttpPacketPart& operator=(const QMHttpPacketPart& other) {
        header = other.header;
        header.part = this;
        body = other.body;
        reader = other.reader;
        boundary = other.boundary;
        parts = other.parts;
        return *this;
    }
    virtual ~QMHttpPacketPart() = default;

    QMHttpPacketHeader header;
    QByteArray body;
    QMHttpPacketReader* reader = nullptr;
    QByteArray boundary;
    QList<QMHttpPacketPart> parts;
};

class QMHttpPacketReader {
public:
    static constexpr int kMaxDepth = 16;
    virtual ~QMHttpPacketReader() = default;

    // False when the text has no line break or no empty line after the header (root stays empty).
    bool parse(const QByteArray& text);
    QByteArray doubleLinesDelimeter() const { return delimiter + delimiter; }
    // Lines of a text without their CR LF, CR-free; a trailing line break gives a last empty line.
    static QList<QByteArray> splitLines(const QByteArray& text);

    QByteArray text;
    QByteArray delimiter;
    QMHttpPacketPart root;

private:
    void fillPart(QMHttpPacketPart& part, const QByteArray& headerText, const QByteArray& bodyText,
                  int depth);
    void splitMultipart(QMHttpPacketPart& part, int depth);
};
