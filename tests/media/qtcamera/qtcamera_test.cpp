// The capture sizes a camera offers and the one chosen for a request, the conversion of its frames
// from their own layouts and strides, and the desktop's camera list (this machine has no camera, so
// the list is empty and nothing can be opened).
#include "media/qtcamera/camerasizes.h"
#include "media/qtcamera/qtcamera.h"
#include "voip/qtcameras.h"

#include <gtest/gtest.h>

#include <vector>

using media::CameraSize;
using media::PixelLayout;
using media::Plane;

TEST(CameraSizes, ARequestTakesTheExactSizeOrTheLargestSmallerOne) {
    const auto sizes = media::cameraCandidateSizes();
    const struct {
        int width, height;
        std::optional<CameraSize> chosen;
    } cases[] = {
        {640, 480, CameraSize{640, 480}}, {800, 600, CameraSize{640, 480}},
        {352, 288, CameraSize{352, 288}}, {400, 300, CameraSize{352, 288}},
        {100, 100, std::nullopt},         {1280, 720, CameraSize{1280, 720}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const int index = media::chooseSize(sizes, c.width, c.height);
        if (!c.chosen) {
            EXPECT_EQ(index, -1);
            continue;
        }
        ASSERT_GE(index, 0);
        EXPECT_EQ(sizes[size_t(index)], *c.chosen);
    }
}

TEST(CameraSizes, ACameraOffersTheCandidatesItsFormatsCanGive) {
    const auto sizes = media::supportedSizes({{640, 480}, {320, 240}});
    EXPECT_EQ(sizes, (std::vector<CameraSize>{{352, 288}, {192, 144}, {480, 360}, {640, 480}}));
    EXPECT_TRUE(media::supportedSizes({{160, 120}}).empty());
}

TEST(CameraFrames, PaddedRowsAreReadByTheirStrides) {
    // A 4x2 NV12 frame whose rows are padded to 8 bytes: the padding must not reach the picture.
    const uint8_t y[16] = {10, 20, 30, 40, 99, 99, 99, 99, 50, 60, 70, 80, 99, 99, 99, 99};
    const uint8_t uv[8] = {100, 200, 110, 210, 99, 99, 99, 99};
    const Plane planes[3] = {{y, 8}, {uv, 8}, {}};
    std::vector<uint8_t> out;
    ASSERT_TRUE(media::convertToI420(PixelLayout::NV12, 4, 2, planes, 4, 2, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 100, 110, 200, 210}));

    // The same picture as padded I420, and scaled down to 2x1.
    const uint8_t u[4] = {100, 110, 99, 99}, v[4] = {200, 210, 99, 99};
    const Plane planar[3] = {{y, 8}, {u, 4}, {v, 4}};
    ASSERT_TRUE(media::convertToI420(PixelLayout::I420, 4, 2, planar, 4, 2, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 100, 110, 200, 210}));
    ASSERT_TRUE(media::convertToI420(PixelLayout::I420, 4, 2, planar, 2, 1, out));
    EXPECT_EQ(out.size(), 4u);

    // A layout that needs two planes, given one.
    const Plane one[3] = {{y, 8}, {}, {}};
    EXPECT_FALSE(media::convertToI420(PixelLayout::NV12, 4, 2, one, 4, 2, out));
}

TEST(CameraFrames, BlueAndRedStayApartInEveryPackedLayout) {
    // One pure blue 2x2 picture in each byte order: luma low, Cb high, Cr low.
    const struct {
        PixelLayout layout;
        uint8_t pixel[4];
    } cases[] = {
        {PixelLayout::BGRA, {255, 0, 0, 255}},
        {PixelLayout::ARGB, {255, 0, 0, 255}},
        {PixelLayout::RGBA, {0, 0, 255, 255}},
        {PixelLayout::ABGR, {255, 255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.layout));
        std::vector<uint8_t> picture;
        for (int i = 0; i < 4; ++i)
            picture.insert(picture.end(), c.pixel, c.pixel + 4);
        const Plane planes[3] = {{picture.data(), 8}, {}, {}};
        std::vector<uint8_t> out;
        ASSERT_TRUE(media::convertToI420(c.layout, 2, 2, planes, 2, 2, out));
        ASSERT_EQ(out.size(), 6u);
        EXPECT_LT(out[0], 60) << "luma";
        EXPECT_GT(out[4], 200) << "Cb";
        EXPECT_LT(out[5], 140) << "Cr";
    }
}

TEST(CameraFrames, AFrameRepeatingTheLastCaptureTimeIsDropped) {
    media::FrameTimeFilter filter;
    EXPECT_TRUE(filter.accept(0));
    EXPECT_FALSE(filter.accept(0));
    EXPECT_TRUE(filter.accept(33333));
    EXPECT_FALSE(filter.accept(33333));
    EXPECT_TRUE(filter.accept(0));
}

TEST(DesktopCameras, WithoutACameraNothingIsListedOrOpened) {
    voip::QtCameraList cameras;
    std::string name, id;
    EXPECT_EQ(cameras.count(), int(media::QtCamera::list().size()));
    if (cameras.count() > 0)
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_FALSE(cameras.info(0, name, id));
    EXPECT_EQ(cameras.open("no-such-camera"), nullptr);
    media::QtCamera camera("no-such-camera");
    EXPECT_FALSE(camera.start({352, 288}, 15, [](const uint8_t*, int, int, int64_t) {}));
}
