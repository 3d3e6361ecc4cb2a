// The application delegate on a real window: the desktop's focus and minimising turned into the life
// cycle in its order, badges and the tab lock, notifications for messages that arrive while the window
// is not in front and what a click on one opens, the logged-out alert, and the app's end.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/shell/app/appdelegate.h"
#include "Classes/shell/app/ratingprompt.h"
#include "Classes/shell/prefs/preferenceservice.h"
#include "Classes/shell/screens/preferences.h"
#include "Classes/shell/screens/ratescreen.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace shell;
using namespace services;
using State = ZorrimAppDelegate::State;

namespace {

// Puts the application delegate on a real window with tabs and replaces its surroundings: hooks
// answer from fixture members, accounts are fakes and notifications go to a recording backend. The
// fake account, the save hook and the observers of life cycle notifications write into one list,
// so a test can compare the order of steps of different kinds. Tests push events in through window
// signals, posted notifications or direct calls and read the result from that list, the tabs and
// the recorder. The test of the app's end instead makes short-lived delegates with empty hooks and
// answers web requests itself.
class FakeAccount : public OBJCIM_Profile {
public:
    explicit FakeAccount(QStringList* log) : log_(log) {}
    void enterBackground() override { log_->append(QStringLiteral("account background")); }
    void enterForeground() override { log_->append(QStringLiteral("account foreground")); }
    void prepareTerminate() override { log_->append(QStringLiteral("account terminate")); }

private:
    QStringList* log_;
};

class Delegate : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        registerPreferenceDefaults();
        account_ = std::make_shared<FakeAccount>(&log_);
        // The lambdas capture the fixture, not values, so a test can change unread_ or visible_
        // later and the delegate sees it at the next call.
        ZorrimAppDelegate::Hooks hooks;
        hooks.accounts = [this] { return QList<ZorrimAppDelegate::Account>{account_}; };
        hooks.saveMessageQueue = [this] { log_.append(QStringLiteral("save queue")); };
        hooks.totalUnreadCount = [this] { return unread_; };
        hooks.visibleConversationPid = [this] { return visible_; };
        hooks.setVisibleConversationPid = [this](const QString& pid) { visible_ = pid; };
        // One known contact: any other pid, such as me|mmp|gone, stands for a contact that was
        // removed.
        hooks.contactExists = [](const QString& pid) { return pid == QLatin1String("me|mmp|ann"); };
        delegate_ = std::make_unique<ZorrimAppDelegate>(hooks, platform::UserDefaults::standard());
        tabs_ = new platform::ui::TabContainer;
        for (int i = 0; i < 4; ++i) {
            tabs_->addTab(new platform::ui::NavigationStack(new platform::ui::Screen), QString::number(i),
                          QIcon());
        }
        window_.setRootScreen(tabs_);
        // From here on the window's signals drive the delegate, which lets tests emit focus and
        // minimise changes themselves.
        delegate_->attach(&window_, tabs_);
        notifications_ =
            new LocalNotificationCenter(std::make_unique<RecordingNotificationBackend>(), delegate_.get());
        delegate_->setNotificationCenter(notifications_);
        // The path of a click: the backend reports it, the center emits tapped and the delegate
        // opens the chat. Without this connection clicks would end in the center.
        QObject::connect(notifications_, &LocalNotificationCenter::tapped, delegate_.get(),
                         &ZorrimAppDelegate::didReceiveLocalNotification);
        for (const QString& name :
             {kAppDidBecomeActiveNotification, kAppWillResignActiveNotification,
              kAppDidEnterBackgroundNotification, kAppWillEnterForegroundNotification, kUIAppWillTerminate,
              kOnPushMessageHandledNotification, kOnMsgBlockReceivedNotification}) {
            platform::NotificationCenter::instance().observe(name, &context_,
                                                             [this](const platform::Notification& n) {
                                                                 log_.append(n.name);
                                                                 // One payload per name: a second post under the same
                                                                 // name replaces the first, while log_ keeps both.
                                                                 last_[n.name] = n.userInfo;
                                                             });
        }
    }
    RecordingNotificationBackend* recorder() const {
        return static_cast<RecordingNotificationBackend*>(notifications_->backend());
    }
    void notify(const QString& text, std::uint64_t localId, bool withSound = false) {
        KVLocalNotificationRequest request;
        request.contactName = QStringLiteral("Ann <b>");
        request.preview = text;
        request.buddyPid = QStringLiteral("me|mmp|ann");
        request.localId = localId;
        request.withSound = withSound;
        delegate_->presentLocalNotification(request);
    }

    // First of this class's members, so the fake clock is set before the others are made and stays
    // until they are gone.
    platform::FakeClockScope clock_;
    QStringList log_;
    std::shared_ptr<FakeAccount> account_;
    int unread_ = 0;
    QString visible_;
    QObject context_;
    QHash<QString, QVariantMap> last_;
    platform::ui::Window window_;
    platform::ui::TabContainer* tabs_ = nullptr;
    // Declared after window_, so it is destroyed first and does not outlast the window it was
    // attached to.
    std::unique_ptr<ZorrimAppDelegate> delegate_;
    LocalNotificationCenter* notifications_ = nullptr;
};

