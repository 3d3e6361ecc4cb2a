/*
 * Keeps the server's copy of the user's address book in step with a vCard file. Changes of the
 * connection, the attached phone number, the file or its path ask for a sync, which starts after a
 * delay on a worker thread. The worker compares the book with a per-user cache of the last upload,
 * posts the differences, and replaces the cache once the server has taken them. The book's path is
 * shared with the worker under a lock. Lookups of one person's emails or picture read the file
 * directly, apart from the sync.
 */
#include "Classes/contacts/addressbook/abmanager.h"

#include "Classes/contacts/addressbook/phonebookanswer.h"
#include "Classes/uikit/data/compression.h"
#include "Classes/uikit/images/networkimage.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {

// Commas and equals signs separate the parts inside a contact value, so names stay encoded after
// the form is decoded once: "A,B" becomes "A%2CB" and then "A%252CB".
QString twiceEncoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(QUrl::toPercentEncoding(text))));
}

bool safeTransport(const QUrl& url) {
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

// The cache holds names and phone-list hashes, as a typed, versioned JSON record
// {"version": 1, "people": [{"cn": name, "plh": phone-list hash}, ...]}. It is our own file, written and
// read by this class only (nothing else, no other program and no older release, opens it), so a plain
// format of our own serves; it keeps the ".ABCache.plist" name the file has always had, which is all
// that tells where it is.
constexpr int kCacheVersion = 1;

} // namespace

// ---------------------------------------------------------------------------------------------------
// ABPerson

