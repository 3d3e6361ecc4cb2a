/*
 * Turns a list of infos into one byte string and back, over QDataStream. After a header of magic,
 * version and count, each info is a map: a count, then key, type tag and value for each entry.
 * Writing and reading are mirror images that recurse through nested lists and maps, so a change to
 * one side needs the same change on the other. Writing drops single values that have no form,
 * whereas reading is all or nothing: the first bad byte found gives up the whole list.
 */
#include "Classes/messages/processing/msginfocodec.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>
#include <optional>

namespace msginfo {

namespace {

constexpr quint32 kMagic = 0x54564D51; // "TVMQ"
// decode() accepts this number alone, so raising it makes files written before unreadable as a
// whole.
constexpr quint16 kVersion = 1;
// An info's own map is depth 0 and its values depth 1. The limit keeps a damaged file from driving
// the recursion until the stack runs out.
constexpr int kMaxDepth = 8;
constexpr quint32 kMaxCount = 1u << 20;

// The numbers are stored in the file: an existing one must keep its meaning, and a new form needs
// a new number.
enum class Tag : quint8 {
    Bool = 1,
    Int = 2,
    UInt = 3,
    Double = 4,
    String = 5,
    DateTime = 6,
    Bytes = 7,
    StringList = 8,
    List = 9,
    Map = 10,
    Null = 11,
};

// The form of a value in the file; none for a type the file has no form for.
std::optional<Tag> tagOf(const QVariant& value) {
    // Widths are merged, so a short or an int is stored as a 64-bit number and comes back as
    // qlonglong. Code that reads a decoded info should convert the value, not compare its type.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Tag::Bool;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return Tag::Int;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return Tag::UInt;
    case QMetaType::Double:
    case QMetaType::Float:
        return Tag::Double;
    case QMetaType::QString:
        return Tag::String;
    case QMetaType::QDateTime:
        return Tag::DateTime;
    case QMetaType::QByteArray:
        return Tag::Bytes;
    case QMetaType::QStringList:
        return Tag::StringList;
    case QMetaType::QVariantList:
        return Tag::List;
    case QMetaType::QVariantMap:
        return Tag::Map;
    // An invalid QVariant has a form of its own, so its key survives the round trip.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Tag::Null;
    default:
        return std::nullopt;
    }
}

// Lists and maps always have a form (their own unwritable items are dropped inside them), so the answer
// needs no walk through the value.
bool writable(const QVariant& value, int depth) {
    // The same limit as in readValue(), so nothing is written that would be refused for its depth
    // later.
    return depth <= kMaxDepth && tagOf(value).has_value();
}

void writeValue(QDataStream& out, const QVariant& value, int depth);

// The count comes first, so a value that cannot be written is dropped with its key. Everything goes
// straight into the one stream: the queue file is rewritten after every block, and a buffer per entry
// made that the cost of the whole backlog.
void writeMap(QDataStream& out, const QVariantMap& map, int depth) {
    // Both loops must apply the same test, or the reader loses its place. With three entries, one
    // of them a QUrl, the count is 2 and two entries follow.
    quint32 count = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        count += writable(it.value(), depth + 1) ? 1 : 0;
    }
    out << count;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (writable(it.value(), depth + 1)) {
            out << it.key();
            writeValue(out, it.value(), depth + 1);
        }
    }
}

// `value` is writable at `depth`.
void writeValue(QDataStream& out, const QVariant& value, int depth) {
    // Dereferenced unchecked: callers must have asked writable() first.
    const Tag tag = *tagOf(value);
    out << quint8(tag);
    switch (tag) {
    case Tag::Bool:
        out << value.toBool();
        return;
    case Tag::Int:
        out << qint64(value.toLongLong());
        return;
    case Tag::UInt:
        out << quint64(value.toULongLong());
        return;
    case Tag::Double:
        out << value.toDouble();
        return;
    case Tag::String:
        out << value.toString();
        return;
    case Tag::DateTime: {
        const QDateTime time = value.toDateTime();
        // The flag lets an invalid time come back invalid. The number is written either way, so
        // the form has a fixed length. Just the moment is kept, not the time zone.
        out << quint8(time.isValid()) << qint64(time.isValid() ? time.toMSecsSinceEpoch() : 0);
        return;
    }
    case Tag::Bytes:
        out << value.toByteArray();
        return;
    case Tag::StringList:
        out << value.toStringList();
        return;
    case Tag::List: {
        const QVariantList list = value.toList();
        // A dropped item leaves no gap: the list 1, QUrl, 3 comes back as 1, 3.
        quint32 count = 0;
        for (const QVariant& item : list) {
            count += writable(item, depth + 1) ? 1 : 0;
        }
        out << count;
        for (const QVariant& item : list) {
            if (writable(item, depth + 1)) {
                writeValue(out, item, depth + 1);
            }
        }
        return;
    }
    case Tag::Map:
        // The depth is passed on unchanged because writeMap() adds the one for its entries itself.
        writeMap(out, value.toMap(), depth);
        return;
    case Tag::Null:
        return;
    }
}

