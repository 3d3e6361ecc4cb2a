/*
 * Implements the camera interface on Qt Multimedia: the plugin looks up the default video input
 * and wraps it in a capture session. Frames travel from the camera through the session into a
 * video sink and from there, as images, to the receiver given to start(). A recorder and a
 * microphone join the session only for a recording and leave it in finish(). The camera has to be
 * started and active before a recording can begin.
 */
#include "Classes/chat/camera/module/cameramodule.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace chatcamera {

namespace {

// The default camera in a capture session with a sink for the viewfinder and, while recording, the
// default microphone and a recorder.
class DesktopCamera final : public Camera {
public:
    // The sink is both sender and context of the connection, so the lambda that uses this goes
    // when the sink does. Frames are converted to images only while a receiver is set, which
    // spares the conversion after stop().
    explicit DesktopCamera(const QCameraDevice& device) : device_(device), camera_(device) {
        session_.setCamera(&camera_);
        session_.setVideoSink(&sink_);
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
            if (onFrame_ && frame.isValid()) {
                onFrame_(frame.toImage());
            }
        });
    }
    ~DesktopCamera() override {
        stopRecording();
        camera_.stop();
    }

    QString name() const override { return device_.description(); }

    // The answer covers only errors known when start() of the camera returns; one that comes later
    // is not reported to the caller.
    bool start(std::function<void(const QImage& frame)> onFrame) override {
        onFrame_ = std::move(onFrame);
        camera_.start();
        return camera_.error() == QCamera::NoError;
    }

    void stop() override {
        onFrame_ = nullptr;
        camera_.stop();
    }

    bool canRecord() const override { return true; }

    // Refuses while another recording is held or the camera is not active. The outcome reaches the
    // caller through finished, by way of finish(), when the recorder reports that it has stopped.
    bool startRecording(const QString& path, std::function<void(bool written)> finished) override {
        if (recorder_ || !camera_.isActive()) {
            return false;
        }
        recorder_ = std::make_unique<QMediaRecorder>();
        // Without a microphone audio_ stays null and the recording has pictures only.
        if (!QMediaDevices::defaultAudioInput().isNull()) {
            audio_ = std::make_unique<QAudioInput>();
            session_.setAudioInput(audio_.get());
        }
        session_.setRecorder(recorder_.get());
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setVideoCodec(QMediaFormat::VideoCodec::H264);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        recorder_->setMediaFormat(format);
        recorder_->setQuality(QMediaRecorder::NormalQuality);
        recorder_->setOutputLocation(QUrl::fromLocalFile(path));
        finished_ = std::move(finished);
        failed_ = false;
        // Both handlers are connected before record(), so an error raised during that call is
        // already in failed_ when the result is returned.
        QObject::connect(recorder_.get(), &QMediaRecorder::errorOccurred, recorder_.get(),
                         [this] { failed_ = true; });
        QObject::connect(recorder_.get(), &QMediaRecorder::recorderStateChanged, recorder_.get(),
                         [this](QMediaRecorder::RecorderState state) {
                             if (state == QMediaRecorder::StoppedState) {
                                 finish();
                             }
                         });
        recorder_->record();
        return !failed_;
    }

    // Only asks the recorder to stop. The file is to be used once finished has come, not when this
    // returns.
    void stopRecording() override {
        if (recorder_) {
            recorder_->stop();
        }
    }

    qint64 recordedMs() const override { return recorder_ ? recorder_->duration() : 0; }

private:
    // Runs when the recorder reaches the stopped state. The callback and the duration are taken
    // before the recorder is let go, and the callback is called last: by then recorder_ is null,
    // so the receiver may start another recording from inside it. A run without an error but with
    // a duration of 0 still counts as not written.
    void finish() {
        auto finished = std::move(finished_);
        const bool written = !failed_ && recorder_ && recorder_->duration() > 0;
        session_.setRecorder(nullptr);
        session_.setAudioInput(nullptr);
        // The recorder may be the sender of this call: it goes once the call is over.
        recorder_.release()->deleteLater();
        audio_.reset();
        if (finished) {
            finished(written);
        }
    }

    QCameraDevice device_;
    // Declared before the session, sink, recorder and microphone, and so destroyed after them,
    // since members go in reverse order.
    QCamera camera_;
    QMediaCaptureSession session_;
    QVideoSink sink_;
    std::unique_ptr<QMediaRecorder> recorder_;
    std::unique_ptr<QAudioInput> audio_;
    std::function<void(const QImage&)> onFrame_;
    std::function<void(bool)> finished_;
    bool failed_ = false;
};

} // namespace

bool CameraModulePlugin::hasCamera() {
    // Asks the system each time, so a camera plugged in or pulled out later is noticed.
    return !QMediaDevices::videoInputs().isEmpty();
}

std::unique_ptr<Camera> CameraModulePlugin::openCamera() {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        return nullptr;
    }
    return std::make_unique<DesktopCamera>(device);
}

} // namespace chatcamera
