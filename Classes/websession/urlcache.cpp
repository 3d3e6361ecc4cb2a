/*
 * Answers web requests first from a SQLite table of earlier answers and then from the network, and
 * gives failed requests another attempt later. A starting request looks up its row by address and
 * post body, hands a stored answer to its caller and goes on to the connection; if that fails, it
 * falls back on the stored answer and joins the retry queue. Reads, stores and purges go through
 * perform(), which picks the thread, holds the lock and decides when the file closes. In the queue
 * a timer restarts one waiting request, while a request that leaves with a good answer restarts
 * all the others.
 */
#include "Classes/websession/urlcache.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/fileincidents.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/shutdown.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <sqlite3.h>

namespace {

const char* const kCacheTable = "http_cache";
const char* const kVersionTable = "http_cache_version";
// What a row takes: its stored bytes themselves, never what its "rowsize" claims (a damaged or planted
// file may say 0 or less there).
const char* const kStoredSize =
    "(ifnull(length(CAST(url AS BLOB)), 0) + ifnull(length(body), 0) + "
    "ifnull(length(CAST(http_headers AS BLOB)), 0) + ifnull(length(data), 0) + 16)";
// The largest answer and headers stored or read back: the activity stream's answers are a few kilobytes.
constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxHeaderBytes = 64 * 1024;

// Seconds with a fraction, the unit of the date columns: 1500 ms is stored as 1.5, and loadOpen()
// multiplies by 1000 to get back to 1500.
double nowSeconds() {
    return double(platform::Clock::instance().now().toMSecsSinceEpoch()) / 1000.0;
}

// One prepared statement, finalized on scope exit.
class Statement {
public:
    // A null handle or SQL that does not compile leaves stmt_ null; step() and run() then return
    // false, and finalizing null does nothing. looksSound() relies on this to learn whether a
    // table and its columns exist.
    Statement(sqlite3* db, const QString& sql) {
        if (db) {
            sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt_, nullptr);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    explicit operator bool() const { return stmt_ != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // returns. Bind indexes start at 1, the column indexes read below at 0.
    Statement& bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // The overload decides how SQLite stores and compares a value. A blob never equals a text, so
    // a post body has to be bound as bytes both when it is stored and when it is looked up.
    Statement& bind(int index, const QByteArray& blob) {
        sqlite3_bind_blob(stmt_, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, double value) {
        sqlite3_bind_double(stmt_, index, value);
        return *this;
    }
    Statement& bind(int index, qint64 value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    bool step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    // For statements run for their effect. A finished update gives SQLITE_DONE, which step() would
    // report as false because it asks whether there is a row.
    bool run() {
        if (!stmt_) {
            return false;
        }
        const int rc = sqlite3_step(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    qint64 int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    // The bytes are copied because SQLite's pointer lasts only until the next step or the
    // finalize. A NULL column has length 0 and gives an empty string.
    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)),
                                 sqlite3_column_bytes(stmt_, column));
    }
    QByteArray blob(int column) const {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, column)),
                          sqlite3_column_bytes(stmt_, column));
    }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool exec(sqlite3* db, const QString& sql) {
    return db && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Latin-1 maps each byte to one character, so header bytes outside ASCII survive the trip: byte
// 0xE9 becomes one character here, two bytes in the UTF-8 text, and 0xE9 again in
// headersFromJSON().
QString headersJSON(const QMap<QByteArray, QByteArray>& headers) {
    QJsonObject object;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        object.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object gives an empty map, and a value that is not a string gives an
// empty header, so a damaged column does not stop a load.
QMap<QByteArray, QByteArray> headersFromJSON(const QString& text) {
    QMap<QByteArray, QByteArray> headers;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        headers.insert(it.key().toLatin1(), it.value().toString().toLatin1());
    }
    return headers;
}

// The second half of a row's key. A normalized body takes the place of the raw one, so requests
// whose raw bodies differ can share a row. Null and empty are different keys: null is matched with
// "body is null", an empty body with "body = ?".
QByteArray keyBody(const JEQCacheableURLRequest& request) {
    return !request.normalizedPostData().isNull() ? request.normalizedPostData() : request.postData();
}

} // namespace

// ---- the cacheable request ----

JEQCacheableURLRequest::JEQCacheableURLRequest(QObject* parent) : JEQURLRequest(parent) {}

// The removal reads this request's result and error, so it has to happen while the object is still
// whole.
JEQCacheableURLRequest::~JEQCacheableURLRequest() {
    JEQURLRetryQueue::sharedInstance().removeFromRetryArray(this);
}

// Canceling comes first, so that even an entry met before the removal is seen as canceled by the
// queue and not started.
void JEQCacheableURLRequest::cancelRequest() {
    JEQURLRequest::cancelRequest();
    JEQURLRetryQueue::sharedInstance().removeFromRetryArray(this);
}

// A failed attempt left the request marked as done; a further attempt needs that cleared. A
// canceled request keeps its mark.
void JEQCacheableURLRequest::prepareForNewAttempt() {
    if (!isCanceled()) {
        done_ = false;
    }
}

// The connection is started through the clock with a delay of 0 rather than called from the
// queue's own loop. The request may be deleted before that call comes, hence the guarded pointer.
void JEQCacheableURLRequest::kickOffAttempt() {
    prepareForNewAttempt();
    if (isCanceled()) {
        return;
    }
    QPointer<JEQCacheableURLRequest> self(this);
    platform::Clock::instance().callAfter(0, this, [self] {
        if (self) {
            self->runConnection();
        }
    });
}

// The database is asked on the first attempt only: processedCachedData_ stays true, so a retry
// goes straight to the connection. While cacheData_ is true, updateCache() writes nothing, which
// keeps the stored answer from being saved again as if it were fresh.
void JEQCacheableURLRequest::startURLProcessing() {
    if (!processedCachedData_) {
        cacheData_ = true;
        // The lookup must come first in this condition, since it is what fills result_ and date_.
        // An answer equal to cachedData_ is not sent to the caller.
        if (JEQURLDatabase::sharedInstance().cacheForURLRequest(*this) &&
            result_.typeId() == QMetaType::QByteArray && result_.toByteArray() != cachedData_) {
            cachedData_ = result_.toByteArray();
            cacheDate_ = date_;
            sendCachedDataToCaller();
        }
        processedCachedData_ = true;
        cacheData_ = false;
        setReceivedHttpHeaders({});
        // By now postProcess() may have turned the bytes into something else, so the result is
        // kept in that form for didFail() to put back. Clearing result_ and the headers lets the
        // connection start without leftovers of the stored answer.
        cachedResult_ = result_;
        result_ = QVariant();
    }
    // Offline mode is tested after the lookup, so the caller still gets a stored answer before the
    // error, and the connection is not started.
    if (offlineMode_) {
        error_ =
            VavRequestError{0, QStringLiteral("OfflineMode"), uikit::loc(QStringLiteral("_offline_mode"))};
        return;
    }
    JEQURLRequest::startURLProcessing();
}

// The cancel test follows postProcess() so that a request canceled during that step does not
// report to its caller.
void JEQCacheableURLRequest::sendCachedDataToCaller() {
    postProcess();
    if (!isCanceled()) {
        finishedOperationProcessing();
    }
}

// cacheData_ is cleared first so that updateCache() accepts the fresh answer, and dataChanged_
// compares raw bytes before the base class finishes. Leaving the queue comes last: with a valid
// result and no error, that step restarts the other waiting requests.
void JEQCacheableURLRequest::didFinish() {
    cacheData_ = false;
    dataChanged_ = data_ != cachedData_;
    JEQURLRequest::didFinish();
    JEQURLRetryQueue::sharedInstance().removeFromRetryArray(this);
}

// An offline error is passed on as it is, with no fallback and no place in the retry queue.
void JEQCacheableURLRequest::didFail(const VavRequestError& error) {
    if (offlineMode_ && error.domain == QLatin1String("OfflineMode")) {
        JEQURLRequest::didFail(error);
        return;
    }
    // The stored answer becomes the result again although the request failed. Setting cacheData_
    // marks it as old, which blocks a write to the database and makes the step below restore the
    // date it was stored with.
    if (cachedResult_.isValid() && result_ != cachedResult_) {
        result_ = cachedResult_;
        cacheData_ = true;
    }
    if (cacheData_ && cacheDate_ != date_) {
        date_ = cacheDate_;
    }
    JEQURLRequest::didFail(error);
    // A request refused for want of a secure connection would fail the same way every time.
    if (error.code != -1022) {
        JEQURLRetryQueue::sharedInstance().insertIntoRetryArray(this);
    }
}

// Writing an old answer back would give its row a new date, and the purge, which deletes by date,
// would then take it for a recent one.
void JEQCacheableURLRequest::updateCache() {
    if (cacheData_ || !canUpdateCacheData_) {
        return;
    }
    JEQURLDatabase::sharedInstance().updateCacheForURLRequest(*this);
}

// ---- the database ----

JEQURLDatabase& JEQURLDatabase::sharedInstance() {
    // Allocated and not deleted, so it can still be used while other static objects are destroyed
    // at exit.
    static JEQURLDatabase* db = new JEQURLDatabase;
    return *db;
}

// A stored setting replaces the default size limit, in bytes. With 0 the cache has no total limit:
// storeOpen() skips the purge, and maxAnswerBytes() falls back to its fixed cap.
JEQURLDatabase::JEQURLDatabase() {
    const QVariant limit =
        platform::UserDefaults::standard().value(QStringLiteral("JEQURLCacheMaxDatabaseSize"));
    if (limit.isValid() && limit.canConvert<qint64>()) {
        maxDbSize_.store(limit.toLongLong());
    }
}

// The shutdown step captures this object, so it is taken back before the object goes.
JEQURLDatabase::~JEQURLDatabase() {
    if (terminateStep_ >= 0) {
        platform::Shutdown::instance().removeStep(terminateStep_);
    }
    closeDatabase();
}

// The move to the main thread comes before the lock: a thread that waited for the main thread
// while holding lock_ would block it for good if the main thread wanted the lock too. depth_
// counts nested calls, so an inner one (2 down to 1) leaves the file open for the outer one, and
// the last (1 down to 0) closes it.
void JEQURLDatabase::perform(const std::function<void()>& work) {
    if (mainThreadOnly_.load() && !platform::isMainThread() && QCoreApplication::instance()) {
        platform::runOnMainQueueAndWait([&] { perform(work); });
        return;
    }
    QMutexLocker lock(&lock_);
    ++depth_;
    work();
    // Outside main-thread-only mode the file is open only while an operation runs, so several threads
    // and processes never keep it locked.
    if (--depth_ == 0 && !mainThreadOnly_.load()) {
        closeDatabase();
    }
}

// Takes the lock again although callers such as perform() and setDBLocation() hold it already, so
// lock_ has to stay recursive. Statements must be finalized before this point, because
// sqlite3_close() refuses while one is alive; that is why they are kept in narrow scopes.
void JEQURLDatabase::closeDatabase() {
    QMutexLocker lock(&lock_);
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void JEQURLDatabase::close() {
    perform([this] { closeDatabase(); });
}

bool JEQURLDatabase::isOpen() const {
    QMutexLocker lock(&lock_);
    return db_ != nullptr;
}

// The file is closed before the mode changes, so a handle opened under one mode is not carried
// into the other. In main-thread-only mode it stays open between operations, hence the shutdown
// step that closes it. Setting the same value again returns early and adds no second step.
void JEQURLDatabase::setMainThreadOnly(bool on) {
    QMutexLocker lock(&lock_);
    if (mainThreadOnly_.load() == on) {
        return;
    }
    closeDatabase();
    mainThreadOnly_.store(on);
    auto& shutdown = platform::Shutdown::instance();
    if (on) {
        terminateStep_ = shutdown.addStep(platform::ShutdownPhase::WillTerminate, QStringLiteral("url cache"),
                                          [this] { closeDatabase(); });
    } else if (terminateStep_ >= 0) {
        shutdown.removeStep(terminateStep_);
        terminateStep_ = -1;
    }
}

// The old file is closed first because openDatabase() returns an open handle whatever the
// location. Clearing both flags gives the new file its own attempt to open and its own check.
void JEQURLDatabase::setDBLocation(const QString& path) {
    QMutexLocker lock(&lock_);
    closeDatabase();
    location_ = path;
    couldNotOpen_ = false;
    hasChecked_ = false;
}

QString JEQURLDatabase::databaseLocation() const {
    QMutexLocker lock(&lock_);
    return location_;
}

// Expects lock_ to be held, as it is inside perform(). A failure is remembered in couldNotOpen_:
// later calls return null at once, until setDBLocation() clears the flag.
sqlite3* JEQURLDatabase::openDatabase() {
    if (db_ || couldNotOpen_) {
        return db_;
    }
    if (location_.isEmpty()) {
        // Only the file name of the setting counts: "x/y/a.db" becomes "a.db" in the caches
        // folder.
        const QString name = platform::UserDefaults::standard().string(
            QStringLiteral("JEQURLCacheDefaultDbName"), QStringLiteral("JEQURLCache.db"));
        location_ = QDir(platform::AppFolders::caches()).filePath(QFileInfo(name).fileName());
    }
    // Asked before opening, because SQLite creates the file and the answer would then be yes every
    // time.
    const bool isNew = !QFile::exists(location_);
    if (isNew && !platform::AtomicFile::ensureFolder(QFileInfo(location_).absolutePath())) {
        couldNotOpen_ = true;
        return nullptr;
    }
    if (sqlite3_open_v2(location_.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed too.
        sqlite3_close(db_);
        db_ = nullptr;
        couldNotOpen_ = true;
        return nullptr;
    }
    // A file that is no cache of ours, or a damaged one, is set aside once and a new cache started: the
    // answers are fetched again.
    if (!isNew && !hasChecked_ && !looksSound()) {
        sqlite3_close(db_);
        db_ = nullptr;
        if (!setAsideDamaged()) {
            couldNotOpen_ = true;
            return nullptr;
        }
        // The old file has been moved away, so the second pass finds a new file, skips the
        // soundness check and makes the tables. The recursion goes no deeper than that.
        return openDatabase();
    }
    // Answers of a signed-in user: readable by the owner alone.
    QFile::setPermissions(location_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (isNew) {
        const bool made =
            exec(db_, QStringLiteral(
                          "create table %1 (url text, body blob, http_headers text, data blob, date double, "
                          "rowsize long)")
                          .arg(QLatin1String(kCacheTable))) &&
            exec(db_,
                 QStringLiteral("create table %1 (version long, created_date double, updated_date double)")
                     .arg(QLatin1String(kVersionTable))) &&
            Statement(db_,
                      QStringLiteral("insert into %1 (version, created_date, updated_date) values (?, ?, ?)")
                          .arg(QLatin1String(kVersionTable)))
                .bind(1, qint64(kLatestVersion))
                .bind(2, nowSeconds())
                .bind(3, nowSeconds())
                .run();
        if (!made) {
            couldNotOpen_ = true;
            sqlite3_close(db_);
            db_ = nullptr;
            return nullptr;
        }
    }
    // Outside main-thread-only mode the file is reopened for each operation; the flag keeps the
    // check, the upgrade and the full count to once per location.
    if (!hasChecked_) {
        hasChecked_ = true;
        updateDatabase();
        currentDbSize_.store(totalCacheSize());
    }
    return db_;
}

// Brings an older file up to date. If the version table is missing, the select does not compile,
// step() returns false and version stays 0, which leads into the upgrade; a version of 1 or more
// ends here.
void JEQURLDatabase::updateDatabase() {
    qint64 version = 0;
    {
        Statement select(db_,
                         QStringLiteral("select rowid,version from %1").arg(QLatin1String(kVersionTable)));
        while (select.step()) {
            version = select.int64(1);
        }
    }
    if (version >= 1) {
        return;
    }
    // One transaction around the whole upgrade writes the row updates to disk together instead of
    // one at a time.
    exec(db_, QStringLiteral("begin"));
    exec(db_, QStringLiteral(
                  "create table if not exists %1 (version long, created_date double, updated_date double)")
                  .arg(QLatin1String(kVersionTable)));
    Statement(db_, QStringLiteral("insert into %1 (version, created_date, updated_date) values (?, ?, ?)")
                       .arg(QLatin1String(kVersionTable)))
        .bind(1, qint64(kLatestVersion))
        .bind(2, nowSeconds())
        .bind(3, nowSeconds())
        .run();
    bool hasRowSize = false;
    {
        // table_info returns one row for each column of the table, with the column's name at index
        // 1.
        Statement info(db_, QStringLiteral("PRAGMA table_info( %1 )").arg(QLatin1String(kCacheTable)));
        while (info.step()) {
            hasRowSize = hasRowSize || info.text(1) == QLatin1String("rowsize");
        }
    }
    if (!hasRowSize) {
        exec(db_, QStringLiteral("alter table %1 add rowsize long").arg(QLatin1String(kCacheTable)));
        // The sizes are collected first and written after the select is finalized, so the table is
        // not changed while it is being read.
        QList<QPair<qint64, qint64>> sizes;
        {
            Statement rows(db_, QStringLiteral("select rowid, url, body, http_headers, data from %1")
                                    .arg(QLatin1String(kCacheTable)));
            while (rows.step()) {
                sizes.append({rows.int64(0), rows.text(1).size() + rows.blob(2).size() + rows.text(3).size() +
                                                 rows.blob(4).size() + 16});
            }
        }
        for (const auto& [rowid, size] : sizes) {
            Statement(
                db_,
                QStringLiteral("update %1 set rowsize = ? where rowid = ?").arg(QLatin1String(kCacheTable)))
                .bind(1, size)
                .bind(2, rowid)
                .run();
        }
    }
    Statement(
        db_,
        QStringLiteral("update %1 set updated_date = ? where rowid = ?").arg(QLatin1String(kVersionTable)))
        .bind(1, nowSeconds())
        .bind(2, qint64(1))
        .run();
    exec(db_, QStringLiteral("commit"));
}

// Over an empty table sum() gives NULL, which int64() reads as 0.
qint64 JEQURLDatabase::totalCacheSize() {
    Statement sum(
        db_,
        QStringLiteral("select sum(%1) from %2").arg(QLatin1String(kStoredSize), QLatin1String(kCacheTable)));
    return sum.step() ? sum.int64(0) : 0;
}

// The first statement is prepared but not stepped: compiling it already proves that the table and
// these columns exist. quick_check then answers with a single "ok" row when it finds nothing
// wrong.
bool JEQURLDatabase::looksSound() {
    // The answers' table with the columns of its first format (an older file gains the others before
    // use), and pages that hold together.
    if (!Statement(db_, QStringLiteral("select url, body, http_headers, data, date from %1 limit 0")
                            .arg(QLatin1String(kCacheTable)))) {
        return false;
    }
    Statement check(db_, QStringLiteral("PRAGMA quick_check"));
    return check.step() && check.text(0) == QLatin1String("ok");
}

// Expects the database to be closed already. An empty path from setAside() means the file could
// not be moved; openDatabase() then gives up on this location.
bool JEQURLDatabase::setAsideDamaged() {
    platform::FileIncident incident;
    incident.path = location_;
    incident.quiet = true;
    incident.setAsidePath = platform::AtomicFile::setAside(location_);
    if (incident.setAsidePath.isEmpty()) {
        incident.kind = platform::FileIncident::Kind::Unavailable;
        incident.reason = QStringLiteral("damaged, and it cannot be moved aside");
        platform::FileIncidents::report(incident);
        return false;
    }
    // What the damaged file's journal held belongs to it alone.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        // A journal left beside the new file, which has the same name, could be applied to it by
        // SQLite.
        QFile::remove(location_ + QLatin1String(suffix));
    }
    platform::FileIncidents::report(incident);
    return true;
}

// The smaller of the total limit and the fixed cap: a limit of 1 MB gives 1 MB, a limit of 50 MB
// gives 4 MB, and no limit gives 4 MB.
qint64 JEQURLDatabase::maxAnswerBytes() const {
    const qint64 limit = maxDbSize_.load();
    return limit > 0 ? std::min(limit, kMaxAnswerBytes) : kMaxAnswerBytes;
}

// Builds the address half of the key without the parameters the request names, so requests that
// differ only in those share a row. With "ts" named, "feed?id=7&ts=100" and "feed?id=7&ts=200" get
// the same key. The question mark stays even when no parameter is left, which does no harm as
// loading and storing both build the key here.
QString JEQURLDatabase::normalizedURL(const JEQCacheableURLRequest& request) {
    const QString url = request.originalURL().toString(QUrl::FullyEncoded);
    if (request.normalizeParameters().isEmpty()) {
        return url;
    }
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return url;
    }
    QVariantMap parameters = wimurl::splitUrlParametersIntoDictionary(url.mid(question + 1));
    for (const QString& name : request.normalizeParameters()) {
        parameters.remove(name);
    }
    return url.left(question + 1) + wimurl::urlParameters(parameters);
}

// The methods ending in Open expect the lock and the right thread; wrappers like this one provide
// both through perform().
bool JEQURLDatabase::cacheForURLRequest(JEQCacheableURLRequest& request) {
    bool found = false;
    perform([&] { found = loadOpen(request); });
    return found;
}

// postProcess() runs after perform() has returned, so the request's own code does not hold up the
// database. A miss gives an invalid QVariant.
QVariant JEQURLDatabase::cacheResultForURLRequest(JEQCacheableURLRequest& request,
                                                  bool disablePostProcessing) {
    if (!cacheForURLRequest(request)) {
        return {};
    }
    if (!disablePostProcessing) {
        request.postProcess();
    }
    return request.result();
}

// A hit fills the request's headers, result and date; a miss leaves all three as they were.
bool JEQURLDatabase::loadOpen(JEQCacheableURLRequest& request) {
    if (!openDatabase()) {
        return false;
    }
    const QByteArray body = keyBody(request);
    // In SQL nothing equals NULL, so a request without a body needs "is null"; "body = ?" would
    // not find its row.
    const QString where =
        body.isNull() ? QStringLiteral("url = ? AND body is null") : QStringLiteral("url = ? AND body = ?");
    const auto bindKey = [&](Statement& statement) {
        statement.bind(1, normalizedURL(request));
        if (!body.isNull()) {
            statement.bind(2, body);
        }
    };
    // The sizes first: an answer larger than any the cache stores is dropped unread.
    qint64 rowid = -1;
    bool oversized = false;
    {
        Statement sizes(db_, QStringLiteral("select rowid, length(data), length(CAST(http_headers AS BLOB)) "
                                            "from %1 where %2 limit 1")
                                 .arg(QLatin1String(kCacheTable), where));
        bindKey(sizes);
        if (!sizes.step()) {
            return false;
        }
        rowid = sizes.int64(0);
        oversized = sizes.int64(1) > maxAnswerBytes() || sizes.int64(2) > kMaxHeaderBytes;
    }
    if (oversized) {
        Statement(db_, QStringLiteral("delete from %1 where rowid = ?").arg(QLatin1String(kCacheTable)))
            .bind(1, rowid)
            .run();
        // The size query fetched no full row size that could be subtracted, so the total is
        // counted afresh.
        currentDbSize_.store(totalCacheSize());
        return false;
    }
    Statement select(db_, QStringLiteral("select http_headers, data, date from %1 where rowid = ?")
                              .arg(QLatin1String(kCacheTable)));
    select.bind(1, rowid);
    if (!select.step()) {
        return false;
    }
    request.setReceivedHttpHeaders(headersFromJSON(select.text(0)));
    request.setResult(select.blob(1));
    request.setDate(QDateTime::fromMSecsSinceEpoch(qint64(select.real(2) * 1000), Qt::UTC));
    return true;
}

void JEQURLDatabase::updateCacheForURLRequest(JEQCacheableURLRequest& request) {
    perform([&] { storeOpen(request); });
}

// Replaces the row with the same key or inserts a new one, and keeps currentDbSize_ in step so
// that the limit can be tested without summing the table each time.
void JEQURLDatabase::storeOpen(JEQCacheableURLRequest& request) {
    if (!openDatabase()) {
        return;
    }
    const QString headers = headersJSON(request.receivedHttpHeaders());
    const QString key = normalizedURL(request);
    const QByteArray body = keyBody(request);
    const QByteArray data = request.data();
    // The same sum as kStoredSize, so the running total and a fresh count agree: an address of 40
    // bytes, no body, headers of 60 and data of 1000 make 40 + 0 + 60 + 1000 + 16 = 1116.
    const qint64 size = key.toUtf8().size() + body.size() + headers.toUtf8().size() + data.size() + 16;
    if (data.size() > maxAnswerBytes() || headers.size() > kMaxHeaderBytes) {
        return; // never read back: not stored
    }
    const qint64 limit = maxDbSize_.load();
    // With a limit of 1,000,000, 990,000 stored and 20,000 to come, the sum passes the limit and a
    // tenth, 100,000, is to be freed. This has to precede the lookup below: the purge may delete
    // the very row being replaced, and a rowid read earlier would then point to nothing.
    if (limit != 0 && currentDbSize_.load() + size > limit) {
        purgeOpen(limit / 10);
        currentDbSize_.store(totalCacheSize());
    }
    qint64 rowid = -1;
    qint64 oldSize = 0;
    {
        Statement select(db_, QStringLiteral("select rowid, %1 from %2 where url = ? AND body %3")
                                  .arg(QLatin1String(kStoredSize), QLatin1String(kCacheTable),
                                       body.isNull() ? QStringLiteral("is null") : QStringLiteral("= ?")));
        select.bind(1, key);
        if (!body.isNull()) {
            select.bind(2, body);
        }
        if (select.step()) {
            rowid = select.int64(0);
            oldSize = select.int64(1);
        }
    }
    if (rowid >= 0) {
        if (Statement(db_,
                      QStringLiteral(
                          "update %1 set http_headers = ?, data = ?, date = ?, rowsize = ? where rowid = ?")
                          .arg(QLatin1String(kCacheTable)))
                .bind(1, headers)
                .bind(2, data)
                .bind(3, nowSeconds())
                .bind(4, size)
                .bind(5, rowid)
                .run()) {
            // The total moves by the difference: a row going from 1116 to 1500 adds 384.
            currentDbSize_.fetch_sub(oldSize);
            currentDbSize_.fetch_add(size);
        }
        return;
    }
    exec(db_, QStringLiteral("begin"));
    Statement insert(
        db_, body.isNull() ? QStringLiteral("insert into %1 (url, body, http_headers, data, date, rowsize) "
                                            "values (?, NULL, ?, ?, ?, ?)")
                                 .arg(QLatin1String(kCacheTable))
                           : QStringLiteral("insert into %1 (url, body, http_headers, data, date, rowsize) "
                                            "values (?, ?, ?, ?, ?, ?)")
                                 .arg(QLatin1String(kCacheTable)));
    // The indexes after the address shift with the body: with one, the headers go to 3 and rowsize
    // to 6; without one, NULL is written in the SQL itself, and they go to 2 and 5.
    int i = 1;
    insert.bind(i++, key);
    if (!body.isNull()) {
        insert.bind(i++, body);
    }
    insert.bind(i, headers);
    insert.bind(i + 1, data);
    insert.bind(i + 2, nowSeconds());
    insert.bind(i + 3, size);
    // The total grows only after the commit; a failed insert is rolled back and not counted.
    if (insert.run() && exec(db_, QStringLiteral("commit"))) {
        currentDbSize_.fetch_add(size);
    } else {
        exec(db_, QStringLiteral("rollback"));
    }
}

void JEQURLDatabase::purge(qint64 amount) {
    perform([&] { purgeOpen(amount); });
}

// Deletes the oldest rows, up to ten at a time, until at least the amount is freed, so it can free
// more than asked: for 100,000 with rows of 30,000, one batch removes 300,000 and the loop ends.
// Each row counts for at least 16 bytes, so the amount shrinks even when rows are empty. Without a
// positive limit nothing is deleted.
void JEQURLDatabase::purgeOpen(qint64 amount) {
    if (maxDbSize_.load() <= 0 || !openDatabase()) {
        return;
    }
    while (amount > 0) {
        QList<qint64> rows;
        qint64 sum = 0;
        {
            Statement oldest(db_, QStringLiteral("select rowid, %1 from %2 order by date asc limit 0,10")
                                      .arg(QLatin1String(kStoredSize), QLatin1String(kCacheTable)));
            while (oldest.step()) {
                rows.append(oldest.int64(0));
                sum += oldest.int64(1);
            }
        }
        if (rows.isEmpty()) {
            return;
        }
        exec(db_, QStringLiteral("begin"));
        for (const qint64 rowid : rows) {
            Statement(db_, QStringLiteral("delete from %1 where rowid=?").arg(QLatin1String(kCacheTable)))
                .bind(1, rowid)
                .run();
        }
        exec(db_, QStringLiteral("commit"));
        amount -= sum;
    }
}

QList<QVariantMap> JEQURLDatabase::contentsOfDatabase() {
    QList<QVariantMap> rows;
    perform([&] { rows = contentsOpen(); });
    return rows;
}

QList<QVariantMap> JEQURLDatabase::contentsOpen() {
    QList<QVariantMap> rows;
    if (!openDatabase()) {
        return rows;
    }
    // Answers larger than any the cache stores are left out, unread.
    Statement select(db_, QStringLiteral("select rowid, url, body, http_headers, data, date, %1 from %2 "
                                         "where ifnull(length(data), 0) <= ? and "
                                         "ifnull(length(CAST(http_headers AS BLOB)), 0) <= ?")
                              .arg(QLatin1String(kStoredSize), QLatin1String(kCacheTable)));
    select.bind(1, maxAnswerBytes()).bind(2, kMaxHeaderBytes);
    while (select.step()) {
        QVariantMap row{
            {QStringLiteral("rowid"), select.int64(0)},       {QStringLiteral("url"), select.text(1)},
            {QStringLiteral("http_headers"), select.text(3)}, {QStringLiteral("data"), select.blob(4)},
            {QStringLiteral("date"), select.real(5)},         {QStringLiteral("rowsize"), select.int64(6)}};
        // A row without a post body gets no "body" entry, which keeps it apart from one whose body
        // is empty.
        if (!select.isNull(2)) {
            row.insert(QStringLiteral("body"), select.blob(2));
        }
        rows.append(row);
    }
    return rows;
}

// ---- the retry queue ----

JEQURLRetryQueue& JEQURLRetryQueue::sharedInstance() {
    static JEQURLRetryQueue* queue = new JEQURLRetryQueue;
    return *queue;
}

// The waiting list has no lock of its own; insertions and removals are kept in order by running on
// the main queue. The lambda may capture by reference because the call waits for it.
void JEQURLRetryQueue::insertIntoRetryArray(JEQCacheableURLRequest* request) {
    platform::runOnMainQueueAndWait([&] { internalInsertIntoRetryArray(request); });
}

void JEQURLRetryQueue::removeFromRetryArray(JEQCacheableURLRequest* request) {
    platform::runOnMainQueueAndWait([&] { internalRemoveFromRetryArray(request); });
}

// A request already waiting is not added twice. One timer serves the whole list and starts with
// the first arrival; later ones do not push it back.
void JEQURLRetryQueue::internalInsertIntoRetryArray(JEQCacheableURLRequest* request) {
    for (const auto& waiting : requests_) {
        if (waiting == request) {
            return;
        }
    }
    requests_.append(request);
    if (!retryEnabled_) {
        retryEnabled_ = true;
        retry_ = platform::Clock::instance().callAfter(15000, nullptr, [this] { attemptNextRetry(); });
    }
}

// Also drops entries whose request has been deleted. Stepping i back after a removal is needed
// because the next entry moves into the freed place.
void JEQURLRetryQueue::internalRemoveFromRetryArray(JEQCacheableURLRequest* request) {
    bool found = false;
    for (qsizetype i = 0; i < requests_.size(); ++i) {
        if (requests_[i] == request || !requests_[i]) {
            found = found || requests_[i] == request;
            requests_.removeAt(i--);
        }
    }
    (void)found;
    // A valid result without an error shows that requests get through again, so the others need
    // not wait for the timer. A request that failed carries an error and starts none.
    if (request && request->result().isValid() && !request->error() && !requests_.isEmpty()) {
        kickOffAllItems();
    }
}

// Starts the first request that is still alive and not canceled, and leaves the rest waiting. If A
// and B wait, A is started: should it succeed, its removal starts B; should it fail, it joins
// again behind B and sets a new timer, whose turn is then B's.
void JEQURLRetryQueue::attemptNextRetry() {
    retryEnabled_ = false;
    while (!requests_.isEmpty()) {
        QPointer<JEQCacheableURLRequest> first = requests_.takeFirst();
        if (first && !first->isCanceled()) {
            first->kickOffAttempt();
            return;
        }
    }
}

void JEQURLRetryQueue::kickOffAllItems() {
    retryEnabled_ = false;
    // The list is copied and emptied before the loop, so a request that joins again during it is
    // neither lost nor able to disturb the iteration.
    const auto waiting = requests_;
    requests_.clear();
    for (const auto& request : waiting) {
        if (request) {
            request->kickOffAttempt();
        }
    }
}

// Stops the timer but keeps the waiting requests; the next request added to the list sets a new
// timer.
void JEQURLRetryQueue::cancelReattempt() {
    retry_.cancel();
    retryEnabled_ = false;
}