quint32 ABPerson::stableHash(const QString& text) {
    // FNV-1a over UTF-8: the same value in every run, so cached hashes stay comparable.
    quint32 h = 2166136261u;
    for (const char c : text.toUtf8()) {
        // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended
        // and disturb the upper bits. The multiplication wraps at 32 bits by design of the hash.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

// The order is by hash, not by alphabet. The book and the cache must both be sorted with it,
// because the comparison in syncServerWithABData() walks them side by side.
bool ABPerson::before(const ABPerson& a, const ABPerson& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.compositeName < b.compositeName;
}

// Labels match exactly, case included, so "Mobile" without its markers becomes "other".
QString ABPerson::phoneTypeByKey(const QString& label) {
    static const QHash<QString, QString> types = {
        {QStringLiteral("iPhone"), QStringLiteral("mobile")},
        {QStringLiteral("_$!<Mobile>!$_"), QStringLiteral("mobile")},
        {QStringLiteral("_$!<Home>!$_"), QStringLiteral("home")},
        {QStringLiteral("_$!<Work>!$_"), QStringLiteral("work")},
        {QStringLiteral("cell"), QStringLiteral("mobile")},
        {QStringLiteral("home"), QStringLiteral("home")},
        {QStringLiteral("work"), QStringLiteral("work")}};
    return types.value(label, QStringLiteral("other"));
}

// The name falls back to the first email and then to the first number; a card with none of them
// gives no person. Blank numbers are skipped, and an empty label counts as "other".
std::optional<ABPerson> ABPerson::fromRecord(const QString& name, const QStringList& emails,
                                             const QList<std::pair<QString, QString>>& labelledPhones) {
    ABPerson p;
    QString joined;
    for (const auto& [label, value] : labelledPhones) {
        if (value.trimmed().isEmpty())
            continue;
        const QString type = label.isEmpty() ? QStringLiteral("other") : label;
        p.phones << Phone::fromTypeAndNumber(type, value);
        joined += type + value + QLatin1Char(',');
    }
    p.compositeName = name.trimmed();
    if (p.compositeName.isEmpty() && !emails.isEmpty())
        p.compositeName = emails.first().trimmed();
    if (p.compositeName.isEmpty() && !p.phones.isEmpty())
        p.compositeName = p.phones.first().displayNumber();
    if (p.compositeName.isEmpty())
        return std::nullopt;
    p.hash = stableHash(p.compositeName);
    // Drops the last comma: a "home" number 123 and an unlabelled 456 are hashed as
    // "home123,other456". With no phones the text is empty, chopping does nothing and the hash is
    // 0.
    joined.chop(1);
    p.phoneListHash = p.phones.isEmpty() ? 0 : stableHash(joined);
    return p;
}

// Numbers alone are compared, so a number known under another type keeps its first type. The
// result tells the caller whether the phone hash has to be computed again.
bool ABPerson::mergePhones(const ABPerson& other) {
    bool added = false;
    for (const Phone& phone : other.phones) {
        const bool known = std::any_of(phones.begin(), phones.end(), [&](const Phone& mine) {
            return mine.displayNumber() == phone.displayNumber();
        });
        if (!known) {
            phones << phone;
            added = true;
        }
    }
    return added;
}

// Joins display numbers without commas, unlike fromRecord(), so the same phones can hash
// differently in the two. Changing either form makes the affected people look changed against
// existing caches.
void ABPerson::recalcPhoneListHash() {
    QString joined;
    for (const Phone& phone : std::as_const(phones))
        joined += phone.type() + phone.displayNumber();
    phoneListHash = phones.isEmpty() ? 0 : stableHash(joined);
}

QString ABPerson::addRequestPart() const {
    QString part = QStringLiteral("&contact=%1,").arg(twiceEncoded(compositeName));
    // Both values go into one arg() call. The encoded number may hold "%25", which a second,
    // chained arg() would take for a place marker.
    for (const Phone& phone : phones)
        part += QStringLiteral("phone=%1,type=%2,")
                    .arg(twiceEncoded(phone.displayNumber()), phoneTypeByKey(phone.type()));
    // Removes the last comma, so Ann with the mobile number 123 gives
    // "&contact=Ann,phone=123,type=mobile".
    part.chop(1);
    return part;
}

QString ABPerson::removeRequestPart() const {
    return QStringLiteral("&contact=") + twiceEncoded(compositeName);
}

// ---------------------------------------------------------------------------------------------------
// ABManager

struct ABManager::Worker {
    QThread* thread = nullptr;
};

namespace {
struct DefaultReporters {
    ABManager::Reporter reporter;
    ABManager::FailureReporter failure;
};
DefaultReporters& defaultReporters() {
    static DefaultReporters reporters;
    return reporters;
}
// Reports go out on the main thread, whichever thread the sync ran on.
void onMainThread(std::function<void()> call) {
    // On the application's own thread the call runs at once; from another thread it is queued
    // there. Without an application object it is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::AutoConnection);
}
} // namespace

// These serve each manager that has no reporter of its own. The sync thread reads them without a
// lock, so set them before a sync can run.
void ABManager::setDefaultReporters(Reporter reporter, FailureReporter failure) {
    defaultReporters() = {std::move(reporter), std::move(failure)};
}

// Construction only subscribes and starts watching; the first sync waits for one of those events
// or for a change of path.
ABManager::ABManager(std::shared_ptr<ABSession> session, QString vCardPath, const void* sessionSender)
    : session_(std::move(session)), vCardPath_(std::move(vCardPath)), sender_(&ABManager::postSynchronously),
      worker_(std::make_unique<Worker>()) {
    auto& center = platform::NotificationCenter::instance();
    for (const QString& name : {kConnectionChangedNotification, kAttachedPhoneNumberChangedNotification})
        center.observe(
            name, this, [this](const platform::Notification&) { scheduleNewABSyncOperation(); },
            sessionSender);
    watchBook();
}

// Builds the watcher anew for the current path, so it must be called after each change of path.
// With no path, or after uninitialize(), nothing is watched.
void ABManager::watchBook() {
    delete watcher_;
    watcher_ = nullptr;
    const QString path = vCardPath();
    if (path.isEmpty() || released_)
        return;
    // The file, and its folder for a file made or replaced later (a save that writes a new file).
    watcher_ = new QFileSystemWatcher(this);
    watcher_->addPath(QFileInfo(path).absolutePath());
    const auto changed = [this, path] {
        const bool exists = QFileInfo::exists(path);
        const bool watched = watcher_->files().contains(path);
        // The watcher drops a file that is removed or renamed, so a book saved by replacing the
        // file has to be added again or later edits would go unnoticed.
        if (exists && !watched)
            watcher_->addPath(path);
        // A sync is asked for unless the file is absent and was not being watched either.
        if (exists != watched || exists)
            scheduleNewABSyncOperation();
    };
    watcher_->addPath(path);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this, path, changed] {
        // Other files of the folder changing are no change of the book.
        if (QFileInfo::exists(path) != watcher_->files().contains(path))
            changed();
    });
}

