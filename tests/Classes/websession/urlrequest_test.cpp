/*
 * Runs real HTTP requests against a loopback server and checks what their completions report, then
 * checks the answer store and the retry queue behind them. Most request tests follow one path: a
 * completion is bound to a Report, the request is started, and waitUntil serves the event loop
 * until the completion has counted up. The server's own count of served requests shows whether the
 * network was touched at all. The store and the retry queue are process-wide singletons, so each
 * fixture points the store at a temporary file and cleans up afterwards. The last tests drive the
 * store directly, without a server.
 */
#include "Classes/websession/urlcache.h"
#include "Classes/websession/urlrequest.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "testnet/uvo/http.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sqlite3.h>

using tivra::test::waitUntil;

namespace {

// A loopback server that tells what it received: "/echo" answers the method, the headers and the body
// as JSON, "/text" answers plain text, "/moved" redirects to "/echo" with 302, "/gone" closes the
// connection without an answer.
class URLRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        // The store is a singleton, so it is moved into the temporary folder before a request can
        // write to it.
        JEQURLDatabase::sharedInstance().setDBLocation(dir.filePath(QStringLiteral("Caches/JEQURLCache.db")));
        server.setHandler([this](const testnet::http::Request& request, const testnet::http::Responder& r) {
            // Counts every request that arrives, whatever its path. A followed redirect therefore
            // counts twice, once for "/moved" and once for "/echo".
            ++served;
            testnet::http::Response response;
            if (request.path == QLatin1String("/moved")) {
                response.status = 302;
                response.headers.append({"Location", (server.origin() + QStringLiteral("/echo")).toLatin1()});
            } else if (request.path == QLatin1String("/text")) {
                response.contentType = "text/plain";
                // The body is valid JSON on purpose: only the content type tells the request to
                // leave it as bytes.
                response.body = "{\"a\":1}";
            } else if (request.path == QLatin1String("/gone")) {
                response.body = "{}";
                response.cutAfter = 0;
            } else {
                // Every path not named above ends here, not just "/echo". The running count goes
                // into the body, so a test can tell a stored answer from a fresh one.
                QVariantMap headers;
                for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
                    headers.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
                }
                response.body =
                    QJsonDocument::fromVariant(
                        QVariantMap{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                                    {QStringLiteral("body"), QString::fromUtf8(request.body)},
                                    {QStringLiteral("served"), served},
                                    {QStringLiteral("headers"), headers}})
                        .toJson(QJsonDocument::Compact);
            }
            r.send(response);
        });
        QString error;
        ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    }
    void TearDown() override {
        // A retry still scheduled would otherwise fire during a later test, when this server is
        // gone.
        JEQURLRetryQueue::sharedInstance().cancelReattempt();
        // A test that stops at a failed ASSERT never reaches its own reset of the mode, so it is
        // repeated here.
        JEQURLDatabase::sharedInstance().setMainThreadOnly(false);
        JEQURLDatabase::sharedInstance().close();
        server.close();
        platform::AppFolders::setDataDir(QString());
    }
    QUrl url(const char* path) const { return QUrl(server.origin() + QLatin1String(path)); }

    QTemporaryDir dir;
    testnet::http::Server server;
    int served = 0;
};

// What the completions of one request left behind. The count tells a missing or a doubled call
// from a single one, while the error and the thread are those of the latest call.
struct Report {
    int calls = 0;
    JEQURLRequest::Error error;
    QThread* thread = nullptr;
};

// The completion keeps a reference, so the report has to live until the last completion has run.
void recordInto(JEQURLRequest& request, Report& report) {
    request.setCompletion([&report](JEQURLRequest*, const JEQURLRequest::Error& error) {
        ++report.calls;
        report.error = error;
        report.thread = QThread::currentThread();
    });
}

} // namespace

