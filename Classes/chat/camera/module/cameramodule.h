// The camera module: the desktop's cameras through Qt Multimedia, for photos and videos taken in a chat.
// Loaded on first use (see chatcamera.h).
#pragma once

#include "Classes/chat/camera/chatcamera.h"

#include <QObject>

namespace chatcamera {

class CameraModulePlugin : public QObject, public CameraModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TIVRA_CAMERA_MODULE_IID)
    Q_INTERFACES(chatcamera::CameraModule)
public:
    bool hasCamera() override;
    std::unique_ptr<Camera> openCamera() override;
};

} // namespace chatcamera