TEST_F(Delegate, TheDesktopsFocusAndMinimisingMakeTheLifeCycleInOrder) {
    Q_EMIT window_.activeChanged(true);
    EXPECT_EQ(delegate_->state(), State::Active);
    Q_EMIT window_.minimizedChanged(true);
    Q_EMIT window_.minimizedChanged(false);
    // The first entry is from activeChanged. Minimising an active window resigns, saves, sends the
    // accounts to the background and then announces it; restoring wakes the accounts, announces
    // the foreground and becomes active.
    EXPECT_EQ(log_, (QStringList{kAppDidBecomeActiveNotification, kAppWillResignActiveNotification,
                                 QStringLiteral("save queue"), QStringLiteral("account background"),
                                 kAppDidEnterBackgroundNotification, QStringLiteral("account foreground"),
                                 kAppWillEnterForegroundNotification, kAppDidBecomeActiveNotification}));
    log_.clear();
    delegate_->terminate();
    // Terminating from the active state passes through resigning and the background first, so the
    // queue is saved twice: once there and once at the end. The second call adds nothing to the
    // list.
    delegate_->terminate();
    EXPECT_EQ(log_, (QStringList{kAppWillResignActiveNotification, QStringLiteral("save queue"),
                                 QStringLiteral("account background"), kAppDidEnterBackgroundNotification,
                                 QStringLiteral("account terminate"), QStringLiteral("save queue"),
                                 kUIAppWillTerminate}));
}

TEST_F(Delegate, EnteringTheBackgroundTwiceSavesOnce) {
    delegate_->applicationDidEnterBackground();
    delegate_->applicationDidEnterBackground();
    EXPECT_EQ(log_.count(QStringLiteral("save queue")), 1);
    // Minimised means not properly shut down yet; becoming active ends that.
    EXPECT_FALSE(platform::UserDefaults::standard().contains(QStringLiteral("properShutDown")));
    delegate_->applicationWillEnterForeground();
    // Checks that the key exists, not its value: absent in the background, written on the way
    // back.
    EXPECT_TRUE(platform::UserDefaults::standard().contains(QStringLiteral("properShutDown")));
}

TEST_F(Delegate, NoChatIsVisibleWhileTheWindowIsNotInFront) {
    Q_EMIT window_.activeChanged(true);
    visible_ = QStringLiteral("me|mmp|ann");
    // Losing the front clears the pid through the hook, but the delegate remembers it, so that the
    // same chat is visible again when the window returns.
    Q_EMIT window_.activeChanged(false);
    EXPECT_TRUE(visible_.isEmpty());
    Q_EMIT window_.activeChanged(true);
    EXPECT_EQ(visible_, QStringLiteral("me|mmp|ann"));
}

