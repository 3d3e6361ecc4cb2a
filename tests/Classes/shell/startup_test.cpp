// Start-up without a window: what a first launch reads, the packaged push values that win over a stored
// one, empty stored accounts pruned, the analytics id's short bytes, and the crash report text.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/shell/app/startup.h"
#include "Classes/shell/app/tabbar.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"

#include <gtest/gtest.h>

using namespace shell;
using namespace services;

namespace {

// Calls the start-up functions directly and compares what can be read back, with no application
// running around them. The defaults cases pass the standard UserDefaults object in and read the
// same object afterwards, so they see stored, registered and packaged values together. Order
// matters there: the first defaults are registered before the packaged settings are applied, and
// the second defaults come last. The id and crash text cases only compare returned values, and the
// final case builds the tab bar in a window.
class Startup : public shell::test::DataFolderTest {
protected:
    platform::UserDefaults& d() { return platform::UserDefaults::standard(); }
};

TEST_F(Startup, AFirstLaunchReadsEverySwitchOnAndTheUnregisteredOnesOff) {
    registerFirstDefaults(d(), QStringLiteral("https://api.test/"), QStringLiteral("https://auth.test/"));
    applyPackagedSettings(d());
    registerSecondDefaults(d());
    for (const char* key :
         {"kPrefTypingKey", "kPrefPushKey", "kPrefSoundsKey", "kPrefVibroKey", "push", "pushSound"}) {
        EXPECT_TRUE(d().boolean(QLatin1String(key))) << key;
    }
    // The key is streamed into each failure, as the loop would otherwise not say which switch was
    // wrong.
    for (const char* key : {"kPrefOnlineOnlyKey", "kPrefShowGroupsKey", "kPrefCompactModeKey",
                            "kPrefEnterToSendKey", "kPrefSoundContactOnlineKey", "sortlist"}) {
        EXPECT_FALSE(d().boolean(QLatin1String(key))) << key;
    }
    EXPECT_EQ(d().integer(kSignOffOnExitKey), 2592000);
    EXPECT_EQ(d().string(kApiUrlKey), QStringLiteral("https://api.test/"));
    // Registered values are not stored.
    EXPECT_FALSE(d().contains(QStringLiteral("kPrefTypingKey")));
}

TEST_F(Startup, ThePackagedPushValueReplacesAStoredOneAndPushFollows) {
    // Both keys are stored as false before the calls, so a true afterwards cannot be the stored
    // value left alone.
    d().setValue(kPushMessagesSettingKey, false);
    d().setValue(kPushKey, false);
    registerFirstDefaults(d(), {}, {});
    applyPackagedSettings(d());
    EXPECT_TRUE(d().boolean(kPushMessagesSettingKey));
    EXPECT_TRUE(d().boolean(kPushKey));
}

TEST_F(Startup, EmptyStoredAccountsArePruned) {
    // Two entries go in, an empty map and one with a screenname, so a size of 1 means one entry
    // was dropped.
    d().setValue(kAccountsKey, QVariantList{QVariantMap(), QVariantMap{{QStringLiteral("screenname"),
                                                                        QStringLiteral("a")}}});
    pruneEmptyAccounts(d());
    EXPECT_EQ(d().value(kAccountsKey).toList().size(), 1);
}

TEST_F(Startup, VersionsAreWrittenWithTheFullText) {
    writeVersions(d(), QStringLiteral("1.2"), QStringLiteral("7"));
    EXPECT_EQ(d().string(kAppFullVersionKey), QStringLiteral("1.2 (7)"));
}

// A byte below 0x10 is written as one digit, so ids differ in length and cannot be split back into
// bytes.
TEST(StartupIds, TheAnalyticsIdDropsEachBytesLeadingZero) {
    // An empty user gives an empty id; the salt alone is not turned into one.
    EXPECT_TRUE(analyticsUserId(QString(), "salt").isEmpty());
    // The digest ce74...a4e0347f...: its bytes 06 and 03 give one digit each.
    EXPECT_EQ(analyticsUserId(QStringLiteral("42"), "salt"),
              QStringLiteral("ce743db8f02c8a9691566a4aa6a4e347fe2990c4f29bcaa5a782479d218f96"));
    EXPECT_EQ(hexString(QByteArray::fromHex("0aff")), QStringLiteral("0aff")); // the push token keeps them
}

TEST(StartupCrash, TheReportNamesTheCallEngineVersion) {
    // An empty second argument adds no line of its own to the report.
    EXPECT_EQ(crashReportText(QStringLiteral("1.0"), QString()), QByteArray("VOIP version: 1.0\n"));
}

TEST_F(Startup, TheCallsTabSaysInRussianThatCallsComeLater) {
    platform::ui::Window window;
    platform::ui::TabContainer* tabs = setupTabBar(&window, {});
    window.setRootScreen(tabs);
    // Stops the test before index 2 is used on a bar with fewer tabs.
    ASSERT_EQ(tabs->count(), 4);
    tabs->setSelectedIndex(2);
    window.show();
    auto* note = window.findChild<uikit::EmptyPlaceholderView*>(QStringLiteral("callsPlaceholder"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("Звонков")));
    // The tab roots' bars are tinted with the scheme's bar colour.
    EXPECT_EQ(uikit::TintedNavigationController::color(),
              uikit::AppearanceManager::sharedManager().colorForKey(
                  QStringLiteral("kAppearance_UINavigationBarColor")));
}

} // namespace
