// Dialogues of one UVO session with a scripted server: what arrives, and what must leave.
#include "mprotolib/vav/vavsession.h"
#include "testnet/uvo/signing.h"
#include "tests/mprotolib/vav/vavtestsupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace MPL;
using vavtest::FakeTransport;

namespace {

// Drives a VAVProtocolImpl through sign-in, session start, polling, sending and resuming, with
// FakeTransport in place of the server and a fake clock in place of real time. A test calls the
// session, finds the request it made with pending, answers it with reply, then reads what the
// Recorder collected. Small builders supply the JSON of those answers, and the fixture ties
// session, transport and store together. Time moves through pump, so waits can be checked to the
// millisecond. Tests that need a running session begin with goOnline, the others play the sign-in
// or the resume step by step.
const QString kApi = QStringLiteral("http://127.0.0.1:4000/");

// The seqNum in the address tells the polls apart: tests read it back from a request to see which
// answer's address the session took.
QString fetchUrl(int seq) {
    return kApi + QStringLiteral("yav/fetchEvents?yavsid=S1&seqNum=%1").arg(seq);
}

// The session secret here and the fixture's password together give the key that the first test
// uses to check the signature of startSession.
QJsonObject loginData() {
    return {{QStringLiteral("token"),
             QJsonObject{{QStringLiteral("a"), QStringLiteral("T1")}, {QStringLiteral("expiresIn"), 100}}},
            {QStringLiteral("sessionSecret"), QStringLiteral("secret")},
            {QStringLiteral("hostTime"), 0}};
}

// The address is a parameter so that a test can hand out one on another host; by default polling
// begins at number 1.
QJsonObject startData(const QString& fetch = fetchUrl(1)) {
    return {{QStringLiteral("yavsid"), QStringLiteral("S1")},
            {QStringLiteral("fetchBaseURL"), fetch},
            {QStringLiteral("myInfo"), QJsonObject{{QStringLiteral("yavId"), QStringLiteral("alice")}}}};
}

QJsonObject event(const char* type, int seq, const QJsonObject& data) {
    return {{QStringLiteral("type"), QLatin1String(type)},
            {QStringLiteral("seqNum"), seq},
            {QStringLiteral("eventData"), data}};
}

// The number in next goes into the address for the following poll, so a poll with that number
// means this answer was accepted. The wait of 10 is why tests pump 10 ms before they look for the
// next poll.
QJsonObject fetchData(const QJsonArray& events, int next) {
    return {{QStringLiteral("events"), events},
            {QStringLiteral("timeToNextFetch"), 10},
            {QStringLiteral("fetchBaseURL"), fetchUrl(next)}};
}

// The id matters as much as the text: a repeated event carries the same msgId and number as its
// first delivery.
QJsonObject im(const char* from, const char* text, const char* id) {
    return {{QStringLiteral("source"), QJsonObject{{QStringLiteral("yavId"), QLatin1String(from)}}},
            {QStringLiteral("message"), QLatin1String(text)},
            {QStringLiteral("msgId"), QLatin1String(id)}};
}

class VavSession : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Can be called again within a test to act as a restart: the former session is destroyed when
    // the new one is assigned, and with the default argument the new one begins with an empty
    // store. The Recorder is not replaced, so what it collected earlier stays unless the test
    // clears it.
    void make(std::unique_ptr<VAVStore> store = makeMemoryStore()) {
        auto transport = std::make_unique<FakeTransport>();
        // The session takes ownership of the transport, so the plain pointer is taken before the
        // move. It is good only as long as this session lives, and each make renews it.
        net = transport.get();
        VAVSettings settings;
        settings.apiBase = kApi;
        settings.authBase = kApi;
        settings.webBase = QStringLiteral("http://127.0.0.1:4000");
        settings.clientKey = QStringLiteral("key");
        session =
            std::make_unique<VAVProtocolImpl>(&events, settings, std::move(transport), std::move(store));
        session->setLoginData(QStringLiteral("alice"), QStringLiteral("pass"));
    }