QString ABManager::vCardPath() const {
    std::lock_guard lock(pathLock_);
    return vCardPath_;
}

void ABManager::setVCardPath(const QString& path) {
    {
        // The inner braces release the lock before watchBook(), which takes it again through
        // vCardPath().
        std::lock_guard lock(pathLock_);
        if (path == vCardPath_)
            return;
        vCardPath_ = path;
    }
    watchBook();
    // Another book: what the server holds is compared with it at once.
    scheduleNewABSyncOperation();
}

// Applies the stored path now and follows it afterwards. Changes of other settings are filtered
// out by key, and an unchanged path ends in setVCardPath().
void ABManager::followBookSetting() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    setVCardPath(defaults.string(kAddressBookFileKey));
    platform::NotificationCenter::instance().observe(
        QString::fromLatin1(platform::kUserDefaultsDidChangeNotification), this,
        [this](const platform::Notification& n) {
            if (n.userInfo.value(QStringLiteral("key")).toString() == kAddressBookFileKey)
                setVCardPath(platform::UserDefaults::standard().string(kAddressBookFileKey));
        });
}

// Blocks until a running sync ends, because the worker's lambda uses this object.
ABManager::~ABManager() {
    alive_->store(false);
    waitForSync();
}

// A reporter set on this manager is called directly on the calling thread, which during a sync is
// the worker. The default one goes through onMainThread() with copies of its values, so it does
// not need the manager to be alive by then.
void ABManager::report(const QString& action, const QString& label) const {
    Reporter reporter = reporter_ ? reporter_ : defaultReporters().reporter;
    if (!reporter)
        return;
    if (reporter_) {
        reporter(action, label);
        return;
    }
    onMainThread([reporter, action, label] { reporter(action, label); });
}

void ABManager::reportFailure(int status, int detail, const QString& host) const {
    FailureReporter reporter = failureReporter_ ? failureReporter_ : defaultReporters().failure;
    if (!reporter)
        return;
    // Taken on the calling thread at the time of the failure, so a queued report does not read the
    // session later.
    const QVariantMap user{{QStringLiteral("clockSkew"), session_ ? session_->clockSkew() : 0.0},
                           {QStringLiteral("uid"), session_ ? session_->userId() : QString()}};
    if (failureReporter_) {
        reporter(user, status, detail, host);
        return;
    }
    onMainThread([reporter, user, status, detail, host] { reporter(user, status, detail, host); });
}

// Waits for the worker and frees its thread object; without one it returns at once. It must not be
// called from the worker, which would be waiting for itself.
void ABManager::waitForSync() {
    if (worker_->thread) {
        worker_->thread->wait();
        delete worker_->thread;
        worker_->thread = nullptr;
    }
}

// An empty path means there is no cache: allCachedPeople() then gives nothing and cachePeoples()
// writes nothing.
QString ABManager::cachePath() const {
    const QString uid = session_ ? session_->userId() : QString();
    // The user id names a file: a separator or a dot-dot would lead it elsewhere.
    if (uid.isEmpty() || uid.contains(QLatin1Char('/')) || uid.contains(QLatin1Char('\\')) ||
        uid.contains(QLatin1String("..")) || uid.contains(QChar(0)))
        return {};
    return platform::AppFolders::documentsPath(uid + QStringLiteral(".ABCache.plist"));
}

QList<ABPerson> ABManager::allABPeople(VCardBook::Status* status) const {
    QList<ABPerson> people;
    VCardBook book;
    if (const QString path = vCardPath(); !path.isEmpty()) {
        book = readVCardFile(path);
        for (const VCardEntry& e : std::as_const(book.entries))
            if (auto p = ABPerson::fromRecord(e.name, e.emails, e.phones))
                people << *p;
    }
    if (status)
        *status = book.status;
    // Equal names have equal hashes, so sorting puts cards of one person side by side and
    // comparing with the last merged one is enough. The stable sort lets the card that comes first
    // in the book keep its phones first.
    std::stable_sort(people.begin(), people.end(), &ABPerson::before);
    QList<ABPerson> merged;
    for (const ABPerson& p : std::as_const(people)) {
        if (!merged.isEmpty() && merged.last().samePerson(p)) {
            if (merged.last().mergePhones(p))
                merged.last().recalcPhoneListHash();
            continue;
        }
        merged << p;
    }
    return merged;
}

