// The steps that ask the file host one question: the description of a linked file (incoming messages
// in file state 2, and the availability check of uploaded ones in state 8), and the thumbnail (state 3).
// Main thread.
#pragma once

#include "Classes/filesharing/filehttp.h"
#include "Classes/filesharing/fileoperation.h"
#include "Classes/filesharing/filerecords.h"

#include <memory>

// A step made of one request; a step without a request cannot start.
class MCFileSharingRequestOperation : public MCFileSharingBaseOperation {
    Q_OBJECT
public:
    using MCFileSharingBaseOperation::MCFileSharingBaseOperation;
    ~MCFileSharingRequestOperation() override;

    int run() override;
    int cancel() override;
    int suspend() override;
    int resume() override;

protected:
    virtual std::unique_ptr<MCHttpRequest> createRequest() = 0;
    virtual void didRequestFinish(MCHttpRequest* request) = 0;
    // A failed request: the client's error, or the status outside 2xx.
    virtual void didRequestFail(MCHttpRequest* request);
    bool startRequest();
    void cancelRequest();

    std::unique_ptr<MCHttpRequest> request_;
};

class MCFileHostInfoOperation : public MCFileSharingRequestOperation {
    Q_OBJECT
public:
    using MCFileSharingRequestOperation::MCFileSharingRequestOperation;

    // YES when "delay" and "file_notready_count" are both at least 1.
    static bool fileIsNotProcessedByServerYet(const QVariantMap& reply);
    // Drops null values and "<null>" texts, at every depth.
    static QVariant objectWithoutNull(const QVariant& value);
    // A host that cannot be reached is asked again, at the manager's growing waits, this many times in a
    // row (some six minutes) before the step fails: a received photo must not become a plain link
    // because its host was away for a moment.
    static constexpr int kMaxAutomaticRetries = 8;

protected:
    std::unique_ptr<MCHttpRequest> createRequest() override;
    void didRequestFinish(MCHttpRequest* request) override;
    void didRequestFail(MCHttpRequest* request) override;
    // A photo or a video becomes that type; any other file fails the step.
    virtual void onFileHostInfoReceived();
};

// Asks until the host serves the uploaded file; every failure is a later retry.
class MCFileCheckAvailabilityOperation final : public MCFileHostInfoOperation {
    Q_OBJECT
public:
    using MCFileHostInfoOperation::MCFileHostInfoOperation;
    void reportFailWithStatusCode(std::int32_t) override { retryLater(); }
    // Each check starts the automatic count afresh: after any check it reads 1.
    void retryLater() override {
        if (msg()) {
            msg()->setFileOperationRetryCount(0);
        }
        MCFileHostInfoOperation::retryLater();
    }

protected:
    void onFileHostInfoReceived() override { reportSuccess(); }
};

class MCFileDownloadThumbnailOperation final : public MCFileSharingRequestOperation {
    Q_OBJECT
public:
    using MCFileSharingRequestOperation::MCFileSharingRequestOperation;
    int run() override;
    QString hostThumbnailURL() const;

    // A thumbnail is small: a picture past these is none. A host may give a camera's photo itself as its
    // preview, so a JPEG of up to kMaxScaledJpegPixels is decoded scaled down to them instead.
    static constexpr int kMaxSide = 2048;
    static constexpr qint64 kMaxPixels = qint64(kMaxSide) * kMaxSide;
    static constexpr qint64 kMaxScaledJpegPixels = 4096LL * 4096;

protected:
    std::unique_ptr<MCHttpRequest> createRequest() override;
    void didRequestFinish(MCHttpRequest* request) override;
    void didRequestFail(MCHttpRequest* request) override;

private:
    // Goes on once the thumbnail was decoded off the main thread (null: none).
    void didDecodeThumbnail(const QByteArray& body, const QImage& image);
    void setThumbnailPathWithNotify();
};

namespace filesharing {
// Posts the message's "thumbnail available" notification at the next turn of the main loop.
void notifyThumbnailAvailable(const MCMsgPtr& message);
// The message's file record in the local files list of the manager that runs the step.
void insertOrUpdateFileRecord(const MCFileSharingBaseOperation& operation);
// Hands a photo or video file to the album through the file agent of the message's account; nothing
// happens when the message has none (the file then stays as it is).
// False when a photo's file gives no picture.
bool saveToAlbum(const MCMsgPtr& message, const QString& path, bool removeAfterSave);
// The largest answers taken: a description, a thumbnail, and a file whose size the host did not give.
inline constexpr qint64 kMaxDescriptionBytes = 1 << 20;
inline constexpr qint64 kMaxThumbnailBytes = 8 << 20;
inline constexpr qint64 kMaxUnsizedFileBytes = qint64(4) << 30;
// The slowest a transfer may go: fewer bytes than this in any such window end it as timed out (a host that
// drips a byte every few seconds never trips the time-out of inactivity).
inline constexpr qint64 kSlowestTransferBytes = 16 * 1024;
inline constexpr int kSlowestTransferWindowMs = 30'000;
} // namespace filesharing
