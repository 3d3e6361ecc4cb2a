// Contact pictures of both networks from the loopback picture hosts: at most three fetches at once,
// pictures served from disk after a restart, error pages never kept or shown as pictures.
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/avatarmanager.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "platform/foundation/fileincidents.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "testnet/avatars/avatarserver.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/mprotolib/heldthread.h"
#include "tests/mprotolib/vav/vavtestclient.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using tivra::test::waitUntil;

namespace {

struct Pictures : AvatarManagerObserver {
    struct Result {
        QString uid;
        int size;
        QByteArray data;
        int code;
        unsigned opid;
    };
    QList<Result> results;
    QStringList obsolete; // the uids whose other sizes went
    void handleAvatarsForContactObsolete(IMContactHandle contact, unsigned) override {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        obsolete.append(c ? c->uid() : QString());
    }
    void handleAvatarRequestFinished(IMContactHandle contact, int size, QMByteArray data, int code,
                                     unsigned opid, unsigned) override {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        results.append({c ? c->uid() : QString(), size, data, code, opid});
    }
};

class VavAvatars : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QMPlatform::setCachesPath(dir.path() + QStringLiteral("/Caches/"));
        vavtest::useCoreFolder(dir);
        QString error;
        ASSERT_TRUE(uvo.start(&error)) << error.toStdString();
        ASSERT_TRUE(kvim.start(&error)) << error.toStdString();
        platform::Config::instance().set(QStringLiteral("uvo"), QStringLiteral("api"), uvo.apiBase());
        platform::Config::instance().set(QStringLiteral("avatars"), QStringLiteral("kvim"), kvim.origin());
        registerVavProfilesFactory();
        uvoProfile = IMProfilesManager::instance()->createProfile(QStringLiteral("vav"));
        kvimProfile = IMProfilesManager::instance()->createProfile(QStringLiteral("mmp"));
        ASSERT_TRUE(uvoProfile && kvimProfile);
        dynamic_cast<IWIMProfile*>(uvoProfile)
            ->setLoginData(QStringLiteral("alice"), QStringLiteral("alice-pass"));
        dynamic_cast<IMMPProfile*>(kvimProfile)
            ->setLoginData(QStringLiteral("me@example.test"), QStringLiteral("x"));
        manager = AvatarManager::instance(QMThreadsPool::instance()->currentThread());
    }
    void TearDown() override {
        AvatarManager::releaseInstance();
        IMProfilesManager::instance()->clear();
        IMProfilesManager::setStorageDirectory({});
    }

    // Fetches one picture, lets a minute pass, so that its stored copy is fresh (one read in the second
    // it was stored counts as old and is checked with the server), and starts the manager anew on
    // `thread` (its own when null). The picture; empty when it did not come.
    QByteArray storeFreshAndRestart(platform::FakeClock& clock, const QString& pid, int size,
                                    QMEmbeddedThread* thread) {
        const qsizetype before = pictures.results.size();
        manager->requestAvatar(pid, size, op());
        if (!waitUntil([&] { return pictures.results.size() == before + 1; }) ||
            pictures.results.last().code != 0 || !manager->hasCachedAvatar(pid, size)) {
            return {};
        }
        clock.advance(60 * 1000);
        AvatarManager::releaseInstance();
        manager = AvatarManager::instance(thread);
        return pictures.results.last().data;
    }

    // An operation of the caller's, as the app makes one for each picture it asks for.
    static unsigned op(int lifetimeSeconds = 600) {
        return IMProfilesManager::operationsManagerInstance()->createOperation(lifetimeSeconds);
    }

    QTemporaryDir dir;
    testnet::uvo::UvoServer uvo;
    testnet::avatars::AvatarServer kvim;
    IIMProfile* uvoProfile = nullptr;
    IIMProfile* kvimProfile = nullptr;
    AvatarManager* manager = nullptr;
    Pictures pictures;
};

} // namespace

