/*
 * Shows one photo full size on black, in one of two modes fixed at construction: a preview with
 * Cancel and Send for a photo just picked, or a viewer with a fading top bar, zoom and saving.
 * build() makes the widgets of both modes and hides the bar that is not used. setImagePreview()
 * supplies the picture, setSourcePath() the file that saving copies, and playAnimation() decodes
 * frames on a worker thread and hands them to a timed loop on the main thread. In the viewer,
 * eventFilter() and a timer together tell a single click, which toggles the bar, from a double
 * click, which zooms.
 */
#include "Classes/filesharing/screens/pickerpreview.h"

#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/mediaprobe.h"
#include "Classes/filesharing/thumbnails.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/photos/photolightbox.h"
#include "Classes/uikit/photos/zoomscrollview.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/queues.h"
#include "platform/ui/alert.h"
#include "platform/ui/gestures.h"
#include "platform/ui/navigationstack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>

using uikit::loc;

Q_LOGGING_CATEGORY(lcPickerPreview, "tivra.files.preview")

namespace filesharing {

namespace {

constexpr int kToolBarHeight = 44;
constexpr int kBottomBarHeight = 54;

void paintPicture(QPainter& p, const QRect& target, const QString& name, qreal scale) {
    uikit::drawStretched(p, target, uikit::Artwork::image(name, scale), uikit::Artwork::stretchCaps(name));
}

// Draws a view turned around its centre, as a touch turn leaves it.
class RotationEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    double rotation() const { return radians_; }
    // Angles add up in radians and are not wrapped at a full turn; update() makes the effect
    // repaint with the new sum.
    void rotateBy(double radians) {
        radians_ += radians;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        // The pixmap and its offset come in device coordinates, so the painter's own transform has
        // to be reset before they are drawn, or it would be applied twice.
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        const QPointF centre = QRectF(offset, source.deviceIndependentSize()).center();
        painter->save();
        painter->setWorldTransform(QTransform());
        // Moving to the centre, turning, and moving back makes the centre the fixed point; without
        // the two moves the picture would swing around the device's origin.
        painter->translate(centre);
        painter->rotate(qRadiansToDegrees(radians_));
        painter->translate(-centre);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(offset, source);
        painter->restore();
    }

private:
    double radians_ = 0;
};

// A button drawn with a stretchable picture, a second one while it is selected.
class PictureButton : public QPushButton {
public:
    PictureButton(QString normal, QString selected, bool darkText, QWidget* parent)
        : QPushButton(parent), normal_(std::move(normal)), selected_(std::move(selected)),
          darkText_(darkText) {
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(112, 34);
        QFont bold = font();
        bold.setBold(true);
        bold.setPixelSize(14);
        setFont(bold);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The shadow is drawn first, one pixel off, and the text over it. The disabled grey shows
        // on Send while there is no image to send.
        QPainter p(this);
        paintPicture(p, rect(), isChecked() ? selected_ : normal_, devicePixelRatioF());
        // Light text with a dark shadow above on the blue face, dark text with a light one below on the grey.
        p.setPen(darkText_ ? QColor(255, 255, 255, 160) : QColor(0, 0, 0, 120));
        p.drawText(rect().translated(0, darkText_ ? 1 : -1), Qt::AlignCenter, text());
        p.setPen(!isEnabled() ? QColor(150, 150, 150) : darkText_ ? QColor(0x33, 0x33, 0x33) : Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            uikit::drawFocusRing(p, rect());
        }
    }

private:
    QString normal_;
    QString selected_;
    bool darkText_;
};

// The viewing mode's close button: its title on the black back-pointing picture, with a dark shadow above.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        QFont bold = font();
        bold.setBold(true);
        bold.setPixelSize(13);
        setFont(bold);
    }
    // The 16 extra cover the 8 and 4 that paintEvent() keeps free at the sides, with 4 to spare,
    // so a button at its full size hint does not cut its title.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 16, 30}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintPicture(p, rect(), QStringLiteral("blackBackButton"), devicePixelRatioF());
        const QRect box = rect().adjusted(8, 0, -4, -1);
        // Matters when layoutBars() gives the button less than its size hint: a long title then
        // ends in an ellipsis instead of running out of the picture.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
        p.setPen(Qt::black);
        p.drawText(box.translated(0, -1), Qt::AlignVCenter | Qt::AlignLeft, shown);
        p.setPen(isDown() ? QColor(200, 200, 200) : Qt::white);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (hasFocus()) {
            uikit::drawFocusRing(p, rect());
        }
    }
};

} // namespace

