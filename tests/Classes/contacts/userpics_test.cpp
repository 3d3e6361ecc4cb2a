// Contacts' pictures as the screens get them: keys, the loading queue with pause and resume, pictures
// loaded from the loopback picture host and cut square in both variants, pids without a picture, the
// avatar files answering at once, and the memory cache's bound.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/images/userpics.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/vav/avatarmanager.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "testnet/avatars/avatarserver.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QtMath>
#include <cmath>
#include <gtest/gtest.h>

using tivra::test::waitUntil;
using Cached = KVUserpicsController::Cached;

namespace {

const QString kJoe = QStringLiteral("me@example.test|mmp|joe@mail.example.test");
const QString kNobody = QStringLiteral("me@example.test|mmp|noavatar1@mail.example.test");

class Userpics : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QMPlatform::setCachesPath(dir.path() + QStringLiteral("/Caches/"));
        QMPlatform::setDocumentsPath(dir.path() + QStringLiteral("/"));
        IMProfilesManager::setStorageDirectory(dir.path());
        QString error;
        ASSERT_TRUE(kvim.start(&error)) << error.toStdString();
        platform::Config::instance().set(QStringLiteral("avatars"), QStringLiteral("kvim"), kvim.origin());
        registerVavProfilesFactory(); // also gives KVIM profiles their picture downloader
        IIMProfile* profile = IMProfilesManager::instance()->createProfile(QStringLiteral("mmp"));
        ASSERT_TRUE(profile);
        dynamic_cast<IMMPProfile*>(profile)->setLoginData(QStringLiteral("me@example.test"),
                                                          QStringLiteral("x"));
        manager = AvatarManager::instance(QMThreadsPool::instance()->currentThread());
        userpics = std::make_unique<KVUserpicsController>();
        for (const QString& name : {kNewAvatarNotification, kNotificationSomeAvatarsAreObsoleted}) {
            subscriptions.push_back(platform::NotificationCenter::instance().subscribe(
                name, nullptr, [this](const platform::Notification& n) {
                    posted.append(n.name == kNewAvatarNotification
                                      ? n.userInfo.value(QStringLiteral("key")).toString()
                                      : n.name);
                }));
        }
    }
    void TearDown() override {
        subscriptions.clear();
        userpics.reset();
        AvatarManager::releaseInstance();
        IMProfilesManager::instance()->clear();
        IMProfilesManager::setStorageDirectory({});
    }

    // Asks for a picture and waits until its load has been announced.
    void load(const QString& pid, int size, bool corners) {
        const QString key = KVUserpicsController::cacheKeyForPid(pid, size, corners);
        EXPECT_TRUE(userpics->userpicForBuddyPID(pid, size, corners, false).isNull());
        ASSERT_TRUE(waitUntil([&] { return posted.contains(key); })) << key.toStdString();
    }

    QTemporaryDir dir;
    testnet::avatars::AvatarServer kvim;
    AvatarManager* manager = nullptr;
    std::unique_ptr<KVUserpicsController> userpics;
    std::vector<platform::Subscription> subscriptions;
    QStringList posted;
};

bool isWhite(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) == QColor(Qt::white);
}

} // namespace

TEST(UserpicKeys, FormatAndParsing) {
    EXPECT_EQ(KVUserpicsController::cacheKeyForPid(QStringLiteral("a|mmp|b"), 90, true),
              QStringLiteral("cornered_90_a|mmp|b"));
    EXPECT_EQ(KVUserpicsController::cacheKeyForPid(QStringLiteral("a|mmp|b"), 45, false),
              QStringLiteral("45_a|mmp|b"));
    struct Case {
        const char* key;
        int size;
        const char* pid;
    };
    for (const Case& c : {Case{"90_a|mmp|b", 90, "a|mmp|b"}, Case{"cornered_190_a|vav|x_y", 190, "a|vav|x_y"},
                          Case{"45_x_", 45, "x_"}, Case{"90_", 0, ""}, Case{"cornered_90_", 0, ""},
                          Case{"cornered__x", 0, ""}, Case{"nokey", 0, ""}, Case{"", 0, ""}}) {
        EXPECT_EQ(KVUserpicsController::sizeForUserpicKey(QLatin1String(c.key)), c.size) << c.key;
        EXPECT_EQ(KVUserpicsController::pidForUserpicKey(QLatin1String(c.key)), QLatin1String(c.pid))
            << c.key;
    }
}

