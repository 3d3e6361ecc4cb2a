#include "platform/foundation/appfolders.h"

#include "platform/foundation/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString AppFolders::pictures() {
    const QString dir = overrideDir();
    return dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                         : dir + QStringLiteral("/Pictures");
}

QString AppFolders::videos() {
    const QString dir = overrideDir();
    return dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                         : dir + QStringLiteral("/Videos");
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

// The lock is the kernel's lock on the open lock file: it ends with the process however that ends, so a
// holder that died never leaves it behind, and taking it needs no disk sync. The file names the
// holder's pid for the message a second instance gives.
struct DataFolderLock::Impl {
    QString folder;
    int fd = -1;
    bool readOnly = false;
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
    const QByteArray path = QFile::encodeName(d->folder + QStringLiteral("/.instance.lock"));
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        // A read-only folder is still held: by its lock file when there is one, else by the folder.
        d->readOnly = true;
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            fd = ::open(QFile::encodeName(d->folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (fd < 0 && errno == EISDIR) {
        // Something else sits where the lock file belongs: the folder itself is locked instead.
        fd = ::open(QFile::encodeName(d->folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot lock the data folder %1: %2")
                         .arg(d->folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        if (error) {
            if (failure == EWOULDBLOCK) {
                char text[32] = {};
                const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
                const qint64 pid = n > 0 ? QByteArray(text, int(n)).trimmed().toLongLong() : 0;
                *error = QStringLiteral("the data folder %1 is in use by process %2").arg(d->folder).arg(pid);
            } else {
                *error = QStringLiteral("cannot lock the data folder %1: %2")
                             .arg(d->folder, QString::fromLocal8Bit(std::strerror(failure)));
            }
        }
        ::close(fd);
        return false;
    }
    d->fd = fd;
    if (d->readOnly)
        return true;
    // Held: a temporary file of a write in the folder is one its writer died in.
    AtomicFile::removeLeftovers(d->folder);
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // The note only serves a second instance's message: the lock holds without it.
    const bool noted =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
    Q_UNUSED(noted);
    return true;
}

void DataFolderLock::unlock() {
    if (d->fd < 0)
        return;
    ::flock(d->fd, LOCK_UN);
    ::close(d->fd);
    d->fd = -1;
}

bool DataFolderLock::isLocked() const {
    return d->fd >= 0;
}

bool DataFolderLock::isReadOnly() const {
    return d->readOnly;
}

} // namespace platform
