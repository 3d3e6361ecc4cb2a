// The whole engine as the app starts it: the store and queue in the Documents folder, the accounts the
// sign-in adds, messages of a real account stored once.
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/core/appcore.h"
#include "Classes/bridge/screens/connectionstatus.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

#include <QFile>

using namespace bridgetest;
using testnet::kvim::KvimServer;
using tivra::test::waitUntil;

namespace {

const QString kMaria = QStringLiteral("ivan@example.test|mmp|maria@example.test");

class AppCoreTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        startService(server);
    }
    void TearDown() override {
        AppCore::stop();
        BridgeFixture::TearDown();
        server.stop();
    }
    int stored(const QString& pid) const { return AppCore::engine()->store()->read().count(pid); }
    // Ivan's stored account, started as the app starts: made before the secret store read its password.
    AccountPtr startBeforePasswords(bool autoConnect) {
        storeAccounts({{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                        {ProfilesManager::kPassword, QStringLiteral("ivan-demo")},
                        {ProfilesManager::kService, QStringLiteral("kvim")}}});
        AppCore::Options options;
        options.deferStoredPasswords = true;
        options.autoConnect = autoConnect;
        if (AppCore::start(options) != StoreStatus::Ok || AppCore::profiles()->profilesCount() != 1)
            return nullptr;
        return AppCore::profiles()->profileAtIndex(0);
    }

    KvimServer server;
};

} // namespace

TEST_F(AppCoreTest, AnAccountAddedOnAFirstRunReceivesAMessageStoredOnce) {
    ASSERT_EQ(AppCore::start(), StoreStatus::Ok);
    ASSERT_TRUE(AppCore::isRunning());
    ProfilesManager* m = AppCore::profiles();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->profilesCount(), 0);
    EXPECT_TRUE(QFile::exists(platform::AppFolders::documentsPath(QStringLiteral("Tivra.sqlite"))));

    // What the sign-in does with a new account.
    const QVariantMap details{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                              {ProfilesManager::kPassword, QStringLiteral("ivan-demo")},
                              {ProfilesManager::kService, QStringLiteral("kvim")}};
    AccountPtr ivan = m->initProfileWithLoad(details);
    ASSERT_TRUE(ivan);
    m->saveOrUpdateProfile(details);
    ProfilesStatus::shared()->connectProfileFromProfileCreator(ivan);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && m->buddyWithPid(kMaria); }, 10000));

    // She types, then writes: her message ends her typing.
    const BuddyPtr maria = m->buddyWithPid(kMaria);
    server.deliverTyping(QStringLiteral("maria@example.test"), QStringLiteral("ivan@example.test"));
    ASSERT_TRUE(waitUntil([&] { return maria->isTyping(); }));
    server.deliverText(QStringLiteral("maria@example.test"), QStringLiteral("ivan@example.test"),
                       QStringLiteral("Привет, Иван"));
    ASSERT_TRUE(waitUntil(
        [&] { return stored(kMaria) == 1 && AppCore::engine()->processingManager()->isIdle(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !maria->isTyping(); }, 1000)); // well before its own 10 s expiry
    const QList<MCMsgPtr> page = AppCore::engine()->messageManager()->getMessagesBefore({}, 0, 50, kMaria);
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page[0]->text(), QStringLiteral("Привет, Иван"));
    EXPECT_EQ(AppCore::engine()->counters()->unreadMessagesCountForPid(kMaria), 1u);
    ivan.reset();
    AppCore::stop();
    EXPECT_FALSE(AppCore::isRunning());

    // The stored account comes back and connects by itself; nothing is replayed into a second row.
    ASSERT_EQ(AppCore::start(), StoreStatus::Ok);
    m = AppCore::profiles();
    ASSERT_EQ(m->profilesCount(), 1);
    ivan = m->profileAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    server.deliverText(QStringLiteral("maria@example.test"), QStringLiteral("ivan@example.test"),
                       QStringLiteral("Второе"));
    ASSERT_TRUE(waitUntil(
        [&] { return stored(kMaria) == 2 && AppCore::engine()->processingManager()->isIdle(); }, 10000));
    EXPECT_EQ(AppCore::engine()->counters()->unreadMessagesCountForPid(kMaria), 2u);
}

