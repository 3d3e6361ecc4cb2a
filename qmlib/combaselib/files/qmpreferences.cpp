#include "qmlib/combaselib/files/qmpreferences.h"

#include "platform/foundation/atomicfile.h"
#include "platform/foundation/secretstore.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QDataStream>
#include <QSet>
#include <QtDebug>
#include <mutex>
#include <utility>

const QString QMPreferences::kSecretService = QStringLiteral("tivra-core-secrets");

namespace {

// The file's count of the values that live in the secret store.
const QString kSecretCountKey = QStringLiteral("::secrets");

// Never destroyed: a save on the serializer thread may still ask while the process's statics go.
std::mutex& secretGroupsMutex = *new std::mutex;
QSet<QString>& secretGroups() {
    static QSet<QString>* groups = new QSet<QString>;
    return *groups;
}

QByteArray encodeValues(const QMPreferences::Values& values) {
    return QMPreferences::toData(values);
}

} // namespace

struct QMPreferences::Core {
    mutable std::recursive_mutex lock;
    Values entries;
    bool needSync = false;
    // An entry was removed since the last save: the file it replaces is not kept (see UserDefaults).
    bool removedSinceSave = false;
    QString fileName;
    QString folder; // the Documents folder when the store was made: a late save stays in it

    QString path(bool temporary) const {
        QString p = folder + fileName;
        if (temporary)
            p += QStringLiteral(".tmp");
        return p;
    }

    // The entries split into those for the file and the secret ones.
    void split(Values* plain, Values* secrets) const {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            (isSecret(it.key()) ? secrets : plain)->insert(it.key(), it.value());
    }

    bool save() {
        // Saves run one at a time, each writing the entries as they are when it starts; setters only
        // wait for the copy, not for the disk.
        std::lock_guard<std::mutex> oneSave(saveLock);
        QByteArray bytes;
        QString target;
        Values secrets;
        bool removed = false;
        {
            std::lock_guard<std::recursive_mutex> g(lock);
            // What a load found in the secret store is what it holds now.
            if (secretsLoaded) {
                savedSecrets = std::move(loadedSecrets);
                secretsLoaded = false;
            }
            needSync = false;
            removed = std::exchange(removedSinceSave, false);
            if (fileName.isEmpty())
                return false;
            Values plain;
            split(&plain, &secrets);
            if (!secrets.isEmpty())
                plain.insert(kSecretCountKey, toData(int(secrets.size())));
            bytes = toData(plain);
            target = path(false);
        }
        // The secrets go first: a file that counts them finds them.
        const QByteArray secretBytes = secrets.isEmpty() ? QByteArray() : encodeValues(secrets);
        if (secretBytes != savedSecrets) {
            auto& store = platform::SecretStore::instance();
            const platform::SecretResult r =
                secretBytes.isEmpty() ? store.removeBlocking(kSecretService, fileName)
                                      : store.writeBlocking(kSecretService, fileName,
                                                            QString::fromLatin1(secretBytes.toBase64()));
            // The rest of the file is saved all the same: a session whose secrets are lost signs in
            // afresh.
            if (r.ok)
                savedSecrets = secretBytes;
            else
                qWarning("preferences: could not keep the secrets of %s: %s", qUtf8Printable(fileName),
                         qUtf8Printable(r.error));
        }
        QString error;
        if (!platform::AtomicFile::write(target, bytes, &error)) {
            // The previous file stays as it was; the next sync tries again.
            qWarning("preferences: could not save %s: %s", qUtf8Printable(fileName), qUtf8Printable(error));
            std::lock_guard<std::recursive_mutex> g(lock);
            removedSinceSave = removedSinceSave || removed;
            return false;
        }
        if (removed)
            platform::AtomicFile::dropPreviousGeneration(target);
        return true;
    }
    std::mutex saveLock;     // taken before `lock`, never after it
    QByteArray savedSecrets; // what the secret store holds for this file (under saveLock)
    // What a load read from the secret store, for the next save to take over (under `lock`).
    QByteArray loadedSecrets;
    bool secretsLoaded = false;
};

void QMPreferences::declareSecret(const QString& group) {
    std::lock_guard lock(secretGroupsMutex);
    secretGroups().insert(group);
}

