// One photo over the whole window, in one of two modes. Picking: a photo chosen in the chat before it
// is sent, fitted to the width, with a bar below that says so and offers Cancel and Send; Send hands
// the photo to the owner, which sends it and closes the screen. Viewing: a photo message's file, with
// a top bar whose close button carries the chat partner's name; a click fades that bar out or back in,
// a double click zooms in or out around the point (the click waits to see whether a second one
// follows). The viewing mode saves the photo's file where the user chooses: its bar's Save button,
// Ctrl+S, or a right click or held press on the photo and "Save Image" in the sheet that follows.
// Pictures are decoded within a memory bound (loadPhoto): a camera's largest photos come scaled down,
// a broken file gives nothing. Main thread.
#pragma once

#include "platform/foundation/clock.h"
#include "platform/ui/screen.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <functional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace uikit {
class ImageScrollView;
}

namespace filesharing {

// A two-finger turn as a touch screen reports it: the view it was made on and how far it turned since
// the last report, in radians, clockwise.
struct RotationGesture {
    QWidget* view = nullptr;
    double rotation = 0;
};

class PickerPreviewViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    // The top bar's fade, and the alpha it fades in to.
    static constexpr int kToolBarFadeMs = 500;
    static constexpr double kToolBarAlpha = 0.8;

    // Viewing mode.
    explicit PickerPreviewViewController(QWidget* parent = nullptr);
    // Picking mode: Send calls `sendSelectedPhoto` with the photo (nothing happens without it).
    explicit PickerPreviewViewController(std::function<void(const QImage&)> sendSelectedPhoto,
                                         QWidget* parent = nullptr);

    void setImagePreview(const QImage& image);
    // Viewing mode: the file the photo was read from, which Save copies as it stands.
    void setSourcePath(const QString& path);
    QString sourcePath() const { return sourcePath_; }
    // Asks where to save the photo: a save dialog in the user's pictures folder.
    void saveClicked();
    // Writes a copy of the photo's file to `path`, replacing it in one step; false when there is no file
    // or the write failed (an alert says so).
    bool saveTo(const QString& path);
    QAbstractButton* saveButton() const { return saveButton_; }
    QImage imagePreview() const { return image_; }
    // The viewing mode's close button reads "    <title>   " (the title translated when it is a key).
    void setCloseButtonTitle(const QString& title);
    bool isOpenedFromPicker() const { return openedFromPicker_; }

    void sendClicked();
    // Picking: back to the screen below on the stack (or closed, when it is the first); viewing: closed.
    void cancelClicked();
    void singleTapDetected();
    void doubleTapDetected(QPointF at);
    // The rectangle of the scroll view's content that a zoom to `scale` around `center` shows; the zero
    // rectangle when the content, the current or the new scale is empty.
    QRectF zoomRectForScale(double scale, QPointF center) const;
    // A turn of the photo by touch: the gesture's view turns by the gesture's rotation (which is then
    // used up, 0) and the photo counts as turned. Only the view turns: Send hands the photo as picked.
    void handleRotate(RotationGesture& gesture);
    bool isImageRotated() const { return imageRotated_; }
    // How far a view was turned by touch, in radians clockwise.
    static double viewRotation(const QWidget* view);

    uikit::ImageScrollView* scrollView() const { return scrollView_; }
    QWidget* previewBottomBarView() const { return bottomBar_; }
    QLabel* previewLabel() const { return previewLabel_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* sendButton() const { return sendButton_; }
    QWidget* toolBar() const { return toolBar_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    // The top bar's alpha: where its fade is going, or where it is.
    double toolBarAlpha() const;

    bool goBack() override;

    // The photo of a file, upright; one too large to decode whole comes scaled down; a null image for
    // anything that is not a readable picture.
    static QImage loadPhoto(const QString& path);
    // Plays the file's frames in turn when it is an animation (a GIF or a WebP of several frames), read
    // off the main thread within a bound on their frames and memory; a still picture, or one past the
    // bound, stays as set.
    void playAnimation(const QString& path);
    // The most of an animation that is played: beyond it the first frame stands alone.
    static constexpr int kMaxAnimationFrames = 500;
    static constexpr qint64 kMaxAnimationBytes = 128LL * 1024 * 1024;
    int animationFrameCount() const { return int(frames_.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void layoutBars();

    std::function<void(const QImage&)> send_;
    bool openedFromPicker_ = false;
    bool imageRotated_ = false;
    QImage image_;
    QString closeTitle_;
    uikit::ImageScrollView* scrollView_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QWidget* toolBar_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QAbstractButton* saveButton_ = nullptr;
    QString sourcePath_;
    QGraphicsOpacityEffect* toolBarOpacity_ = nullptr;
    QPropertyAnimation* toolBarFade_ = nullptr;
    // A click waits this long for a second one before it counts as one.
    QTimer singleTap_;
    // The release that ends a double click is no click of its own.
    bool skipNextTap_ = false;
    void showNextFrame();
    QList<QImage> frames_;
    QList<int> delaysMs_;
    int frame_ = 0;
    platform::ScopedDelayedCall nextFrame_;
};

} // namespace filesharing
