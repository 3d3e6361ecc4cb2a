/*
 * Packs and unpacks binary protocol data through one cursor, position_, and one counter, length_,
 * whose meaning depends on the direction: while writing it counts the bytes before the cursor,
 * while reading the bytes left after it. Writers end in writeRaw, which makes room and records
 * failures; fixed-size readers go through take, which refuses to pass the end. A stream either
 * owns its malloc buffer or borrows memory that must outlive it. The TLV classes build typed
 * records and lists of them on top, and two converters handle Windows-1251 text.
 */
#include "qmlib/combaselib/streams/qmbytesstream.h"

#include <algorithm>

#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Windows-1251, 0x80-0xBF (0xC0-0xFF are U+0410-U+044F).
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

constexpr char16_t kParagraphSeparator = 0x2029;

} // namespace

// CR LF, a lone CR and a lone LF each become one U+2029, so the bytes 0D 0A 0A give two separators
// and the result can be shorter than the input.
QString fromWindows1251(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uchar>(bytes.at(i));
        if (b == 0x0D) {
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
            out.append(QChar(kParagraphSeparator));
        } else if (b == 0x0A) {
            out.append(QChar(kParagraphSeparator));
        } else if (b < 0x80) {
            out.append(QChar(b));
        } else if (b < 0xC0) {
            out.append(QChar(kCp1251High[b - 0x80]));
        } else {
            // The upper quarter is one unbroken run, so no table is needed: 0xE0 gives 0x0410 +
            // 0x20 = U+0430.
            out.append(QChar(char16_t(0x0410 + (b - 0xC0))));
        }
    }
    return out;
}

// All or nothing: a single character without a Windows-1251 byte makes the whole result nullopt,
// while an empty text gives an empty array. U+2029 has no such byte, so text with separators from
// fromWindows1251 does not convert back as it is.
std::optional<QByteArray> toWindows1251(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
        } else if (u >= 0x0410 && u <= 0x044F) {
            out.append(char(0xC0 + (u - 0x0410)));
        } else {
            const char16_t* end = kCp1251High + 64;
            const char16_t* at = std::find(kCp1251High, end, u);
            // U+FFFD stands in the table as the filler for 0x98; without the second test it would
            // be found there and written as that byte.
            if (at == end || u == 0xFFFD) {
                return std::nullopt;
            }
            out.append(char(0x80 + (at - kCp1251High)));
        }
    }
    return out;
}

// ---- QMBytesStream ----

QMBytesStream::QMBytesStream(const uchar* data, int length)
    : position_(const_cast<uchar*>(data)), length_(data ? std::max(length, 0) : 0), capacity_(length_),
      borrowed_(true) {}

// Makes a view, not a copy: the array must stay alive and unchanged for as long as the stream is
// used.
QMBytesStream::QMBytesStream(const QByteArray& bytes)
    : QMBytesStream(reinterpret_cast<const uchar*>(bytes.constData()), int(bytes.size())) {}

QMBytesStream::QMBytesStream(const QByteArray* bytes)
    : QMBytesStream(bytes ? reinterpret_cast<const uchar*>(bytes->constData()) : nullptr,
                    bytes ? int(bytes->size()) : 0) {}

QMBytesStream::QMBytesStream(int capacity)
    : capacity_(std::max(capacity, 0)), growStep_(std::max(capacity, 0)) {
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failed allocation.
    ownBuffer_ = static_cast<uchar*>(std::malloc(size_t(std::max(capacity_, 1))));
    if (!ownBuffer_) {
        capacity_ = 0;
        writeFailed_ = true;
    }
    position_ = ownBuffer_;
}

// Allocates nothing; the first write gets its buffer from grow, where realloc of a null pointer
// acts as malloc.
QMBytesStream::QMBytesStream(NoBuffer, int growStep) : growStep_(growStep) {}

// The copy shares the buffer but never frees it. It becomes invalid when the owner is destroyed,
// or when the owner grows and realloc moves the block.
QMBytesStream::QMBytesStream(const QMBytesStream& other)
    : position_(other.position_), length_(other.length_), capacity_(other.capacity_),
      growStep_(other.growStep_), ownBuffer_(other.ownBuffer_), borrowed_(true),
      itemCount_(other.itemCount_) {}

