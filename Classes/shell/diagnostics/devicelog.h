// Diagnostics on disk: one log file per launch in "Tivra Logs" inside Documents, named by the moment of
// its first line, each line "date file:line message" ending in CR LF. Log files older than seven days go
// when the first line of a launch is written, on a thread of their own so that a full folder does not hold
// up the line (the log waits for it when it ends). Any thread may log; a failing file system drops the
// line.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Classes/uikit/utils/utils.h"

namespace shell {

class DeviceLog {
public:
    static constexpr qint64 kCleanupAgeSeconds = 604800;

    // The process's log, writing below Documents.
    static DeviceLog& sharedLog();
    // A log of its own below `documents`, named `bundleName` (empty: "Logs", files named by the date).
    DeviceLog(QString documents, QString bundleName);
    ~DeviceLog();

    void writeLog(const QString& line);

    QString logDirectoryName() const;
    // The file's name for a first line at `at`: "BUNDLE yyyy.MM.dd-HH.mm.ss(+hhmm).log", or the date alone
    // without a bundle name.
    QString logFileName(const QDateTime& at) const;
    // The log folder, made when missing; empty when it cannot be written.
    QString filePath() const;
    // The file of this launch, fixed at the first line; empty when there is no folder.
    QString filePathAndName() const { return filePath_; }
    // Removes the folder's log files older than seven days at `now`, except `keep` (a full path).
    void cleanupLogFiles(const QDateTime& now, const QString& keep = {}) const;

private:
    std::mutex lock_;
    const QString documents_;
    const QString bundleName_;
    QString filePath_;
    std::unique_ptr<QFile> file_;
    std::thread cleanup_;
};

// Turns a source position and a message into one log line for the shared log. Line breaks inside the
// message are written as "\r" and "\n", so one call is always one line.
class MStringLog {
public:
    static void log(const char* file, int line, const QString& message);
    static void log(DeviceLog& log, const char* file, int line, const QString& message);
    static QString composeLine(const QDateTime& at, const char* file, int line, const QString& message);
    static void setLogOn(bool on);
};

// A start and stop handed to a stopwatch that nobody gives it, so both are no-ops answering true.
class MPerfMon {
public:
    bool start();
    bool stop();

private:
    std::optional<uikit::MCStopWatch> stopWatch_;
};

// The file log's single instance; it has no operations of its own (the device log writes).
class MFileLog {
public:
    static MFileLog& sharedInstance();

private:
    MFileLog() = default;
};

// Where the logs' folder lies: the app's Documents folder.
class MUtils {
public:
    QString userDocumentsDirectory() const;
};

} // namespace shell

#define TIVRA_DEVICE_LOG(message) ::shell::MStringLog::log(__FILE__, __LINE__, (message))
