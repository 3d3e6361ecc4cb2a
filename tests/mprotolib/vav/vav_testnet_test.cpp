// The UVO session against the loopback server over the core's HTTP client: sign-in, buddy list,
// messages both ways and kept for an offline member, the echo contact, and resuming after a restart.
#include "mprotolib/vav/vavsession.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/mprotolib/vav/vavtestclient.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace MPL;
using tivra::test::waitUntil;

namespace {

using vavtest::Client;

class VavTestnet : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }
    testnet::uvo::UvoServer server;
};

} // namespace

TEST_F(VavTestnet, TwoAccountsTalkAndTheEchoContactAnswers) {
    Client alice(server, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    Client bob(server, QStringLiteral("bob"), QStringLiteral("bob-pass"));
    ASSERT_TRUE(alice.goOnline());
    ASSERT_TRUE(bob.goOnline());
    ASSERT_TRUE(waitUntil([&] { return !alice.events.lists.isEmpty(); }));
    QStringList buddies;
    for (const auto& b : alice.events.lists.first().first().buddies) {
        buddies.append(b.yavId);
    }
    EXPECT_EQ(buddies, (QStringList{QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("echo")}));

    alice.send(QStringLiteral("bob"), QStringLiteral("привет <b>&"));
    bob.send(QStringLiteral("alice"), QStringLiteral("hi"));
    alice.send(QStringLiteral("echo"), QStringLiteral("ping"));
    ASSERT_TRUE(waitUntil([&] { return bob.texts().size() == 1 && alice.texts().size() == 2; }));
    EXPECT_EQ(bob.texts(), QStringList{QStringLiteral("alice:привет <b>&")});
    EXPECT_TRUE(alice.texts().contains(QStringLiteral("bob:hi")));
    EXPECT_TRUE(alice.texts().contains(QStringLiteral("echo:echo: ping")));
    ASSERT_TRUE(waitUntil([&] { return alice.events.acks.size() == 2; }));
    for (const auto& ack : alice.events.acks) {
        EXPECT_EQ(ack.second, 200);
    }
}

TEST_F(VavTestnet, OfflineMessagesArriveOnceAtTheNextStartAndASessionResumes) {
    auto bobStore = std::shared_ptr<VAVStore>(makeMemoryStore());
    {
        Client alice(server, QStringLiteral("alice"), QStringLiteral("alice-pass"));
        ASSERT_TRUE(alice.goOnline());
        alice.send(QStringLiteral("bob"), QStringLiteral("while you were out"));
        ASSERT_TRUE(waitUntil([&] { return server.offlineCount(QStringLiteral("bob")) == 1; }));
    }
    QString sessionId;
    {
        Client bob(server, QStringLiteral("bob"), QStringLiteral("bob-pass"), bobStore);
        ASSERT_TRUE(bob.goOnline());
        ASSERT_TRUE(waitUntil([&] { return bob.texts().size() == 1; }));
        EXPECT_TRUE(bob.events.messages.first().offline);
        sessionId = bob.session->sessionId();
        // The app quits without ending the session; a message arrives meanwhile.
    }
    server.injectMessage(QStringLiteral("carol"), QStringLiteral("bob"), QStringLiteral("later"));
    Client again(server, QStringLiteral("bob"), QStringLiteral("bob-pass"), bobStore);
    ASSERT_TRUE(again.goOnline());
    EXPECT_EQ(again.session->sessionId(), sessionId);
    EXPECT_EQ(again.events.restored, 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("auth/clientLogin")), 2); // alice once, bob once
    ASSERT_TRUE(waitUntil([&] { return again.texts().contains(QStringLiteral("carol:later")); }));
    EXPECT_FALSE(again.texts().contains(QStringLiteral("alice:while you were out")));
}

