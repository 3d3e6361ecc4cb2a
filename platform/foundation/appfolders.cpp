#include "platform/foundation/appfolders.h"

#include "platform/foundation/atomicfile.h"
#include "platform/foundation/fileincidents.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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

// How deep and how wide the search for links goes: the app's own tree is a few folders deep and holds some
// thousands of entries (an avatar a contact); a planted tree larger than this is not walked to its end.
constexpr int kDeepestLinkSearch = 16;
constexpr int kMostEntriesSearched = 200'000;

struct LinkSearch {
    int entries = 0;
    int setAside = 0;
};

// Sets aside every link under the open folder `fd` (at `path`), going into real folders only.
void setAsideLinksUnder(int fd, const QString& path, int depth, LinkSearch& search) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    QList<QByteArray> folders;
    QList<QByteArray> links;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (++search.entries > kMostEntriesSearched)
            break;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        // A link set aside before keeps its place under its new name, and is not told again.
        if (type == DT_LNK && !std::strstr(entry->d_name, ".damaged-"))
            links << QByteArray(entry->d_name);
        else if (type == DT_DIR && depth < kDeepestLinkSearch)
            folders << QByteArray(entry->d_name);
    }
    for (const QByteArray& name : links) {
        FileIncident incident;
        incident.path = path + QLatin1Char('/') + QFile::decodeName(name);
        incident.setAsidePath = AtomicFile::setAside(incident.path);
        if (incident.setAsidePath.isEmpty()) {
            incident.kind = FileIncident::Kind::Unavailable;
            incident.reason = QStringLiteral("a link, and it cannot be moved aside");
        } else {
            ++search.setAside;
        }
        FileIncidents::report(incident);
    }
    for (const QByteArray& name : folders) {
        const int child =
            ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            setAsideLinksUnder(child, path + QLatin1Char('/') + QFile::decodeName(name), depth + 1, search);
    }
    ::closedir(dir);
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
    if (!dir.isEmpty())
        setAsideLinks();
    if (!ensurePrivate(documents(), error) || !ensurePrivate(caches(), error))
        return false;
    if (dir.isEmpty())
        setAsideLinks();
    return true;
}

int AppFolders::setAsideLinks() {
    const QString dir = overrideDir();
    const QStringList roots = dir.isEmpty() ? QStringList{documents(), caches()} : QStringList{dir};
    LinkSearch search;
    for (const QString& root : roots) {
        // The root itself may be a link of the user's own (a data folder kept on another disk).
        const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            setAsideLinksUnder(fd, root, 0, search);
    }
    return search.setAside;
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
