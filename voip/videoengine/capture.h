// Cameras for the video engine: a capture device gives I420 frames (unpadded) at a capability it was
// started with, on its own thread, and reports events (900 the list changed, 1000-1009 availability and
// changes, as the call library reads them). The devices come from the factory the app installs; a
// synthetic device makes a moving test picture and is stepped by its owner, one frame per step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vie {

struct CaptureCapability {
    int width = 0;
    int height = 0;
    int maxFps = 0;
    int expectedDelay = 0;
    int rawType = 0; // 4: I420
    int codecType = 0;
    bool interlaced = false;
};

struct VideoFrame {
    int width = 0;
    int height = 0;
    uint32_t timestamp = 0; // 90 kHz
    std::vector<uint8_t> i420;
};

class CaptureObserver {
public:
    virtual ~CaptureObserver() = default;
    virtual void onCaptureEvent(int code) = 0;
};

class CaptureDevice {
public:
    using FrameCallback = std::function<void(const VideoFrame&)>;
    virtual ~CaptureDevice() = default;
    virtual std::string name() const = 0;
    virtual std::string uniqueId() const = 0;
    virtual std::vector<CaptureCapability> capabilities() const = 0;
    virtual bool start(const CaptureCapability& capability, FrameCallback onFrame) = 0;
    virtual void stop() = 0;
    // Set when the peer has no video engine; the device may then save its effort.
    virtual void setPeerWithoutVideo(bool value) { peerWithoutVideo_ = value; }
    bool peerWithoutVideo() const { return peerWithoutVideo_; }
    // Where the device's events go (the engine's capture observer); from any thread.
    void setEventCallback(std::function<void(int)> callback) {
        std::lock_guard g(eventLock_);
        onEvent_ = std::move(callback);
    }

protected:
    void raiseEvent(int code) {
        std::function<void(int)> callback;
        {
            std::lock_guard g(eventLock_);
            callback = onEvent_;
        }
        if (callback)
            callback(code);
    }

private:
    bool peerWithoutVideo_ = false;
    std::mutex eventLock_;
    std::function<void(int)> onEvent_;
};

// The cameras there are.
class CaptureDeviceList {
public:
    virtual ~CaptureDeviceList() = default;
    virtual int count() const = 0;
    virtual bool info(int index, std::string& name, std::string& id) const = 0;
    virtual std::unique_ptr<CaptureDevice> open(const std::string& id) = 0;
};

// A camera that draws a moving gradient with a bright square; each step() makes one frame.
class SyntheticCamera final : public CaptureDevice {
public:
    SyntheticCamera(std::string id, std::vector<CaptureCapability> capabilities);
    std::string name() const override { return "Test camera " + id_; }
    std::string uniqueId() const override { return id_; }
    std::vector<CaptureCapability> capabilities() const override { return capabilities_; }
    bool start(const CaptureCapability& capability, FrameCallback onFrame) override;
    void stop() override;
    bool running();
    void step();
    // The picture it would make for frame n.
    static VideoFrame picture(int width, int height, int n);

private:
    std::string id_;
    std::vector<CaptureCapability> capabilities_;
    std::mutex lock_;
    CaptureCapability running_;
    FrameCallback onFrame_;
    int frame_ = 0;
};

} // namespace vie
