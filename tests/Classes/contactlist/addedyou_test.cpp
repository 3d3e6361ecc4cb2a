// The added-you screen: adding back through the account with its answer, dropping a pending request,
// and a timed-out add that judges no later list change.
#include "Classes/contactlist/addedyou/addedyouviewcontroller.h"
#include "Classes/contactlist/cells/buddyimageview.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/buddyimage.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a server answer in the nesting the screen reads: the overall status under response, then
// data and results with one entry naming the buddy and its own result code. The two codes are
// separate, so a test can fail the whole answer or just the entry.
QVariantMap answer(int status, const QString& uid, int code) {
    return {{QStringLiteral("response"),
             QVariantMap{{QStringLiteral("statusCode"), status},
                         {QStringLiteral("data"),
                          QVariantMap{{QStringLiteral("results"),
                                       QVariantList{QVariantMap{{QStringLiteral("buddy"), uid},
                                                                {QStringLiteral("resultCode"), code}}}}}}}}};
}

// Gives each test two pending requests, anna in row 0 and boris in row 1, in a temporary data
// folder with fresh defaults. The add handler records what would be asked of the account and sends
// nothing, so the tests supply the answers themselves.
class AddedYou : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        platform::UserDefaults::resetStandard();
        platform::UserDefaults::standard().setValue(kAuthRequestsKey, QStringList{"anna", "boris"});
        // The handler is static and captures this fixture, so TearDown must clear it: left in
        // place, it would point to a destroyed object in the next test. It joins the contact and
        // the group into one text and ignores the second argument.
        AddedYouViewController::setAddHandler([this](const QString& uid, const QString&,
                                                     const QString& group) { asked << uid + u'/' + group; });
        for (const char* uid : {"anna", "boris"})
            buddies << std::make_shared<Buddy>(QLatin1String(uid), IMContactHandle());
    }
    void TearDown() override {
        AddedYouViewController::setAddHandler({});
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir(QString());
    }
    QStringList pending() const {
        return platform::UserDefaults::standard().value(kAuthRequestsKey).toStringList();
    }

    QTemporaryDir dir;
    // Lives as long as the fixture, so the animations of the whole test are covered, including
    // those started while the screen is set up.
    platform::ui::InstantAnimations instant;
    QList<std::shared_ptr<Buddy>> buddies;
    QStringList asked;
};

} // namespace

TEST_F(AddedYou, AnAcceptedAddKeepsTheRowAsAddedAndDropsTheRequest) {
    AddedYouViewController screen(buddies);
    screen.loadViewIfNeeded();
    screen.addBtnClicked(0);
    EXPECT_EQ(asked, QStringList{QStringLiteral("anna/General")});
    EXPECT_EQ(screen.uidBuddyAddWaiting(), QStringLiteral("anna"));
    // Result code 3 ("already listed") counts as success.
    platform::NotificationCenter::instance().post(kWimBuddyListModifiedNotification, nullptr,
                                                  answer(200, QStringLiteral("anna"), 3));
    EXPECT_TRUE(screen.isAdded(QStringLiteral("anna")));
    // The row stays in the table after the success, marked as added; the stored request is what
    // goes.
    EXPECT_EQ(screen.buddies().size(), 2);
    EXPECT_EQ(pending(), QStringList{QStringLiteral("boris")});
    EXPECT_TRUE(screen.uidBuddyAddWaiting().isEmpty());
}

TEST_F(AddedYou, RefusalsAndTimeOuts) {
    AddedYouViewController screen(buddies);
    screen.loadViewIfNeeded();
    // Three ways to be refused while anna is awaited: the answer as a whole failed with 500, it
    // succeeded but names boris, or it names anna with result code 1. Each must end the wait, so
    // that the next round can start a new add.
    for (const QVariantMap& refused :
         {answer(500, QStringLiteral("anna"), 0), answer(200, QStringLiteral("boris"), 0),
          answer(200, QStringLiteral("anna"), 1)}) {
        screen.addBtnClicked(0);
        screen.onBuddyAddedResponse(refused);
        EXPECT_FALSE(screen.isAdded(QStringLiteral("anna")));
        EXPECT_TRUE(screen.uidBuddyAddWaiting().isEmpty());
    }
    // None of the refusals may touch the stored requests: both are still there for another try.
    EXPECT_EQ(pending().size(), 2);

    // After the wait ended, a later change of the list is judged against nothing: no false result.
    screen.addBtnClicked(1);
    // Ends the wait before an answer came. The answer posted next would count as a success if
    // boris were still awaited, so it shows that the name was really forgotten.
    screen.finishAddBuddyWaiting(true);
    platform::NotificationCenter::instance().post(kWimBuddyListModifiedNotification, nullptr,
                                                  answer(200, QStringLiteral("boris"), 0));
    EXPECT_FALSE(screen.isAdded(QStringLiteral("boris")));
    EXPECT_FALSE(screen.waitingAlert());

    // "Don't add" drops a pending request with its row; an unknown one changes nothing.
    EXPECT_FALSE(screen.removeYavId(QStringLiteral("nobody"), true));
    EXPECT_EQ(screen.buddies().size(), 2);
    // Row 1 is boris, because the rows still stand in their first order. His request and his row
    // go together, and anna's stay.
    screen.notNowBtnClicked(1);
    EXPECT_EQ(pending(), QStringList{QStringLiteral("anna")});
    EXPECT_EQ(screen.buddies().size(), 1);
}

TEST(BuddyImageViews, SwitchOnlyWhenTheIconChanges) {
    platform::ui::InstantAnimations instant;
    BuddyImageView view;
    view.resize(40, 40);
    auto anna = std::make_shared<Buddy>(QStringLiteral("anna"), IMContactHandle());
    view.setBuddy(anna);
    EXPECT_EQ(view.currentIconURI(), kDefaultAvatarIcon);
    EXPECT_FALSE(view.shownImage().isNull());

    QImage blue(4, 4, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    // The picture is stored under its address before the contact gets that address, so setBuddy()
    // finds it at hand and can show it at once, without a download.
    BuddyImage::setIconData(QStringLiteral("https://pics.example.test/anna"), png);
    anna->updateInfo({{QStringLiteral("buddyIcon"), QStringLiteral("https://pics.example.test/anna")}});
    view.setBuddy(anna);
    EXPECT_EQ(view.currentIconURI(), QStringLiteral("https://pics.example.test/anna"));
    EXPECT_EQ(view.shownImage().pixelColor(2, 2), QColor(Qt::blue));
    // A QImage copy shares its data and its cache key with the original. If the second setBuddy()
    // made the picture again, the new image would carry a different key, even with equal pixels.
    const QImage before = view.shownImage();
    view.setBuddy(anna); // unchanged: nothing happens
    EXPECT_EQ(view.shownImage().cacheKey(), before.cacheKey());
    // A local file named as the icon is never read: the default is shown.
    auto boris = std::make_shared<Buddy>(QStringLiteral("boris"), IMContactHandle());
    boris->updateInfo({{QStringLiteral("buddyIcon"), QStringLiteral("file:///etc/hostname")}});
    view.setBuddy(boris);
    EXPECT_EQ(view.currentIconURI(), kDefaultAvatarIcon);
}
