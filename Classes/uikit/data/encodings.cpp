/*
 * Converts bytes to and from Base64, hex and UTF-8, resolves C escapes, computes a table-driven
 * CRC-32, and enciphers buffers and files with AES-256 in ECB mode. The Base64 decoders differ in
 * what they do with characters outside the alphabet: one skips them, one counts them as zero and
 * one refuses the text. Buffers and files share the same key derivation, space padding and block
 * routine, which gets its cipher functions from the crypto library at run time. Helpers keep no
 * state between calls.
 */
#include "Classes/uikit/data/encodings.h"

#include "Classes/crypto/libcrypto.h"

#include <QFile>

namespace uikit::data {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The place of a character in the alphabet, or -1 for anything else, "=" included.
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

bool isAscii(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

} // namespace

QByteArray dataWithBase64EncodedString(const QString& text) {
    QByteArray out;
    // Checked before toLatin1(), which would replace characters it cannot represent and so hide
    // them.
    if (!isAscii(text)) {
        return out;
    }
    const QByteArray in = text.toLatin1();
    int values[4];
    int pending = 0;
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '=') {
            // Three characters before "=" carry two bytes: "TWE=" has the values 19, 22 and 4 and
            // gives "Ma". Two characters carry one byte, as "TQ==" gives "M".
            if (pending == 3) {
                out.append(static_cast<char>((values[0] << 2) | (values[1] >> 4)));
                out.append(static_cast<char>(((values[1] & 0xF) << 4) | (values[2] >> 2)));
            } else if (pending >= 1) {
                out.append(static_cast<char>((values[0] << 2) | (pending > 1 ? values[1] >> 4 : 0)));
            }
            // The first "=" ends the decoding; whatever follows it is ignored.
            return out;
        }
        const int v = base64Value(c);
        if (v < 0) {
            // Line breaks, spaces and other strangers are passed over without disturbing the group
            // being collected.
            continue;
        }
        values[pending++] = v;
        // Four values of 6 bits make three bytes: "TWFu" has 19, 22, 5 and 46 and gives "Man".
        if (pending == 4) {
            out.append(static_cast<char>((values[0] << 2) | (values[1] >> 4)));
            out.append(static_cast<char>(((values[1] & 0xF) << 4) | (values[2] >> 2)));
            out.append(static_cast<char>(((values[2] & 0x3) << 6) | values[3]));
            pending = 0;
        }
    }
    return out;
}

QString base64Encoding(const QByteArray& bytes, unsigned lineLength) {
    QString out;
    unsigned count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; i += 3) {
        const unsigned b0 = p[i];
        // Bytes missing from the last group count as zero here, and their places in the output
        // become "=" below.
        const unsigned b1 = i + 1 < n ? p[i + 1] : 0;
        const unsigned b2 = i + 2 < n ? p[i + 2] : 0;
        out += QChar(kAlphabet[b0 >> 2]);
        out += QChar(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        out += i + 1 < n ? QChar(kAlphabet[((b1 & 0xF) << 2) | (b2 >> 6)]) : QChar(u'=');
        out += i + 2 < n ? QChar(kAlphabet[b2 & 0x3F]) : QChar(u'=');
        count += 4;
        // Lines break between groups of four, so a length of 10 gives lines of 12 characters. A
        // last group that fills its line is followed by a break too; 0 means no breaks.
        if (lineLength > 0 && count >= lineLength) {
            out += u'\n';
            count = 0;
        }
    }
    return out;
}

std::optional<QByteArray> base64StrictDecode(const QByteArray& text) {
    const qsizetype n = text.size();
    if (n % 4 != 0) {
        return std::nullopt;
    }
    qsizetype pad = 0;
    // At most two "=" at the end count as padding.
    while (pad < n && pad < 2 && text[n - 1 - pad] == '=') {
        ++pad;
    }
    QByteArray out;
    out.reserve((3 * n - 3 * pad) / 4);
    for (qsizetype i = 0; i < n; i += 4) {
        std::uint32_t group = 0;
        for (int j = 0; j < 4; ++j) {
            // Bounded: every byte maps, characters outside the alphabet (and "=") count as 0.
            const int v = base64Value(static_cast<unsigned char>(text[i + j]));
            group = (group << 6) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
        }
        // Each group writes three bytes, padding included; the surplus is cut off after the loop.
        out.append(static_cast<char>(group >> 16));
        out.append(static_cast<char>(group >> 8));
        out.append(static_cast<char>(group));
    }
    // For 8 characters with one "=" this is 21 / 4 = 5 bytes, with two it is 18 / 4 = 4.
    out.truncate((3 * n - 3 * pad) / 4);
    return out;
}

QString base64StrictEncode(const QByteArray& bytes) {
    return base64Encoding(bytes, 0);
}