TEST_F(VavAvatars, AtMostThreeFetchesAtOnceAndTheRestFollow) {
    kvim.setHold(true);
    for (int i = 0; i < 5; ++i) {
        manager->requestAvatar(QStringLiteral("me@example.test|mmp|user%1@example.test").arg(i), 90, op());
    }
    ASSERT_TRUE(waitUntil([&] { return kvim.heldCount() == 3; }));
    EXPECT_EQ(manager->performingCount(), 3);
    EXPECT_EQ(manager->queuedCount(), 2);
    kvim.setHold(false);
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 5; }));
    EXPECT_EQ(kvim.requestCount(), 5);
    for (const auto& r : pictures.results) {
        EXPECT_EQ(r.code, 0) << r.uid.toStdString();
        EXPECT_TRUE(r.data.startsWith("\x89PNG")) << r.uid.toStdString();
    }
}

TEST_F(VavAvatars, TheSweepAnswersADownloadThatNeverReturnsAndDropsOneNobodyWaitsFor) {
    platform::FakeClockScope fake;
    kvim.setHold(true);
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    const unsigned waiting = operations->createOperation(60);
    const unsigned gone = operations->createOperation(60);
    const unsigned id = manager->nextRequestId() + 1; // the id the next request gets
    manager->requestAvatarForUid(kvimProfile, QStringLiteral("user1@example.test"), 90, waiting);
    manager->requestAvatar(QStringLiteral("me@example.test|mmp|user2@example.test"), 90, gone);
    ASSERT_TRUE(waitUntil([&] { return kvim.heldCount() == 2; }));
    const std::optional<AvatarManager::RequestInfo> live = manager->requestById(id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->pid, QStringLiteral("me@example.test|mmp|user1@example.test"));
    EXPECT_EQ(live->opid, waiting);
    EXPECT_TRUE(manager->isRequestLive(id));
    operations->finishOperation(gone);

    // Sweeps before the time is up leave both alone.
    fake.clock.advance(AvatarManager::kSweepMs * 3);
    EXPECT_TRUE(pictures.results.isEmpty());
    EXPECT_EQ(manager->performingCount(), 2);
    fake.clock.advance(AvatarManager::kSweepMs * 2);
    ASSERT_EQ(pictures.results.size(), 1);
    EXPECT_EQ(pictures.results[0].opid, waiting);
    EXPECT_EQ(pictures.results[0].code, 0); // answered without a picture...
    EXPECT_TRUE(pictures.results[0].data.isEmpty());
    EXPECT_TRUE(operations->isFinished(waiting));
    // ...and the picture is asked for once more, while the one nobody waits for is dropped.
    ASSERT_TRUE(waitUntil([&] { return kvim.heldCount() == 3; }));
    EXPECT_TRUE(manager->isRequestLive(id));
    EXPECT_EQ(manager->performingCount(), 1);

    // The second try stalls too: the next sweep lets it go without asking again or telling anyone.
    fake.clock.advance(AvatarManager::kRequestTimeoutMs + AvatarManager::kSweepMs);
    EXPECT_FALSE(manager->isRequestLive(id));
    EXPECT_EQ(manager->performingCount(), 0);
    EXPECT_EQ(kvim.heldCount(), 3);
    kvim.setHold(false);
}

// A stalled fetch is tried once more by the sweep, and the picture that try brings reaches the caller.
TEST_F(VavAvatars, TheSweepsSecondTryBringsThePicture) {
    platform::FakeClockScope fake;
    kvim.setHold(true);
    const unsigned opid = op(60);
    manager->requestAvatar(QStringLiteral("me@example.test|mmp|user3@example.test"), 90, opid);
    ASSERT_TRUE(waitUntil([&] { return kvim.heldCount() == 1; }));
    fake.clock.advance(AvatarManager::kRequestTimeoutMs + AvatarManager::kSweepMs);
    ASSERT_TRUE(waitUntil([&] { return kvim.heldCount() == 2; }));
    kvim.setHold(false);
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 2; }));
    EXPECT_TRUE(pictures.results[0].data.isEmpty());
    EXPECT_EQ(pictures.results[1].code, 0);
    EXPECT_TRUE(pictures.results[1].data.startsWith("\x89PNG"));
    EXPECT_TRUE(manager->hasCachedAvatar(QStringLiteral("me@example.test|mmp|user3@example.test"), 90));
}

