// UVO accounts of the whole engine against the loopback web IM server, without a window: a stored
// account signs in at start, its buddy list becomes Buddies, texts reach the processing queue, a wrong
// password makes the account manual offline with no retry.
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/processing/msgkinds.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/vav/vavsession.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "testnet/testnet.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"
#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <mutex>

using namespace bridgetest;
using tivra::test::waitUntil;

namespace {

class UvoEngineTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        startService(server);
    }
    void TearDown() override {
        BridgeFixture::TearDown();
        server.stop();
    }
    void storeAlice(const QString& password) {
        storeAccounts({{{ProfilesManager::kScreenName, QStringLiteral("alice")},
                        {ProfilesManager::kPassword, password},
                        {ProfilesManager::kService, QStringLiteral("uvo")}}});
    }

    // Alice's stored account, connected and with her list (Bob on it). A busy machine may take many
    // seconds for the sign-in's exchanges between the threads and the loopback server.
    void aliceWithHerList(AccountPtr& alice) {
        storeAlice(QStringLiteral("alice-pass"));
        ProfilesManager* m = start(true);
        alice = m->profileAtIndex(0);
        ASSERT_TRUE(alice);
        ASSERT_TRUE(waitUntil([&] { return alice->isConnected(); }, 60000));
        ASSERT_TRUE(
            waitUntil([&] { return m->buddyWithPid(QStringLiteral("alice|vav|bob")) != nullptr; }, 60000));
    }

    testnet::uvo::UvoServer server;
};

} // namespace

TEST_F(UvoEngineTest, StoredAccountSignsInAndTextsReachTheQueue) {
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    ProfilesManager* m = ProfilesManager::shared();
    EXPECT_EQ(m->buddyWithPid(QStringLiteral("alice|vav|bob"))->profile(), alice);

    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("Привет, Алиса"));
    ASSERT_TRUE(waitUntil([&] { return !savedInfos().isEmpty(); }, 10000));
    const QVariantMap info = savedInfos().first();
    EXPECT_EQ(info.value("text").toString(), QStringLiteral("Привет, Алиса"));
    EXPECT_EQ(info.value("buddy_pid").toString(), QStringLiteral("alice|vav|bob"));
}

TEST_F(UvoEngineTest, AContactsCardAskedForArrivesWhole) {
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    const BuddyPtr bob = ProfilesManager::shared()->buddyWithPid(QStringLiteral("alice|vav|bob"));
    int updated = 0;
    const platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kNotifyBuddyInfoUpdated, nullptr, [&](const platform::Notification& n) {
            if (n.userInfo.value(QStringLiteral("buddy")).value<BuddyPtr>() == bob)
                ++updated;
        });
    alice->requestAnketa(bob.get());
    ASSERT_TRUE(waitUntil([&] { return updated == 1; }, 10000));
    const QVariantMap card = bob->buddyProfile();
    EXPECT_EQ(card.value(QStringLiteral("yavId")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(card.value(QStringLiteral("emails")).toStringList(),
              QStringList{QStringLiteral("bob@uvo.test")});
    EXPECT_EQ(card.value(QStringLiteral("userType")).toString(), QStringLiteral("uvo"));
    EXPECT_TRUE(card.contains(QStringLiteral("phones")));
    EXPECT_TRUE(card.contains(QStringLiteral("displayId")));
}

TEST_F(UvoEngineTest, AWrongPasswordStopsTheAccountWithoutRetrying) {
    int alerts = 0;
    platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kBridgeAlertNotification, nullptr, [&](const platform::Notification&) { ++alerts; });
    storeAlice(QStringLiteral("wrong"));
    AccountPtr alice = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return alice->manualOffline() && alerts == 1; }, 15000));
    EXPECT_TRUE(alice->isOffline());
    const int attempts = server.requestCount(QStringLiteral("auth/clientLogin"));
    EXPECT_GE(attempts, 1);
    EXPECT_FALSE(
        waitUntil([&] { return server.requestCount(QStringLiteral("auth/clientLogin")) > attempts; }, 3000));
}

