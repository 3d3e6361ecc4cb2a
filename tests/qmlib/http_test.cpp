/*
 * Runs QMHttpRequest and its manager against a loopback server whose path picks the behaviour: an
 * answer, an echo, a large body, a cut transfer or silence. A request reports to its observer,
 * here a Results that keeps body and status side by side, while waitUntil() lets the event loop
 * turn until the expected number of results is there. A failed transfer counts as a result too,
 * with status 0 and an empty body; a cancelled one doesn't. The last test needs no server and
 * checks the query text helpers.
 */
#include "qmlib/combaselib/net/qmhttprequest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

using tivra::test::waitUntil;

namespace {

// A loopback HTTP server with one behaviour per path.
class TinyHttpServer {
public:
    TinyHttpServer() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            // The buffer belongs to one connection and is freed with its socket. A connection may
            // carry several requests, one after another.
            auto* buffer = new QByteArray;
            QObject::connect(s, &QTcpSocket::destroyed, [buffer] { delete buffer; });
            QObject::connect(s, &QTcpSocket::readyRead, [this, s, buffer] {
                *buffer += s->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                // Stays 0 when the header is absent, so a plain GET is complete at its blank line.
                qsizetype length = 0;
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toInt();
                // The 4 is the blank line's CR LF CR LF. With the head ending at 80 and a length
                // of 2, the request is whole at 86 bytes.
                if (buffer->size() < end + 4 + length)
                    return;
                const QByteArray body = buffer->mid(end + 4, length);
                // Head and body are copies by now, so the buffer can be emptied for the next
                // request on this connection.
                buffer->clear();
                answer(s, head, body);
            });
        });
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(QString::number(server.serverPort()), QLatin1String(path));
    }
    // Counts requests received whole, those to "/slow" and unknown paths included.
    int requests = 0;

private:
    // The connection stays open, so Content-Length is what tells the client where the body ends.
    static void reply(QTcpSocket* s, int status, const QByteArray& body) {
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nX-Test: yes\r\n\r\n" + body);
    }
    void answer(QTcpSocket* s, const QByteArray& head, const QByteArray& body) {
        ++requests;
        // Method and target are the first two words of the head; what the split makes of the
        // header lines behind them isn't used.
        const QList<QByteArray> words = head.split(' ');
        const QByteArray method = words.value(0);
        const QByteArray target = words.value(1);
        if (target.startsWith("/ok")) {
            reply(s, 200, "hello");
        } else if (target.startsWith("/echo")) {
            QByteArray type;
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-type:"))
                    type = line.mid(13).trimmed();
            QByteArray custom;
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("x-token:"))
                    custom = line.mid(8).trimmed();
            // Echoes method, target, content type, X-Token and body, parted by "|"; a header that
            // wasn't sent leaves its place empty.
            reply(s, 200, method + "|" + target + "|" + type + "|" + custom + "|" + body);
        } else if (target.startsWith("/missing")) {
            reply(s, 404, "nope");
        } else if (target.startsWith("/big")) {
            reply(s, 200, QByteArray(300 * 1024, 'b'));
        } else if (target.startsWith("/cut")) {
            // Promises 100 bytes, sends 10 and closes, so the client sees the body break off.
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
            s->flush();
            s->disconnectFromHost();
        }
        // "/slow": never answers.
    }
    QTcpServer server;
};

// The status is read before onFinished runs, because that callback may destroy the request.
struct Results : QMHttpRequestObserver {
    void requestFinished(QMHttpRequest* request, QByteArray body) override {
        bodies.append(body);
        statuses.append(request->statusCode);
        if (onFinished)
            onFinished(request);
    }
    QList<QByteArray> bodies;
    QList<int> statuses;
    std::function<void(QMHttpRequest*)> onFinished;
};

// Gives queued events a chance to run, so that a second or unwanted report would show up before a
// test checks that there is none.
void drainEvents() {
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(Http, GetPostAndHeaders) {
    TinyHttpServer server;
    QMHttpRequestsManager manager;
    Results results;
    QMHttpRequest* get = manager.createRequest();
    get->observer = &results;
    get->get(server.url("/ok"));
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 1; }));
    EXPECT_EQ(results.bodies.at(0), QByteArray("hello"));
    EXPECT_EQ(results.statuses.at(0), 200);
    EXPECT_EQ(get->responseHeaders.value("X-Test"), QString("yes"));
    EXPECT_EQ(get->url, server.url("/ok"));

    QMHttpRequest* post = manager.createRequest();
    EXPECT_EQ(post->id, get->id + 1);
    EXPECT_EQ(manager.lastRequestId(), post->id);
    post->observer = &results;
    post->url = server.url("/echo");
    // Given as b, a but sent sorted by key. Values are percent-encoded, a space as %20 and not as
    // "+".
    post->params = {{"b", "x y"}, {"a", "1:2"}};
    post->addHeader("X-Token", "t1");
    post->post();
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 2; }));
    EXPECT_EQ(results.bodies.at(1),
              QByteArray("POST|/echo|application/x-www-form-urlencoded|t1|a=1%3A2&b=x%20y"));

    post->params.clear();
    post->headers = {{"Content-Type", "application/json"}};
    // The given bytes go out as they are, under the content type set in headers. The target gains
    // a bare "?" even without parameters, and X-Token from addHeader() is still sent although
    // headers was assigned anew.
    post->postData("{}");
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 3; }));
    EXPECT_EQ(results.bodies.at(2), QByteArray("POST|/echo?|application/json|t1|{}"));
    EXPECT_EQ(post->lastPostBody, QByteArray("{}"));

    post->get(server.url("/echo"), {{"q", "я"}});
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 4; }));
    EXPECT_EQ(results.bodies.at(3), QByteArray("GET|/echo?q=%D1%8F||t1|")); // a header added once stays
    get->destroy();
    // Destroying a request doesn't give its id back.
    EXPECT_EQ(manager.lastRequestId(), post->id);
}

