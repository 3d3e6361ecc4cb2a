#include "Classes/filesharing/screens/pickerpreview.h"
#include "Classes/filesharing/thumbnails.h"
#include "Classes/uikit/photos/zoomscrollview.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/atomicfile.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/filesharing/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using filesharing::PickerPreviewViewController;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A sunset: bands from orange to dark blue, so a screenshot shows how it is fitted.
QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(20, 30, 90));
    sky.setColorAt(0.6, QColor(240, 140, 40));
    sky.setColorAt(1, QColor(60, 30, 20));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(255, 220, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width / 2.0, height * 0.6), width / 10.0, width / 10.0);
    return image;
}

// The screen over the chat in a window of the given size: pushed on the chat's stack (picking) or
// presented by the chat (viewing), as the chat shows it.
struct Fixture {
    explicit Fixture(PickerPreviewViewController* shown, QSize size = {360, 640}) : screen(shown) {
        stack->setBarHidden(true);
        window.resize(size);
        window.setRootScreen(stack);
        window.show();
        if (screen->isOpenedFromPicker()) {
            stack->push(screen, false);
        } else {
            stack->root()->present(screen, false);
        }
        QCoreApplication::processEvents();
    }
    // With TIVRA_SHOT_DIR set, the window is saved as a picture to look at.
    void shot(const QString& name) {
        if (const QString dir = qEnvironmentVariable("TIVRA_SHOT_DIR"); !dir.isEmpty()) {
            window.grab().save(
                dir +
                QStringLiteral("/preview-%1-%2x%3.png").arg(name).arg(window.width()).arg(window.height()));
        }
    }

    sharingtest::AppFolder folder;
    platform::ui::InstantAnimations instant;
    platform::ui::Window window;
    platform::ui::NavigationStack* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    PickerPreviewViewController* screen;
};

} // namespace

// Picking: the photo shown whole and held there, the bar with its caption, Cancel and Send; no
// top bar. Send hands the photo over and leaves the screen to its owner; Cancel goes back.
TEST(PickerPreview, APickedPhotoIsShownWholeWithCancelAndSendBelow) {
    for (const QSize size : {QSize(360, 640), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        QList<QSize> sent;
        auto* screen = new PickerPreviewViewController([&](const QImage& image) { sent << image.size(); });
        screen->setImagePreview(photo(1600, 1200));
        Fixture f(screen, size);
        f.shot(QStringLiteral("picking"));
        EXPECT_TRUE(screen->isOpenedFromPicker());
        EXPECT_TRUE(screen->previewBottomBarView()->isVisible());
        EXPECT_FALSE(screen->toolBar()->isVisible());
        EXPECT_EQ(screen->previewLabel()->text(), QStringLiteral("Предпросмотр"));
        EXPECT_EQ(screen->cancelButton()->text(), QStringLiteral("Отмена"));
        EXPECT_EQ(screen->sendButton()->text(), QStringLiteral("Отправить"));
        // The caption and both buttons are shown whole.
        for (QWidget* part :
             {static_cast<QWidget*>(screen->previewLabel()), static_cast<QWidget*>(screen->cancelButton()),
              static_cast<QWidget*>(screen->sendButton())}) {
            EXPECT_GE(part->width(), part->sizeHint().width()) << part->objectName().toStdString();
        }
        uikit::ImageScrollView* view = screen->scrollView();
        EXPECT_DOUBLE_EQ(view->zoomScale(), double(size.width()) / 1600);
        EXPECT_DOUBLE_EQ(view->minimumZoomScale(), view->zoomScale());
        // Held: neither a drag nor a double click moves or zooms it.
        const QPointF before = view->imageRect().topLeft();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 200));
        QTest::mouseMove(view, QPoint(20, 60));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 60));
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(100, 200));
        EXPECT_EQ(view->imageRect().topLeft(), before);
        EXPECT_DOUBLE_EQ(view->zoomScale(), double(size.width()) / 1600);

        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        EXPECT_EQ(sent, QList<QSize>{QSize(1600, 1200)});
        EXPECT_EQ(f.stack->top(), screen) << "the owner closes it";
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return f.stack->depth() == 1; }));
    }
    // An upright photo in a wide window is shown whole, not cut to the window's width.
    {
        auto* screen = new PickerPreviewViewController([](const QImage&) {});
        screen->setImagePreview(photo(1200, 1600));
        Fixture f(screen, QSize(800, 600));
        uikit::ImageScrollView* view = screen->scrollView();
        EXPECT_TRUE(QRectF(view->rect()).contains(view->imageRect())) << view->imageRect().height();
        EXPECT_DOUBLE_EQ(view->zoomScale(), double(view->height()) / 1600);
    }
    // Without anyone to send to, Send does nothing.
    auto* alone = new PickerPreviewViewController(std::function<void(const QImage&)>{});
    alone->setImagePreview(photo(10, 10));
    Fixture f(alone);
    alone->sendClicked();
    EXPECT_EQ(f.stack->top(), alone);
}

