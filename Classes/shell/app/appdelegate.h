// The application: turns the window's life on the desktop into the app's life-cycle events, keeps the
// tab bar with its lock and unread badges, shows the alert for an account that the server logged out,
// hands push tokens and payloads on, presents the message notifications that the engine's notifier
// decides on the desktop's notification server and opens the chat of a clicked one, and plays the
// incoming sound for new messages while the window is in front.
//
// Desktop mapping: first shown or focus gained = became active; focus lost = resign active; minimised
// = resign, then background; restored = foreground, then active; close, SIGTERM, SIGINT = resign,
// background, terminate. While inactive no chat counts as visible. Main thread only.
#pragma once

#include "Classes/messages/push/localnotifier.h"
#include "Classes/services/notifications/localnotifications.h"
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/services/sounds/soundmanager.h"
#include "platform/foundation/clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class OBJCIM_Profile;
class VavSession;

namespace platform {
class UserDefaults;
namespace ui {
class TabContainer;
class Window;
} // namespace ui
} // namespace platform

namespace shell {

class RatingPrompt;

// Life cycle, posted with the application (the delegate) as sender. The bridge declares the others
// (did become active, will resign active, will enter foreground).
inline const QString kAppDidEnterBackgroundNotification =
    QStringLiteral("AppDelegateEventApplicationDidEnterBackground");
// The platform's own names of the same moments, which other parts follow.
inline const QString kUIAppDidBecomeActive = QStringLiteral("UIApplicationDidBecomeActiveNotification");
inline const QString kUIAppWillResignActive = QStringLiteral("UIApplicationWillResignActiveNotification");
inline const QString kUIAppDidEnterBackground = QStringLiteral("UIApplicationDidEnterBackgroundNotification");
inline const QString kUIAppWillEnterForeground =
    QStringLiteral("UIApplicationWillEnterForegroundNotification");
inline const QString kUIAppWillTerminate = QStringLiteral("UIApplicationWillTerminateNotification");
inline const QString kUIAppDidReceiveMemoryWarning =
    QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification");
// Shows (userInfo "launchImage") or removes the overlay over the window.
inline const QString kUpdateLaunchImageNotification = QStringLiteral("UIApplicationUpdateLaunchImage");
// A clicked notification: userInfo "buddy" (the contact's pid), "openWithoutDelay".
inline const QString kOnPushMessageHandledNotification = QStringLiteral("onPushMessageHandled");
inline const QString kConversationCollectionChangedNotification =
    QStringLiteral("com.jeq.yav.conversationmodelcollectiondidchange");
inline const QString kUserSignedOffKey = QStringLiteral("userSignedOff");
// When the last usage report that the statistics server took went; one goes at most once a day, at the
// app's end, and again at the next end while none was taken.
inline const QString kUsageLastCallDateKey = QStringLiteral("SRPCUsageLastCallDate");
// The counters the usage report tells, set back to 0 once the server took it. The report reads the moodline
// tab's clicks under the second spelling, so both go back to 0.
inline constexpr const char* kUsageCounterKeys[] = {
    "totalMessagesSent",
    "totalMessagesReceived",
    "messagesSentFacebook",
    "messagesReceivedFacebook",
    "numberOfClicksInCLTab",
    "numberOfClicksInMoodLineTab",
    "numberOfClicksInMoodlineTab",
    "numberOfClicksInMeTab",
    "numberOfClicksInSMSTab",
    "numberOfClicksInAvailableStatus",
    "numberOfClicksInBusyStatus",
    "numberOfClicksInInvisibleStatus",
    "numberOfClicksInChaningStatusMessage",
};

class ZorrimAppDelegate : public QObject, public KVLocalNotificationPresenter {
    Q_OBJECT
public:
    enum class State { NotRunning, Active, Inactive, Background, Terminated };
    static constexpr int kChatsTab = 1;
    static constexpr std::int64_t kLaunchImageDelayMs = 2500;
    static constexpr qint64 kUsageReportIntervalS = 86400;

