// Count badges that follow a notification, the alert strip, the gradient view and its shading, the
// dimming layer, scroll position tests, per-screen picture files and the small screen helpers.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/utils/uiutils.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/statusstrip.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

// Checks small view helpers by their visible results: badge titles, window geometry, rendered
// pixels, child widgets and file paths. Nothing waits for real time: animations are made instant,
// the strip's delay runs on a fake clock, and deferred deletions are flushed by hand. The badge
// source, the notification centre and the alert controller are shared by the process, so a test
// sets up what it needs from them before it makes or shows anything.
TEST(Badges, UnreadBadgesFollowTheirNotificationAndTheAppsCount) {
    JeansStyle::install();
    InstantAnimations instant;
    int unread = 3;
    // Installed before the badge is made, because the badge counts in its constructor. The
    // function only reads the variable when called, so a new value shows after the next post.
    KVUnreadMessageBadge::setSource({{QStringLiteral("test.unreadChanged")}, [&unread] { return unread; }});
    KVUnreadMessageBadge badge;
    EXPECT_EQ(badge.title(), QStringLiteral("3")) << "counted when made";
    EXPECT_FALSE(badge.isHidden());
    unread = 150;
    platform::NotificationCenter::instance().post(QStringLiteral("test.unreadChanged"));
    EXPECT_EQ(badge.title(), QStringLiteral("99+"));
    unread = 0;
    platform::NotificationCenter::instance().post(QStringLiteral("test.unreadChanged"));
    EXPECT_TRUE(badge.isHidden());
    EXPECT_EQ(badge.title(), QStringLiteral("99+")) << "the last text stays while it fades";
    // The source refers to a local variable and must not outlive it.
    KVUnreadMessageBadge::setSource({});

    KVUnreadAuthorizationRequestBadge requests;
    EXPECT_TRUE(requests.isHidden()) << "no source installed: nothing to count";
}

TEST(AlertStrip, ShowingLowersTheBarsAndHidingGoesAfterThreeTenths) {
    JeansStyle::install();
    InstantAnimations instant;
    platform::FakeClockScope fake;
    Window window;
    auto* first = new Screen;
    auto* stack = new NavigationStack(first);
    window.setRootScreen(stack);
    window.show();
    AlertableController& strip = AlertableController::sharedController();
    strip.setNavControllers({stack});
    strip.setTitle(QStringLiteral("Нет соединения"));
    int clicks = 0;
    strip.addTarget([&clicks] { ++clicks; });
    strip.setHidden(false);
    ASSERT_NE(strip.window(), nullptr);
    EXPECT_TRUE(strip.isShown());
    // Two spaces look blank but are not an empty prompt, so the navigation bar makes room for the
    // strip, which is 20 high.
    EXPECT_EQ(first->prompt(), QStringLiteral("  "));
    EXPECT_EQ(strip.window()->geometry(), QRect(0, 0, window.width(), 20));
    strip.button()->click();
    EXPECT_EQ(clicks, 1);

    strip.setHidden(true);
    // The flag changes at once, while the window itself goes only after the delay.
    EXPECT_TRUE(strip.hidden());
    EXPECT_EQ(first->prompt(), QString());
    fake.clock.advance(200);
    // Showing at 200 ms has to cancel the pending hide: that one was due at 300 ms, and the clock
    // stands at 400 ms when the window is checked.
    strip.setHidden(false);
    fake.clock.advance(200);
    EXPECT_TRUE(strip.window()->isVisible()) << "shown again before the 0.3 s were over";
    strip.setHidden(true);
    // The second hide gets the full 300 ms of its own.
    fake.clock.advance(300);
    EXPECT_FALSE(strip.window()->isVisible());
    delete strip.window();
}

