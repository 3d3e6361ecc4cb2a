#include "mprotolib/improfileslib/vav/avatarmanager.h"

#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "platform/foundation/atomicfile.h"
#include "qmlib/combaselib/streams/qmbytesstream.h"
#include "qmlib/combaselib/system/qmhash.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

AvatarManager*& theInstance() {
    static AvatarManager* manager = nullptr;
    return manager;
}

QByteArray tlvBlock(const QList<QPair<quint16, QByteArray>>& elements) {
    QMTLVList list;
    for (const auto& [type, content] : elements) {
        TLV(type, content).appendTo(list);
    }
    return list.toByteArray();
}

// Element `type` of a block; empty when absent or damaged.
QByteArray tlvElement(const QByteArray& block, quint16 type) {
    QMBytesStream stream(&block);
    QMTLVList list;
    list.read(stream);
    for (int i = 0; i < list.count(); ++i) {
        if (list.at(i) && list.at(i)->type() == type) {
            return list.at(i)->data();
        }
    }
    return {};
}

QByteArray metaBlock(quint32 storedAt, const QByteArray& lastModified) {
    QMBytesStream time(8);
    time.writeUL(storedAt);
    QMBytesStream stamp(16);
    stamp.writeLPSBytes(lastModified);
    return tlvBlock({{1, time.data()}, {2, stamp.data()}});
}

} // namespace

// Reads the cache file at `path`. A file that is not exactly what writeCache() writes is damaged: it is
// set aside and logged, never overwritten by the next download, and its previous generation is used
// when that one is sound. The user is not told: the server gives the picture again. Empty when there
// is no sound copy.
std::optional<AvatarManager::StoredAvatar> AvatarManager::readStored(const QString& path) {
    std::optional<StoredAvatar> stored;
    platform::AtomicFile::load(
        path,
        [&](const QByteArray& data) {
            const QByteArray meta = tlvElement(data, 1);
            const QByteArray picture = tlvElement(data, 2);
            const QByteArray time = tlvElement(meta, 1);
            const QByteArray stamp = tlvElement(meta, 2);
            if (picture.isEmpty() || time.size() != 4 || tlvBlock({{1, meta}, {2, picture}}) != data ||
                tlvBlock({{1, time}, {2, stamp}}) != meta) {
                return false;
            }
            StoredAvatar found;
            found.picture = picture;
            QMBytesStream timeStream(&time);
            found.storedAt = timeStream.readUL();
            QMBytesStream stampStream(&stamp);
            stampStream.readLPSBytes(found.lastModified);
            stored = found;
            return true;
        },
        nullptr, platform::AtomicFile::Report::Quiet);
    return stored;
}

class AvatarManager::Handler final : public AvatarDownloaderObserver {
public:
    explicit Handler(AvatarManager* manager) : manager_(manager) {}
    void handleAvatarDownloadFinished(AvatarDownloadedParams params) override {
        manager_->onDownloaded(params);
    }

private:
    AvatarManager* manager_;
};

AvatarManager* AvatarManager::instance(QMEmbeddedThread* thread) {
    if (!theInstance()) {
        theInstance() = new AvatarManager(thread ? thread : QMThreadsPool::instance()->avatarManagerThread());
    }
    return theInstance();
}

void AvatarManager::releaseInstance() {
    delete theInstance();
    theInstance() = nullptr;
}

AvatarManager::AvatarManager(QMEmbeddedThread* thread) : thread_(thread) {
    // The handler that hears the download results is made on the manager's thread with the first request
    // it takes (requestAvatar), so the maker of the manager, often the main thread drawing its first list
    // rows, does not wait for that thread.
}

AvatarManager::~AvatarManager() {
    alive_->store(false);
    if (thread_->isCurrent() || !thread_->isRunning()) {
        handler_.reset();
    } else {
        thread_->call([this] { handler_.reset(); });
    }
    // A cache read that began before the manager was marked gone ends before the manager does; the
    // reads after it see the mark and touch nothing.
    QMEmbeddedThread* files = files_.load();
    if (files && files->isRunning() && !files->isCurrent()) {
        files->call([] {});
    }
}

