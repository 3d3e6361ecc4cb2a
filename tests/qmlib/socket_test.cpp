/*
 * Runs QMSocket against a real QTcpServer on the loopback address and checks what its observer is
 * told, in which order and how often. The fixture's server accepts the connection and hands it to
 * onPeer, which plays the remote side, while Events records what the socket reports. Everything
 * runs on one thread, so nothing arrives until waitUntil or drainEvents lets events through. Hooks
 * such as onPeer and onConnected therefore have to be set before that first wait.
 */
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/net/qmsocket.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

using tivra::test::waitUntil;

namespace {

// Keeps the reports in order in log and can run a hook from inside a connect or disconnect report,
// which lets a test call back into the socket at that moment.
struct Events : QMSocketObserver {
    void socketConnected() override {
        log << "connected";
        if (onConnected)
            onConnected();
    }
    void socketDisconnected() override {
        log << "disconnected";
        ++disconnects;
        if (onDisconnected)
            onDisconnected();
    }
    void socketDataReceived(QByteArray data) override {
        // Consecutive data reports collapse into one entry, because the number of chunks depends
        // on timing. Tests can then compare the whole log exactly.
        if (log.isEmpty() || log.last() != "data")
            log << "data";
        maxChunk = std::max<qsizetype>(maxChunk, data.size());
        received += data;
    }
    QStringList log;
    QByteArray received;
    qsizetype maxChunk = 0;
    int disconnects = 0;
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
};

// Lets late duplicate notifications arrive, if there were any, before a test counts them.
void drainEvents() {
    // Handling one event may post another, so a single pass could miss a late report.
    // processEvents does not wait when the queue is empty, so the loop stays short.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { fromClient += peer->readAll(); });
            if (onPeer)
                onPeer(peer);
        });
        socket.reset(QMSocket::create());
        socket->observer = &events;
    }
    QTcpServer server;
    // The server owns the accepted socket. QPointer turns null when that socket is deleted, so a
    // late callback can test it first.
    QPointer<QTcpSocket> peer;
    QByteArray fromClient;
    std::function<void(QTcpSocket*)> onPeer;
    std::unique_ptr<QMSocket> socket;
    Events events;
};

} // namespace

TEST_F(SocketTest, ExchangesBytesAndDeliversBigRepliesInChunks) {
    // Not buffered for later: fromClient must end up as exactly "hello", with none of this text
    // before it.
    socket->write("dropped before the connection opens");
    events.onConnected = [this] { socket->write("hello"); };
    onPeer = [](QTcpSocket* p) { p->write(QByteArray(20000, 'z')); };
    socket->connectToHost("127.0.0.1", server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 20000 && fromClient == "hello"; }));
    EXPECT_TRUE(socket->isConnected());
    // With at most 8192 bytes per report, the 20000 bytes need at least three of them.
    EXPECT_LE(events.maxChunk, 8192);

    socket->disconnectFromHost();
    EXPECT_FALSE(socket->isConnected());
    socket->disconnectFromHost(); // reported on every call
    drainEvents();
    EXPECT_EQ(events.disconnects, 2);
}

TEST_F(SocketTest, RefusedConnectionIsReportedOnce) {
    // The port must be read before close, as a closed server reports 0. Afterwards nobody listens
    // on it and the connection is refused.
    const quint16 port = server.serverPort();
    server.close();
    socket->connectToHost("127.0.0.1", port);
    ASSERT_TRUE(waitUntil([&] { return events.disconnects > 0; }));
    drainEvents();
    EXPECT_EQ(events.log, QStringList{"disconnected"});
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(SocketTest, ConnectionCutByThePeerDeliversItsBytesThenReportsOnce) {
    onPeer = [](QTcpSocket* p) {
        p->write(QByteArray(30000, 'c'));
        // QTcpSocket sends its pending bytes before it closes, so all 30000 are on their way. The
        // client must deliver them before it reports the disconnect.
        p->disconnectFromHost();
    };
    socket->connectToHost("localhost", server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return events.disconnects > 0; }));
    drainEvents();
    EXPECT_EQ(events.received.size(), 30000);
    EXPECT_EQ(events.log, QStringList({"connected", "data", "disconnected"}));
}

TEST_F(SocketTest, SlowPeerIsReadAsItTrickles) {
    int sent = 0;
    std::function<void()> trickle;
    QObject context;
    // Sends one digit per call and schedules itself again after 20 ms. Once 0 to 4 are out, the
    // next call closes the connection.
    trickle = [&] {
        if (!peer)
            return;
        if (sent == 5) {
            peer->disconnectFromHost();
            return;
        }
        peer->write(QByteArray::number(sent++));
        platform::Clock::instance().callAfter(20, &context, trickle);
    };
    onPeer = [&](QTcpSocket*) { trickle(); };
    socket->connectToHost("127.0.0.1", server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return events.disconnects > 0; }));
    drainEvents();
    EXPECT_EQ(events.received, QByteArray("01234"));
    EXPECT_EQ(events.disconnects, 1);
}

TEST_F(SocketTest, ImmediateFailureIsReportedAfterTheCall) {
    socket->connectToHost("", 5);
    // Even a failure known at once must not reach the observer from inside connectToHost. The
    // report comes later, through the event loop.
    EXPECT_EQ(events.disconnects, 0);
    ASSERT_TRUE(waitUntil([&] { return events.disconnects > 0; }));
    drainEvents();
    EXPECT_EQ(events.disconnects, 1);
}

TEST_F(SocketTest, ReconnectsFromInsideTheDisconnectReport) {
    const quint16 live = server.serverPort();
    QTcpServer refusing;
    ASSERT_TRUE(refusing.listen(QHostAddress::LocalHost));
    const quint16 dead = refusing.serverPort();
    refusing.close();
    events.onDisconnected = [&] {
        // Only the first failure triggers a new attempt; without this condition, a failing second
        // attempt would start another one from its own report.
        if (events.disconnects == 1)
            socket->connectToHost("127.0.0.1", live);
    };
    socket->connectToHost("127.0.0.1", dead);
    ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));
    EXPECT_EQ(events.log, QStringList({"disconnected", "connected"}));
}

TEST_F(SocketTest, DestroyingTheSocketReportsNothing) {
    socket->connectToHost("127.0.0.1", server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));
    // The observer outlives the socket here, so a report made during destruction would show up in
    // the count.
    socket.reset();
    drainEvents();
    EXPECT_EQ(events.disconnects, 0);
}
