// The app's side of the session's delegate: the events it broadcasts, the folders it names and the
// sign-in alerts it shows.
#include "Classes/websession/sessiondelegate.h"
#include "tests/Classes/websession/sessionsupport.h"

#include <QDir>

using wstest::SessionFixture;

namespace {

// Adds nothing to the session fixture; it gives these tests a suite name of their own.
class SessionDelegateEvents : public SessionFixture {};

} // namespace

// Each row pairs a delegate call with the notification it must post and the data that notification
// must carry. The buddy list and the member directory for oneself are announced without data.
TEST_F(SessionDelegateEvents, EachEventIsBroadcastFromTheSessionWithWhatItCarries) {
    VavSessionDelegate delegate;
    const QVariantMap event{{QStringLiteral("eventData"), QVariantMap{{QStringLiteral("msgId"), 7}}}};
    struct Case {
        QString name;
        std::function<void()> call;
        QVariantMap carried;
    };
    const Case cases[] = {
        {kVavEventBuddyListNotification,
         [&] {
             // The groups passed in do not travel with the notification; its receivers get an
             // empty map.
             delegate.receivedBuddyList(session.get(), {{QStringLiteral("groups"), QVariantList()}});
         },
         {}},
        {kVavEventDataIMNotification, [&] { delegate.receivedDataIMEvent(session.get(), event); }, event},
        {kVavEventImStateNotification, [&] { delegate.receivedImStateEvent(session.get(), event); }, event},
        {kVavEventMemberDirNotification, [&] { delegate.receivedGetMemberDirForYavId(session.get(), event); },
         event},
        {kVavEventMemberDirForMeNotification, [&] { delegate.receivedGetMemberDirForMe(session.get()); }, {}},
    };
    for (const Case& c : cases) {
        // New for each row, so that one call's notification is not counted for the next. The
        // observer context is declared after the list and is therefore destroyed before it.
        QList<platform::Notification> heard;
        QObject context;
        // Limited to this session as the sender, so an event posted from another object would not
        // be heard and the count below would fail.
        platform::NotificationCenter::instance().observe(
            c.name, &context, [&heard](const platform::Notification& n) { heard << n; }, session.get());
        c.call();
        ASSERT_EQ(heard.size(), 1) << c.name.toStdString();
        EXPECT_EQ(heard.first().userInfo, c.carried) << c.name.toStdString();
    }
}

// The user name becomes a single folder name below Documents.
TEST_F(SessionDelegateEvents, TheDataFolderIsDocumentsAndTheUsersFolderIsOnePartBelowIt) {
    VavSessionDelegate delegate;
    const QString documents = platform::AppFolders::documents();
    EXPECT_EQ(delegate.dataFilePath(), documents);
    EXPECT_EQ(userDocumentsDirectoryPath(), documents);
    session->setUserName(QStringLiteral("ann@uvo.test"));
    EXPECT_EQ(userDataDirectoryForSession(session.get()),
              QDir(documents).filePath(QStringLiteral("ann@uvo.test")));
    // An empty name, the parent folder and names with either kind of slash would not be one part
    // below Documents, so they give a null path. So does a null session.
    for (const QString& id :
         {QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
        session->setUserName(id);
        EXPECT_TRUE(userDataDirectoryForSession(session.get()).isNull()) << id.toStdString();
    }
    EXPECT_TRUE(userDataDirectoryForSession(nullptr).isNull());
}

// Hooks stand in for the alert window and for signing in, so the test can read the alert and press
// its buttons itself.
TEST_F(SessionDelegateEvents, ASignInAlertOffersWorkingOfflineOrRetryingWhichSignsInAgain) {
    struct Shown {
        QString title, message, cancel;
        QStringList others;
        // Takes the index of the button pressed: 0 is the cancel button, 1 the first of the
        // others.
        std::function<void(int)> dismissed;
    };
    QList<Shown> shown;
    int signIns = 0;
    VavSessionDelegate::Hooks hooks;
    hooks.alert = [&shown](const QString& title, const QString& message, const QString& cancel,
                           const QStringList& others, std::function<void(int)> dismissed) {
        shown << Shown{title, message, cancel, others, dismissed};
    };
    hooks.signIn = [&signIns] { ++signIns; };
    VavSessionDelegate delegate(hooks);
    // Switched on first, so that the check below proves the sign-in errors turned it off.
    VavSession::setShouldAutoReconnect(true);
    delegate.vavSessionRateLimited(session.get());
    delegate.vavSessionServerError(session.get());
    EXPECT_FALSE(VavSession::shouldAutoReconnect());
    // Must hold before the two alerts are used by index.
    ASSERT_EQ(shown.size(), 2);
    for (const Shown& alert : shown) {
        EXPECT_EQ(alert.title, QStringLiteral("Cannot sign in"));
        EXPECT_EQ(alert.cancel, QStringLiteral("Work Offline"));
        EXPECT_EQ(alert.others, QStringList{QStringLiteral("Retry")});
    }
    EXPECT_TRUE(shown[0].message.contains(QStringLiteral("rate limited")));
    EXPECT_TRUE(shown[1].message.startsWith(QStringLiteral("YAV Network is currently unavailable.")));
    // Working offline starts no sign-in; pressing Retry in the other alert starts exactly one.
    shown[0].dismissed(0);
    EXPECT_EQ(signIns, 0);
    shown[1].dismissed(1);
    EXPECT_EQ(signIns, 1);
}
