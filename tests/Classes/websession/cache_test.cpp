/*
 * Checks the cache of web answers from two sides. The CacheTest cases send session requests to a
 * loopback server and collect the notifications they cause in one list: a stored answer is
 * delivered first, then the fresh one or the failure. Time moves by the fixture's clock, so retry
 * delays and ages are exact. The URLCacheFile case needs no network: it writes prepared answers
 * into a database file, changes that file through SQLite and checks what is kept. The cache, the
 * retry queue and the endpoints are shared by the process, so they are set up before use and
 * released afterwards.
 */
#include "Classes/messages/message/mcmsg.h"
#include "Classes/websession/urlcache.h"
#include "Classes/websession/wimurl.h"
#include "testnet/maps/mapsserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/websession/sessionsupport.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <sqlite3.h>

using tivra::test::waitUntil;

namespace {

// The session against the loopback maps service, which serves the cacheable activity-stream requests.
class CacheTest : public wstest::SessionFixture {
protected:
    // The server has to run before its origin can be put into the endpoints, and the cache is
    // pointed into the fixture's folder before the first request is made.
    void SetUp() override {
        SessionFixture::SetUp();
        QString error;
        ASSERT_TRUE(net.start(&error, {QStringLiteral("maps")})) << error.toStdString();
        maps = net.service<testnet::maps::MapsServer>(QStringLiteral("maps"));
        JEQURLDatabase::sharedInstance().setDBLocation(dir.filePath(QStringLiteral("Caches/JEQURLCache.db")));
        online();
        VavEndpoints::current().apiBaseURL = maps->origin() + QStringLiteral("/webim/");
        for (const QString& name : {QStringLiteral("VavSessionNotificationSearchMoodline"),
                                    QStringLiteral("VavSessionNotificationGetBuddiesFollowing"),
                                    QStringLiteral("VavSessionNotificationGetMoodlineTrends")}) {
            // The three names share one list, so an index into delivered is the order of arrival
            // within a test, whatever the kind of request.
            platform::NotificationCenter::instance().observe(
                name, &context, [this](const platform::Notification& n) { delivered << n.userInfo; });
        }
    }
    // The session goes first, while the cache and the server it uses are still there. Cancelling
    // the reattempt keeps a failed request of one test from being sent again during the next.
    void TearDown() override {
        session.reset();
        JEQURLDatabase::sharedInstance().close();
        JEQURLRetryQueue::sharedInstance().cancelReattempt();
        net.stop();
        SessionFixture::TearDown();
    }
    // The server's running number of the answer, which tells a fresh answer from a repeated one. A
    // missing value reads as 0.
    static int served(const QVariantMap& answer) {
        return wimurl::valueForKeyPath(answer, QStringLiteral("response.data.served")).toInt();
    }
    // Answers without the mark count as fresh.
    static bool fromCache(const QVariantMap& answer) {
        return answer.value(QStringLiteral("cacheData")).toBool();
    }

    testnet::TestNet net;
    // Borrowed from net and not deleted here.
    testnet::maps::MapsServer* maps = nullptr;
    QObject context;
    QList<QVariantMap> delivered;
};

} // namespace

// The first search finds nothing stored and delivers once. The second delivers twice: the stored
// answer at once, then the server's new one, which takes over the row.
TEST_F(CacheTest, ARepeatedRequestDeliversTheStoredAnswerThenTheFreshOne) {
    // Returns the request id, which the second call below compares with the one in the stored
    // answer.
    const auto search = [&] {
        return session->searchMoodline(QStringLiteral("кофе"), QString(), QStringLiteral("37.6"),
                                       QStringLiteral("55.7"), QStringLiteral("2"), QStringLiteral("photo"),
                                       0, 25, QString(), true, 2, 6, QStringLiteral("ru"));
    };
    search();
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }, 10000));
    EXPECT_FALSE(fromCache(delivered[0]));
    EXPECT_EQ(served(delivered[0]), 1);
    // The named parameters, the flag as true/false; the ones not given are left out.
    const QUrlQuery sent(maps->requests().last().section(QLatin1Char('?'), 1));
    // Just the query part of the request line was taken, so the values can be compared by name,
    // whatever their order.
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("terms"), QStringLiteral("кофе")},
        {QStringLiteral("lon"), QStringLiteral("37.6")},
        {QStringLiteral("lat"), QStringLiteral("55.7")},
        {QStringLiteral("radius"), QStringLiteral("2")},
        {QStringLiteral("filterType"), QStringLiteral("photo")},
        {QStringLiteral("pageIndex"), QStringLiteral("0")},
        {QStringLiteral("pageSize"), QStringLiteral("25")},
        {QStringLiteral("includeComments"), QStringLiteral("true")},
        {QStringLiteral("maxComments"), QStringLiteral("2")},
        {QStringLiteral("maxMediaItems"), QStringLiteral("6")},
        {QStringLiteral("language"), QStringLiteral("ru")}};
    for (const auto& [key, value] : expected) {
        // Full decoding turns the percent-encoded Cyrillic back into the text that was passed in.
        EXPECT_EQ(sent.queryItemValue(key, QUrl::FullyDecoded), value) << key.toStdString();
    }
    EXPECT_FALSE(sent.hasQueryItem(QStringLiteral("tags")));
    EXPECT_FALSE(sent.hasQueryItem(QStringLiteral("beforeActivityId")));

    // Another request id and another key: the same stored row.
    session->setDevID(QStringLiteral("K2"));
    const int r = search();
    // Three in total: one from the first search, two from the second.
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 3; }, 10000));
    EXPECT_TRUE(fromCache(delivered[1]));
    EXPECT_EQ(served(delivered[1]), 1);
    // The stored bytes came from the first request, but the answer carries the id of the second,
    // so the caller can match it to its own call.
    EXPECT_EQ(wimurl::valueForKeyPath(delivered[1], QStringLiteral("response.requestId")).toString(),
              QString::number(r));
    EXPECT_FALSE(fromCache(delivered[2]));
    // The cached delivery used no number of its own: the server has answered twice, which the
    // request count confirms.
    EXPECT_EQ(served(delivered[2]), 2);
    EXPECT_EQ(maps->requestCount(QStringLiteral("/moodline/search")), 2);
    EXPECT_EQ(JEQURLDatabase::sharedInstance().contentsOfDatabase().size(), 1);
    // The file holds personal answers, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(JEQURLDatabase::sharedInstance().databaseLocation()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              0);
}

