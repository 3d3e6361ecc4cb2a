/*
 * Loads and saves a whole hash at once; changing one value means reading, altering and writing all
 * of them, under the caller's lock.
 */
#include "mprotolib/improfileslib/storedhash.h"

#include "platform/foundation/atomicfile.h"
#include "qmlib/combaselib/files/qmpreferences.h"

QMHash<QMString, QMByteArray> storedhash::read(const QMString& path) {
    QMHash<QMString, QMByteArray> values;
    platform::AtomicFile::load(path, [&](const QMByteArray& bytes) {
        QDataStream in(bytes);
        in.setVersion(kQMDataStreamVersion);
        QMHash<QMString, QMByteArray> read;
        in >> read;
        // Bytes left over after the hash also count as damage.
        if (in.status() != QDataStream::Ok || !in.atEnd())
            return false;
        // Set only after the checks, so a failed decode leaves the result empty.
        values = read;
        return true;
    });
    return values;
}

bool storedhash::write(const QMString& path, const QMHash<QMString, QMByteArray>& values) {
    return platform::AtomicFile::write(path, QMPreferences::toData(values));
}