TEST_F(UvoEngineTest, ARemovedAccountLeavesNoTokenOrListBehind) {
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    ProfilesManager* m = ProfilesManager::shared();
    alice->save();
    QMPreferences* prefs = QMPreferences::instance();
    ASSERT_FALSE(prefs->get<QByteArray>(VAVProfile::kCurrentA, QStringLiteral("alice")).isEmpty());
    const QString list = IMProfilesManager::storageDirectory() + QStringLiteral("/") +
                         QMPlatform::fileNameFromText(QStringLiteral("alice|vav")) +
                         QStringLiteral("_cl.dat");
    alice->cpp_profile()->forceSaveContactList();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(list); }));

    m->doRemoveProfile(alice);
    alice.reset();
    ASSERT_TRUE(waitUntil(
        [&] { return prefs->get<QByteArray>(VAVProfile::kCurrentA, QStringLiteral("alice")).isEmpty(); }));
    stop();
    EXPECT_TRUE(prefs->get<QByteArray>(VAVProfile::kCurrentSessionKey, QStringLiteral("alice")).isEmpty());
    EXPECT_FALSE(anyFileHolds(dir.path(), QStringLiteral("alice-pass")));
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_EQ(start()->profilesCount(), 0);
}

TEST_F(UvoEngineTest, ASilentServerIsGivenUpAfterTwentySecondsAndTriedAgain) {
    server.setFault(testnet::Fault::Silence);
    storeAlice(QStringLiteral("alice-pass"));
    platform::FakeClockScope time;
    AccountPtr alice = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return alice->isConnecting(); }, 5000));
    ASSERT_TRUE(ProfilesStatus::shared()->hasOperation(alice.get()));
    // The progress events of the attempt reach the main thread before time moves on, as they would with
    // a real clock.
    QMThreadsPool::instance()->thread(QStringLiteral("mpl"))->flush();
    QCoreApplication::processEvents();
    const int attempts = server.requestCount(QStringLiteral("auth/clientLogin"));
    time.clock.advance(19000);
    EXPECT_TRUE(alice->isConnecting());

    time.clock.advance(1500);
    EXPECT_TRUE(waitUntil([&] { return !alice->isConnecting(); }, 5000));
    EXPECT_FALSE(alice->manualOffline());
    // Online is asked for again 2 s later; the answering server lets the new attempt through.
    server.setFault(testnet::Fault::None);
    time.clock.advance(2500);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Time moves only until the new attempt is under way: its own time-outs must not run out
            // while the loopback exchange is still going on a loaded machine.
            if (!alice->isConnecting())
                time.clock.advance(100);
            return alice->isConnected();
        },
        15000));
    EXPECT_GT(server.requestCount(QStringLiteral("auth/clientLogin")), attempts);
}

TEST_F(UvoEngineTest, GoingOfflineWhileConnectingStopsItAndSurvivesARestart) {
    server.setFault(testnet::Fault::Silence);
    storeAlice(QStringLiteral("alice-pass"));
    AccountPtr alice = start(true)->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return alice->isConnecting(); }, 5000));
    ProfilesStatus::shared()->setManualStatus(0, alice, {});
    ASSERT_TRUE(waitUntil([&] { return alice->isOffline(); }, 5000));
    server.setFault(testnet::Fault::None);
    EXPECT_FALSE(waitUntil([&] { return !alice->isOffline(); }, 2500));
    alice.reset();
    stop();

    const int attempts = server.requestCount(QStringLiteral("auth/clientLogin"));
    alice = start(true)->profileAtIndex(0);
    EXPECT_TRUE(alice->manualOffline());
    EXPECT_FALSE(waitUntil([&] { return !alice->isOffline(); }, 1500));
    EXPECT_EQ(server.requestCount(QStringLiteral("auth/clientLogin")), attempts);
}

