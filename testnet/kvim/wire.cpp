/*
 * Turns values into little-endian packet bytes and back, and cuts a received stream into packets.
 * Writer calls chain in field order, and Reader must take the fields in that same order, since
 * nothing in the bytes names them. Framer undoes frame(): feed() gathers bytes as they arrive, and
 * next() gives out a packet once it is whole.
 */
#include "testnet/kvim/wire.h"

#include <QtEndian>

namespace testnet::kvim {

Writer& Writer::ul(quint32 value) {
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes_.append(buffer, 4);
    return *this;
}

Writer& Writer::s(const QByteArray& bytes) {
    ul(static_cast<quint32>(bytes.size()));
    bytes_.append(bytes);
    return *this;
}

// The length prefix counts bytes, not characters: "Hi" becomes 4, then 48 00 69 00.
Writer& Writer::w(const QString& text) {
    QByteArray utf16;
    utf16.reserve(text.size() * 2);
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    return s(utf16);
}

Writer& Writer::raw(const QByteArray& bytes) {
    bytes_.append(bytes);
    return *this;
}

quint32 Reader::ul() {
    if (remaining() < 4) {
        failed_ = true;
        // Moving to the end makes atEnd() true, so loops over the body stop. failed_ is never
        // cleared, so one check after several reads is enough.
        pos_ = bytes_.size();
        return 0;
    }
    const quint32 value = qFromLittleEndian<quint32>(bytes_.constData() + pos_);
    pos_ += 4;
    return value;
}

QByteArray Reader::s() {
    const quint32 length = ul();
    if (failed_ || length > static_cast<quint32>(remaining())) {
        failed_ = true;
        return {};
    }
    QByteArray value = bytes_.mid(pos_, length);
    pos_ += length;
    return value;
}

QString Reader::w() {
    const QByteArray bytes = s();
    QString text;
    text.reserve(bytes.size() / 2);
    // An odd last byte is dropped. The uchar casts keep bytes from 0x80 up from sign-extending
    // into the other half.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(
            static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8))));
    return text;
}

QByteArray Reader::raw(int count) {
    if (count < 0 || count > remaining()) {
        failed_ = true;
        pos_ = bytes_.size();
        return {};
    }
    QByteArray value = bytes_.mid(pos_, count);
    pos_ += count;
    return value;
}

QByteArray Reader::rest() {
    QByteArray value = bytes_.mid(pos_);
    pos_ = bytes_.size();
    return value;
}

QByteArray frame(quint32 seq, quint32 type, const QByteArray& body) {
    Writer header;
    header.ul(kMagic).ul(kVersion).ul(seq).ul(type).ul(static_cast<quint32>(body.size()));
    // The five fields take 20 bytes; 24 zero bytes fill the header to 44.
    header.raw(QByteArray(kHeaderSize - 20, '\0'));
    return header.bytes() + body;
}

void Framer::feed(const QByteArray& bytes) {
    if (!error_)
        buffer_.append(bytes);
}

// One feed() may complete several packets, so call this until it returns nothing.
std::optional<Packet> Framer::next() {
    if (error_ || buffer_.size() < kHeaderSize)
        return std::nullopt;
    const char* data = buffer_.constData();
    const quint32 length = qFromLittleEndian<quint32>(data + 16);
    // Checked before waiting for the body, so an oversized length is refused from the header
    // alone.
    if (length > kMaxBody) {
        error_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    // The header stays buffered and is parsed again on the next call.
    if (buffer_.size() < kHeaderSize + static_cast<qsizetype>(length))
        return std::nullopt;
    Packet packet;
    packet.magic = qFromLittleEndian<quint32>(data);
    packet.seq = qFromLittleEndian<quint32>(data + 8);
    packet.type = qFromLittleEndian<quint32>(data + 12);
    packet.body = buffer_.mid(kHeaderSize, length);
    buffer_.remove(0, kHeaderSize + length);
    return packet;
}

QByteArray stringListBlock(const QStringList& items) {
    Writer block;
    block.ul(static_cast<quint32>(items.size()));
    for (const QString& item : items)
        block.latin1(item);
    return block.bytes();
}

QStringList readStringListBlock(const QByteArray& bytes) {
    Reader reader(bytes);
    const quint32 count = reader.ul();
    QStringList items;
    // The count comes from the sender, so the end of the bytes also ends the loop.
    for (quint32 i = 0; i < count && !reader.atEnd(); ++i) {
        const QString item = reader.latin1();
        // A cut-off item is dropped; those before it are kept.
        if (reader.failed())
            break;
        items.append(item);
    }
    return items;
}

} // namespace testnet::kvim
