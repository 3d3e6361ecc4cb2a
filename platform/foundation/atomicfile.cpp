/*
 * Saves go through a synced temporary file and a rename, and loads repair damage from the copy
 * that a save kept. write() makes the folder, fills and syncs the temporary file, gives the old
 * file its ".previous" name, then renames. load() reads and parses; on damage it moves the file
 * away with setAside() and puts the previous bytes back through write(). Outcomes are told through
 * FileIncidents. State shared between calls is the test fault hook and the set of paths marked as
 * full, each under its own mutex.
 */
#include "platform/foundation/atomicfile.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/fileincidents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex hookMutex;
AtomicFile::FaultHook faultHook;

// Files whose last save failed on a full disk: the window is told once when that begins, and once
// when a save works again.
std::mutex fullMutex;
QSet<QString> fullPaths;

// Reports only when the path enters or leaves the set: a first ENOSPC inserts it and is told, a
// second finds it there and stays silent. write() passes the absolute path, so a relative and an
// absolute spelling of one file share an entry.
void noteSaveOutcome(const QString& path, int code) {
    const bool full = code == ENOSPC || code == EDQUOT;
    bool changed = false;
    {
        std::lock_guard lock(fullMutex);
        changed = full ? !fullPaths.contains(path) : fullPaths.contains(path);
        if (full)
            fullPaths.insert(path);
        else
            fullPaths.remove(path);
    }
    if (!changed)
        return;
    // The lock is already released here, so a save that the report leads to can enter this
    // function again without deadlock.
    FileIncident incident;
    incident.path = path;
    incident.kind = full ? FileIncident::Kind::Unavailable : FileIncident::Kind::Available;
    if (full)
        incident.reason = QStringLiteral("the disk is full");
    FileIncidents::report(incident);
}

// The hook is copied under the lock and called outside it, since it may block: holding the mutex
// would stall every other writer, and setFaultHookForTesting() too.
bool faultAt(const QString& path, AtomicFile::Stage stage) {
    AtomicFile::FaultHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = faultHook;
    }
    return hook && hook(path, stage);
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// write() may take fewer bytes than asked: of 10 bytes it may take 4, and the loop goes on with
// the other 6. A signal's EINTR is retried. On failure errno is left as write() set it, for the
// caller to report.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The file about to be replaced stays as the previous generation: a second name for it is made under a
// temporary name and renamed over the last one, so at every moment some whole previous generation
// exists (or none yet). Without hard links there is no previous generation: the replace goes on.
void keepPreviousGeneration(const QByteArray& target) {
    // lstat() does not follow links, so a symbolic link at the target is not kept as a generation.
    // On a first save there is no target, and nothing is done.
    struct stat st = {};
    if (::lstat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const QByteArray previous = target + ".previous";
    QByteArray temp = target + ".previous-XXXXXX";
    // mkstemp() serves only to find an unused name. Its empty file is removed again because link()
    // refuses a name that exists.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return;
    ::close(fd);
    ::unlink(temp.constData());
    if (::link(target.constData(), temp.constData()) != 0)
        return;
    // rename() leaves both names when they already name the same file: the temporary one goes anyway.
    ::rename(temp.constData(), previous.constData());
    ::unlink(temp.constData());
}

// A rename or unlink changes the folder's entries, and syncing the folder is what makes that
// change last through a power cut. This is best effort: a failure is not passed on.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void AtomicFile::setFaultHookForTesting(FaultHook hook) {
    std::lock_guard lock(hookMutex);
    faultHook = std::move(hook);
}

bool AtomicFile::ensureFolder(const QString& folder, QString* error) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // Each level is tried from the root down, so "/a/b" tries "/a" and then "/a/b". EEXIST
        // passes, which also covers another process making the folder at the same moment; folders
        // already there keep their mode.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            setError(error, QStringLiteral("cannot create folder %1: %2").arg(path, errnoText(errno)));
            return false;
        }
    }
    // EEXIST also comes when a plain file has the last name, so the result is checked once more.
    if (!QFileInfo(absolute).isDir()) {
        setError(error, QStringLiteral("%1 is not a folder").arg(absolute));
        return false;
    }
    return true;
}

