// Link routing: where each tapped link goes, and what never leaves the app.
#include "Classes/uikit/links/urldispatcher.h"

#include <gtest/gtest.h>

using namespace uikit;

namespace {

// Stands in for everything a link can reach outside the dispatcher: each override writes its call
// to a list or keeps its callback and does nothing else. The fixture puts a fresh one into the
// shared dispatcher before each test and takes it out afterwards. A test then dispatches link
// texts and compares the lists, running kept callbacks itself where an answer or a delay is due.
// The last test needs no environment, since it calls the parsing functions directly.
class RecordingEnvironment : public LinkEnvironment {
public:
    bool phone = true;
    QStringList external;
    QStringList webViews; // "url|preauthenticated"
    QStringList confirmations;
    QStringList appUrls;
    // Holds the latest question's callback, so a test can look at the state before answering. It
    // is empty until a question has been asked.
    std::function<void(bool)> pendingAnswer;
    // Given for whatever name is asked; empty unless a test sets it.
    std::optional<QUrl> sns;
    std::vector<std::pair<std::int64_t, std::function<void()>>> delayed;

    bool canPlaceCalls() const override { return phone; }
    void openExternally(const QUrl& url) override { external.append(url.toString(QUrl::FullyEncoded)); }
    // The middle flag is ignored. A page opened as preauthenticated gets "|signed" after its
    // address, so one list shows both the address and the flag.
    void openInWebView(const QUrl& url, bool, bool preauthenticated) override {
        webViews.append(url.toString(QUrl::FullyEncoded) +
                        (preauthenticated ? QStringLiteral("|signed") : QString()));
    }
    void confirm(const QString& title, const QString& action, std::function<void(bool)> answer) override {
        confirmations.append(title + u'|' + action);
        pendingAnswer = std::move(answer);
    }
    void handleAppUrl(const QUrl& url) override { appUrls.append(url.toString(QUrl::FullyEncoded)); }
    std::optional<QUrl> wellKnownUrl(const QString&) const override { return sns; }
    // The delay is recorded and the callback kept, so a test can check the time and run the
    // callback without waiting.
    void callAfter(std::int64_t ms, std::function<void()> fn) override {
        delayed.emplace_back(ms, std::move(fn));
    }
};

class LinkRouting : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_shared<RecordingEnvironment>();
        router().setEnvironment(env);
        // The dispatcher outlives each test, so the settings are put back to their defaults along
        // with the new environment.
        router().setConfig(LinkRouterConfig{});
    }
    void TearDown() override { router().setEnvironment(nullptr); }
    static URLDisptacher& router() { return URLDisptacher::sharedDispatcher(); }
    std::shared_ptr<RecordingEnvironment> env;
};

} // namespace

TEST_F(LinkRouting, WebPagesOpenInTheAppOrOutsideAsAsked) {
    router().dispatch(QStringLiteral("http://www.example.com"));
    router().dispatch(QStringLiteral("https://example.com/a"), true);
    EXPECT_EQ(env->webViews, QStringList{QStringLiteral("http://www.example.com")});
    EXPECT_EQ(env->external, QStringList{QStringLiteral("https://example.com/a")});
}

TEST_F(LinkRouting, OnlyListedSchemesLeaveTheApp) {
    // Besides foreign schemes the list has a host with no scheme and a text of blanks; neither is
    // completed to a web address here.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "steam://run/1",
                             "example.com", "application:closeWindow", "   "}) {
        router().dispatch(QString::fromLatin1(link));
    }
    EXPECT_TRUE(env->external.isEmpty()) << env->external.join(u',').toStdString();
    EXPECT_TRUE(env->webViews.isEmpty());
    // These two do go out, which shows that the empty lists above come from the choice of scheme
    // and not from a recorder that hears nothing.
    router().dispatch(QStringLiteral("ftp://files.example.net/x"));
    router().dispatch(QStringLiteral("mailto:a@example.com"));
    EXPECT_EQ(env->external, (QStringList{QStringLiteral("ftp://files.example.net/x"),
                                          QStringLiteral("mailto:a@example.com")}));
}