bool readValue(QDataStream& in, QVariant& value, int depth);

bool readMap(QDataStream& in, QVariantMap& map, int depth) {
    quint32 count = 0;
    in >> count;
    // A read past the end leaves the count at 0, so without the status check a file cut off here
    // would pass for an empty map.
    if (in.status() != QDataStream::Ok || count > kMaxCount) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        in >> key;
        QVariant value;
        if (in.status() != QDataStream::Ok || !readValue(in, value, depth + 1)) {
            return false;
        }
        map.insert(key, value);
    }
    return true;
}

bool readValue(QDataStream& in, QVariant& value, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    quint8 tag = 0;
    in >> tag;
    // Any byte may be cast to Tag, as its underlying type is fixed; unknown numbers, and the 0
    // left by a failed read, end in the default case.
    switch (Tag(tag)) {
    case Tag::Bool: {
        bool v = false;
        in >> v;
        value = v;
        break;
    }
    case Tag::Int: {
        qint64 v = 0;
        in >> v;
        value = qlonglong(v);
        break;
    }
    case Tag::UInt: {
        quint64 v = 0;
        in >> v;
        value = qulonglong(v);
        break;
    }
    case Tag::Double: {
        double v = 0;
        in >> v;
        value = v;
        break;
    }
    case Tag::String: {
        QString v;
        in >> v;
        value = v;
        break;
    }
    case Tag::DateTime: {
        quint8 valid = 0;
        qint64 ms = 0;
        in >> valid >> ms;
        // Restored in UTC whatever zone it had; it is still the same moment, so compare() orders
        // it as before.
        value = valid ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
        break;
    }
    case Tag::Bytes: {
        QByteArray v;
        in >> v;
        value = v;
        break;
    }
    case Tag::StringList: {
        QStringList v;
        in >> v;
        value = v;
        break;
    }
    case Tag::List: {
        quint32 count = 0;
        in >> count;
        if (in.status() != QDataStream::Ok || count > kMaxCount) {
            return false;
        }
        QVariantList list;
        for (quint32 i = 0; i < count; ++i) {
            QVariant item;
            if (!readValue(in, item, depth + 1)) {
                return false;
            }
            list.append(item);
        }
        value = list;
        break;
    }
    case Tag::Map: {
        QVariantMap map;
        if (!readMap(in, map, depth)) {
            return false;
        }
        value = map;
        break;
    }
    case Tag::Null:
        value = QVariant();
        break;
    default:
        return false;
    }
    // One check is enough for the simple forms above, because the stream keeps its first error.
    return in.status() == QDataStream::Ok;
}

} // namespace

QByteArray encode(const QList<Info>& infos) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins how Qt lays out strings, byte arrays and lists. decode() must set the same version, or
    // the bytes are read differently.
    out.setVersion(QDataStream::Qt_4_8);
    out << kMagic << kVersion << quint32(infos.size());
    for (const Info& info : infos) {
        writeMap(out, info, 0);
    }
    return bytes;
}

std::optional<QList<Info>> decode(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_8);
    quint32 magic = 0;
    quint16 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || count > kMaxCount) {
        return std::nullopt;
    }
    QList<Info> infos;
    for (quint32 i = 0; i < count; ++i) {
        Info info;
        if (!readMap(in, info, 0)) {
            return std::nullopt;
        }
        infos.append(info);
    }
    // Left-over bytes mean that the count and the contents disagree, so the list is refused rather
    // than returned in part.
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return infos;
}

} // namespace msginfo
