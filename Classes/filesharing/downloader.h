// The download step of an incoming photo or video (file state 5): fetches the host's file into a partial
// file that survives a restart (a later run asks the host for the rest), names the result by its MD5,
// moves it into the shared files folder (or drops it when that file is already there), makes the
// thumbnail when none is cached and reports the outcome. A cut connection or a time-out soon after bytes
// arrived is a later retry; an HTML page instead of the file, or a status outside 2xx, fails the step.
// Main thread; the digest and the move run on a worker.
#pragma once

#include "Classes/filesharing/hostoperations.h"
#include "platform/foundation/clock.h"

class MCFileDownloader final : public MCFileSharingBaseOperation {
    Q_OBJECT
public:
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

private:
    void startDownload();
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
    // For the reports: when this run started, the last status and the type the host answered with.
    std::int64_t startMs_ = 0;
    int lastStatus_ = 0;
    QString receivedMimeType_;
    bool cancelled_ = false;
    platform::ScopedDelayedCall finishDelay_;
};
