// Contact-list outcomes: a pending authorization request ends only when the contact really joined the
// list, a successful removal of a requester clears its marks, a failed one is shown.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/accountnodes.h"
#include "Classes/bridge/nodes/clopsnodes.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>

using namespace bridgetest;
using tivra::test::waitUntil;

namespace {

// Records what the contact-list handlers tell the app. Four kinds of notification land in one list
// as "name:status" strings in order of arrival, so a test can compare content and order in a
// single check. The tests drive the handlers directly with a status instead of going through a
// server.
class ClOperationsTest : public OneAccountFixture {
protected:
    void SetUp() override {
        OneAccountFixture::SetUp();
        // No sender is given here, unlike the list test below, which listens to its account alone.
        for (const QString& name : {kNotifyAuthRequestAccepted, kNotifyBuddyAdded, kNotifyAuthRequestRemoved,
                                    kBridgeAlertNotification})
            subscriptions.push_back(platform::NotificationCenter::instance().subscribe(
                name, nullptr, [this](const platform::Notification& n) {
                    // A notification without a status leaves nothing after the colon, so a refused
                    // add reads as the name plus ":1" while an accepted request ends in a bare
                    // ":".
                    posted << n.name + QStringLiteral(":") +
                                  n.userInfo.value(QStringLiteral("status")).toString();
                }));
    }
    void TearDown() override {
        // The recording lambdas hold this fixture by pointer, so they go before the account is
        // taken down, and nothing posted during that teardown is recorded.
        subscriptions.clear();
        OneAccountFixture::TearDown();
    }
    // Makes a contact in the account's profile that carries both marks of a pending request. No
    // Buddy is made for it here, which lets the tests check whether a handler created one.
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

    // Declared before the list the lambdas write to, so it would be destroyed after that list; the
    // clear in TearDown ends the subscriptions while the list still exists.
    std::vector<platform::Subscription> subscriptions;
    QStringList posted;
};

} // namespace

// Runs the add handler over two statuses that count as listed (0 and 5) and two that don't (1 and
// 7), then checks the mark, the notifications and the Buddy together.
TEST_F(ClOperationsTest, APendingRequestEndsOnlyWhenTheContactIsListed) {
    struct Case {
        unsigned status;
        bool accepted;
    };
    for (const Case& c : QList<Case>{{0, true}, {5, true}, {1, false}, {7, false}}) {
        posted.clear();
        // The status is part of the uid, so each case has a contact of its own and a Buddy made
        // for an earlier case can't satisfy the lookup at the end.
        const IMContactHandle contact = requester(QStringLiteral("u%1@example.test").arg(c.status));
        MMPCLOperationsHandler::instance()->handleContactAdded(1, contact, c.status);
        // The number awaited depends on the case: status 5 gives the accepted notification and
        // then the added one with ":5", status 7 gives just the added one with ":7".
        ASSERT_TRUE(waitUntil([&] { return posted.size() == (c.accepted ? 2 : 1); }));
        EXPECT_EQ(pending(contact), !c.accepted) << c.status;
        const QString added = kNotifyBuddyAdded + QStringLiteral(":%1").arg(c.status);
        const QStringList expected =
            c.accepted ? QStringList{kNotifyAuthRequestAccepted + QStringLiteral(":"), added}
                       : QStringList{added};
        EXPECT_EQ(posted, expected);
        // A refused add must leave no Buddy behind, so the lookup that finds an existing one
        // returns null.
        EXPECT_EQ(Buddy::onlyBuddyForContact(contact) != nullptr, c.accepted);
    }
}

// A stranger added only to be ignored was not added in the user's eyes: neither "added" nor a failure is
// told, whatever the server said. A contact added after it is told as usual, so the ignored one had its
// turn.
TEST_F(ClOperationsTest, AContactAddedAsIgnoredIsToldAsNoAdd) {
    // One status that the first test treats as listed and one that it treats as refused.
    for (const unsigned status : {0u, 1u}) {
        posted.clear();
        IMContactHandle ignored = account->cpp_profile()->createContact();
        {
            IMContactHandle::SafeAccessAs<MMPContact> c(&ignored);
            ASSERT_TRUE(c);
            c->setUid(QStringLiteral("stranger%1@example.test").arg(status));
            c->addKvimFlags(KvimFlags::Ignored);
        }
        MMPCLOperationsHandler::instance()->handleContactAdded(1, ignored, status);
        // Status 7 is a refusal, which posts a single notification, so the expected list has
        // exactly one entry. With an accepted status this second contact, being a requester, would
        // add a line of its own.
        MMPCLOperationsHandler::instance()->handleContactAdded(
            2, requester(QStringLiteral("after%1@example.test").arg(status)), 7);
        ASSERT_TRUE(waitUntil([&] { return posted.contains(kNotifyBuddyAdded + QStringLiteral(":7")); }));
        EXPECT_EQ(posted, QStringList{kNotifyBuddyAdded + QStringLiteral(":7")}) << status;
    }
}