    // Signs in and starts: login, start, state; leaves the first fetch waiting.
    void goOnline() {
        session->setStatus(1, false, QString());
        ASSERT_TRUE(net->reply(QStringLiteral("auth/clientLogin"), 200, loginData()));
        ASSERT_TRUE(net->reply(QStringLiteral("yav/startSession"), 200, startData()));
        ASSERT_TRUE(net->reply(QStringLiteral("presence/setState"), 200));
        // The first poll is not made within the call that handles the answer; it needs a turn of
        // the event loop and a small step of the clock.
        pump(1);
        ASSERT_TRUE(net->pending(QStringLiteral("yav/fetchEvents")));
    }

    // Moves the clock and runs what became due, including calls posted for the next turn.
    void pump(int ms) {
        clock.clock.advance(ms);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the session goes first, while the Recorder it
    // points to and the fake clock still exist. Keep session last.
    platform::FakeClockScope clock;
    vavtest::Recorder events;
    FakeTransport* net = nullptr;
    std::unique_ptr<VAVProtocolImpl> session;
};

} // namespace

TEST_F(VavSession, SignsInStartsASignedSessionAndGoesOnline) {
    session->setStatus(1, false, QStringLiteral("на связи"));
    EXPECT_TRUE(session->isConnecting());
    const auto* login = net->pending(QStringLiteral("auth/clientLogin"));
    ASSERT_TRUE(login);
    EXPECT_EQ(FakeTransport::param(*login, QStringLiteral("s")), QStringLiteral("alice"));
    EXPECT_EQ(FakeTransport::param(*login, QStringLiteral("pwd")), QStringLiteral("pass"));
    ASSERT_TRUE(net->reply(QStringLiteral("auth/clientLogin"), 200, loginData()));

    const auto* start = net->pending(QStringLiteral("yav/startSession"));
    ASSERT_TRUE(start);
    // The signature is recomputed over the pairs of the query as it was sent, with a key derived
    // from the password and the secret of the login answer. A parameter changed after signing, or
    // a key made from something else, would not give Good.
    const QUrl url(start->call.url);
    const auto pairs = testnet::http::parsePairs(url.query(QUrl::FullyEncoded).toUtf8());
    EXPECT_EQ(testnet::uvo::checkSignature(
                  "GET", kApi + QStringLiteral("yav/startSession"), pairs,
                  testnet::uvo::sessionKeyFor(QStringLiteral("pass"), QStringLiteral("secret"))),
              testnet::uvo::SignatureCheck::Good);
    EXPECT_EQ(FakeTransport::param(*start, QStringLiteral("view")), QStringLiteral("online"));
    ASSERT_TRUE(net->reply(QStringLiteral("yav/startSession"), 200, startData()));

    const auto* state = net->pending(QStringLiteral("presence/setState"));
    ASSERT_TRUE(state);
    EXPECT_EQ(FakeTransport::param(*state, QStringLiteral("yavsid")), QStringLiteral("S1"));
    EXPECT_EQ(FakeTransport::param(*state, QStringLiteral("statusMsg")), QStringLiteral("на связи"));
    // An answered startSession is not yet online: the session counts as connected only once
    // setState has been answered too.
    EXPECT_FALSE(session->isConnected());
    ASSERT_TRUE(net->reply(QStringLiteral("presence/setState"), 200));
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(events.stateResponses, QList<int>{200});
    EXPECT_EQ(session->authToken(), QStringLiteral("T1"));
}

