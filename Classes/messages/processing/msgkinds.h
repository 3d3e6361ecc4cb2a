// The numbers that describe a chat item: its type, its state, the result of its last operation and the
// step of its file transfer, with the values that the store and the message-info dictionaries keep, and
// the rules that tie them together. Stateless; any thread.
#pragma once

#include <cstdint>

enum class MCMsgType : std::int32_t {
    None = 0,
    Text = 100,
    Sms = 101,
    Photo = 500,
    Video = 501,
    File = 510,
    Location = 600,
    Notice = 700,
    WakeUp = 701,
    ParticipantAdd = 702,
    ParticipantDelete = 703,
    ParticipantLeft = 704,
    Typing = 705,
    LocalNotice = 706,
    AuthRequest = 707,
    Micropost = 708,
};

enum class MCMsgState : std::int32_t {
    New = 0,
    InProgress = 1,
    Received = 2,
    Rejected = 3,
    Cancelled = 4,
    Failed = 5,
    Removed = 6,
    Sent = 7,
    Delivered = 8,
};

// Result codes of message operations: 200 to 230 are success, everything else is a failure.
namespace MCMsgResult {
inline constexpr std::int32_t None = 0; // no operation has run on the item, as on a received text
inline constexpr std::int32_t OK = 200;
// A success: an account has taken the item's text and the network has not answered yet. A file message's
// link row keeps it until that answer, so that a restart can tell a link that may not have left.
inline constexpr std::int32_t HandedOver = 210;
inline constexpr std::int32_t Handled = 220; // the agent dealt with it itself: nothing else to do
inline constexpr std::int32_t AcceptedLater = 230;
inline constexpr std::int32_t BadRequest = 400;
inline constexpr std::int32_t TooFast = 430;
inline constexpr std::int32_t Timeout = 1020;
inline constexpr std::int32_t Cancelled = 1030;
inline constexpr std::int32_t Rejected = 1040;
inline constexpr std::int32_t Removed = 1090;
inline constexpr std::int32_t Failed = 2000;
} // namespace MCMsgResult

enum class MCFileMessageState : std::int32_t {
    None = 0,
    Done = 1,
    HostInfo = 2,
    Thumbnail = 3,
    WaitForAccept = 4,
    Download = 5,
    PrepareUpload = 6,
    Upload = 7,
    CheckAvailability = 8,
    SendFileUrl = 9,
};

namespace msgkinds {

constexpr bool isSuccess(std::int32_t result) {
    return result >= 200 && result <= 230;
}
// Which failures count as a cancel and which as a reject.
constexpr bool isCodeForCancel(std::int32_t code) {
    return code == MCMsgResult::Timeout || code == MCMsgResult::Cancelled;
}
constexpr bool isCodeForReject(std::int32_t code) {
    return code == MCMsgResult::Rejected;
}

// The state that a result leaves a message in.
constexpr MCMsgState stateForResult(std::int32_t result, bool outgoing) {
    if (isSuccess(result)) {
        return outgoing ? MCMsgState::Sent : MCMsgState::Received;
    }
    if (isCodeForCancel(result)) {
        return MCMsgState::Cancelled;
    }
    if (isCodeForReject(result)) {
        return MCMsgState::Rejected;
    }
    if (result == MCMsgResult::Removed) {
        return MCMsgState::Removed;
    }
    return MCMsgState::Failed;
}

constexpr bool isFinal(MCMsgState state) {
    return state != MCMsgState::New && state != MCMsgState::InProgress && state != MCMsgState::Sent;
}

// File sharing's types: photo, video and other files.
constexpr bool isFileType(std::int32_t type) {
    return type == std::int32_t(MCMsgType::Photo) || type == std::int32_t(MCMsgType::Video) ||
           type == std::int32_t(MCMsgType::File);
}

} // namespace msgkinds