    using Account = std::shared_ptr<OBJCIM_Profile>;
    // What the delegate asks of the rest of the app; each may be empty.
    struct Hooks {
        std::function<QList<Account>()> accounts;
        std::function<void()> saveMessageQueue;
        std::function<int()> totalUnreadCount;
        // The chat on screen, which the counters leave alone.
        std::function<QString()> visibleConversationPid;
        std::function<void(const QString&)> setVisibleConversationPid;
        std::function<bool(const QString& pid)> contactExists;
        // The contact as the chat list takes it in "onPushMessageHandled" (the pid when not set).
        std::function<QVariant(const QString& pid)> contactObject;
        std::function<void(const QVariantMap& payload, bool appActive)> processPushNotification;
        std::function<void()> onMemoryWarning;
        std::function<void()> savePreferences;  // the preference service, on entering the background
        std::function<void()> foregroundChecks; // the preference service, on entering the foreground
    };

    // The delegate of the running app, or null.
    static ZorrimAppDelegate* sharedInstance();
    ZorrimAppDelegate(Hooks hooks, platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~ZorrimAppDelegate() override;

    // The hooks over the bridge and the message engine.
    static Hooks engineHooks();

    // Follows `window` and badges `tabs` (neither owned).
    void attach(platform::ui::Window* window, platform::ui::TabContainer* tabs);
    platform::ui::TabContainer* tabBarController() const;
    void setNotificationCenter(services::LocalNotificationCenter* center) { notifications_ = center; }
    void setSoundManager(services::SoundManager* sounds) { sounds_ = sounds; }
    void setPushService(services::PushService* push);
    void setRatingPrompt(RatingPrompt* prompt);

    State state() const { return state_; }
    bool isInBackground() const { return state_ == State::Background; }
    bool isBackgroundTaskOpen() const { return bgTask_; }

    // The platform's callbacks; the desktop mapping calls them, tests may too.
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    void applicationDidReceiveMemoryWarning();
    // Close, SIGTERM or SIGINT: resign, background, terminate, each once.
    void terminate();

    // Tab bar.
    bool lockTabbar() const { return lockTabbar_; }
    void setLockTabbar(bool lock) { lockTabbar_ = lock; }
    void updateUnreadCount();

    // An account that the server logged out (reason bit 0x10: show the alert).
    void profileDisconnected(const QString& loginUid, int reason);
    bool isAlertHanging() const { return alertHanging_; }

    // Push.
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token);
    void didReceiveRemoteNotification(const QVariantMap& payload);
    void didReceiveLocalNotification(const services::LocalNotification& notification);
    QByteArray deviceToken() const { return deviceToken_; }

    // A stored block ("kOnMsgBlockReceived"'s {"map": ...}): the incoming sound while in front.
    void onMessagesBlockReceived(const QVariantMap& block);
    // A message notification of the engine's notifier, shown on the desktop.
    void presentLocalNotification(const KVLocalNotificationRequest& request) override;

    // The overlay over the window: a file name shows it, nothing removes it.
    void onLaunchImageUpdate(const std::optional<QString>& launchImage);
    bool hasLaunchOverlay() const { return !overlay_.isNull(); }

Q_SIGNALS:
    // The window should come to the front (a notification was clicked).
    void raiseRequested();

private:
    void post(const QString& name, const QString& platformName);
    // With the web IM session online and a day since the last report: reports and restarts the counts.
    void sendDailyUsageReport(VavSession* session);
    // The statistics server took the report of these counts, sent at `sentAt`.
    void usageReportAccepted(const QList<std::pair<QString, int>>& told, const QDateTime& sentAt);
    void onWindowActiveChanged(bool active);
    void onWindowMinimizedChanged(bool minimized);
    void onTabChanged(int index);
    QList<Account> accounts() const { return hooks_.accounts ? hooks_.accounts() : QList<Account>(); }

    Hooks hooks_;
    platform::UserDefaults& defaults_;
    QPointer<platform::ui::Window> window_;
    QPointer<platform::ui::TabContainer> tabs_;
    QPointer<services::LocalNotificationCenter> notifications_;
    QPointer<services::SoundManager> sounds_;
    QPointer<services::PushService> push_;
    QPointer<RatingPrompt> rating_;
    QPointer<QWidget> overlay_;
    State state_ = State::NotRunning;
    bool bgTask_ = false;
    bool lockTabbar_ = false;
    bool alertHanging_ = false;
    std::int64_t appActiveSinceMs_ = 0;
    QString resignedVisiblePid_;
    QByteArray deviceToken_;
    platform::ScopedDelayedCall launchImageRemoval_;
};

} // namespace shell
