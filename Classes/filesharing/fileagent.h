// The message agent of photos, videos and other files of one account: turns a photo or video chosen in a
// chat into an outgoing file message for the file sharing manager, turns a received file-host link into
// an incoming file message (file state 2) when the pipeline stores it, resends, forwards and accepts
// them, and keeps the download option of the download screen. Main thread; the store-side hook also runs
// on the save operation's thread and reads only the info.
#pragma once

#include "Classes/filesharing/filehttp.h"
#include "Classes/filesharing/fileoperation.h"
#include "Classes/filesharing/filerecords.h"
#include "Classes/messages/agents/mcaccountmsgagent.h"
#include "platform/foundation/notificationcenter.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <memory>

inline const QString kAutoDownloadModeKey = QStringLiteral("uvo.autoDownloadMode");
// The message info key of a file message's retry date.
inline const QString kFileRetryDateInfoKey = QStringLiteral("file_operation_retry_date");

class QThreadPool;

// The user's photo album: the Pictures and Videos folders. A saved file gets a new name there
// ("IMG_" or "VID_" with the date and time, a number added when that name is taken) and never replaces
// a file of the user's.
namespace filegallery {
QString picturesDirPath();
QString videosDirPath();
// Tests point the album elsewhere (empty texts: the user's folders again).
void setDirsForTesting(const QString& pictures, const QString& videos);
// Copies `path` into the album; the new file's path, empty when it could not be written. Any thread.
QString saveCopy(const QString& path, bool video);
} // namespace filegallery

class MCFileAgent : public MCAccountMsgAgent {
public:
    static std::shared_ptr<MCFileAgent> create(const std::shared_ptr<OBJCIM_Profile>& account);

    // The photo file is copied into the app's folder before the message is made: the user's own file is
    // never moved or changed. Null when the contact is missing or the picture cannot be kept.
    MCMsgPtr sendPhoto(const QString& path, const std::shared_ptr<Buddy>& buddy, bool saveToGallery);
    MCMsgPtr sendPhoto(const QImage& image, const std::shared_ptr<Buddy>& buddy, bool saveToGallery);
    MCMsgPtr sendVideo(const QString& path, std::uint64_t clipDuration, const std::shared_ptr<Buddy>& buddy,
                       bool saveToGallery);
    std::optional<std::int32_t> forwardMsg(const MCMsgPtr& message,
                                           const std::shared_ptr<Buddy>& buddy) override;
    std::int32_t resendMsg(const MCMsgPtr& message) override;
    // A failed or waiting download starts again; any other message is left as it is. Answers 200.
    std::int32_t reAcceptMsg(const MCMsgPtr& message) override;
    bool isSupportMessageType(std::int32_t type) const override { return msgkinds::isFileType(type); }
    // The host reports that a sent file message never reached the peer: one usage event.
    void hostFailToDeliverMessage(const MCMsgPtr& message) override;

    // The photo is loaded (null when it cannot be, and nothing is saved) and a copy of its file goes to the
    // album, one save at a time; with `removeAfterSave` the file is deleted once its copy is written.
    QImage savePhotoAtPath(const QString& path, bool removeAfterSave);
    void saveVideoFromURL(const QUrl& url, bool removeAfterSave);
    // Saves still queued (tests).
    void waitForSaves();

    // The transfers under way (downloads and uploads of this account's messages), suspended and resumed
    // together. A transfer leaves the list when it reports its end, or when it goes.
    void registerActivity(MCFileSharingBaseOperation* transfer);
    void revokeActivity(MCFileSharingBaseOperation* transfer);
    // Suspends every transfer and the manager until the app becomes active again.
    void suspendLoadingActivities();
    void resumeLoadingActivities();
    // 0 running, 1 suspended.
    int loadingActivitiesState() const { return loadingActivitiesState_; }
    int activityCount() const;
    // The file agent a message's transfers report to, if it has one.
    static std::shared_ptr<MCFileAgent> ofMessage(const MCMsgPtr& message);