TEST_F(VavSession, RefusedLoginsEndOfflineWithTheirFlags) {
    struct Case {
        int status;
        VAVConnectionError error;
        bool invalid;
        bool refused;
    };
    // The two refusals must stay distinct: 330 marks the login as invalid, 607 marks it as refused
    // for its rate, and neither may set the other's flag.
    const Case cases[] = {{330, VAVConnectionError::WrongData, true, false},
                          {607, VAVConnectionError::RateLimited, false, true}};
    for (const Case& c : cases) {
        make();
        // The Recorder is shared by both rounds, so it is emptied in place; otherwise the second
        // case would also see the error of the first. Its address, which the session holds, stays
        // the same.
        events = {};
        session->setStatus(1, false, QString());
        ASSERT_TRUE(net->reply(QStringLiteral("auth/clientLogin"), c.status));
        const VAVProtocolStatusData s = session->protocolStatusData();
        EXPECT_EQ(s.state, 0) << c.status;
        EXPECT_EQ(s.invalidLogin, c.invalid) << c.status;
        EXPECT_EQ(s.refused, c.refused) << c.status;
        EXPECT_EQ(events.errors, QList<VAVConnectionError>{c.error}) << c.status;
        // value(0) gives a default pair if nothing was reported, so a missing error shows up as a
        // failed comparison and not as a read past the end of the list.
        EXPECT_EQ(events.loginErrors.value(0).first, unsigned(c.status));
        EXPECT_EQ(net->count(QStringLiteral("yav/startSession")), 0);
    }
}

TEST_F(VavSession, ExpiredTokenLogsInAgainOnceThenGivesUp) {
    // With a token and a key already set, the session skips clientLogin and goes straight to
    // startSession, which is how the old token gets its chance to be refused.
    session->setAuthToken(QStringLiteral("old"));
    session->setSessionKey(QStringLiteral("oldkey"));
    session->setStatus(1, false, QString());
    ASSERT_TRUE(net->reply(QStringLiteral("yav/startSession"), 401));
    // The first refusal is mended by signing in again: only the last one is reported.
    EXPECT_TRUE(events.startErrors.isEmpty());
    ASSERT_TRUE(net->reply(QStringLiteral("auth/clientLogin"), 200, loginData()));
    ASSERT_TRUE(net->reply(QStringLiteral("yav/startSession"), 401));
    EXPECT_EQ(events.startErrors, (QList<QPair<unsigned, unsigned>>{{401, 0}}));
    // One login in total: the second 401 came with a fresh token, so another login could go round
    // forever. The session ends with WrongData and drops the token.
    EXPECT_EQ(net->count(QStringLiteral("auth/clientLogin")), 1);
    EXPECT_EQ(events.errors, QList<VAVConnectionError>{VAVConnectionError::WrongData});
    EXPECT_TRUE(session->authToken().isEmpty());
}

TEST_F(VavSession, AnAbandonedAttemptsSignInLeavesTheNextAttemptAlone) {
    // A silent server, given up on and tried again: the first sign-in call times out while the second
    // waits, and its time-out must not end the second attempt.
    session->setStatus(1, false, QString());
    pump(10000);
    session->setStatus(0, false, QString());
    session->setStatus(1, false, QString());
    ASSERT_EQ(net->count(QStringLiteral("auth/clientLogin")), 2);
    // Brings the time since the first call to requestTimeoutMs + 1, while the second call has
    // waited 10000 ms less. Only the first is past its limit, so any error seen here would come
    // from the abandoned attempt.
    pump(VAVSettings().requestTimeoutMs - 10000 + 1);
    EXPECT_TRUE(session->isConnecting());
    EXPECT_TRUE(events.errors.isEmpty());
    ASSERT_TRUE(net->reply(QStringLiteral("auth/clientLogin"), 200, loginData()));
    ASSERT_TRUE(net->reply(QStringLiteral("yav/startSession"), 200, startData()));
    ASSERT_TRUE(net->reply(QStringLiteral("presence/setState"), 200));
    EXPECT_TRUE(session->isConnected());
}