TEST_F(LinkRouting, MailLinksTakeOnlyTheAddressSubjectAndBody) {
    // Names are matched in any case and sent in lower case, so "Subject=s" becomes "subject=s",
    // and of two bodies the first is kept. Values stay encoded: a%26b must not turn into a&b,
    // which would begin a new parameter. An empty address still goes if a subject is left, but
    // with neither address nor field nothing is sent.
    const struct {
        const char* link;
        const char* sent; // nullptr: nothing goes
    } cases[] = {
        {"mailto:x@example.com?attach=/etc/passwd", "mailto:x@example.com"},
        {"mailto:x@example.com?subject=Hi%20there&attach=file:///etc/shadow&body=a%26b",
         "mailto:x@example.com?subject=Hi%20there&body=a%26b"},
        {"mailto:x@example.com?ATTACHMENT=%2Fetc%2Fpasswd&Subject=s", "mailto:x@example.com?subject=s"},
        {"mailto:a@example.com,b@example.com?cc=c@example.com&bcc=d@example.com&X-Header=1",
         "mailto:a@example.com,b@example.com"},
        {"mailto:x@example.com?body=one&body=two", "mailto:x@example.com?body=one"},
        {"mailto:?subject=only", "mailto:?subject=only"},
        {"mailto:?attach=/etc/passwd", nullptr},
    };
    for (const auto& c : cases) {
        // Each row is judged alone, so what the previous one sent must be cleared first.
        env->external.clear();
        router().dispatch(QString::fromLatin1(c.link));
        if (c.sent) {
            EXPECT_EQ(env->external, QStringList{QString::fromLatin1(c.sent)}) << c.link;
        } else {
            EXPECT_TRUE(env->external.isEmpty())
                << c.link << " -> " << env->external.join(u',').toStdString();
        }
    }
}

TEST_F(LinkRouting, PhoneLinksAskFirstAndOnlyWhereCallsArePossible) {
    router().dispatch(QStringLiteral("TEL:123"));
    ASSERT_EQ(env->confirmations.size(), 1);
    // The scheme is matched in any case and left out of the title. Only the title is compared, so
    // the wording of the action may change.
    EXPECT_TRUE(env->confirmations[0].startsWith(QLatin1String("123|")));
    EXPECT_TRUE(env->external.isEmpty());
    env->pendingAnswer(true);
    EXPECT_EQ(env->external.size(), 1);

    router().dispatch(QStringLiteral("sms:555"));
    // A refusal leaves the count at the one call made above.
    env->pendingAnswer(false);
    EXPECT_EQ(env->external.size(), 1);

    env->phone = false;
    router().dispatch(QStringLiteral("tel:123"));
    // Still the two questions from before: without a phone the link does not even ask.
    EXPECT_EQ(env->confirmations.size(), 2);
}

TEST_F(LinkRouting, OwnPagesAreSignedOnceAndOnlyInsideTheApp) {
    // The same page comes out signed by default, unsigned when the third argument is true, and
    // outside the app when the second is true. The foreign host stays unsigned although the direct
    // call asks for signing.
    router().dispatch(QStringLiteral("https://mail.korvel.invalid/inbox"));
    router().dispatch(QStringLiteral("https://mail.korvel.invalid/inbox"), false, true);
    router().dispatch(QStringLiteral("https://mail.korvel.invalid/inbox"), true);
    router().openURLWithWebViewController(QUrl(QStringLiteral("https://other.example.com")), true, true);
    EXPECT_EQ(env->webViews, (QStringList{QStringLiteral("https://mail.korvel.invalid/inbox|signed"),
                                          QStringLiteral("https://mail.korvel.invalid/inbox"),
                                          QStringLiteral("https://other.example.com")}));
    EXPECT_EQ(env->external, QStringList{QStringLiteral("https://mail.korvel.invalid/inbox")});

    // Once this address is known, a link to its own host is opened unsigned, unlike the mail host
    // under the same domain.
    env->sns = QUrl(QStringLiteral("https://sso.korvel.invalid/"));
    router().dispatch(QStringLiteral("https://sso.korvel.invalid/login"));
    EXPECT_EQ(env->webViews.last(), QStringLiteral("https://sso.korvel.invalid/login"));
}