// Viewing: no bottom bar; the top bar's close button carries the partner's name between the spaces of
// its title; a click fades the bar out, the next back in to 0.8; a double click zooms around the point
// and is no click; the close button closes the screen.
TEST(PickerPreview, AViewedPhotoFadesItsBarOnAClickAndZoomsOnADoubleClick) {
    for (const QSize size : {QSize(360, 640), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        auto* screen = new PickerPreviewViewController;
        screen->setImagePreview(photo(2400, 1800));
        screen->setCloseButtonTitle(QStringLiteral("Мария Соколова"));
        Fixture f(screen, size);
        f.shot(QStringLiteral("viewing"));
        EXPECT_FALSE(screen->isOpenedFromPicker());
        EXPECT_FALSE(screen->previewBottomBarView()->isVisible());
        ASSERT_TRUE(screen->toolBar()->isVisible());
        // A name that is no translation key stays as it is, in its spaces, and fits its button.
        EXPECT_EQ(screen->closeButton()->text(), QStringLiteral("    Мария Соколова   "));
        EXPECT_GE(screen->closeButton()->width(), screen->closeButton()->sizeHint().width());
        EXPECT_DOUBLE_EQ(screen->toolBarAlpha(), 1.0);

        uikit::ImageScrollView* view = screen->scrollView();
        const QPoint middle = view->rect().center();
        QTest::mouseClick(view, Qt::LeftButton, {}, middle);
        EXPECT_DOUBLE_EQ(screen->toolBarAlpha(), 1.0) << "a click waits for a possible second one";
        ASSERT_TRUE(waitFor([&] { return screen->toolBarAlpha() == 0.0; }));
        ASSERT_TRUE(waitFor([&] { return !screen->toolBar()->isVisible(); }))
            << "faded out, it takes no clicks";
        QTest::mouseClick(view, Qt::LeftButton, {}, middle);
        ASSERT_TRUE(waitFor([&] { return screen->toolBar()->isVisible(); }));
        ASSERT_TRUE(
            waitFor([&] { return screen->toolBarAlpha() == PickerPreviewViewController::kToolBarAlpha; }));
        // The fade takes its time: half a second.
        EXPECT_LT(static_cast<QGraphicsOpacityEffect*>(screen->toolBar()->graphicsEffect())->opacity(),
                  PickerPreviewViewController::kToolBarAlpha);

        const double fitted = view->zoomScale();
        QTest::mouseDClick(view, Qt::LeftButton, {}, middle);
        EXPECT_DOUBLE_EQ(view->zoomScale(), view->maximumZoomScale());
        EXPECT_GT(view->zoomScale(), fitted);
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        EXPECT_DOUBLE_EQ(screen->toolBarAlpha(), PickerPreviewViewController::kToolBarAlpha)
            << "two clicks are no click";
        QTest::mouseDClick(view, Qt::LeftButton, {}, middle);
        EXPECT_DOUBLE_EQ(view->zoomScale(), fitted);
        // A click after the double click still counts.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::mouseClick(view, Qt::LeftButton, {}, middle);
        ASSERT_TRUE(waitFor([&] { return screen->toolBarAlpha() == 0.0; }));
        QTest::mouseClick(view, Qt::LeftButton, {}, middle);
        ASSERT_TRUE(waitFor([&] { return screen->toolBar()->isVisible(); }));
        QTest::qWait(PickerPreviewViewController::kToolBarFadeMs + 100);

        QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return !screen->isVisible(); }));
    }
}