TEST_F(URLRequestTest, AnswersAreTurnedIntoValuesByTheirContentTypeAndAGetAsksForGzip) {
    struct Case {
        const char* path;
        bool parsed;
    } const cases[] = {{"/echo", true}, {"/text", false}};
    // Each case gets a fresh request and report, so that the count waited for starts at zero.
    for (const Case& c : cases) {
        JEQURLRequest request;
        Report report;
        recordInto(request, report);
        request.requestURL(url(c.path));
        EXPECT_FALSE(request.isFinished()); // asynchronous: nothing happens inside the call
        ASSERT_TRUE(waitUntil([&] { return report.calls == 1; }, 10000)) << c.path;
        EXPECT_FALSE(report.error);
        EXPECT_EQ(request.connectionStatus(), 200);
        EXPECT_EQ(request.invokingThread(), QThread::currentThread());
        EXPECT_LE(request.startRequestDate(), request.firstResponseDate());
        // A parsed answer is some type other than a byte array; an unparsed one stays the raw
        // bytes, and then jsonObject() is invalid.
        EXPECT_EQ(request.result().typeId() != QMetaType::QByteArray, c.parsed) << c.path;
        EXPECT_EQ(request.httpHeaders().value("Accept-Encoding"), QByteArray("gzip"));
        if (c.parsed) {
            EXPECT_EQ(request.jsonObject().toMap().value(QStringLiteral("method")), QStringLiteral("GET"));
        } else {
            EXPECT_EQ(request.result().toByteArray(), QByteArray("{\"a\":1}"));
            EXPECT_FALSE(request.jsonObject().isValid());
        }
    }
}

TEST_F(URLRequestTest, TheJSONBodyIsWrittenAtTheStartAndACacheableRequestKeysByTheNormalizedOne) {
    JEQCacheableURLRequest request;
    Report report;
    recordInto(request, report);
    // "r" is sent but left out of the normalized object, so that two requests differing only in
    // "r" share one stored answer.
    const QVariantMap object{{QStringLiteral("terms"), QStringLiteral("кофе")}, {QStringLiteral("r"), 7}};
    request.setJSONBody(object, QVariantMap{{QStringLiteral("terms"), QStringLiteral("кофе")}});
    // Setting the JSON body does not serialize it yet; the post data is still empty until the
    // request starts.
    EXPECT_TRUE(request.postData().isEmpty());
    request.requestURL(url("/echo"));
    ASSERT_TRUE(waitUntil([&] { return report.calls == 1; }, 10000));
    const QVariantMap echo = request.jsonObject().toMap();
    EXPECT_EQ(echo.value(QStringLiteral("method")), QStringLiteral("POST"));
    // Both sides are compared as parsed values, so key order and spacing in the sent text do not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(echo.value(QStringLiteral("body")).toString().toUtf8()).toVariant(),
              QVariant(object));
    EXPECT_EQ(request.normalizedPostData(), QByteArray("{\"terms\":\"кофе\"}"));
    EXPECT_FALSE(request.hasPreProcessOperation());
    // A request with a body gets no Accept-Encoding header, unlike the GET in the test above.
    EXPECT_TRUE(request.httpHeaders().isEmpty());
    // Stored under the normalized body: a request with another "r" finds it.
    JEQCacheableURLRequest again;
    again.setRequestURL(url("/echo"));
    // This request is never started and has no body of its own. The URL and the normalized body
    // are enough to find the row.
    again.setNormalizedPostData(request.normalizedPostData());
    EXPECT_EQ(JEQURLDatabase::sharedInstance().cacheResultForURLRequest(again).toMap().value(
                  QStringLiteral("method")),
              QStringLiteral("POST"));

    // A value that is no JSON document gives no body, so the request stays a GET.
    JEQURLRequest plain;
    // Needs a report of its own: the first one already stands at 1, so waiting on it would end at
    // once.
    Report plainReport;
    recordInto(plain, plainReport);
    plain.setJSONBody(QStringLiteral("a bare text"));
    plain.requestURL(url("/echo"));
    ASSERT_TRUE(waitUntil([&] { return plainReport.calls == 1; }, 10000));
    EXPECT_EQ(plain.jsonObject().toMap().value(QStringLiteral("method")), QStringLiteral("GET"));
}

