#include "qmlib/combaselib/streams/qmextdatastream.h"

QMExtDataStream::QMExtDataStream() {
    setVersion(kQMDataStreamVersion);
}

QMExtDataStream::QMExtDataStream(const QByteArray& bytes) {
    setVersion(kQMDataStreamVersion);
    buffer_.setData(bytes);
    openAllowed_ = true;
    open(QIODevice::ReadOnly);
}

QMExtDataStream::~QMExtDataStream() {
    setDevice(nullptr);
}

bool QMExtDataStream::open(QIODevice::OpenMode mode) {
    if (!openAllowed_)
        return false;
    if (buffer_.isOpen())
        buffer_.close();
    openResult_ = buffer_.open(mode);
    if (openResult_)
        setDevice(&buffer_);
    return openResult_;
}

QByteArray QMExtDataStream::buffer() const {
    return buffer_.data();
}

bool QMExtDataStream::isWriting() const {
    return device() && (device()->openMode() & QIODevice::WriteOnly);
}

void QMExtDataStream::serialize(QMExtDataStreamBase& object) {
    if (isWriting())
        writeObject(object);
    else
        readObject(object);
}

void QMExtDataStream::writeObject(QMExtDataStreamBase& object) {
    const qint64 start = beginBytes();
    object.serialize(*this);
    endBytes(start);
}

void QMExtDataStream::readObject(QMExtDataStreamBase& object) {
    QByteArray bytes;
    *this >> bytes;
    objectFromByteArray(object, bytes);
}

namespace {
// The length that the data stream writes for a null byte array, with no bytes after it.
constexpr quint32 kNullBytesLength = 0xffffffff;
} // namespace

qint64 QMExtDataStream::beginBytes() {
    const qint64 start = device()->pos();
    *this << quint32(0);
    return start;
}

void QMExtDataStream::endBytes(qint64 start) {
    QIODevice* out = device();
    const qint64 end = out->pos();
    const qint64 length = end - start - qint64(sizeof(quint32));
    out->seek(start);
    // Nothing written reads back as what a null byte array is written as.
    *this << (length == 0 ? kNullBytesLength : quint32(length));
    out->seek(end);
}

namespace qmext_detail {

void beginLevel(QMExtDataStream& outer, qint64& start, std::unique_ptr<QMExtDataStream>& inner) {
    if (outer.isWriting()) {
        // The level's fields are written where its byte array goes: no buffer of its own to copy from.
        start = outer.beginBytes();
        return;
    }
    QByteArray blob;
    outer >> blob;
    // A read level reads through the inner stream's own buffer: one device less per level, which
    // counts when a stored contact list makes thousands of them at start.
    inner = std::make_unique<QMExtDataStream>(blob);
}

void endLevel(QMExtDataStream& outer, qint64 start, std::unique_ptr<QMExtDataStream>& inner) {
    // A level that asks for more fields than were stored reads them as zero: older files lack the
    // fields added since, so that is not an error of the outer stream.
    if (inner) {
        inner.reset();
        return;
    }
    outer.endBytes(start);
}

} // namespace qmext_detail

QByteArray objectToByteArray(QMExtDataStreamBase& object) {
    QMExtDataStream s;
    s.setOpenAllowed(true);
    if (!s.open(QIODevice::WriteOnly))
        return {};
    object.serialize(s);
    return s.buffer();
}

bool objectFromByteArray(QMExtDataStreamBase& object, const QByteArray& bytes) {
    QMExtDataStream s(bytes);
    object.serialize(s);
    return s.ok();
}

QByteArray plistToByteArray(const QList<QMExtDataStreamBase*>& list) {
    QMExtDataStream s;
    s.setOpenAllowed(true);
    if (!s.open(QIODevice::WriteOnly))
        return {};
    int count = int(list.size());
    s.serialize(count);
    for (QMExtDataStreamBase* item : list)
        if (item)
            item->serialize(s);
    return s.buffer();
}

QList<QMExtDataStreamBase*> plistFromByteArray(const QByteArray& bytes,
                                               const std::function<QMExtDataStreamBase*()>& factory) {
    QList<QMExtDataStreamBase*> result;
    QMExtDataStream s(bytes);
    int count = 0;
    s.serialize(count);
    for (int i = 0; i < count && !s.atEnd() && s.ok(); ++i) {
        QMExtDataStreamBase* item = factory ? factory() : nullptr;
        if (!item)
            break;
        item->serialize(s);
        result.append(item);
    }
    return result;
}
