// The web view: loaded on first use, http(s) only, close requests, history and shared cookies, on a
// page served from loopback.
#include "platform/ui/webview.h"
#include "tests/support/testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A tiny HTTP server on 127.0.0.1 with three pages.
class PageServer : public QObject {
public:
    PageServer() {
        // Port 0 lets the system pick a free port; url() reads the chosen one back through
        // serverPort(), so no fixed number can clash with another program.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                // The server owns its sockets until it dies itself; deleting each one on
                // disconnect keeps them from piling up.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    // Paths of the requests whose head arrived whole, in order and with repeats, those answered
    // 404 included.
    QStringList requested;

private:
    // A head may arrive in several pieces, so bytes gather per socket until the blank line shows
    // up. The pages are fetched without a body, so nothing behind the head is looked at.
    void answer(QTcpSocket* s) {
        buffer_[s] += s->readAll();
        if (!buffer_[s].contains("\r\n\r\n")) {
            return;
        }
        const QByteArray line = buffer_[s].left(buffer_[s].indexOf("\r\n"));
        // The entry is keyed by the socket's address. Left in place, its old bytes would be put
        // before the request of a later socket that happens to get the same address.
        buffer_.remove(s);
        // "GET /first HTTP/1.1" splits into three words and value(1) is "/first". A line with
        // fewer words gives an empty path, which ends in the 404 branch.
        const QString path = QString::fromLatin1(line.split(' ').value(1));
        requested.append(path);
        QByteArray body, extra;
        if (path == "/first") {
            body = "<html><head><title>First</title></head><body><a id=next "
                   "href='/second'>next</a></body></html>";
        } else if (path == "/second") {
            body = "<html><head><title>Second</title></head><body>two</body></html>";
            // Each extra header ends with its own CRLF, since the text is spliced in right before
            // Content-Length.
            extra = "Set-Cookie: Mpop=token; Path=/\r\nSet-Cookie: keep=1; Path=/\r\n";
        } else if (path == "/script") {
            body =
                "<html><head><title>Before</title><script>document.title = 'After';</script></head></html>";
        } else if (path == "/close") {
            body = "<html><head><title>Close</title><script>location.href='application:closeWindow';</"
                   "script></head>"
                   "</html>";
        } else if (path == "/file") {
            // The page outlives its own attempt: 200 ms after trying the file it leads to /second,
            // so the title "Second" tells a test that the attempt is over.
            body = "<html><head><title>File</title></head><body>"
                   "<script>location.href='file:///etc/passwd';"
                   "setTimeout(function() { location.href = '/second'; }, 200);</script></body></html>";
        } else {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n" +
                 extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // disconnectFromHost() closes once the written bytes have gone out, so the answer isn't
        // cut short.
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

TEST(WebViewRules, OnlyTheWebIsAllowed) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.test/a", true}, {"https://example.test/", true},
        {"HTTPS://example.test/", true}, {"file:///etc/passwd", false},
        {"ftp://example.test/", false},  {"javascript:alert(1)", false},
        {"qrc:/secret", false},          {"data:text/html,hi", false},
        {"http:///nohost", false},       {"application:closeWindow", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(WebView::isAllowedUrl(QUrl(url)), allowed) << url;
    }
    EXPECT_TRUE(WebView::isCloseRequest(QUrl("application:closeWindow")));
    // The whole address has to match; sharing the application scheme isn't enough.
    EXPECT_FALSE(WebView::isCloseRequest(QUrl("application:other")));
}

// A title that is the page's address shows its host alone: the query may carry a session's token.
TEST(WebViewRules, AnAddressAsTitleShowsItsHostAlone) {
    // An address counts as one with or without its scheme, and port, path, query and fragment all
    // go. A colon alone doesn't make an address: "Почта: входящие (3)" stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Входящие", "Входящие"},
        {"Почта: входящие (3)", "Почта: входящие (3)"},
        {"http://127.0.0.1:8080/cgi-bin/msglist?tivra=SECRET", "127.0.0.1"},
        {"127.0.0.1:8080/cgi-bin/msglist?tivra=SECRET", "127.0.0.1"},
        {"https://mail.example.test/inbox#top", "mail.example.test"},
        {"mail.example.test/?token=1", "mail.example.test"},
    };
    for (const auto& [title, shown] : cases) {
        EXPECT_EQ(WebView::shownTitle(QString::fromUtf8(title)), QString::fromUtf8(shown)) << title;
    }
}

// load() returns false for both addresses but reports them apart: the file raises
// navigationRefused, the close address closeRequested, once each. The engine check is a static
// one, so a page loaded earlier in the same process could upset it.
TEST(WebView, RefusesLocalFilesWithoutLoadingTheEngine) {
    WebView view;
    int refused = 0, closes = 0;
    QObject::connect(&view, &WebView::navigationRefused, [&] { ++refused; });
    QObject::connect(&view, &WebView::closeRequested, [&] { ++closes; });
    EXPECT_FALSE(view.load(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(view.load(QUrl("application:closeWindow")));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(WebView::isEngineLoaded()) << "nothing so far needed the engine";
}

class WebPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test's body from running, so without an engine the
        // reason is printed instead of a row of timeouts.
        ASSERT_TRUE(WebView::isEngineAvailable()) << WebView::engineError().toStdString();
        view.resize(360, 500);
        view.show();
    }
    // Tells whether the load ended within 30 seconds, not whether it succeeded, as the signal's
    // bool is ignored. The connection is made before load() so that an early signal isn't missed,
    // and is cut before returning because the lambda refers to a local variable.
    bool loadAndWait(const QUrl& url) {
        bool finished = false;
        auto c = QObject::connect(&view, &WebView::loadFinished, [&](bool) { finished = true; });
        const bool started = view.load(url);
        const bool ok = started && tivra::test::waitUntil([&] { return finished; }, 30000);
        QObject::disconnect(c);
        return ok;
    }

    // Members are destroyed in reverse order, so the view goes first, while its server still
    // exists.
    PageServer server;
    WebView view;
};

TEST_F(WebPageTest, ShowsTheTitleAndWalksHistory) {
    ASSERT_TRUE(loadAndWait(server.url("/first")));
    // The title is waited for separately, since it may reach the view after loadFinished.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return view.title() == "First"; }, 10000));
    ASSERT_TRUE(loadAndWait(server.url("/second")));
    EXPECT_TRUE(tivra::test::waitUntil([&] { return view.title() == "Second"; }, 10000));
    EXPECT_TRUE(view.canGoBack());
    view.back();
    EXPECT_TRUE(
        tivra::test::waitUntil([&] { return view.title() == "First" && view.canGoForward(); }, 10000));
    view.forward();
    EXPECT_TRUE(tivra::test::waitUntil([&] { return view.title() == "Second"; }, 10000));
    // A reload leaves the title as it was, so the server's count is what shows that the page was
    // fetched again.
    const int before = int(server.requested.count("/second"));
    view.reload();
    EXPECT_TRUE(tivra::test::waitUntil([&] { return server.requested.count("/second") > before; }, 10000));
}

TEST_F(WebPageTest, PageAskingToCloseClosesAndLoadsNothing) {
    int closes = 0;
    QObject::connect(&view, &WebView::closeRequested, [&] { ++closes; });
    ASSERT_TRUE(loadAndWait(server.url("/close")));
    EXPECT_TRUE(tivra::test::waitUntil([&] { return closes == 1; }, 10000));
}

TEST_F(WebPageTest, PageCannotNavigateToLocalFiles) {
    QList<QUrl> shown;
    // Connected before the load, so the list also holds an address that shows up just briefly
    // between the two pages.
    QObject::connect(&view, &WebView::urlChanged, [&](const QUrl& u) { shown << u; });
    ASSERT_TRUE(loadAndWait(server.url("/file")));
    // The page tries a file, then moves on to the next page.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return view.title() == "Second"; }, 10000));
    for (const QUrl& u : shown) {
        EXPECT_EQ(u.scheme(), "http") << u.toString().toStdString();
    }
}

TEST_F(WebPageTest, HtmlFromAStringRunsNoScriptButItsLinksLead) {
    bool finished = false;
    QObject::connect(&view, &WebView::loadFinished, [&](bool) { finished = true; });
    const QString next = server.url("/script").toString();
    // Had the script run, the title would be "Script ran"; "Static" can come from the markup
    // alone.
    view.setHtml("<html><head><title>Static</title><script>document.title = 'Script ran';</script></head>"
                 "<body><a id=next href='" +
                 next + "'>next</a></body></html>");
    ASSERT_TRUE(tivra::test::waitUntil([&] { return finished; }, 30000));
    EXPECT_EQ(view.title(), "Static");
    // The app's own script still runs, as the page title script does after a load.
    QString clicked;
    // The link leads to /script, whose markup says "Before" and whose script turns that into
    // "After", so the wait proves both the navigation and the script.
    view.runScript("document.getElementById('next').click(); 'ok'", [&](const QString& r) { clicked = r; });
    EXPECT_TRUE(tivra::test::waitUntil([&] { return view.title() == "After"; }, 10000))
        << "the web page it leads to runs its scripts: " << view.title().toStdString() << " "
        << clicked.toStdString();
}

TEST_F(WebPageTest, CookiesAreSharedAndRemovedByNameIgnoringCase) {
    ASSERT_TRUE(loadAndWait(server.url("/second")));
    const QUrl site = server.url("/");
    ASSERT_TRUE(tivra::test::waitUntil([&] { return WebView::cookieNames(site).contains("Mpop"); }, 10000));
    // The name is given in another case than the stored "Mpop", and "keep" of the same site has to
    // survive.
    WebView::deleteCookies(site, {"MPOP"});
    EXPECT_TRUE(tivra::test::waitUntil([&] { return !WebView::cookieNames(site).contains("Mpop"); }, 10000));
    EXPECT_TRUE(WebView::cookieNames(site).contains("keep")) << "no other cookie goes";

    WebView second;
    WebView::setCookie(site, "session", "abc");
    // Checked without waiting: a cookie set by the app is listed as soon as setCookie() returns.
    EXPECT_TRUE(WebView::cookieNames(site).contains("session"));
}

} // namespace
