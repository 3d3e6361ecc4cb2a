/*
 * Checks the rules that move a file message from step to step and choose which messages are worked
 * on next. getNextStateForMsg turns the current step and an operation's result code into a new
 * file state and message state, and the selection functions then decide whether a message in that
 * state may be taken. Both depend on the automatic download preference and the kind of network,
 * which are shared by the whole process. A test therefore sets them before it asks, and sets them
 * again when the answer should change.
 */
#include "Classes/filesharing/filestates.h"
#include "tests/Classes/filesharing/support.h"

#include <gtest/gtest.h>

using FS = MCFileMessageState;
using sharingtest::fileMessage;

namespace {

// Mode 1 allows automatic download on Wi-Fi only and mode 2 on cellular as well; 0 and 3 leave it
// off. The network is overridden so that results don't depend on the machine running the tests.
void setAutoDownload(int mode, platform::NetworkKind kind = platform::NetworkKind::WiFi) {
    platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, mode);
    platform::NetworkState::instance().setOverride(kind);
}

} // namespace

TEST(FileStates, OutcomesMoveEachDirectionOneStepAndFailOutsideSuccess) {
    sharingtest::AppFolder folder;
    // Needed for the Thumbnail rows: with automatic download off they would end in WaitForAccept
    // instead of Download.
    setAutoDownload(2);
    // The first three fields go in, the last two are expected back. For an upload, 230 still
    // counts as success and moves Upload to CheckAvailability, while 231 fails the message and
    // leaves it at Upload. A failed message keeps the step it failed in, unless that step belongs
    // to the other direction, which gives None.
    struct Case {
        bool outgoing;
        FS from;
        std::int32_t code;
        FS file;
        MCMsgState state;
    } const cases[] = {
        {true, FS::PrepareUpload, 200, FS::Upload, MCMsgState::InProgress},
        {true, FS::Upload, 230, FS::CheckAvailability, MCMsgState::InProgress},
        {true, FS::CheckAvailability, 200, FS::SendFileUrl, MCMsgState::InProgress},
        {true, FS::SendFileUrl, 200, FS::Done, MCMsgState::Sent},
        {true, FS::Upload, 231, FS::Upload, MCMsgState::Failed},
        {true, FS::Upload, 2000, FS::Upload, MCMsgState::Failed},
        {true, FS::HostInfo, 200, FS::None, MCMsgState::Failed}, // a state of the other direction
        {false, FS::HostInfo, 200, FS::Thumbnail, MCMsgState::InProgress},
        {false, FS::Thumbnail, 200, FS::Download, MCMsgState::InProgress},
        // Without the host's preview the file is fetched all the same; a cancel still stops it.
        {false, FS::Thumbnail, 2000, FS::Download, MCMsgState::InProgress},
        {false, FS::Thumbnail, 404, FS::Download, MCMsgState::InProgress},
        {false, FS::Thumbnail, 291, FS::Thumbnail, MCMsgState::Failed},
        {false, FS::Download, 200, FS::Done, MCMsgState::Received},
        {false, FS::Download, 404, FS::Download, MCMsgState::Failed},
        // Not ready yet: the message stays in progress in its step, to be taken again later.
        {true, FS::CheckAvailability, 290, FS::CheckAvailability, MCMsgState::InProgress},
        {false, FS::HostInfo, 290, FS::HostInfo, MCMsgState::InProgress},
    };
    for (const Case& c : cases) {
        const MCMsgPtr message = fileMessage(1, MCMsgType::Photo, c.outgoing, c.from);
        const FileNextState next = MCFileMessageStates::getNextStateForMsg(*message, c.code);
        // The starting state and the code are printed because all rows fail on the same source
        // line.
        EXPECT_EQ(next.fileState, c.file) << int(c.from) << " " << c.code;
        EXPECT_EQ(next.msgState, c.state) << int(c.from) << " " << c.code;
    }
    // An operation that ends while the message is no longer in progress fails it, even on success.
    const MCMsgPtr cancelled = fileMessage(1, MCMsgType::Photo, true, FS::Upload, MCMsgState::Cancelled);
    EXPECT_EQ(MCFileMessageStates::getNextStateForMsg(*cancelled, 200).msgState, MCMsgState::Failed);
    // For a message in progress 290 means waiting in the same step, but a cancelled one must not
    // be kept waiting.
    EXPECT_EQ(MCFileMessageStates::getNextStateForMsg(*cancelled, 290).msgState, MCMsgState::Failed);
}