TEST_F(URLRequestTest, ASynchronousRequestHasReportedWhenItsStartReturnsAndTheLoopKeptRunning) {
    JEQURLRequest request;
    Report report;
    recordInto(request, report);
    request.setSynchronous(true);
    // The wait serves this thread's events: a timer due meanwhile fires (the window would paint).
    bool ticked = false;
    QObject context;
    // Nothing between this line and the check of the flag serves events except requestURL()
    // itself, so a set flag proves that the loop ran inside the call.
    platform::Clock::instance().callAfter(0, &context, [&] { ticked = true; });
    request.requestURL(url("/echo"));
    EXPECT_TRUE(request.isFinished());
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.thread, QThread::currentThread());
    EXPECT_EQ(request.jsonObject().toMap().value(QStringLiteral("served")), 1);
    EXPECT_TRUE(ticked);

    // A refusal before the network is reported inside the call as well.
    JEQURLRequest refused;
    Report refusedReport;
    recordInto(refused, refusedReport);
    refused.setSynchronous(true);
    refused.requestURL(QUrl(QStringLiteral("http://example.invalid/echo?k=K")));
    // No wait comes before this check, so the completion must have run before requestURL()
    // returned.
    EXPECT_EQ(refusedReport.calls, 1);
    ASSERT_TRUE(refusedReport.error);
    EXPECT_EQ(refusedReport.error->code, -1022);
}

TEST_F(URLRequestTest, OnAWorkerWithoutARunningLoopTheRequestRunsThereAndAFailureWaitsInTheMainRetryQueue) {
    Report plain;
    Report failed;
    std::atomic<bool> done{false};
    // Starts at -1, which no count can be, so a read that never ran does not pass for an empty
    // queue.
    std::atomic<int> waitingAfterFailure{-1};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        JEQURLRequest request;
        recordInto(request, plain);
        // The next statements run with no event loop on this thread, so the request must have
        // reported by the time this call returns.
        request.requestURL(url("/echo"));
        JEQCacheableURLRequest cacheable;
        recordInto(cacheable, failed);
        cacheable.requestURL(url("/gone"));
        // The queue is read on the main thread, and while the failed request still exists. Its
        // destruction at the end of this function removes it, which is why the count is 1 here and
        // 0 after the worker has ended.
        platform::runOnMainQueueAndWait(
            [&] { waitingAfterFailure = JEQURLRetryQueue::sharedInstance().count(); });
        done = true;
        // Going away takes the request off the main thread's list before it is freed.
    }));
    worker->start();
    // The worker blocks until the main thread has run its block, so the main thread has to keep
    // serving events here. A plain wait on the thread would leave both waiting for each other.
    ASSERT_TRUE(waitUntil([&] { return worker->isFinished(); }, 20000));
    EXPECT_TRUE(done);
    EXPECT_EQ(plain.calls, 1);
    EXPECT_EQ(plain.thread, worker.get());
    EXPECT_FALSE(plain.error);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_EQ(failed.thread, worker.get());
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(waitingAfterFailure, 1);
    EXPECT_EQ(JEQURLRetryQueue::sharedInstance().count(), 0);
    JEQURLRetryQueue::sharedInstance().cancelReattempt();
}

TEST_F(URLRequestTest, A302IsAnnouncedAsTheOldURLEndingThenTheNewOneStartingAndFollowedAsAGet) {
    JEQURLRequest request;
    Report report;
    recordInto(request, report);
    QStringList seen;
    QObject context;
    for (const QString& name : {kJEQRequestDidStartNotification, kJEQRequestDidFinishNotification}) {
        // The request is passed as the sender to listen to, so that only its own notifications are
        // collected.
        platform::NotificationCenter::instance().observe(
            name, &context,
            [&seen, name](const platform::Notification& n) {
                // Dropping the first 14 characters of the notification name leaves "Start" or
                // "Finish", and the path of the URL follows, as in "Start /moved".
                seen << name.mid(14) + QLatin1Char(' ') +
                            n.userInfo.value(QStringLiteral("URL")).toUrl().path();
            },
            &request);
    }
    // Post data makes the first request a POST, so the GET and the empty body seen by "/echo" come
    // from following the redirect.
    request.setPostData("x=1");
    request.requestURL(url("/moved"));
    ASSERT_TRUE(waitUntil([&] { return report.calls == 1; }, 10000));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Start /moved"), QStringLiteral("Finish /moved"),
                                 QStringLiteral("Start /echo"), QStringLiteral("Finish /echo")}));
    // Following the redirect replaces the request's own URL with the target.
    EXPECT_EQ(request.requestURL(), url("/echo"));
    const QVariantMap echo = request.jsonObject().toMap();
    EXPECT_EQ(echo.value(QStringLiteral("method")), QStringLiteral("GET"));
    EXPECT_EQ(echo.value(QStringLiteral("body")), QString());
}

