// Fetching contact pictures of both networks: one downloader per protocol turns a contact pid and a
// size into the picture's URL, fetches it and reports the answer through AvatarDownloaderObserver. A
// downloader lives on the thread that made it; download and check post themselves there.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "qmlib/combaselib/net/qmhttprequest.h"
#include "qmlib/combaselib/observers/observerbase.h"

#include <QHash>
#include <memory>

class QMEmbeddedThread;

struct AvatarDownloadedParams {
    QMString pid;
    QMString filePath;
    int size = 0;
    int httpStatus = 0;
    QMByteArray data;
    QMByteArray lastModified; // "Last-Modified", or "Date" when that is empty
    unsigned requestId = 0;   // the avatar manager's request
    bool check = false;       // the answer of a check: data only when the picture changed
};

class AvatarDownloaderObserver : public CBL::ObserverBase<AvatarDownloaderObserver> {
    CBL_OBSERVER(AvatarDownloaderObserver, "improfileslib")
    virtual void handleAvatarDownloadFinished(AvatarDownloadedParams params) {
        broadcast(&AvatarDownloaderObserver::handleAvatarDownloadFinished, params);
    }
};

class IAvatarDownloader {
public:
    virtual ~IAvatarDownloader() = default;
    // The picture's URL; the same text for the same pid and size when withRandom is false. Any thread.
    virtual QMString avatarUrl(const QMString& pid, int size, bool withRandom) const = 0;
    // A GET of the picture for the manager's request.
    virtual void download(const QMString& pid, int size, unsigned requestId) = 0;
    // Asks whether the picture changed since `lastModified`; a changed one is downloaded.
    virtual void checkAvatar(const QMString& pid, int size, const QMByteArray& lastModified,
                             unsigned requestId) = 0;
};

// The HTTP part both downloaders share.
class AvatarHttpDownloader : public IAvatarDownloader, private QMHttpRequestObserver {
public:
    // The largest picture taken; a longer answer is treated as a failure.
    static constexpr qsizetype kMaxPictureBytes = 1024 * 1024;

    AvatarHttpDownloader();
    ~AvatarHttpDownloader() override;
    void download(const QMString& pid, int size, unsigned requestId) override;
    void checkAvatar(const QMString& pid, int size, const QMByteArray& lastModified,
                     unsigned requestId) override;

protected:
    // KVIM checks with a conditional GET, UVO with a HEAD.
    virtual bool checksWithHead() const = 0;

private:
    struct Pending {
        QMString pid;
        int size = 0;
        unsigned requestId = 0;
        QMByteArray ifModifiedSince;
        bool check = false;
        bool head = false;
    };
    void start(const Pending& pending);
    void requestFinished(QMHttpRequest* request, QByteArray body) override;

    QMEmbeddedThread* thread_;
    std::unique_ptr<QMHttpRequestsManager> manager_;
    QHash<QMHttpRequest*, Pending> pending_;
    QList<QMHttpRequest*> finished_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// "/{domain}/{local}/_kvimavatar{suffix}" on the KVIM avatar host; UVO ids of e-mail form go to the UVO
// API host; conference ids have none.
class MMPAvatarDownloader final : public AvatarHttpDownloader {
public:
    QMString avatarUrl(const QMString& pid, int size, bool withRandom) const override;

protected:
    bool checksWithHead() const override { return false; }
};

// "expressions/get?t=..." on the UVO API host; one picture for every size.
class VAVAvatarDownloader final : public AvatarHttpDownloader {
public:
    QMString avatarUrl(const QMString& pid, int size, bool withRandom) const override;

protected:
    bool checksWithHead() const override { return true; }
};