std::optional<QByteArray> dataWithBase64(const QString& text) {
    // Qt's decoder is given text already known to be ASCII and in whole groups of four.
    if (text.size() % 4 != 0 || !isAscii(text)) {
        return std::nullopt;
    }
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return *result;
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> dataWithHexEncodedString(const QString& text) {
    // A null string gives nothing, while an empty one that is not null gives empty bytes.
    if (text.isNull() || !isAscii(text) || text.size() % 2 != 0) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int hi = hexDigitValue(text[i].unicode());
        const int lo = hexDigitValue(text[i + 1].unicode());
        // One bad digit refuses the whole text, so the caller never gets a partial result. "4a6F"
        // gives the bytes 0x4A and 0x6F.
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.append(static_cast<char>((hi << 4) | lo));
    }
    return out;
}

// The seed goes into the register as it is, and the register is inverted at the end. To continue
// over a second buffer, pass the inverted result of the first as the seed.
std::uint32_t crc32(const QByteArray& bytes, std::uint32_t seed, std::uint32_t polynomial) {
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            // The register shifts towards its low end, so the polynomial must be given in
            // bit-reversed form.
            c = (c & 1) ? polynomial ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    std::uint32_t reg = seed;
    for (const char b : bytes) {
        reg = table[(reg ^ static_cast<unsigned char>(b)) & 0xFF] ^ (reg >> 8);
    }
    return ~reg;
}

