// The connection banner: the app's state follows the accounts, every banner follows the state, short
// mode folds them until the next change, and a search banner ignores the connection.
#include "Classes/bridge/screens/connectionstatus.h"
#include "Classes/bridge/screens/globalstatusswitch.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

#include "Classes/uikit/artwork/artwork.h"
#include "platform/ui/animation.h"

#include <QAbstractButton>
#include <QTest>
#include <QWidget>

using namespace bridgetest;
using Observer = KVConnectionStatusObserver;
using tivra::test::waitUntil;

TEST(ConnectionStatusMasks, EachStateShowsItsItems) {
    struct Case {
        int state;
        int mask;
        int shortMask;
    };
    for (const Case& c :
         QList<Case>{{0, 0, 0}, {1, 32, 32}, {2, 0, 0}, {3, 57, 32}, {4, 59, 32}, {5, 29, 29}}) {
        EXPECT_EQ(Observer::visibilityMaskForStatus(c.state, false), c.mask) << c.state;
        EXPECT_EQ(Observer::visibilityMaskForStatus(c.state, true), c.shortMask) << c.state;
    }
    EXPECT_TRUE(Observer::isOnlineStatus(5));
    EXPECT_FALSE(Observer::isOnlineStatus(3));
}

// The pictures of each state and the background's mode, and a banner's items as it changes state: the
// blink strip appears and blinks while connecting (the banner's own height stays 0 since nothing stayed),
// the offline states show their pictures with the reconnect button under the banner, a touch anywhere
// but on that button folds every banner to its strip, and hidden again means nothing drawn.
TEST(ConnectionStatusView, ItemsPicturesBlinkAndTheFoldFollowTheState) {
    EXPECT_EQ(Observer::backgroundImageForStatus(1), QStringLiteral("blue_gradient.png"));
    EXPECT_EQ(Observer::backgroundImageForStatus(4), QStringLiteral("red_gradient.png"));
    EXPECT_EQ(Observer::blinkImageForStatus(5), QStringLiteral("videocall.blink.png"));
    EXPECT_EQ(Observer::blinkImageForStatus(3), QStringLiteral("error.blink.png"));
    EXPECT_EQ(Observer::topBluredImageForStatus(0), QStringLiteral("blue_textshadow.png"));
    EXPECT_EQ(Observer::topBluredImageForStatus(2), QStringLiteral("red_textshadow.png"));
    EXPECT_EQ(Observer::backgroundImageModeForStatus(1, true).opacity, 0.15);
    EXPECT_EQ(Observer::backgroundImageModeForStatus(3, false).heightScale, 0.4);
    EXPECT_EQ(Observer::backgroundImageModeForStatus(4, false).heightScale, 1.0);
    EXPECT_EQ(Observer::statusDescription(4), QStringLiteral("RETRY CONNECT"));

    Observer* observer = Observer::defaultObserver();
    observer->setIsShortMode(false);
    QWidget screen;
    screen.resize(360, 640);
    auto* other = new QWidget(&screen);
    other->setGeometry(0, 300, 360, 100);
    auto* banner = new KVConnectionStatusView(&screen);
    screen.show();
    EXPECT_EQ(banner->itemOpacity(Observer::Blink), 0);
    EXPECT_FALSE(banner->isVisible());

    platform::ui::InstantAnimations instant;
    banner->setStatusDisplayMode(Observer::Connecting, false);
    ASSERT_TRUE(waitUntil([&] { return banner->displayMode() == Observer::Connecting; }));
    EXPECT_EQ(banner->currentMask(), int(Observer::Blink));
    EXPECT_TRUE(banner->isBlinking());
    EXPECT_GT(banner->itemOpacity(Observer::Blink), 0);
    EXPECT_EQ(banner->bannerHeight(), 0);
    EXPECT_FALSE(banner->isInChangingModeAnimation());

    // All offline, with the button to reconnect: red pictures, a steady strip, the button at y 50.
    banner->setStatusDisplayMode(Observer::RetryConnect, false);
    ASSERT_TRUE(waitUntil([&] { return banner->displayMode() == Observer::RetryConnect; }));
    EXPECT_EQ(banner->currentMask(), 59);
    EXPECT_FALSE(banner->isBlinking());
    EXPECT_EQ(banner->itemOpacity(Observer::Blink), 1);
    EXPECT_EQ(banner->itemOpacity(Observer::Background), 1);
    EXPECT_EQ(banner->bannerHeight(), uikit::Artwork::pointSize(QStringLiteral("error.blink.png")).height());
    ASSERT_TRUE(banner->reconnectButton());
    EXPECT_EQ(banner->reconnectButton()->geometry().topLeft(), QPoint((360 - 200) / 2, 50));
    EXPECT_EQ(banner->reconnectButton()->width(), 200);
    EXPECT_GE(banner->height(), banner->reconnectButton()->geometry().bottom());

    // The button keeps its touch; a touch elsewhere folds the banners and still reaches its widget.
    QTest::mouseClick(banner->reconnectButton(), Qt::LeftButton);
    EXPECT_FALSE(observer->isShortMode());
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_TRUE(observer->isShortMode());
    ASSERT_TRUE(waitUntil([&] { return banner->currentMask() == int(Observer::Blink); }));
    EXPECT_EQ(banner->itemOpacity(Observer::Background), 0);

    observer->setIsShortMode(false);
    banner->setStatusDisplayMode(Observer::Connected, false);
    ASSERT_TRUE(waitUntil([&] { return banner->displayMode() == Observer::Connected; }));
    EXPECT_EQ(banner->currentMask(), 0);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->bannerHeight(), 0);
}

TEST(GlobalStatusSwitch, SelectsItsSegmentAndReportsEveryTap) {
    QList<int> chosen;
    GlobalStatusMetaSwitcher switcher([&](int s) { chosen << s; });
    switcher.resize(320, GlobalStatusMetaSwitcher::kHeight);
    switcher.show();
    switcher.setCurrentGlobalStatus(1);
    EXPECT_EQ(switcher.currentGlobalStatus(), 1);
    switcher.setCurrentGlobalStatus(3);
    EXPECT_EQ(switcher.currentGlobalStatus(), -1);
    switcher.setCurrentGlobalStatus(2);
    QTest::mouseClick(switcher.segment(2), Qt::LeftButton);
    QTest::mouseClick(switcher.segment(2), Qt::LeftButton);
    QTest::mouseClick(switcher.segment(0), Qt::LeftButton);
    EXPECT_EQ(chosen, (QList<int>{2, 2, 0}));
    EXPECT_GT(switcher.segment(1)->x(), switcher.segment(0)->x());
    EXPECT_LT(switcher.segment(1)->x(), switcher.segment(2)->x());
}
