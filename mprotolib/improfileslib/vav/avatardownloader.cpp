/*
 * Turns contact pids into picture URLs and runs the HTTP exchange for them. A download and a check
 * both become a Pending record handed to start(), which moves to the owning thread, asks the
 * virtual avatarUrl() for the address and sends a GET or a HEAD. requestFinished() matches the
 * answer to its record in pending_ and broadcasts the result, or first fetches the picture when a
 * HEAD shows a new stamp. The containers have no lock, so touch them only on the owning thread.
 */
#include "mprotolib/improfileslib/vav/avatardownloader.h"

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QRandomGenerator>
#include <QUrl>

namespace {

QString apiBase() {
    QString base = platform::Config::instance().string(QStringLiteral("uvo"), QStringLiteral("api"),
                                                       QStringLiteral("https://api.uvo.invalid/"));
    // Callers append paths without a leading slash; kvimHost() strips slashes instead, as its path
    // begins with one.
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base;
}

QString kvimHost() {
    QString host = platform::Config::instance().string(QStringLiteral("avatars"), QStringLiteral("kvim"),
                                                       QStringLiteral("https://avatars.kvim.invalid"));
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    return host;
}

QString pct(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString randomPart() {
    return QStringLiteral("&rnd=%1").arg(QRandomGenerator::global()->bounded(1 << 30));
}

} // namespace

AvatarHttpDownloader::AvatarHttpDownloader()
    : thread_(QMThreadsPool::instance()->currentThread()),
      manager_(std::make_unique<QMHttpRequestsManager>()) {}

AvatarHttpDownloader::~AvatarHttpDownloader() {
    // Calls posted by start() hold a raw this and test this flag before using it. The manager then
    // goes while pending_ and finished_ still exist; by member order they would be destroyed
    // before it.
    alive_->store(false);
    manager_.reset();
}

void AvatarHttpDownloader::download(const QMString& pid, int size, unsigned requestId) {
    start(Pending{pid, size, requestId, {}, false, false});
}

void AvatarHttpDownloader::checkAvatar(const QMString& pid, int size, const QMByteArray& lastModified,
                                       unsigned requestId) {
    start(Pending{pid, size, requestId, lastModified, true, checksWithHead()});
}

void AvatarHttpDownloader::start(const Pending& pending) {
    if (!thread_->isCurrent()) {
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        thread_->post([this, alive, pending] {
            if (auto a = alive.lock(); a && a->load()) {
                start(pending);
            }
        });
        return;
    }
    for (QMHttpRequest* done : finished_) {
        done->destroy();
    }
    finished_.clear();
    const QString url = avatarUrl(pending.pid, pending.size, true);
    // No URL means no request: the result goes out with status 0, which AvatarManager reports as
    // code 1 for a download.
    if (url.isEmpty()) {
        AvatarDownloadedParams params;
        params.pid = pending.pid;
        params.size = pending.size;
        params.requestId = pending.requestId;
        params.check = pending.check;
        AvatarDownloaderObserver::instance()->handleAvatarDownloadFinished(params);
        return;
    }
    QMHttpRequest* request = manager_->createRequest();
    request->observer = this;
    // Recorded before sending, because requestFinished() drops an answer it can't find here.
    pending_.insert(request, pending);
    // With an empty stamp the check becomes a plain GET, so the whole picture comes back.
    if (pending.check && !pending.head && !pending.ifModifiedSince.isEmpty()) {
        request->addHeader(QStringLiteral("If-Modified-Since"), QString::fromLatin1(pending.ifModifiedSince));
    }
    if (pending.head) {
        request->head(url);
    } else {
        request->get(url);
    }
}

void AvatarHttpDownloader::requestFinished(QMHttpRequest* request, QByteArray body) {
    auto it = pending_.find(request);
    if (it == pending_.end()) {
        return;
    }
    // A copy, since erasing the entry invalidates the iterator.
    const Pending pending = it.value();
    pending_.erase(it);
    finished_.append(request);
    AvatarDownloadedParams params;
    params.pid = pending.pid;
    params.size = pending.size;
    params.requestId = pending.requestId;
    params.check = pending.check;
    params.httpStatus = request->statusCode;
    const auto header = [request](const char* name) {
        for (auto h = request->responseHeaders.cbegin(); h != request->responseHeaders.cend(); ++h) {
            if (h.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return h.value().toLatin1();
            }
        }
        return QByteArray();
    };
    params.lastModified = header("Last-Modified");
    if (params.lastModified.isEmpty()) {
        params.lastModified = header("Date");
    }
    // A body of exactly 1048576 bytes passes; one byte more is reported as 413 without data.
    if (body.size() > kMaxPictureBytes) {
        params.httpStatus = 413;
        body.clear();
    }
    if (pending.head) {
        // The picture changed when the server's stamp differs from the stored one: fetch it.
        if (params.httpStatus == 200 && !params.lastModified.isEmpty() &&
            params.lastModified != pending.ifModifiedSince) {
            // Same request id but no longer a check, so the observer hears only the answer to this
            // second fetch.
            download(pending.pid, pending.size, pending.requestId);
            return;
        }
        // An unchanged stamp, or none at all, counts as not modified; other statuses pass through.
        params.httpStatus = params.httpStatus == 200 ? 304 : params.httpStatus;
    } else {
        params.data = body;
    }
    AvatarDownloaderObserver::instance()->handleAvatarDownloadFinished(params);
}

QMString MMPAvatarDownloader::avatarUrl(const QMString& pid, int size, bool withRandom) const {
    const QString uid = IMProfilesManager::contactUidFromPid(pid);
    const qsizetype at = uid.indexOf(QLatin1Char('@'));
    if (at < 0) {
        return {};
    }
    const QString local = uid.left(at);
    QString domain = uid.mid(at + 1);
    // Tested before "chat", so a domain containing both gets a URL.
    if (domain.contains(QLatin1String("uvo"))) {
        return apiBase() + QStringLiteral("expressions/get?&t=%1&f=native&type=buddyIcon").arg(pct(local)) +
               (withRandom ? randomPart() : QString());
    }
    if (domain.contains(QLatin1String("chat"))) {
        return {};
    }
    // Only the first label goes into the path: "mail.example.org" becomes "mail".
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        domain.truncate(dot);
    }
    // Size 90 has no suffix, and an unnamed size such as 128 gives "_kvimavatar128".
    const QString suffix = size == 600  ? QStringLiteral("big")
                           : size == 90 ? QString()
                           : size == 45 ? QStringLiteral("small")
                                        : QString::number(size);
    // The three values go in with one arg() call: encoded text may hold "%20", which a chained
    // arg() would take for a place marker.
    return kvimHost() + QStringLiteral("/%1/%2/_kvimavatar%3").arg(pct(domain), pct(local), suffix) +
           (withRandom ? randomPart() : QString());
}

// The size is ignored, so AvatarManager derives the same cache file name for every size of a pid.
QMString VAVAvatarDownloader::avatarUrl(const QMString& pid, int, bool withRandom) const {
    const QString uid = IMProfilesManager::contactUidFromPid(pid);
    if (uid.isEmpty()) {
        return {};
    }
    return apiBase() + QStringLiteral("expressions/get?t=%1&f=native&type=buddyIcon").arg(pct(uid)) +
           (withRandom ? randomPart() : QString());
}
