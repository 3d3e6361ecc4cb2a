// The steps of an outgoing photo or video: preparing the file to send (an upright JPEG, or an MP4 copy of
// the clip without re-encoding, and the chat's thumbnail), the resumable upload in chunks whose ranges the
// host confirms, and sending the link to the peer as an ordinary text. Main thread; conversions run on a
// worker.
#pragma once

#include "Classes/filesharing/fileanalytics.h"
#include "Classes/filesharing/hostoperations.h"
#include "Classes/filesharing/signmanager.h"

#include <QFile>

inline const QString kFileOriginalImageLocalFilePathKey = QStringLiteral("fileOriginalImageLocalFilePath");
inline const QString kFileOriginalImageKey = QStringLiteral("fileOriginalImage");
inline const QString kFileVideoURLKey = QStringLiteral("fileVideoURL");
inline const QString kOriginalFilePathKey = QStringLiteral("originalFilePath");
inline const QString kAssetFilePathKey = QStringLiteral("assetFilePath");
inline const QString kUploadFileSessionInfoKey = QStringLiteral("uploadFileSessionInfo");

// Bits of "fileOperationFlags": what preparation still has to do.
namespace fileoperationflags {
inline constexpr qint64 Thumbnail = 1;
inline constexpr qint64 Convert = 2;
inline constexpr qint64 KeepSource = 0x80;
} // namespace fileoperationflags

class MCPrepareFileForUploadOperation final : public MCFileSharingBaseOperation {
    Q_OBJECT
public:
    MCPrepareFileForUploadOperation(const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                                    MCLimitedOperationQueue* queue);
    int run() override;

private:
    bool saveOriginalFileIfNecessary();
    void makeNextStep();
    void compressPhoto();
    void didCompressPhoto(bool ok, const QString& target, const QString& extension);
    void compressVideo();
    void createThumbnail();
    void markOperationCompleted(qint64 bit);
    void updateMsgState();
    bool shouldProgress() const;
    fileanalytics::TransferOutcome outcome() const;

    MCFileDescriptor descriptor_;
    QString mimeType_;
    std::int64_t startMs_ = 0;
    qint64 autoRetries_ = 0;
    int lastStatus_ = 0;
    qint64 operationFlags_ = 0;
    qint64 sendingFlags_ = 0;
};

class MCUploadFileOperation final : public MCFileSharingBaseOperation {
    Q_OBJECT
public:
    MCUploadFileOperation(const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                          MCLimitedOperationQueue* queue);
    ~MCUploadFileOperation() override;
    int run() override;
    int cancel() override;
    int suspend() override;
    int resume() override;

    // Codes "linkcode" and "ulinkcode" of the host's last answer: query pairs, or a JSON object.
    static QVariantMap getLinkCodesFromResponse(const QByteArray& body);
    // The client's description sent with the storage choice.
    static QString clientInfo(const QString& loginUid);
    // 200 KB on Wi-Fi, 50 KB otherwise.
    static qint64 bestCurrentNetworkPocketSize();
    // Non-advancing ranges tolerated before the upload gives up.
    static constexpr int kMaxRestarts = 3;
    // A host that cannot be reached is asked again by itself, at the manager's growing waits (2, 4 and
    // 8 s), this many times in a row before the row fails, as a download's are: a host that is down shows
    // the row failed, with its reason, within some 15 s instead of a frozen progress for minutes. A
    // confirmed chunk starts the count again.
    static constexpr int kMaxAutomaticRetries = 3;
    // While chunks go, the session kept with the message is written to the store once a second or once
    // this many more bytes are confirmed, whichever comes first: a stop loses no more than that.
    static constexpr std::int64_t kSessionSaveIntervalMs = 1000;
    static constexpr qint64 kSessionSaveBytes = 1024 * 1024;
    // Between the host's link codes and the album hand-over with the step's result.
    static constexpr std::int64_t kHandOverDelayMs = 1500;
    // A host that took the upload but did not know the user says so under "uvoautherror": reported, and
    // the upload goes on.
    static void checkForUVOAuthError(const QByteArray& body);

private:
    void postFileToHost();
    // Takes up the session kept with the message where the host confirmed it; false when there is none
    // for this file.
    bool resumeSession();
    void beginChunks();
    void saveSession(bool now);
    // A cut connection or a time-out: asked again later by the manager, within the bound above.
    bool retryIfTransient(int error);
    void onStorageReply(MCHttpRequest* request);
    void postNextPacket();
    void onChunkReply(MCHttpRequest* request);
    void succeed(const QVariantMap& codes);
    void fail(std::int32_t code);
    void cleanUploading();
    void updateMsgState();
    void reportProgress(qint64 amount);
    bool shouldProgress() const;
    fileanalytics::TransferOutcome outcome() const;

    MCFileDescriptor descriptor_;
    QString mimeType_;
    std::int64_t startMs_ = 0;
    qint64 autoRetries_ = 0;
    int lastStatus_ = 0;
    qint64 operationFlags_ = 0;
    qint64 sendingFlags_ = 0;
    std::unique_ptr<MCHttpRequest> sessionRequest_;
    std::unique_ptr<MCHttpRequest> chunkRequest_;
    std::unique_ptr<QFile> file_;
    qint64 fileSize_ = 0;
    qint64 chunkSize_ = 0;
    qint64 offset_ = 0;
    QString sessionId_;
    QString uploadUrl_;
    bool retryLoadPacket_ = false;
    bool anonymous_ = false;
    bool waitingForSigning_ = false;
    int remainingSignRetries_ = 2;
    int remainingPendingWaits_ = 3;
    int restarts_ = 0;
    // This run goes on with a session of an earlier run (its first answer tells whether the host has it).
    bool resumed_ = false;
    bool suspended_ = false;
    std::int64_t sessionSavedMs_ = 0;
    qint64 sessionSavedOffset_ = 0;
    std::unique_ptr<FileSharingSignManager> signManager_;
    platform::ScopedDelayedCall resend_;
    platform::ScopedDelayedCall handOver_;
};

class MCFileSharingSendFileUrlOperation final : public MCFileSharingBaseOperation {
    Q_OBJECT
public:
    using MCFileSharingBaseOperation::MCFileSharingBaseOperation;
    int run() override;
    // The link text of an outgoing file message: the UVO host's page of the link code for a UVO peer,
    // else the KVIM host's page of the u-link code or the link code; empty without codes.
    static QString buildLinkToFileForMsg(const MCMsg& message);
    // Tests: called the moment the account has taken a link (the message and the send's operation id).
    static std::function<void(const MCMsg&, unsigned)>& handOverHook();

private:
    void sendFileURLToUser();
    // Writes the row as sent to the queue file; false when that write failed.
    bool recordHandOver() const;
    platform::ScopedDelayedCall send_;
};
