/*
 * Plays bundled WAV sounds through QSoundEffect and stands in for vibration with a window alert.
 * The backend makes one player per request, and each player owns its effect.
 */
#include "Classes/shell/sounds/soundmanager.h"

#include <QApplication>
#include <QFile>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace shell {

namespace {

class EffectPlayer : public SoundPlayer {
public:
    EffectPlayer(const QString& name, int loops, double volume) {
        effect_.setSource(QUrl(QStringLiteral("qrc:/sounds/") + name + QStringLiteral(".wav")));
        // A count of 0 means repeat until stop(); other counts pass unchanged.
        effect_.setLoopCount(loops == 0 ? int(QSoundEffect::Infinite) : loops);
        effect_.setVolume(float(volume));
    }
    bool isPlaying() const override { return effect_.isPlaying(); }
    void play() override { effect_.play(); }
    void stop() override { effect_.stop(); }

private:
    QSoundEffect effect_;
};

class SystemBackend : public SoundBackend {
public:
    std::unique_ptr<SoundPlayer> makePlayer(const QString& name, int loops, double volume) override {
        // The same resource as in EffectPlayer, in QFile's ":/" form rather than the "qrc:" URL. A
        // missing sound gives null, not a silent player.
        if (!QFile::exists(QStringLiteral(":/sounds/") + name + QStringLiteral(".wav"))) {
            return nullptr;
        }
        return std::make_unique<EffectPlayer>(name, loops, volume);
    }
    void vibrate(std::function<void()> completed) override {
        // The desktop's attention request stands for the phone's vibration: the task bar entry flashes
        // while the window is not in front.
        if (QWidget* window = QApplication::activeWindow()
                                  ? QApplication::activeWindow()
                                  : (QApplication::topLevelWidgets().isEmpty()
                                         ? nullptr
                                         : QApplication::topLevelWidgets().constFirst())) {
            // Without an active window the first top-level one is used; with none, nothing
            // flashes.
            QApplication::alert(window, 400);
        }
        // Runs after 400 ms, window or not, so callers waiting for completion still continue.
        QTimer::singleShot(400, qApp, std::move(completed));
    }
};

} // namespace

std::unique_ptr<SoundBackend> makeSystemSoundBackend() {
    return std::make_unique<SystemBackend>();
}

} // namespace shell
