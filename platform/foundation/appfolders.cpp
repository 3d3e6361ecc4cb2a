#include "platform/foundation/appfolders.h"

#include "platform/foundation/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <mutex>
#include <sys/stat.h>

namespace platform {

namespace {

std::mutex foldersMutex;
QString dataDirOverride;

QString overrideDir() {
    std::lock_guard lock(foldersMutex);
    return dataDirOverride;
}

QString xdg(QStandardPaths::StandardLocation location) {
    return QDir::cleanPath(QStandardPaths::writableLocation(location) + QStringLiteral("/tivra"));
}

bool ensurePrivate(const QString& folder, QString* error) {
    if (!AtomicFile::ensureFolder(folder, error))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

} // namespace

void AppFolders::setDataDir(const QString& dir) {
    std::lock_guard lock(foldersMutex);
    dataDirOverride = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

void AppFolders::applyArguments(const QStringList& arguments) {
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--data-dir") && i + 1 < arguments.size()) {
            setDataDir(arguments.at(i + 1));
            return;
        }
        if (argument.startsWith(QLatin1String("--data-dir="))) {
            setDataDir(argument.mid(11));
            return;
        }
    }
}

QString AppFolders::dataDir() {
    const QString dir = overrideDir();
    return dir.isEmpty() ? xdg(QStandardPaths::GenericDataLocation) : dir;
}

QString AppFolders::documents() {
    const QString dir = overrideDir();
    return dir.isEmpty() ? xdg(QStandardPaths::GenericDataLocation) : dir + QStringLiteral("/Documents");
}

QString AppFolders::caches() {
    const QString dir = overrideDir();
    return dir.isEmpty() ? xdg(QStandardPaths::GenericCacheLocation) : dir + QStringLiteral("/Caches");
}

QString AppFolders::documentsPath(const QString& fileName) {
    return documents() + QLatin1Char('/') + fileName;
}

QString AppFolders::cachesPath(const QString& fileName) {
    return caches() + QLatin1Char('/') + fileName;
}

bool AppFolders::ensureFolders(QString* error) {
    const QString dir = overrideDir();
    if (!dir.isEmpty() && !ensurePrivate(dir, error))
        return false;
    return ensurePrivate(documents(), error) && ensurePrivate(caches(), error);
}

struct DataFolderLock::Impl {
    QString folder;
    std::unique_ptr<QLockFile> lock;
};

DataFolderLock::DataFolderLock(const QString& documentsFolder) : d(std::make_unique<Impl>()) {
    d->folder = documentsFolder;
}

DataFolderLock::~DataFolderLock() {
    unlock();
}

bool DataFolderLock::tryLock(QString* error) {
    if (isLocked())
        return true;
    if (!ensurePrivate(d->folder, error))
        return false;
    auto lock = std::make_unique<QLockFile>(d->folder + QStringLiteral("/.instance.lock"));
    // Held for the whole run: only a dead holder makes it stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (error) {
            qint64 pid = 0;
            QString host, app;
            lock->getLockInfo(&pid, &host, &app);
            *error =
                lock->error() == QLockFile::LockFailedError
                    ? QStringLiteral("the data folder %1 is in use by process %2").arg(d->folder).arg(pid)
                    : QStringLiteral("cannot lock the data folder %1").arg(d->folder);
        }
        return false;
    }
    d->lock = std::move(lock);
    return true;
}

void DataFolderLock::unlock() {
    if (d->lock)
        d->lock->unlock();
    d->lock.reset();
}

bool DataFolderLock::isLocked() const {
    return d->lock && d->lock->isLocked();
}

} // namespace platform