QMEmbeddedThread* AvatarManager::fileThread() {
    QMEmbeddedThread* files = QMThreadsPool::instance()->serializerThread();
    if (!files || !files->isRunning()) {
        return nullptr;
    }
    files_.store(files);
    return files;
}

QMString AvatarManager::avatarsDirectory() {
    return QMPlatform::cachesPath() + QStringLiteral("avatars/");
}

IAvatarDownloader* AvatarManager::downloaderFor(const QMString& pid) const {
    IIMProfile* profile = IMProfilesManager::instance()->profileByPid(pid);
    if (!profile || !profile->factory()) {
        return nullptr;
    }
    return static_cast<IAvatarDownloader*>(profile->factory()->avatarDownloader());
}

QMString AvatarManager::cacheFilePath(const QMString& pid, int size) const {
    IAvatarDownloader* downloader = downloaderFor(pid);
    if (!downloader) {
        return {};
    }
    QString url = downloader->avatarUrl(pid, size, false);
    const qsizetype eq = url.lastIndexOf(QLatin1Char('='));
    if (eq >= 0) {
        url.truncate(eq);
    }
    // The pid stays text (UTF-8), so ids outside Latin-1 get names of their own.
    return avatarsDirectory() + QString::fromLatin1(qmMd5Hex(pid.toUtf8() + url.toUtf8())) +
           QStringLiteral(".dat");
}

bool AvatarManager::hasCachedAvatar(const QMString& pid, int size) const {
    const QMString path = cacheFilePath(pid, size);
    return !path.isEmpty() && QFile::exists(path);
}

QMByteArray AvatarManager::cachedAvatar(const QMString& pid, int size) const {
    const QMString path = cacheFilePath(pid, size);
    if (path.isEmpty()) {
        return {};
    }
    const std::optional<StoredAvatar> stored = readStored(path);
    return stored ? stored->picture : QMByteArray();
}

unsigned AvatarManager::knownPictureSize(const QMByteArray& bytes) {
    switch (qmCrc32(bytes)) {
    case 0x21D5544Du:
        return 45;
    case 0xDF587FBDu:
        return 90;
    case 0xE2B2CF6Cu:
        return 128;
    case 0x8D885422u:
        return 190;
    default:
        return 0;
    }
}

int AvatarManager::performingCount() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return int(performing_.size());
}

int AvatarManager::queuedCount() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return int(queue_.size());
}

void AvatarManager::requestAvatarForContact(const IMContactHandle& contact, int size, unsigned opid) {
    QMString pid;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (!c) {
            return;
        }
        pid = c->pid();
    }
    requestAvatar(pid, size, opid);
}

void AvatarManager::requestAvatar(const QMString& pid, int size, unsigned opid) {
    if (!thread_->isCurrent()) {
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        thread_->post([this, alive, pid, size, opid] {
            if (auto a = alive.lock(); a && a->load()) {
                requestAvatar(pid, size, opid);
            }
        });
        return;
    }
    // Every download starts from a request taken here, so the listener exists before the first one. It
    // hears results on the thread that made it, the manager's own; it is made before the manager's lock
    // is taken, as the bus takes its own lock to register it.
    if (!handler_) {
        handler_ = std::make_unique<Handler>(this);
    }
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            const Request& r = *requests_.at(*it);
            if (r.pid == pid && r.size == size && r.opid == opid) {
                const unsigned id = *it;
                queue_.erase(it);
                queue_.push_front(id);
                startNext();
                return;
            }
        }
        if (errors_.contains(pid)) {
            raise(pid, size, {}, 404, opid);
            return;
        }
    }
    if (IMContactHandle contact = IMProfilesManager::instance()->contactByPid(pid)) {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (c && c->hasFlag(ContactFlags::Phone | ContactFlags::Conference)) {
            raise(pid, size, {}, 1, opid);
            return;
        }
    }
    enqueue(pid, size, opid);
    startNext();
}

