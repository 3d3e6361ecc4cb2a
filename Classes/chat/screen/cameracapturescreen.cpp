/*
 * Runs a camera preview and turns it into one result: a photo, a recorded video or a cancellation.
 * Frames from the camera land in frame_ and are painted; in photo mode the shutter freezes one
 * into taken_, which is then used or dropped, while in video mode it starts and stops a recording
 * whose end is reported back through a callback. The flag done_ is set once a result is settled
 * and keeps a second one from being delivered. Whatever changes the state calls updateControls,
 * which derives the visible controls from taken_, recording_ and frames_ and lays them out again.
 */
#include "Classes/chat/screen/cameracapturescreen.h"

#include "Classes/uikit/strings/localization.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <cmath>

using uikit::loc;

namespace chatscreen {

namespace {

// The bar takes this height off the bottom of the picture, and its buttons are centred in it, so
// it has to stay larger than the shutter: (96 - 64) / 2 leaves 16 pixels above and below.
constexpr int kBarHeight = 96;
constexpr int kShutterSide = 64;

QString shutterStyle(bool recording) {
    // A radius of half the side, 32 of 64, makes the square button a circle. The first arg fills
    // %1, and the two-string arg then fills %2 and %3 together.
    return QStringLiteral("QPushButton { border-radius: %1px; border: 5px solid #D8DDE3; background: %2; }"
                          "QPushButton:pressed { background: %3; }")
        .arg(kShutterSide / 2)
        .arg(recording ? QStringLiteral("#E0362C") : QStringLiteral("#FFFFFF"),
             recording ? QStringLiteral("#B52A22") : QStringLiteral("#C9D3DE"));
}

QPushButton* barButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 17px; border: none; "
                                         "padding: 8px 12px; } QPushButton:pressed { color: #9DB8D6; }"));
    return button;
}

// Cuts off the part below a second and pads both fields to two digits: 75400 ms gives 75 s and so
// "01:15".
QString clock(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

CameraCaptureScreen::CameraCaptureScreen(Mode mode, std::unique_ptr<chatcamera::Camera> camera,
                                         QString videoPath, Callbacks callbacks, QWidget* parent)
    : Screen(parent), mode_(mode), camera_(std::move(camera)), videoPath_(std::move(videoPath)),
      callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("cameraCapture"));
    setHidesTabBar(true);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("cameraBar"));
    bar_->setAutoFillBackground(true);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Window, QColor(0x16, 0x1B, 0x22));
    bar_->setPalette(barPalette);

    cancel_ = barButton(loc(QStringLiteral("Cancel")), QStringLiteral("cameraCancel"), bar_);
    connect(cancel_, &QPushButton::clicked, this, &CameraCaptureScreen::cancel);
    retake_ = barButton(loc(QStringLiteral("Retake")), QStringLiteral("cameraRetake"), bar_);
    connect(retake_, &QPushButton::clicked, this, &CameraCaptureScreen::retake);
    use_ = barButton(loc(QStringLiteral("Use Photo")), QStringLiteral("cameraUsePhoto"), bar_);
    connect(use_, &QPushButton::clicked, this, &CameraCaptureScreen::usePhoto);

    shutter_ = new QPushButton(bar_);
    shutter_->setObjectName(QStringLiteral("cameraShutter"));
    shutter_->setFixedSize(kShutterSide, kShutterSide);
    shutter_->setCursor(Qt::PointingHandCursor);
    connect(shutter_, &QPushButton::clicked, this, &CameraCaptureScreen::shutterClicked);

    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("cameraTime"));
    time_->setAlignment(Qt::AlignCenter);
    time_->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: rgba(0,0,0,120); border-radius: 6px; "
                       "font-size: 17px; padding: 2px 10px; }"));
    waiting_ = new QLabel(loc(QStringLiteral("_camera_starting")), this);
    waiting_->setObjectName(QStringLiteral("cameraWaiting"));
    waiting_->setAlignment(Qt::AlignCenter);
    waiting_->setWordWrap(true);
    waiting_->setStyleSheet(QStringLiteral("QLabel { color: #C9D3DE; font-size: 15px; }"));
    // Has to stay last, because it touches every control created above, and the layout it triggers
    // does too.
    updateControls();
}

