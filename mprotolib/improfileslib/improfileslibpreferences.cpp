/*
 * Keeps two random identifiers in a small key-value file in the profiles' storage directory,
 * making each on first request and returning the stored one afterwards. One mutex guards the
 * values; the methods ending in Locked expect the caller to hold it.
 */
#include "mprotolib/improfileslib/improfileslibpreferences.h"

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/storedhash.h"
#include "qmlib/combaselib/files/qmpreferences.h"

#include <QRandomGenerator>

namespace {

const QMString kCopyIdKey = QStringLiteral("impl_copyId_n");
const QMString kGuidKey = QStringLiteral("impl_guid_ba");

QMString prefsPath() {
    return IMProfilesManager::storageDirectory() + QStringLiteral("/proflibprefs.dat");
}

} // namespace

IMProfilesLibPreferences* IMProfilesLibPreferences::sharedInstance() {
    static IMProfilesLibPreferences* prefs = new IMProfilesLibPreferences();
    return prefs;
}

void IMProfilesLibPreferences::reload() {
    std::lock_guard<std::mutex> g(mutex_);
    loaded_ = false;
    values_.clear();
    ensureLoadedLocked();
}

void IMProfilesLibPreferences::ensureLoadedLocked() {
    if (loaded_)
        return;
    // Set before reading, so the file is read once, whatever comes of it, until reload.
    loaded_ = true;
    values_ = storedhash::read(prefsPath());
}

bool IMProfilesLibPreferences::saveLocked() {
    return storedhash::write(prefsPath(), values_);
}

quint32 IMProfilesLibPreferences::copyId() {
    std::lock_guard<std::mutex> g(mutex_);
    ensureLoadedLocked();
    quint32 id = QMPreferences::fromData<unsigned int>(values_.value(kCopyIdKey));
    if (id)
        return id;
    // Zero stands for "none stored", so a drawn zero is rejected and drawn again.
    while (!id)
        id = QRandomGenerator::system()->generate();
    values_.insert(kCopyIdKey, QMPreferences::toData(id));
    saveLocked();
    return id;
}

QMByteArray IMProfilesLibPreferences::guid() {
    std::lock_guard<std::mutex> g(mutex_);
    ensureLoadedLocked();
    QMByteArray stored = values_.value(kGuidKey);
    // 16 random bytes make 32 hex digits; a stored value of any other length is replaced.
    if (stored.size() == 32)
        return stored;
    QMByteArray raw(16, '\0');
    // Four 32-bit numbers fill the 16 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 4);
    stored = raw.toHex();
    values_.insert(kGuidKey, stored);
    saveLocked();
    return stored;
}