QMBytesStream::~QMBytesStream() {
    if (!borrowed_)
        std::free(ownBuffer_);
}

// Called only through reserve, which keeps borrowed streams out: reallocating a shared buffer
// would leave its owner with a dead pointer.
bool QMBytesStream::grow(int shortfall) {
    if (growStep_ <= 0)
        growStep_ = 100;
    // Rounds up to whole steps and always exceeds the shortfall. With a step of 100, a shortfall
    // of 4 adds 100 bytes and one of 100 adds 200.
    const qint64 steps = qint64(shortfall) / growStep_ + 1;
    const qint64 newCapacity = qint64(capacity_) + steps * growStep_;
    if (newCapacity > std::numeric_limits<int>::max())
        return false;
    auto* grown = static_cast<uchar*>(std::realloc(ownBuffer_, size_t(newCapacity)));
    if (!grown)
        return false; // the old buffer and the stream stay as they were
    ownBuffer_ = grown;
    capacity_ = int(newCapacity);
    // realloc may have moved the block, so the write cursor is rebuilt from length_.
    position_ = ownBuffer_ + length_;
    return true;
}

bool QMBytesStream::reserve(int n) {
    if (n < 0)
        return false;
    // A read view, or a borrowed copy, must not reallocate a buffer it does not own.
    if (borrowed_ && qint64(length_) + n > capacity_)
        return false;
    while (qint64(length_) + n > capacity_) {
        const qint64 shortfall = qint64(length_) + n - capacity_;
        if (shortfall > std::numeric_limits<int>::max() || !grow(int(shortfall))) {
            writeFailed_ = true;
            return false;
        }
    }
    return true;
}

// Writes the whole block or nothing. A zero length succeeds without touching the buffer, so data
// may then be null.
bool QMBytesStream::writeRaw(const char* data, int length) {
    if (length <= 0)
        return length == 0;
    if (!reserve(length)) {
        writeFailed_ = true;
        return false;
    }
    std::memcpy(position_, data, size_t(length));
    position_ += length;
    length_ += length;
    return true;
}

bool QMBytesStream::writeUInt8(quint8 v) {
    return writeRaw(reinterpret_cast<const char*>(&v), 1);
}

bool QMBytesStream::writeUInt32(quint32 v) {
    uchar b[4];
    qToLittleEndian(v, b);
    return writeRaw(reinterpret_cast<const char*>(b), 4);
}

bool QMBytesStream::writeUInt32BE(quint32 v) {
    uchar b[4];
    qToBigEndian(v, b);
    return writeRaw(reinterpret_cast<const char*>(b), 4);
}

bool QMBytesStream::writeUInt16BE(quint16 v) {
    uchar b[2];
    qToBigEndian(v, b);
    return writeRaw(reinterpret_cast<const char*>(b), 2);
}

bool QMBytesStream::writeBytes(const QByteArray& bytes) {
    return writeRaw(bytes.constData(), int(bytes.size()));
}

bool QMBytesStream::writeUtf16(const QString& text) {
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian(text.at(i).unicode(), bytes.data() + 2 * i);
    return writeBytes(bytes);
}

// Writes one byte per UTF-16 unit, with '?' for units above 0xFF, so the prefix can be
// text.size(). Like the other LPS writers it raises itemCount_, which writeNested later sends.
bool QMBytesStream::writeLPS(const QString& text) {
    QByteArray latin(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        latin[i] = u > 0xFF ? '?' : char(u);
    }
    const bool ok = writeUL(quint32(text.size())) && writeBytes(latin);
    ++itemCount_;
    return ok;
}

bool QMBytesStream::writeLPSUtf8(const QString& text) {
    return writeLPSBytes(text.toUtf8());
}

bool QMBytesStream::writeLPSBytes(const QByteArray& bytes) {
    const bool ok = writeUL(quint32(bytes.size())) && writeBytes(bytes);
    ++itemCount_;
    return ok;
}