TEST_F(CacheTest, AFailureFallsBackToTheStoredAnswerAndIsRetriedAfterFifteenSeconds) {
    session->getBuddiesFollowing();
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }, 10000));
    // The server breaks off one answer, so the next request fails and the retry after it succeeds.
    maps->setWebImCuts(1);
    session->getBuddiesFollowing();
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 3; }, 10000));
    // The stored answer, then the failure, which still carries it.
    EXPECT_TRUE(fromCache(delivered[1]));
    EXPECT_TRUE(fromCache(delivered[2]));
    EXPECT_EQ(served(delivered[2]), 1);
    EXPECT_EQ(JEQURLRetryQueue::sharedInstance().count(), 1);
    // One millisecond short of the fifteen seconds. The wait is expected to run out, so its result
    // is ignored: it gives a retry that comes too early 300 ms of real time to show itself.
    clock.advance(14999);
    waitUntil([&] { return maps->requestCount(QStringLiteral("/buddylist/get")) > 2; }, 300);
    EXPECT_EQ(maps->requestCount(QStringLiteral("/buddylist/get")), 2);
    clock.advance(1);
    // The retry adds one delivery and no further stored answer. Its number is 3 because the server
    // counted the broken-off request as well.
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 4; }, 10000));
    EXPECT_FALSE(fromCache(delivered[3]));
    EXPECT_EQ(served(delivered[3]), 3);
    EXPECT_EQ(JEQURLRetryQueue::sharedInstance().count(), 0);
}

// The age is counted from storing, not from the last reading. At 59000 ms the stored trends end
// the matter without a request; at 60000 ms they are a first answer again and a fresh one follows.
// Three calls thus make two requests.
TEST_F(CacheTest, StoredTrendsYoungerThanAMinuteAreTheFinalAnswer) {
    session->getMoodlineTrends(QStringLiteral("Москва"), QStringLiteral("all"));
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }, 10000));
    clock.advance(59000);
    session->getMoodlineTrends(QStringLiteral("Москва"), QStringLiteral("all"));
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }, 10000));
    EXPECT_TRUE(fromCache(delivered[1]));
    // Tells the receiver that nothing more will come for this call.
    EXPECT_TRUE(delivered[1].value(QStringLiteral("finalCallback")).toBool());
    clock.advance(1000);
    session->getMoodlineTrends(QStringLiteral("Москва"), QStringLiteral("all"));
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 4; }, 10000));
    EXPECT_FALSE(delivered[2].value(QStringLiteral("finalCallback")).toBool());
    EXPECT_FALSE(fromCache(delivered[3]));
    EXPECT_EQ(maps->requestCount(QStringLiteral("/moodline/getTrends")), 2);
    // The caller gives no limit, so the session adds one of 100.
    EXPECT_TRUE(maps->requests().last().contains(QStringLiteral("maxToReturn=100")));
}

TEST_F(CacheTest, WithTheRealRequestObjectAListeningServerSeesNothing) {
    // Takes the test starter away, so the calls below go through the real request object.
    VavRequest::setStarterForTesting(nullptr);
    const MCMsgPtr message = MCMsg::create();
    VavLocationSend place;
    place.peerUid = QStringLiteral("bob@uvo.test");
    place.hasCoordinates = true;
    EXPECT_TRUE(session->sendLocation(message, place));
    session->startSession();
    session->addBuddy(QStringLiteral("bob"), QStringLiteral("Friends"));
    session->getBlockedUsers();
    session->fetchEvents();
    // The requests are registered as active even though nothing of them reaches the server.
    EXPECT_TRUE(session->activeRequests().size() >= 3);
    // A request of our own, made after them, arrives; theirs never did.
    QNetworkAccessManager network;
    // Its arrival proves that the server was listening, so the absence of the others is not just a
    // matter of waiting too briefly.
    QNetworkReply* sentinel =
        network.get(QNetworkRequest(QUrl(maps->origin() + QStringLiteral("/maps/icons/x.png"))));
    ASSERT_TRUE(waitUntil([&] { return sentinel->isFinished(); }, 10000));
    sentinel->deleteLater();
    // An ASSERT because the next check takes the first element of the list.
    ASSERT_EQ(maps->requests().size(), 1);
    EXPECT_TRUE(maps->requests().first().startsWith(QStringLiteral("/maps/icons/")));
    // Nothing answers them: they go when their time-out would have ended them.
    clock.advance(186000);
    // Runs the events that are due after the clock has moved, so that the ended requests can leave
    // the list.
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->activeRequests().isEmpty());
}

