// The upload's own HTTP connections against a scripted loopback host: the three ways an answer is framed,
// a kept connection reused, a kept connection the host had closed, and answers that are cut or not HTTP.
#include "Classes/filesharing/directhttp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Answers each whole request (head and Content-Length body) with what `script` returns for it; an answer
// "-" closes the connection unanswered, and an answer ending in "<close>" is sent and then closed.
class ScriptedHost {
public:
    // Gets the connection's index, the request's index on that connection and the body, the
    // indexes both counted from 0; it must be set before the first request comes.
    std::function<QByteArray(int connection, int request, const QByteArray& body)> script;
    // Counts accepted connections, which is how the tests tell a reused connection from a new one.
    int connections = 0;

    // Listens on a port the system picks, so hosts of different tests do not collide; callers read
    // it from port().
    ScriptedHost() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                const int index = connections++;
                // Buffer and counter belong to one connection and are shared with its handler,
                // which outlives this loop step.
                auto buffer = std::make_shared<QByteArray>();
                auto count = std::make_shared<int>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
                    *buffer += socket->readAll();
                    // A request may come in many pieces; until the blank line that ends the head
                    // is there, the bytes just stay in the buffer.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    // The number starts 16 characters on, the length of "Content-Length: ", and
                    // runs to the end of that line.
                    const qsizetype at = buffer->indexOf("Content-Length: ");
                    const qint64 length =
                        buffer->mid(at + 16, buffer->indexOf("\r\n", at) - at - 16).toLongLong();
                    // The 4 is the blank line's "\r\n\r\n"; a body of 300000 bytes passes here
                    // several times before it is whole.
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    const QByteArray body = buffer->mid(end + 4, length);
                    // Takes off just the request that was read, so the next one on a kept
                    // connection starts at the front of the buffer.
                    buffer->remove(0, end + 4 + length);
                    QByteArray answer = script(index, (*count)++, body);
                    // abort() drops the connection at once, so the client sees it end without a
                    // single byte of an answer.
                    if (answer == "-") {
                        socket->abort();
                        return;
                    }
                    const bool close = answer.endsWith("<close>");
                    // The mark "<close>" is 7 characters long and is cut off before sending.
                    socket->write(close ? answer.chopped(7) : answer);
                    if (close) {
                        // disconnectFromHost() still sends what is waiting to be written, so the
                        // answer goes out before the close.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// What one exchange reported through its callbacks; done stays false when the deadline passed
// first.
struct Outcome {
    bool done = false;
    int status = 0;
    QByteArray body;
    QString error;
    qint64 sent = 0;
};

// Runs one exchange to its end on this thread. Client and host share the event loop, so it is
// turned here until onDone or 20 seconds. The callbacks hold references to the local outcome,
// which is declared before the exchange and so outlives it.
Outcome post(const ScriptedHost& host, const QByteArray& body) {
    Outcome outcome;
    directhttp::Exchange exchange;
    exchange.onHeaders = [&](int status, const directhttp::HeaderList&) { outcome.status = status; };
    exchange.onData = [&](const QByteArray& piece) { outcome.body += piece; };
    exchange.onSendProgress = [&](qint64 sent) { outcome.sent = sent; };
    exchange.onDone = [&](const QString& error) {
        outcome.done = true;
        outcome.error = error;
    };
    exchange.start(QStringLiteral("http"), QStringLiteral("127.0.0.1"), host.port(), QString(), "POST",
                   "/upload/1?x=1", {{"Host", "files.kvim.test"}}, body);
    QDeadlineTimer deadline(20000);
    while (!outcome.done && !deadline.hasExpired()) {
        // Waits at most 50 ms at a time, so the deadline is looked at even when no event comes.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return outcome;
}

// Each answer is fetched twice from the same host: the first request checks the content, the
// second shows by the connection count whether the first connection was kept.
TEST(DirectHttp, AnswersFramedEachWayArriveWholeAndOnlyFramedOnesKeepTheirConnection) {
    struct Case {
        const char* name;
        QByteArray answer;
        QByteArray body;
        bool kept;
    };
    // The chunked answer carries a chunk extension and a trailer: 5 bytes "hello" and 6 bytes "
    // world" make the 11 of the body, and neither extra may show up in it.
    const QList<Case> cases = {
        {"length", "HTTP/1.1 201 Created\r\nContent-Length: 11\r\n\r\n0-9/1000000", "0-9/1000000", true},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: "
         "1\r\n\r\n",
         "hello world", true},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nto the end<close>", "to the end", false},
        {"closing", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", "ok", false},
        {"interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        QByteArray received;
        host.script = [&](int, int, const QByteArray& body) {
            received = body;
            return c.answer;
        };
        // A large body, so that sending and the progress reports are tried with more than a few
        // bytes.
        const QByteArray sent(300000, 'x');
        const Outcome first = post(host, sent);
        ASSERT_TRUE(first.done);
        EXPECT_TRUE(first.error.isEmpty()) << first.error.toStdString();
        EXPECT_EQ(first.body, c.body);
        EXPECT_EQ(received, sent);
        // Progress counts body bytes alone: the last report is 300000, without the head.
        EXPECT_EQ(first.sent, sent.size());
        const Outcome second = post(host, "again");
        EXPECT_TRUE(second.done && second.error.isEmpty());
        // A kept connection serves both requests, so the host saw 1; otherwise the second request
        // had to open another.
        EXPECT_EQ(host.connections, c.kept ? 1 : 2);
    }
}

TEST(DirectHttp, AKeptConnectionTheHostDroppedIsReplacedOnceAndBadAnswersFail) {
    ScriptedHost host;
    host.script = [](int connection, int request, const QByteArray&) -> QByteArray {
        // The first connection is dropped when its second request comes.
        if (connection == 0 && request == 1) {
            return "-";
        }
        return "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nyes";
    };
    // Leaves a kept connection behind, which the next post() takes up as request 1 of connection
    // 0.
    EXPECT_EQ(post(host, "one").body, "yes");
    const Outcome retried = post(host, "two");
    EXPECT_TRUE(retried.error.isEmpty()) << retried.error.toStdString();
    EXPECT_EQ(retried.body, "yes");
    // The dropped request was sent again on one new connection, and the caller saw no error.
    EXPECT_EQ(host.connections, 2);

    const QList<QByteArray> bad = {
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf<close>",    // cut before its length
        "SMTP ready\r\n\r\n",                                          // not HTTP
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", // a bad chunk size
        "-", // closed unanswered on a new connection
    };
    for (const QByteArray& answer : bad) {
        SCOPED_TRACE(answer.toStdString());
        ScriptedHost failing;
        failing.script = [&](int, int, const QByteArray&) { return answer; };
        const Outcome outcome = post(failing, "data");
        ASSERT_TRUE(outcome.done);
        EXPECT_FALSE(outcome.error.isEmpty());
        // A failure on a new connection is not tried again, unlike one on a kept connection, so
        // the host is reached once.
        EXPECT_EQ(failing.connections, 1);
    }
}

} // namespace