TEST(UserpicPictures, ShorterSideFillsTheSquareCentredAndCornersTurnWhite) {
    // Three bands across the long side: only the middle one may show.
    for (const QSize source : {QSize(300, 100), QSize(100, 300)}) {
        QImage picture(source, QImage::Format_RGB32);
        QPainter p(&picture);
        const bool wide = source.width() > source.height();
        for (int band = 0; band < 3; ++band) {
            const QColor colour = band == 1 ? QColor(Qt::green) : QColor(Qt::red);
            p.fillRect(wide ? QRect(band * 100, 0, 100, 100) : QRect(0, band * 100, 100, 100), colour);
        }
        p.end();
        const auto v = KVUserpicsController::makeImageAppropriate(picture, 90);
        for (const QImage& image : {v.image, v.imageWithRoundedCorners}) {
            ASSERT_EQ(image.size(), QSize(90, 90));
            EXPECT_EQ(image.devicePixelRatio(), 2.0);
            EXPECT_EQ(image.pixelColor(45, 45), QColor(Qt::green));
            EXPECT_EQ(image.pixelColor(wide ? 1 : 45, wide ? 45 : 1), QColor(Qt::green));
        }
        EXPECT_EQ(v.image.pixelColor(0, 0), QColor(Qt::green));
        EXPECT_TRUE(isWhite(v.imageWithRoundedCorners, 0, 0));
        EXPECT_TRUE(isWhite(v.imageWithRoundedCorners, 89, 89));
        EXPECT_EQ(v.imageWithRoundedCorners.pixelColor(45, 0), QColor(Qt::green));
    }
    EXPECT_TRUE(KVUserpicsController::makeImageAppropriate({}, 90).image.isNull());
}

// The cache keeps a plain variant as the rounded one and the corners that the rounding painted over:
// put back, they give the plain variant to the pixel at every edge a picture is cut at.
TEST(UserpicPictures, ThePlainVariantComesBackFromTheRoundedOneAndItsCorners) {
    QImage picture(131, 97, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixelColor(x, y,
                                  QColor((x * 7) % 256, (y * 11) % 256, (x * y) % 256, 128 + (x + y) % 128));
        }
    }
    for (const int edge : KVUserpicsController::arrayOfSizes()) {
        const auto v = KVUserpicsController::makeImageAppropriate(picture, edge);
        const QImage corners = KVUserpicsController::cornersOfPlain(v.image);
        ASSERT_FALSE(corners.isNull()) << edge;
        EXPECT_LT(corners.sizeInBytes() * 4, v.image.sizeInBytes()) << edge;
        const QImage back = KVUserpicsController::plainFromRounded(v.imageWithRoundedCorners, corners);
        EXPECT_TRUE(back == v.image) << edge;
        EXPECT_EQ(back.devicePixelRatio(), v.image.devicePixelRatio()) << edge;
        EXPECT_FALSE(v.imageWithRoundedCorners == v.image) << edge;
    }
    EXPECT_TRUE(KVUserpicsController::cornersOfPlain(QImage(12, 12, QImage::Format_RGB32)).isNull());
}