PickerPreviewViewController::PickerPreviewViewController(QWidget* parent) : Screen(parent) {
    build();
}

// The mode must be set before build() runs, since build() reads it to choose the object name, the
// visible bar and the gestures.
PickerPreviewViewController::PickerPreviewViewController(std::function<void(const QImage&)> sendSelectedPhoto,
                                                         QWidget* parent)
    : Screen(parent), send_(std::move(sendSelectedPhoto)), openedFromPicker_(true) {
    build();
}

// Called once, by either constructor. The order at the end counts: setCloseButtonTitle() and
// layoutBars() touch the scroll view, both bars and both top buttons, so all of these must exist
// by then.
void PickerPreviewViewController::build() {
    setObjectName(openedFromPicker_ ? QStringLiteral("photoPreview") : QStringLiteral("photoViewer"));
    setAccessibleName(loc(QStringLiteral("Photo")));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);

    scrollView_ = new uikit::ImageScrollView(this);
    scrollView_->setObjectName(QStringLiteral("previewScrollView"));

    bottomBar_ = new uikit::PhotoOverlayBar(this);
    bottomBar_->setObjectName(QStringLiteral("previewBottomBar"));
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(10, 10, 10, 10);
    cancelButton_ = new PictureButton(QStringLiteral("image-viewer-grey-btn"),
                                      QStringLiteral("image-viewer-grey-btn-press"), true, bottomBar_);
    cancelButton_->setObjectName(QStringLiteral("previewCancelButton"));
    cancelButton_->setText(loc(QStringLiteral("Cancel")));
    previewLabel_ = new QLabel(loc(QStringLiteral("picker_PreviewLabel")), bottomBar_);
    previewLabel_->setObjectName(QStringLiteral("previewLabel"));
    previewLabel_->setAlignment(Qt::AlignCenter);
    previewLabel_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    sendButton_ = new PictureButton(QStringLiteral("image-viewer-blue-btn"),
                                    QStringLiteral("image-viewer-blue-btn-press"), false, bottomBar_);
    sendButton_->setObjectName(QStringLiteral("previewSendButton"));
    sendButton_->setText(loc(QStringLiteral("Send")));
    row->addWidget(cancelButton_);
    row->addWidget(previewLabel_, 1);
    row->addWidget(sendButton_);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelClicked(); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { sendClicked(); });

    toolBar_ = new uikit::PhotoOverlayBar(this);
    toolBar_->setObjectName(QStringLiteral("previewToolBar"));
    auto* close = new CloseButton(toolBar_);
    close->setObjectName(QStringLiteral("previewCloseButton"));
    closeButton_ = close;
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { cancelClicked(); });
    auto* save = new QToolButton(toolBar_);
    save->setObjectName(QStringLiteral("previewSaveButton"));
    save->setText(loc(QStringLiteral("Save")));
    save->setAccessibleName(loc(QStringLiteral("Save Image")));
    save->setToolTip(loc(QStringLiteral("Save Image")));
    save->setCursor(Qt::PointingHandCursor);
    save->setAutoRaise(true);
    save->setStyleSheet(QStringLiteral("QToolButton { color: white; font-weight: bold; font-size: 13px;"
                                       " border: 1px solid rgba(255, 255, 255, 110); border-radius: 5px;"
                                       " padding: 4px 10px; background: rgba(0, 0, 0, 90); }"
                                       "QToolButton:pressed { background: rgba(255, 255, 255, 60); }"
                                       "QToolButton:focus { border-color: white; }"));
    saveButton_ = save;
    connect(save, &QToolButton::clicked, this, [this] { saveClicked(); });
    toolBarOpacity_ = new QGraphicsOpacityEffect(toolBar_);
    toolBarOpacity_->setOpacity(1.0);
    // The bar takes ownership of the effect. The fade animates the effect's "opacity" property,
    // because a child widget has no opacity of its own.
    toolBar_->setGraphicsEffect(toolBarOpacity_);
    toolBarFade_ = new QPropertyAnimation(toolBarOpacity_, "opacity", this);
    toolBarFade_->setDuration(kToolBarFadeMs);
    // A bar faded out takes no clicks.
    connect(toolBarFade_, &QPropertyAnimation::finished, this,
            [this] { toolBar_->setVisible(toolBarOpacity_->opacity() > 0.01); });

    if (openedFromPicker_) {
        toolBar_->hide();
        // Shown whole, and held there. Fitting the width, as a phone held upright does, would show only the
        // middle band of an upright photo in a window wider than it is tall.
        scrollView_->setScrollEnabled(false);
    } else {
        bottomBar_->hide();
        // A click is acted on only after the double-click interval has passed without a second
        // one. Reacting at once would make the bar flicker at each zoom.
        singleTap_.setSingleShot(true);
        connect(&singleTap_, &QTimer::timeout, this, [this] { singleTapDetected(); });
        connect(scrollView_, &uikit::ImageScrollView::tapped, this, [this] {
            // The release that ends a double click also arrives as a tap. eventFilter() marks it
            // beforehand, and the mark is used up here so that the next real click counts again.
            if (std::exchange(skipNextTap_, false)) {
                return;
            }
            singleTap_.start(QApplication::doubleClickInterval());
        });
        // The filter sees the scroll view's mouse events before the scroll view does, which lets
        // it stop the timer in time and keep the double click for itself.
        scrollView_->installEventFilter(this);
        // A desktop's ways to save what is shown: Ctrl+S, and a right click or a held press on the photo.
        auto* saveKey = new QShortcut(QKeySequence::Save, this);
        // Limits the key to when the focus is in this viewer or one of its children, so it does
        // not act for other parts of the window.
        saveKey->setContext(Qt::WidgetWithChildrenShortcut);
        connect(saveKey, &QShortcut::activated, this, [this] { saveClicked(); });
        auto* hold = new platform::ui::LongPressGesture(scrollView_);
        connect(hold, &platform::ui::GestureRecognizer::recognized, this, [this] {
            auto* sheet = new platform::ui::ActionSheet;
            sheet->setObjectName(QStringLiteral("photoActions"));
            // Added first, so its index is 0, the number the dismissal handler compares with. A
            // button put before it would shift that.
            sheet->addButton(loc(QStringLiteral("Save Image")));
            sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
            QPointer<PickerPreviewViewController> self(this);
            connect(sheet, &platform::ui::Popup::didDismiss, this, [self](int index) {
                if (self && index == 0) {
                    self->saveClicked();
                }
            });
            sheet->show();
        });
    }
    // Must come before the layout calls below: layoutBars() asks whether this button is hidden to
    // decide how much room the close button gets.
    saveButton_->setVisible(!openedFromPicker_);
    setCloseButtonTitle({});
    layoutBars();
}