TEST_F(Delegate, BadgesFollowTheUnreadCount) {
    unread_ = 3;
    // Posting this and calling updateUnreadCount directly lead to the same two badges, one on the
    // tab and one on the window.
    platform::NotificationCenter::instance().post(QStringLiteral("kUpdateUnreadMessageCountsNotification"));
    EXPECT_EQ(tabs_->badge(ZorrimAppDelegate::kChatsTab), QStringLiteral("3"));
    EXPECT_EQ(window_.badgeCount(), 3);
    unread_ = 0;
    delegate_->updateUnreadCount();
    EXPECT_TRUE(tabs_->badge(ZorrimAppDelegate::kChatsTab).isEmpty());
    EXPECT_EQ(window_.badgeCount(), 0);
}

TEST_F(Delegate, ALockedTabBarRefusesClicksButNotCode) {
    window_.show();
    delegate_->setLockTabbar(true);
    QTest::mouseClick(tabs_->buttonAt(2), Qt::LeftButton);
    EXPECT_EQ(tabs_->selectedIndex(), 0);
    // setSelectedIndex is not held back by the lock. It also moves off tab 0, so the last click
    // goes from 1 to 2.
    tabs_->setSelectedIndex(1);
    EXPECT_EQ(tabs_->selectedIndex(), 1);
    delegate_->setLockTabbar(false);
    // The same click as before, now accepted, which shows that the lock was what refused it.
    QTest::mouseClick(tabs_->buttonAt(2), Qt::LeftButton);
    EXPECT_EQ(tabs_->selectedIndex(), 2);
}

// The notifier decides what is shown; the delegate shows it on the desktop, escaped for servers that read
// markup, and opens the chat of a clicked one. A block on its own shows nothing.
TEST_F(Delegate, TheNotifiersNotificationsShowOnTheDesktopAndAClickOpensTheChat) {
    delegate_->applicationWillResignActive();
    // The payload maps a pid to lists of message ids. Message 7 is announced here, but a
    // notification comes from presentLocalNotification, so the recorder stays empty.
    platform::NotificationCenter::instance().post(
        kOnMsgBlockReceivedNotification, nullptr,
        {{QStringLiteral("map"),
          QVariantMap{{QStringLiteral("me|mmp|ann"),
                       QVariantMap{{QStringLiteral("new_incomming"), QVariantList{qulonglong(7)}}}}}}});
    EXPECT_TRUE(recorder()->shown().isEmpty());

    notify(QStringLiteral("one & two"), 8, true);
    ASSERT_EQ(recorder()->shown().size(), 1);
    const LocalNotification shown = recorder()->shown().constFirst();
    // U+2068 and U+2069 isolate name and text from each other, so that a right-to-left name cannot
    // reorder the rest. Angle brackets and ampersands are escaped within each part.
    EXPECT_EQ(shown.body, QString::fromUtf16(u"\u2068Ann &lt;b&gt;\u2069: \u2068one &amp; two\u2069"));
    EXPECT_TRUE(shown.withSound);
    EXPECT_EQ(shown.defaultActionTitle, QStringLiteral("Прочитать"));

    log_.clear();
    recorder()->click(shown.id);
    EXPECT_EQ(tabs_->selectedIndex(), ZorrimAppDelegate::kChatsTab);
    // The click posts the push first and a message block second; the block repeats id 8 from the
    // notification, not the earlier 7.
    EXPECT_EQ(log_, (QStringList{kOnPushMessageHandledNotification, kOnMsgBlockReceivedNotification}));
    EXPECT_EQ(last_[kOnPushMessageHandledNotification].value(QStringLiteral("buddy")),
              QStringLiteral("me|mmp|ann"));
    const QVariantList ids = last_[kOnMsgBlockReceivedNotification]
                                 .value(QStringLiteral("map"))
                                 .toMap()
                                 .value(QStringLiteral("me|mmp|ann"))
                                 .toMap()
                                 .value(QStringLiteral("new_incomming"))
                                 .toList();
    EXPECT_EQ(ids, QVariantList{QVariant::fromValue(quint64(8))});
    EXPECT_TRUE(recorder()->open().isEmpty());

    // Becoming active takes every notification away.
    notify(QStringLiteral("y"), 9);
    EXPECT_EQ(recorder()->open().size(), 1);
    delegate_->applicationDidBecomeActive();
    EXPECT_TRUE(recorder()->open().isEmpty());
}

