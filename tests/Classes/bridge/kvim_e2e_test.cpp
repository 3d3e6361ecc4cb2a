// KVIM accounts of the whole engine against the loopback server, without a window: stored accounts
// connect at start, texts reach the processing queue with their contact, a moved contact keeps its
// Buddy, a wrong password gives one alert and no retry, a silent server is given up after 20 s and tried
// again.
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/accountnodes.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/screens/connectionstatus.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/group.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/processing/msgkinds.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpanketainfo.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/mmp/mmpcontactinfo.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

using namespace bridgetest;
using testnet::kvim::KvimServer;
using tivra::test::waitUntil;

namespace {

class KvimEngineTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        startService(server);
        alerts = platform::NotificationCenter::instance().subscribe(
            kBridgeAlertNotification, nullptr, [this](const platform::Notification&) { ++alertCount; });
    }
    void TearDown() override {
        alerts.reset();
        BridgeFixture::TearDown();
        server.stop();
    }
    void storeIvan(const QString& password) {
        storeAccounts({{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                        {ProfilesManager::kPassword, password},
                        {ProfilesManager::kService, QStringLiteral("kvim")}}});
    }
    // Signs Ivan in once, stores his list and ends everything: the next start reads the list from the
    // file with no server to connect to. The stored name of Maria.
    QString storeListAndRestart() {
        storeIvan(QStringLiteral("ivan-demo"));
        ProfilesManager* m = start(true);
        EXPECT_TRUE(waitUntil([&] { return buddy("maria@example.test") != nullptr; }, 10000));
        m->profileAtIndex(0)->save();
        m->profileAtIndex(0)->cpp_profile()->forceSaveContactList();
        const BuddyPtr maria = buddy("maria@example.test");
        const QString name = maria ? maria->displayName() : QString();
        stop();
        server.stop();
        return name;
    }
    BuddyPtr buddy(const QString& uid) const {
        return ProfilesManager::shared()->buddyWithPid(QStringLiteral("ivan@example.test|mmp|") + uid);
    }

    KvimServer server;
    platform::Subscription alerts;
    int alertCount = 0;
};

} // namespace

TEST_F(KvimEngineTest, StoredAccountConnectsAndTextsReachTheQueueWithTheirContact) {
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && buddy("maria@example.test"); }, 10000));
    EXPECT_TRUE(server.isOnline(QStringLiteral("ivan@example.test")));
    // The account reads as connected as soon as its session is; the status operation ends when the
    // main thread handles the protocol-status event that follows.
    EXPECT_TRUE(waitUntil([&] { return !ProfilesStatus::shared()->hasOperation(ivan.get()); }, 5000));
    EXPECT_TRUE(m->allContactListsLoaded());

    server.deliverText(QStringLiteral("maria@example.test"), QStringLiteral("ivan@example.test"),
                       QStringLiteral("Привет"));
    ASSERT_TRUE(waitUntil([&] { return !savedInfos().isEmpty(); }, 5000));
    const QVariantMap info = savedInfos().first();
    EXPECT_EQ(info.value("text").toString(), QStringLiteral("Привет"));
    EXPECT_EQ(info.value("type").toUInt(), 100u);
    EXPECT_EQ(info.value("buddy_pid").toString(), QStringLiteral("ivan@example.test|mmp|maria@example.test"));
    EXPECT_FALSE(info.value("archive_id").toString().isEmpty());
}