// The caller's operation decides: its time-out answers it at once and frees the place; a request whose
// operation is gone fetches nothing and is dropped unheard; one that nothing can fetch (no account for
// its pid) waits for the sweep, which answers it.
TEST_F(VavAvatars, TheCallersOperationEndsItsRequestAndWhatCannotStartWaitsForTheSweep) {
    platform::FakeClockScope fake;
    kvim.setHold(true);
    const unsigned shortLived = op(5);
    const QString held = QStringLiteral("me@example.test|mmp|user1@example.test");
    manager->requestAvatar(held, 90, shortLived);
    ASSERT_TRUE(waitUntil([&] { return kvim.heldCount() == 1; }));
    fake.clock.advance(6000);
    IMProfilesManager::operationsManagerInstance()->check(); // as its timer does
    ASSERT_EQ(pictures.results.size(), 1);
    EXPECT_EQ(pictures.results[0].opid, shortLived);
    EXPECT_EQ(pictures.results[0].size, 90);
    EXPECT_EQ(pictures.results[0].code, 1);
    EXPECT_EQ(manager->performingCount(), 0);
    kvim.setHold(false);
    pictures.results.clear();

    const unsigned never = 8000000; // no such operation
    const unsigned wanted = op();
    const unsigned first = manager->nextRequestId() + 1; // the id the next request gets
    manager->requestAvatar(QStringLiteral("me@example.test|mmp|user2@example.test"), 90, never);
    manager->requestAvatar(QStringLiteral("ghost|vav|bob"), 90, op());
    EXPECT_TRUE(manager->isRequestLive(first));
    EXPECT_TRUE(manager->isRequestLive(first + 1));
    EXPECT_EQ(manager->performingCount(), 2);
    const int fetched = kvim.requestCount();
    manager->requestAvatar(QStringLiteral("me@example.test|mmp|user3@example.test"), 90, wanted);
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 1; }));
    EXPECT_EQ(pictures.results[0].opid, wanted);
    EXPECT_EQ(pictures.results[0].code, 0);
    EXPECT_EQ(kvim.requestCount(), fetched + 1);

    // The sweep: the request without an operation goes unheard; the one without an account is answered,
    // but with no account there is no contact to tell of it.
    fake.clock.advance(AvatarManager::kRequestTimeoutMs + AvatarManager::kSweepMs);
    EXPECT_EQ(pictures.results.size(), 1);
    EXPECT_FALSE(manager->isRequestLive(first));
    EXPECT_FALSE(manager->isRequestLive(first + 1));
    EXPECT_EQ(manager->performingCount(), 0);
    EXPECT_EQ(manager->queuedCount(), 0);
}

TEST_F(VavAvatars, TheManagerIsMadeWithoutWaitingForItsThreadAndHearsItsDownloads) {
    AvatarManager::releaseInstance();
    QMEmbeddedThread* thread = QMThreadsPool::instance()->thread(QStringLiteral("avatarTestThread"));
    const std::optional<AvatarManager*> made =
        tivra::test::answerWhileHeld(thread, [thread] { return AvatarManager::instance(thread); });
    ASSERT_TRUE(made.has_value()) << "making the manager waited for its thread";
    manager = *made;

    const unsigned opid = op();
    manager->requestAvatar(QStringLiteral("me@example.test|mmp|user1@example.test"), 90, opid);
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 1; }));
    EXPECT_EQ(pictures.results[0].code, 0);
    EXPECT_EQ(pictures.results[0].opid, opid);
    EXPECT_TRUE(pictures.results[0].data.startsWith("\x89PNG"));
}

TEST_F(VavAvatars, APicturesFileIsWrittenOnTheSerializerBeforeThePictureIsAnnounced) {
    // The manager on its own thread, so that its wait for the file writer holds only that thread.
    AvatarManager::releaseInstance();
    manager = AvatarManager::instance(nullptr);
    QMEmbeddedThread* serializer = QMThreadsPool::instance()->serializerThread();
    ASSERT_TRUE(serializer && serializer->isRunning());
    tivra::test::HeldThread writer(serializer);

    const QString pid = QStringLiteral("alice|vav|bob");
    manager->requestAvatar(pid, 128, op());
    // The download is in and its file waits in the writer's queue: nothing is on disk or announced yet.
    ASSERT_TRUE(waitUntil([&] { return serializer->requestCount() > 0; }));
    EXPECT_FALSE(manager->hasCachedAvatar(pid, 128));
    EXPECT_TRUE(pictures.results.isEmpty());
    writer.release();
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 1; }));
    EXPECT_EQ(pictures.results[0].code, 0);
    EXPECT_TRUE(manager->hasCachedAvatar(pid, 128));
}

