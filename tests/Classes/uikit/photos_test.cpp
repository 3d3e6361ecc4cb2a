// The photo viewer and its zooming picture view.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/photos/photolightbox.h"
#include "Classes/uikit/photos/zoomscrollview.h"
#include "platform/foundation/clock.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// A new QImage has undefined pixels, so it is filled. The plain colour also lets a test tell which
// photo it is looking at.
QImage picture(int w, int h, QColor colour = Qt::darkCyan) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(ZoomScale, DoubleTapsPinchesAndSnapping) {
    ZoomScale zoom;
    zoom.setLimits(1.0, 4.0);
    ASSERT_TRUE(zoom.doubleTapTarget().has_value());
    EXPECT_EQ(*zoom.doubleTapTarget(), 2.0);
    zoom.setZoomScale(2.0);
    EXPECT_EQ(*zoom.doubleTapTarget(), 1.0);
    // A pinch factor multiplies the current scale: 2.0 * 1.5 = 3.0. The platform limits are then
    // given relative to that scale, so 1.0 and 4.0 become 1/3 and 4/3.
    zoom.pinchEnded(1.5);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), 3.0);
    EXPECT_DOUBLE_EQ(zoom.platformMinimum(), 1.0 / 3);
    EXPECT_DOUBLE_EQ(zoom.platformMaximum(), 4.0 / 3);
    // A scale this close to a limit, 0.000005 away, snaps onto it. The next check is therefore
    // exact and not EXPECT_DOUBLE_EQ.
    zoom.setZoomScale(3.999995);
    EXPECT_EQ(zoom.zoomScale(), 4.0);
    EXPECT_FALSE(zoom.doubleTapTarget(false, false).has_value());
}

TEST(ImageScrollView, StartsFittedAndZoomsToNaturalSizeOnADoubleTap) {
    ImageScrollView view;
    view.resize(320, 480);
    view.setImage(picture(2000, 1000));
    // The smaller ratio wins so that the whole picture fits: 320 / 2000 = 0.16 against 480 / 1000
    // = 0.48.
    EXPECT_DOUBLE_EQ(view.minimumZoomScale(), 0.16);
    EXPECT_DOUBLE_EQ(view.maximumZoomScale(), 1.0);
    // Fitted even though the fit scale is below 0.1 for very large photos.
    EXPECT_DOUBLE_EQ(view.zoomScale(), 0.16);
    // A new picture starts at its own fit, 320 / 8000 = 0.04, and does not keep the previous
    // scale. Double taps then switch between that and the natural size.
    view.setImage(picture(8000, 4000));
    EXPECT_DOUBLE_EQ(view.zoomScale(), 0.04);
    view.processDoubleTap(QPointF(160, 240));
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1.0);
    view.processDoubleTap(QPointF(160, 240));
    EXPECT_DOUBLE_EQ(view.zoomScale(), 0.04);

    // This picture is smaller than the view. Both limits are 1.0, so a double tap has nowhere to
    // go, and the picture is centred: (320 - 100) / 2 = 110 and (480 - 100) / 2 = 190.
    view.setImage(picture(100, 100));
    EXPECT_EQ(view.minimumZoomScale(), view.maximumZoomScale());
    view.processDoubleTap(QPointF(10, 10));
    EXPECT_EQ(view.zoomScale(), 1.0);
    EXPECT_EQ(view.imageRect(), QRectF(110, 190, 100, 100));
    // The setter refits the picture already shown. The ratios are 320 / 100 = 3.2 and 480 / 100 =
    // 4.8, and the smaller one becomes both limits.
    view.setScalesSmallerImagesUp(true);
    EXPECT_DOUBLE_EQ(view.zoomScale(), 3.2) << "scaled up to the view's width";
    EXPECT_EQ(view.minimumZoomScale(), view.maximumZoomScale());
}

TEST(PhotoViewer, GridGeometry) {
    // Four cells of 65 with gaps of 8 take 284 pixels, and half of the remaining 36 gives the left
    // margin of 18. Each column then adds 73.
    const int xs[] = {18, 91, 164, 237};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PhotoLightBoxViewController::gridCellFrame(i, 5, 320), QRect(xs[i], 70, 65, 65));
    }
    EXPECT_EQ(PhotoLightBoxViewController::gridCellFrame(4, 5, 320), QRect(18, 143, 65, 65));
    // The second row starts at 70 + 73 = 143 and ends at 208; another 8 below it makes 216.
    EXPECT_EQ(PhotoLightBoxViewController::gridContentHeight(5, 320), 216);
    // Valid indices run from 0 to 4 for five photos, so index 5 gets a null rectangle.
    EXPECT_TRUE(PhotoLightBoxViewController::gridCellFrame(5, 5, 320).isNull());
}