// The password lives in the secret store alone: no other file of the data folder holds it after a
// sign-in and a restart, and no log line does.
TEST_F(KvimEngineTest, ThePasswordStaysInTheSecretStore) {
    LogCapture log;
    storeIvan(QStringLiteral("ivan-demo-7q"));
    server.addAccount(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo-7q"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    ivan.reset();
    stop();
    start(true);
    stop();
    EXPECT_FALSE(holdsOutsideTheSecretStore(dir.path(), QStringLiteral("ivan-demo-7q")));
    EXPECT_FALSE(log.holds(QStringLiteral("ivan-demo-7q")));
}

TEST_F(KvimEngineTest, AMovedContactKeepsItsBuddy) {
    storeIvan(QStringLiteral("ivan-demo"));
    start(true);
    ASSERT_TRUE(
        waitUntil([&] { return buddy("maria@example.test") && buddy("sergey@example.test"); }, 10000));
    const BuddyPtr maria = buddy("maria@example.test");
    ASSERT_TRUE(maria->group());
    const QString before = maria->group()->displayName();
    const QString other = buddy("sergey@example.test")->group()->displayName();
    ASSERT_NE(before, other);

    QList<KvimServer::Group> groups = server.groups(QStringLiteral("ivan@example.test"));
    QList<KvimServer::Contact> contacts = server.contacts(QStringLiteral("ivan@example.test"));
    quint32 sergeyGroup = 0;
    for (const KvimServer::Contact& c : contacts)
        if (c.address == QLatin1String("sergey@example.test"))
            sergeyGroup = c.group;
    for (KvimServer::Contact& c : contacts)
        if (c.address == QLatin1String("maria@example.test"))
            c.group = sergeyGroup;
    server.setContactList(QStringLiteral("ivan@example.test"), groups, contacts);
    server.sendContactList(QStringLiteral("ivan@example.test"));
    ASSERT_TRUE(waitUntil([&] { return maria->group() && maria->group()->displayName() == other; }, 5000));
    EXPECT_EQ(buddy("maria@example.test"), maria);
    EXPECT_EQ(ProfilesManager::shared()->compositeList()->groupForBuddy(maria.get())->displayName(), other);
}

TEST_F(KvimEngineTest, AWrongPasswordGivesOneAlertAndNoRetry) {
    storeIvan(QStringLiteral("wrong"));
    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return alertCount == 1 && ivan->isOffline(); }, 10000));
    EXPECT_TRUE(ivan->manualOffline());
    EXPECT_TRUE(ivan->isInvalidLoginOrPassword());
    const int connections =
        server.addressConnections() + server.sessionCount(QStringLiteral("ivan@example.test"));
    EXPECT_FALSE(waitUntil([&] { return alertCount > 1; }, 3000));
    EXPECT_EQ(server.addressConnections() + server.sessionCount(QStringLiteral("ivan@example.test")),
              connections);
}

TEST_F(KvimEngineTest, ASilentServerIsGivenUpAfterTwentySecondsAndTriedAgain) {
    server.setFault(testnet::Fault::Silence);
    storeIvan(QStringLiteral("ivan-demo"));
    platform::FakeClockScope time;
    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnecting(); }, 5000));
    ASSERT_TRUE(ProfilesStatus::shared()->hasOperation(ivan.get()));
    time.clock.advance(19000);
    EXPECT_TRUE(ivan->isConnecting());

    time.clock.advance(1500);
    EXPECT_TRUE(waitUntil([&] { return !ivan->isConnecting(); }, 5000));
    // Back online is asked for again 2 s later, and the attempt begins anew.
    server.setFault(testnet::Fault::None);
    time.clock.advance(2500);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Time moves only until the new attempt is under way: its own time-outs must not run out
            // while the loopback exchange is still going on a loaded machine.
            if (!ivan->isConnecting())
                time.clock.advance(100);
            return ivan->isConnected();
        },
        10000));
    EXPECT_FALSE(ivan->manualOffline());
}

TEST_F(KvimEngineTest, ARemovedAccountWithAPushTokenIsWithdrawnThenForgotten) {
    KVPushUnsignManager::setPushToken(QByteArray("device-token-1"));
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));

    m->doRemoveProfile(ivan);
    EXPECT_EQ(m->profilesCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return !server.pushUnsubscriptions().isEmpty(); }, 10000));
    EXPECT_EQ(server.pushUnsubscriptions().first().first, QStringLiteral("ivan@example.test"));
    ASSERT_TRUE(waitUntil([&] { return m->unsignManager()->unsignQueue().isEmpty(); }, 10000));
    EXPECT_EQ(server.pushUnsubscriptions().size(), 1); // once: the confirmation ends the repeats
    EXPECT_TRUE(platform::UserDefaults::standard().value(kAccountsToDelKey).toList().isEmpty());
    ivan.reset();
    stop();
    KVPushUnsignManager::setPushToken({});
    EXPECT_FALSE(anyFileHolds(dir.path(), QStringLiteral("ivan-demo")));
    EXPECT_EQ(start()->profilesCount(), 0);
}

TEST_F(KvimEngineTest, AnAccountRemovedJustBeforeTheEndIsGoneWhenTheManagerIs) {
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    ASSERT_TRUE(
        waitUntil([&] { return ivan->isConnected() && !ivan->cpp_profile()->groupsList().empty(); }, 10000));
    IIMProfile* core = ivan->cpp_profile();
    const QString list = IMProfilesManager::storageDirectory() + QStringLiteral("/") +
                         QMPlatform::fileNameFromText(core->pid()) + QStringLiteral("_cl.dat");
    core->forceSaveContactList();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(list); }));
    m->doRemoveProfile(ivan);
    ivan.reset();
    // The logout and the core profile's end were handed to the session's thread; the manager's end
    // waits for them, so nothing of the account runs on after it (at exit: after the statics it reads).
    stop();
    EXPECT_FALSE(IMProfilesManager::instance()->hasProfile(core));
    EXPECT_FALSE(QFile::exists(list));
}

