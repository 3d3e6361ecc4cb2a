// What the call screens read of the running call and ask of it: the app's call manager behind a small
// interface, so that the screens and their presenter run in tests against a fake call. The screens
// follow the call's state through the manager's kVoipManagerStateChangedNotification. Main thread.
#pragma once

#include <QString>
#include <memory>

class Buddy;

namespace calls {

class CallControl {
public:
    virtual ~CallControl() = default;
    // The manager's state number (kVoipIdle ... kVoipMediaLost).
    virtual int state() const = 0;
    // The peer of the current or last call: its contact pid and its name in the contact list (empty
    // when unknown).
    virtual QString buddyPid() const = 0;
    virtual QString buddyDisplayName() const = 0;
    // What the peer said of its client and its engine (version texts); empty until it has said it.
    virtual QString peerClientVersion() const = 0;
    // Seconds of media so far, or of the last call.
    virtual double callDuration() const = 0;
    virtual bool isMute() const = 0;
    virtual bool isSpeak() const = 0;
    virtual void mute() = 0;
    virtual void speak() = 0;
    virtual void acceptCall() = 0;
    virtual void stopCall() = 0;
    virtual void cancelCall() = 0;
    // Calls `buddy` through its account; false when there is nothing to call it with.
    virtual bool startCall(const std::shared_ptr<Buddy>& buddy) = 0;

    // The control in use: the app's call manager unless a test installed another (not owned; null
    // puts the manager back).
    static CallControl& instance();
    static void setInstance(CallControl* control);
};

} // namespace calls
