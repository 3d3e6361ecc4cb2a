#include "Classes/accounts/websession/cipher.h"

#include "Classes/crypto/libcrypto.h"
#include "platform/foundation/config.h"

#include <QStringDecoder>
#include <cstring>

namespace accounts {

namespace {

// The earlier app's built-in key, kept as the configuration's default so its files still read.
const QString kDefaultScrambleKey = QStringLiteral("!)qs%$Lr3~@PNKD5");

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

inline BF_LONG readLittle(const unsigned char* p) {
    return static_cast<BF_LONG>(p[0]) | (static_cast<BF_LONG>(p[1]) << 8) |
           (static_cast<BF_LONG>(p[2]) << 16) | (static_cast<BF_LONG>(p[3]) << 24);
}

inline void writeLittle(BF_LONG v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
    p[2] = static_cast<unsigned char>((v >> 16) & 0xff);
    p[3] = static_cast<unsigned char>((v >> 24) & 0xff);
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

} // namespace

QString CryptoHelper::defaultKey() {
    return platform::Config::instance().string(QStringLiteral("accounts"), QStringLiteral("scramblekey"),
                                               kDefaultScrambleKey);
}

QString CryptoHelper::encryptDecrypt(const QString& text, const QString& key, bool encrypt) {
    if (text.isNull()) {
        return {};
    }
    QByteArray source;
    if (encrypt) {
        source = text.toUtf8();
        source.append('\0');
    } else {
        source = QByteArray::fromBase64(text.toLatin1());
    }
    const QByteArray keyBytes = (key.isNull() ? defaultKey() : key).toUtf8();
    if (text.isEmpty() || source.isEmpty() || keyBytes.isEmpty()) {
        return text;
    }
    QByteArray out(source.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < source.size(); ++i) {
        out[i] = char(source[i] ^ keyBytes[i % keyBytes.size()]);
    }
    if (encrypt) {
        return QString::fromLatin1(out.toBase64());
    }
    const qsizetype zero = out.indexOf('\0');
    const std::optional<QString> plain = strictUtf8(zero < 0 ? out : out.left(zero));
    return plain ? *plain : QString();
}

struct BlowfishCipher::Schedule {
    const crypto::LibCrypto* lib = nullptr;
    BF_KEY key;
};

BlowfishCipher::BlowfishCipher() : schedule_(std::make_unique<Schedule>()) {}

BlowfishCipher::~BlowfishCipher() {
    schedule_->lib->cleanse(&schedule_->key, sizeof(schedule_->key));
}

std::unique_ptr<BlowfishCipher> BlowfishCipher::create(const QByteArray& key) {
    if (key.isEmpty()) {
        return nullptr;
    }
    const crypto::LibCrypto* lib = crypto::libCrypto();
    if (!lib) {
        return nullptr;
    }
    std::unique_ptr<BlowfishCipher> cipher(new BlowfishCipher);
    cipher->schedule_->lib = lib;
    // Only the first 72 bytes of a key take part in the schedule.
    lib->blowfishSetKey(&cipher->schedule_->key, int(std::min<qsizetype>(key.size(), 72)),
                        reinterpret_cast<const unsigned char*>(key.constData()));
    return cipher;
}

namespace {

// Each whole block through `fn` with its halves read and written least significant byte first.
template <typename Fn>
void eachBlock(char* buffer, qsizetype length, Fn fn) {
    auto* p = reinterpret_cast<unsigned char*>(buffer);
    for (qsizetype i = 0; i + 8 <= length; i += 8) {
        BF_LONG halves[2] = {readLittle(p + i), readLittle(p + i + 4)};
        fn(halves);
        writeLittle(halves[0], p + i);
        writeLittle(halves[1], p + i + 4);
    }
}

} // namespace

void BlowfishCipher::encryptInPlace(char* buffer, qsizetype length) const {
    eachBlock(buffer, length,
              [this](BF_LONG* halves) { schedule_->lib->blowfishEncrypt(halves, &schedule_->key); });
}

void BlowfishCipher::decryptInPlace(char* buffer, qsizetype length) const {
    eachBlock(buffer, length,
              [this](BF_LONG* halves) { schedule_->lib->blowfishDecrypt(halves, &schedule_->key); });
}

QByteArray BlowfishCipher::encryptPadded(const QByteArray& data) const {
    const qsizetype padded = (data.size() + 7) / 8 * 8;
    QByteArray out(padded, '\0');
    if (!data.isEmpty()) {
        std::memcpy(out.data(), data.constData(), size_t(data.size()));
    }
    encryptInPlace(out.data(), out.size());
    return out;
}

QByteArray BlowfishCipher::decryptBlocks(const QByteArray& data) const {
    QByteArray out = data;
    decryptInPlace(out.data(), out.size());
    out.append('\0');
    return out;
}

QString binaryToString(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QByteArray stringToBinary(const QString& hex) {
    QByteArray out;
    qsizetype i = 0;
    while (i < hex.size()) {
        const int high = hexValue(hex[i]);
        if (high < 0) {
            i += 2;
            continue;
        }
        if (i + 1 >= hex.size()) {
            out.append(char(high));
            break;
        }
        const int low = hexValue(hex[i + 1]);
        out.append(char(low < 0 ? high : high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace accounts
