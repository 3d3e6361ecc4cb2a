// A stopped loopback server keeps its ports: its clients are refused as by a stopped server, no other
// server is given the ports meanwhile, and it comes back on them.
#include "testnet/kvim/kvimserver.h"
#include "testnet/uvo/uvoserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// What a client meets at a port: "open", "refused" or whatever error the socket gave.
QString reach(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer timer;
    timer.start();
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < 5000) {
        socket.waitForConnected(50);
        QCoreApplication::processEvents();
    }
    if (socket.state() == QAbstractSocket::ConnectedState) {
        return QStringLiteral("open");
    }
    return socket.error() == QAbstractSocket::ConnectionRefusedError ? QStringLiteral("refused")
                                                                     : socket.errorString();
}

bool anotherServerGets(quint16 port) {
    QTcpServer other;
    return other.listen(QHostAddress::LocalHost, port);
}

} // namespace

TEST(LoopbackServers, AStoppedServerKeepsItsPortsUntilItStartsAgain) {
    testnet::kvim::KvimServer kvim;
    testnet::uvo::UvoServer uvo;
    QString error;
    ASSERT_TRUE(kvim.start(&error)) << error.toStdString();
    ASSERT_TRUE(uvo.start(&error)) << error.toStdString();
    const QList<quint16> ports = {kvim.addressPort(), kvim.serverPort(), quint16(QUrl(uvo.apiBase()).port())};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kvim.stop();
        uvo.stop();
        for (const quint16 port : ports) {
            SCOPED_TRACE(port);
            EXPECT_EQ(reach(port), QStringLiteral("refused"));
            // Before any client has come, no connection waits on the ports and nobody else can have them.
            if (round == 0) {
                EXPECT_FALSE(anotherServerGets(port));
            }
        }
        ASSERT_TRUE(kvim.start(&error)) << error.toStdString();
        ASSERT_TRUE(uvo.start(&error)) << error.toStdString();
        EXPECT_EQ(
            (QList<quint16>{kvim.addressPort(), kvim.serverPort(), quint16(QUrl(uvo.apiBase()).port())}),
            ports);
        for (const quint16 port : ports) {
            EXPECT_EQ(reach(port), QStringLiteral("open"));
        }
    }
}
