// The capture sizes a camera offers and the one chosen for a request, the conversion of its frames
// from their own layouts and strides, and the desktop's camera list (this machine has no camera, so
// the list is empty and nothing can be opened).
#include "media/qtcamera/camerasizes.h"
#include "media/qtcamera/qtcamera.h"
#include "voip/qtcameras.h"
#include "voip/videoengine/videoengine.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using media::CameraSize;
using media::PixelLayout;
using media::Plane;

TEST(CameraSizes, ThePresetsSizesFollowTheCameraClassAndWhetherItFacesTheUser) {
    using P = media::CameraPreset;
    const struct {
        P preset;
        int cameraClass;
        bool front;
        CameraSize size;
    } cases[] = {
        {P::High, 5, false, {1920, 1080}},      {P::High, 3, false, {1280, 720}},
        {P::High, 0, false, {640, 480}},        {P::High, 5, true, {640, 480}},
        {P::Medium, 0, false, {480, 360}},      {P::Low, 5, false, {192, 144}},
        {P::Size640x480, 0, false, {640, 480}}, {P::Size1280x720, 3, false, {1280, 720}},
        {P::Size1280x720, 2, false, {}},        {P::Size1920x1080, 2, false, {}},
        {P::Size352x288, 0, false, {}},         {P::Size352x288, 3, true, {352, 288}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::presetSize(c.preset, c.cameraClass, c.front), c.size)
            << int(c.preset) << " class " << c.cameraClass;
    EXPECT_EQ(media::cameraClass({{1920, 1080}, {640, 480}}), 5);
    EXPECT_EQ(media::cameraClass({{1280, 720}}), 3);
}

TEST(CameraSizes, ACameraOffersThePresetsItsFormatsCanGiveInTheirOrder) {
    const std::vector<CameraSize> hdWebcam = {{1280, 720}, {640, 480}};
    EXPECT_EQ(
        media::supportedSizes(hdWebcam),
        (std::vector<CameraSize>{{352, 288}, {192, 144}, {480, 360}, {1280, 720}, {640, 480}, {1280, 720}}));
    EXPECT_EQ(
        media::supportedSizes(hdWebcam, true),
        (std::vector<CameraSize>{{352, 288}, {192, 144}, {480, 360}, {640, 480}, {640, 480}, {1280, 720}}));
    EXPECT_EQ(media::supportedSizes({{1920, 1080}}).size(), 7u);
    EXPECT_TRUE(media::supportedSizes({{160, 120}}).empty());
}

TEST(CameraSizes, ARequestTakesTheExactSizeOrTheLargestSmallerOne) {
    const auto sizes = media::supportedSizes({{1920, 1080}});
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
    // What the walk tells: every preset it looks at, and each better size it finds.
    std::vector<std::string> log;
    EXPECT_EQ(media::chooseSize({{352, 288}, {192, 144}, {480, 360}}, 400, 300,
                                [&](const std::string& line) { log.push_back(line); }),
              0);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "check preset 352.000000 x 288.000000", "found possible size 352.000000 x 288.000000",
                       "check preset 192.000000 x 144.000000", "check preset 480.000000 x 360.000000"}));
}

TEST(CameraFrames, TheFrameRateIsMeasuredOverTheLastSecond) {
    media::FrameRateMeter meter;
    int64_t t = 0;
    for (int i = 0; i < 45; ++i, t += 66667)
        meter.add(t);
    EXPECT_EQ(meter.frameRate(), 15);
    EXPECT_NEAR(meter.videoFrameRate(), 15, 0.01);
    // Faster: the rate follows within a second or two.
    for (int i = 0; i < 60; ++i, t += 33334)
        meter.add(t);
    EXPECT_EQ(meter.frameRate(), 30);
    // After a pause of two seconds a frame finds itself alone in its second.
    meter.add(t + 2000000);
    EXPECT_NEAR(meter.videoFrameRate(), 15.5, 0.05) << "halfway from 30 to 1";
}