// The prefix counts bytes, not UTF-16 units: a text of two units gets the prefix 4.
bool QMBytesStream::writeLPSUtf16(const QString& text) {
    const bool ok = writeUL(quint32(text.size() * 2)) && writeUtf16(text);
    ++itemCount_;
    return ok;
}

bool QMBytesStream::writeLPSStream(const QMBytesStream& stream) {
    return writeLPSBytes(stream.data());
}

// The size sent includes the 4-byte item count that follows it. A stream holding one LPS string of
// 3 bytes has length 7, so this writes 11, then 1, then the 7 bytes.
bool QMBytesStream::writeNested(const QMBytesStream& stream) {
    return writeUL(quint32(stream.length() + 4)) && writeUL(quint32(stream.itemCount())) &&
           writeBytes(stream.data());
}

// Advances only when n bytes are available; otherwise it returns null and leaves the cursor where
// it was.
const uchar* QMBytesStream::take(int n) {
    if (n < 0 || n > length_ || !position_)
        return n == 0 ? position_ : nullptr;
    const uchar* p = position_;
    position_ += n;
    length_ -= n;
    return p;
}

// Returns 0 when fewer than 4 bytes are left and consumes none of them, so a caller that must tell
// this from a real 0 has to check the length first.
quint32 QMBytesStream::readUInt32() {
    const uchar* p = take(4);
    return p ? qFromLittleEndian<quint32>(p) : 0;
}

quint32 QMBytesStream::readUInt32BE() {
    const uchar* p = take(4);
    return p ? qFromBigEndian<quint32>(p) : 0;
}

quint16 QMBytesStream::readUInt16BE() {
    const uchar* p = take(2);
    return p ? qFromBigEndian<quint16>(p) : 0;
}

quint8 QMBytesStream::readUInt8() {
    const uchar* p = take(1);
    return p ? *p : 0;
}

bool QMBytesStream::readBytes(QByteArray& out, int n) {
    if (n < 0 || n > length_)
        return false;
    const uchar* p = take(n);
    out = QByteArray(reinterpret_cast<const char*>(p), n);
    return true;
}

bool QMBytesStream::readUtf8(QString& out, int n) {
    QByteArray bytes;
    if (!readBytes(bytes, n))
        return false;
    out = QString::fromUtf8(bytes);
    return true;
}

