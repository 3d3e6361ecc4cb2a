// The contact badge's life: its state icon for each state, following the contact's presence and icon
// notifications and the icon setting, and a new own picture from the camera or from a file, read within
// bounds and flown into place.
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/profiles/photos/photosource.h"
#include "Classes/profiles/status/badge.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/websession/sessiondelegate.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace profiles;
using tivra::test::waitUntil;

namespace {

QVariantMap ann(const QString& state) {
    return {{QStringLiteral("yavId"), QStringLiteral("ann")},
            {QStringLiteral("friendly"), QStringLiteral("Анна")},
            {QStringLiteral("state"), state},
            {QStringLiteral("onlineTime"), 600}};
}

// States without a picture of their own share one: mobile that of online, idle that of away, and
// an unknown word that of offline. A contact whose id is a phone number and who has no state gets
// the phone picture.
TEST(BadgeStateIcon, EachStateHasItsNetworksPicture) {
    struct Case {
        QVariantMap info;
        const char* name;
    };
    const Case cases[] = {
        {ann(QStringLiteral("online")), "status_uvo_online.png"},
        {ann(QStringLiteral("mobile")), "status_uvo_online.png"},
        {ann(QStringLiteral("away")), "status_uvo_away.png"},
        {ann(QStringLiteral("idle")), "status_uvo_away.png"},
        {ann(QStringLiteral("offline")), "status_uvo_offline.png"},
        {ann(QStringLiteral("invisible")), "status_uvo_invisible.png"},
        {ann(QStringLiteral("something new")), "status_uvo_offline.png"},
        {{{QStringLiteral("yavId"), QStringLiteral("+79161234567")}}, "status_phone.png"},
    };
    for (const Case& c : cases) {
        const QString name = BuddyImage::stateImageNameUsingBuddyInfo(c.info);
        EXPECT_EQ(name, QLatin1String(c.name))
            << c.info.value(QStringLiteral("state")).toString().toStdString();
        // A right name is not enough, since the picture also has to be among the app's artwork to
        // be drawn.
        EXPECT_TRUE(uikit::Artwork::contains(name)) << c.name;
    }
}

// Sets up a visible badge on a screen with a default session. Settings, animation, request
// starter, camera and file chooser are shared by the whole process, so SetUp puts the ones it
// needs in a known state and TearDown hands them back.
class BadgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::resetStandard();
        platform::ui::Animator::setInstant(true);
        // Requests are noted by their address instead of being started, so nothing goes to the
        // network and uploads can be counted.
        VavRequest::setStarterForTesting(
            [this](VavRequest* r) { started << r->property("urlText").toString(); });
        session = std::make_shared<VavSession>();
        VavSession::setDefaultSession(session);
        window.resize(360, 640);
        screen = new platform::ui::Screen;
        window.setRootScreen(new platform::ui::NavigationStack(screen));
        window.show();
        badge = new BuddyProfileBadgeController(screen);
        badge->setGeometry(0, 0, 360, 90);
        badge->show();
    }
    void TearDown() override {
        BuddyImage::onMemoryWarningReceived(); // the pictures set for contacts go
        PhotoSource::setCamera({});
        PhotoSource::setFileChooserForTesting({});
        platform::ui::Animator::setInstant(false);
        // The shared pointer to the session is cleared before the fixture gives up its own.
        VavSession::setDefaultSession(nullptr);
        session.reset();
        // The starter holds this fixture's pointer; left in place, a request from a later test
        // would write to an object that is gone.
        VavRequest::setStarterForTesting(nullptr);
        platform::UserDefaults::resetStandard();
    }
    int uploads() const { return started.filter(QStringLiteral("type=buddyIcon")).size(); }
    // A picture whose right half is blue: a crop of the left shows none of it.
    QString writePicture(const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 60));
        // The painter is a temporary and ends with this statement, so the drawing is complete
        // before the image is saved. Subtracting the half keeps an odd width covered up to its
        // right edge.
        QPainter(&image).fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                                  Qt::blue);
        const QString path = dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }

    QTemporaryDir dir;
    QStringList started;
    std::shared_ptr<VavSession> session;
    platform::ui::Window window;
    platform::ui::Screen* screen = nullptr;
    BuddyProfileBadgeController* badge = nullptr;
};

