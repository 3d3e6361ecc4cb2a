/*
 * Connects the system's cameras to the video engine's capture interfaces. The list finds a camera
 * by id and opens it as a capture device with its own backend; starting the device hands that
 * backend two callbacks, one for frames and one for the camera's coming and going. Each frame is
 * checked, converted and passed to the engine while lock_ is held, which is what lets stop()
 * guarantee that no frame follows it.
 */
#include "voip/qtcameras.h"

#include "media/qtcamera/qtcamera.h"
#include "voip/base/logging.h"

#include <chrono>

namespace voip {

namespace {

enum CaptureEvent : int {
    kCameraGone = 1001,
    kCameraAvailable = 1002,
    kCameraAdded = 1004,
    kCameraRemoved = 1005
};

class QtBackend final : public CameraBackend {
public:
    explicit QtBackend(std::string id) : camera_(std::move(id)) {}
    bool start(media::CameraSize size, int maxFps, Frame onFrame, Presence onPresence) override {
        return camera_.start(size, maxFps, std::move(onFrame), std::move(onPresence));
    }
    void stop() override { camera_.stop(); }

private:
    media::QtCamera camera_;
};

} // namespace

CameraCapture::CameraCapture(std::string name, std::string id, std::vector<media::CameraSize> formats,
                             bool front, std::unique_ptr<CameraBackend> backend)
    : name_(std::move(name)), id_(std::move(id)), formats_(std::move(formats)), front_(front),
      backend_(std::move(backend)) {}

CameraCapture::~CameraCapture() {
    // The backend's callbacks capture this, while lock_, onFrame_ and frame_ are declared after
    // backend_ and so are destroyed before it. Stopping here happens while they all still exist.
    backend_->stop();
}

std::vector<vie::CaptureCapability> CameraCapture::capabilities() const {
    std::vector<vie::CaptureCapability> out;
    for (const media::CameraSize& s : media::supportedSizes(formats_, front_))
        out.push_back(vie::CaptureCapability{s.width, s.height, kMaxFps, 0, kNv12});
    return out;
}

bool CameraCapture::start(const vie::CaptureCapability& capability, FrameCallback onFrame) {
    // The preset of the capability's size, or the largest one below it.
    const auto sizes = media::supportedSizes(formats_, front_);
    // The result is an index into sizes, negative if nothing fits. The sizes come from the same
    // call as in capabilities(), so an offered size can be asked for here.
    const int chosen = media::chooseSize(sizes, capability.width, capability.height,
                                         [](const std::string& line) { TLOG(LS_INFO) << line; });
    if (chosen < 0 || !onFrame)
        return false;
    {
        // The callback is in place before the backend starts, so the first frame finds it, and the
        // lock is released by then because incomingFrame takes it too. The time filter is reset so
        // that a new run is not compared with the last one.
        std::lock_guard g(lock_);
        onFrame_ = std::move(onFrame);
        times_ = {};
    }
    // A request for 30 gives 15, 10 stays 10, and 0 or less means the maximum.
    const int fps = capability.maxFps > 0 ? std::min(capability.maxFps, kMaxFps) : kMaxFps;
    return backend_->start(
        sizes[size_t(chosen)], fps,
        [this](const uint8_t* nv12, size_t length, const media::CameraFrameInfo& info, int64_t timeUs) {
            incomingFrame(nv12, length, info, timeUs);
        },
        [this](bool present) { presence(present); });
}

void CameraCapture::stop() {
    // Stopped before the lock is taken, so a frame that is waiting for lock_ cannot hold this call
    // up. Taking the lock then waits out a frame in delivery. Don't call this from the frame
    // callback, which runs with the lock held.
    backend_->stop();
    std::lock_guard g(lock_);
    onFrame_ = nullptr;
}

media::CameraFrameInfo CameraCapture::lastFrameInfo() {
    std::lock_guard g(lock_);
    return lastInfo_;
}

void CameraCapture::incomingFrame(const uint8_t* nv12, size_t length, const media::CameraFrameInfo& info,
                                  int64_t timeUs) {
    std::lock_guard g(lock_);
    if (!onFrame_)
        return;
    // Zero stands for a frame without a capture time; the steady clock fills in.
    if (timeUs == 0)
        timeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    // A refused frame leaves lastInfo_ alone, so it describes the last frame that was delivered.
    if (!times_.accept(timeUs) || !media::nv12ToI420(nv12, length, info.width, info.height, frame_.i420))
        return;
    lastInfo_ = info;
    frame_.width = info.width;
    frame_.height = info.height;
    // Microseconds to 90 kHz ticks: 1000000 gives 90000. Multiplying first keeps the precision,
    // and the cast wraps the value about every 13 hours.
    frame_.timestamp = uint32_t(timeUs * 9 / 100);
    onFrame_(frame_);
}

void CameraCapture::presence(bool present) {
    if (present) {
        raiseEvent(kCameraAdded);
        raiseEvent(kCameraAvailable);
    } else {
        raiseEvent(kCameraGone);
        raiseEvent(kCameraRemoved);
    }
}

std::unique_ptr<vie::CaptureDeviceList> QtCameraList::create() {
    return std::make_unique<QtCameraList>();
}

int QtCameraList::count() const {
    return int(media::QtCamera::list().size());
}

bool QtCameraList::info(int index, std::string& name, std::string& id) const {
    const auto cameras = media::QtCamera::list();
    // The list is asked for again on each call, so an index from an earlier count() may no longer
    // fit. On false, name and id are untouched.
    if (index < 0 || index >= int(cameras.size()))
        return false;
    name = cameras[size_t(index)].name;
    id = cameras[size_t(index)].id;
    return true;
}

std::unique_ptr<vie::CaptureDevice> QtCameraList::open(const std::string& id) {
    for (auto& camera : media::QtCamera::list())
        if (camera.id == id)
            return std::make_unique<CameraCapture>(camera.name, camera.id, camera.formats, camera.front,
                                                   std::make_unique<QtBackend>(camera.id));
    return nullptr;
}

} // namespace voip
