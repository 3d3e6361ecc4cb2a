// The feedback form against a loopback HTTP server: the seven fields and the picture only when one is
// kept, the address remembered only when it is not the account's own, the screen closed on 2xx only
// and one request at a time; and the form's rules as a table.
#include "Classes/shell/feedback/feedbackform.h"
#include "Classes/shell/feedback/feedbackscreen.h"
#include "platform/foundation/config.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "testnet/testnet.h"
#include "testnet/web/webserver.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace shell;

namespace {

// Answers every request with `status` once its body is in.
class LoopbackServer : public QObject {
public:
    // Listens on a free port that the system picks, which url() reads back, so runs side by side
    // do not collide. A request may arrive in several pieces, so each connection gathers its own
    // in a buffer until the headers and the whole body are there.
    LoopbackServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            // Shared by the two handlers below and owned by neither; the disconnected handler
            // frees it together with the socket.
            auto* buffer = new QByteArray;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                // The headers end at the first empty line. Until that has arrived the length of
                // the body cannot be known.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                // Header names may come in any case, so the search runs on a lower-case copy; the
                // stored request stays as it was sent.
                const QByteArray head = buffer->left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                // 15 is the length of "content-length:". For "content-length: 42" at position 0
                // the line feed is at 19, so four characters from 15 on are taken and trimmed to
                // 42. Without the header the body counts as empty.
                const qsizetype length =
                    at < 0 ? 0 : head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toLongLong();
                // The 4 is the empty line's own bytes. With the headers ending at 200 and 230
                // bytes in, the body has 26, and a length of 42 means waiting for more.
                if (buffer->size() - end - 4 < length) {
                    return;
                }
                // Stored before the answer is written, so a test that has seen the answer's effect
                // also finds the request.
                requests.append(*buffer);
                buffer->clear();
                if (hold) {
                    return; // keeps the request open
                }
                socket->write("HTTP/1.1 " + QByteArray::number(status) +
                              " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // The socket closes only after the answer written above has gone out.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/support/all").arg(server_.serverPort()));
    }
    QTcpServer server_;
    QList<QByteArray> requests;
    int status = 200;
    bool hold = false;
};

// The form is pushed over an empty root screen, so its closing shows as root_ being on top again.
// server_ is declared before window_ and so outlives the window and the form in it.
class Feedback : public shell::test::DataFolderTest {
protected:
    // An empty url stands for the loopback server. A second call replaces the window of the first,
    // so a screen from the earlier call must not be used afterwards.
    KVFeedbackViewController* open(const QStringList& logins, QUrl url = {}) {
        KVFeedbackViewController::Hooks hooks;
        // The list is captured by copy, because the form may ask for it after open() has returned.
        hooks.logins = [logins] { return logins; };
        hooks.url = url.isEmpty() ? server_.url() : url;
        hooks.deviceModel = QStringLiteral("PC");
        hooks.systemVersion = QStringLiteral("Linux");
        auto* screen = new KVFeedbackViewController(hooks);
        window_ = std::make_unique<platform::ui::Window>();
        root_ = new platform::ui::Screen;
        stack_ = new platform::ui::NavigationStack(root_);
        window_->setRootScreen(stack_);
        window_->show();
        stack_->push(screen, false);
        // The tests look up fields by name right away, so the view has to exist by now.
        screen->loadViewIfNeeded();
        return screen;
    }
    static QLineEdit* email(KVFeedbackViewController* s) {
        return s->findChild<QLineEdit*>(QStringLiteral("feedbackEmail"));
    }
    // The error line as shown; empty while hidden.
    static QString error(KVFeedbackViewController* s) {
        auto* label = s->findChild<QLabel*>(QStringLiteral("feedbackError"));
        return label && !label->isHidden() ? label->text() : QString();
    }
    static QPlainTextEdit* message(KVFeedbackViewController* s) {
        return s->findChild<QPlainTextEdit*>(QStringLiteral("feedbackMessage"));
    }
    LoopbackServer server_;
    std::unique_ptr<platform::ui::Window> window_;
    platform::ui::Screen* root_ = nullptr;
    platform::ui::NavigationStack* stack_ = nullptr;
};

