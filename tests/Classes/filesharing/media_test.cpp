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
    // A clip made by the system's encoder; the test is skipped where there is none.
    const QString clip = sharingtest::makeClip(folder.path(QStringLiteral("clip.mov")));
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
    const QString clip = sharingtest::makeClip(folder.path(QStringLiteral("clip.mp4")));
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

// A portrait phone clip, stored sideways with a turn of 90 degrees in its track, plays upright: fitted in
// the portrait screen its picture is higher than wide, as the unturned clip's is wider than high.
TEST(MediaModule, AClipTurnedByItsTrackPlaysUpright) {
    sharingtest::AppFolder folder;
    const QString flat = sharingtest::makeClip(folder.path(QStringLiteral("flat.mp4")));
    const QString turned = sharingtest::makeClip(folder.path(QStringLiteral("turned.mp4")), false, 90);
    if (flat.isEmpty() || turned.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    for (const auto& [clip, upright] : {std::pair{flat, false}, std::pair{turned, true}}) {
        platform::ui::Window window;
        filesharing::VideoPlayerScreen* player = showPlayer(window, clip);
        ASSERT_TRUE(tivra::test::waitUntil([&] { return player->isReplayShown(); }, 30000));
        // The picture's rows at a sixth of the width, left of the replay button.
        const QImage shot = player->grab().toImage();
        int first = -1;
        int last = -1;
        for (int y = 0; y < shot.height(); ++y) {
            const QColor c = shot.pixelColor(shot.width() / 6, y);
            if (c.red() + c.green() + c.blue() > 90) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        ASSERT_GE(first, 0) << clip.toStdString();
        const double height = last - first + 1;
        EXPECT_EQ(height > shot.width(), upright)
            << clip.toStdString() << " " << height << " of " << shot.width();
    }
}

// A clip with a sound track plays to its end whether or not the machine has a sound output; without one
// the picture plays alone and the screen says why there is no sound.
TEST(MediaModule, AClipWithSoundPlaysWithOrWithoutASoundOutput) {
    sharingtest::AppFolder folder;
    const QString clip = sharingtest::makeClip(folder.path(QStringLiteral("sound.mp4")), true);
    if (clip.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    platform::ui::Window window;
    filesharing::VideoPlayerScreen* player = showPlayer(window, clip);
    // A busy machine starves the player's decoding: it may take many times the clip's length to reach
    // the end, which is what is waited for.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return player->isReplayShown(); }, 120000));
    auto* note = player->findChild<QLabel*>(QStringLiteral("videoNoSound"));
    const bool noOutput = QMediaDevices::audioOutputs().isEmpty();
    EXPECT_EQ(note && note->isVisible(), noOutput);
    if (noOutput) {
        EXPECT_EQ(note->text(), QStringLiteral("Нет устройства вывода звука: видео идёт без звука"));
    }
    EXPECT_FALSE(player->findChild<QWidget*>(QStringLiteral("videoPlayError")));
}

// Only a clip whose picture goes into MP4 as it is can be sent: a VP8 WebM, a Theora clip and a damaged
// MP4 are refused before they become messages, an MPEG-4 clip is taken.
TEST(MediaModule, OnlyClipsThatGoIntoMP4CanBeSent) {
    sharingtest::AppFolder folder;
    filesharing::MediaTools* tools = filesharing::mediatools();
    ASSERT_TRUE(tools);
    const QString mp4 = sharingtest::makeClip(folder.path(QStringLiteral("clip.mp4")));
    if (mp4.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    EXPECT_TRUE(tools->canSendAsMp4(mp4));
    const auto encode = [&](const QString& name, const QString& codec) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), mp4,
                      QStringLiteral("-c:v"), codec, QStringLiteral("-y"), folder.path(name)});
        return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 ? folder.path(name) : QString();
    };
    for (const auto& [name, codec] : {std::pair{QStringLiteral("clip.webm"), QStringLiteral("libvpx")},
                                      std::pair{QStringLiteral("clip.ogv"), QStringLiteral("libtheora")}}) {
        const QString clip = encode(name, codec);
        ASSERT_FALSE(clip.isEmpty()) << name.toStdString();
        EXPECT_FALSE(tools->canSendAsMp4(clip)) << name.toStdString();
        EXPECT_GT(tools->durationSeconds(clip), 0) << name.toStdString(); // readable, yet not sendable
    }
    QFile damaged(folder.path(QStringLiteral("damaged.mp4")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    QFile whole(mp4);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    damaged.write(QByteArray::fromHex("00000018") + "ftypmp42" + QByteArray(4096, 'x') +
                  whole.read(200).mid(100));
    damaged.close();
    EXPECT_FALSE(tools->canSendAsMp4(damaged.fileName()));
}

// A clip whose movie index is lost opens the player and says at once that it cannot be played, instead of
// a black picture that tells nothing.
TEST(MediaModule, ABrokenClipSaysItCannotBePlayed) {
    sharingtest::AppFolder folder;
    const QString clip = sharingtest::makeClip(folder.path(QStringLiteral("broken.mp4")));
    if (clip.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype moov = bytes.indexOf("moov");
    ASSERT_GT(moov, 0);
    bytes.replace(moov + 4, bytes.size() - moov - 4, QByteArray(bytes.size() - moov - 4, '\0'));
    file.seek(0);
    file.write(bytes);
    file.close();
    platform::ui::Window window;
    showPlayer(window, clip);
    ASSERT_TRUE(tivra::test::waitUntil(
        [&] { return window.findChild<QWidget*>(QStringLiteral("videoPlayError")) != nullptr; }, 10000));
}
