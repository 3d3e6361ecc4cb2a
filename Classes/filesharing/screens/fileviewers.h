// The video player of a received or sent file (plays at once; at the end a large play button replays it;
// a clip that cannot be played says so; the bar's back button carries the chat partner's name); photos
// are shown by the picked-photo preview's viewing mode. Files that are neither open nowhere: an
// executable or a desktop entry is never handed to the system. Main thread.
#pragma once

#include "platform/ui/screen.h"

#include <QImage>
#include <QPointF>
#include <memory>

class QLabel;
class QToolButton;

namespace filesharing {

class VideoPlayback;

class VideoPlayerScreen : public platform::ui::Screen {
    Q_OBJECT
public:
    VideoPlayerScreen(const QString& path, const QString& closeTitle, QWidget* parent = nullptr);
    ~VideoPlayerScreen() override;
    bool isReplayShown() const;
    void replay();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finished(bool error);
    std::unique_ptr<VideoPlayback> playback_;
    QToolButton* replay_ = nullptr;
    QLabel* silent_ = nullptr;
    bool errorShown_ = false;
};

// Whether a received file may be given to the system's opener: never a program or a desktop entry.
bool maySystemOpen(const QString& path);

} // namespace filesharing
