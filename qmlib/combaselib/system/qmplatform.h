// The platform facts the core needs (the app's folders, version strings, push token, device id,
// network type), files and directories, and elapsed-time marks. Values only the app knows come through
// a UniversalGetter that the app installs once at start-up. Paths are Unicode throughout. Files and
// directories report failure as false, 0, -1 or empty, never by throwing. Free functions are callable
// from any thread; a QMFile or QMDir is used by one thread at a time.
#pragma once

#include "qmlib/combaselib/threads/qmmutex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QFile;

// What the core asks of the app.
class UniversalGetter {
public:
    virtual ~UniversalGetter() = default;
    virtual QString clientDescription() = 0;
    virtual QString clientName() = 0;
    // Empty when push notifications are off.
    virtual QByteArray pushToken() = 0;
    virtual QByteArray clientKey() = 0;
    virtual QString deviceId() = 0;
    // 0 none, 1 Wi-Fi (Ethernet counts), 2 cellular.
    virtual int networkType() = 0;
};

namespace QMPlatform {

// The app's private Documents folder, ending in "/" (empty stays empty).
QString documentsPath();
QString cachesPath();
// Overrides both folders (tests; the shell passes the data folder). Empty puts the defaults back.
void setDocumentsPath(const QString& path);
void setCachesPath(const QString& path);
// A non-negative random number from the system's generator.
int random();
QString shortVersion();
QString buildNumber();
int buildNumberValue();
QString bundleIdentifier();
QString platformName();
// The app's values; the defaults below without a getter.
QString clientDescription(); // ""
QString applicationName();   // "mprotolib"
QByteArray pushToken();      // empty
QByteArray clientKey();      // empty
QString deviceId();          // ""
int networkType();           // the getter's 1 or 2, else 0
void setUniversalGetter(UniversalGetter* getter);
// A file name made from outside text (a login): "/" and "%" are escaped, so the name stays inside its
// folder and two texts never share a name.
QString fileNameFromText(const QString& text);
// Stores the version strings that shortVersion and buildNumber report.
void setVersion(const QString& shortVersion, const QString& buildNumber);

} // namespace QMPlatform

// One file. Modes: 1 read (a missing file is created empty), 2 write (truncates or creates), 3 read and
// write (created when missing).
class QMFile {
public:
    QMFile();
    QMFile(const QString& path, int mode);
    virtual ~QMFile();
    QMFile(const QMFile&) = delete;
    QMFile& operator=(const QMFile&) = delete;

    bool open(const QString& path, int mode);
    // Closes and opens again with the last path and mode.
    bool reopen();
    void close();
    bool isOpen() const { return open_; }
    // Bytes written, 0 when the mode does not allow writing.
    qint64 write(const QByteArray& bytes);
    bool flush();
    bool seek(qint64 position);
    bool skip(qint64 offset);
    QByteArray read(qint64 n);
    // -1 when the mode does not allow reading.
    virtual qint64 size();
    // Empty when the mode does not allow reading.
    virtual QByteArray readAll();
    const QString& path() const { return path_; }
    int mode() const { return mode_; }

private:
    bool open_ = false;
    QString path_;
    int mode_ = 0;
    std::unique_ptr<QFile> file_;
};

class QMDir {
public:
    // Creates the folder with its missing parents (owner-only).
    bool mkpath(const QString& path);
    // Creates an empty file (no folder is created).
    bool createFile(const QString& path);
    bool exists(const QString& path);
    bool isDir(const QString& path);
    // Atomically puts source in target's place; afterwards source is gone. Fails, changing nothing,
    // when source does not exist.
    bool replace(const QString& source, const QString& target);
    QStringList entries(const QString& path);
    // Removes a file, or a folder with its contents.
    bool remove(const QString& path);
};

// An elapsed-time mark on the system's monotonic clock.
class MPLDate {
public:
    // A mark set to now; the caller owns it.
    static MPLDate* currentDate();
    MPLDate();
    void restart();
    // Seconds from this mark to the other, positive when the other is later.
    double secondsTo(const MPLDate& other) const;

private:
    std::int64_t ms_ = 0;
};