bool QMPreferences::isSecret(const QString& key) {
    const qsizetype split = key.indexOf(QStringLiteral("::"));
    if (split <= 0)
        return false;
    std::lock_guard lock(secretGroupsMutex);
    return secretGroups().contains(key.left(split));
}

namespace {

bool decodeHash(const QByteArray& bytes, QMPreferences::Values& out) {
    QDataStream in(bytes);
    in.setVersion(kQMDataStreamVersion);
    quint32 count = 0;
    in >> count;
    QMPreferences::Values values;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        QByteArray value;
        in >> key >> value;
        if (in.status() == QDataStream::Ok)
            values.insert(key, value);
    }
    if (in.status() != QDataStream::Ok)
        return false;
    out = values;
    return true;
}

template <typename V>
QByteArray encode(const V& v) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kQMDataStreamVersion);
    out << v;
    return bytes;
}

template <typename V>
V decode(const QByteArray& bytes) {
    V v{};
    QDataStream in(bytes);
    in.setVersion(kQMDataStreamVersion);
    in >> v;
    if (in.status() != QDataStream::Ok)
        return V{};
    return v;
}

} // namespace

QMPreferences* QMPreferences::instance() {
    static QMPreferences* prefs = [] {
        auto* p = new QMPreferences(QStringLiteral("cblprefs.dat"));
        p->load();
        return p;
    }();
    return prefs;
}

QMPreferences::QMPreferences() : d(std::make_shared<Core>()) {}

QMPreferences::QMPreferences(const QString& fileName) : QMPreferences() {
    d->fileName = fileName;
    d->folder = QMPlatform::documentsPath();
}

QMPreferences::QMPreferences(const Values& values) : QMPreferences() {
    d->entries = values;
}

QMPreferences::~QMPreferences() {
    // A save that was asked for and has not run yet is written now; the posted one then finds the
    // same entries (it holds the core, not this object).
    if (isSyncPending()) {
        d->save();
        return;
    }
    // A save that is being written right now finishes before the store goes.
    std::lock_guard<std::mutex> waitForSave(d->saveLock);
}

void QMPreferences::setRaw(const QString& key, const QByteArray& value) {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    d->entries.insert(key, value);
}

QByteArray QMPreferences::getRaw(const QString& key) {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    return d->entries[key];
}

bool QMPreferences::contains(const QString& key) const {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    return d->entries.contains(key);
}

void QMPreferences::del(const QString& group, const QString& key) {
    remove(joinKey(group, key));
}

void QMPreferences::remove(const QString& key) {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    if (d->entries.remove(key) > 0)
        d->removedSinceSave = true;
}

void QMPreferences::clear() {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    d->removedSinceSave = d->removedSinceSave || !d->entries.isEmpty();
    d->entries.clear();
}

QMPreferences::Values QMPreferences::values() const {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    Values copy = d->entries;
    copy.detach();
    return copy;
}

void QMPreferences::setValues(const Values& values) {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        d->entries.insert(it.key(), it.value());
}

bool QMPreferences::load() {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    if (d->fileName.isEmpty())
        return false;
    QString setAside;
    const auto status = platform::AtomicFile::load(
        filePath(),
        [this](const QByteArray& bytes) {
            if (bytes.isEmpty())
                return true; // an empty file leaves the entries as they are
            Values values;
            if (!decodeHash(bytes, values))
                return false;
            d->entries = values;
            return true;
        },
        &setAside);
    switch (status) {
    case platform::AtomicFile::LoadStatus::Ok:
        loadSecrets();
        return true;
    case platform::AtomicFile::LoadStatus::Missing:
        return true;
    case platform::AtomicFile::LoadStatus::Damaged:
        qWarning("preferences: %s was damaged and has been set aside as %s", qUtf8Printable(d->fileName),
                 qUtf8Printable(setAside));
        d->entries.clear();
        return true;
    case platform::AtomicFile::LoadStatus::Unreadable:
        break;
    }
    return false;
}

