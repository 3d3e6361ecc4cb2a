// The app's own folders: "Documents" (what must be kept) and "Caches" (what can be fetched again).
// By default under the XDG data and cache homes, in "tivra"; with `--data-dir DIR` they are
// DIR/Documents and DIR/Caches. Never the user's own Documents folder. Created with mode 0700.
// The album (where received photos and videos are copied and pickers open) is the user's Pictures and
// Videos folders, or DIR/Pictures and DIR/Videos for a data folder given on the command line.
// Set the data folder once at start-up, before any other thread reads it; reading is thread-safe.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

class AppFolders {
public:
    // Uses DIR for both folders; an empty string returns to the XDG folders.
    static void setDataDir(const QString& dir);
    // Applies `--data-dir DIR` (or `--data-dir=DIR`) from the command line, if present.
    static void applyArguments(const QStringList& arguments);
    // The root the folders hang from: DIR, or the XDG data home's "tivra".
    static QString dataDir();

    static QString documents();
    static QString caches();
    // The album's folders (not created here: they are made when something is first copied in).
    static QString pictures();
    static QString videos();
    // A file's path inside Documents or Caches.
    static QString documentsPath(const QString& fileName);
    static QString cachesPath(const QString& fileName);

    // Creates the folders (0700) and sets aside the links inside them (setAsideLinks); false with `error`
    // if one cannot be made.
    static bool ensureFolders(QString* error = nullptr);
    // Nothing of the app makes a link inside its data folder, so one found there was planted: a linked
    // folder or file would take what the app writes (logs, avatars, downloads) to wherever it points.
    // Each link under the data folder (or under Documents and Caches, whose own place may be a link of
    // the user's) is set aside as a damaged file is, and told as a file incident; a real folder takes
    // its place when the app next makes it. Real folders are searched to a bounded depth and width.
    // Returns how many were set aside.
    static int setAsideLinks();
};

// Holds the data folder for one running instance (a lock on a file in Documents, which ends with the
// process however it ends). Lives on the thread that made it.
class DataFolderLock {
public:
    explicit DataFolderLock(const QString& documentsFolder = AppFolders::documents());
    ~DataFolderLock(); // releases
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // False when another live instance holds the folder (its pid in `error`).
    bool tryLock(QString* error = nullptr);
    void unlock();
    bool isLocked() const;
    // The folder cannot be written (a read-only file system or folder): the lock holds all the same,
    // and nothing the app saves will stay.
    bool isReadOnly() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
