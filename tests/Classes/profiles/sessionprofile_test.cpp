// The web IM profile pieces: the badge's status line and its time texts, the label it keeps for the same
// contact, and what the away message editor publishes when it is left.
#include "Classes/profiles/status/awaymessage.h"
#include "Classes/profiles/status/badge.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace profiles;
using tivra::test::waitUntil;

namespace {

// Builds the expected text from the same localized unit strings the badge uses, so the checks hold
// in whatever language is loaded. The leading space belongs to the key, which lets several units
// be joined without a separator.
QString unit(const char* key, int n) {
    return uikit::loc(QString::fromLatin1(key)).replace(QLatin1String("%d"), QString::number(n));
}

TEST(SessionProfile, IntervalsCountWholeUnitsAboveTheirSize) {
    using B = BuddyProfileBadgeController;
    // A unit is counted only when the time exceeds its size. Exactly 3600 seconds is not more than
    // an hour, so it stays 60 minutes, and exactly 86400 stays 24 hours with no day.
    EXPECT_EQ(B::formatTimeInterval(-3600), unit(" %dm", 60));
    EXPECT_EQ(B::formatTimeInterval(-86400), unit(" %dh", 24));
    // 90061 is 86400 + 3600 + 60 + 1. The day leaves 3661, the hour leaves 61, the minute leaves
    // 1, and that last second is dropped.
    EXPECT_EQ(B::formatTimeInterval(-90061), unit(" %dd", 1) + unit(" %dh", 1) + unit(" %dm", 1));
    // Elapsed time is passed as a negative number. Less than a minute, zero and a positive value
    // all give an empty text.
    for (const qint64 s : {-59LL, 0LL, 5LL}) {
        EXPECT_TRUE(B::formatTimeInterval(s).isEmpty()) << s;
    }
}

TEST(SessionProfile, TheStatusLineFollowsTheStateTheTimesAndTheMessage) {
    using B = BuddyProfileBadgeController;
    const QVariantMap away{{QStringLiteral("state"), QStringLiteral("away")},
                           {QStringLiteral("awayMsg"), QStringLiteral("на обеде")},
                           {QStringLiteral("idleTime"), 10},
                           {QStringLiteral("onlineTime"), 60}};
    // Online for less than the idle time: plain, so the message alone, or "Busy" without it.
    EXPECT_EQ(B::statusStringForBuddy(away, true, true), QStringLiteral("на обеде"));
    EXPECT_EQ(B::statusStringForBuddy(away, false, true), uikit::loc(QStringLiteral("Busy")));
    // The online time is far longer than the idle time here, yet for this service the expected
    // line is the bare state word with no duration.
    const QVariantMap idleFacebook{{QStringLiteral("state"), QStringLiteral("idle")},
                                   {QStringLiteral("service"), QStringLiteral("facebook")},
                                   {QStringLiteral("idleTime"), 1},
                                   {QStringLiteral("onlineTime"), 7200}};
    EXPECT_EQ(B::statusStringForBuddy(idleFacebook, false, true), uikit::loc(QStringLiteral("Idle")));
    const QVariantMap online{{QStringLiteral("state"), QStringLiteral("online")},
                             {QStringLiteral("statusMsg"), QStringLiteral("тут")},
                             {QStringLiteral("onlineTime"), 7320}};
    // 7320 seconds is two hours with 120 seconds over, hence 2h and 2m. The interval replaces the
    // %@ inside the localized word, and the message follows after a colon.
    EXPECT_EQ(B::statusStringForBuddy(online, true, true),
              uikit::loc(QStringLiteral("Online%@"))
                      .replace(QLatin1String("%@"), unit(" %dh", 2) + unit(" %dm", 2)) +
                  QStringLiteral(": тут"));
    // With the last argument false, the state word and its time drop out and only the message is
    // left.
    EXPECT_EQ(B::statusStringForBuddy(online, true, false), QStringLiteral("тут"));
    EXPECT_EQ(B::statusStringForBuddy({{QStringLiteral("state"), QStringLiteral("offline")}}, false, true),
              uikit::loc(QStringLiteral("Offline")));
}

TEST(SessionProfile, TheSameContactKeepsItsLabelWhenOnlyItsIdCameAgain) {
    using B = BuddyProfileBadgeController;
    const QVariantMap idOnly{{QStringLiteral("yavId"), QStringLiteral("123")},
                             {QStringLiteral("displayId"), QStringLiteral("123")}};
    // A displayId equal to the yavId does not count as a name, so the earlier label passed as the
    // second argument wins. Without an earlier label the id itself is shown.
    EXPECT_EQ(B::getBuddyLabel(idOnly, QStringLiteral("Анна")), QStringLiteral("Анна"));
    EXPECT_EQ(B::getBuddyLabel(idOnly, QString()), QStringLiteral("123"));
    BuddyProfileBadgeController badge;
    badge.setBuddy({{QStringLiteral("yavId"), QStringLiteral("123")},
                    {QStringLiteral("friendly"), QStringLiteral("Анна")}});
    // This record carries no name, so the label can only come from what the badge already showed
    // for the same yavId.
    badge.setBuddy(idOnly);
    EXPECT_EQ(badge.displayNameLabel()->text(), QStringLiteral("Анна"));
    // A different yavId must not inherit the previous contact's name.
    badge.setBuddy({{QStringLiteral("yavId"), QStringLiteral("456")},
                    {QStringLiteral("displayId"), QStringLiteral("456")}});
    EXPECT_EQ(badge.displayNameLabel()->text(), QStringLiteral("456"));
    // An edited own picture is kept 64 points square.
    badge.setEdit(true);
    // The source is deliberately not square, so a plain proportional resize would fail the check.
    // Only the size is compared, since the pixels are never filled in.
    badge.pickedImage(QImage(300, 200, QImage::Format_RGB32));
    EXPECT_EQ(QImage::fromData(badge.buddy().value(QStringLiteral("_iconData")).toByteArray()).size(),
              QSize(64, 64));
}

class AwayEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::resetStandard();
        // Installed before the session exists, so any request started from then on has its URL
        // recorded. The lambda holds the fixture's pointer, which is why TearDown must remove it.
        VavRequest::setStarterForTesting(
            [this](VavRequest* r) { started << r->property("urlText").toString(); });
        session = std::make_shared<VavSession>();
        VavSession::setDefaultSession(session);
        window.resize(360, 640);
        stack = new platform::ui::NavigationStack(new platform::ui::Screen);
        window.setRootScreen(stack);
        window.show();
    }
    void TearDown() override {
        // The default session is cleared before the fixture drops its own reference. The window is
        // a member and outlives both, so tests pop their editors before they end.
        VavSession::setDefaultSession(nullptr);
        session.reset();
        VavRequest::setStarterForTesting(nullptr);
        platform::UserDefaults::resetStandard();
    }
    // Opens the editor, types `text` and leaves it.
    void edit(const QString& text) {
        auto* editor = new StatusMessageViewController;
        stack->push(editor, false);
        // The editor opens with the session's text in its field, so typing waits until it has
        // appeared.
        ASSERT_TRUE(waitUntil([&] { return editor->isAppeared(); }));
        editor->statusMessage()->setPlainText(text);
        // Leaving the screen is what publishes; there is no separate save call.
        stack->pop(false);
        ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    }
    QStringList started;
    std::shared_ptr<VavSession> session;
    platform::ui::Window window;
    platform::ui::NavigationStack* stack = nullptr;
};

