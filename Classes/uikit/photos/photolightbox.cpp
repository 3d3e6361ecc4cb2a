/*
 * Shows a set of photos full screen, either local images or remote URLs fetched through a loader.
 * The pages lie side by side on a strip, and current_ selects the visible one by shifting the
 * strip left. Both setters store their data and lead to rebuildPages, which recreates pages and
 * grid cells and then runs layout, loading and texts in that order. The grid and the strip share
 * current_ and cross-fade in setGridMode. Taps and keys go through touched, which brings the bars
 * back and restarts the timer that fades them out. Loading follows current_, so code that changes
 * it must also refresh layout, loads and texts.
 */
#include "Classes/uikit/photos/photolightbox.h"

#include <QPointer>

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/photos/zoomscrollview.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace uikit {

using platform::ui::AnimationOptions;
using platform::ui::Animator;

namespace {

// One thumbnail in the grid. It reports its index through the clicked callback, which rebuildGrid
// sets to leave the grid and show that photo. A null image paints the placeholder, which is how
// cells of a remote set look.
class GridCell : public QWidget {
public:
    GridCell(QWidget* parent, int index) : QWidget(parent), index(index) {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(PhotoLightBoxViewController::kCell, PhotoLightBoxViewController::kCell);
        setAccessibleName(QString::number(index + 1));
    }
    int index;
    QImage image;
    std::function<void(int)> clicked;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (image.isNull()) {
            p.drawImage(rect(), Artwork::image(QStringLiteral("moodline_photo_placeholder.png"),
                                               devicePixelRatioF()));
        } else {
            // The requested size covers the cell with the aspect ratio kept: a 400 by 200 photo
            // for a 100 by 100 area gives 200 by 100, so the shorter side still fills it.
            p.drawImage(rect(), cropCenteredThumbnail(
                                    image, image.size().scaled(size(), Qt::KeepAspectRatioByExpanding)));
        }
        if (hasFocus()) {
            p.setPen(QPen(QColor(0x86, 0xC6, 0x55), 3));
            // The pen is 3 wide and centred on the line, so the inset keeps the whole ring inside
            // the widget. In a 100 pixel cell the lines run at 1 and 98 and cover 0 to 2 and 97 to
            // 99.
            p.drawRect(rect().adjusted(1, 1, -2, -2));
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (clicked) {
            clicked(index);
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space) && clicked) {
            clicked(index);
            return;
        }
        // The base class ignores the key, so it travels up to the viewer. That is how Escape and G
        // leave the grid while a cell has the focus.
        QWidget::keyPressEvent(e);
    }
};

// Makes a flat button for the overlay bars. With an empty picture the name becomes the visible
// text, as for Done; otherwise the name serves as tooltip and accessible name beside the icon.
QToolButton* barButton(QWidget* parent, const QString& picture, const QString& name,
                       const QString& objectName) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(32, 32));
    if (!picture.isEmpty()) {
        b->setIcon(QIcon(QPixmap::fromImage(Artwork::image(picture, 2))));
    } else {
        b->setText(name);
    }
    b->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; font-size: 15px; padding: 4px; }"));
    return b;
}

} // namespace

void PhotoOverlayBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    // The alpha of 215 out of 255 leaves the bar slightly see-through, so the photo beneath shows
    // faintly.
    g.setColorAt(0, QColor(20, 28, 38, 215));
    g.setColorAt(1, QColor(8, 12, 18, 215));
    p.fillRect(rect(), g);
}

PhotoLightBoxViewController::PhotoLightBoxViewController(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("photoViewer"));
    setFocusPolicy(Qt::StrongFocus);
    setHidesTabBar(true);
}

PhotoLightBoxViewController::~PhotoLightBoxViewController() = default;

void PhotoLightBoxViewController::setLocalImages(const QList<QImage>& images) {
    local_ = true;
    images_ = images;
    // Before the view is loaded the images are merely stored, because the strip and buttons that
    // rebuildPages uses do not exist yet. loadView ends with its own rebuild and picks them up.
    if (isViewLoaded()) {
        rebuildPages();
    }
}