TEST_F(VavTestnet, WrongPasswordAndRateLimitEndAsRefusals) {
    Client wrong(server, QStringLiteral("alice"), QStringLiteral("nope"));
    EXPECT_FALSE(wrong.goOnline());
    EXPECT_EQ(wrong.events.errors, QList<VAVConnectionError>{VAVConnectionError::WrongData});
    EXPECT_TRUE(wrong.session->protocolStatusData().invalidLogin);
    server.setLoginRateLimited(true);
    Client limited(server, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    EXPECT_FALSE(limited.goOnline());
    EXPECT_EQ(limited.events.errors, QList<VAVConnectionError>{VAVConnectionError::RateLimited});
    EXPECT_TRUE(limited.session->protocolStatusData().refused);
}

namespace {
struct Peer : vavtest::Recorder {
    QList<MPL::VAVVoipEvent> calls;
    QList<QPair<QString, int>> typing;
    QStringList added;
    IMUdpMediaConfig session;
    void handleVoipEvent(MPL::VAVInterface*, const MPL::VAVVoipEvent& e) override { calls.append(e); }
    void handleVoipSession(MPL::VAVInterface*, int status, const IMUdpMediaConfig& c) override {
        if (status == 200) {
            session = c;
        }
    }
    void handleTyping(MPL::VAVInterface*, const QString& id, int status) override {
        typing.append({id, status});
    }
    void handleUserAddedToBuddyList(MPL::VAVInterface*, const QString& id, const QString&, const QString& msg,
                                    bool authRequested) override {
        added.append(QStringLiteral("%1:%2:%3").arg(id, msg).arg(authRequested));
    }
};
} // namespace

TEST_F(VavTestnet, TypingAuthorizationAndCallSignallingReachThePeer) {
    Peer alice, bob;
    auto a = vavtest::signIn(server, &alice, QStringLiteral("alice"));
    auto b = vavtest::signIn(server, &bob, QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] { return a->isConnected() && b->isConnected(); }));

    a->setTyping(QStringLiteral("bob"), 2);
    a->requestAuthorization(QStringLiteral("bob"), QStringLiteral("let me in & see"));
    a->requestVoiceSession(QStringLiteral("bob"), 1);
    ASSERT_TRUE(waitUntil([&] { return !alice.session.sessionId.isEmpty(); }));
    EXPECT_FALSE(alice.session.corrupted());
    ASSERT_TRUE(
        waitUntil([&] { return !bob.calls.isEmpty() && !bob.typing.isEmpty() && !bob.added.isEmpty(); }));
    EXPECT_EQ(bob.typing.first(), qMakePair(QStringLiteral("alice"), 2));
    EXPECT_EQ(bob.added.first(), QStringLiteral("alice:let me in & see:1"));
    const MPL::VAVVoipEvent invite = bob.calls.first();
    EXPECT_EQ(invite.kind, QStringLiteral("invite"));
    EXPECT_EQ(invite.config.sessionId, alice.session.sessionId);
    EXPECT_EQ(invite.config.peer, QStringLiteral("alice"));
    EXPECT_TRUE(invite.video);

    b->authorizeUserWithRequest(QStringLiteral("alice"), true, 900);
    b->sendWebrtcSignallingData(invite.config, R"({"sdp":"v=0 a=b&c"})");
    b->sendWebrtcAccept(invite.config);
    ASSERT_TRUE(waitUntil([&] { return alice.calls.size() == 2; }));
    EXPECT_EQ(alice.calls[0].kind, QStringLiteral("signal"));
    EXPECT_EQ(alice.calls[0].data, QByteArray(R"({"sdp":"v=0 a=b&c"})"));
    EXPECT_EQ(alice.calls[1].kind, QStringLiteral("accept"));
}

namespace {
struct Services : vavtest::Recorder {
    QList<QPair<int, int>> answers;
    MPL::VAVSocialNetworksList list;
    void handleSocialNetworkConnectionStateChanged(MPL::VAVInterface*, int n, int status) override {
        answers.append({n, status});
    }
    void handleSocialNetworkAutoLoginChanged(MPL::VAVInterface*, int n, int status) override {
        answers.append({n, status});
    }
    void handleServices(MPL::VAVInterface*, const MPL::VAVSocialNetworksList& l) override { list = l; }
};
} // namespace

TEST_F(VavTestnet, SignedServiceRequestsChangeTheListedNetworks) {
    Services events;
    const auto session = vavtest::signIn(server, &events, QStringLiteral("carol"));
    ASSERT_TRUE(waitUntil([&] { return session->isConnected(); }));
    VAVSocialNetworkInfo vk;
    vk.name = QStringLiteral("vk");
    vk.listed = true;
    session->setSocialNetworkConnection(vk, true, 61);
    session->setSocialNetworkAutoLogin(vk, true, 62);
    ASSERT_TRUE(waitUntil([&] { return events.answers.size() == 2 && events.list.networks.size() == 1; }));
    for (const auto& answer : events.answers) {
        EXPECT_EQ(answer.second, 200) << answer.first;
    }
    ASSERT_TRUE(waitUntil([&] {
        const auto info = events.list.infoByName(QStringLiteral("vk"));
        return info && info->connected && info->autoLogin;
    }));
}

