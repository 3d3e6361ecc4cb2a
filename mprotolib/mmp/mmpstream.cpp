/*
 * Builds packets as a fixed header followed by body fields, and patches header fields in place
 * afterwards. A packet starts with writeHeader, takes its body writes, and gets its length from
 * setDataLength once the last body byte is in.
 */
#include "mprotolib/mmp/mmpstream.h"

#include "mprotolib/mmp/mmpframing.h"

namespace MPL {

MMPStream::MMPStream(std::uint32_t type) : QMBytesStream(100) {
    writeHeader(0, type);
}

MMPStream::MMPStream() : QMBytesStream(0) {}

MMPStream::MMPStream(const mmppacketfifo& packet) : QMBytesStream(packet.bodyBytes) {}

void MMPStream::writeHeader(std::uint32_t seq, std::uint32_t type) {
    writeUL(kMMPMagic);
    writeUL(kMMPVersion);
    writeUL(seq);
    writeUL(type);
    // The first of these zeros is the length field at offset 16, which setDataLength fills in
    // later.
    for (int i = 0; i < 7; ++i)
        writeUL(0);
}

void MMPStream::reset(std::uint32_t type) {
    clear();
    writeHeader(0, type);
}

void MMPStream::setSequence(std::uint32_t seq) {
    // Seeking on a second stream leaves this one's position alone, so body writes can go on. The
    // patch relies on the copy sharing this stream's buffer.
    QMBytesStream patch(*this);
    patch.seek(8);
    patch.writeUL(seq);
}

void MMPStream::setDataLength() {
    // A 60-byte packet gets 16. Bytes appended afterwards are not counted until this runs again.
    const std::uint32_t body = std::uint32_t(length() - kMMPHeaderSize);
    QMBytesStream patch(*this);
    patch.seek(16);
    patch.writeUL(body);
}

void MMPStream::appendStatBytes(std::uint32_t key, const QByteArray& value) {
    writeUL(key);
    writeUInt8(1);
    writeLPSBytes(value);
}

void MMPStream::appendStatUInt(std::uint32_t key, std::uint32_t value) {
    writeUL(key);
    writeUInt8(2);
    writeUL(value);
}

void MMPStream::appendStatNested(std::uint32_t key, const MMPStream& block) {
    writeUL(key);
    writeUInt8(3);
    writeLPSBytes(block.data());
}

void MMPStream::appendKeyLPS(std::uint32_t key, const QString& text) {
    writeUL(key);
    writeLPS(text);
}

void MMPStream::appendKeyLPSUtf16(std::uint32_t key, const QString& text) {
    writeUL(key);
    writeLPSUtf16(text);
}

} // namespace MPL
