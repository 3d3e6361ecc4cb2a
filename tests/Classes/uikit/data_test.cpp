// Compression, encodings, checksums and ciphers of byte buffers.
#include "Classes/uikit/data/compression.h"
#include "Classes/uikit/data/encodings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace uikit::data;

namespace {

// A gzip member with a file name and a header CRC, written by hand around a raw deflate stream.
QByteArray gzipMemberWithNameAndHeaderCrc(const QByteArray& payload) {
    // The length is given because the literal holds zero bytes, at which a plain C string
    // constructor would stop.
    QByteArray header("\x1f\x8b\x08\x0a\0\0\0\0\0\x03", 10); // FNAME | FHCRC
    header += QByteArray("name.txt", 9);                     // with its terminator
    // The header checksum covers the ten fixed bytes and the name with its terminator, so it has
    // to be computed after the name is appended and before its own two bytes are. Only the low 16
    // bits of the CRC-32 are stored, low byte first.
    const uLong hcrc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(header.constData()), static_cast<uInt>(header.size()));
    header.append(static_cast<char>(hcrc & 0xFF)).append(static_cast<char>((hcrc >> 8) & 0xFF));
    z_stream zs{};
    // Negative window bits ask zlib for a raw deflate stream. With a positive 15 it would add its
    // own header and checksum inside the gzip wrapper built here.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Twice the payload plus 1024 bytes leaves room for the whole stream even when the payload is
    // empty or does not shrink, so one call with Z_FINISH completes it.
    QByteArray raw(1024 + payload.size() * 2, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData()));
    zs.avail_in = static_cast<uInt>(payload.size());
    zs.next_out = reinterpret_cast<Bytef*>(raw.data());
    zs.avail_out = static_cast<uInt>(raw.size());
    deflate(&zs, Z_FINISH);
    // Unused zeros must go, or they would stand between the stream and the trailer.
    raw.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    QByteArray trailer;
    // Appends the value low byte first, as gzip wants it: 0x01020304 becomes 04 03 02 01.
    const auto le = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) {
            trailer.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    // Both trailer fields describe the uncompressed payload: its CRC-32 first, then its length.
    le(static_cast<quint32>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(payload.constData()), static_cast<uInt>(payload.size()))));
    le(static_cast<quint32>(payload.size()));
    return header + raw + trailer;
}

} // namespace

TEST(Gzip, RoundTripsAndAcceptsBothWrappers) {
    // Each repeat is 22 bytes in UTF-8, so the text is 44000 bytes long.
    const QByteArray text = QByteArray("Привет, мир! ").repeated(2000);
    const auto member = gzipDeflate(text);
    ASSERT_TRUE(member);
    EXPECT_EQ(gzipInflate(*member), text);
    EXPECT_EQ(decompressedGzipData(*member), text);
    // qCompress puts a four-byte length before its zlib stream; mid(4) drops it.
    EXPECT_EQ(gzipInflate(qCompress(text).mid(4)), text); // a zlib stream
    // Empty input gives an empty result that still counts as success, not a gzip member with
    // nothing in it.
    EXPECT_EQ(gzipDeflate(QByteArray()), QByteArray());
    EXPECT_EQ(decompressedGzipData(gzipMemberWithNameAndHeaderCrc(text)), text);
    const QByteArray packed = *member;
    EXPECT_EQ(decompressGzip(packed), text);
    EXPECT_EQ(packed, *member) << "the source is not changed";
}

TEST(Gzip, TextThroughGzipOnlyWhereTheBytesAreText) {
    // Every byte is a character in Latin-1, so the compressed text comes back.
    const QString latin = QStringLiteral("caf\u00e9 au lait, ").repeated(50);
    const auto packed = gzipEncodeUsingEncoding(latin, QStringConverter::Latin1);
    ASSERT_TRUE(packed);
    // In Latin-1 one byte is one character, so this compares the compressed bytes with the 700
    // characters of the text.
    EXPECT_LT(packed->size(), latin.size());
    EXPECT_EQ(gzipDecodeUsingEncoding(*packed, QStringConverter::Latin1), latin);
    // A gzip member is never valid UTF-8 (its second byte is a lone continuation byte).
    EXPECT_EQ(gzipEncodeUsingUTF8(QStringLiteral("привет")), std::nullopt);
    // Text that Latin-1 cannot hold, and text that is no stream.
    EXPECT_EQ(gzipEncodeUsingEncoding(QStringLiteral("привет"), QStringConverter::Latin1), std::nullopt);
    EXPECT_EQ(gzipDecodeUsingUTF8(QStringLiteral("not a stream")), std::nullopt);
    EXPECT_EQ(gzipEncodeUsingUTF8(QString()), QString());
}