// The two lists are matched by index. pageUrls may be shorter than urls or hold empty entries; the
// action button is disabled for such photos.
void PhotoLightBoxViewController::setRemoteImages(const QStringList& urls, const QStringList& pageUrls) {
    local_ = false;
    urls_ = urls;
    pageUrls_ = pageUrls;
    if (isViewLoaded()) {
        rebuildPages();
    }
}

// Applies to the existing pages at once, and the stored value is given to pages made by a later
// rebuild.
void PhotoLightBoxViewController::setScaleSmallerImagesUp(bool scaleUp) {
    scaleUp_ = scaleUp;
    for (ImageScrollView* page : pages_) {
        page->setScalesSmallerImagesUp(scaleUp);
    }
}

void PhotoLightBoxViewController::setTitleText(const QString& text) {
    title_ = text;
    if (titleLabel_) {
        titleLabel_->setText(text);
    }
}

void PhotoLightBoxViewController::loadView() {
    strip_ = new QWidget(this);
    grid_ = new QWidget(this);
    grid_->hide();
    top_ = new PhotoOverlayBar(this);
    bottom_ = new PhotoOverlayBar(this);
    auto* topRow = new QHBoxLayout(top_);
    topRow->setContentsMargins(8, 0, 8, 0);
    close_ = barButton(top_, QString(), loc(QStringLiteral("Done")), QStringLiteral("photoClose"));
    titleLabel_ = new QLabel(top_);
    // Plain text keeps a title that contains markup from being rendered as rich text.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    titleLabel_->setText(title_);
    gridButton_ = barButton(top_, QStringLiteral("lightbox_gridview.png"), loc(QStringLiteral("All photos")),
                            QStringLiteral("photoGrid"));
    topRow->addWidget(close_);
    topRow->addWidget(titleLabel_, 1);
    topRow->addWidget(gridButton_);
    auto* bottomRow = new QHBoxLayout(bottom_);
    bottomRow->setContentsMargins(8, 0, 8, 0);
    delete_ = barButton(bottom_, QStringLiteral("jeans.trash.png"), loc(QStringLiteral("Delete")),
                        QStringLiteral("photoDelete"));
    positionLabel_ = new QLabel(bottom_);
    positionLabel_->setTextFormat(Qt::PlainText);
    positionLabel_->setAlignment(Qt::AlignCenter);
    positionLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    action_ = barButton(bottom_, QStringLiteral("jeans.side.png"), loc(QStringLiteral("View in Safari")),
                        QStringLiteral("photoAction"));
    bottomRow->addWidget(delete_);
    bottomRow->addWidget(positionLabel_, 1);
    bottomRow->addWidget(action_);
    connect(close_, &QToolButton::clicked, this, &PhotoLightBoxViewController::close);
    connect(gridButton_, &QToolButton::clicked, this, [this] { setGridMode(!gridMode_); });
    connect(delete_, &QToolButton::clicked, this, &PhotoLightBoxViewController::deleteCurrentPhoto);
    connect(action_, &QToolButton::clicked, this, &PhotoLightBoxViewController::showActions);
    for (QWidget* part : {strip_, top_, bottom_}) {
        part->show();
    }
    // The bars must lie above the strip and the grid, or the photos would cover their buttons.
    top_->raise();
    bottom_->raise();
    // Comes last because the rebuild uses the strip, the grid, the buttons and the position label
    // created above.
    rebuildPages();
}

