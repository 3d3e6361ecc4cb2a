/*
 * Converts the counters to and from their stored bytes, one atomic access each, so concurrent
 * increments can fall between two counters.
 */
#include "mprotolib/improfileslib/statext.h"

#include <QtEndian>

QMByteArray StatExt::toByteArray() const {
    QMByteArray bytes(kCount * 4, '\0');
    for (int i = 0; i < kCount; ++i)
        qToBigEndian<quint32>(values_[i].load(), bytes.data() + i * 4);
    return bytes;
}

void StatExt::fromByteArray(const QMByteArray& bytes) {
    for (int i = 0; i < kCount; ++i) {
        // With 10 bytes, counters 0 and 1 are read and the rest become 0.
        const bool present = bytes.size() >= (i + 1) * 4;
        values_[i].store(present ? qFromBigEndian<quint32>(bytes.constData() + i * 4) : 0);
    }
}
