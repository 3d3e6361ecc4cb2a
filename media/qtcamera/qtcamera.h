// The desktop's cameras over Qt Multimedia, for a call's video capture: the cameras are listed with
// their picture sizes; a started camera runs on a thread of its own ("videoqueue"), and each frame it
// gives is converted from its own layout and strides into NV12 at the size asked for and handed on with
// its measured frame rate and its capture time in microseconds. A started camera that goes away is
// reported gone, and starts again when it is back. Nothing of Qt Multimedia is touched before the first
// listing or start; a machine without a camera lists none.
#pragma once

#include "media/qtcamera/camerasizes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QThread;

namespace media {

class QtCamera {
public:
    struct Info {
        std::string name;
        std::string id;
        std::vector<CameraSize> formats; // the camera's own picture sizes
        bool front = false;              // it faces the user
    };
    // (NV12 without padding, its length, what comes with it, capture time in microseconds)
    using FrameCallback = std::function<void(const uint8_t*, size_t, const CameraFrameInfo&, int64_t)>;
    // The camera went away (false) or is back (true).
    using PresenceCallback = std::function<void(bool)>;

    static std::vector<Info> list();

    explicit QtCamera(std::string id);
    ~QtCamera();
    QtCamera(const QtCamera&) = delete;
    QtCamera& operator=(const QtCamera&) = delete;

    const std::string& id() const { return id_; }
    // false when the camera is gone or does not start.
    bool start(CameraSize size, int maxFps, FrameCallback onFrame, PresenceCallback onPresence = {});
    void stop();
    bool running() const { return running_; }

private:
    struct Session;
    std::string id_;
    std::atomic<bool> running_{false};
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;
    Session* session_ = nullptr; // lives on thread_
};

} // namespace media