TEST(Gzip, DamagedMembersGiveNothingAndLeaveTheBytesAlone) {
    const QByteArray text = QByteArray("abcdefgh").repeated(5000);
    const QByteArray member = *gzipDeflate(text);
    QByteArray badCrc = member;
    // The trailer is the last eight bytes, four of CRC and then four of length, so size - 6 is the
    // third CRC byte. The deflate stream and the stored length stay intact, and only the checksum
    // comparison can refuse this member.
    badCrc[badCrc.size() - 6] = static_cast<char>(badCrc[badCrc.size() - 6] ^ 1);
    // The last two members end inside their headers. One announces an extra field of 0xffff bytes
    // with none following; the other sets the name flag, but its 24 bytes run out before a
    // terminating zero.
    const QByteArray cases[] = {
        QByteArray("plain text, not gzip"),
        member.left(member.size() / 2), // cut in its middle
        member.left(member.size() - 3), // trailer cut
        badCrc,
        QByteArray("\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\xff", 12), // extra field longer than the data
        QByteArray("\x1f\x8b\x08\x08\0\0\0\0\0\x03nameWithoutEnd", 24),
    };
    for (const QByteArray& bad : cases) {
        EXPECT_FALSE(decompressedGzipData(bad).has_value());
        EXPECT_FALSE(decompressGzip(bad).has_value());
        // This form works on its argument, so each case gets a copy to compare with the original
        // after the refusal.
        QByteArray bytes = bad;
        EXPECT_FALSE(decompressUsingGzip(bytes));
        EXPECT_EQ(bytes, bad);
    }
    EXPECT_FALSE(gzipInflate(member.left(member.size() / 2)).has_value());
    // The member itself is intact, but its 40000 bytes exceed the cap of 1000. The result is
    // nothing, not the first 1000 bytes.
    EXPECT_FALSE(gzipInflate(member, 1000).has_value()) << "inflation beyond the cap";
}

TEST(Base64, LenientAndStrictForms) {
    EXPECT_EQ(base64Encoding("abcd"), QStringLiteral("YWJjZA=="));
    EXPECT_EQ(dataWithBase64EncodedString(QStringLiteral("YWJj ZA==")), QByteArray("abcd"));
    // Without padding the last group, "ZA", is incomplete and is dropped, so the "d" it would
    // carry is lost and only "abc" remains.
    EXPECT_EQ(dataWithBase64EncodedString(QStringLiteral("YWJjZA")), QByteArray("abc"));
    // Decoding ends at the padding; what follows it is ignored.
    EXPECT_EQ(dataWithBase64EncodedString(QStringLiteral("YQ==zzzz")), QByteArray("a"));
    EXPECT_EQ(dataWithBase64EncodedString(QString()), QByteArray());
    // Nine bytes make twelve characters. The newline comes after the twelfth and not the tenth, so
    // a group of four is not split.
    EXPECT_EQ(base64Encoding("123456789", 10), QStringLiteral("MTIzNDU2Nzg5\n"));
    // The strict form takes whole groups of four only.
    EXPECT_FALSE(base64StrictDecode("YWJ").has_value());
    EXPECT_EQ(base64StrictDecode("YWJjZA==")->size(), 4);
    // Every byte value is a valid index: high bytes count as 0 instead of reading past the table.
    EXPECT_EQ(base64StrictDecode(QByteArray("\xff\xfe\x80\x81", 4))->size(), 3);
    EXPECT_FALSE(dataWithBase64(QStringLiteral("abcde")).has_value());
    EXPECT_EQ(dataWithBase64(QString()), QByteArray());
    // A hundred bytes make 136 characters, which stay on one line.
    EXPECT_EQ(base64(QByteArray(100, 'x')).contains(u'\n'), false);
}

TEST(Hex, DecodesPairsOnly) {
    EXPECT_EQ(dataWithHexEncodedString(QStringLiteral("0aFf")), QByteArray("\x0a\xff", 2));
    EXPECT_FALSE(dataWithHexEncodedString(QStringLiteral("0aF")).has_value());
    EXPECT_FALSE(dataWithHexEncodedString(QStringLiteral("zz")).has_value());
    // The two letters make an even count, so it is the digit check that refuses them, not the
    // pairing.
    EXPECT_FALSE(dataWithHexEncodedString(QStringLiteral("ёё")).has_value());
    EXPECT_EQ(dataWithHexEncodedString(QStringLiteral("")), QByteArray());
}