// The observers of a removal read the account's buddies, whose contacts read the core profile; one of
// them may wait for another thread first (the call manager drains its queue), serving the main loop
// meanwhile. The core profile stays until the last of them has returned.
TEST_F(KvimEngineTest, ARemovedAccountsBuddiesStayReadableForEveryObserverOfTheRemoval) {
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    ASSERT_TRUE(waitUntil([&] { return buddy("maria@example.test") != nullptr; }, 10000));
    AccountPtr ivan = m->profileAtIndex(0);
    IIMProfile* core = ivan->cpp_profile();
    QMEmbeddedThread* mpl = QMThreadsPool::instance()->thread(QStringLiteral("mpl"));
    ASSERT_TRUE(mpl);
    auto& center = platform::NotificationCenter::instance();
    platform::SerialQueue other(QStringLiteral("removal observer"));
    const platform::Subscription waits =
        center.subscribe(kProfileRemovedNotification, nullptr, [&](const platform::Notification&) {
            other.drain();
            mpl->flush(); // whatever the wait let the main loop hand to the core's thread has run
        });
    QStringList read;
    const platform::Subscription reads =
        center.subscribe(kProfileRemovedNotification, nullptr, [&](const platform::Notification& n) {
            const AccountPtr account = n.userInfo.value(QStringLiteral("account")).value<AccountPtr>();
            read << (IMProfilesManager::instance()->hasProfile(core) ? "core" : "no core");
            for (const BuddyPtr& b : account->buddyList()->allBuddies())
                read << b->pid();
        });

    m->doRemoveProfile(ivan);
    EXPECT_EQ(read.value(0), QStringLiteral("core"));
    EXPECT_TRUE(read.contains(QStringLiteral("ivan@example.test|mmp|maria@example.test")));
    // Then it goes.
    EXPECT_TRUE(waitUntil([&] { return !IMProfilesManager::instance()->hasProfile(core); }));
    ivan.reset();
    stop();
}

// An account still held when the manager ends (a login's news posted to the main queue holds it) lets go
// of its core profile, which goes with the manager: it then reads as having none, and the news it
// carries is dropped, instead of reading through a freed profile.
TEST_F(KvimEngineTest, AnAccountHeldPastTheManagersEndHasNoCoreAndTellsNoLogin) {
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    int loggedIn = 0;
    const platform::Subscription logins = platform::NotificationCenter::instance().subscribe(
        kProfileLoggedInNotification, nullptr, [&](const platform::Notification&) { ++loggedIn; });
    MMPProfileNotifiesHandler::instance()->handleLoginSuccess(
        dynamic_cast<IMMPProfile*>(ivan->cpp_profile()));
    stop(); // the news is still queued
    EXPECT_EQ(ivan->cpp_profile(), nullptr);
    EXPECT_TRUE(ivan->loginUid().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(loggedIn, 0);
    ivan.reset();
}

TEST_F(KvimEngineTest, ARemovalCutShortComesBackQueuedNotListed) {
    KVPushUnsignManager::setPushToken(QByteArray("device-token-1"));
    server.setPushStatus(500);
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start();
    m->doRemoveProfile(m->profileAtIndex(0));
    stop();
    EXPECT_EQ(platform::UserDefaults::standard().value(kAccountsToDelKey).toList().size(), 1);

    m = start();
    EXPECT_EQ(m->profilesCount(), 0);
    ASSERT_EQ(m->unsignManager()->unsignQueue().size(), 1);
    // Without a token the withdrawal has nothing left to do.
    KVPushUnsignManager::setPushToken({});
    stop();
    m = start();
    EXPECT_EQ(m->profilesCount(), 0);
    EXPECT_TRUE(m->unsignManager()->unsignQueue().isEmpty());
    EXPECT_TRUE(platform::UserDefaults::standard().value(kAccountsToDelKey).toList().isEmpty());
}

TEST_F(KvimEngineTest, GoingOfflineWhileConnectingStopsItAndSurvivesARestart) {
    server.setFault(testnet::Fault::Silence);
    storeIvan(QStringLiteral("ivan-demo"));
    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnecting(); }, 5000));
    ProfilesStatus::shared()->setManualStatus(0, ivan, {});
    ASSERT_TRUE(waitUntil([&] { return ivan->isOffline(); }, 5000));
    server.setFault(testnet::Fault::None);
    EXPECT_FALSE(waitUntil([&] { return !ivan->isOffline(); }, 2500));
    ivan.reset();
    stop();

    ivan = start(true)->profileAtIndex(0);
    EXPECT_TRUE(ivan->manualOffline());
    EXPECT_FALSE(waitUntil([&] { return !ivan->isOffline(); }, 1500));
    EXPECT_FALSE(server.isOnline(QStringLiteral("ivan@example.test")));
}

