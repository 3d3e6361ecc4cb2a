// The web-session cookie request against a small loopback HTTP server: both sign-in flows, the answers
// that count as failure, the sign-in link and the configured addresses that may carry credentials.
#include "Classes/accounts/websession/cipher.h"
#include "Classes/accounts/websession/mpopcookierequest.h"
#include "Classes/accounts/websession/webcookiemakers.h"
#include "Classes/bridge/accounts/webcookierequest.h"
#include "platform/foundation/config.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/accounts/support/tinyhttp.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>

using namespace accounts;
using signintest::answer;
using signintest::TinyHttp;
using tivra::test::waitUntil;

namespace {

// The counters only ever go up, so each run needs a fresh Outcome: with a used one, the sum of 1
// that run() expects would already be exceeded.
struct Outcome {
    int finished = 0;
    int failed = 0;
    QString cookie;
};

// Starts a request whose settings are complete and waits for its report. Both handlers keep a
// reference to `out`, so it has to stay alive until the request has reported.
void run(MPopCookieRequest& request, Outcome& out) {
    request.setDidFinish([&out](MPopCookieRequest* r) {
        ++out.finished;
        out.cookie = r->MPOPcookie();
    });
    request.setDidFail([&out](MPopCookieRequest*) { ++out.failed; });
    request.start();
    // On a timeout ASSERT_TRUE leaves this helper only, not the test that called it. The caller
    // then goes on with both counts at 0, and its own checks of the outcome fail.
    ASSERT_TRUE(waitUntil([&] { return out.finished + out.failed > 0; }, 5000));
    QCoreApplication::processEvents(); // a second report would be queued by now
    // The sum catches a doubled report of either kind and also a mixed one: a finish followed by a
    // failure would give 2.
    EXPECT_EQ(out.finished + out.failed, 1);
    EXPECT_FALSE(request.isRunning());
}

class MPopTest : public ::testing::Test {
protected:
    // The configuration is one object for the whole process, so an address left in it would still
    // be there for the next test.
    void TearDown() override { platform::Config::instance().clear(); }
    // All three addresses lead to the same server, so a handler tells the steps of a sign-in apart
    // by the path alone. Call it before the request starts.
    void point(const TinyHttp& http) {
        platform::Config::instance().set(QStringLiteral("websession"), QStringLiteral("auth"), http.base());
        platform::Config::instance().set(QStringLiteral("websession"), QStringLiteral("token"), http.base());
        platform::Config::instance().set(QStringLiteral("websession"), QStringLiteral("tokenauth"),
                                         http.base());
    }
};

} // namespace

TEST_F(MPopTest, SessionKeyWithAPageTakesTheCookieOfA302WithoutFollowingIt) {
    // If the redirect were followed, /elsewhere would be answered with a good body but no cookie,
    // and the server would record a second request.
    TinyHttp http([](const QByteArray&, const QUrl& url) {
        if (url.path() == QLatin1String("/cgi-bin/auth")) {
            return answer(302, "Location: /elsewhere\r\nSet-Cookie: Mpop=abc123; Path=/\r\n", {});
        }
        return answer(200, {}, "ok=1");
    });
    point(http);
    auto request =
        MPopCookieRequest::withSessionKey(QStringLiteral("k&ey"), QStringLiteral("ivan@example.test"));
    // Giving a page selects this flow: a HEAD request whose cookie is taken from the redirect.
    // Without a page the request is a GET that is judged by its body, as in the next test.
    request->setUserPage(QStringLiteral("https://e.example.test/cgi-bin/msglist"));
    Outcome out;
    run(*request, out);
    EXPECT_EQ(out.finished, 1);
    EXPECT_EQ(out.cookie, QStringLiteral("abc123"));
    ASSERT_EQ(http.requests.size(), 1);
    // The ampersand in the key has to arrive as %26; left bare, `k&ey` would be cut into a key `k`
    // and a stray parameter `ey`. Only the beginning is compared, so parameters that follow are
    // free to change.
    EXPECT_TRUE(http.requests[0].startsWith(
        QLatin1String("HEAD /cgi-bin/auth?Login=ivan%40example.test&tivra=k%26ey")));

    // A second start while running sends nothing more.
    auto again = MPopCookieRequest::withSessionKey(QStringLiteral("k"), QStringLiteral("ivan@example.test"));
    again->setUserPage(QStringLiteral("p"));
    again->start();
    again->start();
    ASSERT_TRUE(waitUntil([&] { return !again->isRunning(); }));
    // One request from the first run and one from the two starts here; a second start that was
    // obeyed would make it 3.
    EXPECT_EQ(http.requests.size(), 2);
}

