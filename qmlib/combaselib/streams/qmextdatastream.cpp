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
    *this << objectToByteArray(object);
}

void QMExtDataStream::readObject(QMExtDataStreamBase& object) {
    QByteArray bytes;
    *this >> bytes;
    objectFromByteArray(object, bytes);
}

namespace qmext_detail {

namespace {
// The outer device's read and write bits only (a buffer opened for writing also carries Truncate).
QIODevice::OpenMode levelMode(const QMExtDataStream& outer) {
    if (!outer.device())
        return QIODevice::ReadOnly;
    return outer.device()->openMode() & QIODevice::ReadWrite;
}
} // namespace

void beginLevel(QMExtDataStream& outer, QByteArray& blob, std::unique_ptr<QBuffer>& buffer,
                std::unique_ptr<QMExtDataStream>& inner) {
    QIODevice::OpenMode mode = levelMode(outer);
    if (mode == QIODevice::ReadOnly) {
        outer >> blob;
        // A read level reads through the inner stream's own buffer: one device less per level, which
        // counts when a stored contact list makes thousands of them at start.
        inner = std::make_unique<QMExtDataStream>(blob);
        return;
    }
    if (!(mode & QIODevice::ReadWrite))
        mode = QIODevice::ReadWrite;
    buffer = std::make_unique<QBuffer>(&blob);
    buffer->open(mode);
    inner = std::make_unique<QMExtDataStream>();
    inner->setDevice(buffer.get());
}

void endLevel(QMExtDataStream& outer, QByteArray& blob, std::unique_ptr<QBuffer>& buffer,
              std::unique_ptr<QMExtDataStream>& inner) {
    // A level that asks for more fields than were stored reads them as zero: older files lack the
    // fields added since, so that is not an error of the outer stream.
    inner->setDevice(nullptr);
    inner.reset();
    buffer.reset();
    if (levelMode(outer) == QIODevice::WriteOnly)
        outer << blob;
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
