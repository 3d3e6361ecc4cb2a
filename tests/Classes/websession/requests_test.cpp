/*
 * Plays the server and the clock against a session and checks the URLs it issues, the states it
 * goes through and what it posts or hands to its delegates. A call on the session puts a request
 * into the fixture's `started`; answer() or fail() then ends that request, and advancing the fake
 * clock runs the timers that send the next one. The address-book sync is instead waited for with
 * waitUntil. Default session, app hooks, request starter and report sink are shared by the whole
 * process and often point at a test's locals, so the tests that set them put them back at their
 * end.
 */
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/uikit/data/compression.h"
#include "Classes/uikit/utils/safeutf8.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/websession/clientlogin.h"
#include "Classes/websession/imfmanager.h"
#include "Classes/websession/recovery.h"
#include "Classes/websession/sessiondelegate.h"
#include "Classes/websession/smsnotifications.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/atomicfile.h"
#include "tests/Classes/websession/sessionsupport.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <mutex>

using wstest::SessionFixture;

namespace {

// Reads the same fake clock as the session, so the `ts` of an expected URL matches to the second
// as long as the clock is not advanced between this call and the request. It leaves out the clock
// skew: a session that has learned one sends a different number.
QString ts(const platform::FakeClock& clock) {
    return QString::number(clock.now().toSecsSinceEpoch());
}

} // namespace

// Adds nothing to the fixture; googletest takes the suite name from the class, so this one keeps
// these tests apart from the other suites built on SessionFixture.
class SessionTest : public SessionFixture {};

// Follows one session from the sign-in data to its fourth request: asking for state 1 sends the
// start and moves on to 2, the start's answer gives 4 and the first fetch, and each fetch answer
// decides when and where the next one goes.
TEST_F(SessionTest, SignInDataAStartedSessionAndItsFetchDriveTheStates) {
    signedIn();
    QList<int> announced;
    QObject context;
    // The callback reads the state from the session instead of the notification, which also proves
    // that the state is already changed when the change is posted. State 1 never appears in the
    // list, since the session goes straight on to 2.
    platform::NotificationCenter::instance().observe(
        kVavConnectionChangedNotification, &context,
        [&](const platform::Notification&) { announced << session->connectionState(); }, session.get());
    session->setConnectionState(1);
    ASSERT_EQ(started.size(), 1);
    // The URL is compared as one string, so the order of the parameters counts: they are sorted by
    // name, with the signature after them. Commas inside a value arrive as %2C. Device id and
    // locale depend on the machine and are put in at run time.
    EXPECT_EQ(
        lastUrl(),
        QStringLiteral(
            "https://api.uvo.test/yav/startSession?a=T0&assertCaps=0946134E4C7F11D18222444553540000"
            "&buildNumber=3100&clientName=&clientVersion=&deviceId=") +
            QString::fromLatin1(QSysInfo::machineUniqueId()) +
            QStringLiteral("&events=myInfo%2Cpresence%2Cbuddylist%2Cim%2CofflineIM%2CuserAddedToBuddyList"
                           "%2CbuddyRegistered%2CimState%2Ctyping%2Cmoodline%2Cservice"
                           "&excludePresenceFields=moodTitle&f=json&invisible=0&k=K&language=") +
            uikit::Utils::getLocale() +
            QStringLiteral("&mobile=1&notifyARMode=disabled&notifyESMode=enabled&notifyMode=disabled"
                           "&sessionTimeout=2592000&ts=") +
            ts(clock) + QStringLiteral("&sig_sha256=(null)"));
    EXPECT_EQ(session->connectionState(), 2);
    // The fetch address already has a query, so the session has to go on with `&`, as the next
    // expected URL shows. In the status text the entity `&amp;` becomes `&`, while the tags stay
    // as they are: decoding is not the same as stripping markup.
    answer(started.last(),
           reply(200, {{QStringLiteral("yavsid"), QStringLiteral("sid")},
                       {QStringLiteral("fetchBaseURL"), QStringLiteral("https://api.uvo.test/fetch?s=1")},
                       {QStringLiteral("myInfo"),
                        QVariantMap{{QStringLiteral("statusMsg"), QStringLiteral("a &amp; <b>b</b>")}}}}));
    EXPECT_EQ(announced, (QList<int>{2, 4}));
    EXPECT_EQ(session->sessionId(), QStringLiteral("sid"));
    EXPECT_EQ(session->statusMessage(), QStringLiteral("a & <b>b</b>"));
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(lastUrl(), QStringLiteral("https://api.uvo.test/fetch?s=1&f=json&r=0&timeout=180000"));
    EXPECT_EQ(session->fetchRequest(), started.last());

    // The next fetch waits as long as the server says, 1 s when it says 0.
    answer(started.last(),
           reply(200, {{QStringLiteral("timeToNextFetch"), 500},
                       {QStringLiteral("fetchBaseURL"), QStringLiteral("https://api.uvo.test/fetch?s=2")}}));
    // With 500 ms asked for, nothing goes out at 499 and the third request goes out at 500. It
    // uses the address from the latest answer, `s=2`, and its own counter `r` goes from 0 to 1.
    clock.advance(499);
    EXPECT_EQ(started.size(), 2);
    clock.advance(1);
    ASSERT_EQ(started.size(), 3);
    EXPECT_EQ(lastUrl(), QStringLiteral("https://api.uvo.test/fetch?s=2&f=json&r=1&timeout=180000"));
    // This answer has no timeToNextFetch at all, which counts like 0: the session waits 1000 ms,
    // so 999 still gives three requests and one more gives the fourth. Without such a floor a
    // server that leaves the field out would be asked in a tight loop.
    answer(started.last(),
           reply(200, {{QStringLiteral("fetchBaseURL"), QStringLiteral("https://api.uvo.test/fetch?s=3")}}));
    clock.advance(999);
    EXPECT_EQ(started.size(), 3);
    clock.advance(1);
    EXPECT_EQ(started.size(), 4);
    // Fetching goes on inside state 4, so two more rounds have announced nothing new.
    EXPECT_EQ(announced, (QList<int>{2, 4}));
}

// The fetch asks the server to hold it for up to 180000 ms, so silence alone is no failure for
// that long. After 3 s the session is still in state 4; after 186 s the fetch is cancelled and
// forgotten. The next request then needs another 15000 ms: none at 14999, one at 15000, in state
// 3. It is a fetch on the old address and not a new start, so the session id is kept.
TEST_F(SessionTest, AnUnansweredFetchIsCancelledByTheWatchdogAndTheSessionReconnects) {
    online();
    VavRequest* fetch = started.last();
    clock.advance(3000);
    EXPECT_EQ(session->connectionState(), 4);
    clock.advance(183000);
    EXPECT_TRUE(fetch->isCanceled());
    EXPECT_EQ(session->fetchRequest(), nullptr);
    const qsizetype before = started.size();
    clock.advance(14999);
    EXPECT_EQ(started.size(), before);
    clock.advance(1);
    EXPECT_EQ(session->connectionState(), 3);
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_TRUE(lastUrl().startsWith(QStringLiteral("https://api.uvo.test/fetch?s=1")));
    EXPECT_EQ(session->lastErrorStage(), -3); // no fetch had come back yet
}

