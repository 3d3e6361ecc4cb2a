// The video window of calls: frames of the announced size become its picture, others are refused, and
// the picture is shown kept to its proportions on black.
#include "voip/render/videorenderview.h"

#include "tests/voip/mediafixtures.h"
#include "voip/videoengine/videoengine.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <vector>

namespace {

// A 4x2 I420 frame, left half black and right half white.
std::vector<uint8_t> halves() {
    return {16, 16, 235, 235, 16, 16, 235, 235, 128, 128, 128, 128};
}

// The core's sanitizer builds run their tests without a window system.
bool windowsAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

TEST(VideoRenderView, FramesOfTheAnnouncedSizeBecomeThePicture) {
    if (!windowsAvailable())
        GTEST_SKIP() << "no window system";
    voip::VideoRenderView view;
    auto frame = halves();
    EXPECT_EQ(view.DeliverFrame(frame.data(), int(frame.size()), 0), -1) << "no size announced";
    EXPECT_EQ(view.FrameSizeChange(0, 2, 1), -1);
    ASSERT_EQ(view.FrameSizeChange(4, 2, 1), 0);
    EXPECT_EQ(view.DeliverFrame(frame.data(), int(frame.size()) - 1, 0), -1) << "a short frame";
    ASSERT_EQ(view.DeliverFrame(frame.data(), int(frame.size()), 0), 0);
    const QImage picture = view.lastFrame();
    ASSERT_EQ(picture.size(), QSize(4, 2));
    EXPECT_LT(qGray(picture.pixel(0, 0)), 20);
    EXPECT_GT(qGray(picture.pixel(3, 1)), 235);
}

TEST(VideoRenderView, ThePictureKeepsItsProportionsOnBlack) {
    if (!windowsAvailable())
        GTEST_SKIP() << "no window system";
    voip::VideoRenderView view;
    ASSERT_EQ(view.FrameSizeChange(4, 2, 1), 0);
    auto frame = halves();
    ASSERT_EQ(view.DeliverFrame(frame.data(), int(frame.size()), 0), 0);
    // A 2:1 picture in a square: bands of black above and below.
    QImage target(100, 100, QImage::Format_RGB32);
    view.render(target);
    EXPECT_EQ(target.pixel(50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(50, 90), qRgb(0, 0, 0));
    EXPECT_GT(qGray(target.pixel(95, 50)), 200) << "the white half on the right";
    EXPECT_LT(qGray(target.pixel(5, 50)), 30);
}

// The window is what the video engine draws a call's pictures into: given to a channel as its renderer,
// it shows the pictures that channel receives once they are due.
TEST(VideoRenderView, TheEngineDrawsAChannelsPicturesIntoIt) {
    if (!windowsAvailable())
        GTEST_SKIP() << "no window system";
    struct Wire : vie::Transport {
        vie::VideoEngine* to = nullptr;
        int channel = -1;
        int SendPacket(int, const void* data, int length) override {
            return to->ReceivedPacket(channel, data, length);
        }
        int SendRTCPPacket(int, const void*, int length) override { return length; }
    } wire;
    int64_t now = 1000;
    vie::VideoEngine a, b;
    b.SetClock([&] { return now; });
    a.SetCaptureDeviceList(std::make_unique<testsupport::OneCamera>(vie::CaptureCapability{320, 240, 30}));
    ASSERT_EQ(a.Init(), 0);
    ASSERT_EQ(b.Init(), 0);
    int aChannel = -1, bChannel = -1, captureId = -1;
    ASSERT_EQ(a.CreateChannel(aChannel), 0);
    ASSERT_EQ(b.CreateChannel(bChannel), 0);
    wire.to = &b;
    wire.channel = bChannel;
    ASSERT_EQ(a.RegisterSendTransport(aChannel, &wire), 0);
    ASSERT_EQ(b.StartReceive(bChannel), 0);
    voip::VideoRenderView view;
    ASSERT_EQ(b.AddRenderer(bChannel, &view), 0);
    vie::SyntheticCamera* camera = testsupport::startSending(a, aChannel, "VP8", 160, 120, captureId);
    ASSERT_TRUE(camera);
    camera->step();
    EXPECT_TRUE(view.lastFrame().isNull()) << "not due yet";
    b.DeliverDueFrames();
    EXPECT_EQ(view.lastFrame().size(), QSize(160, 120));
    b.RemoveRenderer(bChannel, &view);
    a.StopCapture(captureId);
}