TEST_F(MPopTest, SessionKeyWithoutAPageNeedsOkInTheBody) {
    QByteArray body = "status=fail";
    // The handler holds `body` by reference, so the same server can refuse first and accept later.
    // The cookie comes with both answers, which leaves the body as the only difference between
    // them.
    TinyHttp http(
        [&body](const QByteArray&, const QUrl&) { return answer(200, "Set-Cookie: mpop=zzz\r\n", body); });
    point(http);
    Outcome refused;
    auto first = MPopCookieRequest::withSessionKey(QStringLiteral("key"), QStringLiteral("a@example.test"));
    run(*first, refused);
    // Status 200 and a cookie are not enough: a body of `status=fail` still makes the request
    // fail.
    EXPECT_EQ(refused.failed, 1);
    EXPECT_TRUE(http.requests[0].startsWith(QLatin1String("GET ")));
    EXPECT_TRUE(http.requests[0].contains(QLatin1String("&simple=1")));

    // Written in capitals here and in small letters in other tests, so the comparison must not
    // depend on case.
    body = "OK=1";
    Outcome accepted;
    auto second = MPopCookieRequest::withSessionKey(QStringLiteral("key"), QStringLiteral("a@example.test"));
    run(*second, accepted);
    EXPECT_EQ(accepted.finished, 1);
    EXPECT_EQ(accepted.cookie, QStringLiteral("zzz"));
}

TEST_F(MPopTest, TokenSignInDeciphersTheChallengeAndSendsThePasswordUnderTheSecret) {
    const QString login = QStringLiteral("ivan@example.test");
    const QString password = QStringLiteral("secret");
    const QString identity = QStringLiteral("id-777");
    const QByteArray secret = QByteArrayLiteral("session-secret!!");
    QString sentLoginCode;
    QString sentPassword;
    QString sentLogin;
    // Filled in further down, once the ciphers exist. The handler reads it by reference when a
    // request arrives, so it only has to be set before the request starts.
    QByteArray tokenAnswer;
    TinyHttp http([&](const QByteArray&, const QUrl& url) {
        const QUrlQuery query(url);
        // The first step asks for the challenge; whatever comes on another path is taken for the
        // sign-in step.
        if (url.path() == QLatin1String("/cgi-bin/bfish")) {
            sentLoginCode = query.queryItemValue(QStringLiteral("login"));
            return answer(200, {}, tokenAnswer);
        }
        // The login is compared as plain text below, so escapes such as %40 have to be turned back
        // into characters first.
        sentLogin = query.queryItemValue(QStringLiteral("Login"), QUrl::FullyDecoded);
        sentPassword = query.queryItemValue(QStringLiteral("Password"));
        // The token flow accepts a different body from the session-key flow: a JSON array with
        // `OK` as its second element. The cookie's name is in capitals here, Mpop and mpop
        // elsewhere, so its case must not matter either.
        return answer(200, "Set-Cookie: MPOP=from-token\r\n", "[\"AjaxResponse\",\"OK\",{}]");
    });
    point(http);
    // The two halves of the challenge have different keys. The first opens with a key made from
    // the login alone and gives the identity; the second needs that identity together with the
    // password and gives the session secret. The request therefore has to decipher them in this
    // order.
    auto idCipher = BlowfishCipher::create(MPopCookieRequest::identityKey(login).toUtf8());
    auto secretCipher =
        BlowfishCipher::create(MPopCookieRequest::secretKeyText(identity, password).toLatin1());
    tokenAnswer = (binaryToString(idCipher->encryptPadded(identity.toUtf8())) + u'&' +
                   binaryToString(secretCipher->encryptPadded(secret)))
                      .toLatin1();

    // Upper-case letters are enciphered lower-cased, the password too.
    auto request =
        MPopCookieRequest::withLogin(QStringLiteral("Ivan@Example.test"), QStringLiteral("SECRET"));
    Outcome out;
    run(*request, out);
    EXPECT_EQ(out.finished, 1);
    EXPECT_EQ(out.cookie, QStringLiteral("from-token"));
    EXPECT_EQ(sentLoginCode,
              binaryToString(BlowfishCipher::create("FishTank?")->encryptPadded(login.toUtf8())));
    EXPECT_EQ(sentLogin, login);
    // Deciphering with the session secret shows that the request really recovered it from the
    // challenge; a password enciphered under another key would not come out as readable text.
    const QByteArray plain = BlowfishCipher::create(secret)->decryptBlocks(stringToBinary(sentPassword));
    // Deciphering gives whole blocks, so the padding has to be cut off. For `secret` the first
    // zero byte is expected at index 6, and left(6) is the password.
    EXPECT_EQ(plain.left(plain.indexOf('\0')), password.toUtf8());
}