// A stored copy is read on the file thread: while that thread is busy the manager's own thread goes on
// and the caller waits. A request whose operation expires during the read is answered once, by its
// expiry; the next one for the same picture gets the stored copy.
TEST_F(VavAvatars, AStoredCopyIsReadOnTheFileThreadAndAnExpiryDuringTheReadIsItsOnlyAnswer) {
    platform::FakeClockScope fake;
    const QString pid = QStringLiteral("alice|vav|bob");
    const QByteArray picture = storeFreshAndRestart(fake.clock, pid, 128, nullptr);
    ASSERT_FALSE(picture.isEmpty());
    const int fetched = uvo.requestCount(QStringLiteral("expressions/get"));
    QMEmbeddedThread* own = QMThreadsPool::instance()->avatarManagerThread();
    QMEmbeddedThread* files = QMThreadsPool::instance()->serializerThread();
    ASSERT_TRUE(files && files->isRunning());
    tivra::test::HeldThread writer(files);

    const unsigned shortLived = op(5);
    manager->requestAvatar(pid, 128, shortLived);
    // Posted after the request on the manager's thread: it runs once the request has started.
    auto ownThreadFree = std::make_shared<std::atomic<bool>>(false);
    own->post([ownThreadFree] { *ownThreadFree = true; });
    ASSERT_TRUE(waitUntil([&] { return ownThreadFree->load(); }));
    EXPECT_EQ(manager->performingCount(), 1);
    EXPECT_EQ(pictures.results.size(), 1) << "answered without the file thread";

    fake.clock.advance(6000);
    IMProfilesManager::operationsManagerInstance()->check(); // as its timer does
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 2; }));
    EXPECT_EQ(pictures.results[1].opid, shortLived);
    EXPECT_EQ(pictures.results[1].code, 1);
    EXPECT_EQ(pictures.results[1].size, 128);
    EXPECT_EQ(manager->performingCount(), 0);

    // Its read is still queued behind the held thread, before this one's: had it answered the expired
    // request again, that answer would come first.
    const unsigned wanted = op();
    manager->requestAvatar(pid, 128, wanted);
    writer.release();
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 3; }));
    EXPECT_EQ(pictures.results[2].opid, wanted);
    EXPECT_EQ(pictures.results[2].code, 0);
    EXPECT_EQ(pictures.results[2].data, picture);
    EXPECT_EQ(uvo.requestCount(QStringLiteral("expressions/get")), fetched);
    ASSERT_TRUE(waitUntil([&] { return manager->performingCount() == 0; }));
}

TEST_F(VavAvatars, PicturesComeFromDiskAfterARestart) {
    platform::FakeClockScope fake;
    const QString pid = QStringLiteral("alice|vav|bob");
    const QByteArray picture =
        storeFreshAndRestart(fake.clock, pid, 128, QMThreadsPool::instance()->currentThread());
    ASSERT_FALSE(picture.isEmpty());
    const int fetched = uvo.requestCount(QStringLiteral("expressions/get"));
    EXPECT_EQ(manager->cachedAvatar(pid, 45), picture); // one file serves every size of a UVO contact
    manager->requestAvatar(pid, 45, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 2; }));
    EXPECT_EQ(pictures.results[1].code, 0);
    EXPECT_EQ(pictures.results[1].data, picture);
    EXPECT_EQ(uvo.requestCount(QStringLiteral("expressions/get")), fetched);
}

