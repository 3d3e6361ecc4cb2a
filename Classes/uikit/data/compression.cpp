/*
 * Packs and unpacks gzip and zlib data that is held whole in memory. Both ways of inflating meet
 * in inflateAll(), which returns output if the stream reached its end within the limit: one way
 * walks the gzip header and checks the trailer by hand, the other leaves both to zlib. The text
 * functions run either direction between an encoder and a decoder. Failure comes back as an empty
 * optional, or as false where the caller's bytes are replaced in place.
 */
#include "Classes/uikit/data/compression.h"

#include <zlib.h>

namespace uikit::data {

namespace {

constexpr int kChunk = 10240;

// Least significant byte first: 78 56 34 12 reads as 0x12345678. The cast through unsigned char
// stops bytes from 0x80 up being sign-extended. The caller makes sure four bytes are there.
quint32 le32(const QByteArray& b, qsizetype at) {
    const auto u = [&](qsizetype i) { return static_cast<quint32>(static_cast<unsigned char>(b[at + i])); };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

// Inflates `in` with the window bits given; `consumed` receives the input bytes used. Nothing unless the
// stream reached its end within the limit.
std::optional<QByteArray> inflateAll(const char* in, qsizetype size, int windowBits, qsizetype limit,
                                     qsizetype* consumed) {
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        return std::nullopt;
    }
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = static_cast<uInt>(size);
    char chunk[kChunk];
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = kChunk;
        rc = inflate(&zs, Z_SYNC_FLUSH);
        // This also catches input that ran out just as a chunk was filled: the test further down
        // lets that round pass, and the next call can make no progress and returns Z_BUF_ERROR.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            break;
        }
        out.append(chunk, kChunk - static_cast<int>(zs.avail_out));
        // Tested after each chunk, so the buffer passes the limit by at most one chunk before it
        // is dropped. The error code replaces a possible Z_STREAM_END, which would otherwise count
        // as success below.
        if (out.size() > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR; // input used up before the end of the stream: truncated
            break;
        }
    } while (rc == Z_OK);
    if (consumed) {
        *consumed = size - static_cast<qsizetype>(zs.avail_in);
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<QByteArray> decompressedGzipData(const QByteArray& m, qsizetype limit) {
    const qsizetype n = m.size();
    // The smallest size is the fixed header of 10 bytes plus the trailer of 8.
    if (n < 18 || static_cast<unsigned char>(m[0]) != 0x1F || static_cast<unsigned char>(m[1]) != 0x8B ||
        m[2] != 8) {
        return std::nullopt;
    }
    const auto flags = static_cast<unsigned char>(m[3]);
    qsizetype pos = 10;
    if (flags & 4) { // FEXTRA
        if (pos + 2 > n) {
            return std::nullopt;
        }
        // A two-byte little-endian length comes before the field: a length of 5 moves the position
        // from 10 to 17.
        pos += 2 + (static_cast<unsigned char>(m[pos]) | (static_cast<unsigned char>(m[pos + 1]) << 8));
    }
    // The optional fields follow each other in this order in the header, so the skips must keep
    // it.
    for (const int flag : {8, 16}) { // FNAME, FCOMMENT: zero-terminated
        if (!(flags & flag)) {
            continue;
        }
        while (pos < n && m[pos] != 0) {
            ++pos;
        }
        // Steps over the zero. If none was found the position ends up past the data, where the
        // later loop stops at once and the size check refuses the member.
        ++pos;
    }
    if (flags & 2) { // FHCRC
        pos += 2;
    }
    if (pos + 8 > n) {
        return std::nullopt;
    }
    qsizetype used = 0;
    // Negative window bits mean raw deflate without a header. The trailer is passed in as well,
    // but inflate stops at the end of the stream, and `used` tells where the trailer starts.
    auto out = inflateAll(m.constData() + pos, n - pos, -15, limit, &used);
    if (!out || pos + used + 8 > n) {
        return std::nullopt;
    }
    const quint32 crc = le32(m, pos + used);
    const quint32 size = le32(m, pos + used + 4);
    const auto actual = static_cast<quint32>(
        crc32(0L, reinterpret_cast<const Bytef*>(out->constData()), static_cast<uInt>(out->size())));
    // The trailer holds the size modulo 2^32, hence the comparison in 32 bits.
    if (crc != actual || size != static_cast<quint32>(out->size())) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> decompressGzip(const QByteArray& bytes, qsizetype limit) {
    return decompressedGzipData(bytes, limit);
}

bool decompressUsingGzip(QByteArray& bytes, qsizetype limit) {
    auto out = decompressedGzipData(bytes, limit);
    if (!out) {
        return false;
    }
    // Reached after every check has passed, so a failure leaves the caller's bytes untouched.
    bytes = std::move(*out);
    return true;
}

std::optional<QByteArray> gzipInflate(const QByteArray& stream, qsizetype limit) {
    if (stream.isEmpty()) {
        return stream;
    }
    // Adding 32 to the window bits makes zlib detect a zlib or gzip header and check the trailer
    // itself.
    return inflateAll(stream.constData(), stream.size(), 15 + 32, limit, nullptr);
}

std::optional<QByteArray> gzipDeflate(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return bytes;
    }
    z_stream zs{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    QByteArray out;
    // deflateBound() gives the worst case, so one call with Z_FINISH has room to complete; the
    // buffer is cut to the produced size afterwards.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(bytes.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto produced = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        return std::nullopt;
    }
    out.resize(produced);
    return out;
}

namespace {

std::optional<QString> throughGzip(const QString& text, QStringConverter::Encoding encoding,
                                   std::optional<QByteArray> (*transform)(const QByteArray&)) {
    QStringEncoder encoder(encoding);
    // Storing the result as a QByteArray is what runs the conversion, so the error state has
    // meaning from here on.
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    const std::optional<QByteArray> changed = transform(bytes);
    if (!changed) {
        return std::nullopt;
    }
    QStringDecoder decoder(encoding);
    QString result = decoder.decode(*changed);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return result;
}

// Gives gzipInflate() the one-argument form that throughGzip() takes; a function pointer carries
// no default arguments.
std::optional<QByteArray> inflateAnyStream(const QByteArray& bytes) {
    return gzipInflate(bytes);
}

} // namespace

std::optional<QString> gzipEncodeUsingEncoding(const QString& text, QStringConverter::Encoding encoding) {
    return throughGzip(text, encoding, &gzipDeflate);
}

std::optional<QString> gzipDecodeUsingEncoding(const QString& text, QStringConverter::Encoding encoding) {
    return throughGzip(text, encoding, &inflateAnyStream);
}

} // namespace uikit::data
