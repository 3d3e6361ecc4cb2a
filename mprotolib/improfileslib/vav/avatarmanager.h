// The core's single service for contacts' pictures of both networks: answers from its file cache in the
// app's Caches folder, or fetches through the downloader of the contact's protocol, at most three at a
// time, newest first; remembers pids the server has no picture for; reports every outcome as
// AvatarManagerObserver::handleAvatarRequestFinished. Its queue runs on its own thread
// ("avatarManagerThread" in the app); its cache files are read and written on "serializer", the thread
// that keeps the app's files, so its own thread never waits for the disk on a read. The cache readers
// of the public interface may be called from any thread.
#pragma once

#include "mprotolib/improfileslib/vav/avatardownloader.h"
#include "platform/foundation/clock.h"

#include <QMap>
#include <QSet>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class IIMProfile;
class QMEmbeddedThread;

class AvatarManager {
public:
    static constexpr int kMaxParallel = 3;
    // A request that has no answer this long after it was made is answered by the sweep, which looks
    // every kSweepMs while requests are live.
    static constexpr int kRequestTimeoutMs = 20000;
    static constexpr int kSweepMs = 5000;
    static constexpr qint64 kFreshSeconds = 86400;

    // The manager, made on first use on `thread` ("avatarManagerThread" when null).
    static AvatarManager* instance(QMEmbeddedThread* thread = nullptr);
    static void releaseInstance();

    // Asks for one picture; the outcome comes as an event with `opid`. Any thread.
    void requestAvatar(const QMString& pid, int size, unsigned opid);
    void requestAvatarForContact(const IMContactHandle& contact, int size, unsigned opid);
    void requestAvatarForUid(IIMProfile* profile, const QMString& uid, int size, unsigned opid);

    // What a request asks for, as the downloaders see it to tell whether a result is still wanted.
    struct RequestInfo {
        unsigned id = 0;
        QMString pid;
        int size = 0;
        unsigned opid = 0;
    };
    // The id the next request gets (then the counter moves on).
    unsigned nextRequestId();
    // The live request of that id (queued or being fetched); none once answered or dropped.
    std::optional<RequestInfo> requestById(unsigned id) const;
    bool isRequestLive(unsigned id) const { return requestById(id).has_value(); }

    // "<Caches>/avatars/".
    static QMString avatarsDirectory();
    // Empty when the pid's profile or downloader is unknown: such a pid has no cache file.
    QMString cacheFilePath(const QMString& pid, int size) const;
    bool hasCachedAvatar(const QMString& pid, int size) const;
    QMByteArray cachedAvatar(const QMString& pid, int size) const;
    static unsigned knownPictureSize(const QMByteArray& bytes);

    int performingCount() const;
    int queuedCount() const;

private:
    struct Request {
        unsigned id = 0;
        QMString pid;
        int size = 0;
        unsigned opid = 0;
        std::int64_t createdAtMs = 0;
    };
    // The sweep's answer to a caller still waiting: code 0 without a picture, then one more try.
    void revalidate(unsigned id);
    class Handler;
    // A picture as the cache keeps it: the picture, when it was stored, and the server's stamp of it.
    struct StoredAvatar {
        QMByteArray picture;
        quint32 storedAt = 0;
        QMByteArray lastModified;
    };
    static std::optional<StoredAvatar> readStored(const QString& path);

    explicit AvatarManager(QMEmbeddedThread* thread);
    ~AvatarManager();

    IAvatarDownloader* downloaderFor(const QMString& pid) const;
    void enqueue(const QMString& pid, int size, unsigned opid);
    void startNext();
    // Starts a request: the checks here, on the manager's thread; a stored copy is then read on the
    // file thread and the request goes on in cacheRead(), back on the manager's thread.
    void start(unsigned id);
    void cacheRead(unsigned id, const std::optional<StoredAvatar>& stored);
    // "serializer" while it runs; null once it has ended (the work is then done where it is).
    QMEmbeddedThread* fileThread();
    // Files the caller's operation under the request, so that its time-out answers the caller.
    void watchOperation(unsigned id, unsigned opid);
    void operationExpired(unsigned id, unsigned opid);
    void onDownloaded(const AvatarDownloadedParams& params);
    void finish(unsigned id, const QMByteArray& data, int code);
    void raise(const QMString& pid, int size, const QMByteArray& data, int code, unsigned opid);
    // The contact of a pid: the profile's own, else a detached one; empty without a profile.
    static IMContactHandle contactForAvatarPid(const QMString& pid);
    void writeCache(const QMString& path, const AvatarDownloadedParams& params);
    void armSweep();
    void sweep();

    QMEmbeddedThread* thread_;
    std::atomic<QMEmbeddedThread*> files_{nullptr}; // the file thread, once the manager has used it
    std::unique_ptr<Handler> handler_;              // made and ended on thread_ only
    mutable std::recursive_mutex mutex_;
    std::map<unsigned, std::unique_ptr<Request>> requests_;
    std::deque<unsigned> queue_;
    QSet<unsigned> performing_;
    QSet<QMString> errors_;
    unsigned nextId_ = 1;
    platform::ScopedDelayedCall sweep_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