// Covers a screen that is destroyed without having disappeared first. The frame callback checks
// its own pointer to the screen, so a late frame does no harm.
CameraCaptureScreen::~CameraCaptureScreen() {
    if (camera_) {
        camera_->stop();
    }
}

void CameraCaptureScreen::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    startCamera();
}

void CameraCaptureScreen::viewDidDisappear(bool animated) {
    Screen::viewDidDisappear(animated);
    // The recording is ended before the camera under it is stopped. Clearing started_ afterwards
    // lets the next viewWillAppear start the camera again.
    if (recording_ && camera_) {
        camera_->stopRecording();
    }
    if (camera_) {
        camera_->stop();
    }
    started_ = false;
}

void CameraCaptureScreen::startCamera() {
    if (started_ || !camera_) {
        return;
    }
    // The camera may still hold this callback when the screen is gone. The QPointer turns null
    // then, and the frame is dropped.
    QPointer<CameraCaptureScreen> self(this);
    started_ = camera_->start([self](const QImage& frame) {
        if (self) {
            self->frameArrived(frame);
        }
    });
    if (!started_) {
        waiting_->setText(loc(QStringLiteral("_camera_failed")));
    }
}

void CameraCaptureScreen::frameArrived(const QImage& frame) {
    // While a taken photo waits for a decision the camera keeps running, but its frames are
    // ignored, so frame_ and the picture on screen stay still.
    if (frame.isNull() || !taken_.isNull()) {
        return;
    }
    frame_ = frame;
    ++frames_;
    // Only the first frame changes the controls: it enables the shutter and hides the waiting
    // text. Later frames just repaint the picture, which avoids a new layout for each one.
    if (frames_ == 1) {
        updateControls();
    }
    update(pictureArea());
}

void CameraCaptureScreen::shutterClicked() {
    if (done_ || frame_.isNull()) {
        return;
    }
    if (mode_ == Mode::Photo) {
        // QImage shares its data until one side is written to, so this copy is cheap, and a later
        // frame assigned to frame_ leaves the photo untouched.
        taken_ = frame_;
        updateControls();
        update();
        return;
    }
    if (recording_) {
        // This only asks for the stop. recording_ stays true until recordingFinished runs, and the
        // result is delivered there.
        camera_->stopRecording();
        return;
    }
    QPointer<CameraCaptureScreen> self(this);
    if (!camera_->canRecord() || !camera_->startRecording(videoPath_, [self](bool written) {
            if (self) {
                self->recordingFinished(written);
            }
        })) {
        // The time label doubles as the place for the error. It is shown by hand because
        // updateControls hides it whenever nothing is being recorded, and the layout call centres
        // it for its new width.
        time_->setText(loc(QStringLiteral("_camera_cannot_record")));
        time_->show();
        time_->adjustSize();
        resizeEvent(nullptr);
        return;
    }
    recording_ = true;
    updateControls();
    tick();
}

// Runs four times a second while recording. It reads the length from the camera instead of
// counting its own calls, so a delayed call does not distort the time shown.
void CameraCaptureScreen::tick() {
    if (!recording_) {
        return;
    }
    const qint64 ms = camera_->recordedMs();
    time_->setText(clock(ms) + QStringLiteral(" / ") + clock(kMaxVideoSeconds * 1000));
    time_->adjustSize();
    resizeEvent(nullptr);
    // At 61000 ms the stop is requested and no further tick is scheduled. As the check comes every
    // 250 ms, the recording can run slightly past the limit.
    if (ms >= kMaxVideoSeconds * 1000) {
        camera_->stopRecording();
        return;
    }
    ticker_ = platform::Clock::instance().callAfter(250, this, [this] { tick(); });
}

// Reached after the shutter, the time limit or Cancel stops a recording. A length of 12300 ms is
// reported as 13 seconds, and 61180 ms would round up to 62 but is held at 61. When nothing was
// written the path is still passed on, with 0 seconds. After Cancel done_ is already set, so only
// the controls are reset.
void CameraCaptureScreen::recordingFinished(bool written) {
    const qint64 ms = camera_ ? camera_->recordedMs() : 0;
    recording_ = false;
    ticker_.cancel();
    updateControls();
    if (done_) {
        return;
    }
    done_ = true;
    // Whole seconds, rounded up, and never above the cap the recording stopped at.
    const int seconds = written ? std::min(kMaxVideoSeconds, int(std::ceil(double(ms) / 1000.0))) : 0;
    if (callbacks_.videoRecorded) {
        callbacks_.videoRecorded(videoPath_, seconds);
    }
}

