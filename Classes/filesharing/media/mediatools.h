// What file sharing asks of video files: a frame for a thumbnail, an MP4 copy of a clip without
// re-encoding, and a player. They live in the media module, loaded on first use, so that a start that
// shows no video loads neither the codec libraries nor Qt Multimedia. Interface only; the module
// implements it, callers reach it through mediatools().
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QtPlugin>
#include <functional>
#include <memory>

class QWidget;

namespace filesharing {

// One playing video. Main thread.
class VideoPlayback {
public:
    virtual ~VideoPlayback() = default;
    virtual QWidget* widget() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // Called when the clip ends (false) or cannot be played (true), and when playing starts or stops.
    std::function<void(bool error)> onFinished;
    std::function<void(bool playing)> onPlayingChanged;
    // The clip has sound that cannot be heard: the machine has no sound output, and the picture plays
    // alone.
    virtual bool isSilent() const = 0;
};

class MediaTools {
public:
    virtual ~MediaTools() = default;
    // The frame at `seconds` (the last one of a shorter clip), turned upright as the track says; null
    // when the file has no decodable video. Any thread.
    virtual QImage frameAt(const QString& path, double seconds) = 0;
    // The clip's length in whole seconds, 0 when unknown. Any thread.
    virtual qint64 durationSeconds(const QString& path) = 0;
    // Copies the streams of `source` into an MP4 file at `target`, without re-encoding. False (and no
    // target left) when the source cannot be read or its codecs do not go into MP4. Any thread.
    virtual bool remuxToMp4(const QString& source, const QString& target, QString* error) = 0;
    // Whether `path` is a clip whose picture can be decoded and goes into MP4 as it is, so that it can be
    // sent; asked before a picked clip becomes a message. Any thread.
    virtual bool canSendAsMp4(const QString& path) = 0;
    // A player of `path` whose widget is a child of `parent`; it starts at once. Main thread.
    virtual std::unique_ptr<VideoPlayback> createPlayer(const QString& path, QWidget* parent) = 0;
};

// The module, loaded on the first call; null (with a warning once) when it cannot be loaded.
MediaTools* mediatools();

} // namespace filesharing

#define TIVRA_MEDIA_TOOLS_IID "ru.korvel.tivra.MediaTools/1"
Q_DECLARE_INTERFACE(filesharing::MediaTools, TIVRA_MEDIA_TOOLS_IID)