TEST_F(MPopTest, RefusedTokenAnswersFailOnce) {
    QByteArray tokenAnswer;
    TinyHttp http([&](const QByteArray&, const QUrl&) { return answer(200, {}, tokenAnswer); });
    point(http);
    const QByteArray someHex = "0011223344556677";
    // Some bodies have no second part, one has three parts, and two have the right number but a
    // refusal or -1 in the first. All must end in a single failure, which run() checks.
    for (const QByteArray& body : QList<QByteArray>{"Bad Request",
                                                    "bad request&" + someHex,
                                                    "-1&" + someHex,
                                                    someHex + "&" + someHex + "&" + someHex,
                                                    {}}) {
        tokenAnswer = body;
        auto request = MPopCookieRequest::withLogin(QStringLiteral("a@example.test"), QStringLiteral("p"));
        Outcome out;
        run(*request, out);
        EXPECT_EQ(out.failed, 1) << body.toStdString();
    }
}

TEST_F(MPopTest, AnAnswerWithoutASecretFailsInsteadOfKeyingTheCipherWithNothing) {
    const QString login = QStringLiteral("a@example.test");
    auto idCipher = BlowfishCipher::create(MPopCookieRequest::identityKey(login).toUtf8());
    // The first half is genuine and deciphers to `id`, so the request gets as far as the second
    // half, where `zz` gives no bytes to use as a secret.
    const QByteArray body = binaryToString(idCipher->encryptPadded("id")).toLatin1() + "&zz";
    TinyHttp http([&](const QByteArray&, const QUrl&) { return answer(200, {}, body); });
    point(http);
    auto request = MPopCookieRequest::withLogin(login, QStringLiteral("p"));
    Outcome out;
    run(*request, out);
    EXPECT_EQ(out.failed, 1);
    EXPECT_EQ(http.requests.size(), 1); // no sign-in request follows
}

TEST_F(MPopTest, PlainHttpToAnotherHostCarriesNoKey) {
    platform::Config::instance().set(QStringLiteral("websession"), QStringLiteral("auth"),
                                     QStringLiteral("http://swa.example.test"));
    auto request = MPopCookieRequest::withSessionKey(QStringLiteral("key"), QStringLiteral("a@example.test"));
    Outcome out;
    // The refusal has to come through the failure handler; a request that merely stayed silent
    // would run into the timeout in run().
    run(*request, out);
    EXPECT_EQ(out.failed, 1);
}

