// Diagnostics: the small database wrapper against real SQLite files, the per-launch log file with its
// clean-up, and the statistics reports with their once-a-day rule.
#include "Classes/services/diagnostics/srpmanager.h"
#include "Classes/shell/diagnostics/devicelog.h"
#include "Classes/shell/diagnostics/sqlite.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "tests/Classes/shell/datafolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace shell;
using namespace services;

namespace {

// Checks a database wrapper, a log file writer and a statistics reporter, each kept away from real
// data and servers. The database tests work on a small file the fixture makes itself: open()
// copies it from a bundle folder into the documents folder, a query then runs on it, and next()
// walks the result row by row. The log tests write into a temporary folder and read the files
// back. The report tests swap the network for a function that records each URL, and move a fake
// clock to pass the daily limit.
class SQLiteWrapper : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        // The base class must set the data folder first, since open() looks for the database in
        // the documents folder under it.
        DataFolderTest::SetUp();
        ASSERT_TRUE(bundle_.isValid());
        db_ = SQLite::open(QStringLiteral("t.db"), bundle_.path());
        // Nothing to copy: the bundle has no such file.
        ASSERT_EQ(db_, nullptr);
        // A failed ASSERT inside the helper leaves only the helper, not SetUp. The check after the
        // second open() is what then stops the test.
        sqlite3Create();
        db_ = SQLite::open(QStringLiteral("t.db"), bundle_.path());
        ASSERT_NE(db_, nullptr);
    }
    // Points the app's folders at the scratch one, builds the file there, copies it to the bundle
    // and points the folders back. The copy has to be made before the function ends, because the
    // scratch folder is deleted with its object.
    void sqlite3Create() {
        // A bundled database with one table, made through the wrapper itself in a scratch folder.
        QTemporaryDir scratch;
        platform::AppFolders::setDataDir(scratch.path());
        platform::AppFolders::ensureFolders();
        {
            // With the file neither in the documents nor in the bundle, open() must answer null
            // and not create a database.
            auto maker = SQLite::open(QStringLiteral("t.db"), QStringLiteral("/nonexistent"));
            ASSERT_EQ(maker, nullptr);
        }
        // SQLite takes a file of zero length as an empty database, so this is enough for the next
        // open() to succeed without a bundle.
        QFile(platform::AppFolders::documentsPath(QStringLiteral("t.db"))).open(QIODevice::WriteOnly);
        auto maker = SQLite::open(QStringLiteral("t.db"), QStringLiteral("/nonexistent"));
        ASSERT_NE(maker, nullptr);
        // AUTOINCREMENT makes SQLite keep a table of its own for the sequence, which gives
        // tables() something to leave out.
        ASSERT_TRUE(maker->query(
            QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER, s TEXT)")));
        // Closed before the copy, so that the file on disk is complete and no longer in use.
        maker->close();
        ASSERT_TRUE(QFile::copy(platform::AppFolders::documentsPath(QStringLiteral("t.db")),
                                QDir(bundle_.path()).filePath(QStringLiteral("t.db"))));
        platform::AppFolders::setDataDir(dir_.path());
        platform::AppFolders::ensureFolders();
    }
    // Joins columns 0 and 1 of each row with a slash, so the query has to select at least two. The
    // first next() moves onto the first row, not past it.
    QStringList rows(const QString& query) {
        QStringList found;
        EXPECT_TRUE(db_->query(query));
        while (db_->next()) {
            found.append(db_->columnAsString(0) + QLatin1Char('/') + db_->columnAsString(1));
        }
        return found;
    }
    QTemporaryDir bundle_;
    std::unique_ptr<SQLite> db_;
};

TEST_F(SQLiteWrapper, InsertsTypedValuesAsUtf8AndReportsTheRowId) {
    // U+0127 must stay itself: cut to one byte it would become a quote and end the literal.
    const QString text = QStringLiteral("ħ' ok");
    // Values go to the marks in order, ?i as a number and ?s as text: 7 to n and the string to s.
    ASSERT_TRUE(db_->query(QStringLiteral("INSERT INTO t (n, s) VALUES (?i, ?s)"), {7, text}));
    EXPECT_EQ(db_->lastInsertId(), 1u);
    ASSERT_TRUE(db_->query(QStringLiteral("INSERT INTO t (n, s) VALUES (?i, ?s)"), {8, QStringLiteral("b")}));
    EXPECT_EQ(db_->lastInsertId(), 2u);
    EXPECT_EQ(rows(QStringLiteral("SELECT n, s FROM t ORDER BY id")),
              (QStringList{QStringLiteral("7/") + text, QStringLiteral("8/b")}));
    EXPECT_EQ(db_->tables(), QStringList{QStringLiteral("t")}); // the sequence table is left out
}

