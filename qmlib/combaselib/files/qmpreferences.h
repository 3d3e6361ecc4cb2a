// A thread-safe key/value store of typed values (each kept as its data-stream bytes) that saves itself
// as one file in the app's Documents folder. The process-wide instance lives in "cblprefs.dat"; the
// profile layers make their own for their files, or in-memory ones (no file name) that they store as
// one value of another store. Saves run on the "serializer" thread and replace the file atomically
// only after a complete, checked write, so a full disk or a kill during a save leaves the previous file;
// a damaged file is set aside (renamed, never overwritten) and the store starts empty. Destroying a
// store with a save pending writes it first. Any thread may call any operation.
//
// Values under a group declared secret (declareSecret(), by the group's owner: tokens, session ids,
// signing keys) never reach the file: a file-backed store keeps them, all of one file together, in the
// secret store (platform::SecretStore), and the file only counts them, so that a file without secrets
// costs no keyring read. Such values found in an older file move to the secret store at load.
//
// File format: Qt 4.8 data stream of the whole hash: u32 count, then per entry a QString key and a
// QByteArray value. Two-part keys are group + "::" + key.
#pragma once

#include "qmlib/qm/qmtypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class QMPreferences {
public:
    using Values = QHash<QString, QByteArray>;

    // The process-wide store on "cblprefs.dat", created and loaded on first use.
    static QMPreferences* instance();

    // An in-memory store.
    QMPreferences();
    // A store for the file name inside the Documents folder (as it is now); empty, does not load.
    explicit QMPreferences(const QString& fileName);
    // An in-memory store holding a copy of the entries.
    explicit QMPreferences(const Values& values);
    // Saves first when a save is pending.
    virtual ~QMPreferences();
    QMPreferences(const QMPreferences&) = delete;
    QMPreferences& operator=(const QMPreferences&) = delete;

    // Typed values: int, unsigned int, long (4 bytes), bool, QString, QByteArray, Values. Setting does
    // not save; call sync() when the change must reach the disk.
    template <typename T>
    QMPreferences& set(const QString& key, const T& value) {
        setRaw(key, toData(value));
        return *this;
    }
    template <typename T>
    QMPreferences& set(const QString& group, const QString& key, const T& value) {
        return set(joinKey(group, key), value);
    }
    // A missing key is inserted with an empty value and reads as 0, false or empty.
    template <typename T>
    T get(const QString& key) {
        return fromData<T>(getRaw(key));
    }
    template <typename T>
    T get(const QString& group, const QString& key) {
        return get<T>(joinKey(group, key));
    }
    bool contains(const QString& key) const;
    void del(const QString& group, const QString& key);
    void remove(const QString& key);
    void clear();
    Values values() const;
    // Copies every entry in, replacing equal keys and keeping the others.
    void setValues(const Values& values);

    // Reads the file; false when it cannot be read (the store then works in memory). A damaged file is
    // set aside and the store starts empty.
    bool load();
    // Requests a save on the "serializer" thread.
    void sync();
    // Writes the file now, on the calling thread. False when nothing could be written (the old file
    // then stays as it was).
    bool save();
    bool isSyncPending() const;
    // Creates an empty file at the path when none exists; whether it then opens for reading.
    static bool ensureFile(const QString& path);
    // Documents path + file name (+ ".tmp").
    QString filePath(bool temporary = false) const;
    const QString& fileName() const;

    // Values of `group` are secrets. Declare before the first store that holds them is loaded.
    static void declareSecret(const QString& group);
    static bool isSecret(const QString& key);
    // The secret store's service that holds the secret values of every store file.
    static const QString kSecretService;

    static QString joinKey(const QString& group, const QString& key) {
        return group + QStringLiteral("::") + key;
    }

    static QByteArray toData(int v);
    static QByteArray toData(unsigned int v);
    static QByteArray toData(long v);
    static QByteArray toData(bool v);
    static QByteArray toData(const QString& v);
    static QByteArray toData(const QByteArray& v);
    static QByteArray toData(const Values& v);
    // Length = characters + 1, the characters and a zero byte; null: length 0 alone.
    static QByteArray toData(const char* v);
    template <typename T>
    static T fromData(const QByteArray& bytes);

    struct Core;

private:
    void loadSecrets();
    void setRaw(const QString& key, const QByteArray& value);
    QByteArray getRaw(const QString& key);
    std::shared_ptr<Core> d;
};

template <>
int QMPreferences::fromData<int>(const QByteArray& bytes);
template <>
unsigned int QMPreferences::fromData<unsigned int>(const QByteArray& bytes);
template <>
long QMPreferences::fromData<long>(const QByteArray& bytes);
template <>
bool QMPreferences::fromData<bool>(const QByteArray& bytes);
template <>
QString QMPreferences::fromData<QString>(const QByteArray& bytes);
template <>
QByteArray QMPreferences::fromData<QByteArray>(const QByteArray& bytes);
template <>
QMPreferences::Values QMPreferences::fromData<QMPreferences::Values>(const QByteArray& bytes);
