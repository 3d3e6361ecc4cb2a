#include "Classes/services/sounds/soundmanager.h"

#include "Classes/services/sounds/effects/soundeffectsinterface.h"
#include "platform/services/appmodules.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace services {

namespace {

// The sound module, loaded with the first sound; tried once, so a missing module costs one search.
effects::Effects* soundModule() {
    static bool tried = false;
    static effects::Effects* module = nullptr;
    if (!tried) {
        tried = true;
        QString error;
        module = qobject_cast<effects::Effects*>(
            platform::services::loadAppModule(QStringLiteral("tivra_sounds.so"), &error));
        if (!module) {
            qWarning("tivra: sounds are off: %s", qPrintable(error));
        }
    }
    return module;
}

class SystemBackend : public SoundBackend {
public:
    std::unique_ptr<SoundPlayer> makePlayer(const QString& name, int loops, double volume) override {
        if (!QFile::exists(QStringLiteral(":/sounds/") + name + QStringLiteral(".wav"))) {
            return nullptr;
        }
        effects::Effects* module = soundModule();
        if (!module) {
            return nullptr;
        }
        return module->createEffect(QUrl(QStringLiteral("qrc:/sounds/") + name + QStringLiteral(".wav")),
                                    loops, volume);
    }
    void vibrate(std::function<void()> completed) override {
        // The desktop's attention request stands for the phone's vibration: the task bar entry flashes
        // while the window is not in front.
        if (QWidget* window = QApplication::activeWindow()
                                  ? QApplication::activeWindow()
                                  : (QApplication::topLevelWidgets().isEmpty()
                                         ? nullptr
                                         : QApplication::topLevelWidgets().constFirst())) {
            QApplication::alert(window, 400);
        }
        QTimer::singleShot(400, qApp, std::move(completed));
    }
};

} // namespace

std::unique_ptr<SoundBackend> makeSystemSoundBackend() {
    return std::make_unique<SystemBackend>();
}

} // namespace services