// Runs one session through a table of calls and compares the complete URLs. The counter `r` grows
// across the rows, so the order of the rows is part of the expectation: a row put in the middle
// shifts the number in those after it. Ending the session has to stay last, because it takes the
// state to 0.
TEST_F(SessionTest, RequestsAreBuiltWhole) {
    online();
    const MCMsgPtr message = MCMsg::create();
    message->setSendTimeout(35);
    // These values are chosen to show the conversions. The accuracy 65.9 is cut to 65, not
    // rounded; the unset course goes out as -1; the `&` in the name is first escaped to `&amp;`
    // and then percent-encoded, giving `%26amp%3B`; and the id joins provider and reference as
    // `gp:ref 1` before its encoding.
    VavLocationSend place;
    place.peerUid = QStringLiteral("bob@uvo.test");
    place.hasCoordinates = true;
    place.latitude = 55.7558;
    place.longitude = 37.6176;
    place.horizontalAccuracy = 65.9;
    place.placeNameAddress = QStringLiteral("A & B");
    place.reference = QStringLiteral("ref 1");
    place.serviceProviderId = QStringLiteral("gp");
    // The provider id is still set in this copy, but without a reference the whole locationId is
    // empty. The course 270.5 is cut to 270.
    VavLocationSend plain = place;
    plain.reference.clear();
    plain.placeNameAddress.clear();
    plain.course = 270.5;
    const QString t = ts(clock);
    const QString api = QStringLiteral("https://api.uvo.test/");
    struct Case {
        std::function<void()> call;
        QString url;
    } const cases[] = {
        {[&] { EXPECT_TRUE(session->sendLocation(message, place)); },
         api + "im/sendIM?f=json&yavsid=sid&r=1&notifyDelivery=1&message=&t=bob%40uvo.test&autoResponse=0"
               "&offlineIM=1&location=55.755800,37.617600&locationAccuracy=65&locationCourse=-1"
               "&locationName=A%20%26amp%3B%20B&locationId=gp%3Aref%201"},
        {[&] { EXPECT_TRUE(session->sendLocation(message, plain)); },
         api + "im/sendIM?f=json&yavsid=sid&r=2&notifyDelivery=1&message=&t=bob%40uvo.test&autoResponse=0"
               "&offlineIM=1&location=55.755800,37.617600&locationAccuracy=65&locationCourse=270"
               "&locationName=&locationId="},
        {[&] { session->removeGroup(QStringLiteral("Friends & co")); },
         api + "buddylist/removeGroup?f=json&k=K&a=T0&yavsid=sid&r=3&group=Friends%20%26%20co"},
        {[&] { session->moveBuddy(QStringLiteral("bob"), QStringLiteral("A"), QStringLiteral("B")); },
         api + "buddylist/moveBuddy?f=json&k=K&a=T0&yavsid=sid&r=4&buddy=bob&group=A&&newGroup=B"},
        {[&] { session->setState(5, QStringLiteral("out now")); },
         api + "presence/setState?f=json&yavsid=sid&r=5&view=away&away=out%20now"},
        {[&] { session->setState(1, QStringLiteral("ignored")); },
         api + "presence/setState?f=json&yavsid=sid&r=6&view=online"},
        {[&] {
             // Of the three ids just `abc` reaches the URL; the one made of digits and the one
             // with a bracket are dropped, and the call still makes one request for what remains.
             session->addTempBuddies({QStringLiteral("abc"), QStringLiteral("123"), QStringLiteral("a[b")});
         },
         api + "yav/addTempBuddy?f=json&yavsid=sid&r=7&t=abc"},
        {[&] { session->blockUser(QStringLiteral("x y")); },
         api +
             "preference/"
             "setPermitDeny?a=T0&f=json&k=K&yavsid=sid&pdBlock=x%20y&pdIgnore=x%20y&pdAllowRemove=x%20y&r=8&"
             "ts=" +
             t + "&sig_sha256=(null)"},
        {[&] { session->getMoodlineAvailableServices(); },
         api + "moodline/getServices?f=json&k=K&language=--YAV&r=9&yavsid=sid"},
        {[&] { session->deleteMoodlineNotification(QStringLiteral("n1")); },
         api + "moodline/deleteActivity?f=json&k=K&notificationId=n1&r=10&yavsid=sid"},
        {[&] { session->requestPresenceForYavIds({QStringLiteral("a@b")}); },
         api +
             "presence/get?f=json&k=K&yavsid=sid&r=11&t=a%40b&awayMsg=1&profileMsg=1&statusMsg=1&friendly=1"},
        {[&] { session->setStatus(QString()); },
         api + "presence/setStatus?f=json&r=12&yavsid=sid&statusMsg="},
        {[&] {
             // The two empty strings leave no parameter behind. This request carries no `r` either
             // and does not use a number up: setStatus above has 12 and getPermitDeny below has
             // 13.
             session->findLocations(QStringLiteral("55.7"), QStringLiteral("37.6"), QStringLiteral("1000"),
                                    QString(), QString(), 20, 0);
         },
         api +
             "moodline/"
             "findLocations?f=json&k=K&lat=55.7&lon=37.6&maxMatches=20&radius=1000&startOffset=0&yavsid=sid"},
        {[&] { session->getPermitDeny(); },
         api + "location/getPd?a=T0&f=json&k=K&r=13&ts=" + t + "&sig_sha256=(null)"},
        {[&] { session->updateMemberDir(QStringLiteral("friendly=Ann Smith&city=Мск")); },
         api + "memberDir/update?f=json&a=T0&yavsid=sid&r=14&friendly=Ann%20Smith&city=%D0%9C%D1%81%D0%BA"},
        {[&] { session->searchMemberDir(QStringLiteral("x@y.ru"), 10, 0); },
         api + "memberDir/"
               "search?f=json&locale=ru-ru&infoLevel=min&nToGet=10&nToSkip=0&yavsid=sid&r=15&match=email=x%"
               "40y.ru"},
        {[&] { session->searchMemberDir(QStringLiteral("Ann"), 5, 5); },
         api +
             "memberDir/"
             "search?f=json&locale=ru-ru&infoLevel=min&nToGet=5&nToSkip=5&yavsid=sid&r=16&match=keyword=Ann"},
        {[&] { session->addBuddyToGroup(QStringLiteral("place1"), QStringLiteral("Moodline"), false, true); },
         api + "buddylist/"
               "addBuddy?f=json&k=K&a=T0&yavsid=sid&r=17&buddy=place1&group=Moodline&locationGroup=1"},
        {[&] {
             // Here `r` and `yavsid` are sorted in among the other parameters, unlike the
             // buddy-list calls, where they follow a fixed beginning. The empty string in the call
             // adds nothing to the URL.
             session->getAggregatedMoodline(true, QStringLiteral("ann"), 3, false, true, 2, 1, 10, QString(),
                                            0, QStringLiteral("ru"));
         },
         api + "moodline/getAggregated?bl=true&f=json&includeComments=true&includeSelf=false&k=K&language=ru"
               "&maxComments=2&maxItemsPerMember=1&page=0&pageSize=10&r=18&t=ann&yavsid=sid"},
        {[&] { session->SRPStageFourCall(); },
         QStringLiteral(
             "https://srp.uvo.invalid/cb/uvosrp/30/srp.cb?&TP=CStag&VN=25401&BD=3100&DS=1999&LSP=0&GD=") +
             wimurl::urlencode(QString::fromLatin1(QSysInfo::machineUniqueId())) + QStringLiteral("&TM=") +
             t + QStringLiteral("&IE=0&EP=0&NP=1&OS=I") + wimurl::urlencode(QSysInfo::productVersion()) +
             QStringLiteral(".0.0&STAGE=4&UN=ann")},
        {[&] { session->endSession(); }, api + "yav/endSession?f=json&yavsid=sid"},
    };
    // One call must give exactly one request. This is an ASSERT because after a call that sent
    // nothing, lastUrl() would still show the request of the row before and the comparison would
    // mislead.
    for (const Case& c : cases) {
        const qsizetype before = started.size();
        c.call();
        ASSERT_EQ(started.size(), before + 1) << c.url.toStdString();
        EXPECT_EQ(lastUrl(), c.url);
    }
    EXPECT_EQ(session->connectionState(), 0);

    // Refused without coordinates; nothing issued for a move without its target group.
    const qsizetype before = started.size();
    // A default VavLocationSend has hasCoordinates unset, so the send returns false before it
    // makes a request. The count is compared once after all four refused calls, so a request from
    // one of them would show.
    EXPECT_FALSE(session->sendLocation(message, VavLocationSend{}));
    session->moveBuddy(QStringLiteral("bob"), QStringLiteral("A"), QString());
    EXPECT_FALSE(session->addBuddyToGroup(QStringLiteral("b"), QStringLiteral("g"), true, true));
    EXPECT_TRUE(session->prepareUrlForRequestPresenceForYavIds({}).isEmpty());
    EXPECT_EQ(started.size(), before);
    // For an address without a query signURL begins one with `?` and adds token, key and time
    // before the signature. An empty address gives an empty result, even when there are parameters
    // to add.
    EXPECT_EQ(session->signURL(QStringLiteral("https://h/p"), QString(), false),
              QStringLiteral("https://h/p?a=T0&k=") + VavEndpoints::current().devKey +
                  QStringLiteral("&ts=") + t + QStringLiteral("&sig_sha256=(null)"));
    EXPECT_TRUE(session->signURL(QString(), QStringLiteral("x=1"), false).isEmpty());
}

// Feeds finished requests straight into onVavEventResponse, whose last argument forces an answer
// through. The steps share one session and its marks stay set, so the order matters: the forced
// refusal is tried first to show that it sets no mark, and the expired session comes last because
// it starts a sign-in.
TEST_F(SessionTest, RepliesAreEvaluatedInOnePlace) {
    signedIn();
    // Builds a finished request without sending it: the address is set as a property and the three
    // callbacks are called in the order of a real transfer. The `r=7` in that address is the
    // number that the synthetic reply below has to give back.
    const auto played = [](int http, const QByteArray& body) {
        auto* request = new VavRequest;
        request->setProperty("urlText", QStringLiteral("https://api.uvo.test/x?f=json&r=7"));
        request->didReceiveResponse(http, {{"Content-Type", "application/json"}});
        request->didReceiveData(body);
        request->didFinishLoading();
        return std::unique_ptr<VavRequest>(request);
    };
    // Turns a missing reply into -1, a value that no status in this test has, so one comparison
    // tells both whether there was a reply and what it said.
    const auto statusOf = [](const std::optional<QVariantMap>& r) {
        return r ? wimurl::valueForKeyPath(*r, QStringLiteral("response.statusCode")).toInt() : -1;
    };
    auto ok = played(200, R"({"response":{"statusCode":200}})");
    EXPECT_EQ(statusOf(session->onVavEventResponse(ok.get(), std::nullopt, QStringLiteral("onX:withError:"),
                                                   false)),
              200);
    // With the last argument true the refusal 400 with detail 1010 comes back as an ordinary reply
    // and no new sign-in is asked for. The same body with false, below, gives no reply and sets
    // the mark instead.
    auto authForced = played(200, R"({"response":{"statusCode":400,"statusDetailCode":1010}})");
    EXPECT_EQ(
        statusOf(session->onVavEventResponse(authForced.get(), std::nullopt, QStringLiteral("onX"), true)),
        400);
    EXPECT_FALSE(session->isAuthenticationRequired());
    auto auth = played(200, R"({"response":{"statusCode":400,"statusDetailCode":1010}})");
    EXPECT_EQ(statusOf(session->onVavEventResponse(auth.get(), std::nullopt, QStringLiteral("onX"), false)),
              -1);
    EXPECT_TRUE(session->isAuthenticationRequired());
    // Forcing cannot help a body that does not parse: there is no status to hand on, so the result
    // is empty.
    auto garbage = played(200, "<html>");
    EXPECT_EQ(statusOf(session->onVavEventResponse(garbage.get(), std::nullopt, QStringLiteral("onX"), true)),
              -1);
    // A transport error becomes a reply of the session's own, so a caller can treat it like a
    // server answer: the error's code 408 is replaced by status 503, its text becomes statusText,
    // the request id 7 is read from the address, and the NSError entry marks where it came from.
    auto failed = played(200, "");
    const auto synthetic = session->onVavEventResponse(
        failed.get(), VavRequestError{408, QStringLiteral("VavFetchEvent"), QStringLiteral("timed out")},
        QStringLiteral("onX"), false);
    EXPECT_EQ(statusOf(synthetic), 503);
    EXPECT_EQ(wimurl::valueForKeyPath(*synthetic, QStringLiteral("response.statusText")).toString(),
              QStringLiteral("timed out"));
    EXPECT_EQ(wimurl::valueForKeyPath(*synthetic, QStringLiteral("response.requestId")).toInt(), 7);
    EXPECT_TRUE(synthetic->contains(QStringLiteral("NSError")));
    // A 401 is no reply even when forced: it asks for a new sign-in.
    auto expired = played(200, R"({"response":{"statusCode":401}})");
    EXPECT_EQ(statusOf(session->onVavEventResponse(expired.get(), std::nullopt, QStringLiteral("onX"), true)),
              -1);
    EXPECT_TRUE(session->isSilentLoginRequired());
    EXPECT_EQ(session->connectionState(), 2); // signing in again reused the token and started a session
    // The name is cut at the first colon, so a method's argument labels do not get into logs and
    // reports.
    EXPECT_EQ(VavSession::getMethodNamefromFullName(QStringLiteral("onVavEventBuddyList:withError:")),
              QStringLiteral("onVavEventBuddyList"));
}

// Two marks hold back answers in different ways. The one for a silent login is gone after the
// answer that met it, so the next search is shown; the one for a required authentication stays, so
// later searches are held until something clears it. Directory updates pass in both cases that are
// played here.
TEST_F(SessionTest, AnswersThatActForTheUserWaitWhileASignInIsDue) {
    online();
    // Writes down the callbacks in order, the search together with its status. The other callbacks
    // keep the interface's defaults, so an event that is not overridden here leaves no trace in
    // the list.
    struct Recorder : VavSessionDelegateInterface {
        QStringList calls;
        void receivedSearchMemberDirEvent(VavSession*, const QVariantMap& r) override {
            calls << QStringLiteral("search %1")
                         .arg(r.value(QStringLiteral("response"))
                                  .toMap()
                                  .value(QStringLiteral("statusCode"))
                                  .toInt());
        }
        void receivedUpdateMemberDirEvent(VavSession*, const QVariantMap&) override {
            calls << QStringLiteral("update");
        }
    } delegate;
    // The session is given the address of a local object, so the delegate is taken away again at
    // the end of the test; otherwise the fixture would tear down a session that still points at
    // it.
    session->setDelegate(&delegate);
    const auto search = [&](const QVariantMap& r) {
        session->searchMemberDir(QStringLiteral("Ann"), 5, 0);
        answer(started.last(), r);
    };
    // An expired session: the search is not shown, and the mark goes with the one answer that met it.
    search(reply(401));
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_FALSE(session->isSilentLoginRequired());
    search(reply(200));
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("search 200")});
    // A refused sign-in holds every later search; a change of the directory is still answered.
    search(reply(400, {}, 1010));
    search(reply(200));
    EXPECT_TRUE(session->isAuthenticationRequired());
    session->updateMemberDir(QStringLiteral("city=Мск"));
    answer(started.last(), reply(200));
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("search 200"), QStringLiteral("update")}));
    session->setDelegate(nullptr);
}

