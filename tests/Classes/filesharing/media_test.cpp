#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/media/mediatools.h"
#include "Classes/filesharing/screens/fileviewers.h"
#include "Classes/filesharing/uploadoperations.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/filesharing/support.h"
#include "tests/support/testsupport.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>
#include <gtest/gtest.h>

using FS = MCFileMessageState;

namespace {

// A two-second clip made by the system's encoder, with a sine tone as its sound track when asked; the
// test is skipped where there is no encoder.
QString makeClip(const QString& path, bool withSound = false) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        return {};
    }
    QStringList arguments{
        QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-f"),        QStringLiteral("lavfi"),
        QStringLiteral("-i"),        QStringLiteral("testsrc=duration=2:size=320x240:rate=10")};
    if (withSound) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=duration=2") << QStringLiteral("-c:a") << QStringLiteral("aac")
                  << QStringLiteral("-shortest");
    }
    arguments << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-y") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 ? path : QString();
}

// The player of `clip` in a phone-sized window.
filesharing::VideoPlayerScreen* showPlayer(platform::ui::Window& window, const QString& clip) {
    window.resize(360, 640);
    auto* player = new filesharing::VideoPlayerScreen(clip, QStringLiteral("Мария"));
    window.setRootScreen(new platform::ui::NavigationStack(player));
    window.show();
    return player;
}

} // namespace

TEST(MediaModule, VideosGiveFramesAndCopyIntoMP4WithoutTheirOriginalMoving) {
    sharingtest::AppFolder folder;
    const QString clip = makeClip(folder.path(QStringLiteral("clip.mov")));
    if (clip.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    filesharing::MediaTools* tools = filesharing::mediatools();
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->frameAt(clip, 1.0).size(), QSize(320, 240));
    EXPECT_EQ(tools->durationSeconds(clip), 2);
    EXPECT_TRUE(tools->frameAt(folder.path(QStringLiteral("missing.mp4")), 1.0).isNull());

    // A video picked in the chat is prepared: an MP4 copy and a thumbnail, the user's file untouched.
    MCFileSharingManager manager(nullptr, folder.path(QStringLiteral("files.plist")));
    manager.start();
    const MCMsgPtr message = sharingtest::fileMessage(1, MCMsgType::Video, true, FS::PrepareUpload);
    QVariantMap info = message->operationInfo();
    info.insert(kFileVideoURLKey, QUrl::fromLocalFile(clip).toString());
    info.insert(kFileOperationFlagsKey, fileoperationflags::Convert | fileoperationflags::Thumbnail);
    message->setOperationInfo(info);
    manager.processMessage(message);
    QDeadlineTimer deadline(30000);
    while (message->fileMessageState() == FS::PrepareUpload && message->state() != MCMsgState::Failed &&
           !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(message->fileMessageState(), FS::Upload);
    const auto descriptor = filerecords::descriptorOf(*message);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->fileExtension, QStringLiteral("mp4"));
    EXPECT_EQ(descriptor->clipDuration, 2u);
    EXPECT_FALSE(tools->frameAt(descriptor->filePath(), 1.0).isNull());
    // The copy in the app's folder is the user's alone.
    EXPECT_EQ(QFile::permissions(descriptor->filePath()) &
                  ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                    QFileDevice::WriteUser),
              0);
    EXPECT_FALSE(descriptor->getThumbnailPath().isEmpty());
    EXPECT_TRUE(QFile::exists(clip));
}

// The player paints the clip under its own buttons: at the end the replay button lies on top of the last
// frame (a widget of its own window would hide it), a click plays the clip again and the end shows it again.
TEST(MediaModule, AtTheEndTheReplayButtonLiesOverTheLastFrameAndPlaysTheClipAgain) {
    sharingtest::AppFolder folder;
    const QString clip = makeClip(folder.path(QStringLiteral("clip.mp4")));
    if (clip.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    platform::ui::Window window;
    filesharing::VideoPlayerScreen* player = showPlayer(window, clip);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(tivra::test::waitUntil([&] { return player->isReplayShown(); }, 30000)) << round;
        auto* button = player->findChild<QToolButton*>(QStringLiteral("replayButton"));
        ASSERT_TRUE(button);
        const QPoint centre = button->geometry().center();
        EXPECT_EQ(player->childAt(centre), button);
        EXPECT_TRUE(button->isVisible());
        // The test pattern's bars, not black, left of the button.
        const QImage shot = player->grab().toImage();
        const QColor beside = shot.pixelColor(player->width() / 6, player->height() / 2);
        EXPECT_GT(beside.red() + beside.green() + beside.blue(), 90) << round;
        button->click();
        EXPECT_FALSE(player->isReplayShown());
    }
}

// A clip with a sound track plays to its end whether or not the machine has a sound output; without one
// the picture plays alone and the screen says why there is no sound.
TEST(MediaModule, AClipWithSoundPlaysWithOrWithoutASoundOutput) {
    sharingtest::AppFolder folder;
    const QString clip = makeClip(folder.path(QStringLiteral("sound.mp4")), true);
    if (clip.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    platform::ui::Window window;
    filesharing::VideoPlayerScreen* player = showPlayer(window, clip);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return player->isReplayShown(); }, 30000));
    auto* note = player->findChild<QLabel*>(QStringLiteral("videoNoSound"));
    const bool noOutput = QMediaDevices::audioOutputs().isEmpty();
    EXPECT_EQ(note && note->isVisible(), noOutput);
    if (noOutput) {
        EXPECT_EQ(note->text(), QStringLiteral("Нет устройства вывода звука: видео идёт без звука"));
    }
    EXPECT_FALSE(player->findChild<QWidget*>(QStringLiteral("videoPlayError")));
}