TEST_F(URLRequestTest, WithoutAURLOrOnceCancelledNothingIsReported) {
    JEQURLRequest request;
    Report report;
    recordInto(request, report);
    // The missing URL is told through the return value only; the count checked at the end shows
    // that the completion was not called for it.
    const JEQURLRequest::Error error = request.retrieveRequestURL();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1000);
    EXPECT_EQ(error->description, QStringLiteral("requestURL needs to be set appropriately."));

    request.requestURL(url("/echo"));
    request.cancelRequest();
    // A call that must not come cannot be waited for. A second request, started later and run to
    // its end, gives the cancelled one time to report if it were going to.
    JEQURLRequest sentinel;
    Report sentinelReport;
    recordInto(sentinel, sentinelReport);
    sentinel.requestURL(url("/echo"));
    ASSERT_TRUE(waitUntil([&] { return sentinelReport.calls == 1; }, 10000));
    EXPECT_EQ(report.calls, 0);
    // Only the sentinel reached the server: the cancelled request was stopped before it was
    // served.
    EXPECT_EQ(served, 1);
    EXPECT_TRUE(request.isFinished());
}

TEST_F(URLRequestTest, OfflineTheStoredAnswerComesThenTheRefusalAndNothingWaitsForARetry) {
    // An online request comes first, to fill the store with the answer that the offline one should
    // find.
    JEQCacheableURLRequest first;
    Report report;
    recordInto(first, report);
    first.requestURL(url("/echo"));
    ASSERT_TRUE(waitUntil([&] { return report.calls == 1; }, 10000));

    JEQCacheableURLRequest offline;
    QList<std::pair<bool, bool>> deliveries; // (from the store, with a result)
    JEQURLRequest::Error refusal;
    offline.setCompletion([&](JEQURLRequest*, const JEQURLRequest::Error& error) {
        // Both values are read inside the completion, because the same request object changes
        // between its two deliveries.
        deliveries.append({offline.cacheData(), offline.jsonObject().isValid()});
        refusal = error;
    });
    offline.setOfflineMode(true);
    offline.requestURL(url("/echo"));
    ASSERT_TRUE(waitUntil([&] { return deliveries.size() == 2; }, 10000));
    // The first delivery comes from the store with a result; the second carries the refusal and no
    // result.
    EXPECT_EQ(deliveries, (QList<std::pair<bool, bool>>{{true, true}, {false, false}}));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->domain, QStringLiteral("OfflineMode"));
    EXPECT_EQ(refusal->description, QStringLiteral("Нет подключения к сети"));
    EXPECT_TRUE(offline.finalCallback());
    EXPECT_EQ(JEQURLRetryQueue::sharedInstance().count(), 0);
    // The one request served is the first, online one, so the offline request did not touch the
    // network.
    EXPECT_EQ(served, 1);
}

TEST_F(URLRequestTest, FailuresAreRetriedOneAtATimeEveryFifteenSecondsAndAllAtOnceAfterASuccess) {
    // The fake clock is installed before the first failure, so that the retry is scheduled on it
    // and not on real time.
    platform::FakeClockScope fake;
    JEQURLRetryQueue& queue = JEQURLRetryQueue::sharedInstance();
    JEQCacheableURLRequest failing[3];
    int failures = 0;
    for (auto& request : failing) {
        // One counter serves all three requests: each failed completion adds 1 and a success would
        // add 0.
        request.setCompletion(
            [&](JEQURLRequest*, const JEQURLRequest::Error& error) { failures += bool(error); });
        request.requestURL(url("/gone"));
    }
    ASSERT_TRUE(waitUntil([&] { return failures == 3; }, 10000));
    EXPECT_EQ(queue.count(), 3);
    // This request is already waiting, and inserting it again must not add a second entry.
    queue.insertIntoRetryArray(&failing[0]);
    EXPECT_EQ(queue.count(), 3);

    // Only the first goes again; failing again, it waits behind the others.
    fake.clock.advance(14999);
    // One millisecond short of the fifteen seconds nothing has been sent again: the server has
    // seen just the three first attempts.
    EXPECT_EQ(served, 3);
    fake.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return failures == 4; }, 10000));
    EXPECT_EQ(served, 4);
    // The retried request left the queue and came back after failing, so the count is three again.
    EXPECT_EQ(queue.count(), 3);
    EXPECT_TRUE(queue.retryScheduled());

    // Any success starts every waiting request at once.
    JEQCacheableURLRequest fine;
    Report report;
    recordInto(fine, report);
    fine.requestURL(url("/echo"));
    // The four failures so far and one more from each of the three waiting requests make 7.
    ASSERT_TRUE(waitUntil([&] { return failures == 7; }, 10000));
    EXPECT_EQ(report.calls, 1);
    // Three first attempts, one timed retry, the successful request and the three retries it set
    // off: 3 + 1 + 1 + 3 = 8.
    EXPECT_EQ(served, 8);
    EXPECT_EQ(queue.count(), 3);
    // Cancelling also takes a waiting request out of the queue, so it will not be retried.
    failing[1].cancelRequest();
    EXPECT_EQ(queue.count(), 2);
    // The retry due now belongs to this test's clock.
    queue.cancelReattempt();
}