TEST_F(VavSession, WrongClockIsFixedOnceFromTheServersTime) {
    session->setStatus(1, false, QString());
    ASSERT_TRUE(net->reply(QStringLiteral("auth/clientLogin"), 200, loginData()));
    // The clock is not pumped in this test, so now stays exact and the timestamps below can be
    // compared for equality.
    const qint64 now = clock.clock.now().toSecsSinceEpoch();
    ASSERT_TRUE(
        net->reply(QStringLiteral("yav/startSession"), 400, {{QStringLiteral("ts"), now + 1000}}, 1015));
    // The skew is the server's time minus the local one: (now + 1000) - now = 1000. The repeated
    // startSession must carry the corrected ts, and the refusal that was mended is not reported.
    EXPECT_EQ(session->localTimeSkew(), 1000);
    const auto* again = net->pending(QStringLiteral("yav/startSession"));
    ASSERT_TRUE(again);
    EXPECT_EQ(FakeTransport::param(*again, QStringLiteral("ts")).toLongLong(), now + 1000);
    EXPECT_TRUE(events.startErrors.isEmpty());
    // The same refusal after the correction is final. The count of 2 below shows that no third
    // start was made, although the answer offers yet another time.
    ASSERT_TRUE(
        net->reply(QStringLiteral("yav/startSession"), 400, {{QStringLiteral("ts"), now + 2000}}, 1015));
    EXPECT_EQ(events.errors, QList<VAVConnectionError>{VAVConnectionError::CantConnect});
    EXPECT_EQ(events.startErrors, (QList<QPair<unsigned, unsigned>>{{400, 1015}}));
    EXPECT_EQ(net->count(QStringLiteral("yav/startSession")), 2);
}

TEST_F(VavSession, ForeignFetchAddressIsAnErrorNeverAFetch) {
    session->setStatus(1, false, QString());
    ASSERT_TRUE(net->reply(QStringLiteral("auth/clientLogin"), 200, loginData()));
    ASSERT_TRUE(net->reply(QStringLiteral("yav/startSession"), 200,
                           startData(QStringLiteral("http://evil.test/yav/fetchEvents?yavsid=S1"))));
    // Time is given for a poll to leave, so that the count of 0 means it was withheld and not
    // merely still to come.
    pump(2000);
    EXPECT_EQ(net->count(QStringLiteral("yav/fetchEvents")), 0);
    EXPECT_EQ(events.protocolErrors.size(), 1);
    EXPECT_EQ(events.errors, QList<VAVConnectionError>{VAVConnectionError::CantConnect});
    EXPECT_EQ(session->protocolStatusData().state, 0);
}

TEST_F(VavSession, RepeatedAndCutPollsLoseAndDoubleNothing) {
    goOnline();
    // Numbers 1 and 2 arrive and the next address asks from 3. The second answer repeats 2, so
    // only its number 4 brings a new text.
    const QJsonArray first = {event("im", 1, im("bob", "one", "m-1")),
                              event("im", 2, im("bob", "two", "m-2"))};
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 200, fetchData(first, 3)));
    pump(10);
    // The server sends 2 again (its acknowledgement was lost), then 3; a broken event in between.
    const QJsonArray second = {event("im", 2, im("bob", "two", "m-2")),
                               event("im", 3, QJsonObject{{QStringLiteral("source"), 5}}),
                               event("im", 4, im("bob", "three", "m-3"))};
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 200, fetchData(second, 5)));
    pump(10);
    // The address is copied out before this call is answered, to be compared with that of the
    // retry.
    const QString waitingUrl = net->pending(QStringLiteral("yav/fetchEvents"))->call.url;
    ASSERT_TRUE(net->replyRaw(QStringLiteral("yav/fetchEvents"), 0, {})); // cut
    EXPECT_TRUE(session->isConnected());
    // A cut poll is retried after 1000 ms: nothing yet at 999, and the request is there one
    // millisecond later.
    pump(999);
    EXPECT_FALSE(net->pending(QStringLiteral("yav/fetchEvents")));
    pump(1);
    const auto* retry = net->pending(QStringLiteral("yav/fetchEvents"));
    ASSERT_TRUE(retry);
    // Only the first two items of the query are compared, here yavsid=S1 and seqNum=5; those the
    // session adds after them may differ from one request to the next.
    EXPECT_EQ(QUrl(retry->call.url).query().section(QLatin1Char('&'), 0, 1),
              QUrl(waitingUrl).query().section(QLatin1Char('&'), 0, 1));
    EXPECT_TRUE(retry->call.url.contains(QLatin1String("seqNum=5")));
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 200,
                           fetchData({event("im", 5, im("bob", "four", "m-4"))}, 6)));
    QStringList texts;
    for (const auto& m : events.messages) {
        texts.append(m.text);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                  QStringLiteral("four")}));
    // The one protocol error is the event whose source is a number where an object belongs. It
    // costs neither the events beside it nor the connection.
    EXPECT_EQ(events.protocolErrors.size(), 1);
}

