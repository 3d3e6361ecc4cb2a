/*
 * Looks values up in the set layer, then the registered one, and writes only the set layer to disk
 * as a hashed, versioned blob. setValue() bumps a generation counter and arms a delayed save; that
 * timer, synchronize(), saveNow() and releaseSaves() all end in save(), which writes when the
 * counter differs from the saved one. One mutex guards the maps and counters, a second serialises
 * saves and is taken first. The constructor loads the file and registers a shutdown step, which
 * the destructor must withdraw before the object goes.
 */
#include "platform/foundation/userdefaults.h"

#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/shutdown.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QThread>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// File layout: magic, format version, the values as a QVariantMap, then a SHA-256 of all before it, so
// a torn or altered file is recognised instead of being read as empty.
constexpr quint32 kMagic = 0x54564446; // "TVDF"
constexpr quint32 kVersion = 1;
constexpr int kHashSize = 32;

QByteArray encode(const QVariantMap& values) {
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        // Pinned so the bytes do not depend on the Qt release in use; decode() must set the same
        // version.
        out.setVersion(QDataStream::Qt_6_4);
        out << kMagic << kVersion << values;
    }
    data += QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    return data;
}

bool decode(const QByteArray& data, QVariantMap* values) {
    // Eight bytes of magic and version plus the hash make 40, the least that can be split. A
    // 100-byte file gives a 68-byte body and a 32-byte hash.
    if (data.size() < 8 + kHashSize)
        return false;
    const QByteArray body = data.left(data.size() - kHashSize);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != data.right(kHashSize))
        return false;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    if (magic != kMagic || version != kVersion)
        return false;
    // Read into a local first, so a file rejected below leaves the caller's map untouched.
    QVariantMap read;
    in >> read;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    *values = std::move(read);
    return true;
}

// Guards creating and dropping the object, not its use: a reference from standard() is invalid
// after resetStandard().
std::mutex standardMutex;
std::unique_ptr<UserDefaults> standardDefaults;

} // namespace

struct UserDefaults::Impl {
    mutable std::mutex mutex;
    std::mutex saveMutex; // one save at a time
    QString path;
    QVariantMap registered;
    QVariantMap values;
    quint64 generation = 0; // bumped by every change
    quint64 savedGeneration = 0;
    // A key was removed since the last save: the file that save replaces is not kept, so what was
    // removed (an account's data, say) is gone from the disk too.
    bool removedSinceSave = false;
    QString lastError;
    QString damagedPath;
    int saveDelay = 200;
    bool held = false;
    ScopedDelayedCall pendingSave;
    Shutdown::StepId flushStep = 0;
};

UserDefaults::UserDefaults(const QString& path, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
    d->path = path;
    const auto status = AtomicFile::load(
        path, [this](const QByteArray& data) { return decode(data, &d->values); }, &d->damagedPath);
    if (status == AtomicFile::LoadStatus::Damaged)
        qWarning("user defaults: %s was damaged and was set aside as %s", qPrintable(path),
                 qPrintable(d->damagedPath));
    else if (status == AtomicFile::LoadStatus::Unreadable)
        qWarning("user defaults: cannot read %s", qPrintable(path));
    // Calls releaseSaves() and not synchronize(), since a hold still in force would turn the flush
    // into a no-op.
    d->flushStep = Shutdown::instance().addStep(ShutdownPhase::FlushSaves, QStringLiteral("user defaults"),
                                                [this] { releaseSaves(); });
}

UserDefaults::~UserDefaults() {
    // The step captures this, so it has to go before the object does.
    Shutdown::instance().removeStep(d->flushStep);
    d->pendingSave.cancel();
    releaseSaves();
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardDefaults) {
        standardDefaults =
            std::make_unique<UserDefaults>(AppFolders::documentsPath(QStringLiteral("preferences.dat")));
        // The first caller may be on a worker thread. moveToThread() works only from the object's
        // current thread and without a parent, so the move is made here, right after creation.
        if (QCoreApplication* app = QCoreApplication::instance())
            if (standardDefaults->thread() != app->thread())
                standardDefaults->moveToThread(app->thread());
    }
    return *standardDefaults;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex);
    standardDefaults.reset();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(d->mutex);
    // Replaces an earlier default silently: no signal and no generation bump, so no save follows.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        d->registered.insert(it.key(), it.value());
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
    std::lock_guard lock(d->mutex);
    if (auto it = d->values.constFind(key); it != d->values.constEnd())
        return *it;
    if (auto it = d->registered.constFind(key); it != d->registered.constEnd())
        return *it;
    return fallback;
}

QString UserDefaults::string(const QString& key, const QString& fallback) const {
    const QVariant v = value(key);
    // Only an unset key gives the fallback; a set value with no text form gives an empty string.
    return v.isValid() ? v.toString() : fallback;
}