void PickerPreviewViewController::setImagePreview(const QImage& image) {
    // Kept as given, transparency included, because this is what sendClicked() passes on; only the
    // copy on show is laid on white.
    image_ = image;
    // A picture with transparency is seen on white, as in its row, not on the viewer's black.
    scrollView_->setImage(filethumbnails::onWhite(image));
    sendButton_->setEnabled(!image.isNull());
}

// Needed for saving only. While the path is empty, saveClicked() does nothing and saveTo() fails.
void PickerPreviewViewController::setSourcePath(const QString& path) {
    sourcePath_ = path;
}

void PickerPreviewViewController::saveClicked() {
    // The preview has nothing to save, and a file dialog still open as a child of this screen
    // blocks a second one, for instance when Ctrl+S is pressed twice.
    if (openedFromPicker_ || sourcePath_.isEmpty() || findChild<QFileDialog*>()) {
        return;
    }
    // Named as the album names its copies, with the file's own kind.
    QString extension = QFileInfo(sourcePath_).suffix().toLower();
    if (extension.isEmpty()) {
        extension = QStringLiteral("jpeg");
    }
    const QString name =
        QStringLiteral("IMG_%1.%2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), extension);
    // The album's folder, where received photos are kept anyway.
    const QString folder = filegallery::picturesDirPath();
    QDir().mkpath(folder);
    auto* dialog = new QFileDialog(this, loc(QStringLiteral("Save Image")), QDir(folder).filePath(name),
                                   QStringLiteral("*.%1").arg(extension));
    dialog->setObjectName(QStringLiteral("photoSaveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { saveTo(file); });
    // Returns at once; the answer comes later through fileSelected, and cancelling emits nothing,
    // so no file is written. The dialog deletes itself on closing, which also lets saveClicked()
    // open a new one.
    dialog->open();
}

// Copies the file's bytes instead of encoding the shown image again, so quality, metadata and
// animation stay as received. Returns whether the copy was written; on failure it has already
// logged and told the user.
bool PickerPreviewViewController::saveTo(const QString& path) {
    QFile source(sourcePath_);
    // The photo's file as it came, read within the bound of what a photo message carries.
    constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;
    QString error;
    // The order matters: the size is asked only once the file is open. A file of exactly
    // 268,435,456 bytes still passes.
    bool ok = !sourcePath_.isEmpty() && !path.isEmpty() && source.open(QIODevice::ReadOnly) &&
              source.size() <= kMaxBytes;
    if (ok) {
        const QByteArray bytes = source.readAll();
        // A read that came back shorter than the file stops here, before anything is written to
        // the target.
        ok = bytes.size() == source.size() && platform::AtomicFile::write(path, bytes, &error);
    }
    // All failures end here, from an empty path to a failed write. The error text stays empty when
    // the write was not reached.
    if (!ok) {
        qCWarning(lcPickerPreview) << "the photo could not be saved to" << path << error;
        auto* alert = new platform::ui::AlertView(
            loc(QStringLiteral("_photo_save_failed_title")),
            loc(QStringLiteral("_photo_save_failed_message")).arg(QDir::toNativeSeparators(path)),
            loc(QStringLiteral("OK")));
        alert->show();
    }
    return ok;
}

// The title is a localisation key, not finished text. The spaces around it keep the words clear of
// the picture's pointed end, and the bars are laid out again because the button's width follows
// its text.
void PickerPreviewViewController::setCloseButtonTitle(const QString& title) {
    closeTitle_ = title;
    closeButton_->setText(QStringLiteral("    %1   ").arg(loc(title)));
    closeButton_->setAccessibleName(title.isEmpty() ? loc(QStringLiteral("Back")) : loc(title));
    layoutBars();
}

// Hands over the image and leaves the screen open; this method does not close it.
void PickerPreviewViewController::sendClicked() {
    if (send_) {
        send_(image_);
    }
}

// A preview that is on top of a stack with something beneath it goes back one step. In other
// cases, such as the viewer or a preview at the root, the screen is dismissed as a whole.
void PickerPreviewViewController::cancelClicked() {
    platform::ui::NavigationStack* stack = navigationStack();
    if (openedFromPicker_ && stack && stack->depth() > 1 && stack->top() == this) {
        stack->pop(true);
        return;
    }
    dismiss(true);
}

// Going back takes the same way as Cancel and always counts as handled.
bool PickerPreviewViewController::goBack() {
    cancelClicked();
    return true;
}

// During a fade this gives the value the bar is heading for, not the one on screen. A click while
// the bar is fading out therefore reads 0 and brings it back, instead of sending it out again.
double PickerPreviewViewController::toolBarAlpha() const {
    return toolBarFade_->state() == QAbstractAnimation::Running ? toolBarFade_->endValue().toDouble()
                                                                : toolBarOpacity_->opacity();
}

void PickerPreviewViewController::singleTapDetected() {
    const double to = toolBarAlpha() >= kToolBarAlpha ? 0.0 : kToolBarAlpha;
    toolBarFade_->stop();
    // Starting from the present opacity lets a fade be reversed halfway without a jump.
    toolBarFade_->setStartValue(toolBarOpacity_->opacity());
    toolBarFade_->setEndValue(to);
    // A bar that had faded out was hidden at the end of that fade, so it has to be shown again
    // before it can fade in.
    toolBar_->setVisible(true);
    toolBarFade_->start();
}

void PickerPreviewViewController::doubleTapDetected(QPointF at) {
    scrollView_->processDoubleTap(at);
}

void PickerPreviewViewController::handleRotate(RotationGesture& gesture) {
    if (gesture.view) {
        // The turn is kept in the view's own effect and reused by later gestures. A view holds one
        // effect at a time, so an effect of another kind would be replaced and deleted here.
        auto* turn = dynamic_cast<RotationEffect*>(gesture.view->graphicsEffect());
        if (!turn) {
            turn = new RotationEffect(gesture.view);
            gesture.view->setGraphicsEffect(turn);
        }
        turn->rotateBy(gesture.rotation);
    }
    // The part already applied is taken out of the gesture: reports of 0.2 and then 0.1 radians
    // add up to 0.3. Left in place, the first part could be counted again.
    gesture.rotation = 0;
    imageRotated_ = true;
}

// In radians. A null view, a view without an effect and a view with another kind of effect all
// count as not turned.
double PickerPreviewViewController::viewRotation(const QWidget* view) {
    const auto* turn = view ? dynamic_cast<const RotationEffect*>(view->graphicsEffect()) : nullptr;
    return turn ? turn->rotation() : 0;
}

QRectF PickerPreviewViewController::zoomRectForScale(double scale, QPointF center) const {
    const QSizeF content = scrollView_->contentSize();
    const double current = scrollView_->zoomScale();
    // Both scales are divisors below, so a zero in either, or an empty picture, gives an empty
    // rectangle.
    if (content.width() == 0 || content.height() == 0 || current == 0 || scale == 0) {
        return {};
    }
    // The content size is taken as that of the current zoom, so only the ratio counts: 800 wide at
    // zoom 2 becomes 1600 at zoom 4.
    const QSizeF scaled = content * (scale / current);
    const QPointF offset(std::max(0.0, center.x() - scaled.width() / 2),
                         std::max(0.0, center.y() - scaled.height() / 2));
    const QSizeF size = QSizeF(scrollView_->size()) / scale;
    qCDebug(lcPickerPreview) << "zoom from" << current << "to" << scale << "content" << content << "scaled"
                             << scaled << "offset" << offset;
    return {offset, size};
}

QImage PickerPreviewViewController::loadPhoto(const QString& path) {
    // Upright, and a camera's photo beyond one decoding's memory scaled down while it is read.
    return filethumbnails::imageOfFile(path, false);
}

// Returns at once and decodes in the background. Whatever is not a usable animation ends the
// worker quietly, and the picture already shown stays as it is.
void PickerPreviewViewController::playAnimation(const QString& path) {
    QPointer<PickerPreviewViewController> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        // Only the formats that animate, each read by its own reader: the content chooses no other.
        const QString format = mediaprobe::sniffFile(path).extension;
        if (format != QLatin1String("gif") && format != QLatin1String("webp")) {
            return;
        }
        QImageReader reader(path, format.toLatin1());
        // Has to be set before the first question to the reader, which is when it settles on a
        // format.
        reader.setAutoDetectImageFormat(false);
        const QSize size = reader.size();
        // Size and frame count are checked before a frame is decoded. The product is taken in 64
        // bits, since 50,000 by 50,000 is 2.5 billion and overflows an int. Readers may report a
        // count of 0 when they don't know it, so only 1 is ruled out here; the number of decoded
        // frames decides later.
        if (!reader.supportsAnimation() || reader.imageCount() == 1 || !size.isValid() ||
            qint64(size.width()) * size.height() > filethumbnails::kMaxDecodedPixels) {
            return;
        }
        QList<QImage> frames;
        QList<int> delays;
        qint64 bytes = 0;
        // The two limits act differently: at the frame limit the frames read so far are played,
        // while going over the byte limit gives up the whole animation.
        while (frames.size() < kMaxAnimationFrames && reader.canRead()) {
            QImage frame = reader.read();
            // A damaged frame ends the reading, but the good ones before it are kept.
            if (frame.isNull()) {
                break;
            }
            bytes += frame.sizeInBytes();
            if (bytes > kMaxAnimationBytes) {
                return;
            }
            frames.append(filethumbnails::onWhite(frame));
            // Frames that ask for no wait are shown as browsers show them, a tenth of a second each.
            const int delay = reader.nextImageDelay();
            // A delay of 0 or 10 becomes 100 milliseconds, while 20 stays 20. One entry is added
            // for each frame, so both lists share their indexes.
            delays.append(delay <= 10 ? 100 : delay);
        }
        if (frames.size() < 2) {
            return;
        }
        // The viewer may have been closed during decoding; its fields are touched only here, on
        // the main thread, after the check.
        platform::runOnMainQueue([self, frames, delays] {
            if (!self) {
                return;
            }
            self->frames_ = frames;
            self->delaysMs_ = delays;
            self->frame_ = 0;
            self->showNextFrame();
        });
    });
}

void PickerPreviewViewController::showNextFrame() {
    if (frames_.isEmpty()) {
        return;
    }
    scrollView_->replaceFrame(frames_.at(frame_));
    // Read before frame_ moves on, so that each frame stays for its own delay. The index then
    // wraps: three frames run 0, 1, 2, 0.
    const int delay = delaysMs_.value(frame_, 100);
    frame_ = (frame_ + 1) % int(frames_.size());
    nextFrame_ = platform::Clock::instance().callAfter(delay, this, [this] { showNextFrame(); });
}

void PickerPreviewViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutBars();
}

