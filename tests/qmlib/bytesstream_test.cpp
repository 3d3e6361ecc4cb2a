/*
 * Pins down the byte layouts of QMBytesStream, the TLV list and the Windows-1251 decoder against
 * literal hex. Streams are written, rewound with resetPosition() where they are read back, and
 * length() then tells how many bytes are left to read. Input that is too short or claims too much
 * has to end in empty values, not in a read past the end.
 */
#include "qmlib/combaselib/streams/qmbytesstream.h"

#include <gtest/gtest.h>

namespace {
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}
} // namespace

TEST(BytesStream, WritesTheKvimEncodings) {
    struct Case {
        const char* name;
        std::function<void(QMBytesStream&)> write;
        QByteArray bytes;
    };
    // The LPS prefix is a little-endian count of bytes, not characters: "abc" in UTF-16 has 6. A
    // letter Latin-1 lacks becomes "?", while é keeps its code e9.
    const Case cases[] = {
        {"UL", [](QMBytesStream& s) { s.writeUL(0x01020304); }, hex("04030201")},
        {"u32 BE", [](QMBytesStream& s) { s.writeUInt32BE(0x01020304); }, hex("01020304")},
        {"LPS Latin-1 with a wide character",
         [](QMBytesStream& s) { s.writeLPS(QStringLiteral("aЖ\u00e9")); },
         hex("03000000") + "a?" + hex("e9")},
        {"LPS UTF-16", [](QMBytesStream& s) { s.writeLPSUtf16("abc"); }, hex("06000000610062006300")},
        {"LPS UTF-8", [](QMBytesStream& s) { s.writeLPSUtf8(QStringLiteral("Ж")); }, hex("02000000d096")},
    };
    for (const Case& c : cases) {
        QMBytesStream s(100);
        c.write(s);
        EXPECT_EQ(s.data().toHex(), c.bytes.toHex()) << c.name;
    }
}

TEST(BytesStream, NestedBlockCountsItsItemField) {
    QMBytesStream inner2(100); // two LPS items, 10 bytes in all
    inner2.writeLPSBytes("ab");
    inner2.writeLPSBytes("");
    ASSERT_EQ(inner2.length(), 10);
    QMBytesStream outer(100);
    outer.writeNested(inner2);
    // The size is 0e, 14: the 10 bytes of the inner stream plus 4 for the item count that follows
    // it.
    EXPECT_EQ(outer.data().left(8).toHex(), QByteArray("0e00000002000000"));
    EXPECT_EQ(outer.data().mid(8), inner2.data());
    EXPECT_EQ(outer.itemCount(), 0);
}

TEST(BytesStream, ShortReadsConsumeNothingOrOnlyTheLength) {
    const QByteArray three = hex("010203");
    QMBytesStream s(three);
    EXPECT_EQ(s.readUL(), 0u);
    EXPECT_EQ(s.length(), 3);

    // The prefix promises 5 bytes and 2 follow. The length is consumed, the 2 bytes stay, and the
    // old "x" is cleared from the output.
    const QByteArray lps = hex("05000000") + "ab";
    QMBytesStream t(lps);
    QString out = "x";
    t.readLPSUtf8(out);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(t.length(), 2); // just behind the length field

    const QByteArray utf16 = hex("ff000000") + "ab";
    QMBytesStream u(utf16);
    u.readLPSUtf16(out);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_GE(u.length(), 0);
    u.skip(1000);
    EXPECT_EQ(u.length(), 0);
}

TEST(BytesStream, ReadsBackWhatWasWritten) {
    QMBytesStream s(0);
    s.writeUL(7);
    s.writeLPSUtf8(QStringLiteral("кот"));
    s.writeLPSUtf16(QStringLiteral("пёс"));
    s.writeUInt32BE(9);
    s.resetPosition();
    EXPECT_EQ(s.readUL(), 7u);
    QString a, b;
    s.readLPSUtf8(a);
    s.readLPSUtf16(b);
    EXPECT_EQ(a, QStringLiteral("кот"));
    EXPECT_EQ(b, QStringLiteral("пёс"));
    EXPECT_EQ(s.readUInt32BE(), 9u);
}

