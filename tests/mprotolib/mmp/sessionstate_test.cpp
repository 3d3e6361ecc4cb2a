// A KVIM profile whose session runs on a thread of its own, driven by a loopback peer on the test's
// thread, as the app's screens read it: the connection state is answered at once while the session's
// thread is busy, and is right as soon as an event about a change arrives (connect, log in, log out,
// refused login).
#include "kvimtestsupport.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/improfileslib/profileloggingobserver.h"
#include "mprotolib/mmp/connectioninfoobserver.h"
#include "mprotolib/mmp/mmpprotocol.h"
#include "tests/mprotolib/heldthread.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace kvimtest;
using MPL::MMPSessionState;
using tivra::test::waitUntil;

namespace MPL {
void PrintTo(const MMPSessionState& s, std::ostream* os) {
    *os << "{connected " << s.connectedToHost << ", connecting " << s.connecting << ", status "
        << s.protocol.status << ", performing " << s.protocol.performing << ", reason " << s.protocol.reason
        << ", invalidLogin " << s.protocol.invalidLogin << ", logout " << s.protocol.logout
        << ", rateLimited " << s.protocol.rateLimited << "}";
}
} // namespace MPL

namespace {

// Every app-facing event about the session, each with the state read on this thread when it arrived.
struct Heard : StatusReachibilityObserver,
               ConnectionInfoObserver,
               MMPProfileNotifies,
               ProfileLoggingObserver {
    MMPProfile* profile = nullptr;
    QList<std::pair<QString, MMPSessionState>> events;

    void note(const QString& what) { events.append({what, profile->sessionState()}); }
    void handleProtocolStatusChanged(IIMProfile*) override { note("status"); }
    void handleConnectingInfo(IIMProfile*, QString, unsigned code, unsigned, unsigned, unsigned) override {
        note(QString("info %1").arg(code));
    }
    void handleLoginSuccess(IMMPProfile*) override { note("loginSuccess"); }
    void handleLoginRejected(IMMPProfile*, QMString) override { note("loginRejected"); }
    void handleLogout(IMMPProfile*, int reason) override { note(QString("logout %1").arg(reason)); }
    void handleProfileLoggedIn(IIMProfile*, unsigned) override { note("loggedIn"); }
    void handleProfileLostConnection(IIMProfile*, unsigned) override { note("lost"); }

    // The state read when `what` arrived, the first time after `after` (another event at or after `from`).
    std::optional<MMPSessionState> at(const QString& what, qsizetype from, const QString& after = {}) const {
        bool seen = after.isEmpty();
        for (qsizetype i = from; i < events.size(); ++i) {
            if (seen && events[i].first == what)
                return events[i].second;
            seen = seen || events[i].first == after;
        }
        return std::nullopt;
    }
};

class SessionStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        IMProfilesManager::setStorageDirectory(dir.path());
        MPL::MMPProtocol::install();
        mpl = QMThreadsPool::instance()->thread(QStringLiteral("sessionStateMpl"));
        profile = new MMPProfile(IMProfilesManager::instance()->mmpFactory(), mpl);
        profile->setLoginData(QStringLiteral("user@example.test"), QStringLiteral("secret"));
        heard.profile = profile;
    }
    void TearDown() override {
        delete profile;
        MMPProfile::setSessionMaker({});
        IMProfilesManager::setStorageDirectory({});
    }

    // The session's own answer, asked on its thread.
    MMPSessionState truth() {
        MMPSessionState s;
        mpl->call([&] { s = profile->sessionState(); });
        return s;
    }

    // The next packet of `type` the client sent, skipping others.
    static Sent awaitPacket(Peer& peer, quint32 type) {
        std::optional<Sent> found;
        const bool got = waitUntil([&] {
            for (const Sent& s : peer.pending()) {
                if (!found && s.type == type)
                    found = s;
            }
            return found.has_value();
        });
        EXPECT_TRUE(got) << std::hex << "no packet 0x" << type;
        return found.value_or(Sent{});
    }

    // Waits for the last event of a step, then checks what was read when it arrived and what a read
    // answers while the session's thread is held: both the session's own state.
    MMPSessionState settled(const char* step, const QString& what, qsizetype from,
                            const QString& after = {}) {
        EXPECT_TRUE(waitUntil([&] { return heard.at(what, from, after).has_value(); })) << step;
        const MMPSessionState own = truth();
        EXPECT_EQ(heard.at(what, from, after).value_or(MMPSessionState{}), own) << step;
        const std::optional<MMPSessionState> held =
            tivra::test::answerWhileHeld(mpl, [this] { return profile->sessionState(); });
        EXPECT_TRUE(held.has_value()) << step << ": the read waited for the session's thread";
        if (held) {
            EXPECT_EQ(*held, own) << step;
        }
        return own;
    }

    QTemporaryDir dir;
    QMEmbeddedThread* mpl = nullptr;
    MMPProfile* profile = nullptr;
    Heard heard;
};

} // namespace

