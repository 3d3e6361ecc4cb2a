// The camera behind the chat's "Take photo" and "Record video": the desktop's first camera through the
// camera module (loaded with the first use, so that a start without it loads no Qt Multimedia), or the
// test camera that the environment variable TIVRA_TEST_CAMERA=1 asks for (a moving picture of its own,
// photos only); TIVRA_TEST_CAMERA=none makes a machine with a camera one without. A camera gives its pictures
// as they come, while it runs; a recording goes to an MP4 file. Main thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QtPlugin>
#include <functional>
#include <memory>

namespace chatcamera {

class Camera {
public:
    virtual ~Camera() = default;
    virtual QString name() const = 0;
    // Starts the pictures; false (and none come) when the camera cannot be opened.
    virtual bool start(std::function<void(const QImage& frame)> onFrame) = 0;
    virtual void stop() = 0;
    virtual bool canRecord() const = 0;
    // Records picture and sound into `path` until stopRecording(); `finished` then comes once, with false
    // when nothing usable was written. False at once when no recording can start.
    virtual bool startRecording(const QString& path, std::function<void(bool written)> finished) = 0;
    virtual void stopRecording() = 0;
    // How long the recording under way has run.
    virtual qint64 recordedMs() const = 0;
};

// What the camera module offers.
class CameraModule {
public:
    virtual ~CameraModule() = default;
    virtual bool hasCamera() = 0;
    virtual std::unique_ptr<Camera> openCamera() = 0;
};

// Whether there is a camera to take a photo or video with.
bool cameraAvailable();
// The camera, or null when there is none.
std::unique_ptr<Camera> openCamera();
// Where cameras come from instead (tests); empty functions: the desktop's or the test camera again.
void setCameraSource(std::function<bool()> available, std::function<std::unique_ptr<Camera>()> open);

// The test camera: a picture that changes with every frame (a blue to green gradient with a square that
// moves), given by a timer at 15 frames a second. It records nothing.
class TestCamera final : public QObject, public Camera {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static QImage picture(int frame);

    QString name() const override { return QStringLiteral("Test camera"); }
    bool start(std::function<void(const QImage& frame)> onFrame) override;
    void stop() override;
    bool canRecord() const override { return false; }
    bool startRecording(const QString&, std::function<void(bool)>) override { return false; }
    void stopRecording() override {}
    qint64 recordedMs() const override { return 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::function<void(const QImage&)> onFrame_;
    int timer_ = 0;
    int frame_ = 0;
};

} // namespace chatcamera

#define TIVRA_CAMERA_MODULE_IID "ru.korvel.tivra.CameraModule/1"
Q_DECLARE_INTERFACE(chatcamera::CameraModule, TIVRA_CAMERA_MODULE_IID)