// The app makes its stored accounts without waiting for the keyring: until the start finishes they
// hold no password and nothing signs them in; then they take the stored one and connect.
TEST_F(AppCoreTest, AStoredAccountMadeBeforeItsPasswordIsReadSignsInOnceTheStartFinishes) {
    AccountPtr ivan = startBeforePasswords(true);
    ASSERT_TRUE(ivan);
    EXPECT_TRUE(ivan->loginPassword().isEmpty());
    EXPECT_FALSE(ivan->isConnecting() || ivan->isConnected());

    AppCore::finishStart();
    EXPECT_EQ(ivan->loginPassword(), QStringLiteral("ivan-demo"));
    EXPECT_EQ(ivan->details().value(ProfilesManager::kPassword).toString(), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    AppCore::finishStart(); // once
    EXPECT_TRUE(ivan->isConnected());
}

// A sign-in asked for before the start finishes still goes with the stored password.
TEST_F(AppCoreTest, AnAccountSignedInBeforeTheStartFinishesTakesItsStoredPasswordFirst) {
    AccountPtr ivan = startBeforePasswords(false);
    ASSERT_TRUE(ivan);
    ProfilesStatus::shared()->connectProfileFromChangeDetails(ivan);
    EXPECT_EQ(ivan->loginPassword(), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    EXPECT_FALSE(ivan->isInvalidLoginOrPassword());
}

TEST_F(AppCoreTest, ScreensShowTheBannerAndTheCountsOfTheRunningEngine) {
    server.addAccount(QStringLiteral("nina@example.test"), QStringLiteral("nina-demo"));
    storeAccounts({{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                    {ProfilesManager::kPassword, QStringLiteral("ivan-demo")},
                    {ProfilesManager::kService, QStringLiteral("kvim")}},
                   {{ProfilesManager::kScreenName, QStringLiteral("nina@example.test")},
                    {ProfilesManager::kPassword, QStringLiteral("nina-demo")},
                    {ProfilesManager::kService, QStringLiteral("kvim")}}});
    ASSERT_EQ(AppCore::start(), StoreStatus::Ok);
    ProfilesManager* m = AppCore::profiles();
    AccountPtr ivan = m->profileAtIndex(0);
    auto nina = std::dynamic_pointer_cast<OBJCMMP_Profile>(m->profileAtIndex(1));
    ASSERT_TRUE(ivan && nina);

    uikit::BaseViewController screen;
    screen.resize(360, 640);
    screen.loadViewIfNeeded();
    screen.setShowConnectionStatusView(true);
    EXPECT_TRUE(qobject_cast<KVConnectionStatusView*>(screen.connectionStatusView()));
    EXPECT_TRUE(KVConnectionStatusObserver::defaultObserver()->isListening());
    uikit::KVUnreadMessageBadge unread;
    uikit::KVUnreadAuthorizationRequestBadge requests;
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && nina->isConnected(); }, 10000));
    EXPECT_EQ(unread.badgeValue(), 0);
    EXPECT_EQ(requests.badgeValue(), 0);

    // A text for a closed chat (stored through the processing queue first, as in the test above), then
    // a stranger asking to be let in. The request is also an incoming item of the stranger's chat, unread
    // like a text: the count goes on to 2 once it is stored, so the text's count is seen first.
    server.deliverText(QStringLiteral("maria@example.test"), QStringLiteral("ivan@example.test"),
                       QStringLiteral("Привет"));
    EXPECT_TRUE(waitUntil([&] { return unread.badgeValue() == 1; }, 10000));
    nina->requestAuth(QStringLiteral("ivan@example.test"), QStringLiteral("Добавь меня"), false);
    EXPECT_TRUE(waitUntil([&] { return requests.badgeValue() == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return unread.badgeValue() == 2; }, 10000));

    // Account objects do not outlive the engine that owns their core profiles.
    ivan.reset();
    nina.reset();
    AppCore::stop();
    uikit::BaseViewController later;
    later.loadViewIfNeeded();
    later.setShowConnectionStatusView(true);
    EXPECT_EQ(later.connectionStatusView(), nullptr);
    EXPECT_FALSE(KVConnectionStatusObserver::defaultObserver()->isListening());
}