// A stored copy that is cut short or overwritten is set aside as it is, never replaced by the fresh
// download, and the picture comes from the server again.
TEST_F(VavAvatars, ADamagedStoredCopyIsSetAsideAndThePictureFetchedAgain) {
    const QString pid = QStringLiteral("me@example.test|mmp|joe@mail.example.test");
    manager->requestAvatar(pid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 1; }));
    ASSERT_EQ(pictures.results[0].code, 0);
    const QByteArray picture = pictures.results[0].data;
    const QString path = manager->cacheFilePath(pid, 90);
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray sound = stored.readAll();
    stored.close();
    QByteArray random(sound.size(), '\0');
    for (qsizetype i = 0; i < random.size(); ++i) {
        random[i] = char((i * 131 + 7) % 251);
    }
    const QByteArray damages[] = {sound.left(sound.size() / 2), sound.left(sound.size() - 1), random};
    for (const QByteArray& damaged : damages) {
        QDir(QFileInfo(path).path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(damaged);
        stored.close();
        platform::FileIncidents::clearForTesting();
        AvatarManager::releaseInstance();
        manager = AvatarManager::instance(QMThreadsPool::instance()->currentThread());
        const int fetched = kvim.requestCount();
        const qsizetype before = pictures.results.size();
        manager->requestAvatar(pid, 90, op());
        ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == before + 1; }));
        EXPECT_EQ(pictures.results.last().code, 0);
        EXPECT_EQ(pictures.results.last().data, picture);
        EXPECT_EQ(kvim.requestCount(), fetched + 1);
        const QList<platform::FileIncident> incidents = platform::FileIncidents::all();
        ASSERT_EQ(incidents.size(), 1);
        EXPECT_TRUE(incidents[0].quiet); // the user is not told: the server gives the picture again
        QFile aside(incidents[0].setAsidePath);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << incidents[0].setAsidePath.toStdString();
        EXPECT_EQ(aside.readAll(), damaged);
        ASSERT_TRUE(waitUntil([&] { return manager->cachedAvatar(pid, 90) == picture; }));
    }
}

TEST_F(VavAvatars, ErrorPagesAreNeverKeptOrShownAsPictures) {
    uvo.addAccount(QStringLiteral("broken1"), QStringLiteral("x"));
    uvo.addAccount(QStringLiteral("noavatar1"), QStringLiteral("x"));
    const QString broken = QStringLiteral("alice|vav|broken1");
    const QString missing = QStringLiteral("alice|vav|noavatar1");
    const unsigned brokenOp = op();
    const unsigned missingOp = op();
    manager->requestAvatar(broken, 90, brokenOp);
    manager->requestAvatar(missing, 90, missingOp);
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 2; }));
    QMap<unsigned, int> codes;
    for (const auto& r : pictures.results) {
        codes[r.opid] = r.code;
        EXPECT_TRUE(r.data.isEmpty());
    }
    EXPECT_EQ(codes.value(brokenOp), 500);
    EXPECT_EQ(codes.value(missingOp), 404);
    EXPECT_FALSE(manager->hasCachedAvatar(broken, 90));
    EXPECT_FALSE(manager->hasCachedAvatar(missing, 90));
    // A missing picture is remembered: the next size is answered without asking the server.
    const int asked = uvo.requestCount(QStringLiteral("expressions/get"));
    manager->requestAvatar(missing, 128, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 3; }));
    EXPECT_EQ(pictures.results[2].code, 404);
    EXPECT_EQ(uvo.requestCount(QStringLiteral("expressions/get")), asked);
}

TEST_F(VavAvatars, PictureAddressesOfBothNetworks) {
    VAVAvatarDownloader uvoUrls;
    MMPAvatarDownloader kvimUrls;
    const QString api = uvo.apiBase();
    EXPECT_EQ(uvoUrls.avatarUrl(QStringLiteral("a|vav|иван смит"), 90, false),
              api + QStringLiteral(
                        "expressions/"
                        "get?t=%D0%B8%D0%B2%D0%B0%D0%BD%20%D1%81%D0%BC%D0%B8%D1%82&f=native&type=buddyIcon"));
    EXPECT_EQ(uvoUrls.avatarUrl(QStringLiteral("a|vav|bob"), 45, false),
              uvoUrls.avatarUrl(QStringLiteral("a|vav|bob"), 190, false));
    const std::pair<int, const char*> suffixes[] = {{600, "big"}, {90, ""}, {45, "small"}, {128, "128"}};
    for (const auto& [size, suffix] : suffixes) {
        EXPECT_EQ(kvimUrls.avatarUrl(QStringLiteral("m|mmp|joe@mail.example.test"), size, false),
                  kvim.origin() + QStringLiteral("/mail/joe/_kvimavatar") + QLatin1String(suffix));
    }
    EXPECT_EQ(kvimUrls.avatarUrl(QStringLiteral("m|mmp|42@uvo.example"), 90, false),
              api + QStringLiteral("expressions/get?&t=42&f=native&type=buddyIcon"));
    EXPECT_TRUE(kvimUrls.avatarUrl(QStringLiteral("m|mmp|room@chat.example"), 90, false).isEmpty());
    EXPECT_TRUE(kvimUrls.avatarUrl(QStringLiteral("m|mmp|nobody"), 90, false).isEmpty());
    EXPECT_TRUE(kvimUrls.avatarUrl(QStringLiteral("m|mmp|joe@mail.example"), 90, true)
                    .contains(QLatin1String("&rnd=")));
    // Without a profile there is no cache file, not the folder itself.
    EXPECT_TRUE(manager->cacheFilePath(QStringLiteral("ghost|vav|bob"), 90).isEmpty());
    EXPECT_FALSE(manager->hasCachedAvatar(QStringLiteral("ghost|vav|bob"), 90));
}