namespace {

// A stored answer without the network: the bytes as a reply would have left them.
class StoredAnswer : public JEQCacheableURLRequest {
public:
    // Fills the data a reply would have filled. With empty bytes the object serves as a lookup
    // key, and a successful cache lookup puts the stored bytes into it.
    StoredAnswer(const QString& url, const QByteArray& bytes) {
        setRequestURL(QUrl(url));
        data_ = bytes;
    }
};

// Each number gives a different address and so a row of its own.
QString answerURL(int k) {
    return QStringLiteral("https://api.example.test/webim/moodline/search?n=%1").arg(k);
}

// Runs SQL on the cache file behind the cache's back, as a damaged or planted file would have it.
void tamper(const QString& path, const char* sql) {
    // A second connection to the file, which is why the tests close the cache before calling this.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Adds up the real lengths of the stored data, independent of the size a row claims for itself.
qint64 storedBytes(JEQURLDatabase& db) {
    qint64 total = 0;
    for (const QVariantMap& row : db.contentsOfDatabase()) {
        total += row.value(QStringLiteral("data")).toByteArray().size();
    }
    return total;
}

} // namespace

// A damaged file is set aside and a new cache serves at once; rows that claim no size still count by
// their bytes against the limit; an answer larger than any the cache keeps is neither stored nor read.
TEST(URLCacheFile, DamageSizesAndLargeAnswersAreBounded) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("JEQURLCache.db"));
    {
        // The block closes the file, and thereby writes the 5600 bytes out, before the cache opens
        // it.
        QFile garbage(path);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray("this is no database of ours ").repeated(200));
    }
    JEQURLDatabase db;
    db.setDBLocation(path);
    // Room for five answers of 4000 bytes, counting nothing but their data.
    db.setMaxDbSize(20000);
    StoredAnswer first(answerURL(0), QByteArray(4000, 'a'));
    db.updateCacheForURLRequest(first);
    ASSERT_EQ(db.contentsOfDatabase().size(), 1);
    // The unreadable file is kept under a new name beside the new cache.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("JEQURLCache.db.damaged-*")}).size(), 1);

    for (int k = 1; k < 3; ++k) {
        StoredAnswer answer(answerURL(k), QByteArray(4000, 'a'));
        db.updateCacheForURLRequest(answer);
    }
    db.close();
    // Three rows now claim -3000000 bytes together. If the limit went by these claims, the twelve
    // answers written next, 48000 bytes, would all seem to fit.
    tamper(path, "update http_cache set rowsize = -1000000");
    db.setDBLocation(path); // as the next start finds it
    for (int k = 3; k < 15; ++k) {
        StoredAnswer answer(answerURL(k), QByteArray(4000, 'a'));
        db.updateCacheForURLRequest(answer);
    }
    EXPECT_LE(storedBytes(db), 20000);
    // The negative claims must not reach the total either.
    EXPECT_GT(db.currentDbSize(), 0);

    db.setMaxDbSize(0); // no limit: still no answer over a few megabytes
    // Written with the limit switched off, so that refusing it depends on its own size of 5 MB.
    StoredAnswer huge(answerURL(100), QByteArray(5 * 1024 * 1024, 'h'));
    db.updateCacheForURLRequest(huge);
    // The location is kept after closing: the lookups below open the file again without setting
    // it.
    db.close();
    tamper(path, "insert into http_cache (url, body, http_headers, data, date, rowsize) values "
                 "('https://api.example.test/webim/moodline/search?n=101', NULL, '{}', "
                 "zeroblob(16 * 1024 * 1024), 0, 0)");
    // This row went in past the check on writing and claims a size of 0, so reading has to measure
    // the 16 MB itself.
    StoredAnswer planted(answerURL(101), {});
    EXPECT_FALSE(db.cacheForURLRequest(huge));
    EXPECT_FALSE(db.cacheForURLRequest(planted));
    // A refused lookup leaves the request without a result.
    EXPECT_TRUE(planted.result().isNull());
    // The last regular answer written, used to show that the cache still reads normally after the
    // two refusals.
    StoredAnswer kept(answerURL(14), {});
    ASSERT_TRUE(db.cacheForURLRequest(kept));
    EXPECT_EQ(kept.result().toByteArray(), QByteArray(4000, 'a'));
    db.close();
}