// An outage of the server, short and long: the account and its contacts show offline within 5 s, the
// log says why, one alert says so however often the retries fail, and once the server is back the
// account is online by itself within 10 s, with no status picked again.
TEST_F(UvoEngineTest, AfterAnOutageTheAccountComesBackByItselfWithOneAlert) {
    LogCapture log;
    int alerts = 0;
    platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kBridgeAlertNotification, nullptr, [&](const platform::Notification&) { ++alerts; });
    platform::FakeClockScope time;
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    ProfilesManager* m = ProfilesManager::shared();
    ASSERT_TRUE(
        waitUntil([&] { return m->buddyWithPid(QStringLiteral("alice|vav|echo")) != nullptr; }, 10000));
    const BuddyPtr echo = m->buddyWithPid(QStringLiteral("alice|vav|echo"));
    ASSERT_GE(advanceUntil(
                  time.clock, [&] { return echo->isOnline(); }, 5000),
              0);
    for (const qint64 outageMs : {30000, 180000}) {
        SCOPED_TRACE(outageMs);
        alerts = 0;
        server.stop();
        const qint64 lost = advanceUntil(
            time.clock, [&] { return !alice->isConnected() && echo->isOffline(); }, outageMs);
        ASSERT_GE(lost, 0) << "still shown online";
        EXPECT_LE(lost, 5000);
        advanceUntil(
            time.clock, [] { return false; }, outageMs - lost, 1000);
        EXPECT_TRUE(log.holds(QStringLiteral("uvo account alice offline: the connection ended")));
        EXPECT_LE(alerts, 1);
        EXPECT_FALSE(alice->manualOffline());

        // The long outage ends with a server started anew, which knows no session or token of before.
        if (outageMs > 30000) {
            server.forgetSessionsAndTokens();
        }
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        const qint64 back = advanceUntil(
            time.clock, [&] { return alice->isConnected(); }, 30000);
        ASSERT_GE(back, 0) << "not back online";
        EXPECT_LE(back, 10000);
        EXPECT_LE(alerts, 1);
    }
}

// A server that goes silent for four minutes while the account is online (it takes connections and reads
// but answers nothing), then answers again: the account shows offline during the silence and is online
// again by itself soon after, with no status picked again.
TEST_F(UvoEngineTest, AnOnlineAccountComesBackAfterFourMinutesOfSilence) {
    platform::FakeClockScope time;
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    server.setFault(testnet::Fault::Silence);
    const qint64 lost = advanceUntil(
        time.clock, [&] { return !alice->isConnected(); }, 240000, 1000);
    ASSERT_GE(lost, 0) << "still shown online after four minutes of silence";
    advanceUntil(
        time.clock, [] { return false; }, 240000 - lost, 1000);
    EXPECT_FALSE(alice->manualOffline());
    server.setFault(testnet::Fault::None);
    const qint64 back = advanceUntil(
        time.clock, [&] { return alice->isConnected(); }, 60000, 500);
    ASSERT_GE(back, 0) << "not back online a minute after the server answers again";
    EXPECT_LE(back, 30000);
}

// A server that refuses for too many logins (607) is asked again later by itself, not every 2 s and not
// never: the account stays wanted online, comes back once the server lets it in, and an account that an
// earlier build left shared offline for it connects at the next start.
TEST_F(UvoEngineTest, ARateLimitedAccountIsTriedAgainLaterByItself) {
    server.setLoginRateLimited(true);
    storeAlice(QStringLiteral("alice-pass"));
    platform::FakeClockScope time;
    AccountPtr alice = start(true)->profileAtIndex(0);
    ASSERT_GE(
        advanceUntil(
            time.clock,
            [&] { return server.requestCount(QStringLiteral("auth/clientLogin")) > 0 && alice->isOffline(); },
            5000),
        0);
    EXPECT_FALSE(alice->manualOffline());
    EXPECT_FALSE(alice->sharedOffline());
    const int attempts = server.requestCount(QStringLiteral("auth/clientLogin"));
    // Not asked again within three quarters of the wait (the 2 s retry would have asked 20 times).
    advanceUntil(
        time.clock, [] { return false; }, ProfilesStatus::kRateLimitRetryMs * 3 / 4, 1000);
    EXPECT_EQ(server.requestCount(QStringLiteral("auth/clientLogin")), attempts);

    server.setLoginRateLimited(false);
    const qint64 back = advanceUntil(
        time.clock, [&] { return alice->isConnected(); }, 30000, 500);
    EXPECT_GE(back, 0) << "not tried again";

    alice->setSharedOffline(true);
    alice.reset();
    stop();
    alice = start(true)->profileAtIndex(0);
    EXPECT_TRUE(waitUntil([&] { return alice->isConnected(); }, 15000));
}