TEST(FileStates, AutomaticDownloadFollowsModeAndNetwork) {
    sharingtest::AppFolder folder;
    // Mode 3 stands for a value outside the ones that allow downloads: it counts as off, not as
    // more permissive than 2.
    struct Case {
        int mode;
        platform::NetworkKind kind;
        bool enabled;
    } const cases[] = {{0, platform::NetworkKind::WiFi, false},
                       {1, platform::NetworkKind::WiFi, true},
                       {1, platform::NetworkKind::Cellular, false},
                       {2, platform::NetworkKind::Cellular, true},
                       {3, platform::NetworkKind::WiFi, false}};
    for (const Case& c : cases) {
        setAutoDownload(c.mode, c.kind);
        EXPECT_EQ(MCFileMessageStates::isFileAutodownloadEnabled(), c.enabled) << c.mode;
        const MCMsgPtr thumbnailDone = fileMessage(1, MCMsgType::Photo, false, FS::Thumbnail);
        const FileNextState next = MCFileMessageStates::getNextStateForMsg(*thumbnailDone, 200);
        // With automatic download off, the finished thumbnail is a resting point: the message
        // counts as Received and waits for the user, so it doesn't look like a transfer still
        // running.
        EXPECT_EQ(next.fileState, c.enabled ? FS::Download : FS::WaitForAccept);
        EXPECT_EQ(next.msgState, c.enabled ? MCMsgState::InProgress : MCMsgState::Received);
    }
    // Nothing stored: on Wi-Fi only.
    platform::UserDefaults::standard().remove(kFileAutoacceptPreference);
    // This call is here for the cellular override. The mode it stores is removed again by the next
    // line, so the check runs with no preference at all.
    setAutoDownload(1, platform::NetworkKind::Cellular);
    platform::UserDefaults::standard().remove(kFileAutoacceptPreference);
    EXPECT_FALSE(MCFileMessageStates::isFileAutodownloadEnabled());
}

TEST(FileStates, SelectionTakesWaitingDownloadsOnlyWithAutomaticDownloadAndHonoursRetryDates) {
    sharingtest::AppFolder folder;
    // One fixed time is passed to every check, so the retry date can be tested to the exact second
    // without waiting.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const MCMsgPtr waiting = fileMessage(1, MCMsgType::Photo, false, FS::WaitForAccept, MCMsgState::Received);
    setAutoDownload(0);
    EXPECT_FALSE(MCFileMessageStates::matchesSelection(
        *waiting, MCFileMessageStates::selectionForFileMessageState(FS::Download), now, {}));
    EXPECT_FALSE(MCFileMessageStates::isValidFileMsgToProcess(*waiting, now));
    setAutoDownload(2);
    // The Download selection also takes a message that rests in WaitForAccept, so a photo that
    // arrived while automatic download was off is picked up once it is on.
    EXPECT_TRUE(MCFileMessageStates::matchesSelection(
        *waiting, MCFileMessageStates::selectionForFileMessageState(FS::Download), now, {}));
    // The last argument lists message ids to leave out. The waiting message has id 1, so it is
    // passed over although everything else matches.
    EXPECT_FALSE(MCFileMessageStates::matchesSelection(
        *waiting, MCFileMessageStates::selectionForFileMessageState(FS::Download), now, {1}));

    const MCMsgPtr check = fileMessage(2, MCMsgType::Photo, true, FS::CheckAvailability);
    EXPECT_TRUE(MCFileMessageStates::isValidFileMsgToProcess(*check, now));
    // The retry date holds back both ways of choosing a message, the single check and the
    // selection.
    check->setFileOperationRetryDate(now.addSecs(5));
    EXPECT_FALSE(MCFileMessageStates::isValidFileMsgToProcess(*check, now));
    EXPECT_FALSE(MCFileMessageStates::matchesSelection(
        *check, MCFileMessageStates::selectionForFileMessageState(FS::CheckAvailability), now, {}));
    // The limit is inclusive: a message is due at the very moment of its retry date, not only
    // after it.
    EXPECT_TRUE(MCFileMessageStates::isValidFileMsgToProcess(*check, now.addSecs(5)));

    EXPECT_EQ(MCFileMessageStates::queueLimitForFileMessageState(FS::Download), 2);
    EXPECT_EQ(MCFileMessageStates::queueLimitForFileMessageState(FS::Upload), 2);
    EXPECT_EQ(MCFileMessageStates::queueLimitForFileMessageState(FS::HostInfo), 1);
}
