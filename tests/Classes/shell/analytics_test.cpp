// Usage reports into a recording sink: the custom variables before each event, the rounding of times
// and sizes, the expansion of file-sharing events and the skip flag.
#include "Classes/services/analytics/analytics.h"
#include "Classes/services/analytics/vocabulary.h"
#include "Classes/shell/app/websessionwiring.h"
#include "Classes/shell/prefs/preferenceservice.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/shell/datafolder.h"

#include <gtest/gtest.h>

using namespace services::analytics;

namespace {

// Runs the reporting classes against a sink that keeps what it is given, so that tests can read
// back names, kinds and values per service. The sink and the user id source are process-wide: they
// are set for one test and taken away after it. One call may yield several reports, so tests
// filter by service or kind, or clear the sink between steps. The web session case enters through
// hooks instead and puts the session's static state back itself.
class Analytics : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        setSink(sink_);
    }
    void TearDown() override {
        setSink(nullptr);
        // A source left behind would put a uin report before the events of later tests and break
        // the count of three in the first one.
        UVOGANManager::setUserIdSource({});
        DataFolderTest::TearDown();
    }
    QStringList sessionNames() const {
        QStringList names;
        for (const Report& r : sink_->reports(Service::Session)) {
            names.append(r.name);
        }
        return names;
    }
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(Analytics, EventsCarryTheVariablesAndNamesForMissingParts) {
    UVOGANManager::trackEvent(QString(), QString());
    QList<Report> web = sink_->reports(Service::Web);
    ASSERT_EQ(web.size(), 3); // two variables, no user id yet, then the event
    EXPECT_EQ(web[0].name, QStringLiteral("versionName"));
    EXPECT_EQ(web[2].values.value(QStringLiteral("category")), QStringLiteral("no category"));
    EXPECT_EQ(web[2].values.value(QStringLiteral("action")), QStringLiteral("no action"));
    // A missing label is left out altogether, while a missing value is sent as -1.
    EXPECT_FALSE(web[2].values.contains(QStringLiteral("label")));
    EXPECT_EQ(web[2].values.value(QStringLiteral("value")), -1);

    sink_->clear();
    // With a source set, one more variable goes out ahead of the report: indexes 0 and 1 hold the
    // first two, 2 the uin and 3 the page view.
    UVOGANManager::setUserIdSource([] { return QStringLiteral("123"); });
    UVOGANManager::trackPageView(kPageMessageWindow);
    web = sink_->reports(Service::Web);
    ASSERT_EQ(web.size(), 4);
    EXPECT_EQ(web[2].name, QStringLiteral("uin"));
    EXPECT_EQ(web[3].kind, QStringLiteral("page"));
}

TEST_F(Analytics, ErrorReportsFillTheirTemplates) {
    // An empty function name in one, an absent code in the other: either gap makes the call return
    // false.
    EXPECT_FALSE(MCGANData::sendGANDataForSevereServerError(QString()));
    EXPECT_FALSE(MCGANData::sendGANDataForDeviceError(QStringLiteral("f"), std::nullopt));
    // The length 12 is passed before the encoding, but the label prints the encoding first, so the
    // order of arguments is not the order of the text.
    EXPECT_TRUE(MCGANData::sendGANDataForSevereServerError(
        QStringLiteral("get"), 500, 2, QStringLiteral("json"), 12, QStringLiteral("gzip")));
    const Report event = sink_->reports(Service::Web, QStringLiteral("event")).constLast();
    EXPECT_EQ(event.values.value(QStringLiteral("category")), kCategoryServer);
    // Start and end are compared separately, so that the network status between them can be
    // anything.
    EXPECT_TRUE(event.values.value(QStringLiteral("label"))
                    .toString()
                    .startsWith(QStringLiteral(
                        "function:{get}, statusCode:{500}, statusDetailCode:{2}, contentType:{json}, "
                        "contentEncoding:{gzip}, length:{12}, networkStatus:{")));
    EXPECT_TRUE(
        event.values.value(QStringLiteral("label")).toString().endsWith(QStringLiteral("} , showUI:(NO)")));
}