// The password, the sign-in token, the request-signing key and the session id live in the secret store
// alone: no other file of the data folder holds them, before or after a restart, and no log line does.
TEST_F(UvoEngineTest, SessionSecretsStayInTheSecretStore) {
    LogCapture log;
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    alice->save();
    QMPreferences* prefs = QMPreferences::instance();
    const QString key = QStringLiteral("alice");
    const QByteArray token = prefs->get<QByteArray>(VAVProfile::kCurrentA, key);
    const QByteArray signingKey = prefs->get<QByteArray>(VAVProfile::kCurrentSessionKey, key);
    const QString sessionId = prefs->get<QString>(MPL::VAVKeys::kSessionId, key);
    ASSERT_FALSE(token.isEmpty());
    ASSERT_FALSE(signingKey.isEmpty());
    ASSERT_FALSE(sessionId.isEmpty());
    ASSERT_TRUE(prefs->save());
    stop();

    const QStringList secrets = {QString::fromLatin1(token), QString::fromLatin1(signingKey), sessionId,
                                 QStringLiteral("alice-pass")};
    for (const QString& secret : secrets) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(holdsOutsideTheSecretStore(dir.path(), secret));
        EXPECT_FALSE(log.holds(secret));
    }
    // The next start reads the settings again and finds the secrets where they are kept.
    ASSERT_TRUE(QMPreferences::instance()->load());
    AccountPtr again = start(true)->profileAtIndex(0);
    ASSERT_TRUE(again);
    EXPECT_EQ(QMPreferences::instance()->get<QByteArray>(VAVProfile::kCurrentA, key), token);
    ASSERT_TRUE(waitUntil([&] { return again->isConnected(); }, 15000));
    stop();
    for (const QString& secret : secrets) {
        EXPECT_FALSE(holdsOutsideTheSecretStore(dir.path(), secret));
        EXPECT_FALSE(log.holds(secret));
    }
}

// A text that timed out while the server said nothing goes out again on Try Again once the server
// answers, and its answer delivers the row.
TEST_F(UvoEngineTest, TryAgainSendsAFailedTextOnceMoreAndItIsDelivered) {
    platform::FakeClockScope time;
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    auto texts = MCTextImAgent::create(alice);
    alice->setImAgent(texts);
    const BuddyPtr bob = ProfilesManager::shared()->buddyWithPid(QStringLiteral("alice|vav|bob"));

    server.setFault(testnet::Fault::Silence);
    const int before = server.requestCount(QStringLiteral("im/sendIM"));
    const int silenced = server.silencedCount(QStringLiteral("im/sendIM"));
    const MCMsgPtr text = texts->sendText(QStringLiteral("ещё раз"), bob);
    ASSERT_TRUE(text);
    // The text reaches the silent server, which leaves it unanswered. Each of the waits below is for one
    // exchange through the core's and the network's threads, which a busy machine can stretch to seconds.
    ASSERT_TRUE(
        waitUntil([&] { return server.silencedCount(QStringLiteral("im/sendIM")) > silenced; }, 60000));
    time.clock.advance(36000);
    ASSERT_EQ(text->state(), MCMsgState::Cancelled); // timed out, offered again
    ASSERT_EQ(text->result(), MCMsgResult::Timeout);
    EXPECT_EQ(server.requestCount(QStringLiteral("im/sendIM")), before);

    server.setFault(testnet::Fault::None);
    ASSERT_GE(advanceUntil(
                  time.clock, [&] { return alice->isConnected(); }, 60000, 100),
              0);
    EXPECT_EQ(server.requestCount(QStringLiteral("im/sendIM")), before);
    EXPECT_TRUE(msgkinds::isSuccess(text->retry()));
    ASSERT_TRUE(waitUntil([&] { return text->state() == MCMsgState::Delivered; }, 60000))
        << int(text->state());
    EXPECT_EQ(server.requestCount(QStringLiteral("im/sendIM")), before + 1);
}