    // A text with a file-host link that comes outside the message pipeline (a push): the incoming file
    // message (type 510, file state 2), stored and handed to the manager. A push or history text whose
    // message is already stored (by archive id, else by date) answers that message and takes only its date.
    MCMsgPtr handleArrivingIncommingMessage(const QString& text, const std::shared_ptr<Buddy>& sender,
                                            const QDateTime& timestamp, const QString& participantUid,
                                            const QString& archiveId, int sourceType);
    // A push's message info ("text", "date", "participant_uid", "archive_id"), as a push.
    MCMsgPtr doHandleArrivingPushNotificationWithMsgInfo(const QVariantMap& info,
                                                         const std::shared_ptr<Buddy>& buddy);
    // The file infos of one event, each received as below; answers nothing.
    MCMsgPtr handleArrivingEvent(const QVariantList& infos, const std::shared_ptr<Buddy>& sender,
                                 const QDateTime& timestamp);
    // A file info: a message of the type its "mimeType" (else "ft") names, null for none; its link is the
    // info's "url" or "text". From a push it is only marked incoming and received here; otherwise the
    // engine receives it. Either way it is stored and handed to the manager.
    MCMsgPtr recieveMessageWithInfo(const QVariantMap& info, const std::shared_ptr<Buddy>& sender,
                                    const QDateTime& timestamp, bool fromPushNotification);
    // 500 for a MIME type that begins with "image", 501 with "video", else 510 (letter case counts).
    static std::int32_t messageTypeByFileInfo(const QString& mimeType);
    // False for the HTTP client's connection failure (1) and time-out (2): those are tried again.
    static bool isFatalNetworkError(int code);

    // 1 always, 2 Wi-Fi only (the default), 3 never.
    static int autoDownloadOption();
    static void setAutoDownloadOption(int option);
    // The localised text of a file-sharing error code (3000 to 3023); empty for any other code.
    static QString errorCodeToText(std::int32_t code);
    // The text of the error's code, with ", Secondary Error: <domain> <code>" when it came from another.
    static QString errorReportLable(const httperror::ReportedError& error);
    // What the user reads of why a transfer failed, from the code it ended with: the HTTP client's text
    // (a connection failure, a time-out, a file that could not be written), a file-sharing error's text
    // (a wrong size or digest, an unexpected type), or, for a status the host answered with, the text of an
    // unexpected status and the status. Empty when the code tells nothing more than the failure itself.
    static QString failureReasonText(std::int32_t code);

    // Store side: the file state, its retry date and the operation info are stored with every save of
    // the message, so a transfer goes on from where it was after a restart.
    bool fillNewMessage(KVMessage& row, const QVariantMap& info) const override;
    void doUpdateMessage(KVMessage& row, const QVariantMap& info) const override;
    QVariantMap generateInfoFromMessage(const MCMsg& message,
                                        const QStringList& properties = {}) const override;

    ~MCFileAgent() override;

protected:
    explicit MCFileAgent(std::weak_ptr<OBJCIM_Profile> account);

    std::int32_t doReceiveMsg(const MCMsgPtr& message, const QVariantMap& info) override;
    void doFillCapabilities(MCMsg& message, std::int32_t type) override;
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr& message) override;
    void doHandleMessageDeleted(const MCMsgPtr& message) override;
    // A received file that the user cancels stops downloading.
    void doRejectMsg(const MCMsgPtr& message, std::int32_t code) override;

private:
    QList<QPointer<MCFileSharingBaseOperation>> activities_;
    int loadingActivitiesState_ = 0;
    platform::Subscription becameActive_;

    MCMsgPtr sendFile(std::int32_t type, const QVariantMap& operationInfo, const MCFileDescriptor& descriptor,
                      const std::shared_ptr<Buddy>& buddy);
    void queueSave(const QString& path, bool video, bool removeAfterSave);
    // Stores a new incoming file message and hands it to the manager.
    void keepIncoming(const MCMsgPtr& message);
    static void fillFileFields(KVMessage& row, const QVariantMap& info);

    std::unique_ptr<QThreadPool> saveMediasQueue_;
};