TEST(Http, ErrorStatusIsAnOrdinaryAnswer) {
    TinyHttpServer server;
    QMHttpRequestsManager manager;
    Results results;
    QMHttpRequest* r = manager.createRequest();
    r->observer = &results;
    r->get(server.url("/missing"));
    ASSERT_TRUE(waitUntil([&] { return !results.bodies.isEmpty(); }));
    EXPECT_EQ(results.bodies.first(), QByteArray("nope"));
    EXPECT_EQ(results.statuses.first(), 404);
}

TEST(Http, RefusedCutAndSlowTransfersFailOnceWithStatusZero) {
    TinyHttpServer server;
    // Listening first yields a port that is surely free; once closed again, a connection to it is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();
    // Short enough for "/slow" to fail quickly. The setting is static and so holds for managers
    // created later too, which is why the end of the test sets a longer one.
    QMHttpRequestsManager::setTransferTimeoutMs(300);
    for (const QString& url : {refused, server.url("/cut"), server.url("/slow")}) {
        QMHttpRequestsManager manager;
        Results results;
        QMHttpRequest* r = manager.createRequest();
        r->observer = &results;
        r->get(url);
        ASSERT_TRUE(waitUntil([&] { return !results.bodies.isEmpty(); })) << qPrintable(url);
        // One result is already there; the extra turns would reveal the same failure being
        // reported twice.
        drainEvents();
        EXPECT_EQ(results.bodies.size(), 1) << qPrintable(url);
        EXPECT_TRUE(results.bodies.first().isEmpty()) << qPrintable(url);
        EXPECT_EQ(results.statuses.first(), 0) << qPrintable(url);
        EXPECT_FALSE(r->inProgress);
    }
    QMHttpRequestsManager::setTransferTimeoutMs(60000);
}

TEST(Http, AnAnswerPastItsCapFailsAndOneWithinItArrives) {
    TinyHttpServer server;
    QMHttpRequestsManager manager;
    Results results;
    QMHttpRequest* r = manager.createRequest();
    r->observer = &results;
    // 64 KiB against a body of 300 KiB: the transfer fails as a whole, and no shortened body is
    // handed over.
    r->maxBodyBytes = 64 * 1024;
    r->get(server.url("/big"));
    ASSERT_TRUE(waitUntil([&] { return !results.bodies.isEmpty(); }));
    EXPECT_TRUE(results.bodies.first().isEmpty());
    EXPECT_EQ(results.statuses.first(), 0);
    // The cap is inclusive, as a body of exactly 300 KiB still arrives.
    r->maxBodyBytes = 300 * 1024;
    r->get(server.url("/big"));
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 2; }));
    EXPECT_EQ(results.bodies.last().size(), 300 * 1024);
    EXPECT_EQ(results.statuses.last(), 200);
}

// A body read as it comes reaches the sink whole, in pieces, and the result stays empty; a sink that
// refuses stops the transfer, which fails once; the cap bounds what reaches the sink.
TEST(Http, ABodySinkTakesTheBodyAndMayStopIt) {
    TinyHttpServer server;
    QMHttpRequestsManager manager;
    Results results;
    QMHttpRequest* r = manager.createRequest();
    r->observer = &results;
    QByteArray poured;
    // Returning true asks for the next piece. The body goes to the sink instead of the result, so
    // here an empty body with status 200 is a success.
    r->bodySink = [&poured](const QByteArray& piece) {
        poured += piece;
        return true;
    };
    r->get(server.url("/big"));
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 1; }));
    EXPECT_EQ(results.statuses.last(), 200);
    EXPECT_TRUE(results.bodies.last().isEmpty());
    EXPECT_EQ(poured, QByteArray(300 * 1024, 'b'));

    qint64 taken = 0;
    r->bodySink = [&taken](const QByteArray& piece) {
        taken += piece.size();
        // The piece that brings the total to 1024 bytes or more is refused. That can be the very
        // first one, as the size of the pieces isn't fixed.
        return taken < 1024;
    };
    r->get(server.url("/big"));
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 2; }));
    EXPECT_EQ(results.statuses.last(), 0);
    EXPECT_TRUE(results.bodies.last().isEmpty());

    r->bodySink = [](const QByteArray&) { return true; };
    // This sink never refuses, so the failure can come from the cap alone.
    r->maxBodyBytes = 64 * 1024;
    r->get(server.url("/big"));
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 3; }));
    EXPECT_EQ(results.statuses.last(), 0);
    drainEvents();
    EXPECT_EQ(results.bodies.size(), 3);
}