TEST_F(VavSession, AnAnswerIsAcknowledgedOnlyOnceItsMessagesAreOnDisk) {
    goOnline();
    // Leaves the messages unconfirmed, as if they were still being written, until the test calls
    // confirm on each receipt.
    events.holdReceipts = true;
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 200,
                           fetchData({event("im", 1, im("bob", "one", "m-1")),
                                      event("presence", 2, QJsonObject{{QStringLiteral("yavId"), "bob"}}),
                                      event("im", 3, im("bob", "two", "m-2"))},
                                     4)));
    // Two and not three, since the presence event between them is not a message.
    ASSERT_EQ(events.messages.size(), 2);
    // Polling with the answer's address would let the server drop both texts: the poll waits.
    pump(1999);
    EXPECT_FALSE(net->pending(QStringLiteral("yav/fetchEvents")));
    // Still not on disk after the wait: the previous address, and the repeats are not reported again.
    pump(1);
    const auto* again = net->pending(QStringLiteral("yav/fetchEvents"));
    ASSERT_TRUE(again);
    // The closing ampersand pins the whole number, so that seqNum=10 or 15 could not pass for 1.
    EXPECT_TRUE(again->call.url.contains(QLatin1String("seqNum=1&")));
    ASSERT_TRUE(net->reply(
        QStringLiteral("yav/fetchEvents"), 200,
        fetchData({event("im", 1, im("bob", "one", "m-1")), event("im", 3, im("bob", "two", "m-2")),
                   event("im", 4, im("bob", "three", "m-3"))},
                  5)));
    // Of the three events only number 4 is new. Numbers 1 and 3 were reported before and still
    // await their receipts, so they are not handed out a second time.
    ASSERT_EQ(events.messages.size(), 3);
    // Far longer than the 10 ms the answer asks for, so it is the open receipts that hold the poll
    // back.
    pump(100);
    EXPECT_FALSE(net->pending(QStringLiteral("yav/fetchEvents")));
    // Once all three are stored, the newest address is taken at once.
    for (int i = 0; i < 3; ++i) {
        events.messages[i].receipt->confirm();
        pump(0);
        // After the first and second receipt there must be no poll; the third releases it. Were
        // one message enough, the server could drop texts not yet stored.
        EXPECT_EQ(bool(net->pending(QStringLiteral("yav/fetchEvents"))), i == 2);
    }
    EXPECT_TRUE(
        net->pending(QStringLiteral("yav/fetchEvents"))->call.url.contains(QLatin1String("seqNum=5&")));
}

