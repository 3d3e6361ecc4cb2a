// The contact list's timing rules on a fake clock: visible rows are refreshed at most once every 2 s,
// and the search text reaches the list half a second after the last key (at once when cleared).
#include "Classes/contactlist/list/contactlistviewcontroller.h"
#include "Classes/contacts/images/userpics.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ContactListTiming : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        platform::UserDefaults::resetStandard();
        screen = std::make_unique<ContactListViewController>();
        screen->resize(360, 640);
        screen->loadViewIfNeeded();
        turn();
    }
    void TearDown() override {
        screen.reset();
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir(QString());
    }
    // One turn of the main loop: calls due now run.
    void turn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    platform::FakeClockScope fake;
    std::unique_ptr<ContactListViewController> screen;
};

} // namespace

TEST_F(ContactListTiming, VisibleRowsRefreshAtMostEveryTwoSeconds) {
    const int before = screen->visibleRefreshCount();
    for (int i = 0; i < 3; ++i) {
        screen->checkUpdateVisibleCells();
        fake.clock.advance(300);
    }
    turn();
    EXPECT_EQ(screen->visibleRefreshCount(), before + 1);
    fake.clock.advance(1100); // the window of 2 s ends: the asks made inside it give one more
    turn();
    EXPECT_EQ(screen->visibleRefreshCount(), before + 2);
    fake.clock.advance(4000);
    turn();
    EXPECT_EQ(screen->visibleRefreshCount(), before + 2);
}

TEST_F(ContactListTiming, TheSearchKeyFollowsTheLastKeyHalfASecondLater) {
    screen->searchTextChanged(QStringLiteral("a"));
    fake.clock.advance(200);
    screen->searchTextChanged(QStringLiteral("an"));
    fake.clock.advance(200);
    screen->searchTextChanged(QStringLiteral("ann"));
    fake.clock.advance(499);
    EXPECT_TRUE(screen->searchListController()->searchKey().isEmpty());
    fake.clock.advance(1);
    EXPECT_EQ(screen->searchListController()->searchKey(), QStringLiteral("ann"));
    screen->searchTextChanged(QString());
    EXPECT_TRUE(screen->searchListController()->searchKey().isEmpty());
    EXPECT_TRUE(screen->searchListController()->holdRecalculations());
}

TEST_F(ContactListTiming, UserpicsWaitWhileTheListScrolls) {
    screen->didScroll(*screen->tableView());
    EXPECT_TRUE(KVUserpicsController::shared()->isPaused());
    fake.clock.advance(ContactListViewController::kScrollSettleMs - 50);
    screen->didScroll(*screen->tableView());
    fake.clock.advance(ContactListViewController::kScrollSettleMs - 50);
    EXPECT_TRUE(KVUserpicsController::shared()->isPaused());
    fake.clock.advance(50);
    EXPECT_FALSE(KVUserpicsController::shared()->isPaused());
}