void PickerPreviewViewController::layoutBars() {
    // The photo fills the whole screen and lies under the bars, so showing or hiding a bar does
    // not move or resize it.
    scrollView_->setGeometry(rect());
    bottomBar_->setGeometry(0, height() - kBottomBarHeight, width(), kBottomBarHeight);
    toolBar_->setGeometry(0, 0, width(), kToolBarHeight);
    const QSize save = saveButton_->sizeHint();
    saveButton_->setGeometry(width() - save.width() - 8, (kToolBarHeight - save.height()) / 2, save.width(),
                             save.height());
    // The 26 are the 6 left of the close button, the 8 right of Save and a gap of 12 between them.
    // At a width of 400 with a 60 wide Save, the close button gets at most 314 and ends at 320,
    // and Save starts at 332.
    const int closeRoom = !saveButton_->isHidden() ? width() - save.width() - 26 : width() - 12;
    // In a very narrow window the limit stops shrinking at 60, which also keeps it from going
    // negative.
    const QSize close = closeButton_->sizeHint().boundedTo(QSize(std::max(60, closeRoom), 30));
    closeButton_->setGeometry(6, (kToolBarHeight - close.height()) / 2, close.width(), close.height());
    bottomBar_->raise();
    toolBar_->raise();
}

bool PickerPreviewViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollView_ && event->type() == QEvent::MouseButtonPress) {
        skipNextTap_ = false; // a new click, whatever became of the last one's release
    } else if (watched == scrollView_ && event->type() == QEvent::MouseButtonDblClick) {
        // Two clicks zoom; they are not a click that toggles the bar.
        singleTap_.stop();
        skipNextTap_ = true;
        doubleTapDetected(static_cast<QMouseEvent*>(event)->position());
        return true;
    }
    return Screen::eventFilter(watched, event);
}

} // namespace filesharing
