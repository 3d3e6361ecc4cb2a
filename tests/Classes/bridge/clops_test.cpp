// Contact-list outcomes: a pending authorization request ends only when the contact really joined the
// list, a successful removal of a requester clears its marks, a failed one is shown.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/clopsnodes.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/compositebuddylist.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

using namespace bridgetest;
using tivra::test::waitUntil;

namespace {

class ClOperationsTest : public OneAccountFixture {
protected:
    void SetUp() override {
        OneAccountFixture::SetUp();
        for (const QString& name : {kNotifyAuthRequestAccepted, kNotifyBuddyAdded, kNotifyAuthRequestRemoved,
                                    kBridgeAlertNotification})
            subscriptions.push_back(platform::NotificationCenter::instance().subscribe(
                name, nullptr, [this](const platform::Notification& n) {
                    posted << n.name + QStringLiteral(":") +
                                  n.userInfo.value(QStringLiteral("status")).toString();
                }));
    }
    void TearDown() override {
        subscriptions.clear();
        OneAccountFixture::TearDown();
    }
    IMContactHandle requester(const QString& uid) {
        IMContactHandle c = account->cpp_profile()->createContact();
        IMContactHandle::SafeAccessAs<IIMContact> a(&c);
        a->setUid(uid);
        a->addFlags(ContactFlags::AuthRequest | ContactFlags::AddedUser);
        return c;
    }
    static bool pending(const IMContactHandle& c) {
        IMContactHandle::SafeAccessAs<IIMContact> a(&c);
        return a->hasFlag(ContactFlags::AuthRequest);
    }

    std::vector<platform::Subscription> subscriptions;
    QStringList posted;
};

} // namespace

TEST_F(ClOperationsTest, APendingRequestEndsOnlyWhenTheContactIsListed) {
    struct Case {
        unsigned status;
        bool accepted;
    };
    for (const Case& c : QList<Case>{{0, true}, {5, true}, {1, false}, {7, false}}) {
        posted.clear();
        const IMContactHandle contact = requester(QStringLiteral("u%1@example.test").arg(c.status));
        MMPCLOperationsHandler::instance()->handleContactAdded(1, contact, c.status);
        ASSERT_TRUE(waitUntil([&] { return posted.size() == (c.accepted ? 2 : 1); }));
        EXPECT_EQ(pending(contact), !c.accepted) << c.status;
        const QString added = kNotifyBuddyAdded + QStringLiteral(":%1").arg(c.status);
        const QStringList expected =
            c.accepted ? QStringList{kNotifyAuthRequestAccepted + QStringLiteral(":"), added}
                       : QStringList{added};
        EXPECT_EQ(posted, expected);
        EXPECT_EQ(Buddy::onlyBuddyForContact(contact) != nullptr, c.accepted);
    }
}

TEST_F(ClOperationsTest, RemovalsClearTheMarksOrShowTheFailure) {
    const IMContactHandle gone = requester(QStringLiteral("gone@example.test"));
    MMPCLOperationsHandler::instance()->handleContactRemoved(1, gone, 0);
    {
        IMContactHandle::SafeAccessAs<IIMContact> a(&gone);
        EXPECT_FALSE(a->hasFlag(ContactFlags::AuthRequest | ContactFlags::AddedUser));
    }
    const IMContactHandle kept = requester(QStringLiteral("kept@example.test"));
    MMPCLOperationsHandler::instance()->handleContactRemoved(1, kept, 3);
    EXPECT_TRUE(pending(kept));
    EXPECT_EQ(posted, (QStringList{kNotifyAuthRequestRemoved + ":", kBridgeAlertNotification + ":"}));
}

TEST_F(ClOperationsTest, AListBuiltApartTakesTheAccountsPlace) {
    int changed = 0;
    const platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kBuddyListChangedNotification, account.get(), [&](const platform::Notification&) { ++changed; });
    auto fresh = std::make_unique<BuddyList>();
    const auto olga = std::make_shared<Buddy>(QStringLiteral("olga@example.test"),
                                              requester(QStringLiteral("olga@example.test")));
    fresh->addObjectToBuddyList(olga);
    BuddyList* raw = fresh.release();
    BuddyListObserver::instance()->buddyListCreated(account.get(), raw);
    ASSERT_TRUE(waitUntil([&] { return changed == 1; }));
    EXPECT_EQ(account->buddyList(), raw);
    const QList<BuddyList*> lists = ProfilesManager::shared()->compositeList()->buddyLists();
    EXPECT_TRUE(lists.contains(raw));
    EXPECT_EQ(lists.size(), 1);
    EXPECT_TRUE(ProfilesManager::shared()->compositeList()->buddies().contains(olga));
}