// Caller holds the lock.
void QMPreferences::loadSecrets() {
    const bool counted = d->entries.contains(kSecretCountKey);
    const int count = counted ? fromData<int>(d->entries.take(kSecretCountKey)) : 0;
    // Secret values of an older file, kept in the file itself: they move on the next save.
    bool inFile = false;
    for (auto it = d->entries.cbegin(); it != d->entries.cend() && !inFile; ++it)
        inFile = isSecret(it.key());
    if (count > 0) {
        const platform::SecretResult r =
            platform::SecretStore::instance().readBlocking(kSecretService, d->fileName);
        Values secrets;
        if (r.ok && decodeHash(QByteArray::fromBase64(r.secret.toLatin1()), secrets)) {
            // Not saveLock here: a save takes it before this lock.
            d->loadedSecrets = encodeValues(secrets);
            d->secretsLoaded = true;
            for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
                if (!d->entries.contains(it.key()))
                    d->entries.insert(it.key(), it.value());
        } else {
            // The sessions sign in afresh; nothing of the file is lost.
            qWarning("preferences: the secrets of %s are not available: %s", qUtf8Printable(d->fileName),
                     qUtf8Printable(r.error));
        }
    }
    if (inFile) {
        // The file they leave is not kept as the previous generation either.
        d->removedSinceSave = true;
        sync();
    }
}

void QMPreferences::sync() {
    {
        std::lock_guard<std::recursive_mutex> g(d->lock);
        d->needSync = true;
    }
    std::shared_ptr<Core> core = d;
    // A posted save that finds nothing pending (the store saved when it went, or a later sync's
    // save ran first) writes nothing: the entries on disk are already these.
    const auto saveIfPending = [core] {
        {
            std::lock_guard<std::recursive_mutex> g(core->lock);
            if (!core->needSync && !core->removedSinceSave)
                return;
        }
        core->save();
    };
    if (!QMThreadsPool::instance()->serializerThread()->post(saveIfPending))
        saveIfPending(); // the serializer has ended (process exit): save here
}

bool QMPreferences::save() {
    return d->save();
}

bool QMPreferences::isSyncPending() const {
    std::lock_guard<std::recursive_mutex> g(d->lock);
    return d->needSync;
}

bool QMPreferences::ensureFile(const QString& path) {
    QMDir dir;
    if (!dir.exists(path) && !dir.createFile(path))
        return false;
    QMFile file(path, 1);
    return file.isOpen();
}

QString QMPreferences::filePath(bool temporary) const {
    return d->path(temporary);
}

const QString& QMPreferences::fileName() const {
    return d->fileName;
}

QByteArray QMPreferences::toData(int v) {
    return encode(qint32(v));
}
QByteArray QMPreferences::toData(unsigned int v) {
    return encode(quint32(v));
}
QByteArray QMPreferences::toData(long v) {
    return encode(qint32(v)); // stored files keep long as 4 bytes
}
QByteArray QMPreferences::toData(bool v) {
    return encode(v);
}
QByteArray QMPreferences::toData(const QString& v) {
    return encode(v);
}
QByteArray QMPreferences::toData(const QByteArray& v) {
    return encode(v);
}
QByteArray QMPreferences::toData(const char* v) {
    return encode(v);
}
QByteArray QMPreferences::toData(const Values& v) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kQMDataStreamVersion);
    out << quint32(v.size());
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        out << it.key() << it.value();
    return bytes;
}

template <>
int QMPreferences::fromData<int>(const QByteArray& bytes) {
    return decode<qint32>(bytes);
}
template <>
unsigned int QMPreferences::fromData<unsigned int>(const QByteArray& bytes) {
    return decode<quint32>(bytes);
}
template <>
long QMPreferences::fromData<long>(const QByteArray& bytes) {
    return decode<qint32>(bytes);
}
template <>
bool QMPreferences::fromData<bool>(const QByteArray& bytes) {
    return decode<bool>(bytes);
}
template <>
QString QMPreferences::fromData<QString>(const QByteArray& bytes) {
    return decode<QString>(bytes);
}
template <>
QByteArray QMPreferences::fromData<QByteArray>(const QByteArray& bytes) {
    return decode<QByteArray>(bytes);
}
template <>
QMPreferences::Values QMPreferences::fromData<QMPreferences::Values>(const QByteArray& bytes) {
    Values v;
    decodeHash(bytes, v);
    return v;
}
