/*
 * Wraps Qt's QSoundEffect as the app's SoundPlayer, one effect object for each prepared sound.
 */
#include "Classes/services/sounds/effects/soundeffectsplugin.h"

#include <QSoundEffect>

namespace services::effects {

namespace {

class SoundEffect : public SoundPlayer {
public:
    SoundEffect(const QUrl& source, int loops, double volume) {
        effect_.setSource(source);
        // Qt plays a loop count of 0 once, so the interface's 0 must become Infinite; 3 stays 3.
        effect_.setLoopCount(loops == 0 ? int(QSoundEffect::Infinite) : loops);
        effect_.setVolume(float(volume));
    }
    bool isPlaying() const override { return effect_.isPlaying(); }
    void play() override { effect_.play(); }
    void stop() override { effect_.stop(); }

private:
    QSoundEffect effect_;
};

} // namespace

std::unique_ptr<SoundPlayer> SoundEffectsPlugin::createEffect(const QUrl& source, int loops, double volume) {
    return std::make_unique<SoundEffect>(source, loops, volume);
}

} // namespace services::effects