TEST(AnalyticsRounding, TimesAndSizes) {
    // Times go up to the next step, and a step includes its upper end: 10 stays 10 but 11 becomes
    // 15, and 61 becomes 120. Zero and below give 0.
    const std::pair<double, const char*> times[] = {{-3, "0"},  {0, "0"},    {10, "10"},
                                                    {11, "15"}, {61, "120"}, {601, "1200"}};
    for (const auto& [t, expected] : times) {
        EXPECT_EQ(EventLogManager::roundTime(t), QLatin1String(expected)) << t;
    }
    // 102400 is 100 * 1024 and still 100K; one byte more falls into 250K. 1048576 is 1024 * 1024
    // and still 1250K; one byte more is 2M.
    const std::pair<qint64, const char*> sizes[] = {
        {1, "10K"}, {102400, "100K"}, {102401, "250K"}, {1048576, "1250K"}, {1048577, "2M"}};
    for (const auto& [b, expected] : sizes) {
        EXPECT_EQ(EventLogManager::roundDataSize(b), QLatin1String(expected)) << b;
    }
}

TEST_F(Analytics, FileEventsExpandAndTheSkipFlagTakesOnlyTheFirst) {
    // Has no Network entry, so that the event must fill one in, and a DataSize of 1 byte, which
    // rounds up to 10K as above.
    const QVariantMap image{{QStringLiteral("Type"), QStringLiteral("jpeg")},
                            {QStringLiteral("OriginalResolution"), QStringLiteral("10x10")},
                            {QStringLiteral("Resolution"), QStringLiteral("5x5")},
                            {QStringLiteral("DataSize"), 1}};
    // Drops one event, not the whole call: FileDownload_Success still comes out of the call that
    // follows.
    EventLogManager::disableNextEvent();
    EventLogManager::logFileSharingEventOfType(QStringLiteral("FileDownload"), QStringLiteral("Success"),
                                               image);
    EXPECT_EQ(sessionNames(), QStringList{QStringLiteral("FileDownload_Success")});
    const QVariantMap load = sink_->reports(Service::Session).constLast().values;
    EXPECT_EQ(load.value(QStringLiteral("DataSize")), QStringLiteral("10K"));
    EXPECT_EQ(load.value(QStringLiteral("Network")), QString(QLatin1String(""))); // missing: empty text
    EXPECT_FALSE(load.contains(QStringLiteral("IsResized")));

    sink_->clear();
    EventLogManager::logFileSharingEventOfType(QStringLiteral("FileDownload"), QStringLiteral("Fail"), image);
    ASSERT_EQ(sessionNames(), QStringList{QStringLiteral("FileDownload_Fail")});
    const QVariantMap both = sink_->reports(Service::Session).constLast().values;
    // 10x10 against 5x5 counts as resized. The failure event carries this and the size together,
    // unlike the success event, which has no IsResized.
    EXPECT_EQ(both.value(QStringLiteral("IsResized")), 1);
    EXPECT_EQ(both.value(QStringLiteral("DataSize")), QStringLiteral("10K"));

    sink_->clear();
    // A failed upload gives two events, the one for images first; the Unknown result adds none, so
    // two calls leave two names.
    EventLogManager::logFileSharingEventOfType(EventLogManager::kFileUpload, QStringLiteral("Fail"), image);
    EventLogManager::logFileSharingEventOfType(EventLogManager::kFileUpload, QStringLiteral("Unknown"),
                                               image);
    EXPECT_EQ(sessionNames(),
              (QStringList{QStringLiteral("FileUpload_FailImage"), QStringLiteral("FileUpload_Fail")}));
}

TEST_F(Analytics, InstallTrackerDefaultsTheCurrency) {
    // A null code is replaced before reporting; the currency travels as the report's name, not
    // among its values.
    MCInstallTrackerService::setCurrencyCode(QString());
    EXPECT_EQ(sink_->reports(Service::Install, QStringLiteral("currency")).constFirst().name,
              QStringLiteral("USD"));
}

} // namespace