void AvatarManager::requestAvatarForUid(IIMProfile* profile, const QMString& uid, int size, unsigned opid) {
    if (!profile) {
        return;
    }
    requestAvatar(IMProfilesManager::makeContactPid(profile, uid), size, opid);
}

unsigned AvatarManager::nextRequestId() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return nextId_++;
}

std::optional<AvatarManager::RequestInfo> AvatarManager::requestById(unsigned id) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto it = requests_.find(id);
    if (it == requests_.end()) {
        return std::nullopt;
    }
    return RequestInfo{it->second->id, it->second->pid, it->second->size, it->second->opid};
}

void AvatarManager::enqueue(const QMString& pid, int size, unsigned opid) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto request = std::make_unique<Request>();
    request->id = nextRequestId();
    request->pid = pid;
    request->size = size;
    request->opid = opid;
    request->createdAtMs = platform::Clock::instance().monotonicMs();
    const unsigned id = request->id;
    requests_.emplace(id, std::move(request));
    queue_.push_front(id);
    armSweep();
}

void AvatarManager::armSweep() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (sweep_.isPending() || requests_.empty()) {
        return;
    }
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    sweep_ = platform::Clock::instance().callAfter(kSweepMs, thread_->context(), [this, alive] {
        if (auto a = alive.lock(); a && a->load()) {
            sweep();
        }
    });
}

void AvatarManager::sweep() {
    std::vector<unsigned> late;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        const std::int64_t now = platform::Clock::instance().monotonicMs();
        for (const auto& [id, request] : requests_) {
            if (now - request->createdAtMs >= kRequestTimeoutMs) {
                late.push_back(id);
            }
        }
    }
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    for (unsigned id : late) {
        const std::optional<RequestInfo> request = requestById(id);
        if (!request) {
            continue;
        }
        // A caller that still waits is answered without a picture, and a fetch that stalled is asked for
        // once more with nothing stored to compare, so a late picture still arrives. That second try
        // answers nobody: when it stalls too, the next sweep drops it like any request nobody waits for.
        if (operations->operationExists(request->opid) && !operations->isFinished(request->opid)) {
            revalidate(id);
        } else {
            std::lock_guard<std::recursive_mutex> g(mutex_);
            performing_.remove(id);
            queue_.erase(std::remove(queue_.begin(), queue_.end(), id), queue_.end());
            requests_.erase(id);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        sweep_.cancel();
    }
    startNext();
    armSweep();
}

void AvatarManager::revalidate(unsigned id) {
    QMString pid;
    int size = 0;
    unsigned opid = 0;
    bool started = false;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        auto it = requests_.find(id);
        if (it == requests_.end()) {
            return;
        }
        pid = it->second->pid;
        size = it->second->size;
        opid = it->second->opid;
        started = performing_.contains(id);
    }
    IAvatarDownloader* downloader = started ? downloaderFor(pid) : nullptr;
    if (!downloader) {
        finish(id, {}, 0); // never fetched (or nothing can fetch it): there is nothing to try again
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        requests_.at(id)->createdAtMs = platform::Clock::instance().monotonicMs();
    }
    IMProfilesManager::operationsManagerInstance()->finishOperation(opid);
    raise(pid, size, {}, 0, opid);
    downloader->checkAvatar(pid, size, {}, id);
}

void AvatarManager::startNext() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (performing_.size() >= kMaxParallel || queue_.empty()) {
        return;
    }
    const unsigned id = queue_.front();
    queue_.pop_front();
    performing_.insert(id);
    start(id);
}