TEST_F(SQLiteWrapper, UnknownMarksBindNothingWithoutShiftingLaterValues) {
    // ?x is no known mark, so its place stays NULL and it uses up no value: "kept" still reaches
    // ?s, which gives null/kept.
    ASSERT_TRUE(db_->query(QStringLiteral("INSERT INTO t (n, s) VALUES (?x, ?s)"), {QStringLiteral("kept")}));
    // A bare ? takes no value either: 3 goes to n and s stays NULL. The ifnull() calls make the
    // gaps visible in the joined text.
    ASSERT_TRUE(db_->query(QStringLiteral("INSERT INTO t (n, s) VALUES (?i, ?)"), {3}));
    EXPECT_EQ(rows(QStringLiteral("SELECT ifnull(n, 'null'), ifnull(s, 'null') FROM t ORDER BY id")),
              (QStringList{QStringLiteral("null/kept"), QStringLiteral("3/null")}));
}

TEST_F(SQLiteWrapper, LowerCaseQueriesKeepTheirFirstRow) {
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(db_->query(QStringLiteral("insert into t (n) values (?i)"), {i}));
    }
    // Had running the query used up the first row, only 2/x would be left here.
    EXPECT_EQ(rows(QStringLiteral("select n, 'x' from t order by n")),
              (QStringList{QStringLiteral("1/x"), QStringLiteral("2/x")}));
}

TEST_F(SQLiteWrapper, BlockProcessingCallsTheNoRowsBlockOnceAndCloses) {
    ASSERT_TRUE(db_->query(QStringLiteral("SELECT n FROM t")));
    int rowsSeen = 0;
    int empty = 0;
    // The table is empty, so the row block is not called and the other one runs once. Processing
    // also closes the database, so the same query that worked above fails below.
    db_->processUsingBlock([&](int) { ++rowsSeen; }, [&] { ++empty; });
    EXPECT_EQ(rowsSeen, 0);
    EXPECT_EQ(empty, 1);
    EXPECT_FALSE(db_->query(QStringLiteral("SELECT n FROM t"))); // closed
}

TEST_F(SQLiteWrapper, ErrorsAnswerFalseWithTheMessage) {
    // This one fails while SQLite parses it, before anything runs.
    EXPECT_FALSE(db_->query(QStringLiteral("SELEKT nothing")));
    EXPECT_FALSE(db_->error().isEmpty());
    // A statement that fails when run (a constraint) answers false as well.
    ASSERT_TRUE(db_->query(QStringLiteral("INSERT INTO t (id, n) VALUES (1, 1)")));
    // The SQL is valid and the id 1 is taken, so the failure shows only when the statement is run.
    EXPECT_FALSE(db_->query(QStringLiteral("INSERT INTO t (id, n) VALUES (1, 2)")));
}

TEST(SQLiteSql, MarksLoseTheirLetters) {
    // The letter after a mark is the wrapper's own notation and SQLite would read it as a separate
    // word. An unknown letter is dropped as well, and a bare ? stays as it is.
    EXPECT_EQ(SQLite::plainSql(QStringLiteral("a=?i and b=?s and c=? and d=?x")),
              QStringLiteral("a=? and b=? and c=? and d=?"));
}

// The log is given docs_ as its documents folder and makes its own folder inside, named by the
// bundle name and "Logs". files() lists only what lies directly in that folder, so files in
// subfolders do not count.
class DeviceLogFiles : public ::testing::Test {
protected:
    QString folder() const { return QDir(docs_.path()).filePath(QStringLiteral("Tivra Logs")); }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files); }
    QTemporaryDir docs_;
};