// Each way an online account goes offline is logged with its reason: the user's choice, a connection
// the server cut (after which the account comes back by itself) and a login elsewhere.
TEST_F(KvimEngineTest, TheLogSaysWhyAnAccountWentOffline) {
    LogCapture log;
    storeIvan(QStringLiteral("ivan-demo"));
    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    const QString line = QStringLiteral("kvim account ivan@example.test offline: ");

    ProfilesStatus::shared()->setManualStatus(0, ivan, {});
    EXPECT_TRUE(waitUntil([&] { return log.holds(line + QStringLiteral("as asked")); }, 5000));
    // Online again as the app sees it (its line), not only as the session does: a connection that ends
    // before the app has seen it come up makes no change of the app's to log.
    const QString online = QStringLiteral("kvim account ivan@example.test online");
    ProfilesStatus::shared()->setManualStatus(1, ivan, {});
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && log.count(online) == 2; }, 10000));

    server.dropConnections();
    EXPECT_TRUE(waitUntil([&] { return log.holds(line + QStringLiteral("the connection ended")); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && log.count(online) == 3; }, 10000))
        << "not back online";

    server.signInElsewhere(QStringLiteral("ivan@example.test"));
    EXPECT_TRUE(waitUntil([&] { return log.holds(line + QStringLiteral("signed in elsewhere")); }, 5000));
}

TEST_F(KvimEngineTest, BannersShowWhileAnAccountIsConnecting) {
    using Observer = KVConnectionStatusObserver;
    server.setFault(testnet::Fault::Silence);
    storeIvan(QStringLiteral("ivan-demo"));
    Observer* observer = Observer::defaultObserver();
    observer->startListening();
    QWidget screen;
    screen.resize(360, 640);
    auto* banner = new KVConnectionStatusView(&screen);
    auto* search = new KVConnectionStatusView(&screen, true);
    screen.show();
    EXPECT_EQ(banner->bannerHeight(), 0);

    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return banner->displayMode() == Observer::Connecting; }, 5000));
    EXPECT_EQ(banner->currentMask(), int(Observer::Blink));
    // The strip is drawn (the banner's own height follows what stayed through each change).
    EXPECT_GE(banner->height(), KVConnectionStatusView::kBlinkHeight);
    EXPECT_TRUE(waitUntil([&] { return banner->isBlinking() && banner->itemOpacity(Observer::Blink) > 0; }));
    EXPECT_FALSE(banner->statusText().isEmpty());
    EXPECT_EQ(search->currentMask(), 0);
    search->setSearchInProgress(true);
    ASSERT_TRUE(waitUntil([&] { return search->currentMask() == 29; }));

    // Going offline hides the banners again; a stray touch's short mode ends with that change.
    observer->setIsShortMode(true);
    ProfilesStatus::shared()->setManualStatus(0, ivan, {});
    ASSERT_TRUE(waitUntil([&] { return banner->currentMask() == 0; }, 5000));
    EXPECT_FALSE(observer->isShortMode());
    observer->stopListening();
}

TEST_F(KvimEngineTest, ARateLimitedLoginIsNotRetriedEveryTwoSeconds) {
    server.setLoginRateLimited(true);
    storeIvan(QStringLiteral("ivan-demo"));
    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return alertCount == 1 && ivan->isOffline(); }, 10000));
    // Not a wrong password: the account stays wanted online, only the automatic retry holds back.
    EXPECT_FALSE(ivan->manualOffline());
    const int connections = server.addressConnections();
    EXPECT_FALSE(
        waitUntil([&] { return alertCount > 1 || server.addressConnections() > connections; }, 4500));
}

