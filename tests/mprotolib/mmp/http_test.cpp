// The session's two HTTP side requests against a loopback HTTP responder.
#include "kvimtestsupport.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace kvimtest;
using tivra::test::waitUntil;

namespace {

// Answers every request with one status; keeps each request's bytes.
class HttpResponder {
public:
    explicit HttpResponder(int status) : status_(status) {
        // Port 0 lets the system choose a free port, which base() then reads back, so responders
        // never collide on a fixed number.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                // The buffer belongs to the responder, not to the socket, so requests must arrive
                // one after another. A request may come in several reads; nothing is answered
                // until the header's blank line and the announced body are both there.
                buffer_ += s->readAll();
                const qsizetype end = buffer_.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer_.left(end);
                qsizetype length = 0;
                // "content-length:" is 15 characters long, hence mid(15). Splitting at the line
                // feed leaves a carriage return on each line, which trimmed() removes. Without the
                // header the length stays 0, as for a GET.
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer_.size() < end + 4 + length)
                    return;
                requests << buffer_.left(end + 4 + length);
                buffer_.clear();
                s->write("HTTP/1.1 " + QByteArray::number(status_) +
                         " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Qt sends what is still waiting to be written before it closes the socket, so the
                // answer is not cut off.
                s->disconnectFromHost();
            });
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QList<QByteArray> requests;

private:
    QTcpServer server_;
    QByteArray buffer_;
    int status_;
};

} // namespace

TEST(MMPHttp, UnsubscriptionAnsweredWith200LogsOut) {
    for (int status : {200, 500}) {
        HttpResponder hub(status);
        // The endpoints are static and outlast the test, so each test here puts .invalid hosts
        // back at its end; that domain is reserved and never resolves.
        MPL::MMP::setHttpEndpoints(hub.base(), hub.base());
        Session s;
        s.mmp->setCredentials(QStringLiteral("user@example.test"), QStringLiteral("x"));
        s.mmp->unsubscribePush();
        ASSERT_TRUE(waitUntil([&] { return !hub.requests.isEmpty(); }));
        EXPECT_TRUE(hub.requests.first().startsWith(
            "GET /mpnc-cgi/unsubscribe.cgi?account=user%40example.test&token="));
        // With status 500 the wait must run its full 300 ms and return false; with 200 it ends as
        // soon as the logout is recorded.
        EXPECT_EQ(waitUntil([&] { return s.rec.has("logout 5"); }, 300), status == 200) << status;
    }
    MPL::MMP::setHttpEndpoints(QStringLiteral("https://kvim-push.invalid"),
                               QStringLiteral("https://kvim-photo.invalid"));
}

TEST(MMPHttp, AnUnsubscriptionConfirmedWhileOurLogoutIsUnansweredKeepsItsReason) {
    HttpResponder hub(200);
    MPL::MMP::setHttpEndpoints(hub.base(), hub.base());
    Peer peer;
    Session s;
    // The logout request is kept because the answer sent later must carry its sequence number.
    const Sent bye = logInThenAskLogout(s, peer);
    s.mmp->unsubscribePush();
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("logout 5"); }));
    // Reason 0 must not show up yet, since the peer has not answered the logout.
    EXPECT_FALSE(s.rec.has("logout 0"));
    // The server's answer to our logout still ends the session as our own logout.
    peer.send(0x1013, Body().ul(0), bye.seq);
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("logout 0"); }));
    EXPECT_TRUE(peer.waitDisconnected());
    MPL::MMP::setHttpEndpoints(QStringLiteral("https://kvim-push.invalid"),
                               QStringLiteral("https://kvim-photo.invalid"));
}

TEST(MMPHttp, PhotoUploadNeedsAKeyAndSendsTheBytesUnchanged) {
    HttpResponder photos(200);
    MPL::MMP::setHttpEndpoints(photos.base(), photos.base());
    Session s;
    // An empty key makes the call return 0. The first request the responder sees must therefore be
    // the second upload, whose body ends with the photo.
    EXPECT_EQ(s.mmp->uploadPhoto("JPEG", {}), 0);
    // The length is given because the data holds a zero byte, where a plain C string would end.
    const QByteArray photo("\xff\xd8\xff\xe0 photo bytes \x00\x01", 18);
    s.mmp->uploadPhoto(photo, "key");
    ASSERT_TRUE(waitUntil([&] { return !photos.requests.isEmpty(); }));
    const QByteArray& r = photos.requests.first();
    EXPECT_TRUE(r.startsWith("POST /cgi-bin/photo/addphoto?add=1&kavt=1&myphoto=1 "));
    EXPECT_TRUE(r.contains("multipart/form-data; boundary=----WebKitFormBoundaryezQbUVUNMQWKZOkB"));
    EXPECT_TRUE(r.endsWith(photo));
    MPL::MMP::setHttpEndpoints(QStringLiteral("https://kvim-push.invalid"),
                               QStringLiteral("https://kvim-photo.invalid"));
}
