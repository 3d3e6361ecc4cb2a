// The media module: video frames and MP4 copies through libavformat and libavcodec, and playback through
// Qt Multimedia. Loaded on first use (see mediatools.h).
#pragma once

#include "Classes/filesharing/media/mediatools.h"

#include <QObject>

namespace filesharing {

class MediaToolsPlugin : public QObject, public MediaTools {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TIVRA_MEDIA_TOOLS_IID)
    Q_INTERFACES(filesharing::MediaTools)
public:
    QImage frameAt(const QString& path, double seconds) override;
    qint64 durationSeconds(const QString& path) override;
    bool remuxToMp4(const QString& source, const QString& target, QString* error) override;
    bool canSendAsMp4(const QString& path) override;
    std::unique_ptr<VideoPlayback> createPlayer(const QString& path, QWidget* parent) override;
};

} // namespace filesharing
