/*
 * Computes MD5 and CRC-32 in one call over whole byte arrays, and finishes the incremental
 * SHA-256.
 */
#include "qmlib/combaselib/system/qmhash.h"

#include <zlib.h>

QByteArray qmMd5(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray qmMd5Hex(const QByteArray& data) {
    return qmMd5(data).toHex();
}

unsigned int qmCrc32(const QByteArray& data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(data.constData());
    qsizetype left = data.size();
    while (left > 0) {
        // zlib takes a 32-bit length, so larger data goes in pieces of at most 2^30 bytes, each
        // continuing the previous checksum.
        const uInt chunk = uInt(std::min<qsizetype>(left, 1 << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<unsigned int>(crc);
}

QByteArray QMSha256::result() {
    QByteArray digest = hash_.result();
    hash_.reset();
    return digest;
}