// Detail 1015 is handled in two ways. The first time the session takes the difference to the
// server's time as its skew and starts again; the second time the skew is already right, so the
// same answer counts as a failed authentication.
TEST_F(SessionTest, AWrongClockIsFixedOnceThenTheSignInThrottleDecides) {
    // This throttle is reached through a free function and outlives the session, so calls counted
    // in an earlier test could use up its allowance and change the outcome here.
    sessionAuthenticationThrottle().reset();
    signedIn();
    session->setConnectionState(1);
    // The server is 500 s ahead of the fake clock, so the skew is 500 and the repeated start must
    // carry the clock's time plus 500 in `ts`. The repeat goes out without the minute that
    // otherwise separates two starts.
    const double server = double(clock.now().toSecsSinceEpoch() + 500);
    answer(started.last(), reply(400, {{QStringLiteral("ts"), server}}, 1015));
    EXPECT_EQ(session->clockSkew(), 500);
    ASSERT_EQ(started.size(), 2); // started again at once
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("&ts=") + QString::number(qint64(server))));
    const int authErrors = posts(kVavStartSessionAuthErrorNotification, [&] {
        answer(started.last(), reply(400, {{QStringLiteral("ts"), server}}, 1015));
    });
    EXPECT_EQ(authErrors, 1);
    // The token is dropped, so signing in makes a client login.
    EXPECT_TRUE(lastUrl().endsWith(QStringLiteral("auth/clientLogin")));

    // A local cache shows the rule by itself: two calls within 300 s. The first two pass and the
    // third does not; after 301 s the window is over and the count begins again, with two passes
    // and a refusal. A refused call does not prolong the window.
    VavLastCalledCache throttle(300, 2);
    EXPECT_TRUE(throttle.meetsThreshold());
    EXPECT_TRUE(throttle.meetsThreshold());
    EXPECT_FALSE(throttle.meetsThreshold());
    clock.advance(301000);
    EXPECT_TRUE(throttle.meetsThreshold()); // a new window, not a refusal for ever
    EXPECT_TRUE(throttle.meetsThreshold());
    EXPECT_FALSE(throttle.meetsThreshold());
}

// The first start goes out at 0 s. Two further calls at 10 s must wait for the rest of the minute,
// 50 s: nothing at 49999 ms, and at 50000 ms exactly one request, so the two waiting calls were
// merged into one.
TEST_F(SessionTest, StartsAreSpacedByAMinute) {
    signedIn();
    session->setConnectionState(1);
    ASSERT_EQ(started.size(), 1);
    clock.advance(10000);
    session->startSession();
    session->startSession(); // one start is already waiting
    EXPECT_EQ(started.size(), 1);
    clock.advance(49999);
    EXPECT_EQ(started.size(), 1);
    clock.advance(1);
    EXPECT_EQ(started.size(), 2);
}

// Goes the long way round: data without a session key forces a client login, its first try fails
// and is repeated, and its answer brings the token with which the session starts.
TEST_F(SessionTest, SignInDataAndClientLoginAnswers) {
    EXPECT_FALSE(session->updateSessionData({}));
    const qint64 now = clock.now().toSecsSinceEpoch();
    // Both a clockSkew of 5 and a hostTime 30 s ahead are given. The difference to hostTime is
    // measured against the clock now, while the stored skew may be old, so 30 is kept.
    ASSERT_TRUE(session->updateSessionData({{QStringLiteral("a"), QStringLiteral("T")},
                                            {QStringLiteral("hostTime"), now + 30},
                                            {QStringLiteral("clockSkew"), 5}}));
    EXPECT_EQ(session->clockSkew(), 30); // the server's time wins
    session->setUserName(QStringLiteral("ann"));
    session->setPassword(QStringLiteral("secret"));
    session->setConnectionState(1); // no session key: a client login
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(lastUrl(), QStringLiteral("https://auth.uvo.test/auth/clientLogin"));
    // The credentials travel in the posted form and not in the address, which is compared above
    // without a query. The byte order of the form is pinned too, with password and name at its
    // end.
    EXPECT_EQ(QString::fromUtf8(started.last()->postData()),
              QStringLiteral("clientName=&clientVersion=&devId=K&f=json&language=ru-us&tokenType=longterm"
                             "&pwd=secret&s=ann"));
    fail(started.last()); // no answer at all: again after 15 s
    clock.advance(14999);
    EXPECT_EQ(started.size(), 1);
    clock.advance(1);
    ASSERT_EQ(started.size(), 2);
    // The answer brings a sessionSecret and no finished key; the key compared below is computed by
    // the session. The literal pins that computation, so a change in how it is made shows here
    // rather than as refused requests later.
    answer(started.last(),
           {{QStringLiteral("response"),
             QVariantMap{{QStringLiteral("statusCode"), 200},
                         {QStringLiteral("data"),
                          QVariantMap{{QStringLiteral("token"),
                                       QVariantMap{{QStringLiteral("a"), QStringLiteral("T2")},
                                                   {QStringLiteral("expiresIn"), 600}}},
                                      {QStringLiteral("sessionSecret"), QStringLiteral("ss")},
                                      {QStringLiteral("hostTime"), now}}}}}});
    EXPECT_EQ(session->authToken(), QStringLiteral("T2"));
    EXPECT_EQ(session->sessionKey(), QStringLiteral("EuY3ifGbBzsRBqZCWil+ZBIS1j1kUqaB6Vp+uRO4q3s="));
    EXPECT_EQ(session->connectionState(), 2);
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("yav/startSession?a=T2")));
}

// Tests the login form alone. The starter given here does nothing, so no request leaves and the
// form is read back through lastFormBody(). The starter is static and has to be reset at the end,
// or later tests would find their requests swallowed.
TEST(ClientLoginTest, TheFormFollowsTheChallenge) {
    VavRequest::setStarterForTesting([](VavRequest*) {});
    struct Delegate : ClientLoginDelegate {
        QString devID() const override { return QStringLiteral("K"); }
        QString clientName() const override { return QStringLiteral("Tivra"); }
    } delegate;
    ClientLogin login;
    login.setDelegate(&delegate);
    // Reduces the form to its field names in the order they are sent, so the expectations show
    // which fields a challenge adds or drops and do not depend on version or language values.
    const auto fields = [&login] {
        QStringList names;
        for (const QString& pair : QString::fromUtf8(login.lastFormBody()).split(QLatin1Char('&'))) {
            names << pair.section(QLatin1Char('='), 0, 0);
        }
        return names.join(QLatin1Char(','));
    };
    // The third argument is what adds forceRateLimit to the form; the logins after the challenges
    // are sent without it.
    login.requestSessionKey(QStringLiteral("ann"), QStringLiteral("pw"), true);
    EXPECT_EQ(fields(),
              QStringLiteral("clientName,clientVersion,devId,f,language,tokenType,forceRateLimit,pwd,s"));
    // Plants a 330 answer whose detail says which challenge is open. answerChallenge() reads the
    // detail and the context from it, so this has to be called before each answer.
    const auto challenge = [&login](int detail) {
        login.setLoginResponseForTesting(
            {{QStringLiteral("response"),
              QVariantMap{{QStringLiteral("statusCode"), 330},
                          {QStringLiteral("statusDetailCode"), detail},
                          {QStringLiteral("data"),
                           QVariantMap{{QStringLiteral("challenge"),
                                        QVariantMap{{QStringLiteral("context"), QStringLiteral("c1")}}}}}}}});
    };
    // Detail 3015 asks for a word: `word` and `context` lead the form and the password is sent
    // again. Detail 3013 asks for a code: it goes into `securid` at the end, and the password is
    // left out.
    challenge(3015);
    login.answerChallenge(QStringLiteral("word"));
    EXPECT_EQ(fields(), QStringLiteral("word,context,devId,f,language,tokenType,pwd,s"));
    challenge(3013);
    login.answerChallenge(QStringLiteral("123456"));
    EXPECT_EQ(fields(),
              QStringLiteral("context,clientName,clientVersion,devId,f,language,tokenType,s,securid"));
    // A phone account's marker is never sent as its password.
    login.requestSessionKey(QStringLiteral("ann"), kPhoneAccountPasswordMarker);
    EXPECT_FALSE(fields().contains(QStringLiteral("pwd")));
    EXPECT_FALSE(login.archive().contains(QStringLiteral("password")));
    // A logout needs the token it is to end, so without one the address is empty, and a caller can
    // tell from that that there is nothing to send.
    EXPECT_TRUE(
        ClientLogin::logoutURLString(QStringLiteral("K"), QString(), QStringLiteral("s"), 1).isEmpty());
    EXPECT_EQ(ClientLogin::logoutURLString(QStringLiteral("K"), QStringLiteral("T"), QStringLiteral("s"), 5),
              VavEndpoints::current().authBaseURL +
                  QStringLiteral("auth/logout?a=T&devId=K&f=json&ts=5&sig_sha256=(null)"));
    VavRequest::setStarterForTesting(nullptr);
}

// Walks one run through three time-outs: the run's first request, then the fetch address, then the
// expressions address. The third one ends the run and posts an outcome with statusCode 2 and the
// method it was started for.
TEST_F(SessionTest, ARecoveryRunProbesAfterTwoTimeOutsAndCanRunAgain) {
    // The session of this test is never started, so it has learned no fetch address from a server;
    // the second probe needs one to go to.
    session->setFetchUrlForTesting(QStringLiteral("https://api.uvo.test/fetch?s=1"));
    UVOServerErrorRecoveryManager* recovery = session->getServerErrorRecoveryManager();
    QList<QVariantMap> outcomes;
    QObject context;
    platform::NotificationCenter::instance().observe(
        kServerErrorRecoveryNotification, &context, [&](const platform::Notification& n) {
            outcomes << n.userInfo.value(QStringLiteral("data")).toMap();
        });
    // Method 2 is not one that starts a run, so the call returns false and leaves the manager
    // idle; the call with 1 directly after it can therefore still begin.
    EXPECT_FALSE(recovery->checkThatBossIsDownForMethod(2));
    ASSERT_TRUE(recovery->checkThatBossIsDownForMethod(1));
    EXPECT_FALSE(recovery->checkThatBossIsDownForMethod(1)); // one run at a time
    const VavRequestError timeOut{UVOServerErrorRecoveryManager::kTimeOutCode, QStringLiteral("net"),
                                  QStringLiteral("t")};
    started.last()->didFailWithError(timeOut);
    EXPECT_EQ(lastUrl(), QStringLiteral("https://api.uvo.test/fetch?s=1"));
    started.last()->didFailWithError(timeOut);
    EXPECT_EQ(lastUrl(), QStringLiteral("https://api.uvo.test/expressions/get?f=json"));
    started.last()->didFailWithError(timeOut);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].value(QStringLiteral("statusCode")).toInt(), 2);
    EXPECT_EQ(outcomes[0].value(QStringLiteral("methodType")).toInt(), 1);
    // The run is over: a later time-out starts a new one.
    EXPECT_TRUE(recovery->checkThatBossIsDownForMethod(1));
}

// A follow has to end with exactly one result. A refused add gives none at once and the 60 s limit
// reports false; an accepted add gives true at once, and the limit must then stay silent.
TEST_F(SessionTest, AFollowEndsWellOnlyWhenTheServerAcceptedIt) {
    online();
    QList<bool> results;
    QObject context;
    platform::NotificationCenter::instance().observe(
        kVavStartedFollowingLocationNotification, &context, [&](const platform::Notification& n) {
            results << n.userInfo.value(QStringLiteral("result")).toBool();
        });
    session->startFollowingLocation({{QStringLiteral("buddyName"), QStringLiteral("place1")},
                                     {QStringLiteral("name"), QStringLiteral("Cafe")}});
    answer(started.last(), reply(500));
    EXPECT_TRUE(results.isEmpty());
    clock.advance(60000);
    EXPECT_EQ(results, (QList<bool>{false}));
    session->startFollowingLocation({{QStringLiteral("buddyName"), QStringLiteral("place1")},
                                     {QStringLiteral("name"), QStringLiteral("Cafe")}});
    // The add is accepted before its limit has run out, so the result comes from the answer. The
    // same answer also sends the rename, which is now the last request.
    answer(started.last(), reply(200));
    EXPECT_EQ(results, (QList<bool>{false, true}));
    // The rename waited for the accepted add.
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("buddylist/setBuddyAttribute")));
    // Lets the time limit of the second follow pass. If the accepted answer had not ended it, a
    // late false would be added to the list here.
    clock.advance(60000);
    EXPECT_EQ(results, (QList<bool>{false, true}));

    // Removing a group is announced only when the server removed it.
    session->removeGroup(QStringLiteral("g"));
    // posts() counts the notification while the lambda runs, so the answer has to be given inside
    // it. The 403 must give no post: a list announced as modified would show a group as gone that
    // the server still has.
    EXPECT_EQ(posts(kVavBuddyListModifiedNotification, [&] { answer(started.last(), reply(403)); }), 0);
    session->removeGroup(QStringLiteral("g"));
    EXPECT_EQ(posts(kVavBuddyListModifiedNotification, [&] { answer(started.last(), reply(200)); }), 1);
}

