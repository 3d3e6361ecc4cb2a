// Property lists that a parser must survive, made byte by byte: binary lists of hand-laid objects and
// references, and XML nested without end.
#pragma once

#include <QByteArray>
#include <QList>
#include <algorithm>

namespace tivra::test {

// A binary property list of `objects` (each object's bytes, references as one-byte object numbers),
// the first one its root.
inline QByteArray binaryList(const QList<QByteArray>& objects) {
    QByteArray out("bplist00");
    QByteArray offsets;
    for (const QByteArray& object : objects) {
        offsets.append(char(out.size()));
        out.append(object);
    }
    const qsizetype table = out.size();
    out.append(offsets);
    QByteArray trailer(6, '\0');
    trailer.append(char(1)).append(char(1)); // offsets and references take one byte each
    const auto number = [&](quint64 value) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            trailer.append(char((value >> shift) & 0xFF));
        }
    };
    number(quint64(objects.size()));
    number(0);
    number(quint64(table));
    return out + trailer;
}

// An array object of the given object numbers (fewer than 256).
inline QByteArray arrayOf(const QList<int>& refs) {
    QByteArray object(1, char(0xA0 | std::min<qsizetype>(refs.size(), 15)));
    if (refs.size() >= 15) {
        object.append(char(0x10)).append(char(refs.size())); // the count follows as a one-byte number
    }
    for (const int ref : refs) {
        object.append(char(ref));
    }
    return object;
}

// `levels` arrays, each holding `fanout` references to the next, over one number: a file of a few
// hundred bytes whose tree has fanout^levels leaves.
inline QByteArray expandingBinaryList(int levels, int fanout) {
    QList<QByteArray> objects;
    for (int level = 0; level < levels; ++level) {
        objects << arrayOf(QList<int>(fanout, level + 1));
    }
    objects << QByteArray("\x10\x01", 2);
    return binaryList(objects);
}

// An XML property list of `depth` arrays, one inside the other.
inline QByteArray deepXmlList(int depth) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") +
           QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) +
           QByteArray("</plist>\n");
}

} // namespace tivra::test
