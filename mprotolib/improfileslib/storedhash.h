// The profile library's small settings files: one hash of names to bytes (each value encoded with
// QMPreferences::toData) in a Qt data stream, written with an atomic replace. A damaged file is set aside and
// reads as empty. Stateless; callers lock.
#pragma once

#include "qmlib/qm/qmtypes.h"

namespace storedhash {

// The hash stored at `path`; empty when the file is missing or damaged.
QMHash<QMString, QMByteArray> read(const QMString& path);
bool write(const QMString& path, const QMHash<QMString, QMByteArray>& values);

} // namespace storedhash