TEST_F(AwayEditorTest, LeavingPublishesOneLineAndAnAwayUserIsNeverSilent) {
    // The own state selects which message the editor works on: the away message here, the status
    // message once the state is online.
    session->selfBuddyInfo().insert(QStringLiteral("state"), QStringLiteral("away"));
    edit(QString());
    ASSERT_FALSE(started.isEmpty());
    // The apostrophe and spaces may be percent-encoded in the URL, so the value is decoded fully
    // before comparing.
    EXPECT_EQ(QUrlQuery(QUrl(started.last())).queryItemValue(QStringLiteral("away"), QUrl::FullyDecoded),
              uikit::loc(QStringLiteral("I'm currently away...")));
    // The line break is removed, not turned into a space, so the two words run together.
    edit(QStringLiteral("на\nобеде"));
    EXPECT_EQ(session->selfBuddyInfo().value(QStringLiteral("awayMsg")).toString(),
              QStringLiteral("наобеде"));
    EXPECT_EQ(session->awayMessage(), QStringLiteral("наобеде"));
    // The editor opens on the session's away message, whatever the own contact's entry says.
    session->setAwayMessage(QStringLiteral("в отпуске"));
    session->selfBuddyInfo().insert(QStringLiteral("awayMsg"), QStringLiteral("устарело"));
    {
        // Opened by hand because edit() would overwrite the text being checked. Leaving it
        // untouched must also keep the message.
        auto* editor = new StatusMessageViewController;
        stack->push(editor, false);
        ASSERT_TRUE(waitUntil([&] { return editor->isAppeared(); }));
        EXPECT_EQ(editor->statusMessage()->toPlainText(), QStringLiteral("в отпуске"));
        stack->pop(false);
        ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    }
    EXPECT_EQ(session->awayMessage(), QStringLiteral("в отпуске"));

    session->selfBuddyInfo().insert(QStringLiteral("state"), QStringLiteral("online"));
    // A non-empty start value shows that the empty edit really clears it. Unlike the away message,
    // an empty status gets no default text.
    session->setStatusMessage(QStringLiteral("было"));
    edit(QString());
    EXPECT_TRUE(session->statusMessage().isEmpty());
    EXPECT_TRUE(session->selfBuddyInfo().value(QStringLiteral("statusMsg")).toString().isEmpty());
}

