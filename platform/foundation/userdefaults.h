// Typed user preferences: a "registered" layer of defaults under the values that were set, kept in one
// file in the app's Documents folder. Saves are atomic (the old file stays whole if a save fails) and
// batched: a change schedules a save shortly after, synchronize() saves now, and the shutdown
// coordinator flushes what is pending. A damaged file is set aside and the defaults start empty.
// Reads and writes are thread-safe; the object itself lives on the main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace platform {

// Posted (with userInfo "key") when a value changes through setValue() or remove(). Sender: the
// UserDefaults object.
inline constexpr const char kUserDefaultsDidChangeNotification[] = "UserDefaultsDidChange";

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // Uses the file at `path`; reads it at once. A missing file is an empty set; a damaged one is set
    // aside (see AtomicFile::setAside) and `damagedFileSetAside()` tells where it went.
    explicit UserDefaults(const QString& path, QObject* parent = nullptr);
    ~UserDefaults() override; // saves pending changes

    // The app's defaults, Documents/preferences.dat (AppFolders decides where Documents is).
    static UserDefaults& standard();
    // Drops the standard object after saving it (tests; the next standard() reopens the file).
    static void resetStandard();

    // Values used where nothing was set; never saved. Later calls add to or replace earlier ones.
    void registerDefaults(const QVariantMap& defaults);

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    QString string(const QString& key, const QString& fallback = {}) const;
    int integer(const QString& key, int fallback = 0) const;
    qint64 integer64(const QString& key, qint64 fallback = 0) const;
    bool boolean(const QString& key, bool fallback = false) const;
    double real(const QString& key, double fallback = 0) const;
    QByteArray bytes(const QString& key) const;
    QStringList stringList(const QString& key) const;
    QVariantMap map(const QString& key) const;
    // True when the key was set (the registered layer does not count).
    bool contains(const QString& key) const;

    // Sets a value (an invalid QVariant removes it) and schedules a save.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Saves now if anything changed; false when the write failed (the change stays pending and is
    // retried by the next save). While saves are held it only keeps the change for releaseSaves().
    bool synchronize();
    // Saves now even while saves are held: for a value that must be on disk before its caller goes on,
    // such as a reserved run of message ids, which a kill must never let the next run hand out again.
    bool saveNow();
    // Holds every save, asked for or scheduled, until releaseSaves(). The start holds them until its
    // first frame is drawn: what it writes here it writes again at every start, and each save waits
    // for the disk twice (the file and its folder), several times in front of a first start's window.
    void holdSaves();
    // Ends holdSaves() and saves what is pending; the shutdown's flush and the destructor end it too.
    bool releaseSaves();
    bool hasPendingChanges() const;
    // The last save's error, empty after a good save.
    QString lastError() const;
    QString path() const;
    // Where a damaged file was moved on load, or empty.
    QString damagedFileSetAside() const;

    // Delay between a change and its save, in ms (default 200).
    void setSaveDelay(int ms);

Q_SIGNALS:
    void changed(const QString& key);

private:
    bool save(bool evenWhenHeld);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