// Each test gets a root screen in a 320 by 480 window and presents its viewer over it through
// open(). The clock and animation objects are declared before the window, so they are in place
// before a viewer exists and outlast the window.
class PhotoViewerScreen : public ::testing::Test {
protected:
    void SetUp() override {
        JeansStyle::install();
        window = std::make_unique<Window>();
        window->resize(320, 480);
        root = new Screen;
        window->setRootScreen(root);
        window->show();
        QApplication::processEvents();
    }
    // Tests give the viewer its photos and starting index first, since the checks after this call
    // expect the right page to be up.
    PhotoLightBoxViewController* open(PhotoLightBoxViewController* viewer) {
        root->present(viewer, false);
        QApplication::processEvents();
        return viewer;
    }
    platform::FakeClockScope clock;
    InstantAnimations instant;
    std::unique_ptr<Window> window;
    Screen* root = nullptr;
};

TEST_F(PhotoViewerScreen, PagesZoomsAndShowsItsGrid) {
    auto* viewer = new PhotoLightBoxViewController;
    viewer->setLocalImages(
        {picture(640, 480, Qt::red), picture(640, 480, Qt::green), picture(640, 480, Qt::blue)});
    viewer->setStartingIndex(7); // beyond the photos: starts at the first
    open(viewer);
    EXPECT_EQ(viewer->currentIndex(), 0);
    EXPECT_EQ(viewer->positionText(), QStringLiteral("1 из 3"));
    QTest::keyClick(viewer, Qt::Key_Right);
    QTest::keyClick(viewer, Qt::Key_Right);
    // The third press finds no photo to the right and stays on index 2. The position text counts
    // from one.
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->currentIndex(), 2);
    EXPECT_EQ(viewer->positionText(), QStringLiteral("3 из 3"));
    QTest::mouseDClick(viewer->currentPage(), Qt::LeftButton, {}, QPoint(160, 240));
    // A 640 by 480 photo fits this window at min(320 / 640, 480 / 480) = 0.5, so 1.0 shows that
    // the double tap reached the natural size.
    EXPECT_DOUBLE_EQ(viewer->currentPage()->zoomScale(), 1.0);
    QTest::keyClick(viewer, Qt::Key_G);
    EXPECT_TRUE(viewer->isGridMode());
    // In grid mode the focus has left the viewer, so the key goes to whichever widget holds it.
    // Return opens the first photo, although the third was shown before.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(viewer->isGridMode());
    EXPECT_EQ(viewer->currentIndex(), 0);

    // Toolbars go after five quiet seconds; a key brings them back.
    EXPECT_TRUE(viewer->areToolbarsVisible());
    // The fake clock moves by the full delay at once, so the test does not wait.
    clock.clock.advance(PhotoLightBoxViewController::kToolbarHideMs);
    EXPECT_FALSE(viewer->areToolbarsVisible());
    // Index 0 has nothing to its left, but the key still counts as activity.
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_TRUE(viewer->areToolbarsVisible());
}

TEST_F(PhotoViewerScreen, SmallPhotosAreScaledUpUnlessAskedNotTo) {
    auto* viewer = new PhotoLightBoxViewController;
    viewer->setLocalImages({picture(80, 60, Qt::red), picture(80, 60, Qt::green)});
    open(viewer);
    // The fit is taken from the real page size. At 320 by 480 it would be min(4, 8) = 4.
    const double fit =
        std::min(viewer->currentPage()->width() / 80.0, viewer->currentPage()->height() / 60.0);
    EXPECT_DOUBLE_EQ(viewer->currentPage()->zoomScale(), fit);
    viewer->setScaleSmallerImagesUp(false);
    EXPECT_DOUBLE_EQ(viewer->currentPage()->zoomScale(), 1.0);
}

