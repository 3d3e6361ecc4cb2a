// Turns the call manager's state changes into what the user hears and sees outside the call screen:
// the waiting tone and the ring, the busy and end tones, a desktop notification with Answer and Decline
// for a call that comes while the window is not in front, and the call screen over the whole window.
// It also takes the call screen away, optionally opening the peer's chat. Made once at start, lives for
// the whole run. Main thread (the state notification comes from any thread and is handled here).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class Buddy;

namespace platform::ui {
class Window;
}
namespace services {
class LocalNotificationCenter;
struct LocalNotification;
class SoundManager;
} // namespace services

namespace calls {

class CallControl;
class CallViewController;

class VOIPController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        services::SoundManager* sounds = nullptr;
        // Where the incoming call is announced while the window is not active; may be null.
        services::LocalNotificationCenter* notifications = nullptr;
        // Whether the window is the active one (no notification then).
        std::function<bool()> isAppActive;
        // The window the call screen goes over; by default the app's window.
        std::function<platform::ui::Window*()> window;
        // Opens the conversation with `buddy` on the selected tab.
        std::function<void(const std::shared_ptr<Buddy>& buddy)> openChat;
    };

    VOIPController(CallControl& control, Environment environment, QObject* parent = nullptr);
    ~VOIPController() override;

    // The presenter of the running app, or null.
    static VOIPController* sharedInstance();

    // The state step (main thread).
    void sessionStateChange(int newState, int oldState);

    // Shows the call screen, unless one is already in front (then it stays and no other is made).
    static void showCallController();
    // Takes `screen` away; with `toChat`, opens the chat with the peer first.
    static void hideCallController(CallViewController* screen, bool toChat);

    bool isCallScreenVisible() const;
    CallViewController* callScreen() const;
    // The incoming-call notification on the desktop now (0 when none).
    quint32 incomingNotificationId() const { return incomingNotification_; }

    // Keys of the notification's buttons.
    static constexpr const char* kAcceptAction = "accept";
    static constexpr const char* kDeclineAction = "decline";

private:
    void show();
    void hide(CallViewController* screen, bool toChat);
    void notifyIncomingCall();
    void closeIncomingNotification();
    void onNotificationTapped(const services::LocalNotification& notification);
    void onNotificationAction(const services::LocalNotification& notification, const QString& key);
    void raiseWindow();
    platform::ui::Window* window() const;

    CallControl& control_;
    Environment env_;
    quint32 incomingNotification_ = 0;
};

} // namespace calls