TEST(PickerPreview, TheZoomRectangleIsTheViewSizeAtTheNewScaleAroundTheCentre) {
    auto* screen = new PickerPreviewViewController;
    Fixture f(screen, {400, 400});
    EXPECT_EQ(screen->zoomRectForScale(2, {100, 100}), QRectF()) << "no content";
    screen->setImagePreview(photo(800, 600));
    EXPECT_DOUBLE_EQ(screen->scrollView()->zoomScale(), 0.5);
    EXPECT_EQ(screen->zoomRectForScale(0, {100, 100}), QRectF()) << "no new scale";
    // Content 400x300 at 0.5; at 1.0 it is 800x600, its origin clamped at 0; the size is the view's over
    // the new scale.
    ASSERT_EQ(screen->scrollView()->size(), QSize(400, 400));
    EXPECT_EQ(screen->zoomRectForScale(1, {200, 200}), QRectF(0, 0, 400, 400));
    EXPECT_EQ(screen->zoomRectForScale(0.25, {200, 200}), QRectF(100, 125, 1600, 1600));
}

// A camera's photo beyond what one decoding may hold, or one side longer than 8192, is shown scaled down
// rather than refused; a file that is no picture gives nothing.
TEST(PickerPreview, ALargePhotoIsLoadedScaledAndABrokenOneNotAtAll) {
    sharingtest::AppFolder folder;
    struct Case {
        QSize size;
        const char* format;
    } const cases[] = {{{7000, 5000}, "JPEG"}, {{9000, 1000}, "JPEG"}, {{640, 480}, "PNG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        const QString path =
            folder.path(QStringLiteral("large.%1").arg(QString::fromLatin1(c.format).toLower()));
        ASSERT_TRUE(photo(c.size.width(), c.size.height()).save(path, c.format));
        const QImage loaded = PickerPreviewViewController::loadPhoto(path);
        ASSERT_FALSE(loaded.isNull());
        EXPECT_LE(qint64(loaded.width()) * loaded.height(), filethumbnails::kMaxDecodedPixels);
        EXPECT_NEAR(double(loaded.width()) / loaded.height(), double(c.size.width()) / c.size.height(), 0.01);
    }
    const QString broken = folder.path(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_TRUE(PickerPreviewViewController::loadPhoto(broken).isNull());
}

// A touch turn turns the view it was made on by the gesture's rotation, uses that rotation up (two half
// turns make one whole) and marks the photo turned; the photo itself is not turned: Send hands it over
// as it was picked.
TEST(PickerPreview, ATouchTurnTurnsTheViewAndSendStillHandsThePhotoAsPicked) {
    QImage picked(400, 400, QImage::Format_RGB32);
    picked.fill(Qt::blue);
    QPainter(&picked).fillRect(0, 0, 200, 400, Qt::red);
    QList<QImage> sent;
    auto* screen = new PickerPreviewViewController([&](const QImage& image) { sent << image; });
    screen->setImagePreview(picked);
    Fixture f(screen, {400, 600});
    uikit::ImageScrollView* view = screen->scrollView();
    // The colour the window shows at a point of the scroll view.
    const auto shownAt = [&](int x) {
        const QPoint at = view->mapTo(&f.window, QPoint(x, view->height() / 2));
        return f.window.grab().toImage().pixelColor(at * f.window.devicePixelRatioF());
    };
    ASSERT_EQ(shownAt(50), QColor(Qt::red));
    EXPECT_FALSE(screen->isImageRotated());

    filesharing::RotationGesture gesture{view, M_PI / 2};
    screen->handleRotate(gesture);
    EXPECT_EQ(gesture.rotation, 0);
    EXPECT_TRUE(screen->isImageRotated());
    gesture.rotation = M_PI / 2;
    screen->handleRotate(gesture);
    EXPECT_DOUBLE_EQ(PickerPreviewViewController::viewRotation(view), M_PI);
    f.shot(QStringLiteral("turned"));
    EXPECT_EQ(shownAt(50), QColor(Qt::blue));
    EXPECT_EQ(shownAt(view->width() - 50), QColor(Qt::red));

    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), picked);

    // A gesture on no view only marks the photo.
    auto* other = new PickerPreviewViewController;
    filesharing::RotationGesture viewless{nullptr, 1.0};
    other->handleRotate(viewless);
    EXPECT_TRUE(other->isImageRotated());
    EXPECT_EQ(viewless.rotation, 0);
    delete other;
}