TEST_F(VavAvatars, ADayOldPictureIsShownAtOnceAndCheckedWithTheServer) {
    platform::FakeClockScope fake;
    const QString pid = QStringLiteral("me@example.test|mmp|joe@mail.example.test");
    manager->requestAvatar(pid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 1; }));
    ASSERT_EQ(pictures.results[0].code, 0);
    const QByteArray first = pictures.results[0].data;
    ASSERT_TRUE(first.startsWith("\x89PNG"));

    // Within a day the stored copy answers alone.
    fake.clock.advance(3600 * 1000);
    manager->requestAvatar(pid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 2; }));
    EXPECT_EQ(pictures.results[1].data, first);
    EXPECT_EQ(kvim.requestCount(), 1);
    // A whole day after it was stored, to the second, it is still fresh.
    fake.clock.advance((86400 - 3600) * 1000LL);
    manager->requestAvatar(pid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 3 && manager->performingCount() == 0; }));
    EXPECT_EQ(kvim.requestCount(), 1);
    pictures.results.removeLast();

    // A day later it is still shown at once, and the server is asked whether it changed: it did not.
    fake.clock.advance(25LL * 3600 * 1000);
    manager->requestAvatar(pid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 3; }));
    EXPECT_EQ(pictures.results[2].data, first);
    ASSERT_TRUE(waitUntil([&] { return kvim.requestCount() == 2 && manager->performingCount() == 0; }));
    EXPECT_EQ(pictures.results.size(), 3);

    // A smaller size of the same picture, stored with the same stamp.
    manager->requestAvatar(pid, 45, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 4 && manager->performingCount() == 0; }));
    ASSERT_TRUE(manager->hasCachedAvatar(pid, 45));
    pictures.results.removeLast();

    // The contact chose a new picture: the next check brings it, and it replaces the stored one.
    // The host serves the bytes as they are; the core needs no image library to keep them.
    const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\n a newer picture");
    kvim.setPicture(QStringLiteral("mail"), QStringLiteral("joe"), png);
    fake.clock.advance(25LL * 3600 * 1000);
    manager->requestAvatar(pid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 5; }));
    EXPECT_EQ(pictures.results[3].data, first);
    EXPECT_EQ(pictures.results[4].code, 0);
    EXPECT_EQ(pictures.results[4].data, png);
    EXPECT_EQ(manager->cachedAvatar(pid, 90), png);
    // The smaller copy of the old picture goes, and the contact, which its profile does not list, is told
    // of through a detached contact.
    ASSERT_TRUE(waitUntil([&] { return !pictures.obsolete.isEmpty(); }));
    EXPECT_EQ(pictures.obsolete, QStringList{QStringLiteral("joe@mail.example.test")});
    EXPECT_FALSE(manager->hasCachedAvatar(pid, 45));

    // A UVO picture is checked the same way, with a request of its own host.
    const QString uvoPid = QStringLiteral("alice|vav|bob");
    manager->requestAvatar(uvoPid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 6; }));
    ASSERT_EQ(pictures.results[5].code, 0);
    const int asked = uvo.requestCount(QStringLiteral("expressions/get"));
    fake.clock.advance(25LL * 3600 * 1000);
    manager->requestAvatar(uvoPid, 90, op());
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 7; }));
    EXPECT_EQ(pictures.results[6].data, pictures.results[5].data);
    ASSERT_TRUE(waitUntil([&] {
        return uvo.requestCount(QStringLiteral("expressions/get")) == asked + 1 &&
               manager->performingCount() == 0;
    }));
}