TEST(Crc32, MatchesTheCheckValue) {
    // The qualified name picks this function over zlib's global crc32, which is visible here as
    // well.
    EXPECT_EQ(uikit::data::crc32("123456789"), 0xCBF43926u);
}

TEST(Aes, PadsWithSpacesAndDropsAPartialLastBlock) {
    // Seventeen bytes fill one 16-byte block and one byte of the next, so 15 spaces of padding
    // bring the cipher to 32 bytes.
    const QByteArray plain("0123456789abcdefX");
    const QByteArray cipher = aesEncrypt(plain, QStringLiteral("secret"));
    EXPECT_EQ(cipher.size(), 32);
    // Decryption leaves the padding in place: a caller gets 32 bytes back, not the original 17.
    EXPECT_EQ(aesDecrypt(cipher, QStringLiteral("secret")), plain + QByteArray(15, ' '));
    // Characters of the key past the 32nd have no effect.
    const QString longKey(40, u'k');
    EXPECT_EQ(aesEncrypt(plain, longKey), aesEncrypt(plain, longKey.left(32)));

    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("a")), enc = dir.filePath(QStringLiteral("b")),
                  dec = dir.filePath(QStringLiteral("c"));
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plain);
    f.close();
    EXPECT_TRUE(aesEncryptFile(src, enc, QStringLiteral("k")).ok);
    EXPECT_TRUE(aesDecryptFile(enc, dec, QStringLiteral("k")).ok);
    QFile d(dec);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    EXPECT_EQ(d.readAll(), plain + QByteArray(15, ' '));
    d.close();
    // A cipher file cut inside its second block gives its first block, as the buffer form does.
    QFile e(enc);
    ASSERT_TRUE(e.open(QIODevice::ReadWrite));
    // Twenty bytes are one whole block and four bytes of the second.
    e.resize(20);
    e.seek(0);
    const QByteArray cut = e.readAll();
    e.close();
    EXPECT_TRUE(aesDecryptFile(enc, dec, QStringLiteral("k")).ok);
    // The output file held 32 bytes from the earlier run; reading exactly 16 now also shows that
    // it was replaced and not partly overwritten.
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    EXPECT_EQ(d.readAll(), plain.left(16));
    d.close();
    EXPECT_EQ(aesDecrypt(cut, QStringLiteral("k")), plain.left(16));
    EXPECT_EQ(aesDecryptFile(dir.filePath(QStringLiteral("missing")), dec, QStringLiteral("k")).error,
              QStringLiteral("File Open Error"));
    EXPECT_EQ(MCryptoUtils::encryptStringWithDefaultKey(QStringLiteral("pw")), QStringLiteral("pw"));
}

TEST(CEscapes, DecodeToUtf8AndPassTextThrough) {
    struct Case {
        const char* in;
        const char* out;
    };
    // In the first case the escape ends after four hex digits, so the "b" stays text although it
    // is a hex digit too. An escaped newline becomes a dot, \101 is octal 65, "A", and a backslash
    // with nothing usable after it is dropped.
    const Case cases[] = {
        {"a\\u0439b", "a\xd0\xb9"
                      "b"},
        {"a\\nb", "a.b"},
        {"\\101", "A"},
        {"\\xZ", "xZ"},
        {"\\\\\\\"", "\\\""},
        {"\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8"}, // Cyrillic passes through
        {"end\\", "end"},
    };
    for (const Case& c : cases) {
        char out[64] = {};
        const std::size_t n = unescapeCStringToUTF8(out, sizeof(out) - 1, c.in);
        EXPECT_EQ(QByteArray(out, static_cast<qsizetype>(n)), QByteArray(c.out)) << c.in;
    }
    char small[4] = {'x', 'x', 'x', 'x'};
    // The first letter takes two bytes and the second no longer fits, so it is left out whole, not
    // cut in half. The array starts filled with "x", so the zero at index 2 must have been written
    // by the call.
    EXPECT_EQ(unescapeCStringToUTF8(small, 3, "\\u0439\\u0439"), 2u);
    EXPECT_EQ(small[2], '\0');
    unsigned char buf[4];
    // 0x110000 is one past the last Unicode code point and yields no bytes; 0x1F600 lies above
    // 0xFFFF and fills all four.
    EXPECT_EQ(UTF8EncodeCodePoint(buf, 0x110000), 0u);
    EXPECT_EQ(UTF8EncodeCodePoint(buf, 0x1F600), 4u);
}
