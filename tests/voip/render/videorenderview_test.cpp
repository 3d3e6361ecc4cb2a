// The video window of calls: frames of the announced size become its picture, others are refused, and
// the picture is shown kept to its proportions on black.
#include "voip/render/videorenderview.h"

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