// The views draw a userpic at its own size, so the default one is cut at the asked edge as a contact's
// picture is; drawn there, its silhouette (head and shoulders) lies whole inside the circle that the
// square holds, away from its edge and centred, so no frame of the picture cuts into it.
TEST_F(Userpics, NoPidGivesNothingOrTheDefaultPictureCutAtTheAskedEdge) {
    EXPECT_TRUE(userpics->userpicForBuddyPID({}, 90, true, false).isNull());
    for (const int edge : KVUserpicsController::arrayOfSizes()) {
        SCOPED_TRACE(edge);
        const QImage fallback = userpics->userpicForBuddyPID({}, edge, false, true);
        ASSERT_EQ(fallback.size(), QSize(edge, edge));
        EXPECT_EQ(fallback.devicePixelRatio(), 2.0);
        EXPECT_TRUE(isWhite(fallback, 0, 0)); // the rounded variant, whatever was asked
        EXPECT_EQ(fallback.cacheKey(), userpics->defaultUserpicForSize(edge, true).cacheKey());

        // The silhouette is white; the backdrop's lightest red is 220. The rounding's white corners
        // lie in squares of the corner radius at the picture's corners.
        const int corner = qCeil(KVUserpicsController::kCornerRadius * fallback.devicePixelRatio());
        const qreal radius = edge / 2.0;
        QRect box;
        int outside = 0;
        for (int y = 0; y < edge; ++y) {
            for (int x = 0; x < edge; ++x) {
                const bool inCorner =
                    (x < corner || x >= edge - corner) && (y < corner || y >= edge - corner);
                if (inCorner || fallback.pixelColor(x, y).red() < 240)
                    continue;
                box |= QRect(x, y, 1, 1);
                outside += std::hypot(x + 0.5 - radius, y + 0.5 - radius) > radius * 0.92;
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(box.height(), edge / 2);
        EXPECT_GT(box.width(), edge * 2 / 5);
        const int slack = std::max(1, edge / 50);
        EXPECT_LE(std::abs(box.left() - (edge - 1 - box.right())), slack) << box.left() << ' ' << box.right();
        EXPECT_LE(std::abs(box.top() - (edge - 1 - box.bottom())), slack) << box.top() << ' ' << box.bottom();
    }
    EXPECT_EQ(userpics->defaultUserpic().cacheKey(),
              userpics->defaultUserpicForSize(KVUserpicsController::userpicSizeSmall(), false).cacheKey());
    EXPECT_EQ(userpics->queuedCount(), 0);
}

TEST_F(Userpics, PausedAsksAreRecordedNotQueuedAndTwoAsksQueueOnce) {
    const QString key = KVUserpicsController::cacheKeyForPid(kJoe, 90, true);
    EXPECT_FALSE(userpics->resumeUserpicsLoad());
    userpics->pauseUserpicsLoad();
    EXPECT_TRUE(userpics->userpicForBuddyPID(kJoe, 90, true, false).isNull());
    EXPECT_TRUE(userpics->isRequested(key));
    EXPECT_EQ(userpics->queuedCount(), 0);
    EXPECT_TRUE(userpics->resumeUserpicsLoad());
    EXPECT_FALSE(userpics->isRequested(key));
    EXPECT_FALSE(userpics->resumeUserpicsLoad());

    userpics->userpicForBuddyPID(kJoe, 90, true, false);
    userpics->userpicForBuddyPID(kJoe, 90, true, true);
    EXPECT_EQ(userpics->queuedCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return posted.contains(key); }));
    EXPECT_EQ(posted.count(key), 1);
    EXPECT_EQ(kvim.requestCount(), 1);

    // One load filled both variants: the plain one answers without another.
    const QImage rounded = userpics->userpicForBuddyPID(kJoe, 90, true, false);
    const QImage plain = userpics->userpicForBuddyPID(kJoe, 90, false, false);
    ASSERT_EQ(rounded.size(), QSize(90, 90));
    ASSERT_EQ(plain.size(), QSize(90, 90));
    EXPECT_TRUE(isWhite(rounded, 0, 0));
    EXPECT_FALSE(isWhite(plain, 0, 0));
    EXPECT_EQ(userpics->queuedCount(), 0);
    EXPECT_TRUE(userpics->checkUserpicForBuddyPID(kJoe, 90, false));
    QCoreApplication::processEvents();
    EXPECT_EQ(kvim.requestCount(), 1);
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(Userpics, AvatarFileAnswersAtOnceThenBothVariantsAreCut) {
    load(kJoe, 90, false);
    const QImage stored = QImage::fromData(manager->cachedAvatar(kJoe, 90));
    ASSERT_FALSE(stored.isNull());
    ASSERT_NE(stored.size(), QSize(90, 90)) << "the host's picture must differ from the cut one";
    userpics = std::make_unique<KVUserpicsController>(); // a new run: only the avatar file is there
    posted.clear();

    const QString key = KVUserpicsController::cacheKeyForPid(kJoe, 90, true);
    const QImage first = userpics->userpicForBuddyPID(kJoe, 90, true, false);
    EXPECT_EQ(first.size(), stored.size()); // the file's picture as it is, until it is cut
    EXPECT_EQ(userpics->cachedState(key), Cached::Picture);
    EXPECT_EQ(userpics->cachedState(KVUserpicsController::cacheKeyForPid(kJoe, 90, false)), Cached::Nothing);
    ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted, QStringList{key});
    EXPECT_EQ(userpics->userpicForBuddyPID(kJoe, 90, true, false).size(), QSize(90, 90));
    EXPECT_EQ(userpics->userpicForBuddyPID(kJoe, 90, false, false).size(), QSize(90, 90));
    EXPECT_EQ(kvim.requestCount(), 1);
}