TEST(BytesStream, LpsListSkipsTheRestOfItsBlock) {
    QMBytesStream s(0);
    // This size leaves out the count field, unlike the one writeNested() produces: 5 bytes for
    // "a", 6 for "bc" and 3 more make 14.
    s.writeUL(4 + 1 + 4 + 2 + 3); // two strings plus 3 bytes the reader does not know
    s.writeUL(2);
    s.writeLPSUtf8("a");
    s.writeLPSUtf8("bc");
    s.writeBytes("zzz");
    s.writeUL(0xAABBCCDD);
    s.resetPosition();
    QStringList list;
    s.readLPSList(list);
    EXPECT_EQ(list, QStringList({"a", "bc"}));
    // The marker reads back whole only if the reader stopped exactly behind "zzz".
    EXPECT_EQ(s.readUL(), 0xAABBCCDDu);
}

TEST(BytesStream, GrowsInStepsAndPatchesInPlace) {
    QMBytesStream s(100);
    s.writeBytes(QByteArray(250, 'x'));
    // Capacity grows by hundreds: 250 bytes need 300, and a stream begun with 0 gets 100 at its
    // first byte.
    EXPECT_EQ(s.capacity(), 300);
    QMBytesStream empty(0);
    empty.writeUInt8(1);
    EXPECT_EQ(empty.capacity(), 100);

    QMBytesStream packet(100);
    packet.writeUL(0);
    packet.writeUL(0);
    packet.writeUL(0);
    // The second stream shares the packet's buffer, so writing at offset 8 overwrites the third
    // field in the packet itself, without lengthening it.
    QMBytesStream patch(packet);
    patch.seek(8);
    patch.writeUL(0x11223344);
    EXPECT_EQ(packet.data().toHex(), QByteArray("000000000000000044332211"));
}

TEST(Windows1251, DecodesTheWholeTableAndLineEnds) {
    // CR LF gives a single paragraph separator, and so does a CR or LF on its own.
    EXPECT_EQ(fromWindows1251(hex("410d0a420d")), QString::fromUtf16(u"A\u2029B\u2029"));
    EXPECT_EQ(fromWindows1251(hex("c0ffa8b8")), QString::fromUtf16(u"\u0410\u044f\u0401\u0451"));
    // Quotation marks, the numero sign and the dash come out as themselves.
    EXPECT_EQ(fromWindows1251(hex("abbbb99697")), QString::fromUtf16(u"\u00ab\u00bb\u2116\u2013\u2014"));
    EXPECT_EQ(fromWindows1251(hex("0a")), QString::fromUtf16(u"\u2029"));
}

TEST(Tlv, WritesAndReadsTheBigEndianBlock) {
    QMTLVList empty;
    EXPECT_EQ(empty.toByteArray().toHex(), QByteArray("0000"));

    QMTLVList one;
    TLV t(0x0102);
    t.writeBytes(hex("aabb"));
    t.appendTo(one);
    // Count 0001, type 0102, a four-byte length 00000002, then the value.
    EXPECT_EQ(one.toByteArray().toHex(), QByteArray("00010000010200000002aabb"));

    // The count says 2 but one entry follows; the second comes out with type 0 and no bytes, and
    // an index past the count gives null.
    const QByteArray truncated = hex("00020000010200000002aabb");
    QMBytesStream in(truncated);
    QMTLVList read;
    read.read(in);
    ASSERT_EQ(read.count(), 2);
    EXPECT_EQ(read.at(0)->type(), 0x0102);
    EXPECT_EQ(read.at(0)->readUInt16BE(), 0xaabb);
    EXPECT_EQ(read.at(1)->type(), 0);
    EXPECT_EQ(read.at(1)->length(), 0);
    EXPECT_EQ(read.at(2), nullptr);
}

TEST(BytesStream, ForgedListCountEndsWithTheBytes) {
    // Size 0 and a count of ffffffff: "a" is still read, then the single byte left is too short
    // for another length and ends the loop.
    const QByteArray forged = QByteArray::fromHex("00000000ffffffff0100000061ab");
    QMBytesStream s(forged);
    QStringList list;
    s.readLPSList(list);
    EXPECT_EQ(list, QStringList{"a"});
}
