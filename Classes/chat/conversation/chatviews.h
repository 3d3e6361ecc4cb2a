// The small views of conversation rows: the bubble behind a message with its menu and clicks, the
// message text drawn from its measured document with links that open on click, the clipped thumbnail
// of file rows, the flat progress bar, frame animations (single and queued) and the spinning retry
// button. Main thread only.
#pragma once

#include "platform/foundation/clock.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class CustomImageViewDelegate;
class QTextDocument;

// Menu entries of a bubble.
namespace BubbleMenu {
inline constexpr int Copy = 1;
inline constexpr int Quote = 2;
inline constexpr int Delete = 4;
inline constexpr int Forward = 8;
inline constexpr int Search = 16;
} // namespace BubbleMenu

// The bubble: a stretchable picture chosen by type (101-113; others draw nothing). A right click, a
// double click or a 0.5 s hold opens its menu; a click reaches the delegate with the row number.
class CustomImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    explicit CustomImageView(QWidget* parent = nullptr);
    ~CustomImageView() override;

    static QString imageNameForType(int type);

    void setDelegate(CustomImageViewDelegate* delegate) { delegate_ = delegate; }
    CustomImageViewDelegate* delegate() const { return delegate_; }
    int bubbleImageType() const { return type_; }
    void setBubbleImageType(int type);
    bool isRightImage() const { return right_; }
    void setIsRightImage(bool right);
    bool isImageSelected() const { return selected_; }
    void setImageSelected(bool selected);
    int rowNumber() const { return row_; }
    void setRowNumber(int row) { row_ = row; }
    int menuItems() const { return menuItems_; }
    void setMenuItems(int items) { menuItems_ = items; }
    // How many times the picture was set (tests: setting the same type again sets nothing).
    int imageUpdateCount() const { return updates_; }

    // Opens the menu as a long press does (nothing without entries).
    void openMenu(QPoint globalPos);
    // The titles the menu shows, in order.
    QStringList menuTitles() const;
    void triggerMenuEntry(int entry);
    void menuWillHide();

    // Tests and the hold timer.
    void longPressDetected(bool ended, QPoint globalPos);
    void singleTapDetected(QPoint posInView);
    // A press and release on the bubble, also when a view over it passed them on.
    void handlePress(QPoint posInView, QPoint globalPos);
    void handleRelease(QPoint posInView);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateImage();

    CustomImageViewDelegate* delegate_ = nullptr;
    bool right_ = false;
    int row_ = 0;
    int type_ = 100;
    bool selected_ = false;
    int menuItems_ = 0;
    int updates_ = 0;
    QImage image_;
    platform::ScopedDelayedCall hold_;
    bool holdFired_ = false;
    QPoint pressPos_;
};

// The message text: draws the row's measured document (never parses itself) and opens a link on click.
class ChatMsgView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTag = 99;
    // The link at the end of a text that a row shows only in part: a tap on it is a tap on the row, which
    // opens the whole text.
    static constexpr const char* kWholeTextLink = "tivra-row:whole-text";
    explicit ChatMsgView(QWidget* parent = nullptr);

    void setStyledText(std::shared_ptr<QTextDocument> document);
    const std::shared_ptr<QTextDocument>& styledText() const { return document_; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return color_; }
    QString plainText() const;
    QString linkAt(QPoint pos) const;
    // A click at a point: a link there opens (allowed schemes only); true when one did. The whole-text
    // link is announced as wholeTextTapped instead.
    bool singleTapRecognized(QPoint pos);

    // Whether a link may leave the app: web, mail, phone and SMS links only, never local files or
    // unknown schemes. A link without a scheme counts as a web link.
    static QString openableLink(const QString& href);
    // Big emoticon pictures become the small ones ("smile_big" -> "smile").
    static QString convertBigSmiliesToSmall(const QString& xhtml);
    static QString tagWithSmallSmilies(const QString& text);

    // Where links go (tests replace it).
    static void setLinkOpener(std::function<void(const QString&)> opener);

Q_SIGNALS:
    void wholeTextTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<QTextDocument> document_;
    QColor color_;
    QString pressedLink_;
};