// A server may move the API base, but the new address has to pass two checks: plain http is
// refused even for the known host, and https is refused for a foreign one. Both refusals leave the
// old base in place, and the moodline base follows it.
TEST_F(SessionTest, ServerUrlsMoveTheApiOnlyToHostsWeTrust) {
    session->setWellKnownUrls({{QStringLiteral("webApiBase"), QStringLiteral("http://api.uvo.test/")}});
    EXPECT_EQ(VavEndpoints::current().apiBaseURL, QStringLiteral("https://api.uvo.test/"));
    session->setWellKnownUrls({{QStringLiteral("webApiBase"), QStringLiteral("https://collector.example/")}});
    EXPECT_EQ(VavEndpoints::current().apiBaseURL, QStringLiteral("https://api.uvo.test/"));
    EXPECT_EQ(session->moodlineApiBase(), QStringLiteral("https://api.uvo.test/moodline/"));
    session->setWellKnownUrls(
        {{QStringLiteral("WEBAPIBASE"), QStringLiteral("https://api2.uvo.test/")},
         {QStringLiteral("moodlinePhotoUpload"), QStringLiteral("https://p.uvo.test/x/photo/upload")}});
    EXPECT_EQ(VavEndpoints::current().apiBaseURL, QStringLiteral("https://api2.uvo.test/"));
    EXPECT_EQ(VavSession::moodlinePhotoApiServer(), QStringLiteral("https://p.uvo.test/x/"));
    EXPECT_EQ(session->wellKnownUrlForKey(QStringLiteral("webapibase")),
              QStringLiteral("https://api2.uvo.test/"));
}

// The password is set after the session is online, so it is certainly there when the archive is
// made. The loop looks at the values under all top-level keys, because a new field could carry the
// password under any name.
TEST_F(SessionTest, TheArchiveKeepsNoPasswordAndOnlyItsOwnerReadsIt) {
    online();
    session->setPassword(QStringLiteral("secret"));
    const QVariantMap archive = session->archive();
    EXPECT_EQ(archive.value(QStringLiteral("sessionId")).toString(), QStringLiteral("sid"));
    for (auto it = archive.cbegin(); it != archive.cend(); ++it) {
        EXPECT_FALSE(it.value().toString().contains(QStringLiteral("secret"))) << it.key().toStdString();
    }
    const QString path = dir.filePath(QStringLiteral("session.dat"));
    ASSERT_TRUE(session->saveArchive(path));
    // The mask keeps the read bits of group and others; both must be off in the file just written,
    // whatever the bits of the owner are.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

// Forwarding settings sit in one manager for the process, while requests go through the default
// session. The test therefore first brings the manager to a known state and then makes the
// fixture's session the default one.
TEST_F(SessionTest, ForwardingKeepsItsListAndAsksOneListAtATime) {
    struct Case {
        const char* phone;
        const char* shown;
    } const numbers[] = {
        {"4155550100", "415-555-0100"}, {"415555010", "415555010"}, {"14155550100", "14155550100"}};
    // Ten digits are shown in groups, `415-555-0100`. Nine digits and eleven digits stay as they
    // are, so a number of another length is never cut in the wrong places.
    for (const Case& c : numbers) {
        EXPECT_EQ(imfdevice::phoneNumberFormatted({{QStringLiteral("phone"), QString::fromLatin1(c.phone)}}),
                  QString::fromLatin1(c.shown));
    }
    IMFManager& imf = IMFManager::sharedManager();
    // The manager lives for the process: another test may have left it waiting for a list that never
    // came. An empty answer ends that wait and stores nothing.
    platform::NotificationCenter::instance().post(QStringLiteral("VavSessionNotificationGetIMF"), nullptr,
                                                  {});
    ASSERT_FALSE(imf.pendingGetIMFCall());
    // Three cases of the mode: forwarding off gives `disabled`; switched on without a chosen mode
    // it gives `sendOnePerConversation`; and an empty mode that is set is read back unfiltered as
    // `disabled`, not as an empty string.
    EXPECT_EQ(imf.currentUserNotifyMode(), QStringLiteral("disabled"));
    platform::UserDefaults::standard().setValue(QStringLiteral("imf_enabled"), true);
    EXPECT_EQ(imf.currentUserNotifyMode(), QStringLiteral("sendOnePerConversation"));
    imf.setCurrentUserNotifyMode(QString());
    EXPECT_EQ(imf.currentUserNotifyModeNotFiltered(), QStringLiteral("disabled"));

    online();
    // The fixture owns the session, so this shared pointer gets a deleter that does nothing; an
    // ordinary one would delete the session a second time. The default session is set back to null
    // at the end, before the fixture destroys the object.
    auto shared = std::shared_ptr<VavSession>(session.get(), [](VavSession*) {});
    VavSession::setDefaultSession(shared);
    const qsizetype before = started.size();
    // Two calls in a row give one request, because the first still waits for its list. Once the
    // answer is in, the next call is let through again.
    imf.getIMF();
    imf.getIMF();
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_EQ(lastUrl(), QStringLiteral("https://api.uvo.test/buddylist/getIMF?yavsid=sid&f=json&k=K&r=1"));
    const QVariantList devices{QVariantMap{{QStringLiteral("phone"), QStringLiteral("4155550100")},
                                           {QStringLiteral("confirmed"), true},
                                           {QStringLiteral("enabled"), true}}};
    answer(started.last(), reply(200, {{QStringLiteral("imfDevices"), devices}}));
    EXPECT_EQ(imf.currentUserIMFSettings(), devices);
    EXPECT_TRUE(imf.isIMFDeviceEnabled());
    imf.getIMF();
    EXPECT_EQ(started.size(), before + 2);
    // This answer has no list, but it ends the wait. Without it the shared manager would stay in
    // its waiting state beyond this test.
    answer(started.last(), reply(200));
    // A confirmed number is enabled right after its confirmation.
    imf.confirmDevice(QStringLiteral("4155550100"), QStringLiteral("1234"));
    // One answer does two things: it posts the success and sends setIMF with `enabled=1`, which is
    // then the last request.
    EXPECT_EQ(posts(kIMFConfirmDeviceSucceeded, [&] { answer(started.last(), reply(200)); }), 1);
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("buddylist/setIMF?yavsid=sid&enabled=1")));
    VavSession::setDefaultSession(nullptr);
}

TEST_F(SessionTest, AddingAServiceSendsItsCredentialsWithTheSession) {
    online();
    // addService returns the number it has used for `r`, so the expected URL is completed with it
    // and does not depend on how many requests online() has made before.
    const int r = session->addService(QStringLiteral("tok"), QStringLiteral("se cret"), QStringLiteral("fb"),
                                      QStringLiteral("u1"), QStringLiteral("apps.test"), true, false);
    EXPECT_EQ(lastUrl(),
              QStringLiteral("https://api.uvo.test/moodline/serviceLogin?addChat=true&"
                             "addMoodline=false&appKeyHost=apps.test&f=json&k=K&r=%1&serviceName=fb&"
                             "serviceSecret=se%20cret&serviceToken=tok&serviceUid=u1&yavsid=sid")
                  .arg(r));
    // The request alone posts nothing; the notification comes once, with the answer.
    EXPECT_EQ(posts(QStringLiteral("VavSessionNotificationAddService"),
                    [&] { answer(started.last(), reply(200)); }),
              1);
}

// Works like the table above, but some calls send more than one request, so the rows ask for at
// least one and compare the first that was added. The numbers in `r` again depend on the order of
// the rows.
TEST_F(SessionTest, StreamServiceAndPlaceRequests) {
    online();
    const QString api = QStringLiteral("https://api.uvo.test/");
    struct Case {
        std::function<void()> call;
        QString url;
    } const cases[] = {
        {[&] {
             // The last argument is empty and leaves no parameter. The session id is not in this
             // URL either, and the secret's `&` is encoded, or it would begin a new parameter.
             session->serviceLogin(QStringLiteral("oauth"), QStringLiteral("tok"), QStringLiteral("s&cret"),
                                   QStringLiteral("fb"), QStringLiteral("10.0.0.7"), QStringLiteral("dev"),
                                   QStringLiteral("u1"), QString());
         },
         api +
             "moodline/serviceLogin?addChat=true&addMoodline=true&authDevId=dev&clientIP=10.0.0.7&f=json&"
             "k=K&r=1&serviceName=fb&serviceSecret=s%26cret&serviceToken=tok&serviceUid=u1&tokenType=oauth"},
        {[&] { session->updateGroups(QStringLiteral("fb"), QStringLiteral("g 1")); },
         api + "service/getGroups?f=json&group=g%201&k=K&serviceName=fb&yavsid=sid"},
        {[&] { session->setAttributes(QStringLiteral("fb"), QString(), std::nullopt, std::nullopt); },
         api + "service/setAttributes?f=json&k=K&serviceName=fb&yavsid=sid"},
        {[&] {
             session->getLocationMoodline(QStringLiteral("p1"), QStringLiteral("cafe"), QStringLiteral("5"),
                                          QStringLiteral("photo"), 2, 20, QStringLiteral("a9"), false, 3, 4,
                                          QStringLiteral("ru"));
         },
         api +
             "moodline/getLocationMoodline?beforeActivityId=a9&f=json&filterType=photo&includeComments=false&"
             "includeStats=1&k=K&language=ru&locationId=p1&maxComments=3&maxMediaItems=4&pageIndex=2&"
             "pageSize=20&r=2&radius=5&tags=cafe&yavsid=sid"},
        {[&] {
             // An empty text still sends `statusMsg=`, since leaving the parameter out would say
             // nothing about the text. Several media ids repeat the parameter `mediaId`, in the
             // order of the list and each encoded for itself.
             session->setStatusWithPlace(QString(), {QStringLiteral("m1"), QStringLiteral("m 2")},
                                         {{QStringLiteral("id"), QStringLiteral("p&1")}}, true);
         },
         api +
             "presence/setStatus?f=json&r=3&yavsid=sid&locationId=p%261&statusMsg=&mediaId=m1&mediaId=m%202"},
        {[&] { session->addMoodlineLike(QStringLiteral("bob"), QStringLiteral("a1")); },
         api + "moodline/addLike?activityId=a1&activityOwner=bob&f=json&k=K&r=4&yavsid=sid"},
    };
    for (const Case& c : cases) {
        const qsizetype before = started.size();
        c.call();
        ASSERT_GE(started.size(), before + 1) << c.url.toStdString();
        // The like is followed by a report of its own, so lastUrl() would show the wrong request;
        // the index taken before the call finds the first one.
        EXPECT_EQ(url(started[before]), c.url);
    }
    // The like waits for its answer; the activity is asked again once it came, not before.
    EXPECT_EQ(session->pendingUpdateActivityIds(), QStringList{QStringLiteral("a1")});
    // While the like for `a1` waits for its answer, asking for that activity sends nothing. An
    // answer fetched now could still show the state before the like.
    const qsizetype before = started.size();
    session->getActivity(QStringLiteral("bob"), QStringLiteral("a1"), QStringLiteral("ru"));
    EXPECT_EQ(started.size(), before);
    QVariantMap liked = reply(200);
    QVariantMap response = liked.value(QStringLiteral("response")).toMap();
    // The like went out with `r=4`, and the answer names that number as its requestId. This ties
    // it to the waiting activity, which is then taken from the pending list and requested.
    response.insert(QStringLiteral("requestId"), QStringLiteral("4"));
    liked.insert(QStringLiteral("response"), response);
    // The like and its report are the last two requests, and getActivity() has sent none, so the
    // like stands at before - 2 and the report at before - 1.
    answer(started[before - 2], liked); // the like (its report follows it)
    EXPECT_TRUE(session->pendingUpdateActivityIds().isEmpty());
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("getActivity?activityId=a1")));

    // The first part has no file name and gets `UploadedPhoto.jpg`; the second has a file name and
    // no data and is left out whole. The closing boundary follows the one part that remains, and
    // the returned bytes are the same that are posted.
    const QByteArray body = session->moodlinePhotoUpload(
        {QVariantMap{{QStringLiteral("data"), QByteArray("JPEG")},
                     {QStringLiteral("type"), QStringLiteral("image/jpeg")}},
         QVariantMap{{QStringLiteral("filename"), QStringLiteral("skipped.png")}}},
        QStringLiteral("Cap"));
    EXPECT_EQ(body,
              QByteArray("\r\n--MoodlinePhotoUpload\r\nContent-Disposition: form-data; name=\"moodline\"; "
                         "filename=\"UploadedPhoto.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nJPEG"
                         "\r\n--MoodlinePhotoUpload--\r\n"));
    EXPECT_TRUE(lastUrl().startsWith(VavSession::moodlinePhotoApiServer() +
                                     QStringLiteral("photo/upload?a=T0&caption=Cap&devId=K")));
    EXPECT_EQ(started.last()->postData(), body);
}

