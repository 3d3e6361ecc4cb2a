// What the session and its client login report to the app when answers fail: errors of the network,
// answers without the expected status and the statistics server's connection failures.
#include "Classes/websession/clientlogin.h"
#include "tests/Classes/websession/sessionsupport.h"

using wstest::SessionFixture;

namespace {

// Keeps what the hook is told as pairs of event name and data, in the order of the calls, so a
// test can check which of two reports came first as well as what they carry.
class SessionReports : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        VavSessionAppHooks hooks;
        hooks.report = [this](const QString& event, const QVariantMap& data) {
            reports << qMakePair(event, data);
        };
        VavSession::setAppHooks(hooks);
    }
    // The hooks are static and the lambda captures this fixture, so they are replaced with empty
    // ones before the base tears down; a report made later would otherwise write into a list that
    // is gone.
    void TearDown() override {
        VavSession::setAppHooks({});
        SessionFixture::TearDown();
    }
    // Other events may stand in the list beside the wanted one, so the session tests count by
    // name; the order within one name is kept.
    QList<QVariantMap> reported(const QString& event) const {
        QList<QVariantMap> found;
        for (const auto& [name, data] : reports) {
            if (name == event) {
                found << data;
            }
        }
        return found;
    }
    QList<QPair<QString, QVariantMap>> reports;
};

} // namespace

// The login has no delegate and goes through three failures in turn: -1004 gives one device error,
// a 400 with detail 3015 gives two reports, and a page of HTML gives one. The list is cleared
// between the rounds, so the indexes start at 0 again.
TEST_F(SessionReports, AClientLoginReportsEachFailedAnswerEvenWithoutADelegate) {
    ClientLogin login;
    login.requestSessionKey(QStringLiteral("ann"), QStringLiteral("pw"));
    ASSERT_EQ(started.size(), 1);
    fail(started.last(), -1004);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].first, kVavReportDeviceError);
    EXPECT_EQ(reports[0].second.value(QStringLiteral("function")), QStringLiteral("onClientLoginResponse"));
    EXPECT_EQ(reports[0].second.value(QStringLiteral("code")).toInt(), -1004);

    // A refusal: the analytics report with what arrived, then the statistics server's, at the first
    // stage of the sign-in.
    reports.clear();
    login.requestSessionKey(QStringLiteral("ann"), QStringLiteral("pw"));
    answer(started.last(), reply(400, {}, 3015));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].first, kVavReportSevereServerError);
    const QVariantMap severe = reports[0].second;
    EXPECT_EQ(severe.value(QStringLiteral("name")), QStringLiteral("onClientLoginResponse"));
    EXPECT_EQ(severe.value(QStringLiteral("status")).toInt(), 400);
    EXPECT_EQ(severe.value(QStringLiteral("detail")).toInt(), 3015);
    EXPECT_EQ(severe.value(QStringLiteral("contentType")), QStringLiteral("application/json"));
    EXPECT_TRUE(severe.contains(QStringLiteral("length")));
    EXPECT_EQ(reports[1].first, kVavReportConnectionFail);
    // From here to the end of the test this map hides the helper fail(), so a further network
    // failure in this test has to be played before this line.
    const QVariantMap fail = reports[1].second;
    EXPECT_EQ(fail.value(QStringLiteral("uid")), QStringLiteral("ann"));
    EXPECT_EQ(fail.value(QStringLiteral("stage")).toInt(), -3);
    EXPECT_EQ(fail.value(QStringLiteral("category")).toInt(), 1000);
    EXPECT_EQ(fail.value(QStringLiteral("statusCode")).toInt(), 400);
    EXPECT_EQ(fail.value(QStringLiteral("statusDetailCode")).toInt(), 3015);
    EXPECT_EQ(fail.value(QStringLiteral("hostAddress")), QStringLiteral("https://auth.uvo.test/"));
    EXPECT_TRUE(fail.contains(QStringLiteral("clockSkew")));

    // An answer that is no reply at all: status 0, and nothing for the statistics server.
    reports.clear();
    login.requestSessionKey(QStringLiteral("ann"), QStringLiteral("pw"));
    VavRequest* page = started.last();
    // The callbacks are called by hand because the body is not JSON. The HTTP status is 200, yet
    // the report says 0: the number comes from the reply's own statusCode, and here there is none.
    page->didReceiveResponse(200, {{"Content-Type", "text/html"}});
    page->didReceiveData("<html>busy</html>");
    page->didFinishLoading();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].first, kVavReportSevereServerError);
    EXPECT_EQ(reports[0].second.value(QStringLiteral("status")).toInt(), 0);
    EXPECT_EQ(reports[0].second.value(QStringLiteral("contentType")), QStringLiteral("text/html"));
}

TEST_F(SessionReports, TheStartsNetworkErrorsGoToAnalyticsBesideTheStatisticsServer) {
    signedIn();
    session->setConnectionState(1);
    ASSERT_FALSE(started.isEmpty());
    fail(started.last(), -1001);
    ASSERT_EQ(reported(kVavReportDeviceError).size(), 1);
    EXPECT_EQ(reported(kVavReportDeviceError)[0].value(QStringLiteral("function")),
              QStringLiteral("onStartSessionEvent"));
    EXPECT_EQ(reported(kVavReportDeviceError)[0].value(QStringLiteral("code")).toInt(), -1001);
    EXPECT_EQ(reported(kVavReportConnectionFail).size(), 1);
}

TEST_F(SessionReports, TheFetchsNetworkErrorsGoToAnalyticsBesideTheStatisticsServer) {
    online();
    // Signing in may have reported something already; after the clearing, the counts below belong
    // to the failed fetch alone.
    reports.clear();
    fail(started.last(), -1005);
    ASSERT_EQ(reported(kVavReportDeviceError).size(), 1);
    EXPECT_EQ(reported(kVavReportDeviceError)[0].value(QStringLiteral("function")),
              QStringLiteral("onFetchEvent"));
    ASSERT_EQ(reported(kVavReportConnectionFail).size(), 1);
    EXPECT_EQ(reported(kVavReportConnectionFail)[0].value(QStringLiteral("category")).toInt(), 1011);
}
