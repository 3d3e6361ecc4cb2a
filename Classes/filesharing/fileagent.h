// The message agent of photos, videos and other files of one account: turns a photo or video chosen in a
// chat into an outgoing file message for the file sharing manager, turns a received file-host link into
// an incoming file message (file state 2) when the pipeline stores it, resends, forwards and accepts
// them, and keeps the download option of the download screen. Main thread; the store-side hook also runs
// on the save operation's thread and reads only the info.
#pragma once

#include "Classes/filesharing/filerecords.h"
#include "Classes/messages/agents/mcaccountmsgagent.h"

#include <QImage>
#include <memory>

inline const QString kAutoDownloadModeKey = QStringLiteral("uvo.autoDownloadMode");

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
    // A failed download starts again.
    std::int32_t reAcceptMsg(const MCMsgPtr& message) override;
    bool isSupportMessageType(std::int32_t type) const override { return msgkinds::isFileType(type); }

    // 1 always, 2 Wi-Fi only (the default), 3 never.
    static int autoDownloadOption();
    static void setAutoDownloadOption(int option);
    static QString errorCodeToText(std::int32_t code);

    // Store side
    bool fillNewMessage(KVMessage& row, const QVariantMap& info) const override;

protected:
    explicit MCFileAgent(std::weak_ptr<OBJCIM_Profile> account) : MCAccountMsgAgent(std::move(account)) {}

    std::int32_t doReceiveMsg(const MCMsgPtr& message, const QVariantMap& info) override;
    void doFillCapabilities(MCMsg& message, std::int32_t type) override;
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr& message) override;
    void doHandleMessageDeleted(const MCMsgPtr& message) override;

private:
    MCMsgPtr sendFile(std::int32_t type, const QVariantMap& operationInfo, const MCFileDescriptor& descriptor,
                      const std::shared_ptr<Buddy>& buddy);
};