TEST_F(LinkRouting, MapsLinksTryTheMapsProgramThenShowThePage) {
    router().dispatch(QStringLiteral("http://korvel.invalid/maps"));
    EXPECT_TRUE(env->external.isEmpty());
    EXPECT_TRUE(env->delayed.empty());
    // The query is carried over to the maps scheme. The page itself waits in the callback due
    // after 2000 ms, so the web list stays empty until the test runs it.
    router().dispatch(QStringLiteral("http://www.korvel.invalid/maps?q=moscow"));
    EXPECT_EQ(env->external, QStringList{QStringLiteral("geovanta:search?q=moscow")});
    ASSERT_EQ(env->delayed.size(), 1u);
    EXPECT_EQ(env->delayed[0].first, 2000);
    EXPECT_TRUE(env->webViews.isEmpty());
    env->delayed[0].second();
    EXPECT_EQ(env->webViews, QStringList{QStringLiteral("http://www.korvel.invalid/maps?q=moscow")});
}

TEST_F(LinkRouting, NationalHostsAreConvertedBeforeParsing) {
    router().dispatch(QStringLiteral("http://президент.рф/новости?q=да"));
    ASSERT_EQ(env->webViews.size(), 1);
    // The host turns into its xn-- form, while path and query become percent-encoded UTF-8, as in
    // %D0%B4%D0%B0 for "да".
    EXPECT_EQ(
        env->webViews[0],
        QStringLiteral(
            "http://xn--d1abbgf6aiiy.xn--p1ai/%D0%BD%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8?q=%D0%B4%D0%B0"));
}

TEST_F(LinkRouting, AppLinksGoToTheApp) {
    router().dispatch(QStringLiteral("yav:GoIM?ScreenName=a+b"));
    router().dispatch(QStringLiteral("yav:other?x=1"));
    // The link is passed on as written, its plus sign untouched, and the event "other" is dropped.
    EXPECT_EQ(env->appUrls, QStringList{QStringLiteral("yav:GoIM?ScreenName=a+b")});
}

TEST(LinkEvents, SplitsEventAndParameters) {
    QVariantMap params;
    EXPECT_EQ(URLDisptacher::eventFromUrl(QUrl(QStringLiteral("yav:GoIM?ScreenName=a+b&x=%D0%B4")), &params),
              QStringLiteral("GoIM"));
    // Keys are stored in lower case while the event keeps its own. A plus sign is read as a space
    // and %D0%B4 as one letter.
    EXPECT_EQ(params.value(QStringLiteral("screenname")).toString(), QStringLiteral("a b"));
    EXPECT_EQ(params.value(QStringLiteral("x")).toString(), QStringLiteral("д"));
    // A value that is not UTF-8 is skipped, the rest kept.
    URLDisptacher::eventFromUrl(QUrl(QStringLiteral("yav:goim?bad=%FF&good=1&stop")), &params);
    // The map still held two entries from the first call, so this also shows that it is replaced
    // and not added to. The bare "stop" has no value and is left out.
    EXPECT_EQ(params, (QVariantMap{{QStringLiteral("good"), QStringLiteral("1")}}));
    // The map may be left out. With nothing before the question mark, the whole rest of the link
    // is taken as the event.
    EXPECT_EQ(URLDisptacher::eventFromUrl(QUrl(QStringLiteral("yav:?a=1")), nullptr), QStringLiteral("?a=1"));
    EXPECT_FALSE(unescapeFromUrl(QStringLiteral("%FF")).has_value());
    // Both separators count, a leading encoded space is kept, and "c" without a value and the
    // undecodable "d" are skipped.
    EXPECT_EQ(queryDictionary(QStringLiteral("a=1;b=%20x&c&d=%FF")),
              (QVariantMap{{QStringLiteral("a"), QStringLiteral("1")},
                           {QStringLiteral("b"), QStringLiteral(" x")}}));
}