TEST(Gradients, EqualColoursDrawNothingAndOnlyShadingUsesTheColours) {
    // The picture starts transparent and the flags leave out the window background, so any opaque
    // pixel was painted by the view.
    const auto render = [](GradientView& view) {
        view.resize(10, 100);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    GradientView view;
    view.setAttribute(Qt::WA_NoSystemBackground);
    view.setColours(Qt::red, Qt::red);
    // With equal colours even the middle pixel stays transparent.
    EXPECT_EQ(render(view).pixelColor(5, 50).alpha(), 0);
    view.setColours(Qt::red, Qt::blue);
    QImage grey = render(view);
    // Without shading, the red and blue set above are ignored: the view runs from a grey of about
    // 168 to white.
    EXPECT_NEAR(grey.pixelColor(5, 0).red(), 168, 3) << "grey at the top whatever the colours";
    EXPECT_NEAR(grey.pixelColor(5, 99).blue(), 255, 3);
    view.setUseShading(true);
    QImage shaded = render(view);
    EXPECT_GT(shaded.pixelColor(5, 1).red(), 240);
    EXPECT_GT(shaded.pixelColor(5, 98).blue(), 240);

    MyGradient gradient;
    // The refused list leaves the colour at opaque black instead of being read as grey and alpha.
    gradient.setColor1(QList<double>{0.5, 1.0});
    EXPECT_EQ(gradient.color1Components(), (std::array<double, 4>{0, 0, 0, 1}))
        << "a grey of two parts is refused";
    gradient.setColor1(QColor(Qt::white));
    EXPECT_NEAR(gradient.valueAt(0.5).redF(), 0.9, 0.01);
    MyGradient dim(0.5);
    dim.setColor1(QColor(Qt::white));
    // White is 1.0, but with a shade of 0.5 it comes out as 0.5.
    EXPECT_NEAR(dim.valueAt(0).redF(), 0.5, 0.01) << "colours stop at the shade";
}

TEST(DimmingLayer, OneLayerFadesInAndIsRemovedWhenItHasFadedOut) {
    InstantAnimations instant;
    QWidget view;
    view.resize(320, 480);
    // Removing a layer that was never added does nothing.
    disableShadow(&view);
    EXPECT_EQ(shadowView(&view), nullptr);
    enableShadowWithAlpha(&view, 0.6);
    QWidget* layer = shadowView(&view);
    ASSERT_NE(layer, nullptr);
    EXPECT_DOUBLE_EQ(Animator::opacityOf(layer), 0.6);
    // A second call reuses the layer, so the pointer is the same and the view still has one child.
    enableShadowWithAlpha(&view, 0.3);
    EXPECT_EQ(shadowView(&view), layer);
    EXPECT_EQ(view.findChildren<QWidget*>().size(), 1);
    disableShadow(&view);
    // The layer is deleted later, not at once, and no event loop runs here to do it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shadowView(&view), nullptr);
}

TEST(ScrollPosition, PulledPastEitherEndOfContentTallerThanTheView) {
    struct Case {
        double offset, content, bounds;
        bool out;
    };
    // For content of 1000 in a view of 400 the offsets 0 to 1000 - 400 = 600 are in range, so 600
    // passes and 601 is out. Content of 300 is shorter than the view: 50 does not count as out,
    // but -5 still does.
    for (const Case& c : {Case{-1, 1000, 400, true}, Case{0, 1000, 400, false}, Case{600, 1000, 400, false},
                          Case{601, 1000, 400, true}, Case{50, 300, 400, false}, Case{-5, 300, 400, true}}) {
        EXPECT_EQ(isScrolledOutOfBounds(c.offset, 0, 0, c.content, c.bounds), c.out)
            << c.offset << " " << c.content;
    }
    EXPECT_TRUE(isContentSizeLessThenBounds(300, 400));
}

TEST(DevicePictures, TheMostSpecificFileThatExistsWins) {
    QTemporaryDir dir;
    const auto touch = [&dir](const QString& name) {
        QFile f(dir.filePath(name));
        // ASSERT returns from the lambda only; the test itself would go on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("splash.png"));
    touch(QStringLiteral("splash@2x.png"));
    // An empty extension stands for png. The tall-screen file is preferred but does not exist yet,
    // so the @2x one is taken.
    EXPECT_EQ(imagePathForDeviceNamed(dir.path(), QStringLiteral("splash"), {}, 2, true),
              dir.filePath(QStringLiteral("splash@2x.png")));
    touch(QStringLiteral("splash-568h@2x.png"));
    EXPECT_EQ(imagePathForDeviceNamed(dir.path(), QStringLiteral("splash"), {}, 2, true),
              dir.filePath(QStringLiteral("splash-568h@2x.png")));
    EXPECT_EQ(imagePathForDeviceNamed(dir.path(), QStringLiteral("splash"), {}, 1, false),
              dir.filePath(QStringLiteral("splash.png")));
    // When nothing matches, the result is an empty string and not a path to a missing file.
    EXPECT_EQ(imagePathForDeviceNamed(dir.path(), QStringLiteral("none"), QStringLiteral("jpg"), 2, true),
              QString());
    EXPECT_TRUE(isFourInch(QSize(320, 568), true));
    // The size alone is not enough; the flag has to be set as well.
    EXPECT_FALSE(isFourInch(QSize(320, 568), false));
    EXPECT_FALSE(isFourInch(QSize(320, 480), true));
    // 568 - 480 = 88.
    EXPECT_DOUBLE_EQ(differenceWithFourInch(QSize(320, 568)), 88);
}

TEST(UIUtilities, SectionHeadersMasksAndCroppedPictures) {
    JeansStyle::install();
    // The caller owns the header that is returned, hence the unique_ptr.
    std::unique_ptr<QWidget> header(
        UVOUIUtils::createTableSectionHeaderWithText(QStringLiteral("<b>Друзья</b>")));
    QLabel* label = UVOUIUtils::sectionHeaderLabel(header.get());
    ASSERT_NE(label, nullptr);
    // The label starts at 14 and fills the rest of a 320 wide header: 14 + 306 = 320.
    EXPECT_EQ(label->geometry(), QRect(14, 0, 306, 22));
    // Plain text shows the tags as typed; otherwise a name containing markup would be rendered.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    std::unique_ptr<QWidget> empty(UVOUIUtils::createTableSectionHeaderWithText(QString()));
    // An empty title gives a header without a label, so callers have to expect null.
    EXPECT_EQ(UVOUIUtils::sectionHeaderLabel(empty.get()), nullptr);

    EXPECT_TRUE(UVOUIUtils::maskNamed(QStringLiteral("no such picture")).isNull());
    EXPECT_EQ(UVOUIUtils::maskNamed(QStringLiteral("checkmark")).format(), QImage::Format_Alpha8);
    std::unique_ptr<QLabel> check(UVOUIUtils::createCheckmarkImageView());
    EXPECT_FALSE(check->pixmap().isNull());

    QImage picture(100, 80, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    // The single red pixel at the crop's corner shows that the piece starts exactly there.
    picture.setPixelColor(30, 20, Qt::red);
    const QImage piece = UVOUIUtils::getCroppedImageFromImage(picture, QRect(30, 20, 10, 10));
    EXPECT_EQ(piece.size(), QSize(10, 10));
    EXPECT_EQ(piece.pixelColor(0, 0), QColor(Qt::red));
    // The crop is cut to the picture: 100 - 95 = 5 wide and 80 - 75 = 5 high, with no padding.
    EXPECT_EQ(UVOUIUtils::getCroppedImageFromImage(picture, QRect(95, 75, 20, 20)).size(), QSize(5, 5));
}