// Uses no session fixture, so it prepares the data folder and the user defaults by itself and puts
// both back at the end; otherwise the stored requests would land among another test's settings.
TEST(SessionDelegateTest, TheCodeFieldAndAuthorizationRequests) {
    struct Case {
        int length;
        const char* replacement;
        bool allowed;
        bool send;
    } const cases[] = {{5, "7", true, true},    {6, "1", false, true},   {6, "", true, false},
                       {0, "345", true, false}, {0, "35", false, false}, {2, "a", false, false}};
    // Six characters make a code complete: 5 plus `7` is allowed and enables sending. A seventh is
    // refused while sending stays enabled, and deleting from 6 disables it. Into an empty field
    // `345` is let in and `35` is not, and a letter is refused.
    for (const Case& c : cases) {
        const SecurIdEdit edit = securIdFieldChange(c.length, QString::fromLatin1(c.replacement));
        EXPECT_EQ(edit.allowed, c.allowed) << c.length << c.replacement;
        EXPECT_EQ(edit.sendEnabled, c.send) << c.length << c.replacement;
    }
    QTemporaryDir dir;
    platform::AppFolders::setDataDir(dir.path());
    platform::UserDefaults::resetStandard();
    int tracked = 0;
    VavSessionDelegate::Hooks hooks;
    hooks.track = [&](const QString&, const QString&) { ++tracked; };
    VavSessionDelegate delegate(hooks);
    // The same person asks twice. The id is stored in the user defaults, and the second request
    // finds it there: it is neither tracked nor stored again.
    delegate.receivedAuthorizationRequest(nullptr, QStringLiteral("bob"));
    delegate.receivedAuthorizationRequest(nullptr, QStringLiteral("bob"));
    EXPECT_EQ(tracked, 1);
    EXPECT_EQ(platform::UserDefaults::standard().stringList(QStringLiteral("authRequests")),
              QStringList{QStringLiteral("bob")});
    // Letter case does not count, so `aN` finds Ann. The `X` is found only inside the second
    // string and gives no match. For messages the type decides as well: the same text matches for
    // type 100 and not for 600.
    EXPECT_TRUE(isMatchBuddy(QStringLiteral("Ann"), QStringLiteral("ann@x"), QStringLiteral("aN")));
    EXPECT_FALSE(isMatchBuddy(QStringLiteral("Ann"), QStringLiteral("ann@x"), QStringLiteral("X")));
    EXPECT_TRUE(isMatchMessageText(100, QStringLiteral("Hello"), QStringLiteral("hell")));
    EXPECT_FALSE(isMatchMessageText(600, QStringLiteral("Hello"), QStringLiteral("hell")));
    platform::UserDefaults::resetStandard();
    platform::AppFolders::setDataDir(QString());
}

// The session's buddy list is the source for what is posted: the event names a buddy, and the
// notification carries that buddy's record from the list together with what the event adds.
TEST_F(SessionTest, PresenceTypingAndOfflineMessagesSpeakOfTheEventsBuddy) {
    online();
    const QVariantMap anna{{QStringLiteral("yavId"), QStringLiteral("anna")},
                           {QStringLiteral("state"), QStringLiteral("online")}};
    session->setBuddyListForTesting(
        {{QStringLiteral("groups"),
          QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Друзья")},
                                   {QStringLiteral("buddies"), QVariantList{anna}}}}}});
    QList<platform::Notification> posted;
    QObject context;
    for (const QString& name :
         {kVavEventPresenceNotification, kVavEventTypingNotification, kVavEventOfflineIMNotification}) {
        // The three names share one list, so it shows the order across them as well. The observer
        // asks for posts of this session, which is why the delegate calls below pass it as their
        // first argument.
        platform::NotificationCenter::instance().observe(
            name, &context, [&](const platform::Notification& n) { posted << n; }, session.get());
    }
    VavSessionDelegate delegate;
    auto event = [](const QVariantMap& data) { return QVariantMap{{QStringLiteral("eventData"), data}}; };

    // The event writes the id in capitals, the list has it in small letters. The record that is
    // posted equals the list's own, so the lookup ignores case and the event's spelling is not
    // taken over.
    delegate.receivedPresenceEvent(session.get(), event({{QStringLiteral("yavId"), QStringLiteral("ANNA")}}));
    delegate.receivedTypingEvent(session.get(),
                                 event({{QStringLiteral("yavId"), QStringLiteral("anna")},
                                        {QStringLiteral("typingStatus"), QStringLiteral("typing")}}));
    // An event without an id belongs to nobody and is dropped without a post, so the count below
    // is 2 after three events.
    delegate.receivedPresenceEvent(session.get(), event({}));
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].name, kVavEventPresenceNotification);
    EXPECT_EQ(posted[0].userInfo, anna);
    EXPECT_EQ(posted[1].userInfo.value("typingStatus").toString(), QStringLiteral("typing"));
    EXPECT_EQ(posted[1].userInfo.value("state").toString(), QStringLiteral("online"));
    // The typing state stays with the buddy.
    EXPECT_EQ(session->buddyForYavId(QStringLiteral("Anna")).value("typingStatus").toString(),
              QStringLiteral("typing"));

    // An offline message from a known buddy asks for nothing; from a stranger it adds a temporary buddy.
    const qsizetype before = started.size();
    delegate.receivedOfflineIMEvent(session.get(),
                                    event({{QStringLiteral("yavId"), QStringLiteral("anna")}}));
    EXPECT_EQ(started.size(), before);
    delegate.receivedOfflineIMEvent(session.get(),
                                    event({{QStringLiteral("yavId"), QStringLiteral("boris")}}));
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("yav/addTempBuddy?")));
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("t=boris")));
    // The request for the temporary buddy has had no answer yet. The buddy is nevertheless in the
    // list, as offline, so the message can be shown with a sender at once.
    EXPECT_EQ(session->buddyForYavId(QStringLiteral("boris")),
              (QVariantMap{{QStringLiteral("yavId"), QStringLiteral("boris")},
                           {QStringLiteral("state"), QStringLiteral("offline")}}));
    // Two posts came from presence and typing; the third is the offline message of anna and the
    // fourth that of boris, so both messages are announced whether or not the sender was known.
    ASSERT_EQ(posted.size(), 4);
    EXPECT_EQ(posted[3].name, kVavEventOfflineIMNotification);
    EXPECT_EQ(posted[3].userInfo.value("eventData").toMap().value("yavId").toString(),
              QStringLiteral("boris"));
}

// Takes three screens through their steps against one session: the list of numbers, adding one,
// and confirming one. The screens read the user defaults and send through the default session, so
// both are set up first.
TEST_F(SessionTest, SmsScreensShowTheNumbersAndRegisterAndConfirmOne) {
    online();
    auto shared = std::shared_ptr<VavSession>(session.get(), [](VavSession*) {});
    VavSession::setDefaultSession(shared);
    platform::UserDefaults::standard().setValue(
        QStringLiteral("imf_settings"),
        QVariantList{QVariantMap{{QStringLiteral("phone"), QStringLiteral("4155550100")}},
                     QVariantMap{{QStringLiteral("phone"), QStringLiteral("4155550101")},
                                 {QStringLiteral("confirmed"), true}}});
    // With the switch off there is just the section that holds it; switching on shows three. The
    // middle one has a row for each of the two stored numbers and one more for adding, which makes
    // 3.
    SMSNotificationsPresenter settings;
    EXPECT_EQ(settings.sections().size(), 1);
    settings.setSwitch(true);
    const auto sections = settings.sections();
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[1].rows, 3);
    EXPECT_EQ(sections[1].devices[0].text, QStringLiteral("415-555-0100"));
    EXPECT_EQ(sections[1].devices[0].status, QStringLiteral("Pending Confirmation"));
    EXPECT_TRUE(sections[1].devices[1].status.isEmpty());
    // What a tap does depends on the row: an unconfirmed number asks for its code, a confirmed one
    // is enabled with a request, and the row after the numbers opens the screen for a new one.
    EXPECT_EQ(settings.select(1, 0).action, SMSNotificationsPresenter::Action::PresentConfirmation);
    EXPECT_EQ(settings.select(1, 1).action, SMSNotificationsPresenter::Action::EnableNumber);
    EXPECT_TRUE(
        lastUrl().contains(QStringLiteral("setIMF?yavsid=sid&enabled=1&f=json&k=K&phone=4155550101")));
    EXPECT_EQ(settings.select(1, 2).action, SMSNotificationsPresenter::Action::PushAddNumber);
    // The tap chooses the mode, and the test looks for it in the user defaults after
    // willDisappear(), the step that a closing screen goes through.
    settings.select(2, 1);
    settings.willDisappear();
    EXPECT_EQ(platform::UserDefaults::standard().string(QStringLiteral("imf_notify_mode")),
              QStringLiteral("sendOnlyOne"));

    SMSNotificationsAddPhoneNumberPresenter add;
    // Nine digits are too few and ten are enough. The dashes are for display: they do not count,
    // and the request below carries `4155550102` without them.
    add.textChanged(QStringLiteral("415-555-010"));
    EXPECT_FALSE(add.saveEnabled());
    add.textChanged(QStringLiteral("415-555-0102"));
    ASSERT_TRUE(add.saveEnabled());
    add.save();
    // While the request is out, saving is disabled, so a second tap cannot send the number twice.
    // The refusal shows the alert and enables it again, so the same number can be retried without
    // typing.
    EXPECT_FALSE(add.saveEnabled());
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("phone=4155550102")));
    answer(started.last(), reply(500));
    EXPECT_TRUE(add.failedAlert());
    EXPECT_TRUE(add.saveEnabled());
    add.save();
    answer(started.last(), reply(200));
    EXPECT_TRUE(add.succeeded());

    SMSNotificationsConfCodePresenter confirm(QStringLiteral("4155550102"));
    // Three characters do not enable the button, four do. After done() resending is blocked until
    // the answer arrives, because a new code could make the one just sent useless.
    confirm.codeChanged(QStringLiteral("123"));
    EXPECT_FALSE(confirm.doneEnabled());
    confirm.codeChanged(QStringLiteral("1234"));
    confirm.done();
    EXPECT_FALSE(confirm.resendEnabled());
    EXPECT_TRUE(lastUrl().contains(
        QStringLiteral("confirmDevice?yavsid=sid&confCode=1234&f=json&k=K&phone=4155550102")));
    answer(started.last(), reply(400));
    EXPECT_TRUE(confirm.failedAlert());
    EXPECT_TRUE(confirm.resendEnabled());
    EXPECT_TRUE(confirm.cancelAsks());

    // Leaving with the switch on and no number turns forwarding off and says so.
    platform::UserDefaults::standard().remove(QStringLiteral("imf_settings"));
    EXPECT_EQ(settings.finish().size(), 1);
    EXPECT_FALSE(settings.switchOn());
    VavSession::setDefaultSession(nullptr);
}