bool QMBytesStream::readUtf16(QString& out, int units) {
    // The product is computed in 64 bits so that a large unit count cannot overflow int and pass
    // the test.
    if (units < 0 || qint64(units) * 2 > length_)
        return false;
    const uchar* p = take(units * 2);
    QString s(units, Qt::Uninitialized);
    for (int i = 0; i < units; ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
    out = s;
    return true;
}

void QMBytesStream::readLPSBytes(QByteArray& out) {
    out = QByteArray();
    if (length_ < 4)
        return;
    const quint32 n = readUL();
    // The prefix is already consumed here, so a length past the end leaves out empty and the
    // cursor just after the prefix. Passing this test also makes the cast to int below lossless.
    if (n > quint32(length_))
        return;
    readBytes(out, int(n));
}

void QMBytesStream::readLPSUtf8(QString& out) {
    QByteArray bytes;
    readLPSBytes(bytes);
    out = QString::fromUtf8(bytes);
}

void QMBytesStream::readLPSUtf16(QString& out) {
    out = QString();
    if (length_ < 4)
        return;
    const quint32 n = readUL();
    if (n > quint32(length_))
        return;
    readUtf16(out, int(n / 2));
    // An odd byte count leaves one byte over: 5 gives two units, and the fifth byte is skipped to
    // keep the next field aligned.
    skip(int(n % 2));
}

void QMBytesStream::readLPSCp1251(QString& out) {
    QByteArray bytes;
    readLPSBytes(bytes);
    out = fromWindows1251(bytes);
}

// Appends to out without clearing it, unlike the single-value LPS readers. An item whose length
// runs past the data is added as an empty string.
void QMBytesStream::readLPSList(QStringList& out) {
    qint64 left = readUL();
    const quint32 count = readUL();
    // A forged count cannot keep the reader going once the bytes are used up.
    for (quint32 i = 0; i < count && length_ >= 4; ++i) {
        // Consumption is measured by the change in length_, because a failed item may use up only
        // its prefix.
        const int before = length_;
        QString item;
        readLPSUtf8(item);
        out.append(item);
        left -= before - length_;
    }
    if (left > 0)
        skip(int(std::min<qint64>(left, length_)));
}

// Clamps instead of refusing: skipping 10 with 3 bytes left moves to the end.
void QMBytesStream::skip(int n) {
    if (n <= 0)
        return;
    n = std::min(n, length_);
    position_ += n;
    length_ -= n;
}

// Sets the length together with the cursor, so the next write lands at byte n and data() returns
// the first n bytes. Views without ownBuffer_ ignore the call.
void QMBytesStream::seek(int n) {
    if (!ownBuffer_ || n < 0 || n > capacity_)
        return;
    position_ = ownBuffer_ + n;
    length_ = n;
}

// Turns written data into readable data: the cursor goes back to the start while length_ keeps the
// number of bytes written.
void QMBytesStream::resetPosition() {
    if (ownBuffer_)
        position_ = ownBuffer_;
}

void QMBytesStream::clear() {
    if (!ownBuffer_)
        return;
    position_ = ownBuffer_;
    length_ = 0;
}

QByteArray QMBytesStream::data() const {
    // After writing, the cursor stands behind the data, so a stream with ownBuffer_ is copied from
    // the buffer's start; a plain read view gives its unread rest.
    const uchar* start = ownBuffer_ ? ownBuffer_ : position_;
    if (!start || length_ <= 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(start), length_);
}

// ---- TLV ----

TLV::TLV(quint16 type) : QMBytesStream(NoBuffer{}, 100), type_(type) {}

TLV::TLV(quint16 type, const QByteArray& content) : TLV(type) {
    writeBytes(content);
    // Without this the cursor would stand behind the content, and reads would start past it.
    resetPosition();
}

TLV::TLV(const TLV& other) : QMBytesStream(other), type_(other.type_) {}

// Ownership passes to the list's copy, and this object stays usable only as a view while that copy
// lives. If this object was already borrowed, the new entry borrows too and depends on the same
// outside owner.
void TLV::appendTo(QList<TLV*>& list) {
    auto* copy = new TLV(*this); // borrowed view of this buffer
    if (!isBorrowed()) {
        // The buffer moves to the copy.
        makeBorrowed();
        copy->takeOwnership();
    }
    list.append(copy);
}

// ---- QMTLVList ----

QMTLVList::~QMTLVList() {
    for (TLV* t : std::as_const(*this))
        delete t;
}

// Hides QList::at to return null for an index out of range; the qualified call below keeps it from
// calling itself.
TLV* QMTLVList::at(int index) const {
    if (index < 0 || index >= size())
        return nullptr;
    return QList<TLV*>::at(index);
}

// Big-endian layout: a 2-byte count, then a 4-byte type, a 4-byte length and the content for each
// record. One record with 3 bytes of content takes 2 + 4 + 4 + 3 = 13 bytes.
void QMTLVList::write(QMBytesStream& stream) const {
    stream.writeUInt16BE(quint16(size()));
    for (const TLV* t : *this) {
        if (!t)
            continue;
        stream.writeUInt32BE(t->type());
        stream.writeUInt32BE(quint32(t->length()));
        stream.writeBytes(t->data());
    }
}

// Adds to the entries already present; the new records belong to the list, whose destructor
// deletes them. A record whose length runs past the data is added with empty content.
void QMTLVList::read(QMBytesStream& stream) {
    const quint16 count = stream.readUInt16BE();
    for (int i = 0; i < count; ++i) {
        // The type takes 32 bits in the stream but TLV holds 16, so the upper half is dropped.
        const auto type = quint16(stream.readUInt32BE() & 0xFFFF);
        const quint32 n = stream.readUInt32BE();
        QByteArray content;
        if (n <= quint32(stream.length()))
            stream.readBytes(content, int(n));
        append(new TLV(type, content));
    }
}

QByteArray QMTLVList::toByteArray() const {
    QMBytesStream s(0);
    write(s);
    return s.data();
}