TEST_F(Userpics, PidsWithoutAPictureAreRememberedUntilTheCacheEmpties) {
    const QString key = KVUserpicsController::cacheKeyForPid(kNobody, 90, true);
    load(kNobody, 90, true);
    EXPECT_EQ(userpics->cachedState(key), Cached::NoPicture);
    EXPECT_FALSE(userpics->checkUserpicForBuddyPID(kNobody, 90, true));
    EXPECT_EQ(userpics->userpicForBuddyPID(kNobody, 90, true, true).cacheKey(),
              userpics->defaultUserpic().cacheKey());

    // An account that is not there has no pictures either.
    const QString ghost = QStringLiteral("ghost@example.test|mmp|bob@mail.example.test");
    load(ghost, 45, false);
    EXPECT_EQ(userpics->cachedState(KVUserpicsController::cacheKeyForPid(ghost, 45, false)),
              Cached::NoPicture);

    // Bytes that are no picture: announced without one, kept nowhere, not asked again until a resume.
    const QString broken = QStringLiteral("me@example.test|mmp|pixels@mail.example.test");
    kvim.setPicture(QStringLiteral("mail"), QStringLiteral("pixels"), QByteArrayLiteral("not a picture"));
    load(broken, 90, true);
    const QString brokenKey = KVUserpicsController::cacheKeyForPid(broken, 90, true);
    EXPECT_EQ(userpics->cachedState(brokenKey), Cached::Nothing);
    // Its file now holds the same bytes: they answer "no picture" at once.
    EXPECT_TRUE(userpics->userpicForBuddyPID(broken, 90, true, false).isNull());
    EXPECT_EQ(userpics->cachedState(brokenKey), Cached::NoPicture);
    EXPECT_EQ(userpics->queuedCount(), 0);

    // A memory warning forgets the missing pictures too; their keys stay asked until a resume.
    const int requests = kvim.requestCount();
    userpics->didReceiveMemoryWarning();
    EXPECT_EQ(userpics->cachedState(key), Cached::Nothing);
    EXPECT_TRUE(userpics->userpicForBuddyPID(kNobody, 90, true, false).isNull());
    EXPECT_EQ(userpics->queuedCount(), 0);
    userpics->pauseUserpicsLoad();
    userpics->resumeUserpicsLoad();
    posted.clear();
    load(kNobody, 90, true);
    EXPECT_EQ(userpics->cachedState(key), Cached::NoPicture);
    EXPECT_EQ(kvim.requestCount(), requests); // the avatar manager remembers the host's answer
}

TEST_F(Userpics, ObsoleteClearKeepsTheGivenSizeAndPostsOnlyWhenSomethingWent) {
    load(kJoe, 90, true);
    load(kJoe, 45, false);
    userpics->clearObsoleteAvatarsForPid(kJoe, 90);
    for (bool corners : {true, false}) {
        EXPECT_EQ(userpics->cachedState(KVUserpicsController::cacheKeyForPid(kJoe, 90, corners)),
                  Cached::Picture);
        EXPECT_EQ(userpics->cachedState(KVUserpicsController::cacheKeyForPid(kJoe, 45, corners)),
                  Cached::Nothing);
    }
    EXPECT_EQ(posted.count(kNotificationSomeAvatarsAreObsoleted), 1);
    userpics->clearObsoleteAvatarsForPid(kJoe, 90);
    EXPECT_EQ(posted.count(kNotificationSomeAvatarsAreObsoleted), 1);
}

TEST_F(Userpics, MemoryCacheIsBoundedByCost) {
    // 190 x 190 a piece: 224 entries fit in the bound, the oldest go first.
    const int count = int(KVUserpicsController::kCacheCostLimit / (190 * 190)) + 20;
    const auto pid = [](int i) { return QStringLiteral("ghost@example.test|mmp|u%1").arg(i); };
    for (int i = 0; i < count; ++i) {
        userpics->userpicForBuddyPID(pid(i), 190, false, false);
    }
    ASSERT_TRUE(waitUntil([&] { return posted.size() == count; }));
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        kept += userpics->cachedState(KVUserpicsController::cacheKeyForPid(pid(i), 190, false)) ==
                Cached::NoPicture;
    }
    EXPECT_EQ(kept, count - 20);
    // Newest first: the first asked was answered last and is still there.
    EXPECT_EQ(userpics->cachedState(KVUserpicsController::cacheKeyForPid(pid(0), 190, false)),
              Cached::NoPicture);
}
