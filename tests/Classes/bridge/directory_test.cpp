// The member directory of the running engine against the loopback networks: a search finds people
// through the UVO account that is online, page by page or by UVO number, and also when that account is
// the second one.
#include "Classes/bridge/core/appcore.h"
#include "Classes/bridge/directory/mdirsearchservice.h"
#include "Classes/contacts/buddy.h"
#include "platform/foundation/config.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

using namespace bridgetest;
using tivra::test::waitUntil;

namespace {

// Collects what a search reports: each response adds one entry to pages, so the tests wait on the
// size of pages to know that an answer has come. Errors are only counted and end no wait.
struct Answers : MDirSearchServiceDelegate {
    void onResponse(const FoundBuddies& found) override {
        // The names keep the iteration order of the result; the tests compare by position, so that
        // order matters.
        QStringList names;
        for (const auto& [id, buddy] : found)
            names << buddy->displayName();
        pages << names;
    }
    void onError() override { ++errors; }
    QList<QStringList> pages;
    int errors = 0;
};

class DirectoryTest : public BridgeFixture {
protected:
    // Both servers run before they write their settings, and the settings are parsed before a test
    // starts the engine.
    void SetUp() override {
        BridgeFixture::SetUp();
        QString error;
        ASSERT_TRUE(kvim.start(&error)) << error.toStdString();
        ASSERT_TRUE(uvo.start(&error)) << error.toStdString();
        testnet::ConfigWriter config;
        kvim.writeConfig(config);
        uvo.writeConfig(config);
        ASSERT_TRUE(platform::Config::instance().parse(config.text()));
    }
    // The engine stops while both loopback servers still run, so its sign-off has a peer.
    void TearDown() override {
        AppCore::stop();
        BridgeFixture::TearDown();
        uvo.stop();
        kvim.stop();
    }
    static QVariantMap account(const char* login, const char* password, const char* service) {
        return {{ProfilesManager::kScreenName, QLatin1String(login)},
                {ProfilesManager::kPassword, QLatin1String(password)},
                {ProfilesManager::kService, QLatin1String(service)}};
    }
    // A failed ASSERT here leaves only this helper, so callers check HasFatalFailure() before
    // going on.
    void startOnline() {
        ASSERT_EQ(AppCore::start(), StoreStatus::Ok);
        ASSERT_TRUE(waitUntil(
            [] {
                // One account not yet connected keeps the wait going. An empty list would pass at
                // once, so accounts must be stored before this call.
                for (const AccountPtr& a : AppCore::profiles()->profilesList())
                    if (!a->isConnected())
                        return false;
                return true;
            },
            15000));
    }

    testnet::kvim::KvimServer kvim;
    testnet::uvo::UvoServer uvo;
    // A fixture member, so it outlives the service that each test creates locally and hands this
    // pointer to.
    Answers answers;
};

} // namespace

TEST_F(DirectoryTest, TheOnlineUvoAccountFindsPeoplePageByPageAndTheEngineTakesItsSessionBack) {
    // The padding gives member00 to member29, so order by name and by number agree.
    for (int i = 0; i < 30; ++i)
        uvo.addAccount(QStringLiteral("member%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("pw"));
    // This name does not contain "member", so it adds nothing to the 30 matches.
    uvo.addAccount(QStringLiteral("54321"), QStringLiteral("pw"));
    storeAccounts({account("alice", "alice-pass", "uvo")});
    startOnline();
    if (HasFatalFailure())
        return;

    MDirSearchService service;
    // A page and one more, which shows that a next page exists.
    ASSERT_TRUE(service.searchBuddiesInMemberDir(QStringLiteral("member"), 26, 0, &answers));
    // Each search is awaited before the next, which ties pages[0], pages[1] and pages[2] to their
    // requests.
    ASSERT_TRUE(waitUntil([&] { return answers.pages.size() == 1; }, 10000));
    ASSERT_EQ(answers.pages[0].size(), 26);
    EXPECT_EQ(answers.pages[0].first(), QStringLiteral("member00"));
    EXPECT_EQ(answers.pages[0].last(), QStringLiteral("member25"));
    // The next page starts at the look-ahead entry and ends with the matches.
    ASSERT_TRUE(service.searchBuddiesInMemberDir(QStringLiteral("member"), 26, 25, &answers));
    ASSERT_TRUE(waitUntil([&] { return answers.pages.size() == 2; }, 10000));
    // From offset 25, 30 matches leave 5, fewer than the 26 asked for: no further page.
    EXPECT_EQ(answers.pages[1], QStringList({"member25", "member26", "member27", "member28", "member29"}));
    // A UVO number is looked up as that one member.
    ASSERT_TRUE(service.searchBuddiesInMemberDir(QStringLiteral("54321"), 26, 0, &answers));
    ASSERT_TRUE(waitUntil([&] { return answers.pages.size() == 3; }, 10000));
    EXPECT_EQ(answers.pages[2], QStringList{QStringLiteral("54321")});
    EXPECT_EQ(answers.errors, 0);

    AppCore::stop();
    // With the engine stopped the call itself returns false, so there is no answer to wait for.
    EXPECT_FALSE(service.searchBuddiesInMemberDir(QStringLiteral("member"), 26, 0, &answers));
}

TEST_F(DirectoryTest, WithAUvoAccountSecondItsAnswerReachesTheSearch) {
    kvim.addAccount(QStringLiteral("nina@example.test"), QStringLiteral("nina-demo"));
    // The KVIM account is stored first, so a search that simply took the first account would not
    // reach the UVO server.
    storeAccounts({account("nina@example.test", "nina-demo", "kvim"), account("alice", "alice-pass", "uvo")});
    startOnline();
    if (HasFatalFailure())
        return;

    MDirSearchService service;
    ASSERT_TRUE(service.searchBuddiesInMemberDir(QStringLiteral("Bob"), 26, 0, &answers));
    ASSERT_TRUE(waitUntil([&] { return !answers.pages.isEmpty(); }, 10000));
    // Comparing the whole list also proves that just one response had come, holding a single name.
    EXPECT_EQ(answers.pages, QList<QStringList>{{QStringLiteral("Bob")}});
}
