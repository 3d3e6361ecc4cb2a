// The desktop's cameras as the video engine's capture devices: each camera of Qt Multimedia offers the
// call's capture sizes that it can give (at most 15 frames a second, delivered as I420), and a started
// one hands its frames to the engine with a 90 kHz timestamp. The list is read when the engine first asks
// for it; an id that names no camera opens nothing.
#pragma once

#include "voip/videoengine/capture.h"

#include <memory>

namespace voip {

class QtCameraList final : public vie::CaptureDeviceList {
public:
    static std::unique_ptr<vie::CaptureDeviceList> create();

    int count() const override;
    bool info(int index, std::string& name, std::string& id) const override;
    std::unique_ptr<vie::CaptureDevice> open(const std::string& id) override;
};

} // namespace voip