TEST_F(VavTestnet, ACutPollIsRepeatedAndLosesAndDoublesNothing) {
    Client alice(server, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    ASSERT_TRUE(alice.goOnline());
    ASSERT_TRUE(waitUntil([&] { return !alice.events.lists.isEmpty(); }));
    server.setFault(testnet::Fault::Cut);
    // The waiting poll carries the first message; the next one is cut.
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("one"));
    ASSERT_TRUE(waitUntil([&] { return server.cutCount() > 0; }));
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("two"));
    server.setFault(testnet::Fault::None);
    ASSERT_TRUE(waitUntil([&] { return alice.texts().size() >= 2; }));
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return alice.texts().size() >= 3; }));
    EXPECT_EQ(alice.texts(), (QStringList{QStringLiteral("bob:one"), QStringLiteral("bob:two"),
                                          QStringLiteral("bob:three")}));
    EXPECT_TRUE(alice.session->isConnected());
    EXPECT_TRUE(alice.events.errors.isEmpty());
}

// A fetch whose body never ends is stopped at the fetch's cap, and the session goes on once the server
// is sane again: nothing buffers what a hostile server sends without end.
TEST_F(VavTestnet, AnEndlessFetchIsStoppedAtItsCap) {
    Client alice(server, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    ASSERT_TRUE(alice.goOnline());
    ASSERT_TRUE(waitUntil([&] { return !alice.events.lists.isEmpty(); }));
    // Far past the cap, yet a bound that a client without one survives on a shared machine.
    server.setEndlessFetchBound(512LL << 20);
    server.setFault(testnet::Fault::EndlessFetch);
    // The next fetches meet the endless answer, and the second failed fetch in a row loses the
    // connection; the message waits on the server.
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("one"));
    ASSERT_TRUE(waitUntil([&] { return !alice.events.errors.isEmpty(); }, 60000));
    server.setFault(testnet::Fault::None);
    EXPECT_EQ(alice.events.errors.last(), MPL::VAVConnectionError::Lost);
    EXPECT_EQ(server.endlessFetchCount(), 2);
    // Each one past its cap by no more than what the kernel's buffers on both sides hold.
    EXPECT_LT(server.endlessBytesSent(),
              server.endlessFetchCount() * (MPL::VAVSettings().maxFetchBytes + (24LL << 20)));
    // Back online, nothing is lost.
    ASSERT_TRUE(alice.goOnline());
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("two"));
    ASSERT_TRUE(waitUntil([&] { return alice.texts().contains(QStringLiteral("bob:two")); }, 60000));
    EXPECT_TRUE(alice.texts().contains(QStringLiteral("bob:one")));
}

// A poison message, larger than a whole fetch may be, is left out as it passes: the texts around it
// arrive, the connection holds, and the server is not asked for it again.
TEST_F(VavTestnet, APoisonMessageIsLeftOutAndTheFetchGoesOn) {
    Client alice(server, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    ASSERT_TRUE(alice.goOnline());
    ASSERT_TRUE(waitUntil([&] { return !alice.events.lists.isEmpty(); }));
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("before"));
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"),
                         QString(int(MPL::VAVSettings().maxFetchBytes + (8 << 20)), QLatin1Char('p')));
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("after"));
    ASSERT_TRUE(waitUntil([&] { return alice.texts().contains(QStringLiteral("bob:after")); }, 60000));
    EXPECT_EQ(alice.texts(), (QStringList{QStringLiteral("bob:before"), QStringLiteral("bob:after")}));
    const int fetches = server.requestCount(QStringLiteral("yav/fetchEvents"));
    server.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("later"));
    ASSERT_TRUE(waitUntil([&] { return alice.texts().contains(QStringLiteral("bob:later")); }, 60000));
    EXPECT_LE(server.requestCount(QStringLiteral("yav/fetchEvents")), fetches + 2);
    EXPECT_EQ(alice.events.protocolErrors.size(), 1);
    EXPECT_TRUE(alice.events.errors.isEmpty());
    EXPECT_TRUE(alice.session->isConnected());
}

