// Status control without a server: what is queued with and without a network, one operation per
// account, and no reconnection of an account that was removed meanwhile.
#include "Classes/bridge/status/profilesstatus.h"
#include "platform/foundation/networkstate.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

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

// Going offline and back online, by the account's status list or by the switch for all accounts,
// comes back with the mood worn before; plain online picked while online takes the mood off.
TEST_F(ProfilesStatusTest, AMoodIsWornAgainAfterOfflineAndOnline) {
    const int mood = 7;
    const QString title = QStringLiteral("на пляже");
    struct Way {
        const char* name;
        std::function<void(ProfilesStatus*, const AccountPtr&)> away, back;
    };
    const Way ways[] = {
        {"status list", [](ProfilesStatus* s, const AccountPtr& a) { s->setManualStatus(0, a, {}); },
         [](ProfilesStatus* s, const AccountPtr& a) { s->setManualStatus(1, a, {}); }},
        {"switch", [](ProfilesStatus* s, const AccountPtr&) { s->allOfflineClicked(); },
         [](ProfilesStatus* s, const AccountPtr&) { s->allOnlineClicked(); }},
        {"invisible", [](ProfilesStatus* s, const AccountPtr&) { s->allInvisibleClicked(); },
         [](ProfilesStatus* s, const AccountPtr&) { s->allOnlineClicked(); }},
        {"offline, then the list", [](ProfilesStatus* s, const AccountPtr&) { s->allOfflineClicked(); },
         [](ProfilesStatus* s, const AccountPtr& a) { s->setManualStatus(1, a, {}); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        status()->setManualStatus(mood, account, title);
        way.away(status(), account);
        EXPECT_NE(status()->operationStatus(account.get()), mood);
        way.back(status(), account);
        EXPECT_EQ(account->userChoosenStatus(), mood);
        EXPECT_EQ(account->userStatusTitle(), title);
        EXPECT_EQ(status()->operationStatus(account.get()), mood);
        EXPECT_FALSE(account->manualOffline());
    }
    // Online picked while the mood is worn: plain online from now on, also after offline and online.
    status()->setManualStatus(1, account, {});
    EXPECT_EQ(account->userChoosenStatus(), 1);
    status()->setManualStatus(0, account, {});
    status()->setManualStatus(1, account, {});
    EXPECT_EQ(account->userChoosenStatus(), 1);
    EXPECT_EQ(account->userStatusTitle(), QString());
}