// A server that is reached and then ends every session (here after its hello) is dialled again after
// a pause that doubles each time, one attempt at a time, not every 2 s for ever; once it works again the
// account comes back online and the pause starts anew.
TEST_F(KvimEngineTest, AServerThatEndsEverySessionIsDialledWithAGrowingPause) {
    platform::FakeClockScope time;
    server.setFault(testnet::Fault::Cut);
    storeIvan(QStringLiteral("ivan-demo"));
    AccountPtr ivan = start(true)->profileAtIndex(0);
    QList<qint64> dials;
    qint64 now = 0;
    int seen = 0;
    const auto note = [&] {
        const QList<KvimServer::ReceivedPacket> received = server.received();
        const auto hellos = int(std::count_if(received.cbegin(), received.cend(),
                                              [](const auto& packet) { return packet.type == 0x1001; }));
        for (; seen < hellos; ++seen)
            dials.append(now);
    };
    // The clock moves on only once what it set off has run its course, however busy the machine: what
    // the core's thread was handed (the attempt a due call asked for) has begun there, the attempt has
    // ended, and what the core's thread handed the main thread meanwhile (the end, which sets the next
    // pause) has been judged here. A dial is thus noted at the time it was made.
    QMEmbeddedThread* mpl = QMThreadsPool::instance()->thread(QStringLiteral("mpl"));
    QMEmbeddedThread* mainThread = QMThreadsPool::instance()->currentThread();
    ASSERT_TRUE(mpl && mainThread);
    const auto handedOn = [&] {
        const auto back = std::make_shared<std::atomic<bool>>(false);
        mpl->post([mainThread, back] { mainThread->post([back] { *back = true; }); });
        return waitUntil([&] { return back->load(); }, 30000);
    };
    const auto settle = [&] {
        return handedOn() && waitUntil([&] { return !ivan->isConnecting(); }, 30000) && handedOn();
    };
    const auto run = [&](qint64 untilMs) {
        for (; now < untilMs; now += 500) {
            ASSERT_TRUE(settle()) << now;
            note();
            time.clock.advance(500);
        }
        ASSERT_TRUE(settle()) << now;
        note();
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            note();
            return seen > 0;
        },
        10000));
    ASSERT_NO_FATAL_FAILURE(run(120000));
    ASSERT_GE(dials.size(), 3);
    EXPECT_LE(dials.size(), 8) << "dialled " << dials.size() << " times in 120 s";
    for (qsizetype i = 2; i < dials.size(); ++i)
        EXPECT_GE(dials[i] - dials[i - 1], 2 * (dials[i - 1] - dials[i - 2]) - 1000) << i;
    EXPECT_FALSE(ivan->manualOffline());

    server.setFault(testnet::Fault::None);
    ASSERT_NO_FATAL_FAILURE(run(now + ProfilesStatus::kReconnectMaxDelayMs + 10000));
    EXPECT_TRUE(ivan->isConnected());
}

TEST_F(KvimEngineTest, ABuddyMadeForAChatAheadOfItsChangeSetIsFoundByItsPidAtOnce) {
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && buddy("maria@example.test"); }, 10000));
    // A stranger's first message makes its Buddy before any change set lists the contact; the message
    // store looks its chat up by pid and must find it, or the message is dropped.
    IMContactHandle stranger = ivan->cpp_profile()->createContact();
    IMContactHandle::SafeAccessAs<IMMPContact>(&stranger)->setUid(QStringLiteral("nina@example.test"));
    const BuddyPtr nina = Buddy::initBuddyForContact(stranger);
    ASSERT_TRUE(nina);
    EXPECT_EQ(m->compositeList()->getBuddyByPid(nina->pid()), nina);
    EXPECT_FALSE(m->compositeList()->buddies().contains(nina)); // not shown in the list for it
}

TEST_F(KvimEngineTest, AfterARestartTheStoredListGivesBuddiesBeforeAnyConnection) {
    const QString name = storeListAndRestart();
    ProfilesManager* m = start();
    // The contact and the list's own loaded mark come in either order (the mark also reads as set
    // while no account is made yet): both are waited for.
    ASSERT_TRUE(waitUntil(
        [&] { return m->profilesCount() > 0 && m->allContactListsLoaded() && buddy("maria@example.test"); },
        5000));
    EXPECT_EQ(buddy("maria@example.test")->displayName(), name);
    EXPECT_FALSE(m->profileAtIndex(0)->isConnected());
}

// The list's "changed" event marks it loaded at once, while the change set that brings its contacts
// goes through the core's serializer and, during the start's first frame, waits in the held change sets.
// A message of a listed contact read from the queue in that moment waits for it; it is never dropped.
TEST_F(KvimEngineTest, AMessageWhoseListCountsAsLoadedBeforeItsContactsArriveWaitsForThem) {
    storeListAndRestart();
    const QString pid = QStringLiteral("ivan@example.test|mmp|maria@example.test");
    KVMsgAccountDirectory directory([](const QString& p) {
        return ProfilesManager::shared()->compositeList()->getBuddyByPid(p) != nullptr;
    });
    bool loadedWithoutContact = false;
    std::optional<KVMsgSaveDirectory::Contact::Status> answer;
    platform::Subscription loaded = platform::NotificationCenter::instance().subscribe(
        kNotificationShouldUpdateContactList, nullptr, [&](const platform::Notification&) {
            ProfilesManager* m = ProfilesManager::shared();
            if (answer || m->profilesCount() == 0 || !m->profileAtIndex(0)->contactListLoaded() ||
                m->compositeList()->getBuddyByPid(pid))
                return;
            loadedWithoutContact = true;
            directory.setAccounts(KVMsgAccountDirectory::snapshot(m->profilesList()));
            answer = directory.contactForPid(pid).status;
        });
    // Held as the start holds them until its first frame; released whatever the test's end.
    ContactListChangesHandler::instance()->hold();
    const std::shared_ptr<void> release(nullptr,
                                        [](void*) { ContactListChangesHandler::instance()->release(); });
    ProfilesManager* m = start();
    ASSERT_TRUE(waitUntil([&] { return m->compositeList()->getBuddyByPid(pid) != nullptr; }, 5000));
    ASSERT_TRUE(loadedWithoutContact) << "the list was not seen loaded ahead of its contacts";
    EXPECT_EQ(answer, KVMsgSaveDirectory::Contact::Status::NotYetKnown);
    directory.setAccounts(KVMsgAccountDirectory::snapshot(m->profilesList()));
    EXPECT_EQ(directory.contactForPid(pid).status, KVMsgSaveDirectory::Contact::Status::Found);
}

