// A window that shows a call's video: hand it to a call as a remote or preview renderer and it keeps the
// latest I420 frame as a picture and paints it kept to its proportions, centred on black. Frames
// arrive on the video engine's threads; the window lives and paints on the thread that made it (the
// app's main thread). A screen embeds it with QWidget::createWindowContainer.
#pragma once

#include "voip/voipcall.h"

#include <QImage>
#include <QRasterWindow>

#include <mutex>

namespace voip {

class VideoRenderView : public QRasterWindow, public IVoIP_VideoRender {
public:
    explicit VideoRenderView(QWindow* parent = nullptr);
    ~VideoRenderView() override;

    // The video engine's side: the next frames' size, then each frame (I420 of that size); -1 for a
    // frame of another length.
    int FrameSizeChange(unsigned width, unsigned height, unsigned streams) override;
    int DeliverFrame(const uint8_t* buffer, int size, uint32_t timestamp) override;

    // The latest frame as a picture (null before the first).
    QImage lastFrame() const;
    // Paints the latest frame into a picture of the given size, as the window shows it.
    void render(QImage& target) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable std::mutex lock_;
    int width_ = 0, height_ = 0;
    QImage frame_;
    bool updatePending_ = false;
};

} // namespace voip