// Two accounts talk while contact pictures of both networks load; a cut poll loses and doubles nothing,
// and a send to a server that has fallen silent fails exactly once.
TEST_F(VavAvatars, TwoAccountsTalkWhilePicturesLoadAndASilentServerFailsASendOnce) {
    vavtest::Client alice(uvo, QStringLiteral("alice"), QStringLiteral("alice-pass"), nullptr, 1500);
    vavtest::Client bob(uvo, QStringLiteral("bob"), QStringLiteral("bob-pass"), nullptr, 1500);
    ASSERT_TRUE(alice.goOnline());
    ASSERT_TRUE(bob.goOnline());

    kvim.setHold(true);
    for (int i = 0; i < 6; ++i) {
        manager->requestAvatar(QStringLiteral("me@example.test|mmp|user%1@example.test").arg(i), 90, op());
    }
    manager->requestAvatar(QStringLiteral("alice|vav|carol"), 90, op());
    ASSERT_TRUE(waitUntil([&] { return kvim.heldCount() > 0; }));
    alice.send(QStringLiteral("bob"), QStringLiteral("one"));
    bob.send(QStringLiteral("alice"), QStringLiteral("two"));
    ASSERT_TRUE(waitUntil([&] { return bob.texts().size() == 1 && alice.texts().size() == 1; }));
    kvim.setHold(false);
    ASSERT_TRUE(waitUntil([&] { return alice.events.acks.size() == 1 && bob.events.acks.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return pictures.results.size() == 7; }));

    // A cut poll is repeated: the message it carried arrives once.
    uvo.setFault(testnet::Fault::Cut);
    uvo.injectMessage(QStringLiteral("bob"), QStringLiteral("alice"), QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return uvo.cutCount() > 0; }));
    uvo.setFault(testnet::Fault::None);
    ASSERT_TRUE(waitUntil([&] { return alice.texts().contains(QStringLiteral("bob:three")); }));

    // A silent server: the send fails once, and the next one after it speaks again goes through.
    uvo.setFault(testnet::Fault::Silence);
    alice.send(QStringLiteral("bob"), QStringLiteral("lost in silence"));
    ASSERT_TRUE(waitUntil([&] { return alice.events.acks.size() == 2; }, 10000));
    EXPECT_NE(alice.events.acks[1].second, 200);
    uvo.setFault(testnet::Fault::None);
    // Polls failed during the silence too, and a session whose polls fail twice in a row is lost; the
    // app's status control then signs it in again, and so does this test. Each client is shown to poll
    // again (a text the server holds for it arrives) before the next send.
    const auto pollsAgain = [&](vavtest::Client& client, const QString& login, const QString& from) {
        uvo.injectMessage(from, login, QStringLiteral("after the silence"));
        bool asked = false;
        return waitUntil(
            [&] {
                if (client.session->isConnected()) {
                    asked = false;
                } else if (!asked) {
                    client.session->setStatus(1, false, QString());
                    asked = true;
                }
                return client.texts().contains(from + QStringLiteral(":after the silence"));
            },
            30000);
    };
    ASSERT_TRUE(pollsAgain(alice, QStringLiteral("alice"), QStringLiteral("bob")));
    ASSERT_TRUE(pollsAgain(bob, QStringLiteral("bob"), QStringLiteral("alice")));
    alice.send(QStringLiteral("bob"), QStringLiteral("four"));
    // Up to 30 s: a loaded machine under the sanitizers is slow, and each fetch here waits up to 2 s for
    // receipts that no message queue confirms.
    ASSERT_TRUE(waitUntil([&] { return bob.texts().contains(QStringLiteral("alice:four")); }, 30000));
    EXPECT_EQ(bob.texts().count(QStringLiteral("alice:one")), 1);
    EXPECT_EQ(alice.texts().count(QStringLiteral("bob:three")), 1);
    EXPECT_FALSE(bob.texts().contains(QStringLiteral("alice:lost in silence")));
    // One, the silent one, four: each answered once.
    ASSERT_TRUE(waitUntil([&] { return alice.events.acks.size() >= 3; }));
    EXPECT_EQ(alice.events.acks.size(), 3);
    EXPECT_EQ(alice.events.acks[2].second, 200);
    for (const auto& r : pictures.results) {
        EXPECT_EQ(r.code, 0) << r.uid.toStdString();
    }
}