TEST_F(VavSession, MessageAnswersAndFailuresEachReportOnce) {
    goOnline();
    session->sendIM(
        new VAVOutgoingTextMessage(session.get(), QStringLiteral("bob"), QStringLiteral("a<b"), 0));
    const auto* sent = net->pending(QStringLiteral("im/sendIM"));
    ASSERT_TRUE(sent);
    // The text leaves escaped for markup: a<b is sent as a&lt;b.
    EXPECT_EQ(FakeTransport::param(*sent, QStringLiteral("message")), QStringLiteral("a&lt;b"));
    // The number sent as r is the one the answer is reported under, so it is read from the request
    // before that is answered.
    const int number = FakeTransport::param(*sent, QStringLiteral("r")).toInt();
    ASSERT_TRUE(
        net->reply(QStringLiteral("im/sendIM"), 200, {{QStringLiteral("msgId"), QStringLiteral("m-1")}}));
    session->sendIM(new VAVOutgoingTextMessage(session.get(), QStringLiteral("bob"), QStringLiteral("x"), 0));
    // A silent server: the request's own time-out ends it, exactly once.
    pump(30000);
    // The second, longer wait would bring out a late repeat of the report. The list must still
    // hold two entries: 200 for the first message and 503 for the one that timed out.
    pump(60000);
    ASSERT_EQ(events.acks.size(), 2);
    EXPECT_EQ(events.acks[0], qMakePair(number, 200));
    EXPECT_EQ(events.acks[1].second, 503);
    EXPECT_NE(events.acks[1].first, number);
}

TEST_F(VavSession, EditsWaitForTheSessionAndSurviveARestart) {
    session->setStatus(1, false, QString());
    session->addBuddy(QStringLiteral("bob"), QStringLiteral("Friends"), QString(), 77);
    EXPECT_EQ(net->count(QStringLiteral("buddylist/addBuddy")), 0);
    // Taken while the first session still exists, since make destroys it. The new session gets an
    // empty store, so the edit survives only in these bytes.
    const QByteArray stored = session->pendingRequestsData();

    make();
    session->restorePendingRequests(stored);
    // Restoring must also move the counter past the restored number; a new request numbered 77
    // could not be told from the old one when answers are reported.
    EXPECT_GT(session->nextRequestNumber(), 77);
    goOnline();
    const auto* add = net->pending(QStringLiteral("buddylist/addBuddy"));
    ASSERT_TRUE(add);
    // The edit goes out under its original number, so the answer reaches whoever asked for 77
    // before the restart.
    EXPECT_EQ(FakeTransport::param(*add, QStringLiteral("r")), QStringLiteral("77"));
    EXPECT_EQ(FakeTransport::param(*add, QStringLiteral("preAuthorized")), QStringLiteral("1"));
    ASSERT_TRUE(net->reply(QStringLiteral("buddylist/addBuddy"), 200));
    EXPECT_EQ(events.editAnswers, (QList<QPair<int, int>>{{77, 200}}));
}

TEST_F(VavSession, ANewLoginForgetsThePreviousAccountsTokens) {
    auto store = makeMemoryStore();
    // Ownership passes to the session in make, and this pointer serves to look into the store
    // afterwards. It is valid while that session lives, so make must not be called again in this
    // test.
    VAVStore* kept = store.get();
    make(std::move(store));
    goOnline();
    // Shows that a token really was stored; without this the checks for emptiness below would
    // prove nothing.
    EXPECT_FALSE(kept->value(VAVKeys::kAuthToken).isEmpty());
    session->setStatus(0, false, QString());
    session->setLoginData(QStringLiteral("bob"), QStringLiteral("bob-pass"));
    EXPECT_TRUE(session->authToken().isEmpty());
    EXPECT_TRUE(session->sessionId().isEmpty());
    EXPECT_TRUE(kept->value(VAVKeys::kAuthToken).isEmpty());
    EXPECT_TRUE(kept->value(VAVKeys::kSessionId).isEmpty());
    session->setStatus(1, false, QString());
    // The request for clientLogin shows that the session did not try to start with alice's token,
    // and its name parameter that the new login is in use.
    EXPECT_EQ(FakeTransport::param(*net->pending(QStringLiteral("auth/clientLogin")), QStringLiteral("s")),
              QStringLiteral("bob"));
}

