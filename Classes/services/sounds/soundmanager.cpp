/*
 * Decides if, when and with which player a sound or vibration happens, and leaves the output to
 * the back end. Message, mail and contact sounds check their own preference first; every sound
 * then passes through play(), which checks the main switch and takes the cached player. The
 * outgoing, busy and end tones reach play() through a delayed call held in a member. The back end
 * is made once, by player() or vibrate(), whichever needs it first.
 */
#include "Classes/services/sounds/soundmanager.h"

#include "Classes/services/settings/settings.h"
#include "platform/foundation/userdefaults.h"

namespace services {

// Only the two ringing tones have 0 loops, so they go on until stop() ends them; the others run
// out by themselves.
SoundManager::Spec SoundManager::spec(Sound sound) {
    switch (sound) {
    case Sound::CallIncoming:
        return {"call_in_short", 0, 1.0};
    case Sound::CallOutgoing:
        return {"call_waiting", 0, 1.0};
    case Sound::Busy:
        return {"busy", 1, 0.3};
    case Sound::EndCall:
        return {"end_call", 1, 1.0};
    case Sound::UserOnline:
        return {"user_online", 1, 1.0};
    case Sound::Error:
        return {"error", 1, 1.0};
    case Sound::MessageIn:
        return {"message", 1, 1.0};
    case Sound::MessageOut:
        return {"otprav", 1, 1.0};
    case Sound::Letter:
        return {"letter", 1, 1.0};
    }
    return {"", 1, 1.0};
}

SoundManager& SoundManager::sharedManager() {
    // Never deleted, so its destructor does not run during static teardown, when other objects may
    // be gone already.
    static SoundManager* manager =
        new SoundManager(platform::UserDefaults::standard(), makeSystemSoundBackend);
    return *manager;
}

SoundManager::SoundManager(platform::UserDefaults& defaults,
                           std::function<std::unique_ptr<SoundBackend>()> backend, QObject* parent)
    : QObject(parent), defaults_(defaults), makeBackend_(std::move(backend)) {}

SoundManager::~SoundManager() {
    *alive_ = false;
}

SoundPlayer* SoundManager::player(Sound sound) {
    if (!made_[sound]) {
        // Marks the attempt, not the success: a sound whose player could not be made stays null
        // and is not tried again.
        made_[sound] = true;
        if (!backend_ && makeBackend_) {
            backend_ = makeBackend_();
        }
        if (backend_) {
            const Spec s = spec(sound);
            players_[sound] = backend_->makePlayer(QString::fromLatin1(s.resource), s.loops, s.volume);
        }
    }
    const auto found = players_.find(sound);
    return found == players_.end() ? nullptr : found->second.get();
}

bool SoundManager::isSoundsEnabled() const {
    return defaults_.boolean(kPrefSoundsKey);
}

bool SoundManager::isSoundEnabledForPref(const QString& key) const {
    return !inBackground() && isSoundsEnabled() && defaults_.boolean(key);
}

bool SoundManager::isVibrationEnabled() const {
    return !inBackground() && defaults_.boolean(kPrefVibroKey);
}

void SoundManager::play(Sound sound) {
    // The switch is read when the sound starts, so a delayed tone obeys a change made during its
    // delay.
    if (!isSoundsEnabled()) {
        return;
    }
    SoundPlayer* p = player(sound);
    // A sound that is still playing goes on; it is not started again.
    if (p && !p->isPlaying()) {
        p->play();
        if (trace_) {
            // Remembered so that stop() reports an end only for a start that was traced, and only
            // once.
            traced_.insert(sound);
            trace_(QString::fromLatin1(spec(sound).resource), true);
        }
    }
}

void SoundManager::stop(Sound sound) {
    // Stopping never depends on the switches: muting during a ring must still end the ring.
    if (trace_ && traced_.erase(sound)) {
        trace_(QString::fromLatin1(spec(sound).resource), false);
    }
    // Looks in the map directly, because player() would make a player just to stop it.
    const auto found = players_.find(sound);
    if (found != players_.end() && found->second && found->second->isPlaying()) {
        found->second->stop();
    }
}

void SoundManager::playLater(Sound sound, std::int64_t delayMs, platform::ScopedDelayedCall& call) {
    // The handle belongs to one tone, so a new request replaces that tone's waiting one and leaves
    // the others alone.
    call = platform::Clock::instance().callAfter(delayMs, this, [this, sound] { play(sound); });
}

void SoundManager::playMessageIncoming() {
    // Vibration has its own setting and comes first, so a message can vibrate with sounds switched
    // off.
    vibrate();
    if (isSoundEnabledForPref(kPrefSoundIncomingKey)) {
        play(Sound::MessageIn);
    }
}

void SoundManager::playMessageOutgoing() {
    if (isSoundEnabledForPref(kPrefSoundOutgoingKey)) {
        play(Sound::MessageOut);
    }
}

void SoundManager::playUserOnline() {
    if (isSoundEnabledForPref(kPrefSoundContactOnlineKey)) {
        play(Sound::UserOnline);
    }
}

void SoundManager::playLetter() {
    if (isSoundEnabledForPref(kPrefSoundNewMailKey)) {
        play(Sound::Letter);
    }
}

void SoundManager::playError() {
    play(Sound::Error);
}

void SoundManager::playCallIncoming() {
    // Must be set before the vibration completes, since vibrationCompleted() repeats only while it
    // is true.
    callVibration_ = true;
    vibrate();
    play(Sound::CallIncoming);
}

void SoundManager::stopCallIncoming() {
    // Both steps are needed: the flag keeps a vibration in progress from scheduling another, and
    // the cancel drops one that is still waiting.
    callVibration_ = false;
    pendingVibration_.cancel();
    stop(Sound::CallIncoming);
}

void SoundManager::playCallOutgoing() {
    playLater(Sound::CallOutgoing, kOutgoingDelayMs, outgoingStart_);
}

void SoundManager::stopCallOutgoing() {
    // A tone that has not started yet must not start after the call ended.
    outgoingStart_.cancel();
    stop(Sound::CallOutgoing);
}

void SoundManager::playCallBusy() {
    playLater(Sound::Busy, kBusyDelayMs, busyStart_);
}

void SoundManager::playCallEnd() {
    playLater(Sound::EndCall, kEndDelayMs, endStart_);
}

void SoundManager::vibrate() {
    if (!isVibrationEnabled()) {
        return;
    }
    // A burst of calls gives one vibration.
    pendingVibration_ = platform::Clock::instance().callAfter(kVibrateDelayMs, this, [this] {
        // Asked again, as the user may have switched vibration off during the delay.
        if (!defaults_.boolean(kPrefVibroKey)) {
            return;
        }
        if (!backend_ && makeBackend_) {
            backend_ = makeBackend_();
        }
        if (backend_) {
            std::weak_ptr<bool> alive = alive_;
            backend_->vibrate([this, alive] {
                if (alive.lock() && *alive.lock()) {
                    vibrationCompleted();
                }
            });
        }
    });
}

void SoundManager::vibrationCompleted() {
    // During a ring this closes a loop: 100 ms delay, the vibration, 1000 ms pause, then vibrate()
    // again. With the system back end's 400 ms that is one round every 1500 ms. Both waits share
    // pendingVibration_, so one cancel ends either.
    if (callVibration_) {
        pendingVibration_ =
            platform::Clock::instance().callAfter(kCallVibrateRepeatMs, this, [this] { vibrate(); });
    }
}

} // namespace services
