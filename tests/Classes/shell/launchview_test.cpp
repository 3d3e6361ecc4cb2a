// The launch picture and the tab bar that carries it: the picture for each device and orientation, drawn
// from the app's artwork; laid over the whole bar, following its size and orientation, and gone when
// removed.
#include "Classes/shell/app/launchview.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/ui/navigationstack.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace shell;
using platform::ui::Orientation;

namespace {

TEST(LaunchView, EachDeviceAndOrientationHasItsPictureAndItIsPainted) {
    struct Case {
        bool pad;
        Orientation orientation;
        const char* name;
    };
    const Case cases[] = {{false, Orientation::Portrait, "Default"},
                          {false, Orientation::LandscapeLeft, "Default"},
                          {true, Orientation::Portrait, "Default~pad-portrait"},
                          {true, Orientation::PortraitUpsideDown, "Default~pad-portrait"},
                          {true, Orientation::LandscapeRight, "Default~pad-landscape"}};
    for (const Case& c : cases) {
        const QString name = MCLaunchView::launchImageName(c.pad, c.orientation);
        EXPECT_EQ(name, QLatin1String(c.name));
        EXPECT_TRUE(uikit::Artwork::contains(name)) << c.name;
    }
    MCLaunchView view;
    view.resize(360, 640);
    const QImage shot = view.grab().toImage();
    // The picture's denim, top to bottom: no empty or grey area.
    for (const int y : {2, 320, 637}) {
        const QColor c = shot.pixelColor(30, y);
        EXPECT_GT(c.blue(), c.red() + 30) << y;
    }
}

TEST(LaunchView, TheTabBarCarriesItOverEverythingUntilItIsRemoved) {
    MCTabBarController tabs;
    tabs.addTab(new platform::ui::NavigationStack(new platform::ui::Screen), QStringLiteral("0"), QIcon());
    tabs.resize(360, 640);
    tabs.show();
    EXPECT_EQ(tabs.launchView(), nullptr);

    QPointer<MCLaunchView> view = new MCLaunchView;
    tabs.setLaunchView(view);
    EXPECT_EQ(view->parentWidget(), &tabs);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 360, 640));
    EXPECT_EQ(tabs.children().last(), view.data()); // on top of the bar and the screens
    EXPECT_EQ(view->interfaceOrientation(), tabs.interfaceOrientation());
    tabs.resize(1200, 800);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1200, 800));

    tabs.setLaunchView(nullptr);
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(tabs.launchView(), nullptr);
}

TEST(LaunchView, ItsScreenFillsItselfWithThePictureAndStaysUpright) {
    MCLaunchViewController screen;
    screen.resize(360, 640);
    screen.show();
    screen.loadViewIfNeeded();
    ASSERT_NE(screen.launchView(), nullptr);
    EXPECT_EQ(screen.launchView()->geometry(), QRect(0, 0, 360, 640));
    screen.resize(400, 700);
    EXPECT_EQ(screen.launchView()->geometry(), QRect(0, 0, 400, 700));
    EXPECT_TRUE(screen.shouldRotateTo(Orientation::Portrait));
    EXPECT_FALSE(screen.shouldRotateTo(Orientation::LandscapeLeft));
}

} // namespace