TEST_F(VavSession, StoredSessionIsResumedAndAGoneOneStartsAnew) {
    auto store = makeMemoryStore();
    // These values must be in the store before make hands it over. They also have to outlast the
    // setLoginData call that make performs, unlike the tokens of a running session whose login
    // changes.
    store->setValue(VAVKeys::kAuthToken, QStringLiteral("T1"));
    store->setValue(VAVKeys::kSessionKey, QStringLiteral("K"));
    store->setValue(VAVKeys::kSessionId, QStringLiteral("S1"));
    store->setValue(VAVKeys::kFetchUrl, fetchUrl(9));
    make(std::move(store));
    session->setStatus(1, false, QString());
    EXPECT_EQ(net->count(QStringLiteral("auth/clientLogin")), 0);
    const auto* resume = net->pending(QStringLiteral("yav/fetchEvents"));
    ASSERT_TRUE(resume);
    // Polling goes on from the stored number 9, with neither a login nor a startSession before it.
    // Only the beginning is compared, because the session appends its own parameters.
    EXPECT_TRUE(resume->call.url.startsWith(fetchUrl(9)));
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 200, fetchData({}, 9)));
    EXPECT_EQ(events.restored, 1);
    // A resumed session has no startSession answer to draw on, so after the first good poll it
    // asks for presence and sets its state, and is connected once the latter is answered.
    EXPECT_TRUE(net->pending(QStringLiteral("presence/get")));
    ASSERT_TRUE(net->reply(QStringLiteral("presence/setState"), 200));
    EXPECT_TRUE(session->isConnected());

    // The server forgot the session while the app was away.
    pump(20);
    // 440 means the session is gone but not the token, so a new startSession follows without
    // another clientLogin.
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 440));
    EXPECT_TRUE(net->pending(QStringLiteral("yav/startSession")));
    EXPECT_EQ(net->count(QStringLiteral("auth/clientLogin")), 0);
}

// A message over its bound is left out of its answer and said once, the events beside it arrive, and
// the answer's address is taken as usual, so the server lets the message go; a repeat of the answer says
// nothing again.
TEST_F(VavSession, AMessageOverItsBoundIsLeftOutOnceAndTheFetchGoesOn) {
    goOnline();
    // 8 << 20 is 8388608, so this text of 8388609 characters is one over. It is a QString, which
    // im cannot take, so the event is written out by hand below.
    const QString poison((8 << 20) + 1, QLatin1Char('p')); // over the bound of a message
    const QJsonObject answer =
        fetchData({event("im", 1, im("bob", "before", "m-1")),
                   event("im", 2,
                         {{QStringLiteral("source"), QJsonObject{{QStringLiteral("yavId"), "mallory"}}},
                          {QStringLiteral("message"), poison},
                          {QStringLiteral("msgId"), QStringLiteral("m-2")}}),
                   event("im", 3, im("bob", "after", "m-3"))},
                  4);
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 200, answer));
    ASSERT_EQ(events.messages.size(), 2);
    EXPECT_EQ(events.messages[0].text, QStringLiteral("before"));
    EXPECT_EQ(events.messages[1].text, QStringLiteral("after"));
    ASSERT_EQ(events.protocolErrors.size(), 1);
    EXPECT_TRUE(events.protocolErrors[0].contains(QLatin1String("an im event of")));
    // The report names the sender and the event's number, enough to find the message without its
    // text.
    EXPECT_TRUE(events.protocolErrors[0].contains(QLatin1String("from mallory (number 2)")));
    pump(10);
    const auto* next = net->pending(QStringLiteral("yav/fetchEvents"));
    ASSERT_TRUE(next);
    // The address asks from 4, past the event left out. Staying at an older number would bring the
    // same oversized message with every poll.
    EXPECT_TRUE(next->call.url.contains(QLatin1String("seqNum=4&")));
    // A server that repeats itself anyway.
    ASSERT_TRUE(net->reply(QStringLiteral("yav/fetchEvents"), 200, answer));
    EXPECT_EQ(events.messages.size(), 2);
    EXPECT_EQ(events.protocolErrors.size(), 1);
    EXPECT_TRUE(session->isConnected());
}