TEST_F(KvimEngineTest, AScreenThatCannotWaitBuildsTheStoredListOnceAheadOfItsEvents) {
    storeListAndRestart();
    ProfilesManager* m = start();
    // No event has been handled yet: the buddies come from the tree the core has read.
    ASSERT_FALSE(m->allContactListsLoaded());
    ASSERT_TRUE(m->buildStoredContactListsNow(5000));
    ASSERT_NE(buddy("maria@example.test"), nullptr);
    EXPECT_TRUE(m->allContactListsLoaded());
    const qsizetype listed = m->compositeList()->buddies().size();
    const QList<BuddyPtr> built = m->profileAtIndex(0)->buddyList()->allBuddies();
    // The events of that read arrive afterwards and change nothing.
    int changes = 0;
    platform::Subscription counter = platform::NotificationCenter::instance().subscribe(
        kCompositeListChangedNotification, nullptr, [&](const platform::Notification&) { ++changes; });
    EXPECT_FALSE(waitUntil([&] { return m->compositeList()->buddies().size() != listed; }, 500));
    EXPECT_EQ(m->profileAtIndex(0)->buddyList()->allBuddies(), built);
    EXPECT_LE(changes, 1); // the change set of the read; the "loaded" event itself is passed over
    EXPECT_TRUE(m->buildStoredContactListsNow(0)); // nothing is left to wait for
}

// An outage of the server, short and long: the account and its contacts show offline within 5 s, at most
// one alert, and once the server is back the account is online by itself within 10 s.
TEST_F(KvimEngineTest, AfterAnOutageTheAccountComesBackByItselfWithAtMostOneAlert) {
    platform::FakeClockScope time;
    const auto advanceUntil = [&](const std::function<bool()>& done, qint64 limitMs, qint64 stepMs = 250) {
        return bridgetest::advanceUntil(time.clock, done, limitMs, stepMs);
    };
    storeIvan(QStringLiteral("ivan-demo"));
    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_GE(advanceUntil(
                  [&] { return ivan->isConnected() && buddy(QString::fromLatin1(testnet::kvim::kEchoBot)); },
                  20000),
              0);
    const BuddyPtr echo = buddy(QString::fromLatin1(testnet::kvim::kEchoBot)); // always online
    ASSERT_GE(advanceUntil([&] { return echo->isOnline(); }, 5000), 0);
    for (const qint64 outageMs : {30000, 180000}) {
        SCOPED_TRACE(outageMs);
        alertCount = 0;
        server.stop();
        const qint64 lost = advanceUntil([&] { return !ivan->isConnected() && echo->isOffline(); }, outageMs);
        ASSERT_GE(lost, 0) << "still shown online";
        EXPECT_LE(lost, 5000);
        advanceUntil([] { return false; }, outageMs - lost, 1000);
        EXPECT_LE(alertCount, 1);
        EXPECT_FALSE(ivan->manualOffline());

        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        const qint64 back = advanceUntil([&] { return ivan->isConnected(); }, 30000);
        ASSERT_GE(back, 0) << "not back online";
        EXPECT_LE(back, 10000);
        EXPECT_LE(alertCount, 1);
    }
}

