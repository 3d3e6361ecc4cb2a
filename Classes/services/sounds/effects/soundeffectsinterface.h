// The contract between the app and its sound module, which plays the app's short WAV sounds through Qt
// Multimedia and is loaded when the first sound is prepared, so that a start without sounds loads
// neither Qt Multimedia nor the audio libraries it brings (the sound server's client and codecs).
// Header only and free of moc, so the module links nothing of the app. Main thread only.
#pragma once

#include <QUrl>
#include <QtPlugin>
#include <memory>

namespace services {

// One prepared sound.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual bool isPlaying() const = 0;
    // From the start.
    virtual void play() = 0;
    virtual void stop() = 0;
};

namespace effects {

class Effects {
public:
    virtual ~Effects() = default;
    // The WAV at `source` (a qrc: or file: URL), played `loops` times (0: without end) at `volume`
    // (0 to 1).
    virtual std::unique_ptr<SoundPlayer> createEffect(const QUrl& source, int loops, double volume) = 0;
};

} // namespace effects

} // namespace services

#define TIVRA_SOUND_EFFECTS_IID "org.tivra.SoundEffects/1"
Q_DECLARE_INTERFACE(services::effects::Effects, TIVRA_SOUND_EFFECTS_IID)
