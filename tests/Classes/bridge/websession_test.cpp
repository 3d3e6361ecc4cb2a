// Web-session keys and cookies of a KVIM account, with a stand-in for the web-session service whose
// requests the test ends by hand.
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>

using namespace bridgetest;

namespace {

// Drives web-cookie retrieval on an account with requests that stay open until a test calls
// finish() or failNow(). The fixture installs makers that note each creation in `made` and return
// fakes, which enter themselves in `live`; a test reaches the one in use through current().
// Results are checked from two sides, the account's own getters and the notifications the fixture
// subscribes to. A fake clock moves the key timeout, so the tests wait for nothing.
class FakeRequest : public KVWebCookieRequest {
public:
    FakeRequest(QString key, QList<FakeRequest*>* live) : key_(std::move(key)), live_(live) {
        live_->append(this);
    }
    // Leaving the list here lets an empty `live` prove that every request was destroyed, not just
    // ended.
    ~FakeRequest() override { live_->removeAll(this); }
    void setDidFinish(Report r) override { finish_ = std::move(r); }
    void setDidFail(Report r) override { fail_ = std::move(r); }
    void setUserPage(const QString& page) override { page_ = page; }
    void setSwaLink(const QString& link) override { link_ = link; }
    QString swaLink() const override { return link_; }
    void start() override { started = true; }
    void cancel() override { cancelled = true; }
    QString sessionKey() const override { return key_; }
    QString cookie() const override { return cookie_; }

    // The cookie is stored before the report runs, because the receiver is handed only the request
    // and has to read cookie() from it. An empty cookie also goes through the finish report, so
    // the account must judge it itself.
    void finish(const QString& cookie) {
        cookie_ = cookie;
        if (finish_)
            finish_(this);
    }
    void failNow() {
        if (fail_)
            fail_(this);
    }
    bool started = false;
    bool cancelled = false;

private:
    QString key_, page_, link_, cookie_;
    Report finish_, fail_;
    // Not owned. The destructor writes to it, so the list has to outlive every fake.
    QList<FakeRequest*>* live_;
};

class WebSessionTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        KVWebCookieRequest::Makers makers;
        // The prefix records which path made the request, so `made` shows both the order and the
        // kind. The lambdas hold the fixture's `this`, which is why TearDown replaces the makers.
        makers.withSessionKey = [this](const QString& key, const QString&) {
            made << QStringLiteral("key:") + key;
            return std::make_unique<FakeRequest>(key, &live);
        };
        makers.withLogin = [this](const QString& login, const QString&) {
            made << QStringLiteral("login:") + login;
            return std::make_unique<FakeRequest>(QString(), &live);
        };
        // The three-argument arg() fills all places in one pass, so a percent sign inside a key or
        // page is not taken for another place.
        makers.signInLink = [](const QString& uid, const QString& key, const QString& page) {
            return QStringLiteral("https://sign-in.invalid/?u=%1&k=%2&p=%3").arg(uid, key, page);
        };
        makers.mobileMessageListPage = QStringLiteral("https://m.mail.invalid/cgi-bin/msglist");
        KVWebCookieRequest::setMakers(makers);
        // The cast is unchecked and relies on startWithIvan() returning an account of this type.
        ivan = std::static_pointer_cast<OBJCMMP_Profile>(startWithIvan());
        auto& center = platform::NotificationCenter::instance();
        subs.push_back(center.subscribe(kMpopCookieUpdateCompleted, nullptr,
                                        [this](const platform::Notification& n) { completed << n; }));
        subs.push_back(center.subscribe(kMpopCookieUpdateFailed, nullptr,
                                        [this](const platform::Notification&) { ++failed; }));
    }
    // The subscriptions go first, so no handler touches the fixture while the account is taken
    // down. The makers are static and would otherwise reach the next test with a dangling `this`.
    void TearDown() override {
        subs.clear();
        completed.clear(); // they hold the account
        ivan.reset();
        KVWebCookieRequest::setMakers({});
        BridgeFixture::TearDown();
    }
    // The downcast holds because the fixture's makers create nothing but FakeRequest. The account
    // keeps ownership, and a null request stays null.
    FakeRequest* current() const { return static_cast<FakeRequest*>(ivan->currentMPopRequest()); }

    platform::FakeClockScope time;
    std::shared_ptr<OBJCMMP_Profile> ivan;
    // Declared after `ivan`, so it would be destroyed before it; TearDown therefore releases the
    // account while the list still exists.
    QList<FakeRequest*> live;
    QStringList made;
    QList<platform::Notification> completed;
    int failed = 0;
    std::vector<platform::Subscription> subs;
};