// Plays four ways out of the settings screen. They share `calls`, which is cleared between them,
// and the session is brought online again where the sign-out hook has taken it to state 0.
TEST_F(SessionTest, ASettingThatNeedsANewSessionRestartsItWhenTheSettingsScreenGoes) {
    online();
    auto shared = std::shared_ptr<VavSession>(session.get(), [](VavSession*) {});
    VavSession::setDefaultSession(shared);
    const VavSessionAppHooks saved = VavSession::appHooks();
    QStringList calls;
    std::function<void()> dismissAlert;
    VavSessionAppHooks hooks;
    // Stands in for the app: the real end of a session is a change to state 0, so the hook makes
    // that change itself; the second case below signs in on the strength of it.
    hooks.signOut = [&] {
        calls << QStringLiteral("signOut");
        session->setConnectionState(0);
    };
    hooks.signIn = [&] { calls << QStringLiteral("signIn"); };
    // Keeps the dismissal callback instead of calling it, so the test decides when the user closes
    // the alert.
    hooks.alert = [&](const QString& title, const QString&, std::function<void()> dismissed) {
        calls << title;
        dismissAlert = std::move(dismissed);
    };
    VavSession::setAppHooks(hooks);
    IMFManager& imf = IMFManager::sharedManager();
    using Alerts = QList<std::pair<QString, QString>>;
    const std::pair<QString, QString> signInAgain{QStringLiteral("SignIn Session Settings Title"),
                                                  QStringLiteral("SignIn Session Settings Message")};

    // The manager as the screen's completion: its alert first; the sign-in waits for its dismissal.
    {
        SMSNotificationsPresenter settings;
        settings.setCompletion([&imf] { imf.onSMSNotificationsCompleted(); });
        imf.setPendingSignInNeeded(true);
        // finish() returns no alert here because the completion has shown it; otherwise the user
        // would see the same message twice.
        EXPECT_EQ(settings.finish(), Alerts());
        EXPECT_EQ(calls, (QStringList{signInAgain.first, QStringLiteral("signOut")}));
        EXPECT_FALSE(imf.pendingSignInNeeded());
        // A full second passes without a sign-in, so time alone does not bring it. After the
        // dismissal it takes 100 ms: not at 99, but at 100.
        clock.advance(1000);
        EXPECT_EQ(calls.size(), 2);
        ASSERT_TRUE(dismissAlert);
        dismissAlert();
        clock.advance(99);
        EXPECT_EQ(calls.size(), 2);
        clock.advance(1);
        EXPECT_EQ(calls.last(), QStringLiteral("signIn"));
    }

    // Without a completion the screen says it, and the end of the old session signs in.
    calls.clear();
    online();
    {
        SMSNotificationsPresenter settings;
        imf.setPendingSignInNeeded(true);
        // Without a completion the alert comes back to the caller and the alert hook stays unused.
        // There is no dismissal to wait for, so the sign-in follows the end of the session, here
        // within 500 ms.
        EXPECT_EQ(settings.finish(), Alerts{signInAgain});
        EXPECT_EQ(calls, QStringList{QStringLiteral("signOut")});
        clock.advance(500);
        EXPECT_EQ(calls, (QStringList{QStringLiteral("signOut"), QStringLiteral("signIn")}));
    }

    // Forwarding turned off for want of a number needs no new session.
    calls.clear();
    online();
    {
        platform::UserDefaults::standard().remove(QStringLiteral("imf_settings"));
        SMSNotificationsPresenter settings;
        settings.setSwitch(true);
        // The mark is set although no restart may follow: with forwarding turned off the setting
        // no longer matters, so finish() drops the mark and calls no hook.
        imf.setPendingSignInNeeded(true);
        EXPECT_EQ(settings.finish(), (Alerts{{QStringLiteral("SMS Notification"),
                                              QStringLiteral("SMS Turned Off Due To No Device Message")}}));
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_FALSE(imf.pendingSignInNeeded());
    }

    // Offline, a restart signs nothing out and only drops the mark.
    session->setConnectionState(0);
    imf.setPendingSignInNeeded(true);
    imf.restartSession();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(imf.pendingSignInNeeded());
    VavSession::setAppHooks(saved);
    VavSession::setDefaultSession(nullptr);
}

namespace {
// The agent of a location message: it records how the session's answer judged the send.
struct RecordingAgent : MCMsgAgent {
    QList<std::int32_t> codes;
    std::int32_t doReceiveMsg(const MCMsgPtr&, const QVariantMap&) override { return 0; }
    void doFillCapabilities(MCMsg&, std::int32_t) override {}
    bool doVavMsgSent(const MCMsgPtr&, std::int32_t code, const QVariantMap&, const QString&) override {
        codes << code;
        return true;
    }
};
} // namespace

// An answer has to reach the agent in both outcomes, or the message would stay in the state of
// being sent. The two codes are compared with each other, not with fixed numbers.
TEST_F(SessionTest, TheLocationAnswerReachesTheMessagesAgent) {
    online();
    auto agent = std::make_shared<RecordingAgent>();
    VavLocationSend place;
    place.peerUid = QStringLiteral("bob@uvo.test");
    place.hasCoordinates = true;
    const MCMsgPtr sent = MCMsg::create();
    sent->setAgent(agent);
    sent->setSendTimeout(35);
    ASSERT_TRUE(session->sendLocation(sent, place));
    // The request ends half a second before the message does, 34.5 s of 35, so its failure can
    // still be handled as the request's own. A message without a time-out leaves the request at 30
    // s.
    EXPECT_FLOAT_EQ(started.last()->timeout(), 34.5f);
    answer(started.last(), reply(200, {{QStringLiteral("msgId"), QStringLiteral("h-1")}}));
    EXPECT_EQ(sent->hostMsgId(), QStringLiteral("h-1"));
    const MCMsgPtr failed = MCMsg::create();
    failed->setAgent(agent);
    ASSERT_TRUE(session->sendLocation(failed, place));
    EXPECT_FLOAT_EQ(started.last()->timeout(), 30.0f); // no send time-out: the request's own
    fail(started.last());
    ASSERT_EQ(agent->codes.size(), 2);
    EXPECT_NE(agent->codes[0], agent->codes[1]); // the transport failure is no success
    // A failed request has to leave the session's list of active ones too, or the list would keep
    // an entry for a transfer that is over.
    EXPECT_FALSE(session->activeRequests().contains(started.last().data()));
}

// The own user's buddy exists before the sign-in and is the same object on later calls, so a
// holder sees its data appear when the start is answered. The second half follows the address book
// from the chosen file to the upload.
TEST_F(SessionTest, TheOwnUserIsABuddyAndTheAddressBookReadsTheSessionAndTheChosenBook) {
    const std::shared_ptr<Buddy> self = session->selfBuddy();
    EXPECT_EQ(session->selfBuddy(), self);
    EXPECT_TRUE(self->cim().isNull());
    EXPECT_TRUE(self->buddyInfo().value(QStringLiteral("yavId")).toString().isEmpty());
    online(); // the start answer's own info goes into that buddy
    EXPECT_EQ(self->buddyInfo().value(QStringLiteral("yavId")).toString(), QStringLiteral("ann"));
    session->selfBuddyInfo().insert(QStringLiteral("attachedPhoneNumber"), QStringLiteral("+79001234567"));
    EXPECT_TRUE(session->isPhoneNumberAttached());
    EXPECT_TRUE(session->buddyListManager().allBuddies().isEmpty());

    QUrl sentTo;
    // Replaces the network with a function that notes the address and reports status 200, so the
    // sync call has an outcome at once. `sentTo` is captured by reference and has to live as long
    // as this sender can be called.
    session->addressBookManager().setSender([&sentTo](const QUrl& url, const QByteArray&) {
        sentTo = url;
        return ABManager::Outcome{200, 0, true};
    });
    EXPECT_TRUE(session->addressBookManager().sendSyncRequestToServer({}, {}, true));
    EXPECT_EQ(sentTo, QUrl(QStringLiteral("https://api.uvo.test/buddylist/updatePhoneContacts")));
    EXPECT_TRUE(session->addressBookManager().cachePath().endsWith(QStringLiteral("/ann.ABCache.plist")));

    // A new session's address book is the file the user chose.
    const QString book = dir.filePath(QStringLiteral("book.vcf"));
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Olga Petrova\r\nTEL:+79005550101\r\nEND:VCARD\r\n");
    file.close();
    // The setting is made before the next session is constructed, so that session's address book
    // finds the file when it reads its people for the first time.
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey, book);
    VavSession other;
    ASSERT_EQ(other.addressBookManager().allABPeople().size(), 1);
    EXPECT_EQ(other.addressBookManager().allABPeople().first().compositeName, QStringLiteral("Olga Petrova"));
    EXPECT_NE(&other.buddyListManager(), &session->buddyListManager());

    // Another book picked while the session runs is the one read, and it is compared with the server's
    // copy at once.
    other.setConnectionState(4);
    other.selfBuddyInfo().insert(QStringLiteral("attachedPhoneNumber"), QStringLiteral("+79001234567"));
    const QString picked = dir.filePath(QStringLiteral("picked.vcf"));
    QFile second(picked);
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Gleb Orlov\r\nTEL:+79005550202\r\nEND:VCARD\r\n");
    second.close();
    // The sender may be called from the sync's own thread while the test polls, so both sides take
    // this lock around `uploads`.
    std::mutex lock;
    QStringList uploads;
    other.addressBookManager().setSender([&](const QUrl&, const QByteArray& body) {
        std::lock_guard hold(lock);
        // The body is sent gzip-compressed and is unpacked here so that names can be searched in
        // it. A body that cannot be unpacked is noted as an empty string, and the search for Gleb
        // then fails.
        uploads << QString::fromUtf8(uikit::data::gzipInflate(body).value_or(QByteArray()));
        return ABManager::Outcome{200, 0, true};
    });
    platform::UserDefaults::standard().setValue(ABManager::kAddressBookFileKey, picked);
    ASSERT_EQ(other.addressBookManager().allABPeople().size(), 1);
    EXPECT_EQ(other.addressBookManager().allABPeople().first().compositeName, QStringLiteral("Gleb Orlov"));
    // Waits for two things at once: something was uploaded, and the sync has ended. Looking for
    // the upload alone could let the test go on while the sync is still at work.
    ASSERT_TRUE(tivra::test::waitUntil([&] {
        std::lock_guard hold(lock);
        return !uploads.isEmpty() && !other.addressBookManager().isAtSyncOperation();
    }));
    // `uploads` and `lock` are declared after `other` and so are destroyed before it, while the
    // sender holds references to them. The address book is shut down first; after that the list is
    // read without the lock.
    other.addressBookManager().uninitialize();
    EXPECT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.first().contains(QStringLiteral("Gleb")));
    EXPECT_FALSE(uploads.first().contains(QStringLiteral("Olga")));
    platform::UserDefaults::standard().remove(ABManager::kAddressBookFileKey);
}

