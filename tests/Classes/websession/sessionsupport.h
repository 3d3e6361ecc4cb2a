// A web IM session on a fake clock whose requests are recorded instead of started, with helpers that
// play a server's answers into them. Main thread.
#pragma once

#include "Classes/websession/serverlocations.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds a printer by argument-dependent lookup, so this one has to sit in the global
// namespace beside QString. With it, a failed comparison shows the text in quotes, as UTF-8.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace wstest {

// The data folder, defaults, clock, endpoints and request starter set here belong to the whole
// process, not to the fixture. Whatever SetUp replaces, TearDown must put back or clear, or the
// next test inherits it.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        platform::UserDefaults::resetStandard();
        platform::Clock::setInstance(&clock);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // The copy is taken before the three test addresses are written, since TearDown assigns it
        // back over the shared endpoints.
        saved = VavEndpoints::current();
        VavEndpoints::current().apiBaseURL = QStringLiteral("https://api.uvo.test/");
        VavEndpoints::current().authBaseURL = QStringLiteral("https://auth.uvo.test/");
        VavEndpoints::current().screenNameAuthURL =
            QStringLiteral("https://id.uvo.test/_cqr/login/login.psp");
        // The starter goes in before the session exists, so even a request made while the session
        // is constructed would land in the list.
        VavRequest::setStarterForTesting([this](VavRequest* request) { started.append(request); });
        session = std::make_unique<VavSession>();
        session->setDevID(QStringLiteral("K"));
    }
    void TearDown() override {
        // The session goes first, while the recording starter, the test endpoints and the fake
        // clock are still there for anything its destructor does.
        session.reset();
        VavRequest::setStarterForTesting(nullptr);
        VavEndpoints::current() = saved;
        platform::Clock::setInstance(nullptr);
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir(QString());
    }

    // The URL of the last request, as it was built.
    QString lastUrl() const { return started.isEmpty() ? QString() : url(started.last()); }
    // A request that is already destroyed reads as null from its QPointer and gives an empty
    // string here.
    static QString url(VavRequest* request) {
        return request ? request->property("urlText").toString() : QString();
    }
    // Calls the request's own callbacks in network order, all before returning, so a test can
    // check the outcome on its next line.
    static void answer(VavRequest* request, const QVariantMap& reply, int http = 200) {
        request->didReceiveResponse(http, {{"Content-Type", "application/json"}});
        request->didReceiveData(QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact));
        request->didFinishLoading();
    }
    // The status here travels inside the body and is separate from the HTTP code given to
    // answer(). For example, reply(200) becomes {"response":{"statusCode":200,"data":{}}}, and a
    // detail of 0 leaves its key out.
    static QVariantMap reply(int status, const QVariantMap& data = {}, int detail = 0) {
        QVariantMap response{{QStringLiteral("statusCode"), status}, {QStringLiteral("data"), data}};
        if (detail) {
            response.insert(QStringLiteral("statusDetailCode"), detail);
        }
        return {{QStringLiteral("response"), response}};
    }
    static void fail(VavRequest* request, int code = -1004) {
        request->didFailWithError({code, QStringLiteral("test"), QStringLiteral("refused")});
    }
    // Sign-in data as the sign-in manager gives it; the next connect reuses the token.
    void signedIn() {
        session->setPassword(kPhoneAccountPasswordMarker);
        ASSERT_TRUE(session->updateSessionData({{QStringLiteral("a"), QStringLiteral("T0")},
                                                {QStringLiteral("sessionKey"), QStringLiteral("S")},
                                                {QStringLiteral("expiresIn"), 3600},
                                                {QStringLiteral("loginId"), QStringLiteral("ann")}}));
    }
    // Signed in, started and fetching: the session id is "sid".
    void online() {
        // A failed ASSERT leaves only the helper it stands in, so after a failure in signedIn()
        // the steps below still run.
        signedIn();
        session->setConnectionState(1);
        ASSERT_FALSE(started.isEmpty());
        answer(started.last(),
               reply(200, {{QStringLiteral("yavsid"), QStringLiteral("sid")},
                           {QStringLiteral("fetchBaseURL"), QStringLiteral("https://api.uvo.test/fetch?s=1")},
                           {QStringLiteral("myInfo"),
                            QVariantMap{{QStringLiteral("yavId"), QStringLiteral("ann")}}}}));
        ASSERT_EQ(session->connectionState(), 4);
    }
    // Counts only what is delivered before action() returns; a posting queued for later is missed.
    int posts(const QString& name, const std::function<void()>& action) {
        int count = 0;
        QObject context;
        platform::NotificationCenter::instance().observe(name, &context,
                                                         [&](const platform::Notification&) { ++count; });
        action();
        return count;
    }

    QTemporaryDir dir;
    platform::FakeClock clock;
    VavEndpoints saved;
    // The list does not own the requests: an entry turns null when its request is destroyed.
    QList<QPointer<VavRequest>> started;
    std::unique_ptr<VavSession> session;
};

} // namespace wstest
