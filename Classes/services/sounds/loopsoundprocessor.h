// Repeats one short system sound: each time it has played, it plays once more, until stopped. The app's
// call tones loop in their players instead, so nothing starts one today. Main thread only.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace services {

class SoundBackend;

// Short sounds of the system by id, each played once and reported when over.
class SystemSounds {
public:
    // The vibration, which the desktop shows as the window asking for attention.
    static constexpr quint32 kVibrateSoundId = 4095;

    virtual ~SystemSounds() = default;
    // Plays the sound once. `completed` runs later on the calling thread when it has played; for an id
    // that names no sound nothing plays and `completed` never runs.
    virtual void play(quint32 soundId, std::function<void()> completed) = 0;
};

// The system sounds the sound back end offers: the vibration.
std::unique_ptr<SystemSounds> systemSoundsOf(SoundBackend& backend);

class LoopSoundProcessor {
public:
    // `sounds` must outlive the processor.
    LoopSoundProcessor(quint32 soundId, SystemSounds& sounds);
    ~LoopSoundProcessor();
    LoopSoundProcessor(const LoopSoundProcessor&) = delete;
    LoopSoundProcessor& operator=(const LoopSoundProcessor&) = delete;

    quint32 soundId() const { return soundId_; }
    bool isPlaying() const { return isPlaying_; }

    // Plays the sound now and again after each time it has played. Starting while a play is still under
    // way continues that loop instead of starting a second one beside it.
    void startSound();
    // Ends the loop: the play under way finishes and none follows.
    void stopSound();
    // A play has ended: while playing, the next one starts.
    void onCompleted();

private:
    void playOnce();

    quint32 soundId_;
    SystemSounds& sounds_;
    bool isPlaying_ = false;
    bool playUnderWay_ = false;
    // The completion of a play may come after the processor is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace services