TEST_F(ClOperationsTest, RemovalsClearTheMarksOrShowTheFailure) {
    const IMContactHandle gone = requester(QStringLiteral("gone@example.test"));
    // The marks are read right after the call with no wait, so the handler has to clear them
    // before it returns.
    MMPCLOperationsHandler::instance()->handleContactRemoved(1, gone, 0);
    {
        IMContactHandle::SafeAccessAs<IIMContact> a(&gone);
        EXPECT_FALSE(a->hasFlag(ContactFlags::AuthRequest | ContactFlags::AddedUser));
    }
    const IMContactHandle kept = requester(QStringLiteral("kept@example.test"));
    MMPCLOperationsHandler::instance()->handleContactRemoved(1, kept, 3);
    EXPECT_TRUE(pending(kept));
    // The list isn't emptied between the two removals, so it shows one entry for each: the
    // successful one posts the removal, the one with status 3 posts the alert and no removal.
    EXPECT_EQ(posted, (QStringList{kNotifyAuthRequestRemoved + ":", kBridgeAlertNotification + ":"}));
}

TEST_F(ClOperationsTest, AListBuiltApartTakesTheAccountsPlace) {
    int changed = 0;
    // Filtered by this account as sender, so a change of some other list would not be counted.
    const platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kBuddyListChangedNotification, account.get(), [&](const platform::Notification&) { ++changed; });
    auto fresh = std::make_unique<BuddyList>();
    const auto olga = std::make_shared<Buddy>(QStringLiteral("olga@example.test"),
                                              requester(QStringLiteral("olga@example.test")));
    // The contact goes in before the list is handed over; finding it later through the composite
    // list shows that the composite reads the new list.
    fresh->addObjectToBuddyList(olga);
    // The test gives up ownership before the call and keeps the pointer just to compare it with
    // the list the account then returns.
    BuddyList* raw = fresh.release();
    BuddyListObserver::instance()->buddyListCreated(account.get(), raw);
    ASSERT_TRUE(waitUntil([&] { return changed == 1; }));
    EXPECT_EQ(account->buddyList(), raw);
    const QList<BuddyList*> lists = ProfilesManager::shared()->compositeList()->buddyLists();
    EXPECT_TRUE(lists.contains(raw));
    // Exactly one list remains, so the account's former list was replaced and not kept beside the
    // new one.
    EXPECT_EQ(lists.size(), 1);
    EXPECT_TRUE(ProfilesManager::shared()->compositeList()->buddies().contains(olga));
}

// The request goes out from the chat: its chat exists afterwards and stores the request's service row.
TEST_F(ClOperationsTest, ASentAuthorizationRequestOpensTheChatWithItsRow) {
    account->setImAgent(MCTextImAgent::create(account));
    IMContactHandle contact = account->cpp_profile()->createContact();
    // The accessor is a temporary that ends with this statement, so access to the contact is over
    // before the next line uses it.
    IMContactHandle::SafeAccessAs<IIMContact>(&contact)->setUid(QStringLiteral("petr@example.test"));
    const BuddyPtr petr = Buddy::buddyForContact(contact);
    ASSERT_TRUE(petr);
    // The sending handler gets a profile and a uid, not a Buddy. This and the next check fix the
    // starting point: the manager knows the contact and no chat exists yet, so a chat found later
    // comes from the request.
    ASSERT_EQ(ProfilesManager::shared()->buddyWithPid(petr->pid()), petr);
    ASSERT_FALSE(ConversationModelCollection::collection()->modelForBuddy(petr));

    GenericObserverHandler::instance()->authRequestSended(
        account->cpp_profile(), QStringLiteral("petr@example.test"), QStringLiteral("добавь меня"));
    // Scans everything the saver has received so far on each poll, and accepts a row only if type,
    // contact pid and outgoing direction all match.
    const auto stored = [&] {
        for (const QVariantMap& info : savedInfos())
            if (info.value(msginfo::kType).toInt() == int(MCMsgType::AuthRequest) &&
                info.value(msginfo::kBuddyPid).toString() == petr->pid() &&
                info.value(msginfo::kIsOutgoing).toBool())
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(stored, 5000));
    EXPECT_TRUE(ConversationModelCollection::collection()->modelForBuddy(petr));

    // Of a contact that no account's list holds, nothing is made.
    const int before = int(savedInfos().size());
    GenericObserverHandler::instance()->authRequestSended(account->cpp_profile(),
                                                          QStringLiteral("nobody@example.test"), QString());
    // Lets work queued by the call run before the count is compared, so a row made a little later
    // would still show.
    QCoreApplication::processEvents();
    EXPECT_EQ(int(savedInfos().size()), before);
}