TEST_F(MPopTest, IdentityKeyAndSignInLink) {
    // The identity key is the login fitted to 56 characters, the longest key Blowfish takes. A
    // shorter login is repeated (2 x 28 = 56), one of 56 stays as it is, and a 57th character is
    // dropped.
    const QString two = MPopCookieRequest::identityKey(QStringLiteral("ab"));
    EXPECT_EQ(two, QStringLiteral("ab").repeated(28));
    const QString exact(56, u'x');
    EXPECT_EQ(MPopCookieRequest::identityKey(exact), exact);
    EXPECT_EQ(MPopCookieRequest::identityKey(exact + u'y'), exact);

    platform::Config::instance().set(QStringLiteral("websession"), QStringLiteral("auth"),
                                     QStringLiteral("https://swa.example.test/"));
    // These two defaults supply the `ver` and `tivralang` parameters at the end of the link.
    platform::UserDefaults::standard().setValue(QStringLiteral("kAppShortVersion"), QStringLiteral("1.2"));
    platform::UserDefaults::standard().setValue(QStringLiteral("AppleLanguages"),
                                                QStringList{QStringLiteral("ru")});
    const QString link = MPopCookieRequest::MPOPCookieRequestURLForUid(
        QStringLiteral("a b@example.test"), QStringLiteral("KEY"), QStringLiteral("https://p/?x=1&y"), false);
    // The slash that ends the configured address must not be doubled before `cgi-bin`. The page is
    // encoded as a whole, so its own `?`, `=` and `&` stay inside the Page parameter.
    EXPECT_EQ(link,
              QStringLiteral("https://swa.example.test/cgi-bin/auth?Login=a%20b%40example.test&tivra=KEY"
                             "&Page=https%3A%2F%2Fp%2F%3Fx%3D1%26y&ver=1.2&tivralang=ru"));
    EXPECT_TRUE(MPopCookieRequest::MPOPCookieRequestURLForUid(QStringLiteral("a"), QStringLiteral("k"), true)
                    .endsWith(QLatin1String("&simple=1")));
}

TEST_F(MPopTest, TheAccountsWebSessionRequestsGoThroughTheSignInService) {
    TinyHttp http([](const QByteArray&, const QUrl& url) {
        if (url.path() == QLatin1String("/cgi-bin/auth")) {
            return answer(302, "Location: /elsewhere\r\nSet-Cookie: mpop=fromkey; Path=/\r\n", {});
        }
        return answer(200, {}, "ok=1");
    });
    point(http);
    platform::Config::instance().set(QStringLiteral("websession"), QStringLiteral("mail"),
                                     QStringLiteral("https://e.example.test/"));
    installWebCookieMakers();
    const KVWebCookieRequest::Makers& makers = KVWebCookieRequest::makers();
    // The makers are called below, so the test stops here if one of them was not installed.
    ASSERT_TRUE(makers.withSessionKey && makers.withLogin && makers.signInLink);
    EXPECT_EQ(makers.mobileMessageListPage, QStringLiteral("https://e.example.test/cgi-bin/msglist"));
    EXPECT_TRUE(
        makers.signInLink(QStringLiteral("ivan@example.test"), QStringLiteral("k"), QStringLiteral("p"))
            .startsWith(http.base()));

    std::unique_ptr<KVWebCookieRequest> request =
        makers.withSessionKey(QStringLiteral("key"), QStringLiteral("ivan@example.test"));
    // With a page set, success depends on the cookie of the 302 answer, so this also shows that
    // the page reaches the request that does the work.
    request->setUserPage(makers.mobileMessageListPage);
    int finished = 0;
    int failed = 0;
    QString cookie;
    request->setDidFinish([&](KVWebCookieRequest* r) {
        ++finished;
        cookie = r->cookie();
        // The handler must be given the object the caller holds, not some inner request that does
        // the work for it.
        EXPECT_EQ(r, request.get());
    });
    request->setDidFail([&](KVWebCookieRequest*) { ++failed; });
    request->start();
    ASSERT_TRUE(waitUntil([&] { return finished + failed > 0; }));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(cookie, QStringLiteral("fromkey"));
    EXPECT_EQ(request->sessionKey(), QStringLiteral("key"));
}
