// The feedback form against a loopback server.
#include "Classes/uikit/services/feedbackform.h"
#include "tests/support/testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace uikit;

namespace {

// Answers every request with the given status and keeps the bodies it received.
class FeedbackServer : public QObject {
public:
    explicit FeedbackServer(int status) : status_(status) {
        // Port 0 lets the system choose a free port, which url() reads back, so tests do not
        // compete for a fixed one.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in several pieces, so the bytes gather here until the
                // header and the full body are in. The buffer is shared by all connections, which
                // works as long as requests come one after another.
                buffer_ += socket->readAll();
                const qsizetype end = buffer_.indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                // Lowering the case makes the header name match however the client spells it. It
                // changes no lengths, so the position found is also valid in the buffer itself.
                const qsizetype lengthAt = buffer_.toLower().indexOf("content-length:");
                // The name with its colon is 15 characters long, and the number runs from there to
                // the end of the line. Without the header the body counts as empty.
                const int length =
                    lengthAt < 0
                        ? 0
                        : buffer_.mid(lengthAt + 15, buffer_.indexOf("\r\n", lengthAt) - lengthAt - 15)
                              .trimmed()
                              .toInt();
                // The 4 is the blank line that ends the header.
                if (buffer_.size() < end + 4 + length) {
                    return;
                }
                // Stored before the answer is written, so a test that has seen the reply can
                // already count on the body.
                bodies.append(buffer_.mid(end + 4, length));
                buffer_.clear();
                socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                              " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                // Qt closes the socket only after the pending bytes are written, so the answer is
                // not cut off.
                socket->disconnectFromHost();
            });
        });
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/portal/sendfeedback.do").arg(server_.serverPort());
    }
    QList<QByteArray> bodies;

private:
    QTcpServer server_;
    QByteArray buffer_;
    int status_;
};

// The address carries the server's port, so the server must be listening already and must outlive
// the requests. Fields not set here keep their defaults.
FeedbackConfig configFor(const FeedbackServer& server) {
    FeedbackConfig config;
    config.endpoint = server.url();
    config.deviceModel = QStringLiteral("Linux PC");
    config.osVersion = QStringLiteral("12");
    return config;
}

} // namespace

TEST(FeedbackForm, FormEncodesEveryFieldAndUsesTheGenericSender) {
    FeedbackForm form;
    // A sender of blanks only counts as none and is replaced by the generic address.
    const QByteArray body = form.postBody(QStringLiteral("  "), QStringLiteral("a & b = c"));
    EXPECT_TRUE(body.startsWith(
        "partnerID=tivra-desktop&from=feedback%40korvel.invalid&comments=a%20%26%20b%20%3D%20c"));
    // The ampersand and the equals sign in the sender are percent-encoded, so the typed text
    // cannot add a second field to the form.
    const QByteArray sneaky = form.postBody(QStringLiteral("x@y.test&partnerID=evil"), QStringLiteral("hi"));
    EXPECT_EQ(sneaky.count("partnerID="), 1);
}

TEST(FeedbackForm, BlankCommentsCloseWithoutARequest) {
    // The server would answer 200, so a request sent by mistake would not pass for a refused one.
    FeedbackServer server(200);
    FeedbackForm form(configFor(server));
    std::optional<bool> closed;
    QObject::connect(&form, &FeedbackForm::closed, [&](bool sent) { closed = sent; });
    // True is returned although nothing is sent, and the signal arrives during the call itself:
    // the next line checks it without waiting.
    EXPECT_TRUE(form.send(QStringLiteral("a@b.test"), QStringLiteral(" \n ")));
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(*closed);
    EXPECT_TRUE(server.bodies.isEmpty());
}

TEST(FeedbackForm, OnlyStatus200CountsAsSent) {
    for (const int status : {200, 500}) {
        FeedbackServer server(status);
        FeedbackForm form(configFor(server));
        std::optional<bool> closed;
        bool failed = false;
        QObject::connect(&form, &FeedbackForm::closed, [&](bool sent) { closed = sent; });
        QObject::connect(&form, &FeedbackForm::failed, [&] { failed = true; });
        ASSERT_TRUE(form.send(QString(), QStringLiteral("Отличное приложение")));
        // The reply to the first send has not been handled yet at this point, so the form is still
        // busy.
        EXPECT_FALSE(form.send(QString(), QStringLiteral("again"))) << "a second send while one runs";
        ASSERT_TRUE(tivra::test::waitUntil([&] { return closed.has_value() || failed; }));
        // One body shows that the refused second send never reached the server.
        EXPECT_EQ(server.bodies.size(), 1);
        // On a failure the form may not report closing at all, and the missing value then counts
        // as not sent.
        EXPECT_EQ(closed.value_or(false), status == 200);
        EXPECT_EQ(failed, status != 200);
        // Sending is possible again after success and failure alike, so the user can retry.
        EXPECT_TRUE(form.isSendEnabled());
    }
}