TEST(CameraFrames, RotationFollowsTheDevicesOrientationAndStartsAtNinety) {
    using O = media::DeviceOrientation;
    const struct {
        O orientation;
        int current, expected;
    } cases[] = {{O::Portrait, 0, 90},        {O::PortraitUpsideDown, 90, 270},
                 {O::LandscapeLeft, 90, 180}, {O::LandscapeRight, 90, 0},
                 {O::FaceUp, 180, 180},       {O::FaceDown, 270, 270},
                 {O::Unknown, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(media::rotationFor(c.orientation, c.current), c.expected) << int(c.orientation);
    EXPECT_EQ(media::CameraFrameInfo{}.rotation, 90);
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
    EXPECT_FALSE(
        camera.start({352, 288}, 15, [](const uint8_t*, size_t, const media::CameraFrameInfo&, int64_t) {}));
}

namespace {

// The system's side of a camera, driven by the test: frames as the camera's thread would give them, and
// the camera unplugged and back.
struct FakeBackend : voip::CameraBackend {
    media::CameraSize startedAt;
    Frame onFrame;
    Presence onPresence;
    bool start(media::CameraSize size, int, Frame frame, Presence presence) override {
        startedAt = size;
        onFrame = std::move(frame);
        onPresence = std::move(presence);
        return true;
    }
    void stop() override { onFrame = nullptr; }
};

struct FakeCameras : vie::CaptureDeviceList {
    FakeBackend* backend =
        nullptr; // of the first opened: the allocated one (the engine opens others to list)
    int count() const override { return 1; }
    bool info(int, std::string& name, std::string& id) const override {
        name = "Webcam", id = "webcam";
        return true;
    }
    std::unique_ptr<vie::CaptureDevice> open(const std::string&) override {
        auto b = std::make_unique<FakeBackend>();
        if (!backend)
            backend = b.get();
        return std::make_unique<voip::CameraCapture>("Webcam", "webcam", std::vector<CameraSize>{{1280, 720}},
                                                     false, std::move(b));
    }
};

struct Events : vie::CaptureObserver {
    std::vector<int> codes;
    void onCaptureEvent(int code) override { codes.push_back(code); }
};

struct Preview : vie::ExternalRenderer {
    std::vector<std::vector<uint8_t>> frames;
    int FrameSizeChange(unsigned, unsigned, unsigned) override { return 0; }
    int DeliverFrame(const uint8_t* buffer, int size, uint32_t) override {
        frames.emplace_back(buffer, buffer + size);
        return 0;
    }
};

} // namespace

// Through the video engine: the camera's capabilities are its presets in NV12; its NV12 frames reach the
// engine as I420 (none of the wrong length, none repeating a capture time); unplugged mid-call it is
// reported gone and removed, and once back, added and available, with its frames flowing again.
TEST(DesktopCameras, FramesArriveAsNv12AndAVanishingCameraIsReportedAndComesBack) {
    auto owned = std::make_unique<FakeCameras>();
    FakeCameras* cameras = owned.get();
    vie::VideoEngine engine;
    engine.SetCaptureDeviceList(std::move(owned));
    ASSERT_EQ(engine.Init(), 0);
    Events events;
    engine.RegisterCaptureObserver(&events);
    int id = -1;
    ASSERT_EQ(engine.AllocateCaptureDevice("webcam", id), 0);
    ASSERT_EQ(engine.NumberOfCapabilities("webcam"), 6);
    vie::CaptureCapability cap;
    ASSERT_EQ(engine.GetCaptureCapability("webcam", 3, cap), 0);
    EXPECT_EQ(cap.width, 1280) << "High on an HD camera";
    EXPECT_EQ(cap.rawType, voip::CameraCapture::kNv12);
    EXPECT_EQ(cap.maxFps, 15);
    Preview preview;
    ASSERT_EQ(engine.AddRenderer(id, &preview), 0);
    ASSERT_EQ(engine.StartCapture(id, {800, 600, 15}), 0);
    FakeBackend& camera = *cameras->backend;
    EXPECT_EQ(camera.startedAt, (CameraSize{640, 480}));

    // A 640x480 NV12 frame: luma 50, U 100 and V 200 interleaved.
    std::vector<uint8_t> nv12(640 * 480 * 3 / 2, 50);
    for (size_t i = 640 * 480; i < nv12.size(); i += 2)
        nv12[i] = 100, nv12[i + 1] = 200;
    const media::CameraFrameInfo info{640, 480, 15, 90};
    camera.onFrame(nv12.data(), nv12.size(), info, 1000);
    camera.onFrame(nv12.data(), nv12.size(), info, 1000);     // the same capture time
    camera.onFrame(nv12.data(), nv12.size() - 2, info, 2000); // a short frame
    ASSERT_EQ(preview.frames.size(), 1u);
    const auto& i420 = preview.frames[0];
    ASSERT_EQ(i420.size(), nv12.size());
    EXPECT_EQ(i420[0], 50);
    EXPECT_EQ(i420[640 * 480], 100) << "U plane";
    EXPECT_EQ(i420[640 * 480 + 320 * 240], 200) << "V plane";

    camera.onPresence(false);
    EXPECT_EQ(events.codes, (std::vector<int>{1001, 1005}));
    camera.onPresence(true);
    EXPECT_EQ(events.codes, (std::vector<int>{1001, 1005, 1004, 1002}));
    camera.onFrame(nv12.data(), nv12.size(), info, 3000);
    EXPECT_EQ(preview.frames.size(), 2u);
    engine.StopCapture(id);
    engine.ReleaseCaptureDevice(id);
}
