// The full-screen photo viewer: pages sideways through a set of photos, zooms one (double click,
// Ctrl+wheel, +/-), switches to a grid of all photos and back, and from its toolbars closes, deletes a
// local photo, or opens a remote photo's page on the desktop. Toolbars hide after 5 seconds without a
// touch. Local photos are images; remote photos are addresses loaded on demand, the current one and its
// neighbours only. Main thread only.
#pragma once

#include "platform/foundation/clock.h"
#include "platform/ui/screen.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <functional>

class QLabel;
class QToolButton;

namespace uikit {

class ImageScrollView;

// The dark translucent bar laid over a photo, above or below it.
class PhotoOverlayBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PhotoLightBoxViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    static constexpr int kCell = 65;
    static constexpr int kCellStep = 73;
    static constexpr int kGridTop = 70;
    static constexpr int kToolbarHideMs = 5000;

    // Loads the picture at an address and calls back with it (null on failure).
    using ImageLoader =
        std::function<void(const QString& url, QObject* context, std::function<void(QImage)> done)>;

    explicit PhotoLightBoxViewController(QWidget* parent = nullptr);
    ~PhotoLightBoxViewController() override;

    void setLocalImages(const QList<QImage>& images);
    void setRemoteImages(const QStringList& urls, const QStringList& pageUrls);
    void setImageLoader(ImageLoader loader) { loader_ = std::move(loader); }
    void setStartingIndex(int index) { startingIndex_ = index; }
    // Where the tapped thumbnail lies (viewer coordinates): the first photo grows out of it. Empty: the
    // photo simply appears.
    void setStartingFrame(const QRect& frame) { startingFrame_ = frame; }
    // Where the grid's cells fly out from the first time the grid shows.
    void setGridViewFanOutStartRect(const QRect& rect) { fanOutStart_ = rect; }
    static constexpr int kOpenMs = 500;
    static constexpr int kFanOutMs = 400;
    void setTitleText(const QString& text);
    // Photos smaller than the screen are scaled up to fit (the default), or shown at their natural size.
    bool scaleSmallerImagesUp() const { return scaleUp_; }
    void setScaleSmallerImagesUp(bool scaleUp);
    bool isLocal() const { return local_; }
    int count() const { return local_ ? int(images_.size()) : int(urls_.size()); }
    int currentIndex() const { return current_; }
    void showPhoto(int index, bool animated = true);
    void next() { showPhoto(current_ + 1); }
    void previous() { showPhoto(current_ - 1); }

    bool isGridMode() const { return gridMode_; }
    void setGridMode(bool grid, bool animated = true);
    bool areToolbarsVisible() const;
    QString positionText() const;
    ImageScrollView* currentPage() const;
    // Photos that hold their picture now.
    int loadedCount() const;

    // Grid geometry for a grid `width` wide: cell frames and the content height.
    static QRect gridCellFrame(int index, int count, int width);
    static int gridContentHeight(int count, int width);

    void deleteCurrentPhoto();
    // Writes the shown photo as JPEG into `folder` (the user's pictures folder when empty); its path, or
    // empty when there was nothing to save or the write failed.
    QString saveCurrentPhoto(const QString& folder = {});
    void close();

Q_SIGNALS:
    // Closed after the first photo showed; also after a local photo was deleted.
    void userDidTapImage();
    void imageLoadFailed();
    void photoDeleted(int index);

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildPages();
    void rebuildGrid();
    void layoutStrip();
    void layoutGrid();
    void updateLoads();
    void updateTexts();
    void touched();
    void hideToolbars();
    void showActions();

    bool local_ = true;
    QList<QImage> images_;
    QStringList urls_;
    QStringList pageUrls_;
    QString title_;
    int startingIndex_ = 0;
    int current_ = 0;
    bool gridMode_ = false;
    bool firstShown_ = false;
    bool scaleUp_ = true;
    QRect startingFrame_;
    QRect fanOutStart_;
    bool opened_ = false;
    bool fanned_ = false;
    ImageLoader loader_;
    QWidget* strip_ = nullptr;
    QList<ImageScrollView*> pages_;
    QList<bool> loaded_;
    QWidget* grid_ = nullptr;
    QWidget* top_ = nullptr;
    QWidget* bottom_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QToolButton* close_ = nullptr;
    QToolButton* gridButton_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* action_ = nullptr;
    platform::ScopedDelayedCall hideTimer_;
};

} // namespace uikit
