// The in-app browser screen on the real engine, with pages from loopback: titles, close requests, the
// policy after the screen was left and shown again, the named cookies it removes when it goes, and the
// screen that stands in for a page that cannot be loaded.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/webview.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

using namespace uikit;
using namespace platform::ui;

namespace {

class Pages : public QObject {
public:
    explicit Pages(quint16 port = 0) {
        server_.listen(QHostAddress::LocalHost, port);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QByteArray path = request.split(' ').value(1).split('?').value(0);
                    QByteArray body = "<html><head><title>Главная</title></head><body>hi</body></html>";
                    QByteArray extra;
                    QByteArray status = "200 OK";
                    if (broken && path == "/hang") {
                        return; // holds the connection and never answers
                    }
                    if (broken && path == "/fail") {
                        status = "500 Internal Server Error";
                        body = "<html><head><title>Server Error</title></head><body>oops</body></html>";
                    } else if (path == "/close") {
                        body =
                            "<html><head><title>Close</title><script>location.href='application:closeWindow';"
                            "</script></head></html>";
                    } else if (path == "/mail") {
                        extra = "Set-Cookie: MPOP=secret; Path=/\r\nSet-Cookie: keep=1; Path=/\r\n";
                        body = "<html><head><title>Почта</title></head></html>";
                    }
                    s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\n" + extra +
                             "Content-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    // While set, /hang holds its connections unanswered and /fail answers 500.
    bool broken = false;

    QUrl url(const char* path) const {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QString::fromLatin1(path)));
    }

private:
    QTcpServer server_;
};

} // namespace

TEST(WebPage, ShowsTitlesClosesOnRequestAndRemovesNamedCookies) {
    if (!WebView::isEngineAvailable()) {
        GTEST_SKIP() << "no web engine in this build: " << WebView::engineError().toStdString();
    }
    JeansStyle::install();
    InstantAnimations instant;
    Pages pages;
    Window window;
    auto* stack = new NavigationStack(new Screen);
    window.setRootScreen(stack);
    window.show();

    auto* page = new WebViewController;
    page->setUrl(pages.url("/"));
    stack->push(page, false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return page->title() == QStringLiteral("Главная"); }, 30000))
        << page->title().toStdString();

    // Left for another screen and shown again, the page still obeys its policy.
    stack->push(new Screen, false);
    stack->pop(false);
    QPointer<WebViewController> closing(page);
    page->webView()->load(pages.url("/close"));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return stack->screens().size() == 1; }, 30000));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* mail = new WebViewController;
    mail->setUrl(pages.url("/mail"));
    mail->setCookiesToRemove({QStringLiteral("Mpop")}, pages.url("/mail"));
    stack->push(mail, false);
    ASSERT_TRUE(
        tivra::test::waitUntil([&] { return WebView::cookieNames(pages.url("/mail")).size() == 2; }, 30000));
    QPointer<WebViewController> gone(mail);
    stack->pop(false);
    // The stack deletes a popped screen; the cookies go with it.
    ASSERT_TRUE(tivra::test::waitUntil([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    }));
    ASSERT_TRUE(
        tivra::test::waitUntil([&] { return WebView::cookieNames(pages.url("/mail")).size() == 1; }, 10000));
    EXPECT_EQ(WebView::cookieNames(pages.url("/mail")), QStringList{QStringLiteral("keep")});
}

// The engine's own error page is never shown: a page that is refused, that does not answer in time or
// that answers 500 gets our screen, which names what went wrong and the host (not the address with its
// token), and whose button loads the page again.
TEST(WebPage, APageThatCannotBeLoadedShowsOurErrorScreenAndItsButtonTriesAgain) {
    if (!WebView::isEngineAvailable()) {
        GTEST_SKIP() << "no web engine in this build: " << WebView::engineError().toStdString();
    }
    JeansStyle::install();
    InstantAnimations instant;
    // A loopback port that nothing listens on, for now.
    quint16 refusing = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        refusing = probe.serverPort();
    }
    Pages pages;
    pages.broken = true;
    std::unique_ptr<Pages> late;
    struct Case {
        const char* name;
        QUrl url;
        QString title;
        QString says;
    };
    const Case cases[] = {
        {"refused", QUrl(QStringLiteral("http://127.0.0.1:%1/?tivra=secret").arg(refusing)),
         QStringLiteral("Нет соединения"), QStringLiteral("Не удалось подключиться к сайту 127.0.0.1.")},
        {"no answer", pages.url("/hang?tivra=secret"), QStringLiteral("Сайт не отвечает"),
         QStringLiteral("Сайт 127.0.0.1 не ответил вовремя.")},
        {"500", pages.url("/fail?tivra=secret"), QStringLiteral("Ошибка на сайте"),
         QStringLiteral("Сайт 127.0.0.1 ответил ошибкой 500.")},
    };
    Window window;
    window.resize(360, 640);
    auto* stack = new NavigationStack(new Screen);
    window.setRootScreen(stack);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages.broken = true;
        auto* page = new WebViewController;
        stack->push(page, false);
        ASSERT_NE(page->webView(), nullptr);
        page->webView()->setLoadTimeLimit(1500);
        page->setUrl(c.url);
        // Each case is tried, whatever the one before it showed.
        if (!tivra::test::waitUntil([&] { return page->title() == c.title; }, 30000)) {
            ADD_FAILURE() << "titled " << page->title().toStdString();
            stack->pop(false);
            continue;
        }
        auto* screen = page->findChild<QWidget*>(QStringLiteral("webErrorScreen"));
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->isVisible());
        EXPECT_EQ(screen->geometry(), page->webView()->rect());
        auto* title = screen->findChild<QLabel*>(QStringLiteral("webErrorTitle"));
        auto* message = screen->findChild<QLabel*>(QStringLiteral("webErrorMessage"));
        auto* retry = screen->findChild<QAbstractButton*>(QStringLiteral("webErrorRetry"));
        ASSERT_TRUE(title && message && retry);
        EXPECT_EQ(title->text(), c.title);
        EXPECT_TRUE(message->text().startsWith(c.says)) << message->text().toStdString();
        EXPECT_FALSE(message->text().contains(QStringLiteral("secret")));
        EXPECT_EQ(retry->text(), QStringLiteral("Повторить"));

        // Mended, the page comes with the button.
        pages.broken = false;
        if (c.url.port() == refusing) {
            late = std::make_unique<Pages>(refusing);
            ASSERT_EQ(late->url("/"), c.url.adjusted(QUrl::RemoveQuery));
        }
        retry->click();
        ASSERT_TRUE(tivra::test::waitUntil([&] { return page->title() == QStringLiteral("Главная"); }, 30000))
            << page->title().toStdString();
        EXPECT_FALSE(screen->isVisible());
        stack->pop(false);
    }
}
