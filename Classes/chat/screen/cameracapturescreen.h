// The capture screen of "Take photo" and "Record video" in a chat: the camera's picture fills the screen
// over a dark bar with Cancel and the shutter. A photo is taken with the shutter and then used or taken
// again ("Use Photo", "Retake"); a video starts and stops with the shutter, shows its running time and
// stops by itself at kMaxVideoSeconds. What was taken goes to the callbacks; Cancel, Esc and the back
// key leave without anything. The camera runs only while the screen is shown. Main thread.
#pragma once

#include "Classes/chat/camera/chatcamera.h"
#include "platform/foundation/clock.h"
#include "platform/ui/screen.h"

#include <QImage>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace chatscreen {

class CameraCaptureScreen : public platform::ui::Screen {
    Q_OBJECT
public:
    enum class Mode { Photo, Video };
    // The longest video: a longer one would go to the trimmer first, so a recording stops here.
    static constexpr int kMaxVideoSeconds = 61;

    struct Callbacks {
        std::function<void(const QImage& photo)> photoTaken;
        // The recorded file and its length in whole seconds (rounded up), 0 for an empty recording.
        std::function<void(const QString& path, int seconds)> videoRecorded;
        std::function<void()> cancelled;
    };

    CameraCaptureScreen(Mode mode, std::unique_ptr<chatcamera::Camera> camera, QString videoPath,
                        Callbacks callbacks, QWidget* parent = nullptr);
    ~CameraCaptureScreen() override;

    Mode mode() const { return mode_; }
    bool isRecording() const { return recording_; }
    // The photo taken and waiting for Use or Retake, null otherwise.
    const QImage& takenPhoto() const { return taken_; }
    const QImage& lastFrame() const { return frame_; }
    int frameCount() const { return frames_; }

    void shutterClicked();
    void usePhoto();
    void retake();
    void cancel();
    bool goBack() override;

protected:
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void frameArrived(const QImage& frame);
    void startCamera();
    void updateControls();
    void tick();
    void recordingFinished(bool written);
    QRect pictureArea() const;

    Mode mode_;
    std::unique_ptr<chatcamera::Camera> camera_;
    QString videoPath_;
    Callbacks callbacks_;
    QImage frame_;
    QImage taken_;
    int frames_ = 0;
    bool started_ = false;
    bool recording_ = false;
    bool done_ = false;
    QWidget* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* shutter_ = nullptr;
    QPushButton* retake_ = nullptr;
    QPushButton* use_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* waiting_ = nullptr;
    platform::ScopedDelayedCall ticker_;
};

} // namespace chatscreen
