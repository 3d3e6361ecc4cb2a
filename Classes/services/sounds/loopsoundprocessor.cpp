/*
 * Repeats a system sound by starting the next play from the completion of the last. isPlaying_
 * says whether the loop is wanted, playUnderWay_ whether a completion is still due.
 */
#include "Classes/services/sounds/loopsoundprocessor.h"

#include "Classes/services/sounds/soundmanager.h"

namespace services {

namespace {

class BackendSystemSounds : public SystemSounds {
public:
    explicit BackendSystemSounds(SoundBackend& backend) : backend_(backend) {}
    void play(quint32 soundId, std::function<void()> completed) override {
        if (soundId == kVibrateSoundId) {
            backend_.vibrate(std::move(completed));
        }
    }

private:
    SoundBackend& backend_;
};

} // namespace

std::unique_ptr<SystemSounds> systemSoundsOf(SoundBackend& backend) {
    return std::make_unique<BackendSystemSounds>(backend);
}

LoopSoundProcessor::LoopSoundProcessor(quint32 soundId, SystemSounds& sounds)
    : soundId_(soundId), sounds_(sounds) {}

LoopSoundProcessor::~LoopSoundProcessor() {
    *alive_ = false;
}

void LoopSoundProcessor::startSound() {
    isPlaying_ = true;
    // The play under way calls back and goes on from there.
    if (!playUnderWay_) {
        playOnce();
    }
}

void LoopSoundProcessor::stopSound() {
    isPlaying_ = false;
}

void LoopSoundProcessor::onCompleted() {
    playUnderWay_ = false;
    if (isPlaying_) {
        playOnce();
    }
}

void LoopSoundProcessor::playOnce() {
    playUnderWay_ = true;
    sounds_.play(soundId_, [this, alive = std::weak_ptr<bool>(alive_)] {
        // The processor holds the only lasting reference to the flag, so after its end lock gives
        // null and this is not touched.
        if (const auto live = alive.lock(); live && *live) {
            onCompleted();
        }
    });
}

} // namespace services