void CameraCaptureScreen::usePhoto() {
    if (taken_.isNull() || done_) {
        return;
    }
    // Set before the callback, so a second click or a cancel during it delivers nothing more.
    done_ = true;
    if (callbacks_.photoTaken) {
        callbacks_.photoTaken(taken_);
    }
}

void CameraCaptureScreen::retake() {
    // A null taken_ is what lets frames through again. Until the next one arrives, frame_ still
    // shows the picture that was just dropped.
    taken_ = QImage();
    updateControls();
    update();
}

void CameraCaptureScreen::cancel() {
    if (done_) {
        return;
    }
    if (recording_) {
        // A recording left by Cancel is not sent.
        done_ = true;
        // done_ has to be set by now: recordingFinished may run from within this call and would
        // otherwise report the video.
        camera_->stopRecording();
    }
    done_ = true;
    if (callbacks_.cancelled) {
        callbacks_.cancelled();
    }
}

// Leaves the same way as Cancel and returns true even when a result was already delivered and
// cancel does nothing.
bool CameraCaptureScreen::goBack() {
    cancel();
    return true;
}

// Cancel and Retake share the left end of the bar, and the shutter gives way to Use Photo, so
// exactly one of the two sets is visible. frames_ is never reset, so the waiting text does not
// return once a frame has arrived.
void CameraCaptureScreen::updateControls() {
    const bool photoTaken = !taken_.isNull();
    shutter_->setVisible(!photoTaken);
    shutter_->setEnabled(frames_ > 0);
    shutter_->setStyleSheet(shutterStyle(recording_));
    shutter_->setAccessibleName(loc(mode_ == Mode::Photo
                                        ? QStringLiteral("_camera_take_photo")
                                        : (recording_ ? QStringLiteral("_camera_stop_recording")
                                                      : QStringLiteral("_camera_start_recording"))));
    cancel_->setVisible(!photoTaken);
    retake_->setVisible(photoTaken);
    use_->setVisible(photoTaken);
    time_->setVisible(recording_);
    waiting_->setVisible(frames_ == 0);
    resizeEvent(nullptr);
}

QRect CameraCaptureScreen::pictureArea() const {
    // For a height of 800 the picture covers rows 0 to 703 and the bar starts at 704. A screen
    // lower than the bar gives an empty area, not a negative one.
    return QRect(0, 0, width(), std::max(0, height() - kBarHeight));
}

void CameraCaptureScreen::resizeEvent(QResizeEvent* event) {
    // The class calls this itself with null to redo the layout after a text or visibility change;
    // only a real event may go on to the base class.
    if (event) {
        Screen::resizeEvent(event);
    }
    const QRect area = pictureArea();
    bar_->setGeometry(0, area.bottom() + 1, width(), kBarHeight);
    shutter_->move((width() - kShutterSide) / 2, (kBarHeight - kShutterSide) / 2);
    cancel_->adjustSize();
    cancel_->move(12, (kBarHeight - cancel_->height()) / 2);
    retake_->adjustSize();
    retake_->move(12, (kBarHeight - retake_->height()) / 2);
    use_->adjustSize();
    use_->move(width() - use_->width() - 12, (kBarHeight - use_->height()) / 2);
    time_->adjustSize();
    time_->move((width() - time_->width()) / 2, 16);
    waiting_->setGeometry(area.adjusted(24, 0, -24, 0));
}

void CameraCaptureScreen::paintEvent(QPaintEvent* event) {
    Screen::paintEvent(event);
    const QImage& shown = taken_.isNull() ? frame_ : taken_;
    if (shown.isNull()) {
        return;
    }
    // The whole picture, as large as it fits, centred.
    const QRect area = pictureArea();
    // A 1280 x 720 frame in an area of 400 x 700 becomes 400 x 225 and is drawn from y = 237, with
    // the dark background left above and below.
    const QSize size = shown.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, shown);
}

} // namespace chatscreen
