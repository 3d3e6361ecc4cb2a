// The service operation book: time-outs, completion with gzip replies, failures and the XML copier.
#include "Classes/uikit/data/compression.h"
#include "Classes/uikit/services/serviceoperations.h"
#include "platform/foundation/clock.h"
#include "tests/support/testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace uikit;

namespace {

// Answers each request with the same gzip body and status 200, whatever its path, so it serves
// both as a fetch target and as a service that is up.
class GzipServer : public QObject {
public:
    GzipServer() {
        // Port 0 lets the system pick a free one, which url() then reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            // The socket is also the connection's context object, so the lambda cannot run once
            // the socket is gone.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                const QByteArray body = *data::gzipDeflate("<r><name>a &amp; b</name></r>");
                // Content-Length counts the compressed bytes, not the text they unpack to.
                socket->write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the waiting bytes are written, so the reply is not cut.
                socket->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/svc").arg(server_.serverPort()); }

private:
    QTcpServer server_;
};

} // namespace

TEST(ServiceOperations, QuietOperationsTimeOutAfterTenSecondsOfSilence) {
    // Declared before the manager, so the fake clock is in place while the manager is made and, as
    // locals go in reverse order, until it is destroyed.
    platform::FakeClockScope clock;
    ServiceOperationManager manager;
    QList<std::optional<int>> errors;
    QObject::connect(&manager, &ServiceOperationManager::fetchFailed,
                     [&](quint32, const ServiceOperationRecord& r) { errors.append(r.errorCode); });
    const quint32 key = manager.newOperationKey(QStringLiteral("userInfo"), 1, 2);
    const quint32 other = manager.newOperationKey(QStringLiteral("other"));
    EXPECT_GT(other, key);
    EXPECT_EQ(manager.record(key)->parameter2.toInt(), 2);
    clock.clock.advance(9000);
    // Restarts the silence for `key` alone. At 18000 ms `key` has been quiet for 9000 and lives
    // on, while `other` passed 10000 and is gone; one more second brings `key` to 10000 too.
    manager.resetTimer(key);
    clock.clock.advance(9000);
    EXPECT_TRUE(manager.isActive(key));
    EXPECT_FALSE(manager.isActive(other));
    clock.clock.advance(1000);
    EXPECT_FALSE(manager.isActive(key));
    EXPECT_EQ(errors, (QList<std::optional<int>>{2, 2}));
    const quint32 cancelled = manager.newOperationKey(QStringLiteral("x"));
    // Cancelling is reported through the same signal as a failure, with code 6 where a time-out
    // gives 2.
    manager.cancelOperation(cancelled);
    EXPECT_EQ(errors.last(), 6);
    EXPECT_EQ(manager.activeCount(), 0);
}

TEST(ServiceOperations, GzipRepliesArriveInflatedAndXmlKeepsInnerSpaces) {
    GzipServer server;
    ServiceOperationManager manager;
    std::optional<ServiceOperationRecord> done;
    QObject::connect(&manager, &ServiceOperationManager::informationAvailable,
                     [&](quint32, const ServiceOperationRecord& r) { done = r; });
    const quint32 key = manager.newOperationKey(QStringLiteral("fetch"));
    manager.fetch(key, server.url());
    ASSERT_TRUE(tivra::test::waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(done->status, 200);
    // The body is unpacked but not parsed: `&amp;` is still as it was sent.
    EXPECT_EQ(done->data, QByteArray("<r><name>a &amp; b</name></r>"));
    EXPECT_FALSE(manager.isActive(key));

    ServiceResponseXMLParser parser;
    parser.keyPaths = {{QStringLiteral("r/name"), QStringLiteral("name")},
                       {QStringLiteral("r/skip/x"), QStringLiteral("x")}};
    // An ignored path wins over a key path below it, so `x` is not copied although it is listed
    // above.
    parser.ignoreElementPaths = {QStringLiteral("r/skip")};
    QVariantMap out;
    // Outer spaces are trimmed, inner ones stay and `&amp;` is decoded: `  a &amp; b ` becomes `a
    // & b`.
    EXPECT_TRUE(parser.parse("<r><name>  a &amp; b </name><skip><x>no</x></skip></r>", out));
    EXPECT_EQ(out.value(QStringLiteral("name")).toString(), QStringLiteral("a & b"));
    EXPECT_FALSE(out.contains(QStringLiteral("x")));
    QVariantMap bomb;
    // A document that declares an entity of its own is refused as a whole.
    EXPECT_FALSE(parser.parse("<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r><name>&a;</name></r>", bomb));
}

TEST(ServiceOperations, AFailedFetchAsksTheClientOrReportsIt) {
    ServiceOperationManager manager;
    std::optional<int> error;
    QObject::connect(&manager, &ServiceOperationManager::fetchFailed,
                     [&](quint32, const ServiceOperationRecord& r) { error = r.errorCode; });
    const quint32 key = manager.newOperationKey(QStringLiteral("fetch"));
    // The refused connection is reported later through the event loop, hence the wait.
    manager.fetch(key, QStringLiteral("http://127.0.0.1:1/nothing-listens-here"));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, 3);
}

TEST(ServiceOperations, InternalErrorsAndTheServiceCheck) {
    ServiceOperationManager manager;
    QList<std::pair<std::optional<int>, QString>> failures;
    QObject::connect(&manager, &ServiceOperationManager::fetchFailed,
                     [&](quint32, const ServiceOperationRecord& r) {
                         failures.append({r.errorCode, r.error});
                     });
    const quint32 key = manager.newOperationKey(QStringLiteral("fetch"));
    manager.postInternalError(QString(), key);
    EXPECT_TRUE(failures.isEmpty()) << "no error, no report";
    manager.postInternalError(QStringLiteral("bad reply"), key);
    // The first report does not stop a second one for the same key; an exception gets code 8 where
    // an error gets 7.
    manager.postInternalException(QStringLiteral("parser threw"), key);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0], (std::pair<std::optional<int>, QString>{7, QStringLiteral("bad reply")}));
    EXPECT_EQ(failures[1].first, 8);

    EXPECT_EQ(ServiceOperationManager::pingAddress(QStringLiteral("http://guide.invalid/")),
              QStringLiteral("http://guide.invalid/GuideWebServices/GenreGuideService.asmx/Ping"));
    std::optional<bool> up;
    // With no address the answer is false and comes before the call returns, as no events are
    // processed in between.
    manager.isServiceUp(QString(), [&](bool answer) { up = answer; });
    EXPECT_EQ(up, false);
    GzipServer server;
    // Cleared before each check, or the previous answer would end the wait at once.
    up.reset();
    manager.isServiceUp(server.url(), [&](bool answer) { up = answer; });
    ASSERT_TRUE(tivra::test::waitUntil([&] { return up.has_value(); }));
    EXPECT_TRUE(*up);
    up.reset();
    manager.isServiceUp(QStringLiteral("http://127.0.0.1:1"), [&](bool answer) { up = answer; });
    ASSERT_TRUE(tivra::test::waitUntil([&] { return up.has_value(); }));
    // A refused connection must still answer, with false; a missing callback would fail the wait
    // above.
    EXPECT_FALSE(*up);
}
