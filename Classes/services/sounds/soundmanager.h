// The app's sounds (messages, a contact coming online, new mail, errors, call tones) and the "vibration"
// that stands for the phone's: the window asks the desktop for attention. Each follows the user's sound
// and vibration settings; message sounds and vibration stay silent while the window is minimised.
// Players are made on first use. Main thread only; delays run on the app's clock.
#pragma once

#include "Classes/services/sounds/effects/soundeffectsinterface.h"
#include "platform/foundation/clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace platform {
class UserDefaults;
}

namespace services {

// Where players and vibration come from: the sound module in the app, a recording one in tests.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Null when the sound does not exist. `loops` 0 repeats without end.
    virtual std::unique_ptr<SoundPlayer> makePlayer(const QString& name, int loops, double volume) = 0;
    // One vibration; `completed` runs when it is over.
    virtual void vibrate(std::function<void()> completed) = 0;
};

// Plays the WAVs of the resources (":/sounds/NAME.wav") and flashes the window for a vibration.
std::unique_ptr<SoundBackend> makeSystemSoundBackend();

class SoundManager : public QObject {
    Q_OBJECT
public:
    enum class Sound {
        CallIncoming,
        CallOutgoing,
        Busy,
        EndCall,
        UserOnline,
        Error,
        MessageIn,
        MessageOut,
        Letter
    };
    struct Spec {
        const char* resource;
        int loops; // 0: endless
        double volume;
    };
    static Spec spec(Sound sound);

    static constexpr std::int64_t kOutgoingDelayMs = 100;
    static constexpr std::int64_t kBusyDelayMs = 400;
    static constexpr std::int64_t kEndDelayMs = 400;
    static constexpr std::int64_t kVibrateDelayMs = 100;
    static constexpr std::int64_t kCallVibrateRepeatMs = 1000;

    // The app's manager; the first call decides the back end.
    static SoundManager& sharedManager();
    SoundManager(platform::UserDefaults& defaults, std::function<std::unique_ptr<SoundBackend>()> backend,
                 QObject* parent = nullptr);
    ~SoundManager() override;

    // Whether the app is in the background (minimised): asked before message sounds and vibration.
    void setBackgroundQuery(std::function<bool()> inBackground) { inBackground_ = std::move(inBackground); }

    void playMessageIncoming();
    void playMessageOutgoing();
    void playUserOnline();
    void playLetter();
    void playError();
    void playMyStatusChange() {}
    void playCallIncoming();
    void stopCallIncoming();
    void playCallOutgoing();
    void stopCallOutgoing();
    void playCallBusy();
    void playCallEnd();

    bool isSoundsEnabled() const;
    bool isSoundEnabledForPref(const QString& key) const;
    bool isVibrationEnabled() const;
    void vibrate();
    bool isCallVibrating() const { return callVibration_; }

    // Told of every sound that is started (`playing` true, with its resource name) and of every started
    // one that is then stopped, whether or not a sound device plays it: how the end-to-end tests hear
    // the tones on a machine without one. Unset, nothing is told.
    using Trace = std::function<void(const QString& sound, bool playing)>;
    void setTrace(Trace trace) { trace_ = std::move(trace); }

private:
    bool inBackground() const { return inBackground_ && inBackground_(); }
    SoundPlayer* player(Sound sound);
    void play(Sound sound);
    void stop(Sound sound);
    void playLater(Sound sound, std::int64_t delayMs, platform::ScopedDelayedCall& call);
    void vibrationCompleted();

    platform::UserDefaults& defaults_;
    std::function<std::unique_ptr<SoundBackend>()> makeBackend_;
    std::unique_ptr<SoundBackend> backend_;
    std::map<Sound, std::unique_ptr<SoundPlayer>> players_;
    std::map<Sound, bool> made_;
    std::function<bool()> inBackground_;
    platform::ScopedDelayedCall outgoingStart_;
    platform::ScopedDelayedCall busyStart_;
    platform::ScopedDelayedCall endStart_;
    platform::ScopedDelayedCall pendingVibration_;
    bool callVibration_ = false;
    Trace trace_;
    std::set<Sound> traced_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace services