TEST_F(Delegate, AClickForAContactThatIsGoneOnlyClosesTheNotification) {
    // Presented directly to the center, past the delegate, with a pid that contactExists denies.
    LocalNotification n;
    n.userInfo = {{QStringLiteral("buddyPid"), QStringLiteral("me|mmp|gone")}};
    n.id = notifications_->present(n);
    recorder()->click(n.id);
    // Tab 0 is where the fixture starts and is not the chats tab, so a jump would show.
    EXPECT_EQ(tabs_->selectedIndex(), 0);
    EXPECT_FALSE(log_.contains(kOnPushMessageHandledNotification));
    EXPECT_EQ(notifications_->openCount(), 0);
}

TEST_F(Delegate, TheLoggedOutAlertShowsForReasonBit0x10OnceAtATime) {
    window_.show();
    delegate_->applicationDidBecomeActive();
    // The bit is set, but no time has passed since becoming active, as the fake clock stands
    // still.
    delegate_->profileDisconnected(QStringLiteral("a@b.test"), 0x10);
    EXPECT_FALSE(delegate_->isAlertHanging()); // within the first second of being active
    clock_.clock.advance(1500);
    // 0x0f has the low four bits set and not 0x10, so nothing is shown although the first second
    // is over.
    delegate_->profileDisconnected(QStringLiteral("a@b.test"), 0x0f);
    EXPECT_FALSE(delegate_->isAlertHanging());
    // 0x11 is 0x10 plus 0x01: the bit counts, not the whole value.
    delegate_->profileDisconnected(QStringLiteral("a@b.test"), 0x11);
    EXPECT_TRUE(delegate_->isAlertHanging());
    // An alert is up already; counting the window's AlertView children shows that no second one
    // was added.
    delegate_->profileDisconnected(QStringLiteral("a@b.test"), 0x10);
    EXPECT_EQ(window_.findChildren<platform::ui::AlertView*>().size(), 1);
}

// Plays nothing; counts what was played, by name.
class CountingSounds : public SoundBackend {
public:
    explicit CountingSounds(QStringList* played) : played_(played) {}
    std::unique_ptr<SoundPlayer> makePlayer(const QString& name, int, double) override {
        struct Player : SoundPlayer {
            QString name;
            QStringList* played;
            bool isPlaying() const override { return false; }
            void play() override { played->append(name); }
            void stop() override {}
        };
        auto player = std::make_unique<Player>();
        player->name = name;
        player->played = played_;
        return player;
    }
    // Completes at once, so nothing waits for a vibration.
    void vibrate(std::function<void()> completed) override { completed(); }

private:
    QStringList* played_;
};

TEST_F(Delegate, TheSoundsTheBridgeAsksForArePlayedOnceEach) {
    QStringList played;
    SoundManager sounds(platform::UserDefaults::standard(),
                        [&played] { return std::make_unique<CountingSounds>(&played); });
    // The delegate gets a plain pointer to a local, hence the reset to nullptr before the test
    // ends.
    delegate_->setSoundManager(&sounds);
    auto& center = platform::NotificationCenter::instance();
    center.post(kBridgeSoundNotification, nullptr, {{QStringLiteral("sound"), kBridgeSoundLetter}});
    center.post(kBridgeSoundNotification, nullptr, {{QStringLiteral("sound"), kBridgeSoundError}});
    // bell is not one of the known names and must be passed over: three posts, two sounds.
    center.post(kBridgeSoundNotification, nullptr, {{QStringLiteral("sound"), QStringLiteral("bell")}});
    EXPECT_EQ(played, (QStringList{SoundManager::spec(SoundManager::Sound::Letter).resource,
                                   SoundManager::spec(SoundManager::Sound::Error).resource}));
    delegate_->setSoundManager(nullptr);
}