namespace {
// The member-directory reply that the app's session client hands the shared helpers.
class MemberDirClient : public uikit::WebImSessionClient {
public:
    explicit MemberDirClient(QVariantMap dir) : dir_(std::move(dir)) {}
    QVariantMap serviceDictionary() const override { return {}; }
    QString signURL(const QString& url, const QVariantMap&, bool) const override { return url; }
    QVariantMap memberDir() const override { return dir_; }
    QVariant buddyListManager() const override { return {}; }

private:
    QVariantMap dir_;
};
} // namespace

// Two parts: setting the names fills the own buddy's record, with the user name standing in for a
// missing display name, and the table then shows in which order the sources of a name are tried.
TEST_F(SessionTest, TheOwnUserStartsWithItsIdAndNameAndIsNamedByTheFirstRuleThatGivesAName) {
    session->setUserName(QStringLiteral("ann"));
    session->setDisplayName(QStringLiteral("Ann Lee"));
    EXPECT_EQ(session->selfBuddy()->buddyInfo().value(QStringLiteral("yavId")).toString(),
              QStringLiteral("ann"));
    EXPECT_EQ(session->selfBuddy()->buddyInfo().value(QStringLiteral("displayId")).toString(),
              QStringLiteral("Ann Lee"));
    VavSession unnamed;
    unnamed.setUserName(QStringLiteral("bob"));
    EXPECT_EQ(unnamed.selfBuddy()->buddyInfo().value(QStringLiteral("displayId")).toString(),
              QStringLiteral("bob"));

    struct Case {
        const char* what;
        QString displayName;
        QString friendly;
        QVariantMap profile; // empty: no member-directory record
        QString expected;
    };
    // The order the rows prove: own display name, friendly name, the profile's friendlyName, first
    // and last name, e-mail, id. A name that is merely the id is passed over, so display name
    // `ann` gives way to `A`, and friendly `ann` gives way to `Annie`.
    const QVariantMap names{{QStringLiteral("firstName"), QStringLiteral("Ann")},
                            {QStringLiteral("lastName"), QStringLiteral("Lee")},
                            {QStringLiteral("validatedEmail"), QStringLiteral("ann@mail.test")}};
    QVariantMap withFriendly = names;
    withFriendly.insert(QStringLiteral("friendlyName"), QStringLiteral("Annie"));
    const Case cases[] = {
        {"own display name", QStringLiteral("Ann L."), QStringLiteral("A"), withFriendly,
         QStringLiteral("Ann L.")},
        {"display name is the id", QStringLiteral("ann"), QStringLiteral("A"), withFriendly,
         QStringLiteral("A")},
        {"friendly is the id", {}, QStringLiteral("ann"), withFriendly, QStringLiteral("Annie")},
        {"first and last", {}, {}, names, QStringLiteral("Ann Lee")},
        {"last only", {}, {}, {{QStringLiteral("lastName"), QStringLiteral("Lee")}}, QStringLiteral("Lee")},
        {"e-mail",
         {},
         {},
         {{QStringLiteral("validatedEmail"), QStringLiteral("ann@mail.test")}},
         QStringLiteral("ann@mail.test")},
        {"empty profile", {}, {}, {{QStringLiteral("friendlyName"), QString()}}, QStringLiteral("ann")},
        {"no profile", {}, {}, {}, QStringLiteral("ann")},
    };
    for (const Case& c : cases) {
        // Each row gets a new session, so a name from the row before cannot stay behind in the
        // buddy's record.
        VavSession user;
        user.setUserName(QStringLiteral("ann"));
        user.setDisplayName(c.displayName);
        user.selfBuddyInfo().insert(QStringLiteral("yavId"), QStringLiteral("ann"));
        user.selfBuddyInfo().insert(QStringLiteral("friendly"), c.friendly);
        // An empty profile in the table stands for having no directory reply at all; the row named
        // `empty profile` has the field with an empty value, and both end at the id. The nesting
        // repeats that of a server reply, with the profile in the first entry of infoArray.
        const QVariantMap dir =
            c.profile.isEmpty()
                ? QVariantMap()
                : QVariantMap{{QStringLiteral("response"),
                               QVariantMap{{QStringLiteral("data"),
                                            QVariantMap{{QStringLiteral("infoArray"),
                                                         QVariantList{QVariantMap{
                                                             {QStringLiteral("profile"), c.profile}}}}}}}}};
        uikit::SessionHooks::shared().session = std::make_shared<MemberDirClient>(dir);
        EXPECT_EQ(user.userDisplayName(), c.expected) << c.what;
    }
    // The hooks are shared by the process; without this the last client would go on answering
    // directory questions in later tests.
    uikit::SessionHooks::shared().session.reset();
}

// Each of the three reasons gets a session of its own, since the first one would hide the others
// if it stayed set.
TEST_F(SessionTest, TheContactListIsAboutToChangeWhileBuddiesAreAwaitedRequestedOrTheBookSyncs) {
    EXPECT_FALSE(session->getAttachedPhoneNumber()); // no info at all
    EXPECT_FALSE(session->buddyListIntendToChange());
    session->onAddressBookContactsAdded();
    EXPECT_TRUE(session->buddyListIntendToChange());

    VavSession requesting;
    requesting.requestBuddyList();
    EXPECT_TRUE(requesting.buddyListIntendToChange());

    VavSession fresh;
    fresh.setConnectionState(4);
    // Having a number and counting as attached are two questions: `7` is returned as it was
    // stored, yet is not accepted as a phone number. It is then replaced with a complete one, as
    // the scheduling below needs that and state 4.
    fresh.selfBuddyInfo().insert(QStringLiteral("attachedPhoneNumber"), QStringLiteral("7"));
    EXPECT_EQ(fresh.getAttachedPhoneNumber(), QStringLiteral("7"));
    EXPECT_FALSE(fresh.isPhoneNumberAttached()); // one character is no number
    fresh.selfBuddyInfo().insert(QStringLiteral("attachedPhoneNumber"), QStringLiteral("+79001234567"));
    EXPECT_FALSE(fresh.buddyListIntendToChange());
    fresh.addressBookManager().scheduleNewABSyncOperation();
    EXPECT_TRUE(fresh.buddyListIntendToChange());

    // The list is the server's: setting it changes nothing; the fresh buddies are kept as given;
    // the session draws no status pictures.
    const QVariantMap list = session->buddyList();
    session->setBuddyList({{QStringLiteral("groups"), QVariantList{QVariantMap{}}}});
    EXPECT_EQ(session->buddyList(), list);
    session->setFreshBuddyCollection({QVariantMap{{QStringLiteral("yavId"), QStringLiteral("bob")}}});
    EXPECT_EQ(session->getFreshBuddyCollection().size(), 1);
    EXPECT_TRUE(
        session->statusImageForBuddy({{QStringLiteral("yavId"), QStringLiteral("bob")}}, 20).isNull());
}

// A timer cannot run while the machine sleeps, so becoming active compares the time itself. The
// same notification is posted twice, once within the limit and once after it.
TEST_F(SessionTest, BecomingActiveAfterTheWatchdogsTimeEndsTheFetchAtOnce) {
    online();
    VavRequest* fetch = started.last();
    // Becoming active in time changes nothing.
    platform::NotificationCenter::instance().post(kAppDidBecomeActiveNotification, nullptr);
    EXPECT_FALSE(fetch->isCanceled());
    // The machine slept through the watchdog: its time has passed but it never ran.
    platform::FakeClock later(clock.now().addSecs(200));
    platform::Clock::setInstance(&later);
    platform::NotificationCenter::instance().post(kAppDidBecomeActiveNotification, nullptr);
    platform::Clock::setInstance(&clock);
    EXPECT_TRUE(fetch->isCanceled());
    EXPECT_EQ(session->fetchRequest(), nullptr);
}

namespace {
// The session's log lines while it lives.
class SessionLog {
public:
    SessionLog() {
        lines().clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (context.category && QByteArray(context.category) == "tivra.websession") {
                    lines().append(text);
                }
            });
    }
    ~SessionLog() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

private:
    QtMessageHandler previous_;
};
} // namespace

// The send fails on the network, without an answer. The log still shows a reply, one that the
// session makes itself: status 400 with its text, an empty requestId and an empty data object.
// Exactly one line is expected, so nothing else of this category may be logged in between.
TEST_F(SessionTest, ALostLocationSendIsLoggedAsALostSession) {
    online();
    SessionLog log;
    VavLocationSend place;
    place.peerUid = QStringLiteral("bob@uvo.test");
    place.hasCoordinates = true;
    ASSERT_TRUE(session->sendLocation(MCMsg::create(), place));
    fail(started.last());
    ASSERT_EQ(SessionLog::lines().size(), 1);
    EXPECT_TRUE(SessionLog::lines().last().endsWith(QStringLiteral(
        R"(reply: {"response":{"statusCode":400,"statusText":"Session does not exist","requestId":"","data":{}}})")))
        << SessionLog::lines().last().toStdString();
}

// The handler of a severe error may well end the session, which must not happen in the middle of
// the answer's own handling. The record is therefore delivered by the event loop, and
// processEvents() is the turn that brings it.
TEST_F(SessionTest, AFetchAnsweredWithUnreadableJsonIsReportedOnTheNextTurn) {
    online();
    QList<QVariantMap> records;
    const VavSessionAppHooks saved = VavSession::appHooks();
    // Starts from the saved hooks and replaces one, so whatever else was set stays in force during
    // the test.
    VavSessionAppHooks hooks = saved;
    hooks.onSevereError = [&records](const QVariantMap& record) { records.append(record); };
    VavSession::setAppHooks(hooks);
    VavRequest* fetch = session->fetchRequest();
    ASSERT_NE(fetch, nullptr);
    fetch->didReceiveResponse(200, {{"Content-Type", "application/json"}});
    fetch->didReceiveData("{ not json");
    fetch->didFinishLoading();
    EXPECT_TRUE(records.isEmpty()); // not while the answer is being handled
    QCoreApplication::processEvents();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first(), (QVariantMap{{QStringLiteral("event"), QStringLiteral("onFetchEvent")},
                                            {QStringLiteral("display"), true}}));
    VavSession::setAppHooks(saved);
}

namespace {
// A sender that names its file itself.
struct NamedFileSender : MCMsgSender, MIMsgSenderDelegate, VavApiFileFormatSource {
    NamedFileSender() : MCMsgSender(this) {}
    std::int32_t doSend() override { return 0; }
    void doCancelSending() override {}
    // This is a finished piece of a query, already encoded: `%20` for the space and `%26` for the
    // `&` in the file name. It has to be put into the URL unchanged, as a second encoding would
    // turn `%20` into `%2520`.
    QString getVavApiFileFormat() const override { return QStringLiteral("fileId=F%201&fileName=a%26b.jpg"); }
};
} // namespace

// A file goes out in one of two forms: as the text that holds its link, or as the part its sender
// supplies. A message with neither is refused before a request is made.
TEST_F(SessionTest, AFileMessageSendsItsSendersFilePartOrItsLinkAndTheAnswerReachesItsAgent) {
    online();
    auto agent = std::make_shared<RecordingAgent>();
    const MCMsgPtr link = MCMsg::create();
    link->setAgent(agent);
    link->setSendTimeout(35);
    link->setText(QStringLiteral("https://files.test/get/Ab1 & more"));
    EXPECT_FALSE(session->sendFileMessage(MCMsg::create(), QStringLiteral("bob"))); // nothing to send
    ASSERT_TRUE(session->sendFileMessage(link, QStringLiteral("bob@uvo.test")));
    // The counter depends on what was sent before and is not the point here, so it is replaced by
    // N. The text goes through two steps: `&` becomes `&amp;`, and the result is percent-encoded.
    EXPECT_EQ(
        lastUrl().replace(QRegularExpression(QStringLiteral("&r=\\d+&")), QStringLiteral("&r=N&")),
        QStringLiteral("https://api.uvo.test/im/sendIM?f=json&notifyDelivery=1&autoResponse=0&offlineIM=1"
                       "&yavsid=sid&r=N&t=bob%40uvo.test&message=https%3A%2F%2Ffiles.test%2Fget%2FAb1"
                       "%20%26amp%3B%20more"));
    EXPECT_FLOAT_EQ(started.last()->timeout(), 34.5f);
    answer(started.last(), reply(200, {{QStringLiteral("msgId"), QStringLiteral("h-7")}}));
    EXPECT_EQ(link->hostMsgId(), QStringLiteral("h-7"));
    EXPECT_EQ(agent->codes.size(), 1);

    const MCMsgPtr named = MCMsg::create();
    named->setAgent(agent);
    named->setSender(std::make_shared<NamedFileSender>());
    ASSERT_TRUE(session->sendFileMessage(named, QStringLiteral("bob")));
    EXPECT_TRUE(lastUrl().endsWith(QStringLiteral("&t=bob&fileId=F%201&fileName=a%26b.jpg")));
    fail(started.last());
    EXPECT_EQ(agent->codes.size(), 2); // a transport failure is answered too
    EXPECT_FALSE(session->activeRequests().contains(started.last().data()));
}

