// The desktop's cameras as the video engine's capture devices. A camera offers the sizes of the capture
// presets it supports (at most 15 frames a second each); started at a size, it delivers NV12 frames with
// their measured frame rate, which the capture turns into I420 for the engine with a 90 kHz timestamp,
// dropping a frame of the wrong length or one that repeats the previous capture time. A camera that goes
// away mid-call is reported gone and removed (events 1001 and 1005), and added and available again when
// it is back (1004 and 1002), when its frames resume. The list is read when the engine first asks for it;
// an id that names no camera opens nothing.
#pragma once

#include "media/qtcamera/camerasizes.h"
#include "voip/videoengine/capture.h"

#include <functional>
#include <memory>
#include <mutex>

namespace voip {

// The system's side of one camera (Qt Multimedia's, or a test's).
class CameraBackend {
public:
    using Frame =
        std::function<void(const uint8_t* nv12, size_t length, const media::CameraFrameInfo&, int64_t)>;
    using Presence = std::function<void(bool present)>;
    virtual ~CameraBackend() = default;
    virtual bool start(media::CameraSize size, int maxFps, Frame onFrame, Presence onPresence) = 0;
    virtual void stop() = 0;
};

class CameraCapture final : public vie::CaptureDevice {
public:
    static constexpr int kMaxFps = 15;
    static constexpr int kNv12 = 11; // the raw type of the capabilities

    CameraCapture(std::string name, std::string id, std::vector<media::CameraSize> formats, bool front,
                  std::unique_ptr<CameraBackend> backend);
    ~CameraCapture() override;

    std::string name() const override { return name_; }
    std::string uniqueId() const override { return id_; }
    std::vector<vie::CaptureCapability> capabilities() const override;
    bool start(const vie::CaptureCapability& capability, FrameCallback onFrame) override;
    void stop() override;
    // What came with the last frame.
    media::CameraFrameInfo lastFrameInfo();

private:
    void incomingFrame(const uint8_t* nv12, size_t length, const media::CameraFrameInfo& info,
                       int64_t timeUs);
    void presence(bool present);

    std::string name_, id_;
    std::vector<media::CameraSize> formats_;
    bool front_;
    std::unique_ptr<CameraBackend> backend_;
    std::mutex lock_; // the callback and what frames leave behind
    FrameCallback onFrame_;
    media::FrameTimeFilter times_;
    media::CameraFrameInfo lastInfo_;
    vie::VideoFrame frame_;
};

class QtCameraList final : public vie::CaptureDeviceList {
public:
    static std::unique_ptr<vie::CaptureDeviceList> create();

    int count() const override;
    bool info(int index, std::string& name, std::string& id) const override;
    std::unique_ptr<vie::CaptureDevice> open(const std::string& id) override;
};

} // namespace voip