// One sound at a time: in front, the app's own for a block with a new incoming message; away, only the
// notification's, which the notifier gives at most once a second and the user's sound switch can silence.
TEST_F(Delegate, TheIncomingSoundIsTheAppsInFrontAndTheNotificationsAway) {
    QStringList played;
    SoundManager sounds(platform::UserDefaults::standard(),
                        [&played] { return std::make_unique<CountingSounds>(&played); });
    delegate_->setSoundManager(&sounds);
    const auto block = [](const QVariantList& incoming) {
        platform::NotificationCenter::instance().post(
            kOnMsgBlockReceivedNotification, nullptr,
            {{QStringLiteral("map"),
              QVariantMap{{QStringLiteral("me|mmp|ann"),
                           QVariantMap{{QStringLiteral("new_incomming"), incoming},
                                       {QStringLiteral("updated"), QVariantList{}}}}}}});
    };
    delegate_->applicationDidBecomeActive();
    block({});
    EXPECT_TRUE(played.isEmpty());
    block({qulonglong(7)});
    EXPECT_EQ(played, QStringList{SoundManager::spec(SoundManager::Sound::MessageIn).resource});

    played.clear();
    delegate_->applicationWillResignActive();
    // The same kind of block that sounded in front is silent now; the notification below carries
    // the sound instead.
    block({qulonglong(8)});
    EXPECT_TRUE(played.isEmpty());
    notify(QStringLiteral("x"), 8, true);
    ASSERT_EQ(recorder()->shown().size(), 1);
    EXPECT_TRUE(recorder()->shown().last().withSound);
    platform::UserDefaults::standard().setValue(kPrefSoundsKey, false);
    notify(QStringLiteral("y"), 9, true);
    EXPECT_FALSE(recorder()->shown().last().withSound);
    platform::UserDefaults::standard().remove(kPrefSoundsKey);
    delegate_->setSoundManager(nullptr);
}