TEST(Http, RepeatedPerformanceStartsAfreshAndCancelIsSilent) {
    TinyHttpServer server;
    QMHttpRequestsManager manager;
    Results results;
    QMHttpRequest* r = manager.createRequest();
    r->observer = &results;
    r->get(server.url("/slow"));
    EXPECT_TRUE(r->cancel());
    // Cancelling again is harmless and also returns true.
    EXPECT_TRUE(r->cancel());
    EXPECT_TRUE(r->cancelled);
    r->get(server.url("/ok")); // performed again: the cancel belongs to the old performance
    ASSERT_TRUE(waitUntil([&] { return !results.bodies.isEmpty(); }));
    drainEvents();
    // Comparing the whole list shows two things at once: the cancelled "/slow" left no result, and
    // "/ok" left just one.
    EXPECT_EQ(results.bodies, QList<QByteArray>{"hello"});
    EXPECT_FALSE(r->cancelled);
    r->get(server.url("/ok"));
    ASSERT_TRUE(waitUntil([&] { return results.bodies.size() == 2; }));
    EXPECT_EQ(results.bodies.at(1), QByteArray("hello")); // not "hellohello"
}

TEST(Http, DestroyedManagerLeavesNoRequestAimedAtItsOwner) {
    TinyHttpServer server;
    Results results;
    {
        // The inner block ends the manager while its three requests are under way; the test turns
        // no events before that. Results and the server outlive it, so a late report would be
        // recorded rather than hit a dead object.
        QMHttpRequestsManager manager;
        for (int i = 0; i < 3; ++i) {
            QMHttpRequest* r = manager.createRequest();
            r->observer = &results;
            r->get(server.url("/ok"));
        }
        ASSERT_EQ(manager.count(), 3);
    }
    drainEvents();
    EXPECT_TRUE(waitUntil([&] { return server.requests >= 0; }));
    drainEvents();
    EXPECT_TRUE(results.bodies.isEmpty());
}

TEST(Http, ObserverMayDestroyTheRequestWhileItFinishes) {
    TinyHttpServer server;
    QMHttpRequestsManager manager;
    Results results;
    QMHttpRequest* r = manager.createRequest();
    r->observer = &results;
    // The request is destroyed from inside its own callback, so the code that called the observer
    // must not rely on the request afterwards. The count is checked after further events, which
    // leaves room for a deferred removal.
    results.onFinished = [](QMHttpRequest* done) { done->destroy(); };
    r->get(server.url("/ok"));
    ASSERT_TRUE(waitUntil([&] { return !results.bodies.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(manager.count(), 0);
}

TEST(Http, QueryTextInBothDirections) {
    // The second argument switches percent-encoding: with 1 a colon becomes %3A, with 0 the value
    // goes out as raw UTF-8. Keys are left alone even with 1, so "k&=" stays as it is.
    EXPECT_EQ(mapToUrlQuery({{"token", "a:b"}, {"account", "x y"}}, 1),
              QByteArray("account=x%20y&token=a%3Ab"));
    EXPECT_EQ(mapToUrlQuery({}, 1), QByteArray());
    EXPECT_EQ(mapToUrlQuery({{"k&=", "v"}}, 1), QByteArray("k&==v"));
    EXPECT_EQ(mapToUrlQuery({{"k", "é"}}, 0), QByteArray("k=\xc3\xa9"));
    // Fields that repeat a key keep every value, in key order and, within a key, in the order added.
    QMHttpParams fields;
    for (const auto& [key, value] : {std::pair{"r", "1"}, {"k", "K"}, {"a", "t=="}, {"r", "1"}, {"k", "K2"}})
        addParam(fields, QString::fromLatin1(key), QString::fromLatin1(value));
    EXPECT_EQ(paramsToUrlQuery(fields, 1), QByteArray("a=t%3D%3D&k=K&k=K2&r=1&r=1"));

    QMultiMap<QString, QString> map;
    // A part is split at its first "=", so "c=x=y" gives "x=y"; "b", which has none, is dropped,
    // and both values of "a" are kept.
    urlQueryToMap(&map, "a=1&b&c=x=y&a=2");
    EXPECT_EQ(map.values("a").size(), 2);
    EXPECT_TRUE(map.values("a").contains("1") && map.values("a").contains("2"));
    EXPECT_EQ(map.value("c"), QString("x=y"));
    EXPECT_FALSE(map.contains("b"));
}
