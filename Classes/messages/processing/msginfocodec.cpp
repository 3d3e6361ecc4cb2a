#include "Classes/messages/processing/msginfocodec.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

namespace msginfo {

namespace {

constexpr quint32 kMagic = 0x54564D51; // "TVMQ"
constexpr quint16 kVersion = 1;
constexpr int kMaxDepth = 8;
constexpr quint32 kMaxCount = 1u << 20;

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

bool writeValue(QDataStream& out, const QVariant& value, int depth);

void writeMap(QDataStream& out, const QVariantMap& map, int depth) {
    QList<QPair<QString, QVariant>> kept;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        kept.append({it.key(), it.value()});
    }
    // Count first, so a value that cannot be written is dropped with its key.
    QByteArray body;
    QDataStream bodyOut(&body, QIODevice::WriteOnly);
    bodyOut.setVersion(QDataStream::Qt_4_8);
    quint32 written = 0;
    for (const auto& [key, value] : kept) {
        QByteArray one;
        QDataStream oneOut(&one, QIODevice::WriteOnly);
        oneOut.setVersion(QDataStream::Qt_4_8);
        oneOut << key;
        if (writeValue(oneOut, value, depth + 1)) {
            body += one;
            ++written;
        }
    }
    out << written;
    out.writeRawData(body.constData(), int(body.size()));
}

bool writeValue(QDataStream& out, const QVariant& value, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out << quint8(Tag::Bool) << value.toBool();
        return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        out << quint8(Tag::Int) << qint64(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        out << quint8(Tag::UInt) << quint64(value.toULongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        out << quint8(Tag::Double) << value.toDouble();
        return true;
    case QMetaType::QString:
        out << quint8(Tag::String) << value.toString();
        return true;
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        out << quint8(Tag::DateTime) << quint8(time.isValid())
            << qint64(time.isValid() ? time.toMSecsSinceEpoch() : 0);
        return true;
    }
    case QMetaType::QByteArray:
        out << quint8(Tag::Bytes) << value.toByteArray();
        return true;
    case QMetaType::QStringList:
        out << quint8(Tag::StringList) << value.toStringList();
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QByteArray body;
        QDataStream bodyOut(&body, QIODevice::WriteOnly);
        bodyOut.setVersion(QDataStream::Qt_4_8);
        quint32 written = 0;
        for (const QVariant& item : list) {
            written += writeValue(bodyOut, item, depth + 1) ? 1 : 0;
        }
        out << quint8(Tag::List) << written;
        out.writeRawData(body.constData(), int(body.size()));
        return true;
    }
    case QMetaType::QVariantMap:
        out << quint8(Tag::Map);
        writeMap(out, value.toMap(), depth);
        return true;
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out << quint8(Tag::Null);
        return true;
    default:
        return false;
    }
}

bool readValue(QDataStream& in, QVariant& value, int depth);

bool readMap(QDataStream& in, QVariantMap& map, int depth) {
    quint32 count = 0;
    in >> count;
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
    return in.status() == QDataStream::Ok;
}

} // namespace

QByteArray encode(const QList<Info>& infos) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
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
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return infos;
}

} // namespace msginfo