TEST_F(Feedback, SendsSevenFieldsAndClosesOnSuccess) {
    KVFeedbackViewController* screen = open({QStringLiteral("123456"), QStringLiteral("ann@kvim.test")});
    // The first login is no mail address, so the field is filled with the second.
    EXPECT_EQ(email(screen)->text(), QStringLiteral("ann@kvim.test"));
    EXPECT_FALSE(screen->isSendEnabled());
    // The blanks and the line break around the text are there to be trimmed: the request must hold
    // just "It works".
    message(screen)->setPlainText(QStringLiteral("  It works\n"));
    ASSERT_TRUE(screen->isSendEnabled());
    screen->sendFeedback();
    EXPECT_FALSE(screen->isSendEnabled()); // one request at a time
    ASSERT_TRUE(tivra::test::waitUntil([&] { return stack_->top() == root_; }));
    ASSERT_EQ(server_.requests.size(), 1);
    const QByteArray request = server_.requests.constFirst();
    EXPECT_TRUE(request.startsWith("POST /support/all "));
    // Without a picture the body has exactly seven named parts, and the count of attachments is 0.
    EXPECT_EQ(request.count("Content-Disposition: form-data; name="), 7);
    EXPECT_TRUE(request.contains("name=\"fb.message\"\r\n\r\nIt works\r\n"));
    EXPECT_TRUE(request.contains("name=\"attachements_count\"\r\n\r\n0\r\n"));
    EXPECT_TRUE(request.contains("name=\"fb.question.152\"\r\n\r\nLinux PC "));
    // The logins are all listed, each followed by a comma and a blank, the last one too.
    EXPECT_TRUE(request.contains("123456, ann@kvim.test, \r\n"));
    EXPECT_FALSE(request.contains("screenshot.jpg"));
    // The account's own address is not remembered.
    EXPECT_FALSE(platform::UserDefaults::standard().contains(feedback::kFeedbackEmailKey));
}

TEST_F(Feedback, ARefusedSendReturnsToEditingAndARemovedPictureIsNotSent) {
    server_.status = 500;
    KVFeedbackViewController* screen = open({QStringLiteral("ann@kvim.test")});
    // Not one of the account's logins, so this address is to be remembered, even though the send
    // below is refused.
    email(screen)->setText(QStringLiteral("bob@mail.test"));
    message(screen)->setPlainText(QStringLiteral("Broken"));
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    screen->sendSelectedPhoto(picture);
    screen->removeScreenshot();
    screen->sendFeedback();
    // The form stays open after a refusal, so the end of sending is what can be waited for here,
    // not a change of the top screen.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !screen->isSending(); }));
    EXPECT_EQ(stack_->top(), screen);
    EXPECT_TRUE(screen->isSendEnabled());
    EXPECT_EQ(message(screen)->toPlainText(), QStringLiteral("Broken"));
    EXPECT_EQ(error(screen),
              QStringLiteral("Служба поддержки не приняла отзыв (ошибка 500). Попробуйте позже."));
    EXPECT_FALSE(server_.requests.constFirst().contains("screenshot.jpg"));
    EXPECT_EQ(platform::UserDefaults::standard().string(feedback::kFeedbackEmailKey),
              QStringLiteral("bob@mail.test"));

    // Any 2xx status counts as success, not only 200. The same form is used again, so this also
    // shows that a refusal leaves it able to send.
    server_.status = 201;
    screen->sendSelectedPhoto(picture);
    screen->sendFeedback();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return stack_->top() == root_; }));
    const QByteArray second = server_.requests.constLast();
    // The picture was handed over as a plain image; the form encodes it as JPEG and gives it a
    // fixed file name.
    EXPECT_TRUE(
        second.contains("name=\"fb.attachement\"; filename=\"screenshot.jpg\"\r\nContent-Type: image/jpeg"));
    EXPECT_TRUE(second.contains("name=\"attachements_count\"\r\n\r\n1\r\n"));
}

TEST_F(Feedback, CancelStopsTheRequestAndAPlainHttpHostElsewhereGetsNothing) {
    server_.hold = true;
    KVFeedbackViewController* screen = open({});
    email(screen)->setText(QStringLiteral("a@b.cd"));
    message(screen)->setPlainText(QStringLiteral("x"));
    screen->sendFeedback();
    // The request must have reached the server before it is cancelled; as the server holds back
    // its answer, the form is still sending then.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return server_.requests.size() == 1; }));
    // Clicks by the slot's name, so the test need not know the button's class.
    screen->findChild<QWidget*>(QStringLiteral("feedbackCancel"))
        ->metaObject()
        ->invokeMethod(screen->findChild<QWidget*>(QStringLiteral("feedbackCancel")), "click");
    EXPECT_FALSE(screen->isSending());
    EXPECT_TRUE(screen->isSendEnabled());

    // Plain http is accepted for the loopback server, but not for a host elsewhere. The send is
    // refused before it starts, so the checks below need no wait.
    KVFeedbackViewController* elsewhere = open({}, QUrl(QStringLiteral("http://support.example.test/all")));
    email(elsewhere)->setText(QStringLiteral("a@b.cd"));
    message(elsewhere)->setPlainText(QStringLiteral("x"));
    elsewhere->sendFeedback();
    EXPECT_FALSE(elsewhere->isSending());
    EXPECT_EQ(stack_->top(), elsewhere);
    // The form says that no address is set up, not that the connection failed.
    EXPECT_EQ(
        error(elsewhere),
        QStringLiteral("Отзыв не отправлен: в настройках приложения нет надёжного адреса службы поддержки."));
}