int AtomicFile::removeLeftovers(const QString& folder) {
    // The names write() gives its temporary files: ".<name>.tmp-" and the six characters of mkstemp().
    const auto isTemporary = [](const char* name) {
        const size_t length = std::strlen(name);
        constexpr size_t kTail = sizeof(".tmp-XXXXXX") - 1;
        // kTail is 11, and two more characters are the least that fit the leading dot and a
        // one-letter name: ".a.tmp-XXXXXX" has 13. The length test comes first, so the tail
        // pointer cannot fall before the start of the name.
        if (name[0] != '.' || length < kTail + 2 || std::strncmp(name + length - kTail, ".tmp-", 5) != 0) {
            return false;
        }
        for (size_t i = length - 6; i < length; ++i) {
            if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
                return false;
            }
        }
        return true;
    };
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Only files really removed are counted; subfolders are not searched.
        if (isTemporary(entry->d_name) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

bool AtomicFile::write(const QString& path, const QByteArray& data, QString* error) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!ensureFolder(folder, error))
        return false;

    // The temporary file shares the target's folder because rename() cannot cross file systems.
    // For "a.txt" the pattern is ".a.txt.tmp-XXXXXX"; removeLeftovers() recognises this form, so
    // the two must change together.
    QByteArray temp =
        QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-XXXXXX"));
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // Tells fail() what to clean up: 0 or more is an open descriptor, -1 means closed with the
    // temporary file still there, -2 means no temporary file was made.
    int fd = -1;
    // The error code comes in as an argument, read before close() and unlink() can change errno.
    auto fail = [&](Stage stage, int code) {
        if (fd >= 0)
            ::close(fd);
        if (fd != -2)
            ::unlink(temp.constData());
        // Indexed by Stage, so the order must match the enum; Write and HalfWritten share one
        // word.
        static const char* const names[] = {"open", "write", "write", "sync", "rename"};
        setError(error, QStringLiteral("cannot save %1 (%2): %3")
                            .arg(path, QLatin1String(names[static_cast<int>(stage)]), errnoText(code)));
        noteSaveOutcome(info.absoluteFilePath(), code);
        return false;
    };

    if (faultAt(path, Stage::Open)) {
        fd = -2; // nothing was created
        return fail(Stage::Open, ENOSPC);
    }
    fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0) {
        const int code = errno;
        fd = -2;
        return fail(Stage::Open, code);
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fchmod(fd, 0600);

    // Written in two parts so that a test can stop between them: 5 bytes go as 2 and then 3. Empty
    // data writes nothing and leaves an empty file.
    const qsizetype half = data.size() / 2;
    if (faultAt(path, Stage::Write))
        return fail(Stage::Write, ENOSPC);
    if (!writeAll(fd, data.constData(), half))
        return fail(Stage::Write, errno);
    if (faultAt(path, Stage::HalfWritten))
        return fail(Stage::HalfWritten, ENOSPC);
    if (!writeAll(fd, data.constData() + half, data.size() - half))
        return fail(Stage::Write, errno);
    if (faultAt(path, Stage::Sync))
        return fail(Stage::Sync, EIO);
    if (::fsync(fd) != 0)
        return fail(Stage::Sync, errno);
    // close() can still report a failed write, so its result counts. fd becomes -1 first, or
    // fail() would close a number that another thread may have been given since.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(Stage::Sync, errno);
    if (faultAt(path, Stage::Rename))
        return fail(Stage::Rename, EIO);
    // Must come before the rename, which takes the old file's name away.
    keepPreviousGeneration(target);
    if (::rename(temp.constData(), target.constData()) != 0)
        return fail(Stage::Rename, errno);
    syncFolder(QFile::encodeName(folder));
    noteSaveOutcome(info.absoluteFilePath(), 0);
    return true;
}

bool AtomicFile::dropPreviousGeneration(const QString& path) {
    const QByteArray native = QFile::encodeName(previousGeneration(path));
    // errno is read here, before syncFolder() can change it.
    const bool dropped = ::unlink(native.constData()) == 0 || errno == ENOENT;
    syncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return dropped;
}

QString AtomicFile::previousGeneration(const QString& path) {
    return path + QStringLiteral(".previous");
}

bool AtomicFile::remove(const QString& path) {
    bool removed = true;
    // Both names are tried even when the first cannot be removed.
    for (const QString& file : {path, previousGeneration(path)}) {
        const QByteArray native = QFile::encodeName(file);
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            removed = false;
    }
    return removed;
}