int UserDefaults::integer(const QString& key, int fallback) const {
    bool ok = false;
    const int v = value(key).toInt(&ok);
    // Unlike string(), a set value that does not convert also gives the fallback: "42" reads as
    // 42, "abc" as the fallback.
    return ok ? v : fallback;
}

qint64 UserDefaults::integer64(const QString& key, qint64 fallback) const {
    bool ok = false;
    const qint64 v = value(key).toLongLong(&ok);
    return ok ? v : fallback;
}

bool UserDefaults::boolean(const QString& key, bool fallback) const {
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : fallback;
}

double UserDefaults::real(const QString& key, double fallback) const {
    bool ok = false;
    const double v = value(key).toDouble(&ok);
    return ok ? v : fallback;
}

QByteArray UserDefaults::bytes(const QString& key) const {
    return value(key).toByteArray();
}

QStringList UserDefaults::stringList(const QString& key) const {
    return value(key).toStringList();
}

QVariantMap UserDefaults::map(const QString& key) const {
    return value(key).toMap();
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(d->mutex);
    return d->values.contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& newValue) {
    {
        std::lock_guard lock(d->mutex);
        auto it = d->values.find(key);
        if (!newValue.isValid()) {
            if (it == d->values.end())
                return;
            d->values.erase(it);
            d->removedSinceSave = true;
        } else {
            // QVariant compares numbers across types, so 1 equals 1.0; the type check makes that
            // replacement count as a change.
            if (it != d->values.end() && *it == newValue && it->typeId() == newValue.typeId())
                return;
            d->values.insert(key, newValue);
        }
        ++d->generation;
        // Later changes do not push the save back: with a 200 ms delay, changes at 0, 50 and 150
        // ms share one save at about 200.
        if (!d->pendingSave.isPending())
            d->pendingSave = Clock::instance().callAfter(d->saveDelay, this, [this] { synchronize(); });
    }
    // Sent after the lock is released, because the mutex is not recursive and a receiver may well
    // call value().
    Q_EMIT changed(key);
    NotificationCenter::instance().post(QString::fromLatin1(kUserDefaultsDidChangeNotification), this,
                                        {{QStringLiteral("key"), key}});
}

void UserDefaults::remove(const QString& key) {
    // A registered default for the key shows through again afterwards.
    setValue(key, QVariant());
}

bool UserDefaults::synchronize() {
    return save(false);
}

bool UserDefaults::saveNow() {
    return save(true);
}

bool UserDefaults::save(bool evenWhenHeld) {
    // Held across the whole write, so an older snapshot cannot land on top of a newer one. Always
    // taken before the other mutex; never call save() with that one locked.
    std::lock_guard saving(d->saveMutex);
    QByteArray data;
    quint64 generation;
    bool removed = false;
    {
        std::lock_guard lock(d->mutex);
        // True here means nothing failed, not that the data is on disk: held changes stay pending.
        if ((d->held && !evenWhenHeld) || d->generation == d->savedGeneration)
            return true;
        generation = d->generation;
        data = encode(d->values);
        // Cleared together with the snapshot, so a removal made during the write sets it again for
        // the next save.
        removed = std::exchange(d->removedSinceSave, false);
    }
    QString error;
    // Written without the data mutex, so readers and setters do not wait for the disk.
    const bool ok = AtomicFile::write(d->path, data, &error);
    if (ok && removed)
        AtomicFile::dropPreviousGeneration(d->path);
    std::lock_guard lock(d->mutex);
    if (!ok) {
        d->removedSinceSave = d->removedSinceSave || removed;
        d->lastError = error;
        qWarning("user defaults: %s", qPrintable(error));
        return false;
    }
    d->lastError.clear();
    // Stores the snapshot's number, not the current one: if generation 5 was written while a
    // change made it 6, the two still differ and the next save picks up 6.
    d->savedGeneration = generation;
    return true;
}

void UserDefaults::holdSaves() {
    std::lock_guard lock(d->mutex);
    d->held = true;
}

bool UserDefaults::releaseSaves() {
    {
        std::lock_guard lock(d->mutex);
        d->held = false;
    }
    // Called outside the lock, as save() takes the same mutex.
    return synchronize();
}

bool UserDefaults::hasPendingChanges() const {
    std::lock_guard lock(d->mutex);
    return d->generation != d->savedGeneration;
}

QString UserDefaults::lastError() const {
    std::lock_guard lock(d->mutex);
    return d->lastError;
}

QString UserDefaults::path() const {
    // Needs no lock: the path is set only in the constructor.
    return d->path;
}

QString UserDefaults::damagedFileSetAside() const {
    std::lock_guard lock(d->mutex);
    return d->damagedPath;
}

void UserDefaults::setSaveDelay(int ms) {
    std::lock_guard lock(d->mutex);
    // Applies from the next scheduled save; one already pending keeps its delay. Negative values
    // become 0.
    d->saveDelay = std::max(0, ms);
}

} // namespace platform