// Gives nothing when the file can't be loaded or has another version, which the sync treats like
// an empty cache. Phones are not stored: the name and the phone hash are enough to find a change
// or a removal.
std::optional<QList<ABPerson>> ABManager::allCachedPeople() const {
    const QString path = cachePath();
    if (path.isEmpty())
        return std::nullopt;
    QList<ABPerson> people;
    const auto status = platform::AtomicFile::load(path, [&people](const QByteArray& bytes) {
        const QJsonObject root = QJsonDocument::fromJson(bytes).object();
        if (root.value(QStringLiteral("version")).toInt() != kCacheVersion)
            return false;
        for (const QJsonValue& v : root.value(QStringLiteral("people")).toArray()) {
            ABPerson p;
            p.compositeName = v.toObject().value(QStringLiteral("cn")).toString();
            p.hash = ABPerson::stableHash(p.compositeName);
            // Read as a double because the hash can exceed the range of int, where toInt() would
            // return 0. A double holds 32-bit values exactly.
            p.phoneListHash = quint32(v.toObject().value(QStringLiteral("plh")).toDouble());
            people << p;
        }
        return true;
    });
    if (status != platform::AtomicFile::LoadStatus::Ok)
        return std::nullopt;
    std::stable_sort(people.begin(), people.end(), &ABPerson::before);
    return people;
}

