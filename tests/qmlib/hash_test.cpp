/*
 * Checks the MD5, CRC-32 and SHA-256 helpers against known digests and against Qt's own hash.
 */
#include "qmlib/combaselib/system/qmhash.h"

#include <gtest/gtest.h>

TEST(Hashes, KnownDigests) {
    EXPECT_EQ(qmMd5Hex(""), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(qmMd5Hex("abc"), qmMd5("abc").toHex());
    EXPECT_EQ(qmMd5("abc").size(), 16);
    EXPECT_EQ(qmCrc32(""), 0u);
    EXPECT_EQ(qmCrc32("123456789"), 0xCBF43926u);
}

TEST(Hashes, Sha256IsIncrementalAndReusable) {
    const QByteArray block(64, 'q');
    QMSha256 pieces;
    pieces.addData(block.constData(), 1);
    pieces.addData(block.constData() + 1, 3);
    pieces.addData(block.constData() + 4, 60);
    const QByteArray whole = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
    EXPECT_EQ(pieces.result(), whole);
    // Taking the result also starts the hasher afresh: this digest is that of "abc" alone, without
    // the 64 bytes before.
    pieces.addData("abc", 3);
    EXPECT_EQ(pieces.result().toHex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
