/*
 * Drives ViEWrap over a scripted camera list and checks the status codes it returns, the
 * capability it picks and what reaches the observer, the preview and the call. The list hands out
 * synthetic cameras and counts each one opened in an int the fixture owns, so a test can tell
 * whether a call opened another device. A test installs the list and starts the engine through
 * make(), selects a camera, starts capture, and then steps the camera by hand to push frames
 * through. The last test uses its own wrapper to see what is answered before Init.
 */
#include "voip/viewrap.h"

#include <gtest/gtest.h>

using voip::ViEWrap;

namespace {

// Cameras with given sizes; counts what was opened.
class Cameras : public vie::CaptureDeviceList {
public:
    struct Camera {
        std::string id;
        std::vector<vie::CaptureCapability> caps;
    };
    explicit Cameras(std::vector<Camera> cameras, int* opened)
        : cameras_(std::move(cameras)), opened_(opened) {}
    int count() const override { return int(cameras_.size()); }
    bool info(int index, std::string& name, std::string& id) const override {
        if (index < 0 || index >= count())
            return false;
        name = "Camera " + cameras_[size_t(index)].id;
        id = cameras_[size_t(index)].id;
        return true;
    }
    // An unknown id gives a null device and leaves the count alone, so the counter shows
    // successful opens only.
    std::unique_ptr<vie::CaptureDevice> open(const std::string& id) override {
        for (const auto& c : cameras_)
            if (c.id == id) {
                ++*opened_;
                return std::make_unique<vie::SyntheticCamera>(id, c.caps);
            }
        return nullptr;
    }

private:
    std::vector<Camera> cameras_;
    int* opened_;
};

struct Events : voip::IViEDeviceObserver {
    std::vector<std::string> seen;
    void OnDeviceListChange() override { seen.push_back("list"); }
    void OnCameraListChange() override { seen.push_back("cameras"); }
    void OnCameraAvailabilityChange(bool a, bool b) override {
        // The two flags are printed as digits, so false and true give "available 01".
        seen.push_back("available " + std::to_string(a) + std::to_string(b));
    }
};

struct Screen : vie::ExternalRenderer {
    int frames = 0;
    int FrameSizeChange(unsigned, unsigned, unsigned) override { return 0; }
    // The comma counts the frame first and then returns 0.
    int DeliverFrame(const uint8_t*, int, uint32_t) override { return ++frames, 0; }
};

const vie::CaptureCapability kCif{352, 288, 30}, kQcif{192, 144, 30}, kVga{640, 480, 30};

class ViEWrapTest : public ::testing::Test {
protected:
    // A failed ASSERT here leaves only make(), not the test that called it, so the test would run
    // on with an engine that did not start.
    void make(std::vector<Cameras::Camera> cameras) {
        wrap.SetCameraList(std::make_unique<Cameras>(std::move(cameras), &opened));
        ASSERT_EQ(wrap.Init(), voip::kOk);
    }
    ViEWrap wrap;
    int opened = 0;
};

} // namespace

TEST_F(ViEWrapTest, TheFrontCameraAtTheLargestCallSizeIsChosen) {
    make({{"back", {kVga}}, {"front", {kQcif, kCif, kVga}}});
    int count = 0;
    ASSERT_EQ(wrap.GetCameraCount(&count), voip::kOk);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(wrap.SetCamera(""), voip::kOk);
    // Only the front camera offers 352x288. It also offers 640x480, which is larger but passed
    // over, so the pick is neither the first entry nor simply the biggest.
    EXPECT_EQ(wrap.captureCapability().width, 352);
    EXPECT_EQ(wrap.captureCapability().height, 288);
    // The same camera again allocates nothing.
    const int before = opened;
    EXPECT_EQ(wrap.SetCamera("front"), voip::kOk);
    EXPECT_EQ(opened, before);
    // A camera without a call size gets an empty capability, and cannot be started.
    ASSERT_EQ(wrap.SetCamera("back"), voip::kOk);
    EXPECT_EQ(wrap.captureCapability().width, 0);
    EXPECT_EQ(wrap.captureCapability().rawType, 4);
    EXPECT_EQ(wrap.StartCapture(), voip::kDeviceError);
    EXPECT_EQ(wrap.SetCamera("nowhere"), voip::kDeviceError);
    // The wrapper holds one reference to the engine's frame source while it lives.
    EXPECT_EQ(vie::ViEFrameSource::GetInterface(wrap.engine())->Release(), 1);
}

