// Loading the cipher library: not mapped until first asked for, then one complete table for every
// thread, and an error that names the reason when a library cannot serve.
#include "Classes/crypto/libcrypto.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

bool libCryptoMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no /proc/self/maps";
        return false;
    }
    return maps.readAll().contains(QByteArray("/").append(crypto::libCryptoFileName()));
}

} // namespace

// First in this file: run as one process, the cases after it have loaded the library already.
TEST(LibCrypto, IsMappedOnlyOnceAskedForAndThenOnceForAllThreads) {
    EXPECT_FALSE(libCryptoMapped());

    std::vector<const crypto::LibCrypto*> seen(8, nullptr);
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back(QThread::create([&seen, i] { seen[i] = crypto::libCrypto(); }));
        threads.back()->start();
    }
    for (auto& thread : threads) {
        thread->wait();
    }
    const crypto::LibCrypto* lib = crypto::libCrypto();
    ASSERT_NE(lib, nullptr);
    for (const crypto::LibCrypto* other : seen) {
        EXPECT_EQ(other, lib);
    }
    EXPECT_TRUE(libCryptoMapped());

    // The table works: the published AES-256 vector (FIPS-197, appendix C.3).
    EVP_CIPHER_CTX* ctx = lib->cipherContextNew();
    ASSERT_NE(ctx, nullptr);
    const QByteArray key =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    unsigned char out[16];
    int outLen = 0;
    ASSERT_EQ(lib->cipherInit(ctx, lib->aes256Ecb(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()), nullptr, 1),
              1);
    lib->cipherContextSetPadding(ctx, 0);
    ASSERT_EQ(
        lib->cipherUpdate(ctx, out, &outLen, reinterpret_cast<const unsigned char*>(plain.constData()), 16),
        1);
    lib->cipherContextFree(ctx);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), outLen).toHex(),
              QByteArray("8ea2b7ca516745bfeafc49904b496089"));
}

TEST(LibCrypto, ALibraryThatCannotServeIsRefusedWithItsReason) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"libtivra-no-such-library.so.0", "libtivra-no-such-library.so.0"},
        // A library that loads but has none of the functions: the first one missing is named.
        {"libz.so.1", "has no function EVP_CIPHER_CTX_new"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(crypto::loadLibCrypto(c.file, &error)) << c.file;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.file << ": " << error.toStdString();
    }
}
