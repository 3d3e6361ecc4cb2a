/*
 * Answers the core's questions about its surroundings and wraps file, folder and elapsed-time
 * access. Folder overrides and version strings sit in one mutex-guarded record, while facts that
 * only the app knows are fetched through an installed getter, with fixed defaults as long as there
 * is none. QMFile keeps its open file together with a mode whose bits decide which calls go
 * through, and opening first closes whatever was open. QMDir holds no state and works on paths
 * alone; MPLDate stores one monotonic millisecond reading.
 */
#include "qmlib/combaselib/system/qmplatform.h"

#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Not owned: the getter must outlive every call made through it. Callers load the pointer once
// into a local, so the null test and the call see the same object.
std::atomic<UniversalGetter*> g_getter{nullptr};

// The lock guards all four strings; an empty folder string means no override is set.
struct Overrides {
    std::mutex lock;
    QString documents;
    QString caches;
    QString shortVersion;
    QString buildNumber;
};

Overrides& overrides() {
    // Built on first use, which C++ makes thread-safe, so it also works during static
    // initialization.
    static Overrides o;
    return o;
}

QString withSlash(QString path) {
    // An empty path is left alone, because adding a slash would turn it into the file system root.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

namespace QMPlatform {

QString documentsPath() {
    {
        std::lock_guard<std::mutex> g(overrides().lock);
        if (!overrides().documents.isEmpty())
            return withSlash(overrides().documents);
    }
    return withSlash(platform::AppFolders::documents());
}

QString cachesPath() {
    {
        std::lock_guard<std::mutex> g(overrides().lock);
        if (!overrides().caches.isEmpty())
            return withSlash(overrides().caches);
    }
    return withSlash(platform::AppFolders::caches());
}

void setDocumentsPath(const QString& path) {
    std::lock_guard<std::mutex> g(overrides().lock);
    overrides().documents = path;
}

void setCachesPath(const QString& path) {
    std::lock_guard<std::mutex> g(overrides().lock);
    overrides().caches = path;
}

int random() {
    // Sequence and call numbers must not be guessable from the start time.
    return int(QRandomGenerator::system()->bounded(0x7FFFFFFF));
}

void setVersion(const QString& shortVersion, const QString& buildNumber) {
    std::lock_guard<std::mutex> g(overrides().lock);
    overrides().shortVersion = shortVersion;
    overrides().buildNumber = buildNumber;
}

QString shortVersion() {
    std::lock_guard<std::mutex> g(overrides().lock);
    if (!overrides().shortVersion.isEmpty())
        return overrides().shortVersion;
    return QCoreApplication::applicationVersion();
}

QString buildNumber() {
    std::lock_guard<std::mutex> g(overrides().lock);
    return overrides().buildNumber;
}

int buildNumberValue() {
    bool ok = false;
    // Only a plain integer counts: "42" gives 42, while "1.2" or an empty string gives 0.
    const int v = buildNumber().toInt(&ok);
    return ok ? v : 0;
}

QString bundleIdentifier() {
    const QString domain = QCoreApplication::organizationDomain();
    const QString name = QCoreApplication::applicationName();
    return domain.isEmpty() ? name : domain + QLatin1Char('.') + name;
}

QString platformName() {
    // Sent to the servers with the push token ("ios:<token>"); they know no other platform name.
    return QStringLiteral("ios");
}

QString clientDescription() {
    UniversalGetter* g = g_getter.load();
    return g ? g->clientDescription() : QString();
}

QString applicationName() {
    UniversalGetter* g = g_getter.load();
    return g ? g->clientName() : QStringLiteral("mprotolib");
}

QByteArray pushToken() {
    UniversalGetter* g = g_getter.load();
    return g ? g->pushToken() : QByteArray();
}

QByteArray clientKey() {
    UniversalGetter* g = g_getter.load();
    return g ? g->clientKey() : QByteArray();
}

QString deviceId() {
    UniversalGetter* g = g_getter.load();
    return g ? g->deviceId() : QString();
}

int networkType() {
    UniversalGetter* g = g_getter.load();
    if (!g)
        return 0;
    const int type = g->networkType();
    // Any other value from the getter is reported as 0, so callers need to handle just three
    // cases.
    return (type == 1 || type == 2) ? type : 0;
}

void setUniversalGetter(UniversalGetter* getter) {
    g_getter.store(getter);
}

QString fileNameFromText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Escaping "%" itself keeps names distinct: "a/b" becomes "a%2Fb", while the text "a%2Fb"
        // becomes "a%252Fb".
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            out += QStringLiteral("%2F");
        else if (c == QChar(0))
            out += QStringLiteral("%00");
        else
            out += c;
    }
    // These two names mean the current and parent folder, so their dots are escaped too: ".."
    // becomes "%2E%2E".
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.replace(QLatin1Char('.'), QStringLiteral("%2E"));
    return out;
}

} // namespace QMPlatform