// A UVO account sends a file's link as its u-link code, which the server takes as a file link; without
// a code the link goes as a plain text.
TEST_F(UvoEngineTest, AFileLinkGoesAsItsULinkCodeAndWithoutOneAsText) {
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    const BuddyPtr bob = ProfilesManager::shared()->buddyWithPid(QStringLiteral("alice|vav|bob"));
    ASSERT_TRUE(bob);
    const QString link = QStringLiteral("http://files.uvo.test/files/get?fileId=F00d");
    EXPECT_NE(alice->sendFileLink(bob.get(), link, QStringLiteral("U11nk"), 7), 0U);
    ASSERT_TRUE(waitUntil([&] { return !server.fileLinks().isEmpty(); }, 10000));
    EXPECT_EQ(server.fileLinks().first().code, QStringLiteral("U11nk"));
    EXPECT_EQ(server.fileLinks().first().to, QStringLiteral("bob"));

    const int textsBefore = server.requestCount(QStringLiteral("im/sendIM"));
    EXPECT_NE(alice->sendFileLink(bob.get(), link, QString(), 8), 0U);
    ASSERT_TRUE(
        waitUntil([&] { return server.requestCount(QStringLiteral("im/sendIM")) > textsBefore; }, 10000));
    EXPECT_EQ(server.fileLinks().size(), 1);
}

// At the app's end the account goes offline unless push keeps it reachable: with push on and a device
// registered for pushes the server keeps it; with push off, or on without a registered device, the end
// takes it offline.
TEST_F(UvoEngineTest, TheEndTakesTheAccountOfflineOnlyWithoutPush) {
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    platform::UserDefaults::standard().setValue(kPrefPushKey, true);
    KVPushUnsignManager::setPushToken(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    const auto noToken = qScopeGuard([] { KVPushUnsignManager::setPushToken({}); });
    alice->prepareTerminate();
    EXPECT_FALSE(waitUntil([&] { return !alice->isConnected(); }, 1000));
    KVPushUnsignManager::setPushToken({});
    alice->prepareTerminate();
    ASSERT_TRUE(waitUntil([&] { return alice->isOffline(); }, 5000));
    EXPECT_TRUE(waitUntil(
        [&] { return server.presenceOf(QStringLiteral("alice")).state == QLatin1String("offline"); }, 5000));
    EXPECT_FALSE(alice->manualOffline()); // the next start signs in again
}

// The account's own first and last name are what the server's own info says after the sign-in.
TEST_F(UvoEngineTest, TheOwnNameComesFromTheServersOwnInfo) {
    AccountPtr alice;
    ASSERT_NO_FATAL_FAILURE(aliceWithHerList(alice));
    const auto uvo = std::dynamic_pointer_cast<OBJCWIM_Profile>(alice);
    ASSERT_TRUE(uvo);
    ASSERT_TRUE(waitUntil([&] { return !uvo->firstName().isEmpty(); }, 10000));
    EXPECT_EQ(uvo->firstName(), QStringLiteral("Алиса"));
    EXPECT_EQ(uvo->lastName(), QStringLiteral("Иванова"));
}
