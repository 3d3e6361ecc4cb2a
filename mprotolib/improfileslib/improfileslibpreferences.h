// The profile library's own settings in "proflibprefs.dat": the installation copy id and GUID, made once
// per installation, and the KVIM conference member cards in "mmpconfanketas.dat". Thread-safe; every
// change is written at once with an atomic replace.
#pragma once

#include "qmlib/qm/qmtypes.h"

#include <mutex>

class IMProfilesLibPreferences {
public:
    static IMProfilesLibPreferences* sharedInstance();

    // A random non-zero number, key "impl_copyId_n".
    quint32 copyId();
    // 32 lower-case hexadecimal characters, key "impl_guid_ba".
    QMByteArray guid();

    // Reads the file again (tests; a changed storage folder).
    void reload();

private:
    IMProfilesLibPreferences() = default;
    void ensureLoadedLocked();
    bool saveLocked();

    std::mutex mutex_;
    bool loaded_ = false;
    QMHash<QMString, QMByteArray> values_;
};