TEST_F(PhotoViewerScreen, DeletingRemovesThePhotoShownEachTime) {
    auto* viewer = new PhotoLightBoxViewController;
    viewer->setLocalImages({picture(10, 10, Qt::red), picture(10, 10, Qt::green), picture(10, 10, Qt::blue)});
    viewer->setStartingIndex(2);
    open(viewer);
    QList<int> deleted;
    // The signal carries the index the photo had when it was deleted, so removing the last one
    // each time gives 2, 1, 0.
    QObject::connect(viewer, &PhotoLightBoxViewController::photoDeleted, [&](int i) { deleted.append(i); });
    viewer->deleteCurrentPhoto();
    EXPECT_EQ(viewer->count(), 2);
    EXPECT_EQ(viewer->currentIndex(), 1);
    EXPECT_EQ(viewer->currentPage()->image().pixelColor(0, 0), QColor(Qt::green));
    QTemporaryDir pictures;
    // The method takes a folder and returns the path of the file it wrote, or an empty string when
    // there is nothing to save. The temporary folder is removed at the end of the test.
    const QString saved = viewer->saveCurrentPhoto(pictures.path());
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(QImage(saved).size(), QSize(10, 10));
    viewer->deleteCurrentPhoto();
    viewer->deleteCurrentPhoto();
    // Only two photos are left before these three calls, so the last one finds an empty viewer and
    // must send no signal.
    viewer->deleteCurrentPhoto();
    EXPECT_EQ(deleted, (QList<int>{2, 1, 0}));
    EXPECT_TRUE(viewer->saveCurrentPhoto(QStringLiteral("/tmp")).isEmpty()) << "nothing left to save";
    EXPECT_EQ(viewer->count(), 0);
}

TEST_F(PhotoViewerScreen, RemotePhotosHoldOnlyTheCurrentOneAndItsNeighbours) {
    auto* viewer = new PhotoLightBoxViewController;
    QStringList urls;
    for (int i = 0; i < 10; ++i) {
        urls.append(QStringLiteral("https://files.example.com/%1.jpg").arg(i));
    }
    QStringList requested;
    viewer->setImageLoader([&](const QString& url, QObject*, std::function<void(QImage)> done) {
        requested.append(url);
        // Answers before the loader returns, so loadedCount() can be checked without waiting for
        // anything.
        done(picture(50, 50));
    });
    viewer->setRemoteImages(urls, urls);
    viewer->setStartingIndex(2);
    open(viewer);
    EXPECT_EQ(viewer->positionText(), QStringLiteral("3 из 10"));
    EXPECT_EQ(viewer->loadedCount(), 3);
    // Index 2 held photos 1 to 3 and index 6 holds 5 to 7. The count stays at three because the
    // earlier ones are let go.
    viewer->showPhoto(6);
    EXPECT_EQ(viewer->loadedCount(), 3);
    EXPECT_TRUE(requested.contains(urls[7]));
    EXPECT_FALSE(requested.contains(urls[9]));
}

// This test stays out of the fixture because it needs animations that take time; with
// InstantAnimations there would be no state in between to look at.
TEST(PhotoViewerOpening, TheFirstPhotoGrowsOutOfItsThumbnailAndTheGridFansOut) {
    JeansStyle::install();
    Window window;
    window.resize(320, 480);
    auto* root = new Screen;
    window.setRootScreen(root);
    window.show();
    QApplication::processEvents();
    auto* viewer = new PhotoLightBoxViewController;
    viewer->setLocalImages({picture(640, 480, Qt::red), picture(640, 480, Qt::green)});
    const QRect thumbnail(40, 300, 60, 45);
    // Both starting rectangles are set before they are needed: this one before the viewer is
    // presented, the next before the grid opens.
    viewer->setStartingFrame(thumbnail);
    viewer->setGridViewFanOutStartRect(QRect(160, 240, 1, 1));
    root->present(viewer, false);
    QApplication::processEvents();
    ImageScrollView* page = viewer->currentPage();
    ASSERT_NE(page, nullptr);
    // Read while the page is still growing from a width of 60 to 320, so nothing slow belongs
    // between presenting the viewer and this line.
    EXPECT_LT(page->width(), 320) << "still near the thumbnail";
    ASSERT_TRUE(tivra::test::waitUntil([&] { return page->geometry() == QRect(0, 0, 320, 480); }));
    // Size and opacity are awaited separately, as one may finish before the other.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return Animator::opacityOf(page) == 1.0; }));

    viewer->setGridMode(true, true);
    // The cell is found by its object name, so renaming it in the viewer breaks this lookup.
    QWidget* cell = viewer->findChild<QWidget*>(QStringLiteral("gridCell0"));
    ASSERT_NE(cell, nullptr);
    EXPECT_NE(cell->geometry(), PhotoLightBoxViewController::gridCellFrame(0, 2, viewer->width()))
        << "it starts at the fan-out point";
    EXPECT_TRUE(tivra::test::waitUntil([&] {
        return cell->geometry() == PhotoLightBoxViewController::gridCellFrame(0, 2, viewer->width());
    }));
}