void PhotoLightBoxViewController::viewDidAppear(bool animated) {
    Screen::viewDidAppear(animated);
    setFocus();
    touched();
    // The first photo grows out of its thumbnail, half transparent at first.
    ImageScrollView* page = currentPage();
    // The opening animation gets one chance. opened_ is set even when it is skipped, so returning
    // to this screen later does not play it.
    if (opened_ || !page || startingFrame_.isEmpty() || gridMode_) {
        opened_ = true;
        return;
    }
    opened_ = true;
    const QRect final = page->geometry();
    // startingFrame_ is in the viewer's coordinates, while the page is placed inside the strip.
    // With a width of 400 and photo 2 the strip stands at x -800, so a thumbnail at x 30 becomes
    // 830 within the strip.
    page->setGeometry(startingFrame_.translated(-strip_->pos()));
    Animator::setOpacity(page, 0.5);
    AnimationOptions options;
    options.durationMs = kOpenMs;
    QPointer<ImageScrollView> guard(page);
    Animator::frame(page, final, options, [this, guard](bool) {
        if (guard) {
            // The viewer may have been resized during the animation, which would make the stored
            // final frame out of date, so the layout is computed afresh.
            layoutStrip();
        }
    });
    Animator::opacity(page, 1, options);
}

// Deletes and recreates the pages, keeping pages_ and loaded_ the same length and order, since
// updateLoads indexes both together. Pointers to old pages are dead afterwards, which is why
// callbacks hold a QPointer.
void PhotoLightBoxViewController::rebuildPages() {
    qDeleteAll(pages_);
    pages_.clear();
    loaded_.clear();
    const int n = count();
    for (int i = 0; i < n; ++i) {
        auto* page = new ImageScrollView(strip_);
        page->setObjectName(QStringLiteral("photoPage%1").arg(i));
        // A focused page receives keys before the viewer does; the filter lets the viewer take the
        // navigation keys first.
        page->installEventFilter(this);
        page->setScalesSmallerImagesUp(scaleUp_);
        connect(page, &ImageScrollView::tapped, this, &PhotoLightBoxViewController::touched);
        if (local_) {
            page->setImage(images_[i]);
        }
        page->show();
        pages_.append(page);
        // Local pages already have their picture and count as loaded. Remote ones start as not
        // loaded, so updateLoads will request those near the current photo.
        loaded_.append(local_);
    }
    // The starting index is used on the first build and falls back to 0 when out of range, such as
    // 7 in a set of 5. Later builds keep the current position and clamp it to the new count.
    if (!firstShown_) {
        current_ = (startingIndex_ >= 0 && startingIndex_ < n) ? startingIndex_ : 0;
        firstShown_ = true;
    }
    // With no photos the upper bound would be -1, below the lower one, which std::clamp does not
    // allow. The max makes the result 0, and currentPage then returns null because there are no
    // pages.
    current_ = std::clamp(current_, 0, std::max(0, n - 1));
    // Local sets of one photo have no grid; remote sets neither delete nor have a grid.
    gridButton_->setVisible(local_ && n > 1);
    delete_->setVisible(local_ && n > 0);
    action_->setVisible(!local_);
    rebuildGrid();
    layoutStrip();
    updateLoads();
    updateTexts();
}

void PhotoLightBoxViewController::rebuildGrid() {
    qDeleteAll(grid_->findChildren<GridCell*>(Qt::FindDirectChildrenOnly));
    for (int i = 0; i < count(); ++i) {
        auto* cell = new GridCell(grid_, i);
        cell->setObjectName(QStringLiteral("gridCell%1").arg(i));
        if (local_) {
            cell->image = images_[i];
        }
        cell->clicked = [this](int index) {
            current_ = index;
            setGridMode(false);
            // Places the strip directly at the chosen photo, without the slide of showPhoto, while
            // it fades back in.
            layoutStrip();
            updateLoads();
            updateTexts();
        };
        cell->show();
    }
    layoutGrid();
}

// Gives the frame of one cell, or an empty rectangle for an index outside the set. Cells fill rows
// from the left by stepping along and wrapping when the next one would pass the right edge.
QRect PhotoLightBoxViewController::gridCellFrame(int index, int count, int width) {
    if (index < 0 || index >= count) {
        return {};
    }
    const int columns = std::max(1, width / kCellStep);
    // Centres a full row, leaving out the gap of 8 after its last cell. For a step of 100, a cell
    // of 92 and a width of 320 there are 3 columns and a margin of 160 - 146 = 14; index 4 then
    // lands at x 114, one step down.
    const int margin = std::max(0, width / 2 - (columns * kCellStep - 8) / 2);
    int h = 0, v = 0;
    for (int i = 0; i < index; ++i) {
        h += kCellStep;
        if (margin + h + kCell > width) {
            h = 0;
            v += kCellStep;
        }
    }
    return {margin + h, kGridTop + v, kCell, kCell};
}