// The same reply is given twice, first without a manager of the accounts and then with one, to
// show that the manager is used when it exists and not created for the purpose.
TEST_F(SessionTest, ProfilesFoundForSeveralIdsReachTheContactListsBuddies) {
    online();
    struct Recorder : VavSessionDelegateInterface {
        int replies = 0;
        void receivedGetMemberDirForYavIds(VavSession*, const QVariantMap&) override { ++replies; }
    } delegate;
    session->setDelegate(&delegate);
    // Without the accounts' manager the answer only reaches the delegate, and makes no manager.
    session->getMemberDirToYavIds({QStringLiteral("bob"), QStringLiteral("eve")});
    EXPECT_TRUE(lastUrl().endsWith(QStringLiteral("&t=bob&t=eve")));
    // The three entries cover the cases: bob has a profile and is a contact, eve has one and is
    // not, and the last entry carries an error and no profile, so it must be passed over.
    const QVariantMap found = reply(
        200, {{QStringLiteral("infoArray"),
               QVariantList{QVariantMap{{QStringLiteral("profile"),
                                         QVariantMap{{QStringLiteral("yavId"), QStringLiteral("bob")},
                                                     {QStringLiteral("friendly"), QStringLiteral("Боб")}}}},
                            QVariantMap{{QStringLiteral("profile"),
                                         QVariantMap{{QStringLiteral("yavId"), QStringLiteral("eve")}}}},
                            QVariantMap{{QStringLiteral("error"), 404}}}}});
    answer(started.last(), found);
    // Asking exists() creates nothing; shared() below does, which is why this check has to come
    // before it.
    EXPECT_FALSE(ProfilesManager::exists());

    BuddyList list;
    const BuddyPtr bob = list.getBuddy(QStringLiteral("bob"), true);
    ProfilesManager::shared()->compositeList()->attachBuddyList(&list);
    session->getMemberDirToYavIds({QStringLiteral("bob"), QStringLiteral("eve")});
    answer(started.last(), found);
    EXPECT_EQ(bob->buddyProfile().value(QStringLiteral("friendly")).toString(), QStringLiteral("Боб"));
    EXPECT_FALSE(list.buddyForUid(QStringLiteral("eve"))); // no buddy is made for a profile
    EXPECT_EQ(delegate.replies, 2);
    // The composite list has been given the address of a local list, so it is detached before that
    // list goes; releasing the manager then restores the state in which exists() is false.
    ProfilesManager::shared()->compositeList()->detachBuddyList(&list);
    ProfilesManager::release();
    session->setDelegate(nullptr);
}

// The sequence number decides whether a push is news. An event of the session brings the mark to
// 10; payloads with 11 are routed, and one with 10 at the end is not, since the session has
// already delivered that message.
TEST(SessionDelegateTest, APushedMessageGoesToItsSendersChatWithTheAgentOfItsType) {
    QStringList told;
    int lists = 0;
    VavSessionDelegate::Hooks hooks;
    hooks.messageArrivedByPush = [&](const QString& sender) { told << sender; };
    hooks.showChatsList = [&] { ++lists; };
    hooks.fileMessageType = [](const QVariant& ft) {
        return ft.toString() == QLatin1String("image") ? 500 : 510;
    };
    VavSessionDelegate delegate(hooks);
    delegate.receivedIMEvent(nullptr, {{QStringLiteral("seqNum"), 10}});
    // Wraps the fields as a payload and gives `sq` the value 11 unless the fields have one, which
    // the last check uses to send 10.
    const auto aps = [](QVariantMap fields) {
        fields.insert(QStringLiteral("sq"), fields.value(QStringLiteral("sq"), 11));
        return QVariantMap{{QStringLiteral("aps"), fields}};
    };
    struct Case {
        QVariantMap payload;
        QString sender;
        int type;
    };
    const QVariantMap im2{{QStringLiteral("loc-key"), QStringLiteral("IM2")},
                          {QStringLiteral("loc-args"), QVariantList{QStringLiteral("eve")}}};
    // The type comes from the fields: `l` gives 600, `ft` is translated by the hook so that
    // `image` gives 500, and neither gives 100. The sender is `b`, or the first of loc-args for
    // IM2; IM1 without arguments has no sender and leads to the chats list.
    const Case cases[] = {
        {aps({{QStringLiteral("b"), QStringLiteral("bob")}, {QStringLiteral("l"), 1}}), QStringLiteral("bob"),
         600},
        {aps({{QStringLiteral("b"), QStringLiteral("bob")}, {QStringLiteral("ft"), QStringLiteral("image")}}),
         QStringLiteral("bob"), 500},
        {aps({{QStringLiteral("b"), QStringLiteral("bob")}}), QStringLiteral("bob"), 100},
        {aps({{QStringLiteral("alert"), im2}}), QStringLiteral("eve"), 100},
        {aps({{QStringLiteral("alert"), QVariantMap{{QStringLiteral("loc-key"), QStringLiteral("IM1")}}}}),
         QString(), 100},
    };
    for (const Case& c : cases) {
        // All five payloads have the number 11 and each one is routed, so routing a push does not
        // move the mark; that is left to the session's own events.
        const auto routing = delegate.messageArriveFromPushNotification(c.payload);
        ASSERT_TRUE(routing);
        EXPECT_EQ(routing->sender, c.sender);
        EXPECT_EQ(routing->type, c.type) << c.sender.toStdString();
    }
    EXPECT_EQ(told, (QStringList{QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("bob"),
                                 QStringLiteral("eve")}));
    EXPECT_EQ(lists, 1);
    // A payload that the session's own events have passed is not routed again.
    EXPECT_FALSE(delegate.messageArriveFromPushNotification(
        aps({{QStringLiteral("sq"), 10}, {QStringLiteral("b"), QStringLiteral("bob")}})));
    EXPECT_EQ(told.size(), 4);
}

// A reply body that is no valid UTF-8 is repaired before its JSON is read, and the repair is reported under
// the reader's name with the reply's type and length; a good body is read as it is, and no request gives no
// text.
TEST(VavRequestReply, ABrokenBodyIsRepairedAndReportedUnderItsReadersName) {
    QStringList reports;
    uikit::SafeUtf8::setReportSink([&reports](const QString& line) { reports << line; });
    EXPECT_TRUE(safeConvertToUtf8fromVavRequest(nullptr, QStringLiteral("x")).isNull());
    VavRequest request;
    request.requestURL(QUrl(QStringLiteral("https://api.example.invalid/im/getBuddyList?f=json")));
    request.didReceiveResponse(200, {{"Content-Type", "application/json"}, {"Content-Length", "22"}});
    request.didReceiveData(QByteArray("{\"name\":\"Ann \xff\xfe\"}"));
    request.didFinishLoading();
    // Each of the two bytes that cannot belong to UTF-8 becomes one question mark, so the quotes
    // and braces around them survive and the JSON can still be parsed.
    EXPECT_EQ(request.jsonObject().toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("Ann ??"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().contains(QStringLiteral("callerFunction:{WR::main}")))
        << reports.first().toStdString();
    VavRequest good;
    good.didReceiveData(QByteArray("{\"a\":\"Привет\"}"));
    EXPECT_EQ(safeConvertToUtf8fromVavRequest(&good, QStringLiteral("x")),
              QStringLiteral("{\"a\":\"Привет\"}"));
    // The count is still 1: the Cyrillic text is valid UTF-8 of several bytes per letter and needs
    // no repair, so reading it adds no report.
    EXPECT_EQ(reports.size(), 1);
    uikit::SafeUtf8::setReportSink(nullptr);
}

// The phone book is compared only while the session is online (not reconnecting), and only on the
// changes of its own session.
TEST_F(SessionTest, ThePhoneBookFollowsOnlyItsOwnOnlineSession) {
    online();
    session->selfBuddyInfo().insert(QStringLiteral("attachedPhoneNumber"), QStringLiteral("+79001234567"));
    ABManager& book = session->addressBookManager();
    VavSession other;
    const void* self = session.get();
    struct Row {
        const char* what;
        int state;
        const void* sender;
        QString notification;
        bool asks;
    };
    const QList<Row> rows = {
        {"online, connection change", 4, self, ABManager::kConnectionChangedNotification, true},
        {"online, number change", 4, self, ABManager::kAttachedPhoneNumberChangedNotification, true},
        {"reconnecting", 3, self, ABManager::kConnectionChangedNotification, false},
        {"reconnecting, number change", 3, self, ABManager::kAttachedPhoneNumberChangedNotification, false},
        {"another session's connection", 4, &other, ABManager::kConnectionChangedNotification, false},
        {"another session's number", 4, &other, ABManager::kAttachedPhoneNumberChangedNotification, false},
        {"no sender", 4, nullptr, ABManager::kConnectionChangedNotification, false},
    };
    // A sync started by one row may still be running when the next begins. Waiting until nothing
    // is needed and nothing is running makes sure that a raised flag comes from the row's own
    // notification.
    const auto idle = [&] {
        return tivra::test::waitUntil(
            [&] { return !book.isNewSyncNeededOperation() && !book.isAtSyncOperation(); });
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(idle());
        // With false as second argument the change of state does not wake the book: the row with
        // another session's connection goes from 3 to 4 this way and still expects no request for
        // a sync.
        session->setConnectionState(row.state, false);
        ASSERT_EQ(session->connectionState(), row.state);
        platform::NotificationCenter::instance().post(row.notification, row.sender);
        EXPECT_EQ(book.isNewSyncNeededOperation(), row.asks);
        // Asks directly, past the check of the sender. The state still decides: in state 4 the
        // sync is noted, in state 3 it is not, even when the session itself wants it.
        book.scheduleNewABSyncOperation();
        EXPECT_EQ(book.isNewSyncNeededOperation(), row.state == 4);
    }

    // The session's own posts: coming back online, and the number the server reports changing.
    ASSERT_TRUE(idle());
    // The way down to 3 is made silently and the way back to 4 is not, so the flag below can come
    // from the return online alone.
    session->setConnectionState(3, false);
    session->setConnectionState(4);
    EXPECT_TRUE(book.isNewSyncNeededOperation());
    ASSERT_TRUE(idle());
    // The number differs from the one set at the beginning of the test, and it is this change that
    // makes the session post; the book then has to be compared for the new number.
    VavSessionDelegate().receivedMyInfoEvent(
        session.get(), {{QStringLiteral("attachedPhoneNumber"), QStringLiteral("+79007654321")}});
    EXPECT_TRUE(book.isNewSyncNeededOperation());
    ASSERT_TRUE(idle());
    // The other session was the sender in two rows and has had no number or state of its own, so
    // its book must still be asking for nothing.
    EXPECT_FALSE(other.addressBookManager().isNewSyncNeededOperation());
}