TEST_F(DeviceLogFiles, AFileIsNamedByTheBundleAndTheDateWithItsZonesOffset) {
    const QDateTime moscow(QDate(2026, 12, 30), QTime(12, 19, 50), Qt::OffsetFromUTC, 3 * 3600);
    // An offset with a half hour checks the minutes as well as the sign: -(10800 + 1800) seconds
    // is -12600, written as -0330.
    const QDateTime newfoundland(QDate(2026, 1, 2), QTime(7, 5, 9), Qt::OffsetFromUTC, -(3 * 3600 + 1800));
    EXPECT_EQ(DeviceLog(docs_.path(), QStringLiteral("Tivra")).logFileName(moscow),
              QStringLiteral("Tivra 2026.12.30-12.19.50(+0300).log"));
    // Without a bundle name both the prefix and the .log ending are left out.
    EXPECT_EQ(DeviceLog(docs_.path(), QString()).logFileName(newfoundland),
              QStringLiteral("2026.01.02-07.05.09(-0330)"));
    EXPECT_EQ(&MFileLog::sharedInstance(), &MFileLog::sharedInstance());
    EXPECT_EQ(MUtils().userDocumentsDirectory(), platform::AppFolders::documents());
}

TEST_F(DeviceLogFiles, LinesOfOneLaunchGoToOneFileInOrderEachEndingInCrLf) {
    DeviceLog log(docs_.path(), QStringLiteral("Tivra"));
    // Only the last part of the source path is logged, so /src/a/first.cpp shows as first.cpp.
    MStringLog::log(log, "/src/a/first.cpp", 12, QStringLiteral("one"));
    MStringLog::log(log, "second.cpp", 7, QStringLiteral("two\nforged 2026-01-01 line"));
    MStringLog::log(log, "x.cpp", 1, QString()); // nothing
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files().constFirst().startsWith(QStringLiteral("Tivra ")));
    EXPECT_TRUE(files().constFirst().endsWith(QStringLiteral(".log")));
    QFile file(QDir(folder()).filePath(files().constFirst()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest
    EXPECT_TRUE(lines[0].endsWith(" first.cpp:12 one\r"));
    // A line break inside a message cannot start a line of its own.
    EXPECT_TRUE(lines[1].endsWith(" second.cpp:7 two\\nforged 2026-01-01 line\r"));
    // The log must be readable by neither the group nor others.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(DeviceLogFiles, OldLogFilesGoAtTheFirstLineOtherFilesStay) {
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/sub")));
    for (const QString& name : {QStringLiteral("old.log"), QStringLiteral("old.txt"),
                                QStringLiteral("sub/old.log"), QStringLiteral("recent.log")}) {
        QFile f(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The files are really new, so the clock is set ahead instead: by the clean-up age plus a
    // minute, which puts them just past the limit.
    platform::FakeClock clock(QDateTime::currentDateTimeUtc().addSecs(DeviceLog::kCleanupAgeSeconds + 60));
    platform::Clock::setInstance(&clock);
    // The global clock points at a local object. The guard is declared after it, so it runs first
    // and takes the pointer away before the clock is destroyed.
    const auto restore = qScopeGuard([] { platform::Clock::setInstance(nullptr); });
    // Six days old by the clock: stays.
    QFile recent(folder() + QStringLiteral("/recent.log"));
    // setFileTime() works only on an open file.
    ASSERT_TRUE(recent.open(QIODevice::ReadWrite));
    // Age goes by the creation time where the file system knows it, else by the modification time.
    // Only the latter is set here, so with a known creation time recent.log is as old as old.log
    // and goes too, which leaves two files; otherwise three remain.
    const bool birthKnown = QFileInfo(recent).birthTime().isValid();
    if (!birthKnown) {
        recent.setFileTime(clock.now().addDays(-6), QFileDevice::FileModificationTime);
    }
    recent.close();
    {
        DeviceLog log(docs_.path(), QStringLiteral("Tivra"));
        log.writeLog(QStringLiteral("x\r\n"));
        // By this clock the launch's own file is old as well once written: it stays.
        log.writeLog(QStringLiteral("y\r\n"));
    } // the log waits for its cleanup as it ends
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/old.log")));
    // Only .log files directly in the folder are removed: another ending or a subfolder keeps a
    // file.
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/old.txt")));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/sub/old.log")));
    EXPECT_EQ(files().size(), birthKnown ? 2 : 3); // old.txt, this launch's file (and recent.log)
}

TEST_F(DeviceLogFiles, WithoutANameLinesGoToLogsInAFileNamedByTheDate) {
    DeviceLog log(docs_.path(), QString());
    log.writeLog(QStringLiteral("x\r\n"));
    const QStringList names =
        QDir(QDir(docs_.path()).filePath(QStringLiteral("Logs"))).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    EXPECT_FALSE(names.constFirst().endsWith(QStringLiteral(".log")));
}

TEST(PerfMon, AStopwatchNobodyGaveIsHarmless) {
    MPerfMon monitor;
    EXPECT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.stop());
}