// ---- QMFile ----

QMFile::QMFile() = default;

QMFile::QMFile(const QString& path, int mode) {
    open(path, mode);
}

QMFile::~QMFile() {
    close();
}

bool QMFile::open(const QString& path, int mode) {
    close();
    path_ = path;
    mode_ = mode;
    QIODevice::OpenMode qmode;
    switch (mode) {
    case 1:
        // ReadWrite serves just to create the missing file; mode_ stays 1, so write() still
        // refuses.
        qmode = QFile::exists(path) ? QIODevice::ReadOnly : QIODevice::ReadWrite; // a missing file is created
        break;
    case 2:
        qmode = QIODevice::WriteOnly | QIODevice::Truncate;
        break;
    case 3:
        qmode = QIODevice::ReadWrite;
        break;
    default:
        open_ = false;
        return false;
    }
    // Must be asked before opening, since opening may create the file and the answer decides
    // whether permissions are set.
    const bool existed = QFile::exists(path);
    file_ = std::make_unique<QFile>(path);
    open_ = file_->open(qmode);
    if (!open_)
        file_.reset();
    else if (!existed) // the files we create are the owner's alone
        file_->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    return open_;
}

bool QMFile::reopen() {
    // Copied first, because open() calls close(), which zeroes mode_.
    const QString path = path_;
    const int mode = mode_;
    return open(path, mode);
}

void QMFile::close() {
    if (file_) {
        file_->flush();
        file_->close();
        file_.reset();
        mode_ = 0;
    }
    open_ = false;
}

qint64 QMFile::write(const QByteArray& bytes) {
    // Mode works as two bits, 1 for reading and 2 for writing, so mode 3 passes both this test and
    // the one in the read calls.
    if (!file_ || !(mode_ & 2))
        return 0;
    const qint64 n = file_->write(bytes);
    // Qt reports an error as -1, which callers see as 0 bytes written.
    return n < 0 ? 0 : n;
}

bool QMFile::flush() {
    return file_ && file_->flush();
}

bool QMFile::seek(qint64 position) {
    return file_ && file_->seek(position);
}

bool QMFile::skip(qint64 offset) {
    // Relative to the current position; a negative offset moves back.
    return file_ && file_->seek(file_->pos() + offset);
}

QByteArray QMFile::read(qint64 n) {
    if (!file_ || !(mode_ & 1) || n <= 0)
        return {};
    return file_->read(n);
}

qint64 QMFile::size() {
    if (!file_ || !(mode_ & 1))
        return -1;
    return file_->size();
}

QByteArray QMFile::readAll() {
    if (!file_ || !(mode_ & 1))
        return {};
    // Starts from the beginning wherever the position was, and leaves it at the end.
    file_->seek(0);
    return file_->readAll();
}

// ---- QMDir ----

bool QMDir::mkpath(const QString& path) {
    if (QFileInfo(path).isDir())
        return true;
    // Folders we create are the owner's alone (0700).
    return platform::AtomicFile::ensureFolder(path);
}

bool QMDir::createFile(const QString& path) {
    QFile f(path);
    // An existing file must return here, because opening it with WriteOnly would truncate it.
    if (f.exists())
        return true;
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    return true;
}

bool QMDir::exists(const QString& path) {
    return QFileInfo::exists(path);
}

bool QMDir::isDir(const QString& path) {
    return QFileInfo(path).isDir();
}

bool QMDir::replace(const QString& source, const QString& target) {
    // A missing source must not empty the target.
    if (!QFileInfo::exists(source))
        return false;
    // POSIX rename replaces an existing target in one step, whereas QFile::rename refuses when the
    // target exists.
    return ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

QStringList QMDir::entries(const QString& path) {
    // Hidden and System bring in dot files and broken links, which a plain listing would omit. The
    // result holds bare names, not full paths.
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDir::Unsorted);
}

bool QMDir::remove(const QString& path) {
    QFileInfo info(path);
    // isDir() follows links, so without the second test a link to a folder would have that
    // folder's contents deleted; this way just the link goes.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// ---- MPLDate ----

MPLDate* MPLDate::currentDate() {
    return new MPLDate;
}

MPLDate::MPLDate() : ms_(platform::Clock::instance().monotonicMs()) {}

void MPLDate::restart() {
    ms_ = platform::Clock::instance().monotonicMs();
}

double MPLDate::secondsTo(const MPLDate& other) const {
    // Marks at 1500 and 4000 ms give 2.5; swapped, they give -2.5.
    return double(other.ms_ - ms_) / 1000.0;
}