void AvatarManager::start(unsigned id) {
    QMString pid;
    int size = 0;
    unsigned opid = 0;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        pid = requests_.at(id)->pid;
        size = requests_.at(id)->size;
        opid = requests_.at(id)->opid;
    }
    // Nobody waits for a request whose operation is gone; it keeps its place until the sweep drops it.
    if (!IMProfilesManager::operationsManagerInstance()->operationExists(opid)) {
        return;
    }
    // Without the account or its downloader nothing can fetch the picture: the sweep answers the caller.
    IAvatarDownloader* downloader = downloaderFor(pid);
    const QMString path = cacheFilePath(pid, size);
    if (!downloader || path.isEmpty()) {
        return;
    }
    watchOperation(id, opid);
    if (!QFile::exists(path)) {
        downloader->download(pid, size, id);
        return;
    }
    // The stored copy is read on the file thread, after every write queued before it, so the manager's
    // own thread never waits for the disk. The request keeps its place among the three meanwhile; if
    // its operation expires during the read, the expiry answers it and what was read is dropped.
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    QMEmbeddedThread* thread = thread_;
    auto read = [this, alive, thread, id, path] {
        if (auto a = alive.lock(); !a || !a->load() || !isRequestLive(id)) {
            return;
        }
        const std::optional<StoredAvatar> stored = readStored(path);
        thread->post([this, alive, id, stored] {
            if (auto a = alive.lock(); a && a->load()) {
                cacheRead(id, stored);
            }
        });
    };
    QMEmbeddedThread* files = fileThread();
    if (!files || !files->post(read)) {
        read(); // the file thread has ended: the app is on its way out
    }
}

void AvatarManager::cacheRead(unsigned id, const std::optional<StoredAvatar>& stored) {
    QMString pid;
    int size = 0;
    unsigned opid = 0;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        auto it = requests_.find(id);
        if (it == requests_.end() || !performing_.contains(id)) {
            return; // answered during the read (its operation expired) or dropped by the sweep
        }
        pid = it->second->pid;
        size = it->second->size;
        opid = it->second->opid;
    }
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    // Nobody waits any more: the sweep frees its place.
    if (!operations->operationExists(opid) || operations->isFinished(opid)) {
        return;
    }
    IAvatarDownloader* downloader = downloaderFor(pid);
    if (!stored) {
        // Gone or damaged (set aside by the read): the server gives the picture again. Without the
        // account's downloader the sweep answers the caller.
        if (downloader) {
            downloader->download(pid, size, id);
        }
        return;
    }
    const quint32 now = QMPlatform::currentTime();
    // Fresh for a whole day after it was stored: from 1 to 86400 s old, both ends included.
    const bool fresh = now > stored->storedAt && qint64(now - stored->storedAt) <= kFreshSeconds;
    if (fresh || !downloader) {
        finish(id, stored->picture, 0);
        return;
    }
    // A day-old copy is shown at once and checked with the server, which may send a newer one. The
    // caller has its answer: its operation does not expire on top of it.
    operations->finishOperation(opid);
    raise(pid, size, stored->picture, 0, opid);
    downloader->checkAvatar(pid, size, stored->lastModified, id);
}

void AvatarManager::watchOperation(unsigned id, unsigned opid) {
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    QMEmbeddedThread* thread = thread_;
    IMProfilesManager::operationsManagerInstance()->registerOperation(
        opid, this, id, [this, alive, thread](IMOperation* operation) {
            const unsigned key = operation->key();
            const unsigned expired = operation->opid();
            if (key == 0) {
                return;
            }
            auto answer = [this, alive, key, expired] {
                if (auto a = alive.lock(); a && a->load()) {
                    operationExpired(key, expired);
                }
            };
            if (thread->isCurrent()) {
                answer();
            } else {
                thread->post(answer);
            }
        });
}

void AvatarManager::operationExpired(unsigned id, unsigned opid) {
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        auto it = requests_.find(id);
        if (it == requests_.end() || it->second->opid != opid) {
            return; // answered or dropped already
        }
    }
    // The caller stops waiting: it hears that the picture did not come, at the size it asked for, and
    // the request frees its place for the next one.
    finish(id, {}, 1);
}

