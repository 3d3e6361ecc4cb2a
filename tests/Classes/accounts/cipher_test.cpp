// The two ciphers: Blowfish in the token service's byte order, with its padding and partial blocks, and
// the XOR scrambler of stored passwords with its base64 text.
#include "Classes/accounts/websession/cipher.h"

#include <QList>
#include <gtest/gtest.h>

using namespace accounts;

namespace {

QByteArray swapWords(QByteArray bytes) {
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
}

} // namespace

TEST(Blowfish, HalvesAreLittleEndianVersionsOfTheStandardCipher) {
    // The published vector: key and block of zeros give 4EF997456198DD78 in the usual order.
    auto zero = BlowfishCipher::create(QByteArray(8, '\0'));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->encryptPadded(QByteArray(8, '\0')).toHex(), QByteArray("4597f94e78dd9861"));

    // Another published vector, key FFFFFFFFFFFFFFFF, block FFFFFFFFFFFFFFFF: 51866FD5B85ECB8A; an
    // all-ones block reads the same either way, so only the output words turn round.
    auto ones = BlowfishCipher::create(QByteArray::fromHex("ffffffffffffffff"));
    EXPECT_EQ(ones->encryptPadded(QByteArray::fromHex("ffffffffffffffff")).toHex(),
              swapWords(QByteArray::fromHex("51866fd5b85ecb8a")).toHex());

    // Key 0123456789ABCDEF, block 1111111111111111: 61F9C3802281B096 (input words are palindromes).
    auto mixed = BlowfishCipher::create(QByteArray::fromHex("0123456789abcdef"));
    const QByteArray standard = QByteArray::fromHex("61f9c3802281b096");
    const QByteArray ours = mixed->encryptPadded(QByteArray::fromHex("1111111111111111"));
    EXPECT_EQ(ours, swapWords(standard));
    EXPECT_NE(ours, standard);
    EXPECT_EQ(mixed->decryptBlocks(ours).left(8), QByteArray::fromHex("1111111111111111"));
}

TEST(Blowfish, PaddingPartialBlocksAndEmptyKeys) {
    auto cipher = BlowfishCipher::create(QByteArrayLiteral("FishTank?"));
    ASSERT_TRUE(cipher);
    EXPECT_TRUE(cipher->encryptPadded({}).isEmpty());
    EXPECT_EQ(cipher->encryptPadded("a").size(), 8);
    EXPECT_EQ(cipher->encryptPadded("12345678").size(), 8);
    EXPECT_EQ(cipher->encryptPadded("123456789").size(), 16);

    const QByteArray twelve = cipher->encryptPadded("12345678") + QByteArrayLiteral("tail");
    const QByteArray plain = cipher->decryptBlocks(twelve);
    ASSERT_EQ(plain.size(), 13);
    EXPECT_EQ(plain.left(8), QByteArray("12345678"));
    EXPECT_EQ(plain.mid(8, 4), QByteArray("tail"));
    EXPECT_EQ(plain[12], '\0');

    // Padding is zeros, so a text deciphers to itself followed by zeros.
    EXPECT_EQ(cipher->decryptBlocks(cipher->encryptPadded("hello")).left(6), QByteArray("hello\0", 6));
    // Bytes past the 72nd do not change the schedule.
    const QByteArray longKey(72, 'k');
    EXPECT_EQ(BlowfishCipher::create(longKey)->encryptPadded("abc"),
              BlowfishCipher::create(longKey + "extra")->encryptPadded("abc"));
    EXPECT_FALSE(BlowfishCipher::create({}));
}

TEST(Hex, BytesAndBack) {
    EXPECT_EQ(binaryToString(QByteArray::fromHex("00ff1a")), QStringLiteral("00ff1a"));
    EXPECT_EQ(stringToBinary(QStringLiteral("00FF1a")), QByteArray::fromHex("00ff1a"));
    EXPECT_EQ(stringToBinary(QStringLiteral("zz41")), QByteArray("A"));       // a pair without a digit goes
    EXPECT_EQ(stringToBinary(QStringLiteral("414")), QByteArray("A\x04", 2)); // an odd digit is a byte
}

TEST(Scrambler, RoundTripsAndItsEdges) {
    struct Case {
        QString text;
        QString key;
    };
    const QList<Case> cases = {
        {QStringLiteral("secret"), QStringLiteral("k")},
        {QStringLiteral("short"), QStringLiteral("a much longer key than the text")},
        {QStringLiteral("пароль с пробелом"), QString()}, // the default key
    };
    for (const Case& c : cases) {
        const QString scrambled = CryptoHelper::encryptDecrypt(c.text, c.key, true);
        EXPECT_NE(scrambled, c.text);
        EXPECT_EQ(CryptoHelper::encryptDecrypt(scrambled, c.key, false), c.text) << c.text.toStdString();
    }
    // The trailing zero is scrambled too: the last byte equals a key byte.
    const QByteArray bytes =
        QByteArray::fromBase64(CryptoHelper::encryptDecrypt("ab", "xyz", true).toLatin1());
    ASSERT_EQ(bytes.size(), 3);
    EXPECT_EQ(bytes[2], 'z');

    EXPECT_TRUE(CryptoHelper::encryptDecrypt(QString(), "k", true).isNull());
    EXPECT_EQ(CryptoHelper::encryptDecrypt(QStringLiteral(""), "k", true), QStringLiteral(""));
    EXPECT_EQ(CryptoHelper::encryptDecrypt(QStringLiteral(""), "k", false), QStringLiteral(""));

    // A text whose first character equals the key's: its first scrambled byte is zero.
    const QString leadingZero =
        CryptoHelper::encryptDecrypt(QStringLiteral("kite"), QStringLiteral("k"), true);
    EXPECT_EQ(QByteArray::fromBase64(leadingZero.toLatin1())[0], '\0');
    EXPECT_EQ(CryptoHelper::encryptDecrypt(leadingZero, QStringLiteral("k"), false), QStringLiteral("kite"));

    // Decoded bytes without any zero: the whole length, nothing beyond.
    const QString noZero = QString::fromLatin1(QByteArray("\x01\x02\x03").toBase64());
    EXPECT_EQ(CryptoHelper::encryptDecrypt(noZero, QStringLiteral("@"), false), QStringLiteral("ABC"));
    // Bytes that are not UTF-8 give nothing.
    const QString broken = QString::fromLatin1(QByteArray("\xff\xfe").toBase64());
    EXPECT_TRUE(CryptoHelper::encryptDecrypt(broken, QStringLiteral("\x01"), false).isNull());
}