// A viewed photo is saved by its bar's button, Ctrl+S, or a right click on it and "Save Image": each asks
// where, in the pictures folder, and the file chosen holds the photo's file byte for byte. A place that
// cannot be written says so. The picking mode has no save.
TEST(PickerPreview, AViewedPhotoIsSavedWhereTheUserChoosesByButtonKeyOrMenu) {
    for (const QSize size : {QSize(360, 640), QSize(1200, 800)}) {
        SCOPED_TRACE(size.width());
        auto* screen = new PickerPreviewViewController;
        Fixture f(screen, size);
        const QString source = f.folder.path(QStringLiteral("received.jpeg"));
        ASSERT_TRUE(photo(640, 480).save(source, "JPEG"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        screen->setImagePreview(photo(640, 480));
        screen->setSourcePath(source);
        screen->setCloseButtonTitle(QStringLiteral("Мария Соколова"));
        QCoreApplication::processEvents();
        f.shot(QStringLiteral("viewing-save"));
        ASSERT_TRUE(screen->saveButton()->isVisible());
        EXPECT_FALSE(screen->saveButton()->geometry().intersects(screen->closeButton()->geometry()));
        EXPECT_LE(screen->saveButton()->geometry().right(), screen->width());

        auto dialog = [screen] { return screen->findChild<QFileDialog*>(QStringLiteral("photoSaveDialog")); };
        auto closeDialog = [&] {
            dialog()->reject();
            return waitFor([&] { return !dialog(); });
        };
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return dialog() && dialog()->isVisible(); })) << "the bar's button";
        EXPECT_TRUE(dialog()->directory().absolutePath().startsWith(
            QDir(f.folder.path(QStringLiteral("Pictures"))).absolutePath()));
        EXPECT_TRUE(dialog()->selectedFiles().value(0).endsWith(QStringLiteral(".jpeg")));
        ASSERT_TRUE(closeDialog());

        QApplication::setActiveWindow(&f.window);
        screen->scrollView()->setFocus();
        QTest::keyClick(screen->scrollView(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; })) << "Ctrl+S";
        ASSERT_TRUE(closeDialog());

        QTest::mousePress(screen->scrollView(), Qt::RightButton, {}, screen->scrollView()->rect().center());
        QTest::mouseRelease(screen->scrollView(), Qt::RightButton, {}, screen->scrollView()->rect().center());
        platform::ui::ActionSheet* sheet = nullptr;
        ASSERT_TRUE(waitFor([&] { return (sheet = platform::ui::ActionSheet::active()) != nullptr; }))
            << "the right click's sheet";
        ASSERT_EQ(sheet->buttonTitle(0), uikit::loc(QStringLiteral("Save Image")));
        QTest::mouseClick(sheet->button(0), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; })) << "the sheet's Save Image";
        const QString target = f.folder.path(QStringLiteral("saved/photo.jpeg"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        dialog()->selectFile(target);
        QMetaObject::invokeMethod(dialog(), "accept");
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(target); }));
        QFile saved(target);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), bytes);

        EXPECT_FALSE(screen->saveTo(source + QStringLiteral("/x.jpeg"))) << "under a file, not a folder";
        EXPECT_TRUE(waitFor([] {
            for (auto* a : QApplication::allWidgets()) {
                if (qobject_cast<platform::ui::AlertView*>(a) && a->isVisible()) {
                    return true;
                }
            }
            return false;
        })) << "a failed save says so";
        for (auto* a : QApplication::allWidgets()) {
            if (auto* alert = qobject_cast<platform::ui::AlertView*>(a)) {
                alert->dismiss(-1, false);
            }
        }
    }
    PickerPreviewViewController picking([](const QImage&) {});
    EXPECT_TRUE(picking.saveButton()->isHidden());
}