AtomicFile::ReadResult AtomicFile::read(const QString& path) {
    ReadResult result;
    QFile file(path);
    if (!file.exists()) {
        result.status = ReadStatus::Missing;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = ReadStatus::Unreadable;
        result.error = file.errorString();
        return result;
    }
    result.data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.status = ReadStatus::Unreadable;
        result.error = file.errorString();
        // Drops what was read before the error, so no caller takes part of a file for the whole.
        result.data.clear();
        return result;
    }
    result.status = ReadStatus::Ok;
    return result;
}

// parse may run twice, first on the damaged bytes and then on the previous ones, so it must cope
// with what a failed first run left behind.
AtomicFile::LoadStatus AtomicFile::load(const QString& path,
                                        const std::function<bool(const QByteArray&)>& parse,
                                        QString* setAsidePath, Report report) {
    const QFileInfo info(path);
    // A folder (or anything else) where the file belongs is damage too: left there, no save could ever
    // replace it.
    const bool regular = !info.exists() || (info.isFile() && !info.isSymLink());
    if (regular) {
        const ReadResult file = read(path);
        // Missing and Unreadable return before anything is moved: a file that cannot be read now
        // is not proven damaged, and stays where it is.
        switch (file.status) {
        case ReadStatus::Missing:
            return LoadStatus::Missing;
        case ReadStatus::Unreadable:
            return LoadStatus::Unreadable;
        case ReadStatus::Ok:
            break;
        }
        if (parse(file.data))
            return LoadStatus::Ok;
    }
    FileIncident incident;
    incident.path = path;
    incident.quiet = report == Report::Quiet;
    incident.setAsidePath = setAside(path);
    if (setAsidePath)
        *setAsidePath = incident.setAsidePath;
    // The damaged file still holds the name, so the previous generation is not tried: writing it
    // back would replace the only copy of the damaged one.
    if (incident.setAsidePath.isEmpty()) {
        incident.kind = FileIncident::Kind::Unavailable;
        incident.reason = QStringLiteral("damaged, and it cannot be moved aside");
        FileIncidents::report(incident);
        return LoadStatus::Damaged;
    }
    // The previous generation takes its place, under the current name again, so that it is also the
    // one found after a kill before the next save.
    const QString previous = previousGeneration(path);
    // The default ReadResult is Missing, so ok() is false without a previous file. When write()
    // then restores the bytes, path is vacant after setAside(), so the ".previous" file is left as
    // it is.
    const ReadResult before = QFileInfo(previous).isFile() ? read(previous) : ReadResult{};
    // A copy of its own, not a second name: damage done to one in place never reaches the other.
    if (before.ok() && parse(before.data) && write(path, before.data)) {
        incident.restoredPrevious = true;
        FileIncidents::report(incident);
        return LoadStatus::Ok;
    }
    FileIncidents::report(incident);
    return LoadStatus::Damaged;
}

QString AtomicFile::setAside(const QString& path, QString* error) {
    const QByteArray source = QFile::encodeName(path);
    const QString base = path + QStringLiteral(".damaged-") +
                         Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The first try has no suffix, the second ends in "-2", the last in "-999". Only a taken name
    // moves on to the next number; other errors end the search.
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QByteArray native = QFile::encodeName(candidate);
        // link() refuses an existing name, so nothing is ever overwritten.
        if (::link(source.constData(), native.constData()) == 0) {
            ::unlink(source.constData());
            return candidate;
        }
        if (errno == EEXIST)
            continue;
        // Linux also answers EPERM for link() on a folder, so a folder standing in the file's
        // place is moved by this rename. If that fails, errno holds rename()'s error for the
        // message below.
        if (errno == EPERM || errno == EXDEV || errno == ENOTSUP) {
            // A file system without hard links: check, then rename.
            if (QFileInfo::exists(candidate))
                continue;
            if (::rename(source.constData(), native.constData()) == 0)
                return candidate;
        }
        setError(error, QStringLiteral("cannot set %1 aside: %2").arg(path, errnoText(errno)));
        return {};
    }
    setError(error, QStringLiteral("cannot set %1 aside: too many damaged copies").arg(path));
    return {};
}

} // namespace platform