TEST_F(AwayEditorTest, TheEditorAndABadgeFitInSmallAndWideWindows) {
    session->selfBuddyInfo().insert(QStringLiteral("state"), QStringLiteral("away"));
    session->setAwayMessage(QStringLiteral("На встрече до трёх"));
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600), QSize(1200, 800)}) {
        window.resize(size);
        auto* editor = new StatusMessageViewController;
        stack->push(editor, false);
        ASSERT_TRUE(waitUntil([&] { return editor->isAppeared(); }));
        auto* badge = new BuddyProfileBadgeController(editor);
        badge->setBuddy({{QStringLiteral("yavId"), QStringLiteral("123456")},
                         {QStringLiteral("friendly"), QStringLiteral("Анна Смирнова")},
                         {QStringLiteral("state"), QStringLiteral("online")},
                         {QStringLiteral("onlineTime"), 7320}});
        // The width is read after the editor has appeared, when it has its real size. A child
        // added to a visible parent stays hidden until show() is called.
        badge->setGeometry(0, 200, editor->width(), 90);
        badge->show();
        // Lets pending layout and paint events run before anything is measured or grabbed.
        QCoreApplication::processEvents();
        // Screenshots are saved only when this variable is set, and they do not affect the result.
        // Files are named by width alone, so the sizes above need distinct widths.
        if (const QString dir = qEnvironmentVariable("TIVRA_SHOTS"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            window.grab().save(QDir(dir).filePath(QStringLiteral("awayeditor-%1.png").arg(size.width())));
        }
        QStringList problems;
        // The search is recursive, so it reaches nested widgets too; hidden ones are skipped.
        for (const QWidget* w : window.findChildren<QWidget*>()) {
            if (w->isVisible()) {
                problems << platform::ui::LayoutAudit::problemsOf(w);
            }
        }
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        stack->pop(false);
        ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    }
}

} // namespace