int PhotoLightBoxViewController::gridContentHeight(int count, int width) {
    if (count <= 0) {
        // An empty grid gets the same height as a single row.
        return kGridTop + kCell + 8;
    }
    return gridCellFrame(count - 1, count, width).y() - kGridTop + kCell + 8 + kGridTop;
}

void PhotoLightBoxViewController::layoutGrid() {
    if (!grid_) {
        return;
    }
    grid_->setGeometry(rect());
    for (GridCell* cell : grid_->findChildren<GridCell*>(Qt::FindDirectChildrenOnly)) {
        cell->setGeometry(gridCellFrame(cell->index, count(), width()));
    }
}

void PhotoLightBoxViewController::layoutStrip() {
    // A resize can arrive before loadView has created the strip.
    if (!strip_) {
        return;
    }
    const int W = width(), H = height();
    // The strip is as wide as all pages together and shifted by whole screens: at width 400, photo
    // 2 puts it at x -800. An empty set still gets one screen of width.
    strip_->setGeometry(-W * current_, 0, W * std::max(1, count()), H);
    for (int i = 0; i < pages_.size(); ++i) {
        pages_[i]->setGeometry(W * i, 0, W, H);
    }
    top_->setGeometry(0, 0, W, 44);
    bottom_->setGeometry(0, H - 44, W, 44);
    layoutGrid();
}

void PhotoLightBoxViewController::showPhoto(int index, bool animated) {
    // An index outside the set is ignored, so stepping past either end leaves the photo as it is.
    // In grid mode the strip is hidden and does not move.
    if (index < 0 || index >= count() || gridMode_) {
        return;
    }
    current_ = index;
    // Must agree with the position layoutStrip computes, or the next resize would make the photo
    // jump.
    const QRect target(-width() * index, 0, strip_->width(), height());
    AnimationOptions options;
    options.durationMs = animated ? 250 : 0;
    Animator::frame(strip_, target, options);
    updateLoads();
    updateTexts();
    touched();
}

void PhotoLightBoxViewController::updateLoads() {
    if (local_) {
        return;
    }
    // Only the current photo and its neighbours hold their pictures.
    for (int i = 0; i < pages_.size(); ++i) {
        const bool keep = std::abs(i - current_) <= 1;
        if (!keep && loaded_[i]) {
            pages_[i]->setImage(QImage());
            loaded_[i] = false;
        } else if (keep && !loaded_[i] && loader_) {
            // Marked before the loader runs, so another call while the request is pending does not
            // ask for the same photo twice.
            loaded_[i] = true;
            QPointer<ImageScrollView> page(pages_[i]);
            // Fixed at the time of the request: a failure is reported for the photo that was
            // current then, while a neighbour loaded in advance fails silently.
            const bool first = i == current_;
            loader_(urls_[i], pages_[i], [this, page, first](QImage image) {
                // The page is gone if the set was rebuilt or the viewer destroyed before the
                // picture arrived. This check also protects the use of the viewer below, since the
                // pages are its descendants.
                if (!page) {
                    return;
                }
                if (image.isNull() && first) {
                    Q_EMIT imageLoadFailed();
                }
                page->setImage(image);
            });
        }
    }
}

int PhotoLightBoxViewController::loadedCount() const {
    return static_cast<int>(std::count(loaded_.begin(), loaded_.end(), true));
}

QString PhotoLightBoxViewController::positionText() const {
    return positionLabel_ ? positionLabel_->text() : QString();
}