// Writes 1 to 4 bytes and returns how many. 0x20AC takes the three-byte form and gives E2 82 AC.
// Above 0x10FFFF nothing is written and 0 comes back.
std::size_t UTF8EncodeCodePoint(unsigned char out[4], std::uint32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

// `in` points just past the backslash, and the result is the number of characters used from there,
// so the caller adds one for the backslash.
std::size_t parseCEscape(const char* in, std::uint32_t* cp) {
    const auto c = static_cast<unsigned char>(in[0]);
    switch (c) {
    case 'a':
        *cp = 7;
        return 1;
    case 'b':
    case 'n':
    case 'r':
    case 't':
        *cp = '.';
        return 1;
    case 'f':
        *cp = 12;
        return 1;
    case 'v':
        *cp = 11;
        return 1;
    case 'x':
    case 'u':
    case 'U': {
        // These are upper limits, and fewer digits are accepted: "x41" gives 0x41 and uses 3
        // characters. With no digit at all the letter stands for itself and 1 is returned.
        const std::size_t maxDigits = c == 'x' ? 2 : (c == 'u' ? 4 : 8);
        std::uint32_t v = 0;
        std::size_t digits = 0;
        while (digits < maxDigits && hexDigitValue(static_cast<unsigned char>(in[1 + digits])) >= 0) {
            v = (v << 4) |
                static_cast<std::uint32_t>(hexDigitValue(static_cast<unsigned char>(in[1 + digits])));
            ++digits;
        }
        *cp = digits == 0 ? c : v;
        return 1 + digits;
    }
    default:
        break;
    }
    if (c >= '0' && c <= '7') {
        std::uint32_t v = 0;
        std::size_t digits = 0;
        // One to three octal digits: "101" gives 65. The largest, "777", gives 511, which takes
        // two bytes once written as UTF-8.
        while (digits < 3 && in[digits] >= '0' && in[digits] <= '7') {
            v = v * 8 + static_cast<std::uint32_t>(in[digits] - '0');
            ++digits;
        }
        *cp = v;
        return digits;
    }
    *cp = c;
    return 1;
}

// Returns the bytes written, without the terminating zero. Keep to that count when reading the
// output: an escape for code point 0 puts a zero byte in its middle, and the terminator is missing
// when the output is exactly full.
std::size_t unescapeCStringToUTF8(char* out, std::size_t capacity, const char* in) {
    std::size_t written = 0;
    while (*in && written < capacity) {
        unsigned char bytes[4];
        std::size_t len = 0;
        std::size_t span = 1;
        if (*in == '\\') {
            // A lone backslash at the end of the input is dropped.
            if (in[1] == 0) {
                break;
            }
            std::uint32_t cp = 0;
            span = 1 + parseCEscape(in + 1, &cp);
            // A code point out of range has length 0, so its escape is skipped and adds nothing.
            len = UTF8EncodeCodePoint(bytes, cp);
        } else {
            // Bytes of UTF-8 text (0x80 and up included) are copied as they stand.
            bytes[0] = static_cast<unsigned char>(*in);
            len = 1;
        }
        // A sequence that does not fit is left out whole, never split. The loop condition
        // guarantees room for the zero here.
        if (len > capacity - written) {
            out[written] = 0;
            return written;
        }
        for (std::size_t i = 0; i < len; ++i) {
            out[written++] = static_cast<char>(bytes[i]);
        }
        in += span;
    }
    if (written < capacity) {
        out[written] = 0;
    }
    return written;
}

namespace {

QByteArray aesKey(const QString& passphrase) {
    // The key is the first 32 bytes of the passphrase in UTF-8, filled up with zero bytes when
    // shorter: 10 bytes get 22 zeros. Both directions must derive it in the same way.
    QByteArray key = passphrase.toUtf8().left(32);
    key.append(QByteArray(32 - key.size(), '\0'));
    return key;
}

// One ECB pass over whole blocks; false when the cipher refuses or its library cannot be loaded.
bool aesBlocks(const QByteArray& key, bool encrypt, const unsigned char* in, int len, unsigned char* out) {
    const crypto::LibCrypto* lib = crypto::libCrypto();
    if (!lib) {
        return false;
    }
    EVP_CIPHER_CTX* ctx = lib->cipherContextNew();
    if (!ctx) {
        return false;
    }
    bool ok = lib->cipherInit(ctx, lib->aes256Ecb(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                              encrypt ? 1 : 0) == 1;
    // With padding on, the cipher would add a block when encrypting and hold back the last one
    // when decrypting. With it off, `len` must be a multiple of 16, as many bytes come out as go
    // in, and no final call is needed.
    ok = ok && lib->cipherContextSetPadding(ctx, 0) == 1;
    int outLen = 0;
    ok = ok && lib->cipherUpdate(ctx, out, &outLen, in, len) == 1 && outLen == len;
    // Reached on success and failure alike, because the steps above are chained rather than
    // returning early.
    lib->cipherContextFree(ctx);
    return ok;
}

QByteArray padToBlock(QByteArray bytes) {
    const qsizetype rest = bytes.size() % 16;
    if (rest) {
        bytes.append(QByteArray(16 - rest, ' '));
    }
    return bytes;
}

} // namespace

QByteArray aesEncrypt(const QByteArray& plain, const QString& passphrase) {
    const QByteArray in = padToBlock(plain);
    QByteArray out(in.size(), Qt::Uninitialized);
    if (in.isEmpty()) {
        return out;
    }
    if (!aesBlocks(aesKey(passphrase), true, reinterpret_cast<const unsigned char*>(in.constData()),
                   static_cast<int>(in.size()), reinterpret_cast<unsigned char*>(out.data()))) {
        // Failure gives empty bytes, and so does empty input; a caller that must tell them apart
        // has to look at its input.
        return {};
    }
    return out;
}

QByteArray aesDecrypt(const QByteArray& cipher, const QString& passphrase) {
    // A tail shorter than a block is left out: of 35 bytes, 32 are deciphered.
    const qsizetype whole = cipher.size() - cipher.size() % 16;
    QByteArray out(whole, Qt::Uninitialized);
    if (whole == 0) {
        return out;
    }
    if (!aesBlocks(aesKey(passphrase), false, reinterpret_cast<const unsigned char*>(cipher.constData()),
                   static_cast<int>(whole), reinterpret_cast<unsigned char*>(out.data()))) {
        return {};
    }
    return out;
}

namespace {

AesFileResult aesFile(const QString& from, const QString& to, const QString& passphrase, bool encrypt) {
    // Asked before the destination is opened, which would empty it.
    if (!crypto::libCrypto()) {
        return {false, QStringLiteral("Cipher unavailable")};
    }
    QFile src(from);
    QFile dst(to);
    // The source is opened first, so a source that cannot be opened leaves an existing destination
    // as it was.
    if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {false, QStringLiteral("File Open Error")};
    }
    const QByteArray key = aesKey(passphrase);
    while (true) {
        QByteArray block = src.read(16);
        if (block.isEmpty()) {
            break;
        }
        if (block.size() < 16) {
            if (!encrypt) {
                break; // a trailing partial block cannot be deciphered and is left out
            }
            block = padToBlock(block);
        }
        unsigned char out[16];
        // In ECB mode each block stands alone, so one call per block gives the same bytes as one
        // call over everything. A cipher failure and a short write share the same message.
        if (!aesBlocks(key, encrypt, reinterpret_cast<const unsigned char*>(block.constData()), 16, out) ||
            dst.write(reinterpret_cast<const char*>(out), 16) != 16) {
            return {false, QStringLiteral("File write error")};
        }
    }
    // QFile buffers its writes, so a full disk may show up no earlier than here. After an error
    // the destination keeps what was written so far.
    if (!dst.flush()) {
        return {false, QStringLiteral("File write error")};
    }
    return {true, {}};
}

} // namespace

AesFileResult aesEncryptFile(const QString& from, const QString& to, const QString& passphrase) {
    return aesFile(from, to, passphrase, true);
}

AesFileResult aesDecryptFile(const QString& from, const QString& to, const QString& passphrase) {
    return aesFile(from, to, passphrase, false);
}

QString MCryptoUtils::encryptString(const QString& s, const QString&) {
    return s;
}

QString MCryptoUtils::decryptString(const QString& s, const QString&) {
    return s;
}

QString MCryptoUtils::encryptStringWithDefaultKey(const QString& s) {
    return encryptString(s, {});
}

QString MCryptoUtils::decryptStringWithDefaultKey(const QString& s) {
    return decryptString(s, {});
}

} // namespace uikit::data
