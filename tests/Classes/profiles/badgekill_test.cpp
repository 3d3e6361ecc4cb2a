// A new own picture picked in the badge, with the app killed with SIGKILL at random moments while it is
// read, stored for the own contact, uploaded and flown into place. The picture is kept in memory and sent
// to the server, and never written into the data folder: a kill can leave no part of it there, and each
// start shows the own contact's previous picture whole.
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/profiles/photos/photosource.h"
#include "Classes/profiles/status/badge.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/messages/support/killharness.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace profiles;

namespace {

const char* const kChildDir = "TIVRA_BADGE_KILL_DIR";
constexpr int kPicksPerLife = 4;
constexpr int kLives = 5;

QString dataPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("data"));
}

QColor pickColour(int pick) {
    return QColor::fromHsv(pick * 80, 200, 200);
}

QImage iconOf(BuddyProfileBadgeController& badge) {
    return badge.buddyIcon()->icon().pixmap(BuddyProfileBadgeController::kIconSize).toImage();
}

// One run of the app: the badge shows the own contact, then the user picks new pictures from files.
TEST(BadgeKillChild, Life) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the badge kill test";
    }
    platform::AppFolders::setDataDir(dataPath(dir));
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    platform::ui::Animator::setInstant(true);
    int uploads = 0;
    VavRequest::setStarterForTesting([&uploads](VavRequest* request) {
        if (request->property("urlText").toString().contains(QLatin1String("type=buddyIcon"))) {
            ++uploads;
        }
    });
    auto session = std::make_shared<VavSession>();
    VavSession::setDefaultSession(session);
    session->selfBuddyInfo().insert(QStringLiteral("yavId"), QStringLiteral("me"));

    platform::ui::Window window;
    window.resize(360, 640);
    auto* screen = new platform::ui::Screen;
    window.setRootScreen(new platform::ui::NavigationStack(screen));
    window.show();
    BuddyProfileBadgeController stranger(screen);
    stranger.setBuddy({{QStringLiteral("yavId"), QStringLiteral("nobody")}});
    BuddyProfileBadgeController badge(screen);
    badge.setBuddy(session->selfBuddyInfo());
    // The start shows the own contact's picture whole: the one it had before (here the default one, as
    // a contact without any picture shows it), or one picked whole, top to bottom.
    const QImage shown = iconOf(badge);
    ASSERT_FALSE(shown.isNull());
    const auto near = [&shown](QPoint at, QColor colour) {
        const QColor seen = shown.pixelColor(at);
        return std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                   std::abs(seen.blue() - colour.blue()) <
               40;
    };
    bool whole = shown == iconOf(stranger);
    for (int pick = 0; pick < kPicksPerLife && !whole; ++pick) {
        whole = near({shown.width() / 2, shown.height() / 4}, pickColour(pick)) &&
                near({shown.width() / 2, shown.height() * 3 / 4}, pickColour(pick));
    }
    EXPECT_TRUE(whole);

    badge.setEdit(true);
    QString picked;
    PhotoSource::setFileChooserForTesting([&picked](const QString&) { return picked; });
    for (int pick = 0; pick < kPicksPerLife; ++pick) {
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(pickColour(pick));
        picked = QDir(dir).filePath(QStringLiteral("photo%1.png").arg(pick));
        ASSERT_TRUE(photo.save(picked, "PNG"));
        badge.buddyIcon()->click();
        ASSERT_TRUE(tivra::test::waitUntil([&] { return !badge.isPickingImage() && !badge.animatedView(); }));
        ASSERT_EQ(uploads, pick + 1);
        QTextStream(stdout) << "queued picked" << Qt::endl;
    }
    PhotoSource::setFileChooserForTesting({});
    BuddyImage::onMemoryWarningReceived();
    VavSession::setDefaultSession(nullptr);
    VavRequest::setStarterForTesting(nullptr);
}

// Whether a file holds a picture's bytes anywhere (a JPEG's or a PNG's start), whole or in part.
bool holdsPictureBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    return bytes.contains(QByteArray("\xFF\xD8\xFF", 3)) || bytes.contains(QByteArray("\x89PNG", 4));
}

TEST(BadgeKill, APickedPictureLeavesNothingOnDiskToTearAndEachStartShowsThePreviousOneWhole) {
    for (int round = 0; round < tivra::test::killRounds(); ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        int kills = 0;
        for (int life = 0; life < kLives; ++life) {
            SCOPED_TRACE(QStringLiteral("round %1, life %2").arg(round).arg(life).toStdString());
            const bool last = life == kLives - 1;
            const tivra::test::ChildLife child = tivra::test::runChildLife(
                QStringLiteral("BadgeKillChild.Life"), {{QString::fromLatin1(kChildDir), dir.path()}},
                last ? -1 : kPicksPerLife, 3000);
            ASSERT_TRUE(child.started);
            if (last) {
                // Its start found the previous picture whole.
                ASSERT_TRUE(child.finished);
                ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
            }
            kills += child.killed ? 1 : 0;
            QDirIterator files(dataPath(dir.path()), QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                EXPECT_FALSE(holdsPictureBytes(path)) << path.toStdString();
            }
        }
        EXPECT_GT(kills, 0);
    }
}

} // namespace
