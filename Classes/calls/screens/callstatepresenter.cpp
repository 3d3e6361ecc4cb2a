/*
 * Drives the sounds, the ringing notification, the proximity sensor and the call screen from one
 * switch over the manager's state changes. Each posted change reaches sessionStateChange(), which
 * first drops a notification that no longer applies and then acts on the new state. No pointer to
 * the call screen is kept: the top of the window's modal layer is asked each time. The static show
 * and hide calls go through the presenter built last, and the notification's buttons go back to
 * CallControl.
 */
#include "Classes/calls/screens/callstatepresenter.h"

#include "Classes/bridge/profilesmanager.h"
#include "Classes/calls/screens/callcontrol.h"
#include "Classes/calls/screens/callviewcontroller.h"
#include "Classes/calls/voipmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/services/notifications/localnotifications.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/services/proximity.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/proximitycover.h"
#include "platform/ui/window.h"

#include <QApplication>

namespace calls {

namespace {

// Set by the constructor and cleared by the destructor of the same object; the static functions
// act through it and must cope with null.
VOIPController* thePresenter = nullptr;

// Marks a notification as the call's own in its userInfo. Both notification handlers ignore one
// without it, since the centre's signals are not specific to calls.
const QString kCallNotificationKey = QStringLiteral("voipCall");

} // namespace

VOIPController::VOIPController(CallControl& control, Environment environment, QObject* parent)
    : QObject(parent), control_(control), env_(std::move(environment)) {
    thePresenter = this;
    platform::NotificationCenter::instance().observe(
        kVoipManagerStateChangedNotification, this, [this](const platform::Notification& n) {
            sessionStateChange(n.userInfo.value(kVoipNewStateKey).toInt(),
                               n.userInfo.value(kVoipOldStateKey).toInt());
        });
    if (env_.notifications) {
        connect(env_.notifications, &services::LocalNotificationCenter::tapped, this,
                &VOIPController::onNotificationTapped);
        connect(env_.notifications, &services::LocalNotificationCenter::actionChosen, this,
                &VOIPController::onNotificationAction);
    }
}

// The notification goes with the presenter, as nobody would be left to handle its buttons. The
// shared pointer is cleared only if a later presenter has not taken it over.
VOIPController::~VOIPController() {
    closeIncomingNotification();
    if (thePresenter == this) {
        thePresenter = nullptr;
    }
}

VOIPController* VOIPController::sharedInstance() {
    return thePresenter;
}

platform::ui::Window* VOIPController::window() const {
    return env_.window ? env_.window() : platform::ui::Window::instance();
}

void VOIPController::sessionStateChange(int newState, int oldState) {
    services::SoundManager* sounds = env_.sounds;
    // Any state but incoming means that the ringing is over, so the announcement goes before
    // anything else is done.
    if (newState != kVoipIncoming) {
        closeIncomingNotification();
    }
    switch (newState) {
    case kVoipOutgoing:
        if (sounds) {
            sounds->playCallOutgoing();
        }
        show();
        break;
    case kVoipAccepted:
        // Both tones are stopped because the new state alone does not tell whether the call came
        // in or went out.
        if (sounds) {
            sounds->stopCallIncoming();
            sounds->stopCallOutgoing();
        }
        show();
        break;
    case kVoipIncoming:
        if (sounds) {
            sounds->playCallIncoming();
        }
        show();
        // Without an isAppActive hook the window counts as inactive, so the call is announced.
        if (!(env_.isAppActive && env_.isAppActive())) {
            notifyIncomingCall();
        }
        break;
    case kVoipDeclined:
        if (sounds) {
            sounds->stopCallIncoming();
            sounds->stopCallOutgoing();
            // Busy sounds only if the peer was still being waited for, and the end tone only if
            // the two were talking. Declining from another state, such as a call that still rings
            // here, just stops the tones.
            if (oldState == kVoipWaitingAnswer) {
                sounds->playCallBusy();
            } else if (oldState == kVoipInCall) {
                sounds->playCallEnd();
            }
        }
        break;
    case kVoipEnded:
        if (sounds) {
            sounds->stopCallIncoming();
            sounds->stopCallOutgoing();
            sounds->playCallEnd();
        }
        break;
    case kVoipIdle:
        // A call that ends without passing 7 or 8 (no answer from the server) must not leave a tone
        // looping; nor may one whose screen was away when it ended leave the sensor darkening the window.
        if (sounds) {
            sounds->stopCallIncoming();
            sounds->stopCallOutgoing();
        }
        platform::services::ProximityMonitor::setMonitoringEnabled(false);
        break;
    default:
        break;
    }
}

// Null when there is no window, when nothing is modal, or when some other screen is on top; a call
// screen lying under another one is not found.
CallViewController* VOIPController::callScreen() const {
    platform::ui::Window* w = window();
    if (!w) {
        return nullptr;
    }
    return qobject_cast<CallViewController*>(w->modalLayer()->top());
}

bool VOIPController::isCallScreenVisible() const {
    return callScreen() != nullptr;
}

void VOIPController::showCallController() {
    if (thePresenter) {
        thePresenter->show();
    }
}

void VOIPController::hideCallController(CallViewController* screen, bool toChat) {
    if (thePresenter) {
        // With no presenter there is nobody to open a chat: `toChat` is dropped and the screen
        // goes without animation.
        thePresenter->hide(screen, toChat);
    } else if (screen) {
        screen->dismiss(false);
    }
}

void VOIPController::show() {
    platform::ui::Window* w = window();
    // During a call the window goes dark while something covers the proximity sensor.
    platform::services::ProximityMonitor::setMonitoringEnabled(true);
    // Comes before the early return, so a state change with the screen already up still leaves the
    // sensor and its cover on.
    platform::ui::ProximityCover::ensureOn(w);
    if (!w || isCallScreenVisible()) {
        return;
    }
    // Any screen being shown by the window goes under the call (a menu or a form stays where it was).
    platform::ui::Screen* front = w->frontScreen();
    if (!front) {
        return;
    }
    if (QWidget* focused = QApplication::focusWidget(); focused && w->isAncestorOf(focused)) {
        focused->clearFocus(); // the keyboard leaves whatever was being typed
    }
    auto* screen = new CallViewController(control_);
    screen->isIncomingCall = true;
    front->present(screen, true);
}

void VOIPController::hide(CallViewController* screen, bool toChat) {
    if (!screen) {
        return;
    }
    // The chat is opened before the dismissal, while the screen can still be asked for its peer.
    if (toChat && env_.openChat) {
        if (const std::shared_ptr<Buddy> buddy = screen->buddy()) {
            env_.openChat(buddy);
        }
    }
    screen->dismiss(true);
}

void VOIPController::notifyIncomingCall() {
    if (!env_.notifications) {
        return;
    }
    // A single id is remembered, so an earlier notification is cancelled before its id is
    // overwritten below.
    closeIncomingNotification();
    QString name;
    const QString pid = control_.buddyPid();
    if (const BuddyPtr buddy = !pid.isEmpty() && ProfilesManager::exists()
                                   ? ProfilesManager::shared()->buddyWithPid(pid)
                                   : nullptr) {
        name = buddy->getPresentationName().full;
    }
    services::LocalNotification n;
    n.title = QGuiApplication::applicationDisplayName();
    // The server may read the body as markup: the caller chose the name.
    n.body = uikit::loc(QStringLiteral("_voip_push_text"))
                 .replace(QStringLiteral("%SENDER%"), name.toHtmlEscaped());
    n.userInfo = {{kCallNotificationKey, true}};
    // The keys come back in onNotificationAction(), which compares them with the same constants.
    n.actions = {{QLatin1String(kAcceptAction), uikit::loc(QStringLiteral("_voip_answer"))},
                 {QLatin1String(kDeclineAction), uikit::loc(QStringLiteral("_voip_decline"))}};
    // The app rings itself.
    n.withSound = false;
    incomingNotification_ = env_.notifications->present(n);
}

void VOIPController::closeIncomingNotification() {
    if (incomingNotification_ != 0 && env_.notifications) {
        env_.notifications->cancel(incomingNotification_);
    }
    // 0 stands for no notification, which makes a second call harmless.
    incomingNotification_ = 0;
}

void VOIPController::raiseWindow() {
    if (platform::ui::Window* w = window()) {
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

void VOIPController::onNotificationTapped(const services::LocalNotification& notification) {
    if (notification.userInfo.value(kCallNotificationKey).toBool()) {
        // The id is forgotten without a cancel: a notification the user has acted on is taken as
        // gone, and closeIncomingNotification() then has nothing to do.
        incomingNotification_ = 0;
        raiseWindow();
    }
}

void VOIPController::onNotificationAction(const services::LocalNotification& notification,
                                          const QString& key) {
    if (!notification.userInfo.value(kCallNotificationKey).toBool()) {
        return;
    }
    incomingNotification_ = 0;
    if (control_.state() != kVoipIncoming) {
        return; // the call went meanwhile
    }
    // Answering brings the window forward before the call is accepted; declining leaves the window
    // where it is.
    if (key == QLatin1String(kAcceptAction)) {
        raiseWindow();
        control_.acceptCall();
    } else if (key == QLatin1String(kDeclineAction)) {
        control_.stopCall();
    }
}

} // namespace calls