// A UVO requester that the user adds has had the request answered, whatever the server says of the add.
TEST_F(ClOperationsTest, AUvoAddAnswersThePendingRequestWhateverItsStatus) {
    // The server's code is not passed on as it is: 200 is told as 0 and 500 as 1, yet both clear
    // the mark and post the accepted notification first.
    for (const unsigned status : {200u, 500u}) {
        posted.clear();
        const IMContactHandle contact = requester(QStringLiteral("u%1").arg(status));
        WIMCLOperationsHandler::instance()->handleContactAdded(1, contact, status);
        ASSERT_TRUE(waitUntil([&] { return posted.size() == 2; })) << status;
        EXPECT_FALSE(pending(contact)) << status;
        EXPECT_EQ(posted,
                  (QStringList{kNotifyAuthRequestAccepted + QStringLiteral(":"),
                               kNotifyBuddyAdded + QStringLiteral(":%1").arg(status == 200 ? 0 : 1)}));
    }
}

// A renamed contact without a Buddy is still told to the list, with no object; a contact of a profile
// that no account stands for makes no Buddy.
TEST_F(ClOperationsTest, NicknameChangesAreAlwaysToldAndStrayContactsMakeNoBuddy) {
    int renamed = 0;
    int presence = 0;
    const platform::Subscription a = platform::NotificationCenter::instance().subscribe(
        kBuddyNickNameChangedNotification, nullptr, [&](const platform::Notification& n) {
            EXPECT_EQ(n.sender, nullptr);
            ++renamed;
        });
    // A nickname change also raises the presence notification, so both counters are expected to
    // move by one.
    const platform::Subscription b = platform::NotificationCenter::instance().subscribe(
        kBuddyPresenceChangedNotification, nullptr, [&](const platform::Notification&) { ++presence; });
    const IMContactHandle stranger = requester(QStringLiteral("stranger@example.test"));
    GenericObserverHandler::instance()->handleNicknameChanged(stranger);
    // Checked without waiting: the notifications are delivered during the call.
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(presence, 1);
    EXPECT_FALSE(Buddy::onlyBuddyForContact(stranger));

    int created = 0;
    const platform::Subscription c = platform::NotificationCenter::instance().subscribe(
        kMPLContactCreatedNotification, nullptr, [&](const platform::Notification&) { ++created; });
    // Created straight in the profiles manager, so the profile exists in the core while no account
    // stands for it.
    IIMProfile* stray = IMProfilesManager::instance()->createProfile(QStringLiteral("mmp"));
    ASSERT_TRUE(stray);
    IMContactHandle orphan = stray->createContact();
    IMContactHandle::SafeAccessAs<IIMContact>(&orphan)->setUid(QStringLiteral("orphan@example.test"));
    GenericObserverHandler::instance()->handleSingleContactAdded(orphan, true);
    EXPECT_EQ(created, 0);
    EXPECT_FALSE(Buddy::onlyBuddyForContact(orphan));
    // Removed after the last check on the orphan, which this profile created.
    IMProfilesManager::instance()->removeProfile(stray);

    // The counterpart to the orphan: the same call for a contact of the account's profile does
    // raise the counter, so the earlier zero is not due to a subscription that hears nothing.
    const IMContactHandle own = requester(QStringLiteral("own@example.test"));
    GenericObserverHandler::instance()->handleSingleContactAdded(own, true);
    EXPECT_EQ(created, 1);
}

namespace {

// A web session whose blocked list and user name the test can change between checks. The remaining
// answers are empty, and a URL comes back unchanged.
class StubSession : public uikit::WebImSessionClient {
public:
    QVariantMap info;
    QString user;
    QVariantMap serviceDictionary() const override { return {}; }
    QString signURL(const QString& url, const QVariantMap&, bool) const override { return url; }
    QVariantMap memberDir() const override { return {}; }
    QVariant buddyListManager() const override { return {}; }
    QVariantMap buddiesInfo() const override { return info; }
    QString userName() const override { return user; }
};

} // namespace