// Records what the server has been given, so call it only after an upload was taken; otherwise the
// missing people would never show up as a difference again.
bool ABManager::cachePeoples(const QList<ABPerson>& people) const {
    const QString path = cachePath();
    if (path.isEmpty())
        return false;
    QJsonArray list;
    for (const ABPerson& p : people)
        list.append(QJsonObject{{QStringLiteral("cn"), p.compositeName},
                                {QStringLiteral("plh"), double(p.phoneListHash)}});
    const QJsonObject root{{QStringLiteral("version"), kCacheVersion}, {QStringLiteral("people"), list}};
    return platform::AtomicFile::write(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// Begins with the locale, such as "&locale=en-US", then lists removals before additions. People
// without a phone are left out of the additions.
QString ABManager::constructSyncData(const QList<ABPerson>& added, const QList<ABPerson>& removed) const {
    const QLocale locale;
    QString data =
        QStringLiteral("&locale=%1-%2")
            .arg(QLocale::languageToCode(locale.language()), QLocale::territoryToCode(locale.territory()));
    for (const ABPerson& p : removed)
        data += p.removeRequestPart();
    for (const ABPerson& p : added)
        if (!p.phones.isEmpty())
            data += p.addRequestPart();
    return data;
}

// Blocks the calling thread in an event loop of its own. The network manager is a local because it
// has to be used on the thread that created it.
ABManager::Outcome ABManager::postSynchronously(const QUrl& url, const QByteArray& body) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Content-Encoding", "gzip");
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network.post(request, body);
    QEventLoop loop;
    bool tooLarge = false;
    const auto bound = [&](qint64 received, qint64 total) {
        // Both numbers are checked because the total is -1 when the server announces no length.
        // The flag is set before abort(), which can emit further signals before it returns.
        if (!tooLarge && (received > kMaxPhoneBookAnswerBytes || total > kMaxPhoneBookAnswerBytes)) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, bound);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would never
    // quit.
    if (!reply->isFinished())
        loop.exec();
    reply->deleteLater();
    if (tooLarge)
        return {0, 204, false};
    // Errors below ContentAccessDenied come from the network or a proxy, so there is no server
    // answer to read: a refused connection gives {0, 1, false}. HTTP errors go on, and their body
    // is parsed.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        return {0, int(reply->error()), false};
    const QString mime = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // One byte past the limit is read, so an answer that is too long still looks longer than the
    // limit.
    const PhoneBookAnswer answer = readPhoneBookAnswer(mime, reply->read(kMaxPhoneBookAnswerBytes + 1));
    return {answer.status, answer.detail, answer.done};
}

// The result tells the caller whether to replace the cache, which is not quite the same as
// success.
bool ABManager::sendSyncRequestToServer(const QList<ABPerson>& added, const QList<ABPerson>& removed,
                                        bool firstUpload) {
    if (!session_)
        return false;
    const QUrl url = session_->webApiBase().resolved(QUrl(QStringLiteral("buddylist/updatePhoneContacts")));
    // The book and the session id travel only over a verified connection.
    if (!safeTransport(url))
        return false;
    QString form = session_->signUpdatePhoneContactsRequest() + constructSyncData(added, removed);
    if (firstUpload)
        form += QStringLiteral("&allContacts=true");
    // The body has to be gzip because postSynchronously() announces that encoding in its header.
    const std::optional<QByteArray> body = uikit::data::gzipDeflate(form.toUtf8());
    if (!body)
        return false;
    const Outcome o = sender_ ? sender_(url, *body) : Outcome{};
    if (o.status == 200 && o.detail == 0) {
        report(QStringLiteral("sync success"),
               QStringLiteral("is first sync:%1")
                   .arg(firstUpload ? QStringLiteral("true") : QStringLiteral("false")));
        return true;
    }
    reportFailure(o.status, o.detail, url.host());
    report(QStringLiteral("sync failed"),
           QStringLiteral("code:detailedCode %1:%2").arg(o.status).arg(o.detail));
    // May be true although a failure was just reported; the caller then stores the cache and does
    // not send the same differences again.
    return o.done;
}

void ABManager::syncServerWithABData() {
    // No book chosen is no empty book either: a choice not made yet, or one that a kill or a damaged
    // settings file lost while the cache still holds what was uploaded from it. Nothing is sent, and the
    // cache stays for the book when it is chosen again.
    if (vCardPath().isEmpty())
        return;
    VCardBook::Status status = VCardBook::Status::Ok;
    const QList<ABPerson> current = allABPeople(&status);
    // A book too large to read, or one that went or cannot be opened, is no empty book: nobody is taken
    // off the server for it.
    if (status == VCardBook::Status::TooLarge) {
        report(QStringLiteral("sync failed"), QStringLiteral("address book too large"));
        return;
    }
    if (status == VCardBook::Status::Unreadable) {
        report(QStringLiteral("sync failed"), QStringLiteral("address book unreadable"));
        return;
    }
    const std::optional<QList<ABPerson>> cachedOrNone = allCachedPeople();
    const QList<ABPerson> cached = cachedOrNone.value_or(QList<ABPerson>());
    QList<ABPerson> added, removed;
    int i = 0, j = 0;
    // Walks both sorted lists at once. With A, C in the book and A, B in the cache, in hash order,
    // A is matched, B is removed and C is added.
    while (i < current.size() || j < cached.size()) {
        if (j >= cached.size() || (i < current.size() && ABPerson::before(current[i], cached[j]))) {
            added << current[i++];
        } else if (i >= current.size() || ABPerson::before(cached[j], current[i])) {
            removed << cached[j++];
        } else {
            // A person whose phones changed is sent as an addition, with no removal before it.
            if (current[i].phoneListHash != cached[j].phoneListHash)
                added << current[i];
            ++i;
            ++j;
        }
    }
    if (added.isEmpty() && removed.isEmpty())
        return;
    // An empty or missing cache marks the request as a first upload. If the request is not taken,
    // the cache stays as it is and the next sync finds the same differences.
    if (sendSyncRequestToServer(added, removed, cached.isEmpty())) {
        cachePeoples(current);
        if (!added.isEmpty() && session_)
            session_->onAddressBookContactsAdded();
    }
}

// The flag comes first, so a timer already running finds it in start() and nothing new gets
// scheduled while the observers and the watcher go. Returns after a running sync has ended.
void ABManager::uninitialize() {
    released_ = true;
    platform::NotificationCenter::instance().removeObserver(this);
    delete watcher_;
    watcher_ = nullptr;
    waitForSync();
}

// The flag joins requests made during the delay into one run. A request made while offline or
// without an attached number is dropped, not kept; a later change of either asks again.
void ABManager::scheduleNewABSyncOperation() {
    if (syncNeeded_ || released_)
        return;
    if (!session_ || !session_->isOnline() || !session_->isPhoneNumberAttached())
        return;
    syncNeeded_ = true;
    QTimer::singleShot(kStartDelayMs, this, [this] { start(); });
}

void ABManager::start() {
    // Cleared before the check below, or scheduleNewABSyncOperation() would take the repeat for
    // one already pending and drop it.
    syncNeeded_ = false;
    if (released_)
        return;
    if (atSync_) {
        // Asked during a run: one more sync after it.
        scheduleNewABSyncOperation();
        return;
    }
    // The previous run has finished its work, but its thread object is still held and has to be
    // freed before the pointer is overwritten.
    waitForSync();
    atSync_ = true;
    worker_->thread = QThread::create([this] {
        syncServerWithABData();
        atSync_ = false;
    });
    worker_->thread->start();
}

namespace {
// Reads the whole file at each call and compares names exactly, case included, with the name as
// written on the card.
std::optional<VCardEntry> onePerson(const QString& path, const QString& name) {
    if (path.isEmpty() || name.isEmpty())
        return std::nullopt;
    std::optional<VCardEntry> found;
    for (const VCardEntry& e : readVCardFile(path).entries) {
        if (e.name != name)
            continue;
        if (found)
            return std::nullopt; // several of that name: none of them is meant
        found = e;
    }
    return found;
}

QStringList emailsOfOnePerson(const QString& path, const QString& name) {
    const std::optional<VCardEntry> person = onePerson(path, name);
    return person ? person->emails : QStringList();
}

// A picture of the user's own book: small, one of the usual formats.
uikit::NetworkPictureLimits personPictureLimits() {
    uikit::NetworkPictureLimits limits;
    limits.maxSide = 2048;
    // A picture of the full side length in both directions just fits: 2048 × 2048 = 4,194,304
    // pixels.
    limits.maxPixels = 2048LL * 2048;
    return limits;
}
} // namespace

QStringList ABManager::personEmails(const QString& name) const {
    return emailsOfOnePerson(vCardPath(), name);
}

// Takes the path from the user defaults, so it needs no manager; personEmails() uses the manager's
// own path, which can differ.
QStringList ABManager::bookPersonEmails(const QString& name) {
    return emailsOfOnePerson(platform::UserDefaults::standard().string(kAddressBookFileKey), name);
}

// Reads and decodes on the calling thread; personImageLater() does the same work on a worker. A
// missing person, an ambiguous name or a card without a photo gives a null image.
QImage ABManager::personImage(const QString& name) {
    const std::optional<VCardEntry> person =
        onePerson(platform::UserDefaults::standard().string(kAddressBookFileKey), name);
    if (!person || person->photo.isEmpty())
        return {};
    return uikit::decodeNetworkPicture(person->photo, personPictureLimits()).image;
}

void ABManager::personImageLater(const QString& name, QObject* context,
                                 std::function<void(const QImage&)> done) {
    // Tested on the main queue just before the answer, so a context destroyed in the meantime gets
    // no call, and neither does a null one. Otherwise `done` is called even when no picture was
    // found, with a null image.
    QPointer<QObject> guard(context);
    // The user defaults are read here, on the main thread; the book is read and decoded on a worker.
    const QString path = platform::UserDefaults::standard().string(kAddressBookFileKey);
    static platform::OperationQueue workers(QStringLiteral("addressbook.pictures"), 1);
    // Everything is captured by value, since the caller's references may be gone when the worker
    // runs.
    workers.add([path, name, guard, done = std::move(done)] {
        QImage image;
        if (const std::optional<VCardEntry> person = onePerson(path, name);
            person && !person->photo.isEmpty())
            image = uikit::decodeNetworkPicture(person->photo, personPictureLimits()).image;
        platform::runOnMainQueue([guard, done, image] {
            if (guard)
                done(image);
        });
    });
}
