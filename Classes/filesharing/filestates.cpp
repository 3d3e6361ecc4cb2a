/*
 * Works out how a file message moves on: which step follows the one it finished, which message
 * state goes with it, and whether a step may take it now. After a step, getNextStateForMsg() turns
 * its status code into a pair of file state and message state; before one,
 * isValidFileMsgToProcess() and matchesSelection() judge a message. Nothing is stored here, but
 * the automatic download setting and the network are read afresh on each call, so the same message
 * can get a different answer a moment later.
 */
#include "Classes/filesharing/filestates.h"

#include "Classes/messages/message/mcmsg.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/userdefaults.h"

using FS = MCFileMessageState;

QList<std::int32_t> MCFileMessageStates::supportedMessageTypes() {
    return {std::int32_t(MCMsgType::File), std::int32_t(MCMsgType::Photo), std::int32_t(MCMsgType::Video)};
}

bool MCFileMessageStates::isFileSharingMsg(const MCMsg* message) {
    return message && isSupportedMessageType(message->type());
}

// Outgoing files go PrepareUpload, Upload, CheckAvailability, SendFileUrl, Done. A state outside
// the chain of its direction, Done included, gives None.
MCFileMessageState MCFileMessageStates::getNextFileMessageState(MCFileMessageState state, bool outgoing) {
    if (outgoing) {
        switch (state) {
        case FS::PrepareUpload:
            return FS::Upload;
        case FS::Upload:
            return FS::CheckAvailability;
        case FS::CheckAvailability:
            return FS::SendFileUrl;
        case FS::SendFileUrl:
            return FS::Done;
        default:
            return FS::None;
        }
    }
    switch (state) {
    case FS::HostInfo:
        return FS::Thumbnail;
    case FS::Thumbnail:
        // With automatic download on, the message skips WaitForAccept and goes straight to
        // Download.
        return isFileAutodownloadEnabled() ? FS::Download : FS::WaitForAccept;
    case FS::WaitForAccept:
        return FS::Download;
    case FS::Download:
        return FS::Done;
    default:
        return FS::None;
    }
}

MCMsgState MCFileMessageStates::getMsgStateForNewFileMessageState(MCFileMessageState newState,
                                                                  MCMsgState current, bool outgoing,
                                                                  bool success) {
    // Only a message already in progress can move on: one still in New fails here even when its
    // step succeeded.
    if (!success || current != MCMsgState::InProgress || int(newState) > int(FS::SendFileUrl)) {
        return MCMsgState::Failed;
    }
    const auto done = outgoing ? MCMsgState::Sent : MCMsgState::Received;
    // States with a queue are settled here, so the switch below sees only those without one.
    if (hasQueue(newState)) {
        return MCMsgState::InProgress;
    }
    switch (newState) {
    case FS::Done:
        return done;
    case FS::WaitForAccept:
        return isFileAutodownloadEnabled() ? done : MCMsgState::Received;
    default:
        return MCMsgState::Failed;
    }
}

// For example, an incoming message in progress whose Thumbnail step fails while automatic download
// is off gets WaitForAccept and Received.
FileNextState MCFileMessageStates::getNextStateForMsg(const MCMsg& message, std::int32_t statusCode) {
    FileNextState next;
    next.statusCode = statusCode;
    // The message keeps its file state, so the same step is taken again later.
    if (statusCode == filestatus::RetryLater && message.state() == MCMsgState::InProgress) {
        next.fileState = message.fileMessageState();
        next.msgState = MCMsgState::InProgress;
        return next;
    }
    bool success = filestatus::isSuccess(statusCode);
    // The host's preview only stands in for the file until it is here: without it the file is still
    // fetched (or waits for the user) and gives the thumbnail itself, rather than showing a photo that is
    // whole on the host as failed. A cancel still stops the message.
    if (!success && statusCode != filestatus::Cancelled && !message.isOutgoing() &&
        message.fileMessageState() == MCFileMessageState::Thumbnail) {
        success = true;
    }
    // A failure leaves the file state at the step that failed: a failed Upload gives Upload with
    // Failed.
    next.fileState = success ? getNextFileMessageState(message.fileMessageState(), message.isOutgoing())
                             : message.fileMessageState();
    next.msgState =
        getMsgStateForNewFileMessageState(next.fileState, message.state(), message.isOutgoing(), success);
    return next;
}

bool MCFileMessageStates::isValidFileMsgToProcess(const MCMsg& message, const QDateTime& now) {
    if (!isFileSharingMsg(&message)) {
        return false;
    }
    if (message.state() != MCMsgState::New && message.state() != MCMsgState::InProgress) {
        return false;
    }
    // A retry date holds back every step, not only the availability check: a step that is not ready yet
    // (a file the host still processes, a dropped connection) waits in progress for its date, and taken
    // before it, it would ask the host again at once, round after round.
    const QDateTime retry = message.fileOperationRetryDate();
    if (retry.isValid() && retry > now) {
        return false;
    }
    const FS state = message.fileMessageState();
    // WaitForAccept has no queue of its own; such a message passes only while automatic download
    // can fetch it without the user.
    return hasQueue(state) || (state == FS::WaitForAccept && isFileAutodownloadEnabled());
}

FileSelection MCFileMessageStates::selectionForFileMessageState(MCFileMessageState state) {
    FileSelection selection;
    selection.states = {int(MCMsgState::New), int(MCMsgState::InProgress)};
    if (state == FS::Download && isFileAutodownloadEnabled()) {
        // A message that reached WaitForAccept stands as Received, so without this state the
        // download pass would not find it.
        selection.states.append(int(MCMsgState::Received));
        selection.fileStates = {int(FS::WaitForAccept), int(FS::Download)};
    } else {
        selection.fileStates = {int(state)};
    }
    return selection;
}

// A retry date equal to `now` no longer holds the message back; only a later one does.
bool MCFileMessageStates::matchesSelection(const MCMsg& message, const FileSelection& selection,
                                           const QDateTime& now, const QSet<std::uint64_t>& skip) {
    if (!isFileSharingMsg(&message) || skip.contains(message.localId())) {
        return false;
    }
    const QDateTime retry = message.fileOperationRetryDate();
    return selection.states.contains(int(message.state())) &&
           selection.fileStates.contains(int(message.fileMessageState())) &&
           !(retry.isValid() && retry > now);
}

int MCFileMessageStates::queueLimitForFileMessageState(MCFileMessageState state) {
    return state == FS::Download || state == FS::Upload ? 2 : 1;
}

// Compares enum values, so the order of MCFileMessageState matters: a state inserted between
// HostInfo and SendFileUrl counts as having a queue.
bool MCFileMessageStates::hasQueue(MCFileMessageState state) {
    return int(state) >= int(FS::HostInfo) && int(state) <= int(FS::SendFileUrl) &&
           state != FS::WaitForAccept;
}

int MCFileMessageStates::filesAutodownloadMode() {
    return platform::UserDefaults::standard().integer(kFileAutoacceptPreference, 1);
}

// Both tests are needed: a WiFi network that is not reachable does not count.
bool MCFileMessageStates::isWiFiEnabled() {
    const auto& network = platform::NetworkState::instance();
    return network.isReachable() && network.kind() == platform::NetworkKind::WiFi;
}

// Mode 1 needs WiFi, mode 2 does not look at the network, and any other value turns automatic
// download off.
bool MCFileMessageStates::isFileAutodownloadEnabled() {
    switch (filesAutodownloadMode()) {
    case 1:
        return isWiFiEnabled();
    case 2:
        return true;
    default:
        return false;
    }
}
