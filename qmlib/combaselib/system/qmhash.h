// The digests the core uses: MD5 (raw or lower-case hex), CRC-32 (zip/PNG) and an incremental SHA-256.
// The free functions may run on any thread; a QMSha256 is used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>

QByteArray qmMd5(const QByteArray& data);
// 32 lower-case hexadecimal characters.
QByteArray qmMd5Hex(const QByteArray& data);
unsigned int qmCrc32(const QByteArray& data);

class QMSha256 {
public:
    QMSha256() = default;
    void reset() { hash_.reset(); }
    void addData(const char* data, unsigned int length) {
        hash_.addData(QByteArrayView(data, qsizetype(length)));
    }
    // The 32-byte digest; the hasher is reset, ready for the next message.
    QByteArray result();

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};