void PhotoLightBoxViewController::updateTexts() {
    if (!positionLabel_) {
        return;
    }
    // The translated format has two %d marks. The first takes the position counted from 1 and the
    // rest take the total, so current_ 2 of 5 photos reads "3 of 5" and an empty set "0 of 0". A
    // translation must therefore name the position first.
    QString text = loc(QStringLiteral("%d of %d"));
    const qsizetype first = text.indexOf(QLatin1String("%d"));
    if (first >= 0) {
        text.replace(first, 2, QString::number(count() == 0 ? 0 : current_ + 1));
    }
    text.replace(QLatin1String("%d"), QString::number(count()));
    positionLabel_->setText(text);
    positionLabel_->setAccessibleName(text);
    const bool remotePage = !local_ && current_ < pageUrls_.size() && !pageUrls_[current_].isEmpty();
    action_->setEnabled(remotePage);
}

ImageScrollView* PhotoLightBoxViewController::currentPage() const {
    return current_ >= 0 && current_ < pages_.size() ? pages_[current_] : nullptr;
}

// Cross-fades between strip and grid. Both are made visible for the fade, and the one that faded
// out is hidden when it ends, so that it no longer receives clicks.
void PhotoLightBoxViewController::setGridMode(bool grid, bool animated) {
    gridMode_ = grid;
    if (!grid_) {
        return;
    }
    gridButton_->setIcon(QIcon(QPixmap::fromImage(Artwork::image(
        grid ? QStringLiteral("lightbox_button_off.png") : QStringLiteral("lightbox_gridview.png"), 2))));
    // The button is disabled while the grid is open; the way back is a cell, G or Escape.
    gridButton_->setEnabled(!grid);
    AnimationOptions options;
    options.durationMs = animated ? 300 : 0;
    grid_->setVisible(true);
    strip_->setVisible(true);
    Animator::opacity(grid_, grid ? 1 : 0, options, [this, grid](bool) { grid_->setVisible(grid); });
    Animator::opacity(strip_, grid ? 0 : 1, options, [this, grid](bool) { strip_->setVisible(!grid); });
    bottom_->setVisible(!grid);
    top_->raise();
    bottom_->raise();
    if (grid) {
        // The cells must be in their final places first, because the fan-out below reads those
        // places as its targets.
        layoutGrid();
        // The first time, the cells fly out from the fan-out point into their places.
        if (!fanned_ && !fanOutStart_.isNull()) {
            AnimationOptions fan;
            fan.durationMs = animated ? kFanOutMs : 0;
            for (GridCell* cell : grid_->findChildren<GridCell*>(Qt::FindDirectChildrenOnly)) {
                const QRect place = cell->geometry();
                cell->move(fanOutStart_.topLeft());
                Animator::setOpacity(cell, 0);
                Animator::frame(cell, place, fan);
                Animator::opacity(cell, 1, fan);
            }
        }
        fanned_ = true;
        if (auto* first = grid_->findChild<GridCell*>()) {
            first->setFocus();
        }
    } else {
        setFocus();
    }
}

bool PhotoLightBoxViewController::areToolbarsVisible() const {
    return top_ && Animator::opacityOf(top_) > 0.5;
}

// Shows the bars and restarts the countdown. Cancelling the old timer first keeps an earlier
// countdown from hiding them too soon.
void PhotoLightBoxViewController::touched() {
    hideTimer_.cancel();
    if (!top_) {
        return;
    }
    AnimationOptions options;
    options.durationMs = 250;
    Animator::opacity(top_, 1, options);
    // setGridMode hides the bottom bar in the grid, so it is not faded in there.
    if (!gridMode_) {
        Animator::opacity(bottom_, 1, options);
    }
    QPointer<PhotoLightBoxViewController> self(this);
    hideTimer_ = platform::Clock::instance().callAfter(kToolbarHideMs, this, [self] {
        if (self) {
            self->hideToolbars();
        }
    });
}

void PhotoLightBoxViewController::hideToolbars() {
    AnimationOptions options;
    options.durationMs = 500;
    // In the grid the top bar stays, since it carries Done.
    Animator::opacity(top_, gridMode_ ? 1 : 0, options);
    Animator::opacity(bottom_, 0, options);
}

