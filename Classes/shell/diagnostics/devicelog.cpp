/*
 * Composes log lines and appends them to a file that is opened when the first line arrives. A line
 * passes from MStringLog, which formats it under one process-wide lock, to a DeviceLog, which
 * guards its own path and file with a second lock. The first line also fixes the file's name and
 * starts the removal of old files on a thread that the destructor joins.
 */
#include "Classes/shell/diagnostics/devicelog.h"

#include <cstdlib>

#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <system_error>

namespace shell {

namespace {

// Taken before the lock inside DeviceLog. It is recursive, so a thread that already holds it can
// take it again without blocking itself.
std::recursive_mutex& lineLock() {
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

DeviceLog& DeviceLog::sharedLog() {
    static DeviceLog log(platform::AppFolders::documents(), QStringLiteral("Tivra"));
    return log;
}

DeviceLog::DeviceLog(QString documents, QString bundleName)
    : documents_(std::move(documents)), bundleName_(std::move(bundleName)) {}

// The cleanup thread uses this object, and destroying a std::thread that is still joinable ends
// the process, so the join must come first.
DeviceLog::~DeviceLog() {
    if (cleanup_.joinable()) {
        cleanup_.join();
    }
}

QString DeviceLog::logDirectoryName() const {
    return bundleName_.isEmpty() ? QStringLiteral("Logs") : bundleName_ + QStringLiteral(" Logs");
}

// An offset of -12600 seconds gives '-', 12600 / 3600 = 3 and 12600 % 3600 / 60 = 30, so the zone
// reads "-0330".
QString DeviceLog::logFileName(const QDateTime& at) const {
    // The zone as its offset, "+0300": a zone's abbreviation can hold characters a file name should not.
    const int offset = at.offsetFromUtc();
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(QChar(offset < 0 ? u'-' : u'+'))
                             .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    const QString date = at.toString(QStringLiteral("yyyy.MM.dd-HH.mm.ss")) + u'(' + zone + u')';
    return bundleName_.isEmpty() ? date : bundleName_ + QLatin1Char(' ') + date + QStringLiteral(".log");
}

QString DeviceLog::filePath() const {
    const QFileInfo documents(documents_);
    if (!documents.isDir() || !documents.isWritable()) {
        return {};
    }
    const QString folder = QDir(documents_).filePath(logDirectoryName());
    // mkpath also answers true when the folder is already there, so repeated calls are fine.
    if (!QDir().mkpath(folder)) {
        return {};
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(folder).isWritable() ? folder : QString();
}

void DeviceLog::cleanupLogFiles(const QDateTime& now, const QString& keep) const {
    const QString folder = QDir(documents_).filePath(logDirectoryName());
    // Only the folder's own files: what lies in subfolders is someone else's.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (info.suffix() != QLatin1String("log") || info.filePath() == keep) {
            continue;
        }
        // Some file systems record no time of birth; the last change stands in for it.
        QDateTime born = info.birthTime();
        if (!born.isValid()) {
            born = info.lastModified();
        }
        // A file of eight days has 691200 seconds and goes, as does one of exactly seven days. One
        // dated after `now` gives a negative number and stays.
        if (born.secsTo(now) >= kCleanupAgeSeconds) {
            QFile::remove(info.filePath());
        }
    }
}

// Each step that fails returns without storing its result, so the next line tries it again: first
// the folder, then the file.
void DeviceLog::writeLog(const QString& line) {
    std::lock_guard guard(lock_);
    if (filePath_.isEmpty()) {
        const QString folder = filePath();
        if (folder.isEmpty()) {
            return;
        }
        filePath_ = QDir(folder).filePath(logFileName(QDateTime::currentDateTime()));
    }
    if (!file_) {
        if (!cleanup_.joinable()) {
            // Once a launch, by the clock of its first line; where no thread can be had, right here.
            const QDateTime now = platform::Clock::instance().now();
            try {
                // The path is captured by value, so the thread reads nothing that lock_ guards;
                // documents_ and bundleName_ are const.
                cleanup_ = std::thread([this, now, keep = filePath_] { cleanupLogFiles(now, keep); });
            } catch (const std::system_error&) {
                cleanupLogFiles(now, filePath_);
            }
        }
        auto file = std::make_unique<QFile>(filePath_);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
            return;
        }
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file_ = std::move(file);
    }
    QByteArray bytes = line.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    file_->write(bytes);
    // Hands the line to the system at once, so it does not wait in the buffer of QFile if the
    // process crashes.
    file_->flush();
}

QString MStringLog::composeLine(const QDateTime& at, const char* file, int line, const QString& message) {
    QString text = message;
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const QString date = at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    const QString source = QFileInfo(QString::fromUtf8(file ? file : "")).fileName();
    // One arg() call with all four texts replaces the marks in a single pass, so a "%1" inside the
    // message stays as written. Chained calls would fill it in.
    return QStringLiteral("%1 %2:%3 %4\r\n").arg(date, source, QString::number(line), text);
}

void MStringLog::log(const char* file, int line, const QString& message) {
    log(DeviceLog::sharedLog(), file, line, message);
}

void MStringLog::log(DeviceLog& target, const char* file, int line, const QString& message) {
    // Only a null text is dropped; an empty one still gives a line with its date and source.
    if (message.isNull()) {
        return;
    }
    std::lock_guard guard(lineLock());
    target.writeLog(composeLine(QDateTime::currentDateTimeUtc(), file, line, message));
}

void MStringLog::setLogOn(bool) {
    std::lock_guard guard(lineLock());
}

bool MPerfMon::start() {
    if (stopWatch_) {
        stopWatch_->start();
    }
    return true;
}

bool MPerfMon::stop() {
    if (stopWatch_) {
        stopWatch_->stop();
    }
    return true;
}

MFileLog& MFileLog::sharedInstance() {
    static MFileLog log;
    return log;
}

QString MUtils::userDocumentsDirectory() const {
    return platform::AppFolders::documents();
}

} // namespace shell