TEST_F(Analytics, TheWebSessionsReportsAreTheAppsErrorEventsAndItsSignInStateIsTheApps) {
    shell::MCPreferenceService preferences(platform::UserDefaults::standard());
    const VavSessionAppHooks hooks = shell::webSessionHooks(preferences);
    hooks.report(kVavReportDeviceError,
                 {{QStringLiteral("function"), QStringLiteral("onClientLoginResponse")},
                  {QStringLiteral("code"), -1004},
                  {QStringLiteral("domain"), QStringLiteral("net")}});
    // The keys differ by report: the server error takes name, status and detail where the device
    // error takes function, code and domain.
    hooks.report(kVavReportSevereServerError,
                 {{QStringLiteral("name"), QStringLiteral("onClientLoginResponse")},
                  {QStringLiteral("status"), 401},
                  {QStringLiteral("detail"), 3011}});
    // Neither of the two error names, so the report goes through as a plain event with its name as
    // the category.
    hooks.report(QStringLiteral("Viral"), {{QStringLiteral("action"), QStringLiteral("add user")}});
    const QList<Report> events = sink_->reports(Service::Web, QStringLiteral("event"));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].values.value(QStringLiteral("category")), kCategoryDevice);
    EXPECT_TRUE(
        events[0]
            .values.value(QStringLiteral("label"))
            .toString()
            .contains(QStringLiteral("function:{onClientLoginResponse}, code:{-1004}, domain:{net}")));
    EXPECT_EQ(events[1].values.value(QStringLiteral("category")), kCategoryServer);
    EXPECT_TRUE(events[1].values.value(QStringLiteral("label")).toString().contains(QStringLiteral("401")));
    EXPECT_EQ(events[2].values.value(QStringLiteral("category")), QStringLiteral("Viral"));
    EXPECT_EQ(events[2].values.value(QStringLiteral("action")), QStringLiteral("add user"));

    // Signing out marks the user and ends the session; signing in again restarts a migrated one.
    auto session = std::make_shared<VavSession>();
    VavSession::setDefaultSession(session);
    // A fetch address marks a running session here; its disappearance is how the test sees the
    // session ended.
    session->setFetchUrlForTesting(QStringLiteral("https://api.uvo.test/fetch?s=1"));
    hooks.signOut();
    EXPECT_TRUE(VavSession::userSignedOff());
    EXPECT_TRUE(session->fetchUrl().isEmpty());
    // Set anew because signOut emptied it; otherwise the check after signIn would hold without a
    // restart.
    session->setFetchUrlForTesting(QStringLiteral("https://api.uvo.test/fetch?s=2"));
    preferences.setIsReLoginAfterMigrationRequired(true);
    hooks.signIn();
    EXPECT_FALSE(VavSession::userSignedOff());
    EXPECT_TRUE(VavSession::shouldAutoReconnect());
    EXPECT_TRUE(session->fetchUrl().isEmpty());
    EXPECT_FALSE(preferences.isReLoginAfterMigrationRequired());
    EXPECT_EQ(session->connectionState(), 0); // no user to sign in yet
    VavSession::setDefaultSession(nullptr);
    VavSession::setUserSignedOff(false);
    VavSession::setShouldAutoReconnect(false);
}

TEST(SignInActions, TheSignInManagersSignInAndSignOutSetTheWebSessionsState) {
    shell::MCPreferenceService preferences(platform::UserDefaults::standard());
    const shell::SignInActions actions = shell::signInActions(preferences);
    ASSERT_TRUE(actions.signIn && actions.signOn && actions.signInAfterPhoneRegistration && actions.signOut);
    const std::function<void()> signIns[] = {actions.signIn, actions.signOn,
                                             actions.signInAfterPhoneRegistration};
    for (const auto& signIn : signIns) {
        actions.signOut();
        EXPECT_TRUE(VavSession::userSignedOff());
        // signIn left this true in the round before; without the reset the check below would prove
        // nothing after the first round.
        VavSession::setShouldAutoReconnect(false);
        signIn();
        EXPECT_FALSE(VavSession::userSignedOff());
        EXPECT_TRUE(VavSession::shouldAutoReconnect());
    }
    // A sign-in after a migration starts the session afresh once.
    preferences.setIsReLoginAfterMigrationRequired(true);
    actions.signIn();
    EXPECT_FALSE(preferences.isReLoginAfterMigrationRequired());
}
