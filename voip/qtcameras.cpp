#include "voip/qtcameras.h"

#include "media/qtcamera/qtcamera.h"

namespace voip {

namespace {

constexpr int kMaxFps = 15;
constexpr int kI420 = 4;

class QtCaptureDevice final : public vie::CaptureDevice {
public:
    explicit QtCaptureDevice(media::QtCamera::Info info) : info_(std::move(info)), camera_(info_.id) {}
    ~QtCaptureDevice() override { camera_.stop(); }

    std::string name() const override { return info_.name; }
    std::string uniqueId() const override { return info_.id; }
    std::vector<vie::CaptureCapability> capabilities() const override {
        std::vector<vie::CaptureCapability> out;
        for (const media::CameraSize& s : media::supportedSizes(info_.formats))
            out.push_back(vie::CaptureCapability{s.width, s.height, kMaxFps, 0, kI420});
        return out;
    }
    bool start(const vie::CaptureCapability& capability, FrameCallback onFrame) override {
        // The size to capture at: the capability's own, or the nearest one the camera gives below it.
        const auto sizes = media::supportedSizes(info_.formats);
        const int chosen = media::chooseSize(sizes, capability.width, capability.height);
        if (chosen < 0 || !onFrame)
            return false;
        const int fps = capability.maxFps > 0 ? std::min(capability.maxFps, kMaxFps) : kMaxFps;
        return camera_.start(sizes[size_t(chosen)], fps,
                             [onFrame](const uint8_t* i420, int width, int height, int64_t timeUs) {
                                 vie::VideoFrame frame;
                                 frame.width = width;
                                 frame.height = height;
                                 frame.timestamp = uint32_t(timeUs * 9 / 100);
                                 const size_t bytes = size_t(width) * size_t(height) +
                                                      2 * size_t((width + 1) / 2) * size_t((height + 1) / 2);
                                 frame.i420.assign(i420, i420 + bytes);
                                 onFrame(frame);
                             });
    }
    void stop() override { camera_.stop(); }

private:
    media::QtCamera::Info info_;
    media::QtCamera camera_;
};

} // namespace

std::unique_ptr<vie::CaptureDeviceList> QtCameraList::create() {
    return std::make_unique<QtCameraList>();
}

int QtCameraList::count() const {
    return int(media::QtCamera::list().size());
}

bool QtCameraList::info(int index, std::string& name, std::string& id) const {
    const auto cameras = media::QtCamera::list();
    if (index < 0 || index >= int(cameras.size()))
        return false;
    name = cameras[size_t(index)].name;
    id = cameras[size_t(index)].id;
    return true;
}

std::unique_ptr<vie::CaptureDevice> QtCameraList::open(const std::string& id) {
    for (auto& camera : media::QtCamera::list())
        if (camera.id == id)
            return std::make_unique<QtCaptureDevice>(std::move(camera));
    return nullptr;
}

} // namespace voip
