/*
 * Writes PNG files by hand: a signature, then a header, a data and an end chunk, with zlib for
 * compression and checksums. generatedPng() paints rows from a hash of the seed and passes them to
 * rgbPng(); every chunk is framed by appendChunk().
 */
#include "testnet/avatars/png.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <zlib.h>

namespace testnet::avatars {

namespace {
void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    // The checksum covers type and data but not the length, so these two are joined first; the
    // length counts the data alone.
    QByteArray body(type, 4);
    body += data;
    png += body;
    char crc[4];
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}
} // namespace

QByteArray generatedPng(const QString& seed, int size) {
    const QByteArray hash = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    QByteArray rgb;
    rgb.reserve(size * 3 * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Diagonal bands 8 steps wide: x + y from 0 to 7 takes hash bytes 0 to 2, from 8 to 15
            // bytes 3 to 5, and 16 starts over.
            const int offset = ((x + y) / 8) % 2 == 0 ? 0 : 3;
            rgb += hash[offset];
            rgb += hash[offset + 1];
            rgb += hash[offset + 2];
        }
    }
    return rgbPng(size, size, rgb);
}

QByteArray rgbPng(int width, int height, const QByteArray& rgb) {
    QByteArray raw;
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter byte, so a row 64 pixels wide takes 193 bytes.
        raw += char(0); // no filter
        raw += rgb.mid(qsizetype(y) * width * 3, qsizetype(width) * 3);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()));
    // compressBound() gave the worst case; compress() has since set packedSize to the real length.
    packed.resize(qsizetype(packedSize));

    // Bytes 10 to 12 stay zero: deflate, the standard filters, no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

QByteArray withTextChunk(const QByteArray& png, const QByteArray& keyword, const QByteArray& text) {
    // Signature (8) and the header chunk (4 + 4 + 13 + 4) come first.
    const qsizetype afterHeader = 8 + 25;
    QByteArray chunk;
    // The zero byte separates keyword and text, as tEXt requires.
    appendChunk(chunk, "tEXt", keyword + '\0' + text);
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

QByteArray errorPage(int status) {
    return "<html><head><title>" + QByteArray::number(status) + "</title></head><body><h1>" +
           QByteArray::number(status) + "</h1><p>No picture here.</p></body></html>";
}

} // namespace testnet::avatars
