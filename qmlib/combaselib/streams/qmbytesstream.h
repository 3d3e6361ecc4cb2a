// The cursor over a run of bytes with which every KVIM packet body is built and read, and the TLV
// blocks of the avatar service. One object is either a read view over bytes that belong to someone else
// or a write buffer that it owns and grows. KVIM integers are little-endian; the TLV block is
// big-endian. Encodings: UL (u32 LE); LPS (UL byte length, then the bytes; Latin-1, UTF-8, UTF-16LE,
// Windows-1251 or raw by variant); nested block (UL content length + 4, UL item count, content).
// Reads never run past the end: a short fixed-size read yields 0 and consumes nothing; a length-prefixed
// read whose length exceeds what is left yields an empty value and consumes only its length field.
// One thread at a time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Windows-1251 text, with CR LF, CR and LF each becoming U+2029 (paragraph separator).
QString fromWindows1251(const QByteArray& bytes);
// The Windows-1251 bytes of a text; nothing when a character has no Windows-1251 form.
std::optional<QByteArray> toWindows1251(const QString& text);

class QMBytesStream {
public:
    // Read views over borrowed bytes (not copied: they must outlive the stream).
    QMBytesStream(const uchar* data, int length);
    explicit QMBytesStream(const QByteArray& bytes);
    explicit QMBytesStream(const QByteArray* bytes);
    // A write stream with the given capacity, which is also its growth step (0: 100 at first growth).
    explicit QMBytesStream(int capacity);
    // A borrowed view of another stream's buffer: reads or patches it in place, never frees it.
    QMBytesStream(const QMBytesStream& other);
    QMBytesStream& operator=(const QMBytesStream&) = delete;
    virtual ~QMBytesStream();

    // Writes. Each first makes room (reserve), then advances. On a read view they fail (return false).
    bool writeUInt8(quint8 v);
    bool writeUInt32(quint32 v);
    bool writeUL(quint32 v) { return writeUInt32(v); }
    bool writeUInt32BE(quint32 v);
    bool writeUInt16BE(quint16 v);
    bool writeBytes(const QByteArray& bytes);
    bool writeRaw(const char* data, int length);
    // UTF-16 code units, low byte first, no length.
    bool writeUtf16(const QString& text);
    // LPS as Latin-1: UL = code units, then one byte each ("?" above U+00FF). Counts one item.
    bool writeLPS(const QString& text);
    bool writeLPSUtf8(const QString& text);
    bool writeLPSBytes(const QByteArray& bytes);
    // UL = 2 x code units, then UTF-16LE.
    bool writeLPSUtf16(const QString& text);
    bool writeLPSStream(const QMBytesStream& stream);
    // UL = S.length + 4, UL = S.itemCount, then S's bytes. This stream's item count is unchanged.
    bool writeNested(const QMBytesStream& stream);

    // Reads.
    quint32 readUInt32();
    quint32 readUL() { return readUInt32(); }
    quint32 readUInt32BE();
    quint16 readUInt16BE();
    quint8 readUInt8();
    bool readBytes(QByteArray& out, int n);
    bool readUtf8(QString& out, int n);
    bool readUtf16(QString& out, int units);
    // The next n bytes (consumed), or null when fewer are left.
    const uchar* take(int n);
    void readLPSBytes(QByteArray& out);
    void readLPSUtf8(QString& out);
    void readLPSUtf16(QString& out);
    void readLPSCp1251(QString& out);
    // UL block length, UL count, then that many UTF-8 LPS strings; the rest of the block is skipped.
    void readLPSList(QStringList& out);

    // Advances a read by n (never past the end).
    void skip(int n);
    // Position = start + n and length = n: overwrites a field in place through a borrowed copy.
    void seek(int n);
    // Rewinds a write stream so that what was written can be read.
    void resetPosition();
    // Empties a write stream, keeping its buffer.
    void clear();
    // Write stream: everything written. Read view: the unread rest.
    QByteArray data() const;
    // Makes room for n more bytes. False (stream unchanged) when the buffer cannot grow.
    bool reserve(int n);

    int length() const { return length_; }
    int capacity() const { return capacity_; }
    int itemCount() const { return itemCount_; }
    bool isBorrowed() const { return borrowed_; }
    bool atEnd() const { return length_ <= 0; }
    // Set when a write failed because the buffer could not grow.
    bool writeFailed() const { return writeFailed_; }

protected:
    // A write stream with no buffer yet (TLV).
    struct NoBuffer {};
    QMBytesStream(NoBuffer, int growStep);
    void makeBorrowed() { borrowed_ = true; }
    void takeOwnership() { borrowed_ = false; }

private:
    bool grow(int shortfall);

    uchar* position_ = nullptr;
    int length_ = 0;
    int capacity_ = 0;
    int growStep_ = 0;
    uchar* ownBuffer_ = nullptr;
    bool borrowed_ = false;
    int itemCount_ = 0;
    bool writeFailed_ = false;
};

// A stream with a 16-bit type tag.
class TLV : public QMBytesStream {
public:
    explicit TLV(quint16 type);
    TLV(quint16 type, const QByteArray& content);
    TLV(const TLV& other);
    ~TLV() override = default;

    quint16 type() const { return type_; }
    // Appends a heap copy that takes over the buffer; this element must not be written again.
    void appendTo(QList<TLV*>& list);

private:
    quint16 type_;
};

// An owning list of TLV elements, written as a big-endian block: u16 count, then per element u32 type,
// u32 length and the content.
class QMTLVList : public QList<TLV*> {
public:
    QMTLVList() = default;
    QMTLVList(const QMTLVList&) = delete;
    QMTLVList& operator=(const QMTLVList&) = delete;
    ~QMTLVList();

    int count() const { return int(size()); }
    TLV* at(int index) const;
    void write(QMBytesStream& stream) const;
    // Appends the announced number of elements (at most 65535); missing ones are of type 0 and empty.
    void read(QMBytesStream& stream);
    QByteArray toByteArray() const;
};
