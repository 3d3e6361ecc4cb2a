// Status control without a server: what is queued with and without a network, one operation per
// account, and no reconnection of an account that was removed meanwhile.
#include "Classes/bridge/status/profilesstatus.h"
#include "platform/foundation/networkstate.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <functional>

using namespace bridgetest;

namespace {

class ProfilesStatusTest : public OneAccountFixture {
protected:
    ProfilesStatus* status() const { return ProfilesStatus::shared(); }

    platform::FakeClockScope time;
};

} // namespace

TEST_F(ProfilesStatusTest, WithoutANetworkOnlyOfflineIsQueued) {
    platform::NetworkState::instance().setOverride(platform::NetworkKind::None);
    status()->setManualStatus(1, account, {});
    EXPECT_FALSE(status()->hasOperation(account.get()));

    // Offline is the target of an account that is manual offline, whatever status it chose.
    account->setUserChoosenStatus(3);
    status()->setManualStatus(0, account, {});
    EXPECT_TRUE(status()->hasOperation(account.get()));
    EXPECT_EQ(status()->operationStatus(account.get()), 0);
    EXPECT_EQ(account->userChoosenStatus(), 3);
    EXPECT_TRUE(account->isOffline());
}

TEST_F(ProfilesStatusTest, ASecondRequestRearmsTheOneOperation) {
    status()->setManualStatus(1, account, {});
    ASSERT_TRUE(status()->hasOperation(account.get()));
    status()->setManualStatus(3, account, QStringLiteral("на встрече"));
    EXPECT_EQ(status()->operationStatus(account.get()), 3);
    EXPECT_EQ(account->userStatusTitle(), QStringLiteral("на встрече"));
    status()->allInvisibleClicked();
    EXPECT_EQ(status()->operationStatus(account.get()), 4);
    EXPECT_EQ(account->userChoosenStatus(), 4);
    status()->allOnlineClicked();
    EXPECT_EQ(account->userChoosenStatus(), 1);
}

TEST_F(ProfilesStatusTest, ARemovedAccountIsNotConnectedAgain) {
    status()->setManualStatus(1, account, {});
    ASSERT_TRUE(status()->hasOperation(account.get()));
    const OBJCIM_Profile* removed = account.get();
    ProfilesManager::shared()->doRemoveProfile(account);
    account.reset();
    // The deadline and the retry after it find the account gone.
    time.clock.advance(ProfilesStatus::kDeadlineMs + ProfilesStatus::kRetryDelayMs + 1000);
    EXPECT_FALSE(status()->hasOperation(removed));
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 0);
}

// Back online means plain online: the status list's online, or the switch for all accounts, sets status
// 1 with no title whatever mood was worn; the switch keeps a status chosen before a plain offline, and
// only offline (0) or invisible becomes 1.
TEST_F(ProfilesStatusTest, BackOnlineIsStatusOneWithoutTheMoodWornBefore) {
    const int mood = 7;
    const QString title = QStringLiteral("на пляже");
    struct Way {
        const char* name;
        std::function<void(ProfilesStatus*, const AccountPtr&)> away, back;
        int status;
        QString title;
    };
    const auto list = [](int s) {
        return [s](ProfilesStatus* p, const AccountPtr& a) { p->setManualStatus(s, a, {}); };
    };
    const auto allOffline = [](ProfilesStatus* s, const AccountPtr&) { s->allOfflineClicked(); };
    const auto allOnline = [](ProfilesStatus* s, const AccountPtr&) { s->allOnlineClicked(); };
    const Way ways[] = {
        {"status list", list(0), list(1), 1, QString()},
        {"switch", allOffline, allOnline, 1, QString()},
        {"invisible", [](ProfilesStatus* s, const AccountPtr&) { s->allInvisibleClicked(); }, allOnline, 1,
         QString()},
        {"offline by the switch, then the list", allOffline, list(1), 1, QString()},
        {"offline by the list, then the switch", list(0), allOnline, mood, title},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        status()->setManualStatus(mood, account, title);
        way.away(status(), account);
        EXPECT_NE(status()->operationStatus(account.get()), mood);
        way.back(status(), account);
        EXPECT_EQ(account->userChoosenStatus(), way.status);
        EXPECT_EQ(account->userStatusTitle(), way.title);
        EXPECT_EQ(status()->operationStatus(account.get()), way.status);
        EXPECT_FALSE(account->manualOffline());
        EXPECT_FALSE(account->localState().contains(QStringLiteral("mood_before_offline")));
    }
}

// A change of the user's status settles the account like one of the protocol's: offline reached with
// no online wanted ends the account's operation.
TEST_F(ProfilesStatusTest, AUserStatusEventSettlesTheOperation) {
    status()->setManualStatus(0, account, {});
    ASSERT_TRUE(status()->hasOperation(account.get()));
    ASSERT_TRUE(account->cpp_profile());
    StatusReachibilityObserver::instance()->handleUserStatusChanged(account->cpp_profile());
    QCoreApplication::processEvents();
    EXPECT_FALSE(status()->hasOperation(account.get()));
}