TEST_F(ViEWrapTest, SwitchingCamerasKeepsThePreviewAndAFailedSwitchKeepsTheOldCamera) {
    // "big" offers 640x480 alone, which is no call size, so switching to it is the switch that
    // must fail.
    make({{"a", {kCif}}, {"b", {kCif}}, {"big", {kVga}}});
    ASSERT_EQ(wrap.SetCamera("a"), voip::kOk);
    ASSERT_EQ(wrap.StartCapture(), voip::kOk);
    const int first = wrap.captureId();
    ASSERT_NE(first, -1);
    // Starting again while running allocates no second device.
    const int before = opened;
    EXPECT_EQ(wrap.StartCapture(), voip::kOk);
    EXPECT_EQ(opened, before);

    Screen preview;
    ASSERT_EQ(wrap.SetPreviewRenderer(&preview), voip::kOk);
    // The cast holds because Cameras::open creates nothing but SyntheticCamera. The frame has
    // reached the preview by the time step() returns, so the count can be checked at once.
    static_cast<vie::SyntheticCamera*>(wrap.engine()->captureDevice(first))->step();
    EXPECT_EQ(preview.frames, 1);

    ASSERT_EQ(wrap.SetCamera("b"), voip::kOk);
    const int second = wrap.captureId();
    EXPECT_NE(second, first);
    // The old device is gone from the engine after the switch, so its id must not be used again.
    EXPECT_EQ(wrap.engine()->captureDevice(first), nullptr);
    static_cast<vie::SyntheticCamera*>(wrap.engine()->captureDevice(second))->step();
    // The renderer was set once, before the switch. The count going from 1 to 2 shows that the
    // wrapper attached it to the new device itself.
    EXPECT_EQ(preview.frames, 2);

    // A refused switch must leave the same capture id and a device that still runs, not a stopped
    // one.
    EXPECT_EQ(wrap.SetCamera("big"), voip::kDeviceError);
    EXPECT_EQ(wrap.captureId(), second);
    EXPECT_TRUE(static_cast<vie::SyntheticCamera*>(wrap.engine()->captureDevice(second))->running());

    EXPECT_EQ(wrap.StopCapture(&preview), voip::kOk);
    EXPECT_EQ(wrap.captureId(), -1);
}

TEST_F(ViEWrapTest, CameraEventsReachTheObserverAndPacketsTheCall) {
    make({{"a", {kCif}}});
    Events events;
    wrap.SetDeviceObserver(&events);
    // Ten codes go in and seven notices come out, compared in order, so some codes must pass
    // without telling the observer.
    for (int code : {900, 1000, 1001, 1002, 1003, 1004, 1006, 1007, 1009, 5})
        wrap.engine()->captureEvent(code);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"list", "available 01", "available 00", "available 11",
                                                     "available 01", "cameras", "cameras"}));

    struct Call : voip::IExternalTransport {
        std::vector<int> kinds;
        bool SendPacket(int kind, int, const void*, int) override { return kinds.push_back(kind), true; }
        void OnRtcpAppData(int, int, unsigned char, unsigned int, const void*, unsigned int) override {}
    } call;
    int channel = -1;
    EXPECT_EQ(wrap.CreateChannel(channel, nullptr), voip::kBadArgument);
    ASSERT_EQ(wrap.CreateChannel(channel, &call), voip::kOk);
    ASSERT_EQ(wrap.SetSendCodec(channel, "vp8", 352, 288, -6), voip::kOk);
    // The refused codec must not spoil the vp8 setting made just before, as StartSend still
    // succeeds on it.
    EXPECT_EQ(wrap.SetSendCodec(channel, "vp9", 352, 288, -6), voip::kFailed);
    ASSERT_EQ(wrap.StartSend(channel), voip::kOk);
    ASSERT_EQ(wrap.SetCamera("a"), voip::kOk);
    ASSERT_EQ(wrap.StartCapture(), voip::kOk);
    // One step carries a frame from the camera to the call's SendPacket before it returns, so the
    // kinds can be read without waiting.
    static_cast<vie::SyntheticCamera*>(wrap.engine()->captureDevice(wrap.captureId()))->step();
    ASSERT_FALSE(call.kinds.empty());
    EXPECT_EQ(call.kinds.front(), 2);
    EXPECT_EQ(wrap.DeleteChannel(channel + 3), voip::kBadArgument);
    EXPECT_EQ(wrap.DeleteChannel(channel), voip::kOk);
}

TEST(ViEWrap, WithoutAnEngineCallsGoOnWithoutVideo) {
    ViEWrap wrap;
    int count = 0;
    EXPECT_EQ(wrap.GetCameraCount(&count), voip::kAbsent);
    EXPECT_EQ(wrap.SetCamera(""), voip::kAbsent);
    // Without an engine the channel calls report success, so a call can proceed with no video,
    // while the camera calls above answer kAbsent.
    EXPECT_EQ(wrap.StartReceive(0), voip::kOk);
    EXPECT_EQ(wrap.StartSend(0), voip::kOk);
    EXPECT_EQ(wrap.ConnectVoiceChannel(0, nullptr, 0), voip::kOk);
    EXPECT_EQ(wrap.ShowCameraSettings("", "", nullptr, 0, 0), voip::kOk);
    // An engine without cameras still starts.
    ASSERT_EQ(wrap.Init(), voip::kOk);
    ASSERT_EQ(wrap.GetCameraCount(&count), voip::kOk);
    EXPECT_EQ(count, 0);
    // With an engine but no cameras the answer is kFailed, distinct from the kAbsent given before
    // Init.
    EXPECT_EQ(wrap.SetCamera(""), voip::kFailed);
}
