// The in-app browser screen on the real engine, with pages from loopback: titles, close requests, the
// policy after the screen was left and shown again, and the named cookies it removes when it goes.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/webview.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

class Pages : public QObject {
public:
    explicit Pages(quint16 port = 0) {
        server_.listen(QHostAddress::LocalHost, port);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray request = s->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    QByteArray body = "<html><head><title>Главная</title></head><body>hi</body></html>";
                    QByteArray extra;
                    if (path == "/close") {
                        body =
                            "<html><head><title>Close</title><script>location.href='application:closeWindow';"
                            "</script></head></html>";
                    } else if (path == "/mail") {
                        extra = "Set-Cookie: MPOP=secret; Path=/\r\nSet-Cookie: keep=1; Path=/\r\n";
                        body = "<html><head><title>Почта</title></head></html>";
                    }
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" + extra +
                             "Content-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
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

TEST(WebPage, APageThatCannotBeLoadedShowsOurRussianErrorAndReloadTriesAgain) {
    if (!WebView::isEngineAvailable()) {
        GTEST_SKIP() << "no web engine in this build: " << WebView::engineError().toStdString();
    }
    JeansStyle::install();
    InstantAnimations instant;
    // A loopback port that nothing listens on, for now.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Window window;
    auto* stack = new NavigationStack(new Screen);
    window.setRootScreen(stack);
    window.show();
    auto* page = new WebViewController;
    page->setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    stack->push(page, false);
    ASSERT_TRUE(
        tivra::test::waitUntil([&] { return page->title() == QStringLiteral("Ошибка загрузки"); }, 30000))
        << page->title().toStdString();

    Pages pages(port);
    ASSERT_EQ(pages.url("/"), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    page->stopOrReload();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return page->title() == QStringLiteral("Главная"); }, 30000))
        << page->title().toStdString();
}
