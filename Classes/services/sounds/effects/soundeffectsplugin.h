// The sound module: the app's sounds as Qt Multimedia sound effects. Main thread only.
#pragma once

#include "Classes/services/sounds/effects/soundeffectsinterface.h"

#include <QObject>

namespace services::effects {

class SoundEffectsPlugin : public QObject, public Effects {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TIVRA_SOUND_EFFECTS_IID)
    Q_INTERFACES(services::effects::Effects)
public:
    std::unique_ptr<SoundPlayer> createEffect(const QUrl& source, int loops, double volume) override;
};

} // namespace services::effects