TEST_F(URLRequestTest, InMainThreadOnlyModeAWorkersStoreAndLoadRunOnTheMainThreadOnAFileKeptOpen) {
    JEQURLDatabase& db = JEQURLDatabase::sharedInstance();
    JEQCacheableURLRequest first;
    Report report;
    recordInto(first, report);
    first.requestURL(url("/echo"));
    ASSERT_TRUE(waitUntil([&] { return report.calls == 1; }, 10000));
    // Outside the mode the file is open only while an operation runs.
    EXPECT_EQ(db.contentsOfDatabase().size(), 1);
    // Reading the contents opened the file for that call only, and it is closed again by now.
    EXPECT_FALSE(db.isOpen());

    db.setMainThreadOnly(true);
    QVariant loaded;
    QThread* ranOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        JEQCacheableURLRequest again;
        again.setRequestURL(url("/echo"));
        loaded = db.cacheResultForURLRequest(again);
        JEQCacheableURLRequest other;
        other.setRequestURL(url("/other"));
        // The result is set by hand, so a second row can be stored without asking the server.
        other.setResult(QByteArray("stored"));
        db.updateCacheForURLRequest(other);
        ranOn = QThread::currentThread();
    }));
    worker->start();
    // The worker's store calls are carried out on the main thread, which therefore has to serve
    // events until the worker is done.
    ASSERT_TRUE(waitUntil([&] { return worker->isFinished(); }, 10000));
    EXPECT_EQ(ranOn, worker.get());
    // A count of 1 in the loaded answer shows that it is the one stored by the first request.
    EXPECT_EQ(loaded.toMap().value(QStringLiteral("served")), 1);
    EXPECT_TRUE(db.isOpen());
    // One row for "/echo" and one for "/other"; unlike before, reading them leaves the file open.
    EXPECT_EQ(db.contentsOfDatabase().size(), 2);
    EXPECT_TRUE(db.isOpen());
    // Leaving the mode closes the file.
    db.setMainThreadOnly(false);
    EXPECT_FALSE(db.isOpen());
}

namespace {

// The store alone, on a file of its own and a clock that moves only when told.
class URLDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.setDBLocation(dir.filePath(QStringLiteral("cache.db")));
        // With no limit, tests can fill the store without rows being purged, and then set a limit
        // where they need one.
        db.setMaxDbSize(0);
    }
    void TearDown() override {
        // The store outlives this fixture, so it gets a limit of 10 MiB again instead of keeping
        // the test's own.
        db.setMaxDbSize(10485760);
        db.close();
    }
    // Stores an answer of `bytes` bytes for "https://a.test/r?i=N", one second after the one before.
    void store(int n, int bytes = 1000) {
        // Each row gets a later date than the one before, so the oldest rows are also those with
        // the lowest numbers.
        clock.clock.advance(1000);
        JEQCacheableURLRequest request;
        request.setRequestURL(QUrl(QStringLiteral("https://a.test/r?i=%1").arg(n)));
        request.setResult(QByteArray(bytes, 'x'));
        db.updateCacheForURLRequest(request);
    }
    QList<int> storedIds() {
        QList<int> ids;
        for (const QVariantMap& row : db.contentsOfDatabase()) {
            // The query of such a URL is "i=12"; cutting off the first two characters leaves the
            // number 12.
            ids << QUrl(row.value(QStringLiteral("url")).toString()).query().mid(2).toInt();
        }
        // Sorted, so that the tests do not depend on the order in which the store lists its rows.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Adds up the sizes from the rows themselves, as a check on the total that the store reports
    // in currentDbSize().
    qint64 sumOfRowSizes() {
        qint64 sum = 0;
        for (const QVariantMap& row : db.contentsOfDatabase()) {
            sum += row.value(QStringLiteral("rowsize")).toLongLong();
        }
        return sum;
    }

    platform::FakeClockScope clock;
    QTemporaryDir dir;
    JEQURLDatabase& db = JEQURLDatabase::sharedInstance();
};