// A text that timed out while the server said nothing goes out again on Try Again once the server
// answers, and its acknowledgement delivers the row.
TEST_F(KvimEngineTest, TryAgainSendsAFailedTextOnceMoreAndItIsDelivered) {
    storeIvan(QStringLiteral("ivan-demo"));
    platform::FakeClockScope time;
    AccountPtr ivan = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && buddy("maria@example.test"); }, 10000));
    auto texts = MCTextImAgent::create(ivan);
    ivan->setImAgent(texts);
    const auto reached = [&] {
        return server.textsSentBy(QStringLiteral("ivan@example.test"))
            .value(QStringLiteral("ещё раз"))
            .reached;
    };

    server.setFault(testnet::Fault::Silence);
    const MCMsgPtr text = texts->sendText(QStringLiteral("ещё раз"), buddy("maria@example.test"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(waitUntil([&] { return reached() == 1; }, 5000));
    time.clock.advance(36000);
    ASSERT_EQ(text->state(), MCMsgState::Cancelled); // timed out, offered again
    ASSERT_EQ(text->result(), MCMsgResult::Timeout);

    server.setFault(testnet::Fault::None);
    ASSERT_GE(advanceUntil(
                  time.clock, [&] { return ivan->isConnected(); }, 60000, 100),
              0);
    EXPECT_TRUE(msgkinds::isSuccess(text->retry()));
    EXPECT_EQ(text->state(), MCMsgState::InProgress);
    ASSERT_TRUE(waitUntil([&] { return text->state() == MCMsgState::Delivered; }, 10000))
        << int(text->state());
    EXPECT_EQ(reached(), 2);
}

// A member of a conference who is also in the list reads by the list's name, not by the address their
// card carries: whether the card has names of its own (Sergey) or gives only its e-mail address
// (Dmitry, whose account has no names).
TEST_F(KvimEngineTest, AConferenceMemberInTheListReadsByTheListsName) {
    const QString sergey = QStringLiteral("sergey@example.test");
    const QString dmitry = QStringLiteral("dmitry@example.test");
    server.addAccount(dmitry, QStringLiteral("dmitry-demo"));
    server.setCardNames(dmitry, {});
    server.setContactList(QStringLiteral("ivan@example.test"), {KvimServer::Group{QStringLiteral("Работа")}},
                          {KvimServer::Contact{0x200, 0, sergey, QStringLiteral("Сергей Кузнецов")},
                           KvimServer::Contact{0x200, 0, dmitry, QStringLiteral("Дмитрий Орлов")}});
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    // Both cards have come: Sergey's with his names, Dmitry's with his address alone.
    auto card = [&](const QString& uid) {
        const IMContactHandle contact = ivan->cpp_profile()->contactByUid(uid);
        IMContactHandle::SafeAccessAs<IMMPContact> c(&contact);
        return c && !c->contactInfo().email.isEmpty() ? std::optional<MPL::MMPContactInfo>(c->contactInfo())
                                                      : std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && card(sergey) && card(dmitry); }, 10000));
    ASSERT_EQ(card(sergey)->firstName, QStringLiteral("Сергей"));
    ASSERT_EQ(card(dmitry)->email, dmitry);
    ASSERT_TRUE(card(dmitry)->firstName.isEmpty() && card(dmitry)->lastName.isEmpty() &&
                card(dmitry)->nickname.isEmpty());
    const QString address =
        server.createConference(QStringLiteral("maria@example.test"), QStringLiteral("Планёрка"),
                                {QStringLiteral("ivan@example.test"), sergey, dmitry});
    BuddyPtr conference;
    ASSERT_TRUE(waitUntil([&] { return (conference = buddy(address)) != nullptr; }, 10000));
    for (const auto& [uid, listed] : {std::pair{sergey, QStringLiteral("Сергей Кузнецов")},
                                      std::pair{dmitry, QStringLiteral("Дмитрий Орлов")}}) {
        SCOPED_TRACE(uid.toStdString());
        ASSERT_EQ(buddy(uid)->displayName(), listed);
        EXPECT_EQ(ivan->nickNameForConferenceParticipantWithUid(uid, conference.get()), listed);
        EXPECT_EQ(ivan->someNickForParticipant(uid, conference.get()), listed);
    }
}

// A phone contact and a conference of the server's list are the user's contacts as much as the others:
// they are listed (the contact list, its search and the new-chat picker read that set), not strangers.
TEST_F(KvimEngineTest, APhoneContactAndAConferenceAreListed) {
    server.setContactList(QStringLiteral("ivan@example.test"), {KvimServer::Group{QStringLiteral("Друзья")}},
                          {KvimServer::Contact{0x200, 0, QStringLiteral("maria@example.test"),
                                               QStringLiteral("Мария Смирнова")},
                           KvimServer::Contact{0x100000 | 0x200, 0, QString(), QStringLiteral("Бабушка"),
                                               QStringLiteral("+79161234567"), 0}});
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    ASSERT_TRUE(waitUntil([&] { return buddy(QStringLiteral("+79161234567@phone")) != nullptr; }, 10000));
    const BuddyPtr granny = buddy(QStringLiteral("+79161234567@phone"));
    EXPECT_TRUE(granny->phoneContact());
    EXPECT_TRUE(m->compositeList()->buddies().contains(granny));
    EXPECT_FALSE(m->compositeList()->notInListBuddies().contains(granny));
    const QString address =
        server.createConference(QStringLiteral("maria@example.test"), QStringLiteral("Планёрка"),
                                {QStringLiteral("ivan@example.test"), QStringLiteral("maria@example.test")});
    BuddyPtr conference;
    ASSERT_TRUE(waitUntil([&] { return (conference = buddy(address)) != nullptr; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return m->compositeList()->buddies().contains(conference); }, 5000));
}

