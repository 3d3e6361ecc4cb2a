/*
 * Checks how a byte stream is cut into packets and how compressed data is unpacked. The tests
 * build wire bytes by hand, feed them to the assembler, a single packet record or the inflater,
 * and collect what the sink receives. A sink's return value steers the reader: true asks for more,
 * false stops it. Records and inflaters carry state from one call to the next, so pieces must be
 * fed in stream order.
 */
#include "mprotolib/mmp/mmpframing.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace MPL;

namespace {

// Writes five little-endian 32-bit fields at offsets 0, 4, 8, 12 and 16: magic, version, sequence,
// type and body length. Header bytes past offset 20 stay zero from the fill.
QByteArray packet(std::uint32_t type, const QByteArray& body, std::uint32_t seq = 7,
                  std::uint32_t magic = kMMPMagic) {
    QByteArray h(kMMPHeaderSize, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    qToLittleEndian<quint32>(magic, p);
    qToLittleEndian<quint32>(kMMPVersion, p + 4);
    qToLittleEndian<quint32>(seq, p + 8);
    qToLittleEndian<quint32>(type, p + 12);
    qToLittleEndian<quint32>(std::uint32_t(body.size()), p + 16);
    return h + body;
}

struct Collect {
    QList<std::uint32_t> types;
    QList<QByteArray> bodies;
    // The returned function holds a pointer to this object, so the Collect must outlive each call
    // that uses it.
    MMPPacketAssembler::Sink sink() {
        return [this](const mmppacketfifo& p) {
            types << p.type;
            bodies << p.bodyBytes;
            return true;
        };
    }
};

// Z_SYNC_FLUSH pushes out all pending output but leaves the stream open, so a later call continues
// it. Such outputs form one stream and must be inflated in order. The spare 1024 bytes leave room
// for data that does not shrink.
QByteArray deflateSync(z_stream& z, const QByteArray& in) {
    QByteArray out(in.size() + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - int(z.avail_out));
    return out;
}

} // namespace

TEST(MMPFraming, SplitsAndJoinsChunksInArrivalOrder) {
    const QByteArray a = packet(0x1002, QByteArray("\x3c\0\0\0", 4));
    const QByteArray b = packet(0x1004, {});
    const QByteArray c = packet(0x1009, QByteArray(300, 'x'));
    const QByteArray all = a + b + c;
    // Every way of cutting the stream gives the same packets: whole, header split, one byte a time.
    for (int step : {int(all.size()), int(a.size() + b.size() + 20), 30, 1}) {
        MMPPacketAssembler asmb;
        Collect got;
        for (int i = 0; i < all.size(); i += step)
            ASSERT_EQ(asmb.receive(all.mid(i, step), got.sink()), MMPPacketAssembler::Result::Consumed);
        EXPECT_EQ(got.types, (QList<std::uint32_t>{0x1002, 0x1004, 0x1009})) << step;
        EXPECT_EQ(got.bodies.value(2), QByteArray(300, 'x'));
        EXPECT_FALSE(asmb.hasPartialPacket());
    }
}

TEST(MMPFraming, StopHandsBackTheRestAndOversizeIsRefused) {
    MMPPacketAssembler asmb;
    QByteArray rest;
    int seen = 0;
    // The sink returns false for the first packet, so reading stops there and the four bytes
    // behind it come back through rest.
    const auto r = asmb.receive(
        packet(0x1087, {}) + "tail", [&](const mmppacketfifo&) { return ++seen > 1; }, &rest);
    EXPECT_EQ(r, MMPPacketAssembler::Result::Stopped);
    EXPECT_EQ(rest, QByteArray("tail"));

    QByteArray huge = packet(0x1009, {});
    // Offset 16 is the body length. No body follows, so the refusal has to come from the header
    // alone.
    qToLittleEndian<quint32>(kMMPMaxBodyLength + 1, reinterpret_cast<uchar*>(huge.data()) + 16);
    Collect got;
    EXPECT_EQ(MMPPacketAssembler().receive(huge, got.sink()), MMPPacketAssembler::Result::TooLarge);
    EXPECT_TRUE(got.types.isEmpty());
}

TEST(MMPFraming, RecordCopySharesNoStorage) {
    mmppacketfifo p;
    const QByteArray bytes = packet(0x1009, "body");
    const char* d = bytes.constData();
    int n = int(bytes.size());
    ASSERT_TRUE(p.feed(d, n));
    const mmppacketfifo c = p.copy();
    // Resetting the source before reading the copy shows that the copy does not depend on it.
    p.reset();
    EXPECT_EQ(c.bodyBytes, QByteArray("body"));
    EXPECT_EQ(c.seq, 7u);
    EXPECT_EQ(p.expectedLength, -1);
}

TEST(MMPFraming, AnOutsizedBodyIsNotKeptAfterItsPacket) {
    mmppacketfifo p;
    // The small packet after the 300000-byte one shows that the record still works once its large
    // buffer is gone.
    for (const int size : {100, 300000, 100}) {
        const QByteArray bytes = packet(0x1009, QByteArray(size, 'x'));
        const char* d = bytes.constData();
        int n = int(bytes.size());
        ASSERT_TRUE(p.feed(d, n));
        ASSERT_TRUE(p.isComplete());
        EXPECT_EQ(p.bodyBytes.size(), size);
        p.reset();
        EXPECT_LE(p.bodyBytes.capacity(), kMMPBodyReserve) << size;
    }
}

TEST(MMPFraming, InflaterDrainsLargeOutputAndRejectsGarbage) {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    QByteArray plain;
    // The text repeats every 26 letters, so a short compressed slice expands to many times its
    // size and one call must empty the output buffer repeatedly.
    for (int i = 0; i < 400000; ++i)
        plain.append(char('a' + (i * 7) % 26));
    const QByteArray first = deflateSync(z, plain.left(1000));
    const QByteArray second = deflateSync(z, plain.mid(1000));
    deflateEnd(&z);

    MMPInflater inf;
    ASSERT_TRUE(inf.start());
    QByteArray out;
    int pieces = 0;
    auto sink = [&](const QByteArray& b) {
        EXPECT_LE(b.size(), MMPInflater::kOutputSize);
        out += b;
        ++pieces;
        return true;
    };
    // Fed in odd slices; nothing consumed is fed again and nothing produced is held back.
    const QByteArray all = first + second;
    for (int i = 0; i < all.size(); i += 333)
        ASSERT_TRUE(inf.inflate(all.mid(i, 333), sink));
    EXPECT_EQ(out, plain);
    EXPECT_GT(pieces, 3);

    MMPInflater bad;
    ASSERT_TRUE(bad.start());
    // A zlib stream's first two bytes, read as a big-endian number, must divide by 31. 0xFFFF is
    // 65535, which leaves 1.
    EXPECT_FALSE(bad.inflate(QByteArray(64, '\xff'), sink));
}

TEST(MMPFraming, Base64) {
    EXPECT_EQ(toBase64({}), QByteArray());
    EXPECT_EQ(toBase64("a"), QByteArray("YQ=="));
}
