#include "Classes/filesharing/media/mediatools.h"

#include "platform/foundation/queues.h"
#include "platform/services/appmodules.h"

#include <QMutex>

namespace filesharing {

MediaTools* mediatools() {
    static QMutex mutex;
    static bool tried = false;
    static MediaTools* tools = nullptr;
    QMutexLocker lock(&mutex);
    if (!tried) {
        tried = true;
        QString error;
        // Qt Multimedia's other back end cannot start here without its plugins.
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        }
        // Qt's plugin loader belongs to the main thread; a worker asking first waits for it.
        const auto load = [&] {
            tools = qobject_cast<MediaTools*>(
                platform::services::loadAppModule(QStringLiteral("tivra_media.so"), &error));
        };
        if (platform::isMainThread()) {
            load();
        } else {
            platform::runOnMainQueueAndWait(load);
        }
        if (!tools) {
            qWarning("tivra: videos cannot be read: %s", qPrintable(error));
        }
    }
    return tools;
}

} // namespace filesharing