TEST_F(SessionStateTest, OtherThreadsReadTheStateAtOnceAndRightAfterEachChange) {
    Peer peer;
    profile->setServer(QStringLiteral("127.0.0.1"), peer.port(), true);
    qsizetype from = heard.events.size();
    profile->setStatus(1, false, {}, {});
    ASSERT_TRUE(peer.waitConnected());
    const Sent hello = peer.expect(0x1001);
    MMPSessionState s = settled("connect", "info 3", from);
    EXPECT_TRUE(s.connecting);
    EXPECT_FALSE(s.connectedToHost);
    EXPECT_EQ(s.protocol.status, 1u);
    EXPECT_TRUE(s.protocol.performing);
    EXPECT_EQ(profile->status(), 0u);

    from = heard.events.size();
    peer.send(0x1002, Body().ul(60), hello.seq);
    peer.send(0x1088, {}, awaitPacket(peer, 0x1089).seq);
    peer.send(0x1004, {}, awaitPacket(peer, 0x1078).seq);
    s = settled("log in", "loggedIn", from);
    EXPECT_TRUE(s.connectedToHost);
    EXPECT_FALSE(s.connecting);
    EXPECT_TRUE(s.protocol.performing); // until the list is in
    EXPECT_EQ(profile->status(), 1u);

    from = heard.events.size();
    peer.send(0x1037, contactList({"G"}, {}));
    s = settled("list", "status", from, "info 9");
    EXPECT_TRUE(s.connectedToHost);
    EXPECT_EQ(s.protocol.status, 1u);
    EXPECT_FALSE(s.protocol.performing);

    from = heard.events.size();
    profile->setStatus(0, false, {}, {});
    peer.send(0x1013, Body().ul(0), awaitPacket(peer, 0x1013).seq);
    s = settled("log out", "logout 0", from);
    EXPECT_FALSE(s.connectedToHost);
    EXPECT_FALSE(s.connecting);
    EXPECT_EQ(s.protocol.status, 0u);
    EXPECT_FALSE(s.protocol.performing);
    EXPECT_EQ(profile->status(), 0u);

    Peer second;
    profile->setServer(QStringLiteral("127.0.0.1"), second.port(), true);
    from = heard.events.size();
    profile->setStatus(1, false, {}, {});
    ASSERT_TRUE(second.waitConnected());
    second.send(0x1002, Body().ul(60), second.expect(0x1001).seq);
    second.send(0x1088, {}, awaitPacket(second, 0x1089).seq);
    second.send(0x1005, Body().lps("Invalid password"), awaitPacket(second, 0x1078).seq);
    s = settled("refused", "lost", from, "loginRejected");
    EXPECT_FALSE(s.connectedToHost);
    EXPECT_FALSE(s.connecting);
    EXPECT_EQ(s.protocol.status, 0u);
    EXPECT_FALSE(s.protocol.performing);
    EXPECT_TRUE(s.protocol.invalidLogin);
}

TEST(MMPSessionStateWord, EveryFieldSurvivesTheWord) {
    MMPSessionState all;
    all.connectedToHost = all.connecting = true;
    all.protocol = {1, true, quint32(MPL::MMPStatusReason::RateLimited), true, true, true};
    const MMPSessionState cases[] = {{},
                                     all,
                                     {false, true, {0, false, 2, true, false, false}},
                                     {true, false, {1, false, 5, false, true, false}}};
    for (const MMPSessionState& c : cases) {
        MPL::MMPPublishedSessionState cell;
        cell.store(c);
        EXPECT_EQ(cell.load(), c);
    }
    EXPECT_EQ(MPL::MMPPublishedSessionState().load(), MMPSessionState{});
}