TEST_F(BadgeTest, ItFollowsTheContactsPresenceAndIconAndTheIconSetting) {
    badge->setBuddy(ann(QStringLiteral("online")));
    ASSERT_FALSE(badge->statusIcon()->pixmap().isNull());
    EXPECT_FALSE(badge->statusIcon()->isHidden());
    EXPECT_TRUE(badge->favoriteIcon()->isHidden());
    // The divider is the last pixel row of a badge 90 high, hence 89 from the top.
    EXPECT_EQ(badge->dividerView()->geometry(), QRect(0, 89, 360, 1));

    auto& center = platform::NotificationCenter::instance();
    // The same kind of notice for another contact must leave the badge alone, so the text is still
    // the one for online.
    QVariantMap other = ann(QStringLiteral("offline"));
    other.insert(QStringLiteral("yavId"), QStringLiteral("bob"));
    center.post(kVavEventPresenceNotification, session.get(), other);
    EXPECT_EQ(badge->statusMessage()->text(),
              BuddyProfileBadgeController::statusStringForBuddy(ann(QStringLiteral("online")), false, true));
    center.post(kVavEventPresenceNotification, session.get(), ann(QStringLiteral("offline")));
    EXPECT_EQ(badge->statusMessage()->text(), uikit::loc(QStringLiteral("Offline")));

    // This notice carries a whole contact object rather than a map, and the badge takes over its
    // info, the new state included.
    auto contact = std::make_shared<Buddy>(QString(), IMContactHandle());
    contact->updateInfo(ann(QStringLiteral("away")));
    center.post(kBuddyIconChangedNotification, nullptr,
                {{QStringLiteral("buddy"), QVariant::fromValue(contact)}});
    EXPECT_EQ(badge->buddy().value(QStringLiteral("state")).toString(), QStringLiteral("away"));

    // The icon setting redraws the state icon a moment later.
    platform::FakeClockScope clock;
    // Emptied by hand, so that a picture seen later can only come from the redraw. The fake clock
    // then steps to one millisecond before the delay, when nothing may have been drawn, and over
    // it.
    badge->statusIcon()->clear();
    platform::UserDefaults::standard().setValue(QStringLiteral("classicicons"), false);
    clock.clock.advance(BuddyProfileBadgeController::kStatusImageDelayMs - 1);
    EXPECT_TRUE(badge->statusIcon()->pixmap().isNull());
    clock.clock.advance(1);
    EXPECT_FALSE(badge->statusIcon()->pixmap().isNull());
}

TEST_F(BadgeTest, APickedFileIsReadWithinBoundsAndFliesIntoThePicture) {
    badge->setBuddy(ann(QStringLiteral("online")));
    badge->setEdit(true);
    QStringList asked;
    QString answer;
    // The chooser returns whatever answer holds at the time of the click, so each round below sets
    // it first. An empty path stands for a cancelled choice.
    PhotoSource::setFileChooserForTesting([&](const QString& title) {
        asked << title;
        return answer;
    });
    struct Case {
        const char* what;
        QString path;
        bool taken;
    };
    QFile huge(dir.filePath(QStringLiteral("huge.jpg")));
    // One byte over the limit, made by resizing, so there is no need to write real contents; the
    // file must be refused for its size alone.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(PhotoSource::kMaxFileBytes + 1));
    huge.close();
    const Case cases[] = {
        {"cancelled", QString(), false},
        {"wider than a picture may be", writePicture(QStringLiteral("wide.png"), {5000, 40}), false},
        {"larger than a file may be", huge.fileName(), false},
        {"not there", dir.filePath(QStringLiteral("missing.png")), false},
        {"a photo", writePicture(QStringLiteral("photo.png"), {640, 480}), true},
    };
    int expectedUploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.path;
        badge->buddyIcon()->click(); // no camera: straight to the file
        // A cancelled choice is over by the time click() returns, while a path, even a bad one, is
        // read afterwards, so the badge is still busy and the test has to wait.
        EXPECT_TRUE(badge->isPickingImage() || c.path.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !badge->isPickingImage(); }));
        expectedUploads += c.taken ? 1 : 0;
        // The count runs over all rounds, so it stays at 0 through the four refusals and becomes 1
        // with the photo.
        EXPECT_EQ(uploads(), expectedUploads);
    }
    EXPECT_EQ(asked.size(), 5);
    EXPECT_EQ(asked.value(0), uikit::loc(QStringLiteral("Pictures")));
    // Landed: the flying picture is gone. The user's own picture is the whole photo drawn into 64x64,
    // kept where every avatar of the app comes from, and its bytes are the own contact's icon bytes.
    EXPECT_TRUE(waitUntil([&] { return badge->animatedView() == nullptr; }));
    const QImage stored =
        QImage::fromData(session->selfBuddyInfo().value(QStringLiteral("_iconData")).toByteArray());
    ASSERT_EQ(stored.size(), QSize(64, 64));
    // The photo is blue on the right and has a blue value of 60 on the left. Seeing both sides in
    // the small picture proves that nothing was cropped, and the limits 200 and 100 leave room for
    // blending by the scaling.
    EXPECT_GT(qBlue(stored.pixel(60, 32)), 200);
    EXPECT_LT(qBlue(stored.pixel(4, 32)), 100);
    session->selfBuddyInfo().insert(QStringLiteral("yavId"), QStringLiteral("me"));
    // The same test of both halves on the picture the app gives for the own contact and on the one
    // the badge shows.
    for (const QImage& own : {BuddyImage::imageForBuddy(*session->selfBuddy(), 64),
                              badge->buddyIcon()->icon().pixmap(64, 64).toImage()}) {
        ASSERT_FALSE(own.isNull());
        EXPECT_GT(qBlue(own.pixel(own.width() - 6, own.height() / 2)), 200);
        EXPECT_LT(qBlue(own.pixel(6, own.height() / 2)), 100);
    }
}

