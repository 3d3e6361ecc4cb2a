// The two small ciphers of the sign-in code. CryptoHelper scrambles a short text with a repeating-key
// XOR and carries it as base64 (the earlier app stored passwords that way). BlowfishCipher is Blowfish
// in ECB mode with zero padding whose 32-bit halves are read and written least significant byte first,
// the order the web-session token service speaks. Neither keeps state beyond one call or one object;
// any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace accounts {

class CryptoHelper {
public:
    // With `encrypt`, the text's UTF-8 bytes and one zero byte, XORed with the key, as base64; without,
    // the reverse, cut at the first zero byte. A null text gives a null text, an empty text, key or
    // decoding comes back unchanged, and bytes that are not UTF-8 give a null text. A null key means
    // the configured default key.
    static QString encryptDecrypt(const QString& text, const QString& key, bool encrypt);
    // The key of the earlier app's stored passwords: `[accounts] scramblekey` of the configuration.
    static QString defaultKey();
};

class BlowfishCipher {
public:
    // Null for an empty key, since a cipher without a key schedule is never made, and when the system's
    // cipher library cannot be loaded (it is loaded with the first cipher).
    static std::unique_ptr<BlowfishCipher> create(const QByteArray& key);
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    // The data zero-padded to a multiple of 8 bytes, every block enciphered; empty stays empty.
    QByteArray encryptPadded(const QByteArray& data) const;
    // Every whole block deciphered, the last length mod 8 bytes as they were, then one zero byte.
    QByteArray decryptBlocks(const QByteArray& data) const;
    // The first length / 8 whole blocks, in place.
    void encryptInPlace(char* buffer, qsizetype length) const;
    void decryptInPlace(char* buffer, qsizetype length) const;

private:
    BlowfishCipher();
    struct Schedule;
    std::unique_ptr<Schedule> schedule_;
};

// Lower-case hexadecimal, two digits a byte.
QString binaryToString(const QByteArray& bytes);
// Each pair of hexadecimal digits becomes a byte; a pair that does not begin with a hexadecimal digit
// is skipped, and an odd last digit becomes a byte of its own.
QByteArray stringToBinary(const QString& hex);

} // namespace accounts