namespace {
struct Directory : vavtest::Recorder {
    QMap<int, QStringList> found; // request number -> yavIds
    QMap<int, MPL::VAVContactInfoData> cards;
    void handleSearchMembers(MPL::VAVInterface*, int n, int status,
                             const QList<MPL::VAVContactInfoData>& r) override {
        QStringList ids;
        for (const auto& info : r) {
            ids.append(info.yavId);
        }
        found[n] = status == 200 ? ids : QStringList{QString::number(status)};
    }
    void handleContactInfo(MPL::VAVInterface*, int n, int status,
                           const MPL::VAVContactInfoData& info) override {
        if (status == 200) {
            cards[n] = info;
        }
    }
};
} // namespace

TEST_F(VavTestnet, DirectorySearchAndCardsWithEveryPairHolding) {
    Directory events;
    const auto session = vavtest::signIn(server, &events, QStringLiteral("carol"));
    ASSERT_TRUE(waitUntil([&] { return session->isConnected(); }));
    session->searchMembers({{QStringLiteral("keyword"), QStringLiteral("BO")}}, 70);
    session->searchMembers({{QStringLiteral("gender"), QStringLiteral("female")},
                            {QStringLiteral("age"), QStringLiteral("18-99")}},
                           71);
    session->searchMembers({{QStringLiteral("firstName"), QStringLiteral("Алиса, & =")}}, 72);
    session->requestContactInfo(QStringLiteral("alice"), 73);
    ASSERT_TRUE(waitUntil([&] { return events.found.size() == 3 && events.cards.size() == 1; }));
    EXPECT_EQ(events.found.value(70), QStringList{QStringLiteral("bob")});
    EXPECT_EQ(events.found.value(71), QStringList{QStringLiteral("alice")});
    EXPECT_TRUE(events.found.value(72).isEmpty());
    const MPL::VAVContactInfoData alice = events.cards.value(73);
    EXPECT_EQ(alice.firstName, QStringLiteral("Алиса"));
    EXPECT_EQ(alice.gender, 2);
    EXPECT_EQ(alice.homeAddress.value(QStringLiteral("city")), QStringLiteral("Москва"));
}

// A file link travels as the file's u-link code and reaches the peer as the file host's link; anything
// else sent as a file link is refused and reaches no one.
TEST_F(VavTestnet, AFileLinkCarriesItsULinkCodeAndReachesThePeerAsTheFilesLink) {
    Client alice(server, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    Client bob(server, QStringLiteral("bob"), QStringLiteral("bob-pass"));
    ASSERT_TRUE(alice.goOnline());
    ASSERT_TRUE(bob.goOnline());
    const auto sendLink = [&](const QString& text) {
        auto* message =
            new VAVOutgoingTextMessage(alice.session.get(), QStringLiteral("bob"), text, kVAVFileLink);
        const int number = message->requestNumber;
        alice.session->sendIM(message);
        return number;
    };
    const int good = sendLink(QStringLiteral("Ab12_-x"));
    const int bad = sendLink(QStringLiteral("http://files.uvo.test/files/get?fileId=Ab12"));
    const auto status = [&](int number) {
        for (const auto& ack : alice.events.acks) {
            if (ack.first == number) {
                return ack.second;
            }
        }
        return 0;
    };
    ASSERT_TRUE(waitUntil([&] { return status(good) != 0 && status(bad) != 0 && !bob.texts().isEmpty(); }));
    EXPECT_EQ(status(good), 200);
    EXPECT_EQ(status(bad), 400);
    EXPECT_EQ(bob.texts(), QStringList{QStringLiteral("alice:") +
                                       testnet::uvo::UvoServer::fileLinkText(QStringLiteral("Ab12_-x"))});
    ASSERT_EQ(server.fileLinks().size(), 1);
    EXPECT_EQ(server.fileLinks().first().from, QStringLiteral("alice"));
    EXPECT_EQ(server.fileLinks().first().to, QStringLiteral("bob"));
    EXPECT_EQ(server.fileLinks().first().code, QStringLiteral("Ab12_-x"));
}