TEST_F(BadgeTest, AContactShowsItsOwnIconOnceItsBytesAreAtHand) {
    QImage magenta(100, 100, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(magenta.save(&buffer, "PNG"));
    const QString url = QStringLiteral("https://icons.example.net/ann.png");
    QVariantMap info = ann(QStringLiteral("online"));
    info.insert(QStringLiteral("buddyIcon"), url);
    // Reads the middle pixel of the picture on the button, which is enough to tell a plain magenta
    // icon from the default one.
    const auto centre = [&] {
        const QImage shown = badge->buddyIcon()->icon().pixmap(64, 64).toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    badge->setBuddy(info); // not at hand yet: the default picture while it is fetched
    EXPECT_NE(centre(), QColor(Qt::magenta));
    EXPECT_TRUE(BuddyImage::isURLInQueue(url));
    // Puts the bytes in under the address, as if the download had ended, since the starter in this
    // fixture never fetches anything.
    BuddyImage::setIconData(url, png);
    badge->setBuddy(info);
    EXPECT_EQ(centre(), QColor(Qt::magenta));
}

TEST_F(BadgeTest, WithACameraTheUserChoosesBetweenItAndAFile) {
    int captures = 0;
    // The camera is two functions: one tells whether there is one, the other takes a picture and
    // answers through one of its two callbacks. Here the first capture is given up and the later
    // ones deliver a photo, both before the call returns.
    PhotoSource::setCamera({[] { return true; },
                            [&](platform::ui::Screen* from, std::function<void(const QImage&)> taken,
                                std::function<void()> cancelled) {
                                EXPECT_EQ(from, screen);
                                if (++captures == 1) {
                                    cancelled();
                                } else {
                                    QImage photo(800, 600, QImage::Format_RGB32);
                                    photo.fill(Qt::darkCyan);
                                    taken(photo);
                                }
                            }});
    badge->setBuddy(ann(QStringLiteral("online")));
    badge->buddyIcon()->click();
    EXPECT_EQ(uikit::KVActionSheet::active(), nullptr); // outside edit mode nothing opens
    badge->setEdit(true);
    // Opens the sheet, checks that it offers exactly these three buttons in this order and clicks
    // the one with the given title. A failed ASSERT leaves only the lambda, not the test.
    const auto choose = [&](const QString& title) {
        badge->buddyIcon()->click();
        uikit::KVActionSheet* sheet = uikit::KVActionSheet::active();
        ASSERT_NE(sheet, nullptr);
        platform::ui::ActionSheet* shown = sheet->sheet();
        QStringList titles;
        for (int i = 0; i < shown->buttonCount(); ++i) {
            titles << shown->buttonTitle(i);
        }
        EXPECT_EQ(titles, (QStringList{uikit::loc(QStringLiteral("Take Photo")),
                                       uikit::loc(QStringLiteral("Choose Existing Photo")),
                                       uikit::loc(QStringLiteral("Cancel"))}));
        shown->button(int(titles.indexOf(title)))->click();
    };
    choose(uikit::loc(QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([&] { return !badge->isPickingImage(); }));
    choose(uikit::loc(QStringLiteral("Take Photo"))); // the camera is left without a photo
    ASSERT_TRUE(waitUntil([&] { return !badge->isPickingImage(); }));
    // Neither leaving the sheet nor leaving the camera may send a picture.
    EXPECT_EQ(uploads(), 0);
    choose(uikit::loc(QStringLiteral("Take Photo")));
    ASSERT_TRUE(waitUntil([&] { return !badge->isPickingImage(); }));
    // Three choices but two captures: Cancel on the sheet never reached the camera.
    EXPECT_EQ(captures, 2);
    EXPECT_EQ(uploads(), 1);
}

} // namespace