// The sender records the URL and reports the result at once, so a test can check sent_ right after
// a call. manager_ is declared last because its sender uses sent_ and accept_: it is destroyed
// before them and before the fake clock.
class Reports : public ::testing::Test {
protected:
    Reports()
        : manager_(QUrl(QStringLiteral("http://127.0.0.1:9/stats/")), QStringLiteral("DEV ID"),
                   QStringLiteral("6.1"), [this](const QUrl& url, QObject*, std::function<void(bool)> done) {
                       sent_.append(url);
                       done(accept_);
                   }) {}
    // Needs at least one sent report, as constLast() may not be called on an empty list.
    QUrlQuery last() const { return QUrlQuery(sent_.constLast()); }
    platform::FakeClockScope clock_;
    QList<QUrl> sent_;
    bool accept_ = true;
    SRPManager manager_;
};

TEST_F(Reports, TheSameFailureIsSentOncePerDayAfterAnAcceptedSend) {
    const QVariantMap info{{QStringLiteral("clockSkew"), 10.4},
                           {QStringLiteral("uid"), QStringLiteral("a&UN=b")}};
    manager_.reportConnectionFail(info, 2, 3, 4, 5, QStringLiteral("h1"));
    manager_.reportConnectionFail(info, 2, 3, 4, 5, QStringLiteral("h1"));
    // Differs from the first two only in the last argument, which makes it another failure with a
    // limit of its own. Of the three calls two are sent.
    manager_.reportConnectionFail(info, 2, 3, 4, 5, QStringLiteral("h2"));
    ASSERT_EQ(sent_.size(), 2);
    EXPECT_EQ(sent_[0].path(), QStringLiteral("/stats/cb/uvosrp/30/srp.cb"));
    const QUrlQuery q(sent_[0]);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("TP")), QStringLiteral("CStag"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("STAGE")), QStringLiteral("2"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("OS")), QStringLiteral("I6.1.0.0"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("GD"), QUrl::FullyDecoded), QStringLiteral("DEV ID"));
    // The clock skew is added to the time in whole seconds: 10.4 counts as 10.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("TM")).toLongLong(),
              platform::Clock::instance().now().toSecsSinceEpoch() + 10);
    // The uid is one value: its "&" cannot add a parameter.
    EXPECT_EQ(q.allQueryItemValues(QStringLiteral("UN"), QUrl::FullyDecoded),
              QStringList{QStringLiteral("a&UN=b")});
    // The expiry is in seconds and advance() takes milliseconds. The extra second takes the clock
    // past the limit, so h1 is due again.
    clock_.clock.advance(SRPManager::kExpirySeconds * 1000 + 1000);
    manager_.reportConnectionFail(info, 2, 3, 4, 5, QStringLiteral("h1"));
    EXPECT_EQ(sent_.size(), 3);
}

TEST_F(Reports, ARefusedOrFailedSendLeavesTheReportDue) {
    accept_ = false; // a network error or a status outside 2xx
    manager_.reportReconnect({});
    // The refused send was not remembered, so the same report goes out a second time.
    manager_.reportReconnect({});
    ASSERT_EQ(sent_.size(), 2);
    // Without a uid in the info the parameter is left out altogether, not sent empty.
    EXPECT_FALSE(last().hasQueryItem(QStringLiteral("UN")));
    EXPECT_EQ(last().queryItemValue(QStringLiteral("STAGE")), QStringLiteral("5"));
    accept_ = true;
    manager_.reportFunctionFail({}, 9, 1, 2, 3, QString());
    // The first call was accepted and is remembered, so this one is dropped and the total is 3,
    // not 4.
    manager_.reportFunctionFail({}, 9, 1, 2, 3, QString());
    EXPECT_EQ(sent_.size(), 3);
    EXPECT_EQ(last().queryItemValue(QStringLiteral("TP")), QStringLiteral("CGenF"));
    EXPECT_EQ(last().queryItemValue(QStringLiteral("EV")), QStringLiteral("9"));
}

TEST(ReportsUnconfigured, WithoutAServerNothingIsSent) {
    int sent = 0;
    // With an empty server address the sender must not be called at all.
    SRPManager manager(QUrl(), QStringLiteral("d"), QStringLiteral("1"),
                       [&](const QUrl&, QObject*, std::function<void(bool)>) { ++sent; });
    manager.reportReconnect({});
    EXPECT_EQ(sent, 0);
}

} // namespace