// The groups of the contact's account decide whether it may be blocked (the first one's permission);
// blocked and own come from the web IM session; SMS and extension entries are filtered out by kind.
TEST_F(ClOperationsTest, GroupsBlockingAndOwnStateOfAContact) {
    const auto session = std::make_shared<StubSession>();
    uikit::SessionHooks::shared().session = session;
    // The hooks are shared by the whole process and a failed ASSERT returns from the test early,
    // so a destructor takes the session out again on every way out.
    struct Restore {
        ~Restore() { uikit::SessionHooks::shared().session.reset(); }
    } restore;

    IMContactHandle friends = account->cpp_profile()->createContact();
    IMContactHandle work = account->cpp_profile()->createContact();
    IMContactHandle olgaContact = account->cpp_profile()->createContact();
    IMContactHandle::SafeAccessAs<IIMContact>(&olgaContact)->setUid(QStringLiteral("olga@example.test"));
    const QHash<QString, IMContactHandle> olgaOnly{{QStringLiteral("olga@example.test"), olgaContact}};
    // Two plain contacts serve as groups, in the order friends, work, and the same contact is
    // listed under both. That gives it two groups with a known first one for the permission
    // checks.
    applyContactListChanges(account.get(), {friends, work}, {{friends, olgaOnly}, {work, olgaOnly}}, {}, {});
    const BuddyPtr olga = Buddy::onlyBuddyForContact(olgaContact);
    ASSERT_TRUE(olga);
    const QList<GroupPtr> groups = olga->groupList();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups, account->buddyList()->buddyGroupList(olga.get()));

    // The first group's permission decides, whichever group the contact is shown under.
    groups[0]->groupInfo()[QStringLiteral("groupPermissions")] = QStringList{QStringLiteral("rename")};
    groups[1]->groupInfo()[QStringLiteral("groupPermissions")] =
        QStringList{QStringLiteral("changeBuddyAttrs")};
    // Shown under the second group, which allows blocking, the contact still can't be blocked,
    // because the first group holds just "rename". Giving the first group "changeBuddyAttrs" then
    // turns the answer, with the shown group left alone.
    olga->setGroup(groups[1].get());
    EXPECT_FALSE(olga->permitBlock());
    groups[0]->groupInfo()[QStringLiteral("groupPermissions")] =
        QStringList{QStringLiteral("changeBuddyAttrs")};
    EXPECT_TRUE(olga->permitBlock());
    // A contact the account lists in no group cannot be blocked, even with a group of its own.
    const auto stray = std::make_shared<Buddy>(QStringLiteral("stray@example.test"), IMContactHandle());
    // This group allows blocking by now, so the refusal below comes from the empty group list and
    // not from a missing permission.
    stray->setGroup(groups[0].get());
    EXPECT_TRUE(stray->groupList().isEmpty());
    EXPECT_FALSE(stray->permitBlock());

    EXPECT_FALSE(olga->isBuddyBlocked());
    // The uid looked for stands second, so a check of the first entry alone would miss it. The
    // session is asked anew on each call: the same Buddy answered false a moment ago.
    session->info = {{QStringLiteral("blocked"), QVariantList{QStringLiteral("oleg@example.test"),
                                                              QStringLiteral("olga@example.test")}}};
    EXPECT_TRUE(olga->isBuddyBlocked());
    EXPECT_FALSE(stray->isBuddyBlocked());

    EXPECT_FALSE(olga->isOwner());
    session->user = QStringLiteral("olga@example.test");
    EXPECT_TRUE(olga->isOwner());
    EXPECT_FALSE(stray->isOwner());

    const FilterPredicate notPhones = Buddy::nonPhoneTypePredicate();
    EXPECT_EQ(notPhones.keys, QStringList{QStringLiteral("type")});
    // The predicate names the keys it wants and is tested with their values in that order, here a
    // single type. Kinds 5 and 6 are rejected and the other six pass.
    for (const int kind : {0, 1, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(notPhones.test({kind}), kind != 5 && kind != 6) << kind;
    // Ties the predicate to real contacts: the value read under its key is the same as the Buddy's
    // own type.
    EXPECT_EQ(olga->valueForKey(QStringLiteral("type")).toInt(), olga->type());
}