// A thumbnail clipped to a bubble of 97 x 90 points, the tail at the left (incoming) or right.
class MCClippedThumbnailView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kAreaWidth = 97;
    static constexpr double kAreaHeight = 90;
    explicit MCClippedThumbnailView(QWidget* parent = nullptr);

    void setThumbnailImage(const QImage& image);
    QImage thumbnailImage() const { return image_; }
    void setIsRightImage(bool right);
    bool isRightImage() const { return right_; }
    void setIsDisabled(bool disabled);
    bool isDisabled() const { return disabled_; }
    QRectF drawDstRect() const { return dst_; }
    bool needStrokeImage() const { return stroke_; }
    // Where an image of `size` points is drawn in the area.
    static QRectF destinationRect(QSizeF size, bool right, bool* stroke);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void computeDestination();
    QImage image_;
    QRectF dst_;
    bool right_ = false;
    bool disabled_ = false;
    bool stroke_ = false;
};

// A flat progress bar: its track and a bar of the amount's share (percent 0 to 100).
class MCLoadingProgressView : public QWidget {
    Q_OBJECT
public:
    explicit MCLoadingProgressView(QWidget* parent = nullptr);
    void setAmount(double percent);
    double amount() const { return amount_; }
    QRect barRect() const { return bar_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double amount_ = 0;
    QRect bar_;
};

// Plays the numbered pictures "name_1" .. "name_count".
class MCAnimatableImageView : public QLabel {
    Q_OBJECT
public:
    enum Mode : int { Stopped = 0, LastFrame = 1, OnePass = 2, Loop = 3 };
    explicit MCAnimatableImageView(QWidget* parent = nullptr);
    ~MCAnimatableImageView() override;

    void assignName(const QString& name, int count);
    QString nameBase() const { return name_; }
    int frameCount() const { return count_; }
    int animMode() const { return mode_; }
    bool isAnimating() const { return animating_; }
    int currentFrame() const { return frame_; }
    virtual void showLastFrame();
    virtual void stopOnLastFrameAfterAnimationLoopDuration(double seconds);
    virtual void animateInfiniteLoopDuration(double seconds);
    virtual void stop();
    void setGeometry(const QRect& rect);
    // Moves the animation on by one frame (the animation's timer calls it).
    void advanceFrame();

protected:
    void loadFrames();
    void stopAnimating();
    void startAnimating(double seconds, bool repeat);
    void showFrame(int index);

    QString name_;
    int count_ = 0;
    int mode_ = Stopped;
    QList<QImage> frames_;
    QImage lastFrame_;
    bool animating_ = false;
    bool repeat_ = false;
    int frame_ = 0;
    double duration_ = 0;
    platform::ScopedDelayedCall tick_;
};

struct AnimationTaskData {
    QString imageNameBase;
    int frameCount = 0;
    int animMode = 0;
    double animDuration = 0;
    double freezeDuration = 0;
};

// Plays frame animation tasks one after another.
class MCQueueableAnimationImageView : public MCAnimatableImageView {
    Q_OBJECT
public:
    using MCAnimatableImageView::MCAnimatableImageView;
    ~MCQueueableAnimationImageView() override;

    void enqueueAnimationTask(const std::optional<AnimationTaskData>& task, bool stopCurrent);
    int queuedTaskCount() const { return int(queue_.size()); }
    void stop() override;
    void showLastFrame() override;
    void stopOnLastFrameAfterAnimationLoopDuration(double seconds) override;
    void animateInfiniteLoopDuration(double seconds) override;

private:
    void startNextTask();
    void onCurrentTaskEnded();

    QList<AnimationTaskData> queue_;
    bool inTaskStarting_ = false;
    platform::ScopedDelayedCall taskEnd_;
};

// A button whose picture gives way to a spinner for a while.
class MCSpinAnimButton : public QWidget {
    Q_OBJECT
public:
    explicit MCSpinAnimButton(QWidget* parent = nullptr);
    ~MCSpinAnimButton() override;
    void setImage(const QImage& image);
    QImage image() const { return image_; }
    void showAnimatingSpinDuration(double seconds);
    void stopAnimatingSpin();
    bool inAnimating() const { return animating_; }
    MCAnimatableImageView* spinner() const { return spinner_; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage image_;
    QImage imageBeforeSpin_;
    bool animating_ = false;
    QPointer<MCAnimatableImageView> spinner_;
    platform::ScopedDelayedCall stop_;
};

// A plain push area showing a picture (the error mark, the web button); emits clicked on release.
class ImageButton : public QWidget {
    Q_OBJECT
public:
    explicit ImageButton(const QString& imageName, QWidget* parent = nullptr);
    void setImageName(const QString& name);
    QString imageName() const { return name_; }
    // A picture of its own (a userpic), drawn at its size in points.
    void setImage(const QImage& image);
    QImage image() const { return image_; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_;
    QImage image_;
};

// Artwork drawn at the screen's scale.
QImage chatPicture(const QString& name, const QWidget* forWidget = nullptr);
