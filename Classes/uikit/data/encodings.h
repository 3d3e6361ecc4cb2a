// Base64, hex and CRC-32 of byte buffers, a byte-level C-escape unescaper, and AES-256 with a passphrase.
// Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace uikit::data {

// Lenient Base64: bytes outside the alphabet are skipped, the first "=" ends the text, and a dangling group
// of one to three characters without "=" is dropped.
QByteArray dataWithBase64EncodedString(const QString& text);
// Standard alphabet with "=" padding; with a line length above 0, "\n" after each line of the smallest
// multiple of 4 characters that is at least that length.
QString base64Encoding(const QByteArray& bytes, unsigned lineLength = 0);

// Strict Base64: nothing for a length that is not a multiple of 4; characters outside the alphabet count
// as 0.
std::optional<QByteArray> base64StrictDecode(const QByteArray& text);
QString base64StrictEncode(const QByteArray& bytes);

// Decoding for callers that want all or nothing: nothing for a bad length or a foreign character.
std::optional<QByteArray> dataWithBase64(const QString& text);
// One line, no line feeds.
QString base64(const QByteArray& bytes);

// Pairs of hex digits; nothing for non-ASCII text, an odd length or a non-hex character.
std::optional<QByteArray> dataWithHexEncodedString(const QString& text);

// The value of a hexadecimal digit, or -1.
constexpr int hexDigitValue(char32_t c) {
    return (c >= U'0' && c <= U'9')   ? static_cast<int>(c - U'0')
           : (c >= U'a' && c <= U'f') ? static_cast<int>(c - U'a' + 10)
           : (c >= U'A' && c <= U'F') ? static_cast<int>(c - U'A' + 10)
                                      : -1;
}

std::uint32_t crc32(const QByteArray& bytes, std::uint32_t seed = 0xFFFFFFFFu,
                    std::uint32_t polynomial = 0xEDB88320u);

// C escapes in a zero-terminated byte text become UTF-8; bytes that are not part of an escape are copied as
// they are, so UTF-8 text passes through. Writes at most `capacity` bytes plus a terminator when there is
// room; returns the count written, terminator excluded.
std::size_t unescapeCStringToUTF8(char* out, std::size_t capacity, const char* in);
// The code point of the escape whose letter `in` points at; returns the bytes it spans after the backslash.
std::size_t parseCEscape(const char* in, std::uint32_t* codePoint);
// UTF-8 of a code point up to 0x10FFFF (surrogates included); 0 bytes for larger values.
std::size_t UTF8EncodeCodePoint(unsigned char out[4], std::uint32_t codePoint);

// AES-256 in ECB mode, key = the passphrase's first 32 UTF-8 bytes zero-filled. Encryption pads the last
// block with spaces; decryption keeps them and ignores a trailing partial block. Empty for a failure of
// the cipher (its library is loaded with the first call), also for input that is not empty.
QByteArray aesEncrypt(const QByteArray& plain, const QString& passphrase);
QByteArray aesDecrypt(const QByteArray& cipher, const QString& passphrase);

struct AesFileResult {
    bool ok = false;
    // "File Open Error", "File write error" or, when the system's cipher library cannot be loaded,
    // "Cipher unavailable" (untranslated)
    QString error;
};
AesFileResult aesEncryptFile(const QString& from, const QString& to, const QString& passphrase);
// Deciphers the whole blocks; a trailing partial block is dropped, as in memory.
AesFileResult aesDecryptFile(const QString& from, const QString& to, const QString& passphrase);

// String scrambling of stored texts. It returns its input: stored passwords belong in the keyring.
struct MCryptoUtils {
    static QString encryptString(const QString& s, const QString& key);
    static QString decryptString(const QString& s, const QString& key);
    static QString encryptStringWithDefaultKey(const QString& s);
    static QString decryptStringWithDefaultKey(const QString& s);
};

} // namespace uikit::data
