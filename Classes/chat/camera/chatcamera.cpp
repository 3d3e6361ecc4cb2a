/*
 * Answers whether a camera exists and opens one, choosing between three sources in a fixed order:
 * functions set by setCameraSource(), the environment variable, and the module loaded from a
 * plugin. Both questions walk that order alike, so they agree as long as the source stays the
 * same. The test camera at the end draws its own frames and hands them over from a QObject timer,
 * so it needs a running event loop.
 */
#include "Classes/chat/camera/chatcamera.h"

#include "platform/services/appmodules.h"

#include <QPainter>
#include <QTimerEvent>

namespace chatcamera {

namespace {

struct Source {
    std::function<bool()> available;
    std::function<std::unique_ptr<Camera>()> open;
};

// A function-local static is built at the first call, so the replacement functions can be set at
// any time without depending on the order in which globals start.
Source& source() {
    static Source s;
    return s;
}

// "1": the test camera; "none": no camera, whatever the desktop has.
QString testCameraAsked() {
    return qEnvironmentVariable("TIVRA_TEST_CAMERA");
}

// Tries the plugin once per process and remembers the outcome. A failed load is remembered as null
// too, so later calls neither retry nor repeat the warning.
CameraModule* module() {
    static bool tried = false;
    static CameraModule* loaded = nullptr;
    if (!tried) {
        tried = true;
        // Qt Multimedia's other back end cannot start here without its plugins.
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
            // Has to be set before the plugin pulls in Qt Multimedia. A value that the user has
            // set already wins.
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        }
        QString error;
        loaded = qobject_cast<CameraModule*>(
            platform::services::loadAppModule(QStringLiteral("tivra_camera.so"), &error));
        if (!loaded) {
            qWarning("tivra: cameras cannot be used: %s", qPrintable(error));
        }
    }
    return loaded;
}

} // namespace

bool cameraAvailable() {
    // Each replacement function is tested by itself here and in openCamera().
    if (source().available) {
        return source().available();
    }
    if (!testCameraAsked().isEmpty()) {
        // Any value but "none" counts as the test camera, so "0" turns it on as well.
        return testCameraAsked() != QLatin1String("none");
    }
    CameraModule* m = module();
    return m && m->hasCamera();
}

std::unique_ptr<Camera> openCamera() {
    if (source().open) {
        return source().open();
    }
    if (!testCameraAsked().isEmpty()) {
        return testCameraAsked() != QLatin1String("none") ? std::make_unique<TestCamera>() : nullptr;
    }
    CameraModule* m = module();
    return m && m->hasCamera() ? m->openCamera() : nullptr;
}

void setCameraSource(std::function<bool()> available, std::function<std::unique_ptr<Camera>()> open) {
    source() = {std::move(available), std::move(open)};
}

QImage TestCamera::picture(int frame) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, kWidth, kHeight);
    gradient.setColorAt(0, QColor(0x10, 0x30, 0xD0));
    gradient.setColorAt(1, QColor(0x30, 0xC0, 0x40));
    p.fillRect(image.rect(), gradient);
    const int side = 120;
    // The remainder keeps the square inside the picture: x runs below 640 - 120 = 520 and y below
    // 360. At frame 65 x is back at 0 while y is 325, so the two do not wrap together.
    const int x = (frame * 8) % (kWidth - side);
    const int y = (frame * 5) % (kHeight - side);
    p.fillRect(QRect(x, y, side, side), QColor(0xFF, 0xF4, 0xD6));
    return image;
}

// A second start only swaps the receiver and keeps the running timer. The frame counter is not
// reset, so the pictures go on where they were after a stop.
bool TestCamera::start(std::function<void(const QImage& frame)> onFrame) {
    onFrame_ = std::move(onFrame);
    if (!timer_) {
        // Integer division gives 66 ms between frames.
        timer_ = startTimer(1000 / 15);
    }
    return true;
}

void TestCamera::stop() {
    if (timer_) {
        killTimer(timer_);
        timer_ = 0;
    }
    onFrame_ = nullptr;
}

void TestCamera::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_ || !onFrame_) {
        return;
    }
    onFrame_(picture(frame_++));
}

} // namespace chatcamera