// The loopback network takes feedback: the address it writes into the configuration is the one the form
// posts to, and the form closes once the support address has taken it.
TEST_F(Feedback, TheLoopbackNetworkTakesTheForm) {
    testnet::TestNet net;
    QString problem;
    ASSERT_TRUE(net.start(&problem, {QStringLiteral("web")})) << problem.toStdString();
    // The order matters: the network has to run before it can give its configuration, and that has
    // to be parsed before appHooks() is asked for the address.
    ASSERT_TRUE(platform::Config::instance().parse(net.configText()));
    KVFeedbackViewController::Hooks hooks = KVFeedbackViewController::appHooks();
    // Only the address is taken from the app's hooks; open() fills in the logins and the device
    // itself.
    KVFeedbackViewController* screen = open({}, hooks.url);
    email(screen)->setText(QStringLiteral("a@b.cd"));
    message(screen)->setPlainText(QStringLiteral("Всё работает"));
    screen->sendFeedback();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return stack_->top() == root_; }));
    auto* web = net.service<testnet::web::WebServer>(QStringLiteral("web"));
    ASSERT_TRUE(web);
    ASSERT_EQ(web->feedback().size(), 1);
    EXPECT_TRUE(web->feedback().constFirst().contains(QStringLiteral("Всё работает").toUtf8()));
    platform::Config::instance().parse(QString());
}

TEST(FeedbackRules, TheFormGoesToItsPathOnTheSupportHost) {
    // A bare host gets https, and an address with a scheme keeps its scheme and port. A path,
    // query or fragment of its own is replaced by the form's path, and an empty or blank setting
    // gives an empty URL.
    const struct {
        const char* configured;
        const char* posted; // empty: nowhere
    } cases[] = {
        {"support.korvel.invalid", "https://support.korvel.invalid/zevazaduzad-support/all"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/zevazaduzad-support/all"},
        {"https://help.example.test/other/path?x=1#y", "https://help.example.test/zevazaduzad-support/all"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feedback::postUrl(QString::fromLatin1(c.configured)).toString(),
                  QString::fromLatin1(c.posted))
            << c.configured;
    }
}

TEST(FeedbackRules, AddressesMessagesAndLimits) {
    // The last part of the domain decides two of the failures: "cd" and "info" pass with two and
    // four letters, "c" is too short and "abcde" too long.
    const std::pair<const char*, bool> addresses[] = {{"a@b.cd", true},    {"a.b+c@d-e.info", true},
                                                      {"a@b.c", false},    {"a@b.abcde", false},
                                                      {"a b@c.de", false}, {"", false}};
    for (const auto& [text, ok] : addresses) {
        EXPECT_EQ(feedback::isEmail(QString::fromUtf8(text)), ok) << text;
    }
    // A message equal to the third argument counts as not written, just like an empty one.
    EXPECT_FALSE(feedback::canSend(QStringLiteral("a@b.cd"), QStringLiteral("P"), QStringLiteral("P")));
    EXPECT_FALSE(feedback::canSend(QStringLiteral("a@b.cd"), QString(), QStringLiteral("P")));
    // 2048 characters still pass uncut, but a longer text is cut to 2047, one below the limit:
    // 2049 becomes 2047.
    EXPECT_EQ(feedback::limitMessage(QString(2049, QLatin1Char('x'))).size(), 2047);
    EXPECT_EQ(feedback::limitMessage(QString(2048, QLatin1Char('x'))).size(), 2048);
}

TEST(FeedbackRules, AMessageHoldingTheBoundaryGetsAnotherOne) {
    // The message is the default boundary itself, which would end its part early. The body has to
    // choose another one and hand it back through the pointer.
    feedback::Form form =
        feedback::makeForm(QString(), QString::fromLatin1(feedback::kBoundary), QString(), QString(), false);
    QByteArray boundary;
    const QByteArray body = feedback::multipartBody(form, &boundary);
    EXPECT_NE(boundary, feedback::kBoundary);
    // Each of the seven parts opens with this line. The closing mark has two more dashes before
    // its line break, so it is not counted.
    EXPECT_EQ(body.count(QByteArray("--" + boundary + "\r\n")), 7);
    EXPECT_TRUE(body.endsWith(QByteArray("--" + boundary + "--\r\n")));
}

} // namespace