// The app's end with the web IM session: the daily usage report only when online and a day has
// passed, its counters set back only once the server took it, the signed-off flag kept, signing off where the
// settings ask for it, forwarding started on a session that stays, and the phone book no longer synced.
TEST_F(Delegate, TheAppsEndReportsUsageOnceADayAndSignsOffAsTheSettingsSay) {
    auto& d = platform::UserDefaults::standard();
    QStringList urls;
    int usageAnswer = 200; // the statistics server's status
    // Takes the place of the network: requests are recorded by their address, and the usage report
    // alone is answered, within the starter itself, so its effects are there when
    // applicationWillTerminate returns.
    VavRequest::setStarterForTesting([&urls, &usageAnswer](VavRequest* request) {
        urls.append(request->property("urlText").toString());
        if (urls.last().contains(QLatin1String("TP=CUsage"))) {
            request->didReceiveResponse(usageAnswer, {});
            request->didFinishLoading();
        }
    });
    auto session = std::make_shared<VavSession>();
    VavSession::setDefaultSession(session);
    const auto reports = [&urls] { return urls.filter(QStringLiteral("TP=CUsage")).size(); };
    const auto ending = [&](int state) {
        session->setConnectionState(state, false);
        // Cleared after the state change, so requests made by that change are not counted as part
        // of the end.
        urls.clear();
        // A temporary delegate with no hooks set, gone at the end of the statement; the session
        // and the user defaults are what carry over from one ending to the next.
        ZorrimAppDelegate(ZorrimAppDelegate::Hooks(), d).applicationWillTerminate();
    };
    struct Case {
        const char* what;
        int state;
        qint64 sinceLastS; // -1: never sent
        int answer;
        bool reported;
        bool taken; // the counters go back to 0
    };
    // A day is 86400 seconds and the limit is exclusive: exactly a day is too soon, one second
    // more is enough. State 4 is online, 3 is not.
    const Case cases[] = {{"first time, online", 4, -1, 200, true, true},
                          {"a day and a second later", 4, 86401, 200, true, true},
                          {"within the day", 4, 86400, 200, false, false},
                          {"not online", 3, -1, 200, false, false},
                          {"refused by the server", 4, 86401, 503, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.setValue(QStringLiteral("totalMessagesSent"), 7);
        d.setValue(QStringLiteral("numberOfClicksInMoodlineTab"), 2);
        if (c.sinceLastS < 0) {
            d.remove(kUsageLastCallDateKey);
        } else {
            d.setValue(kUsageLastCallDateKey, clock_.clock.now().addSecs(-c.sinceLastS));
        }
        // Read back rather than computed, so that the comparison uses the stored form; it is an
        // invalid QVariant when nothing was sent yet.
        const QVariant lastBefore = d.value(kUsageLastCallDateKey);
        usageAnswer = c.answer;
        ending(c.state);
        EXPECT_EQ(reports(), c.reported ? 1 : 0);
        EXPECT_EQ(d.integer(QStringLiteral("totalMessagesSent")), c.taken ? 0 : 7);
        EXPECT_EQ(d.integer(QStringLiteral("numberOfClicksInMoodlineTab")), c.taken ? 0 : 2);
        // A refused report leaves date and counters alone, so it is due again at the next end.
        EXPECT_EQ(d.value(kUsageLastCallDateKey), c.taken ? QVariant(clock_.clock.now()) : lastBefore);
    }
    usageAnswer = 200;

    // Kept past the end (the default): forwarding is started on the session that stays.
    d.setValue(kSignOffOnExitKey, 2592000);
    // Stays on for the second half too, so the missing startNotify there comes from signing off
    // and not from this switch.
    d.setValue(QStringLiteral("imf_enabled"), true);
    VavSession::setUserSignedOff(false);
    ending(4);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(urls.filter(QStringLiteral("yav/startNotify")).size(), 1);
    EXPECT_EQ(d.value(kUserSignedOffKey).toBool(), false);
    EXPECT_TRUE(session->addressBookManager().isUninitialized());

    // Below 2: the session is ended at the server, and nothing is forwarded.
    d.setValue(kSignOffOnExitKey, 0);
    // The opposite of the first half, so the stored flag is shown to follow the session's and not
    // to be set by the ending.
    VavSession::setUserSignedOff(true);
    ending(4);
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(urls.filter(QStringLiteral("yav/endSession")).size(), 1);
    EXPECT_EQ(urls.filter(QStringLiteral("yav/startNotify")).size(), 0);
    EXPECT_EQ(d.value(kUserSignedOffKey).toBool(), true);

    // The starter refers to locals of this test and the session settings are static, so both are
    // reset.
    VavSession::setUserSignedOff(false);
    VavSession::setDefaultSession(nullptr);
    VavRequest::setStarterForTesting(nullptr);
}

TEST_F(Delegate, TheDevicesPushTokenIsWhatRemovedAccountsAreWithdrawnWith) {
    PushService push;
    // Emptied first, as a token left in this static place could let the check pass.
    KVPushUnsignManager::setPushToken({});
    delegate_->setPushService(&push);
    push.injectToken(QByteArray::fromHex("a1b2c3"));
    EXPECT_EQ(KVPushUnsignManager::pushToken(), QByteArray::fromHex("a1b2c3"));
    KVPushUnsignManager::setPushToken({});
}

} // namespace

TEST_F(Delegate, TheRatingScreenOpensOverTheTabItIsGiven) {
    MCPreferenceService prefs(platform::UserDefaults::standard());
    MCRateUVOService service(prefs);
    EXPECT_TRUE(service.openRateUVOViewController(ZorrimAppDelegate::kChatsTab));
    platform::ui::Screen* tab = tabs_->screenAt(ZorrimAppDelegate::kChatsTab);
    // The screen may appear after the call has returned, so the test waits for it. ASSERT, because
    // the type check below needs a presented screen.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return tab->presentedScreen() != nullptr; }));
    EXPECT_TRUE(qobject_cast<MCRateUVOViewController*>(tab->presentedScreen()));
    // The tab selected at the start stays uncovered: the screen goes to the tab named in the call.
    EXPECT_EQ(tabs_->screenAt(0)->presentedScreen(), nullptr);
}
