/*
 * Forwards what the call screens read and ask to the shared VoipManager, unless another control
 * has been installed in its place. The adapter keeps no state: each method fetches the manager and
 * passes the call on.
 */
#include "Classes/calls/screens/callcontrol.h"

#include "Classes/calls/voipmanager.h"
#include "Classes/contacts/buddy.h"

namespace calls {

namespace {

// The app's call manager, made on its first use.
class VoipCallControl final : public CallControl {
public:
    int state() const override { return manager().state(); }
    QString buddyPid() const override { return manager().buddyPid(); }
    QString buddyDisplayName() const override { return manager().buddyDisplayName(); }
    QString peerClientVersion() const override { return manager().peerClientVersion(); }
    double callDuration() const override { return manager().callDuration(); }
    bool isMute() const override { return manager().isMute(); }
    bool isSpeak() const override { return manager().isSpeak(); }
    void mute() override { manager().mute(); }
    void speak() override { manager().speak(); }
    void acceptCall() override { manager().acceptCall(); }
    void stopCall() override { manager().stopCall(); }
    void cancelCall() override { manager().cancelCall(); }
    bool startCall(const std::shared_ptr<Buddy>& buddy) override {
        // A buddy without a profile has no account to call through. True means only that the
        // request reached the manager, not that the peer was reached.
        if (!buddy || !buddy->profile()) {
            return false;
        }
        manager().startCall(buddy.get());
        return true;
    }

private:
    static VoipManager& manager() { return VoipManager::sharedInstance(); }
};

// Read at each instance() call, so a reference fetched earlier still points to the previous
// control after a change.
CallControl* installed = nullptr;

} // namespace

CallControl& CallControl::instance() {
    static VoipCallControl app;
    return installed ? *installed : app;
}

void CallControl::setInstance(CallControl* control) {
    installed = control;
}

} // namespace calls