// The KVIM account events as the handler takes them: a logout taken over by another connection (0x10,
// 0x11) or ending a push unsubscription (5) marks the account offline by hand, plays the error sound and
// tells the logout (with its reason) before the status change; other reasons do nothing. Search results
// become buddies also when no account object is found (then without a pid), with the card's nickname
// under "friendlyName" and the zodiac always; an SMS acknowledgement with any status but 0 is delivered.
TEST_F(KvimEngineTest, LogoutReasonsSearchResultsAndSmsAcknowledgementsAreTakenAsTheyCome) {
    storeIvan(QStringLiteral("ivan-demo"));
    ProfilesManager* m = start(true);
    AccountPtr ivan = m->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && buddy("maria@example.test"); }, 10000));
    auto* core = dynamic_cast<IMMPProfile*>(ivan->cpp_profile());
    ASSERT_TRUE(core);
    QStringList told;
    int errorSounds = 0;
    auto& center = platform::NotificationCenter::instance();
    const platform::Subscription out =
        center.subscribe(kProfileLoggedOutNotification, nullptr, [&](const platform::Notification& n) {
            told << QStringLiteral("out %1").arg(n.userInfo.value(QStringLiteral("reason")).toInt());
        });
    const platform::Subscription status =
        center.subscribe(kProfileStatusChangedNotification, nullptr,
                         [&](const platform::Notification&) { told << QStringLiteral("status"); });
    const platform::Subscription sounds =
        center.subscribe(kBridgeSoundNotification, nullptr, [&](const platform::Notification& n) {
            errorSounds += n.userInfo.value(QStringLiteral("sound")).toString() == kBridgeSoundError;
        });
    for (const int reason : {0, 1, 4, 0x10, 0x11, 5}) {
        const bool taken = reason == 0x10 || reason == 0x11 || reason == 5;
        told.clear();
        errorSounds = 0;
        ivan->setManualOffline(false);
        MMPProfileNotifiesHandler::instance()->handleLogout(core, reason);
        QCoreApplication::processEvents();
        EXPECT_EQ(ivan->manualOffline(), taken) << reason;
        EXPECT_EQ(errorSounds, taken ? 1 : 0) << reason;
        const QStringList expected =
            taken ? QStringList{QStringLiteral("out %1").arg(reason), QStringLiteral("status")}
                  : QStringList();
        EXPECT_EQ(told, expected) << reason;
    }

    QVariantList found;
    const platform::Subscription results =
        center.subscribe(kNotifySearchResultsArrived, nullptr, [&](const platform::Notification& n) {
            found = n.userInfo.value(QStringLiteral("results")).toList();
        });
    auto* mmp = dynamic_cast<MMPProfile*>(ivan->cpp_profile());
    ASSERT_TRUE(mmp);
    auto* info = new MMPAnketaInfo(mmp);
    info->userName = QStringLiteral("olga");
    info->domain = QStringLiteral("example.test");
    info->nickname = QStringLiteral("Оля");
    MMPProfileNotifiesHandler::instance()->handleSearchResults(nullptr, {info}, 7);
    QCoreApplication::processEvents();
    ASSERT_EQ(found.size(), 1);
    const BuddyPtr olga = found.first().value<BuddyPtr>();
    ASSERT_TRUE(olga);
    EXPECT_FALSE(olga->buddyInfo().contains(QStringLiteral("pid")));
    EXPECT_EQ(olga->buddyInfo().value(QStringLiteral("yavId")).toString(),
              QStringLiteral("olga@example.test"));
    auto* plain = new MMPAnketaInfo(mmp);
    const QVariantMap card = MMPProfileNotifiesHandler::searchCardDictionary(*plain);
    plain->deref();
    EXPECT_TRUE(card.contains(QStringLiteral("zodiac")));
    EXPECT_TRUE(card.contains(QStringLiteral("friendlyName")));

    struct Sms : OutgoingMessageQueue {
        QList<std::pair<unsigned, bool>> finished;
        bool finishQueuedMessage(unsigned opid, bool delivered) override {
            finished << std::make_pair(opid, delivered);
            return true;
        }
    };
    auto sms = std::make_shared<Sms>();
    ivan->setSmsAgent(sms);
    IMContactHandle maria = core->contactByUid(QStringLiteral("maria@example.test"));
    ASSERT_FALSE(maria.isNull());
    MMPProfileNotifiesHandler::instance()->handleSMSAck(maria, 2, 11);
    MMPProfileNotifiesHandler::instance()->handleSMSAck(maria, 0, 12);
    EXPECT_EQ(sms->finished, (QList<std::pair<unsigned, bool>>{{11u, true}, {12u, false}}));
    ivan->setSmsAgent(nullptr);
    ivan.reset();
    stop();
}
