// A quick reader of the fields of a node's stored form, as the contact-list file holds them: big-endian
// numbers, strings as UTF-16 after their byte length, byte arrays after their length, 0xFFFFFFFF for a
// null one, and each class level of an object as one byte array. It reads well-formed data only: a field
// that runs past the end of its level, an odd string length or an empty level makes it fail, and the
// caller then reads the same bytes with the general stream, whose reading of damaged or older data
// stands. Any thread; one reader a byte range, which must outlive it.
#pragma once

#include "qmlib/qm/qmtypes.h"

#include <QtEndian>
#include <bit>
#include <cstring>

class StoredFields {
public:
    explicit StoredFields(const QMByteArray& bytes)
        : at_(bytes.constData()), end_(bytes.constData() + bytes.size()) {}

    // False once a read failed; every later read fails too.
    bool ok() const { return ok_; }
    // The bytes not read yet, without a copy (valid while the reader's range is).
    QMByteArray rest() const { return QMByteArray::fromRawData(at_, end_ - at_); }

    // The next byte array as the reader of its own range: an object's class level, or a stored child.
    StoredFields level() {
        quint32 size = 0;
        read(size);
        const char* start = ok_ && size != 0 && size != kNull ? take(size) : fail();
        return start ? StoredFields(start, start + size) : StoredFields(nullptr, nullptr, false);
    }

    void read(quint32& v) {
        if (const char* p = take(4))
            v = qFromBigEndian<quint32>(p);
    }
    void read(qint32& v) {
        if (const char* p = take(4))
            v = qFromBigEndian<qint32>(p);
    }
    void read(quint8& v) {
        if (const char* p = take(1))
            v = quint8(*p);
    }
    void read(bool& v) {
        if (const char* p = take(1))
            v = *p != 0;
    }
    void read(double& v) {
        if (const char* p = take(8))
            v = std::bit_cast<double>(qFromBigEndian<quint64>(p));
    }
    // The stream's dates before its version 5.0: the Julian day, 0 for a null date.
    void read(QMDate& v) {
        quint32 day = 0;
        read(day);
        if (ok_)
            v = day ? QMDate::fromJulianDay(day) : QMDate();
    }
    void read(QMString& v) {
        quint32 size = 0;
        read(size);
        if (!ok_)
            return;
        if (size == kNull) {
            v = QMString();
        } else if (size == 0) {
            v = QMString(QLatin1StringView("")); // empty, not null: as the stream reads it
        } else if (size % 2 != 0) {
            fail();
        } else if (const char* p = take(size)) {
            QMString s(qsizetype(size / 2), Qt::Uninitialized);
            qFromBigEndian<quint16>(p, qsizetype(size / 2), s.data());
            v = std::move(s);
        }
    }
    void read(QMByteArray& v) {
        quint32 size = 0;
        read(size);
        if (!ok_)
            return;
        if (size == kNull) {
            v = QMByteArray();
        } else if (size == 0) {
            QMByteArray empty; // empty, not null: as the stream reads it
            empty.resize(0);
            v = std::move(empty);
        } else if (const char* p = take(size)) {
            v = QMByteArray(p, qsizetype(size));
        }
    }

private:
    static constexpr quint32 kNull = 0xFFFFFFFF;

    StoredFields(const char* at, const char* end, bool ok = true) : at_(at), end_(end), ok_(ok) {}
    const char* fail() {
        ok_ = false;
        return nullptr;
    }
    const char* take(quint32 size) {
        if (!ok_ || quint64(end_ - at_) < size)
            return fail();
        const char* p = at_;
        at_ += size;
        return p;
    }

    const char* at_;
    const char* end_;
    bool ok_ = true;
};
