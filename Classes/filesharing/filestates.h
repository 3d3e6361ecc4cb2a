// The rules of a file message's transfer: which step comes after which, what message state follows from
// a step's outcome, which messages a step may take and when incoming files are downloaded without
// asking. Stateless; any thread (the download rule reads the preferences and the network state).
#pragma once

#include "Classes/messages/processing/msgkinds.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

class MCMsg;

// Outcomes of file operations: 200 to 230 are success.
namespace filestatus {
inline constexpr std::int32_t OK = 200;
inline constexpr std::int32_t RetryLater = 290;
inline constexpr std::int32_t Cancelled = 291;
inline constexpr std::int32_t Failed = 2000;
inline constexpr std::int32_t InvalidFileSize = 3000;
inline constexpr std::int32_t FailToCreateMD5 = 3001;
inline constexpr std::int32_t FailToSaveLocalFile = 3002;
inline constexpr std::int32_t FailToOpenLocalFile = 3003;
inline constexpr std::int32_t ResumeSendNoFileInfo = 3004;
inline constexpr std::int32_t FailToCompressImage = 3005;
inline constexpr std::int32_t FileSignatureNotMatch = 3006;
inline constexpr std::int32_t UnexpectedMimeType = 3007;
inline constexpr std::int32_t FailToCompressFile = 3008;
inline constexpr std::int32_t FailToConvertToMP4 = 3009;
inline constexpr std::int32_t FailToLoadPacket = 3010;
inline constexpr std::int32_t InvalidUploadSession = 3020;
inline constexpr std::int32_t InvalidContentRange = 3021;
inline constexpr std::int32_t InvalidUploadedFileInfo = 3022;
inline constexpr std::int32_t UnexpectedHttpCode = 3023;

constexpr bool isSuccess(std::int32_t code) {
    return code >= 200 && code <= 230;
}
} // namespace filestatus

// The preference that decides automatic download: 0 never, 1 on Wi-Fi, 2 always (the settings screen
// writes it and posts kFileAutoacceptChangedNotification).
inline const QString kFileAutoacceptPreference = QStringLiteral("kPrefAutoacceptFileKey");
inline const QString kFileAutoacceptChangedNotification =
    QStringLiteral("KVAutoacceptFileChangedNotification");

// The step after a successful one, the new file state and message state of an outcome.
struct FileNextState {
    std::int32_t statusCode = 0;
    MCFileMessageState fileState = MCFileMessageState::None;
    MCMsgState msgState = MCMsgState::New;
};

// Which stored or pending messages a step takes: message states, file states, and the retry date not
// later than now.
struct FileSelection {
    QList<int> states;
    QList<int> fileStates;
};

class MCFileMessageStates {
public:
    static QList<std::int32_t> supportedMessageTypes();
    static bool isSupportedMessageType(std::int32_t type) { return msgkinds::isFileType(type); }
    static bool isFileSharingMsg(const MCMsg* message);

    static MCFileMessageState getNextFileMessageState(MCFileMessageState state, bool outgoing);
    static MCMsgState getMsgStateForNewFileMessageState(MCFileMessageState newState, MCMsgState current,
                                                        bool outgoing, bool success);
    // A "retry later" outcome keeps the message in progress in its file state: it is taken again once
    // its retry date has come.
    static FileNextState getNextStateForMsg(const MCMsg& message, std::int32_t statusCode);
    static bool isValidFileMsgToProcess(const MCMsg& message, const QDateTime& now);
    static FileSelection selectionForFileMessageState(MCFileMessageState state);
    // Whether a message (pending or on screen) matches a step's selection.
    static bool matchesSelection(const MCMsg& message, const FileSelection& selection, const QDateTime& now,
                                 const QSet<std::uint64_t>& skip);

    static int queueLimitForFileMessageState(MCFileMessageState state);
    static bool hasQueue(MCFileMessageState state);

    static int filesAutodownloadMode();
    static bool isWiFiEnabled();
    static bool isFileAutodownloadEnabled();
};
