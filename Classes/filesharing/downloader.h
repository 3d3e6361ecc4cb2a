// The download step of an incoming photo or video (file state 5): fetches the host's file into one partial
// file a message that survives a restart and every retry (a later run asks the host for the rest), names the
// result by its MD5, moves it into the shared files folder (or drops it when that file is already there),
// makes the thumbnail when none is cached and reports the outcome. The file's own bytes decide: its first
// ones say whether it is a photo or a video we keep (anything else ends there), its kind bounds its size,
// and a file that ends before its format says, or cannot be read as what it is, is not kept. A cut
// connection or a time-out soon after bytes arrived is a later retry, a bounded number of times while
// nothing new comes; an HTML page instead of the file, a status outside 2xx, or a transfer slower than
// its floor fails the step. Main thread; the digest, the checks and the move run on a worker.
#pragma once

#include "Classes/filesharing/hostoperations.h"
#include "Classes/filesharing/mediaprobe.h"
#include "Classes/messages/message/mcmsgsender.h"
#include "platform/foundation/clock.h"

class MCFileDownloader final : public MCFileSharingBaseOperation,
                               public MIMsgResponderDelegate,
                               private MISharingManagerOperationDelegate {
    Q_OBJECT
public:
    // What the download is doing, as a set of flags.
    enum ReceivingState : unsigned long {
        HandedToAlbum = 0x2,
        ThumbnailLoading = 0x4,
        ThumbnailFetched = 0x8,
        Downloading = 0x10,
        Downloaded = 0x20,
        Suspended = 0x40,
        DownloadFailed = 0x80,
        DownloadCancelled = 0x100,
    };
    // The answers of an accept: the file was here already (and reported done), or it has no place to go.
    static constexpr std::int32_t kAcceptedExistingFile = 16;
    static constexpr std::int32_t kAcceptNoDownloadTarget = 1100;
    // Between an accept and the start of its download.
    static constexpr std::int64_t kAcceptDelayMs = 500;

    // Null when the message has no file records.
    static std::shared_ptr<MCFileDownloader> create(const MCMsgPtr& message,
                                                    MISharingManagerOperationDelegate* delegate,
                                                    MCLimitedOperationQueue* queue);
    MCFileDownloader(const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                     MCLimitedOperationQueue* queue);
    ~MCFileDownloader() override;

    int run() override;
    int cancel() override;
    int suspend() override;
    int resume() override;

    QString downloadFilePath() const;
    QString hostThumbnailURL() const;
    unsigned long receivingFileState() const { return state_; }
    // Bytes of the file here so far: the partial file's when this run began, and what came since.
    qint64 downloadAmount() const { return offset_ + receivedThisRun_; }

    // The download driven by a message's responder instead of the queue: an accept (the user's Download)
    // starts it unless the file is here already, a reject or the message's removal stops it and drops
    // its partial file, and a resume is the user's Try Again.
    std::int32_t doAccept() override;
    void doReject(std::int32_t code) override;
    void handleMessageDeleted() override;
    std::int32_t resumeDownload();
    // The host described the file again: that description is used from now on.
    void updateWithFileInfo(const QVariantMap& hostInfo);
    // When the host's digest names a file the shared files folder holds already, that file is the
    // message's and the step is done (true).
    bool handleFileAlreadyExist();
    // The same; without such a file the message's file record is brought up to date.
    bool reportDoneForExistFile();
    // Fetches the host's thumbnail into the cache (nothing when it is there already).
    void cacheThumbnail();
    // The download goes on from the partial file: its size is what was received.
    void initDownloadAmount();

    // Transient failures within this long of the last received bytes are retried.
    static constexpr std::int64_t kRetryWindowMs = 120'000;
    // At most this many such retries that bring nothing follow one another: a host that cannot be reached,
    // or whose answers always end short, shows the row failed within some 15 s (waits of 2, 4 and 8 s)
    // instead of leaving it in progress. A retry that brings bytes starts the count again.
    static constexpr int kMaxAutomaticRetries = 3;
    // Left free on the disk beyond a download's size.
    static constexpr qint64 kFreeSpaceReserveBytes = 64LL * 1024 * 1024;
    // Between the last byte and taking the file in (its digest, its name, the album).
    static constexpr std::int64_t kFinishDelayMs = 1500;
    // The slowest a download may go: fewer bytes than this in any such window end it as timed out (a host
    // that drips a byte every few seconds), where Try Again goes on from what came.
    static constexpr qint64 kSlowestBytes = filesharing::kSlowestTransferBytes;
    static constexpr int kSlowestWindowMs = filesharing::kSlowestTransferWindowMs;

private:
    // The descriptor's extension and link codes from the host's description; true when the link gave a
    // code.
    bool updateFullInfo();
    // The file is done: its thumbnail is taken from the cache, or made from the file when none is there.
    void createThumbnailIfNotExistFromOriginalFile(const QString& path);
    void cancelDownloading();
    // The thumbnail fetch of cacheThumbnail reports here.
    void operationDidStart(MISharingManagerOperation*) override {}
    void operationDidCompleted(MISharingManagerOperation* operation) override;
    void startDownload();
    // The kind the file's first bytes tell: false (and the step failed) for a file we do not keep.
    bool checkKind(const QByteArray& head);
    void takeKind(mediaprobe::Kind kind);
    void onFinished(MCHttpRequest* request);
    // `writtenMD5`: the digest taken while the file was written, empty when it must be read.
    void finishDownload(const QString& writtenMD5);
    void makeThumbnailFromFile(const QString& path, const QString& key);
    void fail(std::int32_t code);
    // The digest's usage report ("%1" the host's MIME type); nothing for an empty format.
    void reportDigest(const QString& format) const;
    void removePartialFile() const;
    void dropRequest();

    MCFileDescriptor descriptor_;
    MCFileXferProtocolInfo host_;
    std::unique_ptr<MCHttpRequest> request_;
    std::int64_t lastActivityMs_ = 0;
    qint64 offset_ = 0;
    qint64 receivedThisRun_ = 0;
    // The partial file's size when this run began: a run that reaches no further brought nothing new.
    qint64 startSize_ = 0;
    mediaprobe::Kind kind_ = mediaprobe::Kind::None;
    bool kindChecked_ = false;
    // The first bytes of the file from an earlier run, when this one goes on from them.
    QByteArray head_;
    // For the reports: when this run started, the last status and the type the host answered with.
    std::int64_t startMs_ = 0;
    int lastStatus_ = 0;
    QString receivedMimeType_;
    unsigned long state_ = 0;
    bool manualResume_ = false;
    // The taking in of a downloaded file has begun (it runs once).
    bool finishing_ = false;
    QString writtenMD5_;
    platform::ScopedDelayedCall finishDelay_;
    platform::ScopedDelayedCall acceptDelay_;
    std::unique_ptr<MCFileDownloadThumbnailOperation> thumbnail_;
};