// A transparent PNG or WebP from another client is seen on white, as in its row, not on the viewer's
// black; what is sent or kept is the picture as it came.
TEST(PickerPreview, ATransparentPhotoIsSeenOnWhite) {
    QImage cutOut(400, 300, QImage::Format_ARGB32);
    cutOut.fill(Qt::transparent);
    for (int y = 100; y < 200; ++y) {
        for (int x = 150; x < 250; ++x) {
            cutOut.setPixel(x, y, qRgb(30, 160, 40));
        }
    }
    auto* screen = new PickerPreviewViewController;
    screen->setImagePreview(cutOut);
    Fixture f(screen, QSize(360, 640));
    f.shot(QStringLiteral("transparent"));
    EXPECT_TRUE(screen->imagePreview().hasAlphaChannel());
    const QImage shown = screen->scrollView()->grab().toImage();
    const QPoint middle = screen->scrollView()->rect().center();
    // Beside the green square, inside the picture: white.
    EXPECT_GT(QColor(shown.pixel(middle + QPoint(screen->scrollView()->width() / 3, 0))).lightness(), 240);
    EXPECT_GT(QColor(shown.pixel(middle)).green(), 120);
}

// A GIF of several frames plays in the viewer, frame after frame at its own pace, where the zoom stays.
TEST(PickerPreview, AnAnimatedGifPlaysInTheViewer) {
    sharingtest::AppFolder folder;
    // Two 6 x 4 frames, red then blue, 0.2 s each, looping.
    static const char kGif[] =
        "\x47\x49\x46\x38\x39\x61\x06\x00\x04\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00\x21\xf9\x04\x00\x14"
        "\x00\x00\x00\x21\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x2c\x00"
        "\x00\x00\x00\x06\x00\x04\x00\x00\x02\x04\x84\x8f\xa9\x57\x00\x21\xf9\x04\x00\x14\x00\x00\x00\x2c"
        "\x00\x00\x00\x00\x06\x00\x04\x00\x80\x00\x00\xff\x00\x00\x00\x02\x04\x84\x8f\xa9\x57\x00\x3b";
    const QString path = folder.path(QStringLiteral("wave.gif"));
    ASSERT_TRUE(platform::AtomicFile::write(path, QByteArray(kGif, sizeof(kGif) - 1)));
    auto* screen = new PickerPreviewViewController;
    screen->setImagePreview(PickerPreviewViewController::loadPhoto(path));
    Fixture f(screen, QSize(360, 640));
    screen->playAnimation(path);
    ASSERT_TRUE(waitFor([&] { return screen->animationFrameCount() == 2; }));
    const double zoom = screen->scrollView()->zoomScale();
    QSet<QRgb> seen;
    ASSERT_TRUE(waitFor([&] {
        seen.insert(screen->scrollView()->image().pixel(0, 0) & 0xFFFFFF);
        return seen.size() == 2;
    }));
    EXPECT_TRUE(seen.contains(0xFF0000) && seen.contains(0x0000FF));
    EXPECT_DOUBLE_EQ(screen->scrollView()->zoomScale(), zoom);

    // A still photo plays nothing.
    auto* still = new PickerPreviewViewController;
    const QString jpeg = folder.path(QStringLiteral("still.jpg"));
    ASSERT_TRUE(photo(300, 200).save(jpeg));
    still->playAnimation(jpeg);
    QTest::qWait(300);
    EXPECT_EQ(still->animationFrameCount(), 0);
    delete still;
}
