/*
 * Maps a desktop window onto a phone-style life cycle and ties the app's services to it. Focus and
 * minimise events move state_ between inactive, active and background, and each transition saves
 * data, tells the accounts and posts notifications in a fixed order. Notification observers set up
 * in the constructor feed the unread badges, sounds, logout alert and launch overlay. Engine
 * access goes through hooks, and most members set from outside may be absent, so they are tested
 * before use. terminate() walks through the remaining states, so that the saving steps run before
 * the app ends.
 */
#include "Classes/shell/app/appdelegate.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/services/settings/settings.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/shell/app/ratingprompt.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/websession/imfmanager.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <algorithm>

namespace shell {

namespace {

// Does not own the delegate: the constructor sets it and the destructor clears it, so it is null
// outside that lifetime.
ZorrimAppDelegate* theDelegate = nullptr;

// Refuses clicks and keys on the tab buttons while the tabs are locked; code may still switch.
class TabLock : public QObject {
public:
    TabLock(ZorrimAppDelegate* delegate, QObject* parent) : QObject(parent), delegate_(delegate) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            // Returning true swallows the event before the button sees it. The lock is read for
            // each event, so a change takes effect at once.
            return delegate_->lockTabbar();
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    ZorrimAppDelegate* delegate_;
};

} // namespace

ZorrimAppDelegate* ZorrimAppDelegate::sharedInstance() {
    return theDelegate;
}

ZorrimAppDelegate::ZorrimAppDelegate(Hooks hooks, platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), defaults_(defaults) {
    theDelegate = this;
    auto& center = platform::NotificationCenter::instance();
    center.observe(kProfileLoggedOutNotification, this, [this](const platform::Notification& n) {
        QString login;
        // The notification carries only the sender's address, so the account is found by comparing
        // pointers. A sender that is not in the list leaves the login empty.
        for (const Account& account : accounts()) {
            if (account.get() == n.sender) {
                login = account->loginUid();
            }
        }
        profileDisconnected(login, n.userInfo.value(QStringLiteral("reason")).toInt());
    });
    center.observe(kBridgeSoundNotification, this, [this](const platform::Notification& n) {
        if (!sounds_) {
            return;
        }
        const QString sound = n.userInfo.value(QStringLiteral("sound")).toString();
        if (sound == kBridgeSoundLetter) {
            sounds_->playLetter();
        } else if (sound == kBridgeSoundError) {
            sounds_->playError();
        }
    });
    for (const QString& name :
         {kConversationCollectionChangedNotification, kUpdateUnreadMessageCountsNotification}) {
        // Both notifications lead to a full recount, not an increment, so repeated or missed ones
        // cannot make the badge drift.
        center.observe(name, this, [this](const platform::Notification&) { updateUnreadCount(); });
    }
    center.observe(kUpdateLaunchImageNotification, this, [this](const platform::Notification& n) {
        const QVariant image = n.userInfo.value(QStringLiteral("launchImage"));
        // A missing value becomes nullopt, which takes the overlay down; a present one is the name
        // of the image to show.
        onLaunchImageUpdate(image.isValid() ? std::optional<QString>(image.toString()) : std::nullopt);
    });
    center.observe(kOnMsgBlockReceivedNotification, this, [this](const platform::Notification& n) {
        // Our own re-announcement of a clicked notification is no new message.
        if (n.sender != this) {
            onMessagesBlockReceived(n.userInfo);
        }
    });
}

ZorrimAppDelegate::~ZorrimAppDelegate() {
    // A delegate made later may have taken the pointer over; only the current one may clear it.
    if (theDelegate == this) {
        theDelegate = nullptr;
    }
    // The notifier would otherwise keep a pointer to a destroyed presenter. Another presenter set
    // in the meantime is left in place.
    if (KVMessageEngine* engine = KVMessageEngine::shared();
        engine && engine->localNotifier() && engine->localNotifier()->presenter() == this) {
        engine->localNotifier()->setPresenter(nullptr);
    }
}

// Each hook looks its singleton up when called, so the hooks can be built before the engine exists
// and then answer with empty lists, zero or null. The hooks for preferences, foreground checks,
// push payloads and memory warnings are not filled in here.
ZorrimAppDelegate::Hooks ZorrimAppDelegate::engineHooks() {
    Hooks hooks;
    hooks.accounts = [] {
        return ProfilesManager::exists() ? ProfilesManager::shared()->profilesList() : QList<Account>();
    };
    hooks.saveMessageQueue = [] { KVMsgProcessingManager::save(); };
    hooks.totalUnreadCount = [] {
        MCConversationModelHelper* helper = MCConversationModelHelper::shared();
        return helper ? int(helper->totalUnreadCount()) : 0;
    };
    hooks.visibleConversationPid = [] {
        MCConversationModelHelper* helper = MCConversationModelHelper::shared();
        return helper ? helper->visibleConversationPid() : QString();
    };
    hooks.setVisibleConversationPid = [](const QString& pid) {
        if (MCConversationModelHelper* helper = MCConversationModelHelper::shared()) {
            helper->setVisibleConversationPid(pid);
        }
    };
    hooks.contactExists = [](const QString& pid) {
        // Without a profiles manager no contact exists, so didReceiveLocalNotification() ignores a
        // click that comes that early.
        return ProfilesManager::exists() && ProfilesManager::shared()->buddyWithPid(pid) != nullptr;
    };
    hooks.contactObject = [](const QString& pid) {
        return QVariant::fromValue(ProfilesManager::exists() ? ProfilesManager::shared()->buddyWithPid(pid)
                                                             : BuddyPtr());
    };
    return hooks;
}

platform::ui::TabContainer* ZorrimAppDelegate::tabBarController() const {
    return tabs_;
}

// Call this once the tabs have been added: only the buttons present now get the lock filter.
// Either argument may be null, and its part is then skipped.
void ZorrimAppDelegate::attach(platform::ui::Window* window, platform::ui::TabContainer* tabs) {
    window_ = window;
    tabs_ = tabs;
    if (window) {
        connect(window, &platform::ui::Window::activeChanged, this,
                &ZorrimAppDelegate::onWindowActiveChanged);
        connect(window, &platform::ui::Window::minimizedChanged, this,
                &ZorrimAppDelegate::onWindowMinimizedChanged);
        // The window is the context object, so the connection ends with it and the captured
        // pointer is not used afterwards.
        connect(this, &ZorrimAppDelegate::raiseRequested, window, [window] {
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
    }
    if (tabs) {
        // Owned by the tab container, so the filter goes away together with the buttons it
        // watches.
        auto* lock = new TabLock(this, tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->buttonAt(i)->installEventFilter(lock);
        }
        connect(tabs, &platform::ui::TabContainer::currentChanged, this, &ZorrimAppDelegate::onTabChanged);
    }
    // Messages may have been counted before there was a badge to show them.
    updateUnreadCount();
}

void ZorrimAppDelegate::setRatingPrompt(RatingPrompt* prompt) {
    rating_ = prompt;
}

void ZorrimAppDelegate::setPushService(services::PushService* push) {
    push_ = push;
    // Both signals are connected before registration starts, so a token delivered immediately is
    // not lost. The service must not be null.
    connect(push, &services::PushService::tokenReceived, this,
            &ZorrimAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken);
    connect(push, &services::PushService::payloadReceived, this,
            &ZorrimAppDelegate::didReceiveRemoteNotification);
    // A failed registration is ignored: accounts then never get a token.
    push->registerForRemoteNotifications(7);
}

void ZorrimAppDelegate::post(const QString& name, const QString& platformName) {
    // Every transition is announced under two names, the app's own first and then the platform's,
    // so observers of the app's name run earlier.
    auto& center = platform::NotificationCenter::instance();
    center.post(name, this);
    center.post(platformName, this);
}

// --- desktop mapping ---

void ZorrimAppDelegate::onWindowActiveChanged(bool active) {
    // Activation in the background state is ignored here, because the accounts must enter the
    // foreground first; onWindowMinimizedChanged() does that when the window is restored.
    if (active && (state_ == State::NotRunning || state_ == State::Inactive)) {
        applicationDidBecomeActive();
    } else if (!active && state_ == State::Active) {
        applicationWillResignActive();
    }
}

void ZorrimAppDelegate::onWindowMinimizedChanged(bool minimized) {
    if (minimized) {
        // Minimising an active window takes two steps: resigning sets Inactive, and the next test
        // then sees Inactive and enters the background. That is why the second test is not an else
        // branch.
        if (state_ == State::Active) {
            applicationWillResignActive();
        }
        if (state_ == State::Inactive || state_ == State::NotRunning) {
            applicationDidEnterBackground();
        }
    } else if (state_ == State::Background) {
        // The state stays Background during this call and becomes Active in the next one. The
        // window's own activation signal is ignored by onWindowActiveChanged() whether it comes
        // before or after.
        applicationWillEnterForeground();
        // The list updates held back in the background wait for this.
        applicationDidBecomeActive();
    }
}

void ZorrimAppDelegate::terminate() {
    // A second call does nothing. From Active the path is resign, background, terminate; from
    // Background only the last step is left.
    if (state_ == State::Terminated) {
        return;
    }
    if (state_ == State::Active) {
        applicationWillResignActive();
    }
    if (state_ != State::Background) {
        applicationDidEnterBackground();
    }
    applicationWillTerminate();
}

// --- life cycle ---

void ZorrimAppDelegate::applicationDidBecomeActive() {
    state_ = State::Active;
    // Starts the one-second period in which profileDisconnected() shows no alert.
    appActiveSinceMs_ = platform::Clock::instance().monotonicMs();
    // Lets the next move to the background do its saving again.
    bgTask_ = false;
    services::analytics::MCInstallTrackerService::sendAppInstalled();
    updateUnreadCount();
    // The overlay stays for kLaunchImageDelayMs after activation, then the empty value removes it.
    launchImageRemoval_ = platform::Clock::instance().callAfter(
        kLaunchImageDelayMs, this, [this] { onLaunchImageUpdate(std::nullopt); });
    if (notifications_) {
        notifications_->cancelAll();
    }
    // The chat that was open when the window lost focus is on screen again.
    if (!resignedVisiblePid_.isEmpty() && hooks_.visibleConversationPid && hooks_.setVisibleConversationPid &&
        hooks_.visibleConversationPid().isEmpty()) {
        // Done only while no chat is set as visible, so a chat opened in the meantime is not
        // replaced by the remembered one.
        hooks_.setVisibleConversationPid(resignedVisiblePid_);
    }
    // Cleared in either case, so an old chat cannot come back at a later activation.
    resignedVisiblePid_.clear();
    post(kAppDidBecomeActiveNotification, kUIAppDidBecomeActive);
}

void ZorrimAppDelegate::applicationWillResignActive() {
    state_ = State::Inactive;
    // Nobody reads a chat in a window that is not in front: its messages count as unread.
    if (hooks_.visibleConversationPid && hooks_.setVisibleConversationPid) {
        // Must be read before the next line empties it; applicationDidBecomeActive() puts it back.
        resignedVisiblePid_ = hooks_.visibleConversationPid();
        hooks_.setVisibleConversationPid(QString());
    }
    post(kAppWillResignActiveNotification, kUIAppWillResignActive);
}

void ZorrimAppDelegate::applicationDidEnterBackground() {
    state_ = State::Background;
    // Stays true until the app becomes active again, so entering the background twice in between
    // saves only once.
    if (bgTask_) {
        return;
    }
    if (hooks_.saveMessageQueue) {
        hooks_.saveMessageQueue();
    }
    for (const Account& account : accounts()) {
        account->enterBackground();
    }
    // Set on entering the background and cleared on return, so a process that ends while minimised
    // still leaves the mark of a proper shutdown.
    uikit::Utils::setProperShutdownKey(defaults_, true);
    post(kAppDidEnterBackgroundNotification, kUIAppDidEnterBackground);
    if (hooks_.savePreferences) {
        hooks_.savePreferences();
    }
    // Comes last, so that the shutdown mark and whatever the observers and the preferences hook
    // stored are written out too.
    defaults_.synchronize();
    // The desktop keeps the app running in the background: the task never expires.
    bgTask_ = true;
}

void ZorrimAppDelegate::applicationWillEnterForeground() {
    for (const Account& account : accounts()) {
        account->enterForeground();
    }
    uikit::Utils::setProperShutdownKey(defaults_, false);
    post(kAppWillEnterForegroundNotification, kUIAppWillEnterForeground);
    // Runs after the accounts are back in the foreground and the observers have been told.
    if (hooks_.foregroundChecks) {
        hooks_.foregroundChecks();
    }
}

void ZorrimAppDelegate::applicationWillTerminate() {
    state_ = State::Terminated;
    for (const Account& account : accounts()) {
        account->prepareTerminate();
    }
    // The app keeps running in the background, so the queue may have changed since it was saved on
    // the way there.
    if (hooks_.saveMessageQueue) {
        hooks_.saveMessageQueue();
    }
    VavSession* session = VavSession::defaultSession();
    // Must come before the disconnect below, since the report needs a connected session.
    sendDailyUsageReport(session);
    platform::NotificationCenter::instance().post(kUIAppWillTerminate, this);
    // From here on no notification reaches the delegate, so a logout caused by the disconnect
    // below raises no alert.
    platform::NotificationCenter::instance().removeObserver(this);
    defaults_.setValue(kUserSignedOffKey, VavSession::userSignedOff());
    uikit::Utils::setProperShutdownKey(defaults_, true);
    if (session && session->isConnected()) {
        // A session kept past the app's end serves the forwarding of messages while the app is closed;
        // a value below 2 asks for signing off instead, as does a setting the running session lacks.
        IMFManager& imf = IMFManager::sharedManager();
        const QVariant signOff = defaults_.value(services::kSignOffOnExitKey);
        // A stored 1 ends the session, while 2592000, the value stored with the first push token,
        // keeps it unless a new sign-in is pending. With nothing stored, only the pending sign-in
        // decides.
        if ((signOff.isValid() && signOff.toInt() < 2) || imf.pendingSignInNeeded()) {
            session->disconnectSession();
        }
        // Forwarding starts on the session that stays; an ended one has nothing to forward for.
        if (session->isConnected() && imf.currentUserIsIMFEnabled()) {
            imf.startNotify();
        }
    }
    // No file change or connection starts an upload of the phone book any more.
    if (session) {
        session->addressBookManager().uninitialize();
    }
    // The signed-off and shutdown values were set after the last flush, so they need this one.
    defaults_.synchronize();
}

void ZorrimAppDelegate::sendDailyUsageReport(VavSession* session) {
    if (!session || session->connectionState() != 4) {
        return;
    }
    const QDateTime now = platform::Clock::instance().now();
    const QDateTime last = defaults_.value(kUsageLastCallDateKey).toDateTime();
    // With no valid date nothing has been reported yet, and the report goes out. A gap of exactly
    // the interval still counts as too early.
    if (last.isValid() && last.secsTo(now) <= kUsageReportIntervalS) {
        return;
    }
    // The counters as the report tells them. Only once the statistics server has taken the report do
    // they go back, by just what it told: uses counted while it was on its way stay for the next one. A
    // report refused, lost, or cut short by the app's end leaves them all, and the next end reports
    // them again.
    QList<std::pair<QString, int>> told;
    for (const char* key : kUsageCounterKeys) {
        told.append({QString::fromLatin1(key), defaults_.integer(QString::fromLatin1(key))});
    }
    const QString url = session->usageReportUrl();
    auto* request = new VavRequest(this);
    request->setProperty("urlText", url);
    // The answer may come after the delegate is gone; the guarded pointer is then null and the
    // counters stay as they are.
    QPointer<ZorrimAppDelegate> self(this);
    request->setCompletion(
        [self, told, now](VavRequest* answered, const std::optional<VavRequestError>& error) {
            answered->deleteLater();
            // Only an error-free answer with status 200 counts as accepted; anything else leaves
            // the counters and the date untouched.
            if (self && !error && answered->connectionStatus() == 200) {
                self->usageReportAccepted(told, now);
            }
        });
    const bool answerable = VavRequest::hasStarter();
    // Strict parsing is tried first. An address it rejects goes through Qt's tolerant parser,
    // which repairs common mistakes such as a stray percent sign.
    request->requestURL(QUrl(url, QUrl::StrictMode).isValid() ? QUrl(url, QUrl::StrictMode) : QUrl(url));
    if (!answerable) {
        // Nothing will ever answer it.
        request->deleteLater();
    }
}

void ZorrimAppDelegate::usageReportAccepted(const QList<std::pair<QString, int>>& told,
                                            const QDateTime& sentAt) {
    for (const auto& [key, count] : told) {
        // With 5 told and 7 counted by now, 2 remain. If the counter was lowered meanwhile, say to
        // 3, the result is held at 0 and not -2.
        defaults_.setValue(key, std::max(0, defaults_.integer(key) - count));
    }
    // The time of sending, not of the answer, so a slow reply does not push the next report back.
    defaults_.setValue(kUsageLastCallDateKey, sentAt);
    defaults_.synchronize();
}

void ZorrimAppDelegate::applicationDidReceiveMemoryWarning() {
    if (hooks_.onMemoryWarning) {
        hooks_.onMemoryWarning();
    }
    platform::NotificationCenter::instance().post(kUIAppDidReceiveMemoryWarning, this);
}

// --- tab bar ---

void ZorrimAppDelegate::updateUnreadCount() {
    // Without the hook the total is 0, which clears the badges.
    const int total = hooks_.totalUnreadCount ? hooks_.totalUnreadCount() : 0;
    // The container may have fewer tabs than the index needs. Zero gives an empty text, so the tab
    // never shows "0".
    if (tabs_ && tabs_->count() > kChatsTab) {
        tabs_->setBadge(kChatsTab, total > 0 ? QString::number(total) : QString());
    }
    if (window_) {
        window_->setBadgeCount(total);
    }
}

void ZorrimAppDelegate::onTabChanged(int) {
    // Any tab change can bring up the prompt, whichever tab was chosen. If it is due but the
    // network is down, a later change tries again.
    if (rating_ && rating_->isDue() && platform::NetworkState::instance().isReachable()) {
        rating_->prompt(window_);
    }
}

// --- accounts ---

void ZorrimAppDelegate::profileDisconnected(const QString& loginUid, int reason) {
    // Logouts in the first second after activation are dropped for good, not shown later.
    if (platform::Clock::instance().monotonicMs() - appActiveSinceMs_ < 1000) {
        return;
    }
    // The reason is a set of bits: 0x10 and 0x11 pass, 0x01 does not. While one alert is open,
    // further logouts raise no second one.
    if (!(reason & 0x10) || alertHanging_) {
        return;
    }
    auto* alert = new platform::ui::AlertView(
        QString(), uikit::loc(QStringLiteral("_profile_s_logged_out")).arg(loginUid),
        uikit::loc(QStringLiteral("Close")));
    alert->setObjectName(QStringLiteral("loggedOutAlert"));
    // Dismissing the alert is what allows the next one, so this is connected before it is shown.
    connect(alert, &platform::ui::Popup::didDismiss, this, [this] { alertHanging_ = false; });
    alertHanging_ = true;
    alert->show(window_);
}

// --- push and notifications ---

void ZorrimAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token) {
    // The withdrawal of a removed account's pushes names this device by the same token.
    KVPushUnsignManager::setPushToken(token);
    // The token is handed over before the accounts are passed on below, because the values sent
    // for them include it.
    services::NotificationTokenManager::sharedInstance().tokenReceived(token);
    deviceToken_ = token;
    // Tests for presence, not for true: the first token stores the defaults, and a user's later
    // choice, even false, is kept.
    if (!defaults_.contains(services::kOptInPushKey)) {
        defaults_.setValue(services::kOptInPushKey, true);
        defaults_.setValue(services::kSignOffOnExitKey, 2592000);
        defaults_.setValue(services::kPushKey, true);
    }
    // The UVO accounts send their session values, the token among them.
    for (const Account& account : accounts()) {
        if (account->isVAV()) {
            services::NotificationTokenManager::sharedInstance().profileLogined(account);
        }
    }
}

void ZorrimAppDelegate::didReceiveRemoteNotification(const QVariantMap& payload) {
    if (hooks_.processPushNotification) {
        // The hook also learns whether the app was in front when the payload came.
        hooks_.processPushNotification(payload, state_ == State::Active);
    }
}

void ZorrimAppDelegate::didReceiveLocalNotification(const services::LocalNotification& notification) {
    if (notifications_) {
        // Withdrawn before the contact is checked, so a notification for a deleted contact
        // disappears as well.
        notifications_->cancel(notification.id);
    }
    const QString pid = notification.userInfo.value(QStringLiteral("buddyPid")).toString();
    // Without the contactExists hook any contact id that is not empty is accepted.
    if (pid.isEmpty() || (hooks_.contactExists && !hooks_.contactExists(pid))) {
        return;
    }
    Q_EMIT raiseRequested();
    if (tabs_) {
        tabs_->setSelectedIndex(kChatsTab);
        // The cast gives null when the first screen is not a navigation stack, and the pop is then
        // skipped.
        if (auto* contacts = qobject_cast<platform::ui::NavigationStack*>(tabs_->screenAt(0))) {
            contacts->popToRoot(false);
        }
    }
    // Without a launch image there is no overlay to show, and no value to post.
    if (!notification.launchImage.isEmpty()) {
        onLaunchImageUpdate(notification.launchImage);
    }
    auto& center = platform::NotificationCenter::instance();
    // Tells observers which chat to open. Without the contactObject hook they get the contact id
    // in place of the contact object.
    center.post(kOnPushMessageHandledNotification, this,
                {{QStringLiteral("buddy"), hooks_.contactObject ? hooks_.contactObject(pid) : QVariant(pid)},
                 {QStringLiteral("openWithoutDelay"), true}});
    const quint64 localId = notification.userInfo.value(QStringLiteral("localId")).toULongLong();
    const QVariantMap chat{{QStringLiteral("new_incomming"), QVariantList{QVariant::fromValue(localId)}}};
    // Has the shape of an engine block: contact id, then "new_incomming", then a list of message
    // ids. The spelling of that key must match the readers. The delegate as sender makes the
    // constructor's observer skip it, so a click plays no message sound.
    center.post(kOnMsgBlockReceivedNotification, this, {{QStringLiteral("map"), QVariantMap{{pid, chat}}}});
    updateUnreadCount();
}

void ZorrimAppDelegate::onMessagesBlockReceived(const QVariantMap& block) {
    // Away from the window the notifications carry the sound, at most one a second; in front, the app
    // plays its own for each block with a new incoming message.
    if (state_ != State::Active || !sounds_) {
        return;
    }
    const QVariantMap map = block.value(QStringLiteral("map")).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One sound per block: with new messages in three chats, the first match plays it and
        // returns. Chats without new incoming messages are passed over.
        if (!it.value().toMap().value(QStringLiteral("new_incomming")).toList().isEmpty()) {
            sounds_->playMessageIncoming();
            return;
        }
    }
}

// Shows an engine message as a desktop notification. The sound needs the request's consent, the
// main switch and the incoming-message setting; without a sound manager the request alone decides.
// isSoundEnabledForPref() would not do here, as it answers false while the window is minimised,
// just when notifications are wanted.
void ZorrimAppDelegate::presentLocalNotification(const KVLocalNotificationRequest& request) {
    if (!notifications_) {
        return;
    }
    services::LocalNotification n;
    n.title = QGuiApplication::applicationDisplayName();
    // Servers may read the body as markup.
    n.body = request.alertBody().toHtmlEscaped();
    n.userInfo = request.userInfo();
    n.defaultActionTitle = uikit::loc(KVLocalNotifier::kActionKey);
    // The sound follows the user's sound settings, as the app's own does.
    n.withSound =
        request.withSound &&
        (!sounds_ || (sounds_->isSoundsEnabled() && defaults_.boolean(services::kPrefSoundIncomingKey)));
    notifications_->present(n);
}

void ZorrimAppDelegate::onLaunchImageUpdate(const std::optional<QString>& launchImage) {
    if (!launchImage || launchImage->isEmpty()) {
        if (overlay_) {
            overlay_->deleteLater();
        }
        // deleteLater() leaves the label alive for a while, so the pointer is cleared now and the
        // next image gets a new label.
        overlay_.clear();
        return;
    }
    const QImage image(QDir(QStringLiteral(":/launch")).filePath(*launchImage));
    // An unknown name leaves an overlay that is already showing unchanged.
    if (image.isNull() || !window_) {
        return;
    }
    // A label still showing is reused, so two updates in a row swap the picture and do not stack
    // overlays.
    auto* label = qobject_cast<QLabel*>(overlay_.data());
    if (!label) {
        label = new QLabel;
        label->setObjectName(QStringLiteral("launchOverlay"));
        window_->addToLayer(label, platform::ui::Window::Layer::Floating);
        overlay_ = label;
    }
    label->setPixmap(QPixmap::fromImage(image));
    // Placed at the top left in the image's own size; it is not scaled to the window.
    label->setGeometry(0, 0, image.width(), image.height());
    label->show();
}

} // namespace shell