// Deleting rebuilds the pages and the grid and keeps the position within the remaining photos, so a
// second delete removes the photo now shown and never one past the end.
void PhotoLightBoxViewController::deleteCurrentPhoto() {
    if (!local_ || images_.isEmpty()) {
        return;
    }
    hideTimer_.cancel();
    // Kept because current_ changes before the signal reports which photo went. Deleting the last
    // of five gives removed 4 and current_ 3; deleting the sole photo gives -1, which rebuildPages
    // raises to 0.
    const int removed = current_;
    images_.removeAt(removed);
    current_ = std::min(removed, int(images_.size()) - 1);
    rebuildPages();
    // Sent after the rebuild, so listeners find the viewer already in its new state.
    Q_EMIT photoDeleted(removed);
    Q_EMIT userDidTapImage();
}

void PhotoLightBoxViewController::showActions() {
    if (local_ || current_ >= pageUrls_.size() || pageUrls_[current_].isEmpty()) {
        return;
    }
    auto* sheet = new platform::ui::ActionSheet;
    sheet->addButton(loc(QStringLiteral("View in Safari")));
    sheet->addButton(loc(QStringLiteral("Save Image")));
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    // Copied now, so the link opened is that of the photo the sheet was raised for, even if the
    // position changes meanwhile.
    const QString page = pageUrls_[current_];
    connect(sheet, &platform::ui::Popup::clicked, this, [this, page](int index) {
        // The indexes follow the order of the addButton calls above: 0 opens the page, 1 saves,
        // and Cancel does nothing here. Reordering the buttons means changing these tests.
        if (index == 0) {
            URLDisptacher::sharedDispatcher().dispatch(page, true);
        } else if (index == 1) {
            saveCurrentPhoto();
        }
    });
    sheet->show();
}

// Returns the path of the written file, or an empty string when there is no picture, the encoding
// fails or the write fails.
QString PhotoLightBoxViewController::saveCurrentPhoto(const QString& folder) {
    const ImageScrollView* page = currentPage();
    if (!page || page->image().isNull()) {
        return {};
    }
    // The user's own pictures folder: saving a photo is the user's explicit wish to keep it there.
    const QString target =
        folder.isEmpty() ? QDir(platform::AppFolders::pictures()).filePath(QStringLiteral("Tivra")) : folder;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so a failure here leaves no file behind.
    if (!page->image().save(&buffer, "JPEG", 92)) {
        return {};
    }
    const QString path = QDir(target).filePath(
        QStringLiteral("photo-%1.jpg")
            .arg(platform::Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    return platform::AtomicFile::write(path, jpeg) ? path : QString();
}

void PhotoLightBoxViewController::close() {
    hideTimer_.cancel();
    // The signal sent on closing depends on whether the current page holds a picture, so closing
    // during a pending load counts as a failed load.
    const bool shown = currentPage() && !currentPage()->image().isNull();
    if (shown) {
        Q_EMIT userDidTapImage();
    } else {
        Q_EMIT imageLoadFailed();
    }
    dismiss(true);
}

void PhotoLightBoxViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutStrip();
}

void PhotoLightBoxViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void PhotoLightBoxViewController::keyPressEvent(QKeyEvent* event) {
    touched();
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        next();
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        previous();
        return;
    case Qt::Key_G:
        // G follows the same rule as the button: where rebuildPages has hidden it, the key does
        // nothing.
        if (!gridButton_->isHidden()) {
            setGridMode(!gridMode_);
        }
        return;
    case Qt::Key_Delete:
        deleteCurrentPhoto();
        return;
    case Qt::Key_Escape:
        if (gridMode_) {
            setGridMode(false);
        } else {
            close();
        }
        return;
    default:
        if (ImageScrollView* page = currentPage()) {
            QCoreApplication::sendEvent(page, event);
        }
    }
}

// Takes the left, right and Escape keys from the pages and handles them as the viewer's own.
// Returning true stops the page from handling them too; other events go on as usual.
bool PhotoLightBoxViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Escape) {
            keyPressEvent(key);
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

} // namespace uikit
