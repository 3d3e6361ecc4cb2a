// The loopback web site answers every page the configuration points the app at, in Russian, and a page
// it does not have with 404; the feedback address takes only a form.
#include "testnet/testnet.h"
#include "testnet/web/webserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Status and body of a GET, or of a POST when `body` is given.
std::pair<int, QString> fetch(const QString& url, const QByteArray& contentType = {},
                              const QByteArray& body = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    QNetworkReply* reply = body.isEmpty() ? network.get(request) : network.post(request, body);
    QDeadlineTimer deadline(10000);
    while (!reply->isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString text = QString::fromUtf8(reply->readAll());
    delete reply;
    return {status, text};
}

QString title(const QString& page) {
    return QRegularExpression(QStringLiteral("<title>(.*)</title>")).match(page).captured(1);
}

} // namespace

TEST(WebServer, ServesTheConfiguredPagesAndTakesFeedback) {
    testnet::TestNet net;
    QString error;
    ASSERT_TRUE(net.start(&error, {QStringLiteral("web")})) << error.toStdString();
    testnet::ConfigWriter config;
    net.service(QStringLiteral("web"))->writeConfig(config);
    const struct {
        const char* section;
        const char* key;
        const char* title;
    } pages[] = {{"profiles", "apps", "Приложения Корвел"},
                 {"kvim", "agreement", "Пользовательское соглашение"},
                 {"accounts", "passremind", "Восстановление пароля"},
                 {"accounts", "uvopassword", "Восстановление пароля UVO"},
                 {"accounts", "uvojoin", "Регистрация в UVO"}};
    for (const auto& p : pages) {
        const QString url = config.value(QString::fromLatin1(p.section), QString::fromLatin1(p.key));
        ASSERT_TRUE(url.startsWith(QLatin1String("http://127.0.0.1:"))) << p.key;
        const auto [status, body] = fetch(url);
        EXPECT_EQ(status, 200) << p.key;
        EXPECT_EQ(title(body), QString::fromUtf8(p.title)) << p.key;
    }
    // The configuration names the support host; the form goes to its path there.
    const QString feedback = config.value(QStringLiteral("app"), QStringLiteral("feedback")) +
                             QStringLiteral("/zevazaduzad-support/all");
    EXPECT_EQ(fetch(feedback + QStringLiteral("/../nothing")).first, 404);
    EXPECT_EQ(fetch(feedback, "text/plain", "hello").first, 400);
    EXPECT_EQ(fetch(feedback, "multipart/form-data; boundary=b", "--b\r\n\r\nhi\r\n--b--\r\n").first, 200);
    auto* web = net.service<testnet::web::WebServer>(QStringLiteral("web"));
    ASSERT_EQ(web->feedback().size(), 1);
    EXPECT_TRUE(web->feedback().constFirst().contains("hi"));
}

// A member's own page on the social site, which the app opens from the account's photo: the name and the
// form that changes the photo; no page for somebody the network does not know.
TEST(WebServer, TheSocialSiteHasAPageForEachMember) {
    testnet::TestNet net;
    QString error;
    ASSERT_TRUE(net.start(&error, {QStringLiteral("kvim")})) << error.toStdString();
    testnet::ConfigWriter config;
    net.service(QStringLiteral("kvim"))->writeConfig(config);
    const QString origin = config.value(QStringLiteral("profiles"), QStringLiteral("zelvo"));
    ASSERT_TRUE(origin.startsWith(QLatin1String("http://127.0.0.1:")));
    const auto [status, body] = fetch(origin + QStringLiteral("/example/ivan"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(title(body), QStringLiteral("Иван Петров"));
    EXPECT_TRUE(body.contains(QLatin1String("/cgi-bin/photo/addphoto")));
    EXPECT_EQ(fetch(origin + QStringLiteral("/example/nobody")).first, 404);
    EXPECT_EQ(fetch(origin + QStringLiteral("/example/ivan/more")).first, 404);
}
