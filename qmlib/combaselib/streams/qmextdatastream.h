// Serialization of core objects. One routine per class, serialize(QMExtDataStream&), both writes and
// reads: it writes when the stream was opened for writing and reads otherwise. Each class level lives in
// a byte array of its own, so a level can gain fields at its end without disturbing the others; there
// is no magic number and no version. Stream format: Qt 4.8 data stream (version 12), big-endian.
// Truncated data reads as zero or empty values; use ok() to learn of it. One thread at a time.
//
//     void MyClass::serialize(QMExtDataStream& s)
//     {
//         QMExtDataStreamSerializer<MyBase> level(s, this); // MyBase's levels first, then ours
//         level.stream().serialize(count_);
//         level.stream().serialize(name_);
//     }
#pragma once

#include "qmlib/qm/qmtypes.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>

class QMExtDataStream;

// Base of every persistable class.
class QMExtDataStreamBase {
public:
    virtual ~QMExtDataStreamBase() = default;
    // Writes or reads this object's levels. Empty in the base.
    virtual void serialize(QMExtDataStream&) {}
};

class QMExtDataStream : public QDataStream {
public:
    QMExtDataStream();
    // A stream over existing bytes, opened for reading.
    explicit QMExtDataStream(const QByteArray& bytes);
    ~QMExtDataStream();

    void setOpenAllowed(bool allowed) { openAllowed_ = allowed; }
    // mode: QIODevice::ReadOnly (1) or WriteOnly (2). False when opening is not allowed or fails.
    bool open(QIODevice::OpenMode mode);
    bool open(int mode) { return open(QIODevice::OpenMode(mode)); }
    // The bytes of the internal buffer (what was written).
    QByteArray buffer() const;
    bool isWriting() const;
    // False once a read ran past the end or met damaged data.
    bool ok() const { return status() == QDataStream::Ok; }

    void serialize(int& v) { field(v); }
    void serialize(unsigned int& v) { field(v); }
    void serialize(bool& v) { field(v); }
    void serialize(unsigned char& v) { field(v); }
    void serialize(double& v) { field(v); }
    void serialize(QString& v) { field(v); }
    void serialize(QByteArray& v) { field(v); }
    void serialize(QDate& v) { field(v); }
    void serialize(quint16& v) { field(v); }
    void serialize(qint64& v) { field(v); }
    // An embedded object: one byte array holding all its levels.
    void serialize(QMExtDataStreamBase& object);
    // A list field of value objects: one byte array holding the count and the elements' levels.
    template <typename T>
    void serialize(QList<T>& list);
    // An enumeration held as Stored (unsigned int everywhere).
    template <typename Stored, typename Enum>
    void serializeAs(Enum& value) {
        Stored stored = static_cast<Stored>(value);
        field(stored);
        if (!isWriting())
            value = static_cast<Enum>(stored);
    }

    // An object's levels as one byte array: written in place, read through a stream of its own.
    void writeObject(QMExtDataStreamBase& object);
    void readObject(QMExtDataStreamBase& object);

    // A byte array written in place while writing: its length goes first and is filled in at the end,
    // so whatever is written between the two calls is that array's content.
    qint64 beginBytes();
    void endBytes(qint64 start);

private:
    template <typename V>
    void field(V& v) {
        if (isWriting())
            *this << v;
        else
            *this >> v;
    }
    QBuffer buffer_;
    bool openAllowed_ = false;
    bool openResult_ = false;
};

// Shared by every instance: the level's start and end.
namespace qmext_detail {
void beginLevel(QMExtDataStream& outer, qint64& start, std::unique_ptr<QMExtDataStream>& inner);
void endLevel(QMExtDataStream& outer, qint64 start, std::unique_ptr<QMExtDataStream>& inner);
} // namespace qmext_detail

// Scope object of one class level (Base = the direct base class of the class being serialized). Its
// constructor runs Base's levels and reads this level's byte array; its destructor ends the level. Create
// it first in serialize and let it end with serialize. A level being written goes straight into the outer
// stream's buffer, its length filled in when it ends; a level being read has a stream of its own.
template <typename Base>
class QMExtDataStreamSerializer {
public:
    template <typename Self>
    QMExtDataStreamSerializer(QMExtDataStream& outer, Self* self) : outer_(outer) {
        if constexpr (!std::is_same_v<Base, QMExtDataStreamBase>)
            self->Base::serialize(outer);
        qmext_detail::beginLevel(outer_, start_, inner_);
    }
    ~QMExtDataStreamSerializer() { qmext_detail::endLevel(outer_, start_, inner_); }
    QMExtDataStreamSerializer(const QMExtDataStreamSerializer&) = delete;
    QMExtDataStreamSerializer& operator=(const QMExtDataStreamSerializer&) = delete;

    // The stream of this level's own fields.
    QMExtDataStream& stream() { return inner_ ? *inner_ : outer_; }

private:
    QMExtDataStream& outer_;
    qint64 start_ = -1;
    std::unique_ptr<QMExtDataStream> inner_;
};

// One object to bytes (empty when the stream could not open) and back.
QByteArray objectToByteArray(QMExtDataStreamBase& object);
// Returns false when the bytes were truncated or damaged (fields read so far are kept).
bool objectFromByteArray(QMExtDataStreamBase& object, const QByteArray& bytes);

// A list of values: int count, then each element's levels.
template <typename T>
QByteArray tlistToByteArray(QList<T> list) {
    QMExtDataStream s;
    s.setOpenAllowed(true);
    if (!s.open(QIODevice::WriteOnly))
        return {};
    int count = int(list.size());
    s.serialize(count);
    for (T& item : list)
        item.serialize(s);
    return s.buffer();
}

// Reads the count N; when N > 0, up to N elements while data is left.
template <typename T>
QList<T> tlistFromByteArray(const QByteArray& bytes) {
    QList<T> result;
    QMExtDataStream s(bytes);
    int count = 0;
    s.serialize(count);
    for (int i = 0; i < count && !s.atEnd() && s.ok(); ++i) {
        T item;
        item.serialize(s);
        result.append(item);
    }
    return result;
}

// A list of pointers to persistable objects, same layout.
QByteArray plistToByteArray(const QList<QMExtDataStreamBase*>& list);
template <typename T>
QByteArray tplistToByteArray(const QList<T*>& list) {
    QList<QMExtDataStreamBase*> base;
    for (T* item : list)
        base.append(item);
    return plistToByteArray(base);
}
// Reads the count N; up to N elements, each made by the factory, while data is left; stops when the
// factory returns null. The caller owns the elements.
QList<QMExtDataStreamBase*> plistFromByteArray(const QByteArray& bytes,
                                               const std::function<QMExtDataStreamBase*()>& factory);
template <typename T>
QList<T*> tplistFromByteArray(const QByteArray& bytes, const std::function<T*()>& factory) {
    QList<T*> result;
    for (QMExtDataStreamBase* item :
         plistFromByteArray(bytes, [&]() -> QMExtDataStreamBase* { return factory(); }))
        result.append(static_cast<T*>(item));
    return result;
}

template <typename T>
void QMExtDataStream::serialize(QList<T>& list) {
    if (isWriting()) {
        QByteArray bytes = tlistToByteArray(list);
        *this << bytes;
    } else {
        QByteArray bytes;
        *this >> bytes;
        list = tlistFromByteArray<T>(bytes);
    }
}