void AvatarManager::onDownloaded(const AvatarDownloadedParams& params) {
    QMString path;
    unsigned opid = 0;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        auto it = requests_.find(params.requestId);
        if (it == requests_.end() || !performing_.contains(params.requestId) ||
            it->second->pid != params.pid) {
            return; // answered or dropped already
        }
        opid = it->second->opid;
        path = cacheFilePath(params.pid, params.size);
    }
    (void)opid;
    if (params.check && params.data.isEmpty()) {
        // The stored copy is still the server's, or the check failed: the request was answered already.
        std::lock_guard<std::recursive_mutex> g(mutex_);
        performing_.remove(params.requestId);
        requests_.erase(params.requestId);
        startNext();
        return;
    }
    // Only a real picture is kept or reported as one; an error page is a failure, never a picture.
    if (params.httpStatus == 200 && !params.data.isEmpty()) {
        // Files are written on the thread that keeps the app's files, one writer for all of them; the
        // picture is announced once its file is there, so whoever reads the cache next finds it.
        QMEmbeddedThread* files = fileThread();
        if (files && !files->isCurrent()) {
            files->call([this, path, params] { writeCache(path, params); });
        } else {
            writeCache(path, params);
        }
        finish(params.requestId, params.data, 0);
        return;
    }
    const int code = params.httpStatus == 0 ? 1 : params.httpStatus;
    finish(params.requestId, {}, code);
}

void AvatarManager::writeCache(const QMString& path, const AvatarDownloadedParams& params) {
    if (path.isEmpty()) {
        return;
    }
    platform::AtomicFile::ensureFolder(avatarsDirectory());
    // Other sizes of the contact whose stamp differs are outdated now.
    for (int size : {45, 90, 128, 190}) {
        const QMString other = cacheFilePath(params.pid, size);
        if (other.isEmpty() || other == path || !QFile::exists(other)) {
            continue;
        }
        // A damaged one is set aside by the read, and gone from here all the same.
        const std::optional<StoredAvatar> stored = readStored(other);
        if (stored && stored->lastModified != params.lastModified) {
            QFile::remove(other);
            if (IMContactHandle contact = contactForAvatarPid(params.pid)) {
                AvatarManagerObserver::instance()->handleAvatarsForContactObsolete(contact,
                                                                                   unsigned(params.size));
            }
        }
    }
    platform::AtomicFile::write(
        path, tlvBlock({{1, metaBlock(QMPlatform::currentTime(), params.lastModified)}, {2, params.data}}));
}

void AvatarManager::finish(unsigned id, const QMByteArray& data, int code) {
    QMString pid;
    int size = 0;
    unsigned opid = 0;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        auto it = requests_.find(id);
        if (it == requests_.end()) {
            return;
        }
        pid = it->second->pid;
        size = it->second->size;
        opid = it->second->opid;
        performing_.remove(id);
        queue_.erase(std::remove(queue_.begin(), queue_.end(), id), queue_.end());
        requests_.erase(it);
        if (code == 404) {
            errors_.insert(pid);
        }
    }
    // The caller's operation is answered: it does not expire on top of this.
    IMProfilesManager::operationsManagerInstance()->finishOperation(opid);
    raise(pid, size, data, code, opid);
    startNext();
}

IMContactHandle AvatarManager::contactForAvatarPid(const QMString& pid) {
    IMContactHandle contact = IMProfilesManager::instance()->contactByPid(pid);
    if (contact) {
        return contact;
    }
    // A contact that its profile does not hold is told of through a detached one of the pid's uid.
    IIMProfile* profile = IMProfilesManager::instance()->profileByPid(pid);
    if (!profile) {
        return {};
    }
    contact = profile->createContact();
    IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
    c->setUid(IMProfilesManager::contactUidFromPid(pid));
    return contact;
}

void AvatarManager::raise(const QMString& pid, int size, const QMByteArray& data, int code, unsigned opid) {
    const IMContactHandle contact = contactForAvatarPid(pid);
    if (!contact) {
        return;
    }
    AvatarManagerObserver::instance()->handleAvatarRequestFinished(
        contact, size, data, code, opid, data.isEmpty() ? 0 : knownPictureSize(data));
}