// The end is not included: range(10, 26) gives the 16 numbers from 10 to 25.
QList<int> range(int from, int to) {
    QList<int> ids;
    for (int i = from; i < to; ++i) {
        ids << i;
    }
    return ids;
}

} // namespace

TEST_F(URLDatabaseTest, TheOldestAnswersGoTenAtATimeAndALimitOfZeroKeepsEverything) {
    for (int i = 0; i < 25; ++i) {
        store(i);
    }
    EXPECT_EQ(storedIds(), range(0, 25));
    // A row's size is the length of its URL, its headers ("{}", 2), its data and 16 more. For a
    // two-digit number that is 21 + 2 + 1000 + 16 = 1039.
    const qint64 rowSize = QStringLiteral("https://a.test/r?i=10").size() + 2 + 1000 + 16;
    EXPECT_EQ(db.currentDbSize(), sumOfRowSizes());

    // Storing past the limit first removes a tenth of it, in whole groups of the ten oldest rows.
    db.setMaxDbSize(db.currentDbSize() + rowSize / 2);
    // The 25 rows take 25965 and the limit is 26484, so one more row of 1039 does not fit. A tenth
    // of the limit, about 2648, would be covered by three rows, yet the whole group 0 to 9 goes.
    store(25);
    EXPECT_EQ(storedIds(), range(10, 26));
    EXPECT_EQ(db.currentDbSize(), sumOfRowSizes());

    // Rows go in whole groups of ten, however little is asked for.
    db.purge(rowSize);
    // One row's worth was asked for, and the ten rows 10 to 19 went.
    EXPECT_EQ(storedIds(), range(20, 26));

    // Without a limit nothing is ever removed.
    db.setMaxDbSize(0);
    for (int i = 30; i < 40; ++i) {
        store(i);
    }
    db.purge(100 * rowSize);
    // The 6 rows left from before and the 10 new ones are all still there, though far more than
    // their total was to be purged.
    EXPECT_EQ(storedIds().size(), 16);
}

TEST_F(URLDatabaseTest, AnOldFileWithoutRowSizesGainsThemAndAVersionBeforeUse) {
    const QString path = dir.filePath(QStringLiteral("old.db"));
    {
        // The old layout is written with plain SQLite calls, since the store itself would create
        // the current one.
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &old), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(old,
                               "create table http_cache (url text, body blob, http_headers text, data blob, "
                               "date double);"
                               "insert into http_cache values ('https://a.test/x', NULL, '{}', x'616263', 1);"
                               "insert into http_cache values ('https://a.test/y', x'7a7a', '{\"A\":\"b\"}', "
                               "x'61', 2);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The file is closed before the store opens it, so the upgrade does not meet a second open
        // connection.
        sqlite3_close(old);
    }
    db.setDBLocation(path);
    QMap<QString, qint64> sizes;
    for (const QVariantMap& row : db.contentsOfDatabase()) {
        sizes.insert(row.value(QStringLiteral("url")).toString(),
                     row.value(QStringLiteral("rowsize")).toLongLong());
    }
    // URL, body, headers, data and 16 more, in that order. A NULL body counts as 0, and x'616263'
    // is 3 bytes.
    EXPECT_EQ(sizes, (QMap<QString, qint64>{{QStringLiteral("https://a.test/x"), 16 + 0 + 2 + 3 + 16},
                                            {QStringLiteral("https://a.test/y"), 16 + 2 + 9 + 1 + 16}}));
    EXPECT_EQ(db.currentDbSize(), 37 + 44);
    // The store lets go of the file first, so the check below reads what was really written to it.
    db.close();
    sqlite3* check = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &check), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(check, "select version from http_cache_version", -1, &version, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), 1);
    // SQLite refuses to close a connection that still has an unfinalized statement, so the
    // statement goes first.
    sqlite3_finalize(version);
    sqlite3_close(check);
}