TEST_F(WebSessionTest, AnUnansweredKeyFallsBackToThePasswordOnceAndTheCookieIsKept) {
    ivan->requestMPOPSessionCookie();
    ivan->requestMPOPSessionCookie(); // one retrieval at a time
    EXPECT_TRUE(ivan->isRetreivingMPopCookie());
    time.clock.advance(OBJCMMP_Profile::kSessionKeyLifetimeMs - 1);
    // The clock stands at 29,999 ms here, so this pins the near side of the limit and the next
    // step the far side.
    EXPECT_TRUE(made.isEmpty());
    time.clock.advance(1); // no key within 30 s: an empty one
    // A single entry also shows that the second call above was absorbed, not queued for later.
    ASSERT_EQ(made, QStringList{QStringLiteral("login:ivan@example.test")});
    ASSERT_TRUE(current() && current()->started);

    current()->finish(QStringLiteral("c00kie"));
    EXPECT_FALSE(ivan->isRetreivingMPopCookie());
    EXPECT_EQ(ivan->mPopCookie(), QStringLiteral("c00kie"));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed[0].sender, static_cast<const void*>(ivan.get()));
    EXPECT_EQ(completed[0].userInfo.value(QStringLiteral("profile")).value<AccountPtr>(), ivan);
    EXPECT_EQ(completed[0].userInfo.value(QStringLiteral("cookie")).toString(), QStringLiteral("c00kie"));
    EXPECT_EQ(failed, 0);
}

TEST_F(WebSessionTest, AKeyWithoutCookieIsRetriedOnceByPasswordThenFails) {
    ivan->requestMPOPSessionCookie();
    // The key is delivered by hand and the clock never moves in this test, so the timeout plays no
    // part in the fallback.
    ivan->updateMPOPAuthCookie(QStringLiteral("k1")); // the key arrived
    ASSERT_EQ(made, QStringList{QStringLiteral("key:k1")});
    current()->finish(QString()); // an empty cookie is a failure of that request
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[1], QStringLiteral("login:ivan@example.test"));
    // The retrieval stays open across the change from the key request to the password request;
    // nothing has been posted as failed yet.
    EXPECT_TRUE(ivan->isRetreivingMPopCookie());
    // Two requests have now failed, but observers hear of one failure, since it is the retrieval
    // that is reported and not each attempt.
    current()->failNow(); // never retried from the password
    EXPECT_EQ(made.size(), 2);
    EXPECT_FALSE(ivan->isRetreivingMPopCookie());
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(completed.isEmpty());
    QCoreApplication::processEvents(); // the requests go once their reports are over
    EXPECT_TRUE(live.isEmpty());
}

TEST_F(WebSessionTest, ThePermanentCookieRefreshEndsARetrievalItCutsShort) {
    ivan->requestMPOPSessionCookie();
    ivan->updateMPOPAuthCookie(QStringLiteral("k1"));
    // Kept because current() moves on to the refresh's request below, while the old one must still
    // be asked whether it was cancelled.
    FakeRequest* retrieval = current();
    ASSERT_TRUE(retrieval);

    const unsigned opid = ivan->updateMPOPCookieAndSwaLink();
    // The id ties the key to this refresh: it is handed back with the key in
    // deliverMPOPSessionKey().
    ASSERT_NE(opid, 0u);
    ASSERT_TRUE(ivan->deliverMPOPSessionKey(opid, QStringLiteral("k2")));
    EXPECT_TRUE(retrieval->cancelled);
    EXPECT_FALSE(ivan->isRetreivingMPopCookie()); // a later retrieval can start
    EXPECT_EQ(failed, 1);
    ASSERT_NE(current(), retrieval);
    const QString link = QStringLiteral(
        "https://sign-in.invalid/?u=ivan@example.test&k=k2&p=https://m.mail.invalid/cgi-bin/msglist");
    EXPECT_EQ(current()->swaLink(), link);
    current()->finish(QStringLiteral("permanent"));
    EXPECT_EQ(ivan->permanentMPopCookie(), QStringLiteral("permanent"));
    EXPECT_EQ(ivan->mpopCookieSwaLink(), link);
    // The permanent cookie is read from its own getter; its arrival must not look like the end of
    // an ordinary retrieval.
    EXPECT_TRUE(completed.isEmpty());
}

TEST_F(WebSessionTest, KeyRequestsEndOnceAndNotAfterTheirCallerOrACancel) {
    int calls = 0;
    // A non-empty start value, so the last check proves that the callback ran and passed an empty
    // key.
    QString got = QStringLiteral("unset");
    auto caller = std::make_unique<QObject>();
    ivan->requestMPOPSessionKey(caller.get(), [&](const QString& key, OBJCMMP_Profile*) {
        ++calls;
        got = key;
    });
    // With no caller object, nothing but the cancel below can stop this callback.
    const unsigned cancelled =
        ivan->requestMPOPSessionKey(nullptr, [&](const QString&, OBJCMMP_Profile*) { ++calls; });
    ivan->cancelRequestMPOPSessionKey(cancelled);
    auto gone = std::make_unique<QObject>();
    ivan->requestMPOPSessionKey(gone.get(), [&](const QString&, OBJCMMP_Profile*) { ++calls; });
    // The caller dies before the timeout, so its callback must be dropped although nobody
    // cancelled it.
    gone.reset();
    time.clock.advance(OBJCMMP_Profile::kSessionKeyLifetimeMs);
    // A second full period would bring out a request that fires again instead of ending.
    time.clock.advance(OBJCMMP_Profile::kSessionKeyLifetimeMs);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got.isEmpty());
}

} // namespace
