// The connection banner: the app's state follows the accounts, every banner follows the state, short
// mode folds them until the next change, and a search banner ignores the connection.
#include "Classes/bridge/screens/connectionstatus.h"
#include "Classes/bridge/screens/globalstatusswitch.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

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
