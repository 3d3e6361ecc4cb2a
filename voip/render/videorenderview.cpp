/*
 * Shows the latest decoded I420 frame in a window. Frames are converted and stored under lock_ as
 * they arrive, and a queued call brings the repaint to the window's own thread. FrameSizeChange
 * has to come before the frames of a new size, because DeliverFrame refuses data whose length does
 * not match the current one.
 */
#include "voip/render/videorenderview.h"

#include <libyuv/convert_argb.h>

#include <QMetaObject>
#include <QPainter>
#include <QPointer>

namespace voip {

VideoRenderView::VideoRenderView(QWindow* parent) : QRasterWindow(parent) {}

VideoRenderView::~VideoRenderView() = default;

int VideoRenderView::FrameSizeChange(unsigned width, unsigned height, unsigned) {
    // A refused size leaves the previous one in force. The bound also keeps the size sums in
    // DeliverFrame well within int.
    if (width == 0 || height == 0 || width > 4096 || height > 4096)
        return -1;
    std::lock_guard g(lock_);
    width_ = int(width);
    height_ = int(height);
    return 0;
}

int VideoRenderView::DeliverFrame(const uint8_t* buffer, int size, uint32_t) {
    bool schedule = false;
    {
        std::lock_guard g(lock_);
        // Chroma planes round up for odd sizes: 5x3 has 3x2 planes, so the buffer must hold 15 + 2
        // * 6 = 27 bytes.
        const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
        if (!buffer || width_ == 0 || size != width_ * height_ + 2 * cw * ch)
            return -1;
        // A new image for each frame, so a copy handed out by lastFrame() keeps its pixels.
        QImage image(width_, height_, QImage::Format_RGB32);
        const uint8_t* y = buffer;
        const uint8_t* u = y + width_ * height_;
        const uint8_t* v = u + cw * ch;
        // libyuv's "ARGB" lies in memory as B, G, R, A: Qt's 32-bit RGB on this byte order.
        libyuv::I420ToARGB(y, width_, u, cw, v, cw, image.bits(), int(image.bytesPerLine()), width_, height_);
        frame_ = std::move(image);
        schedule = !updatePending_;
        updatePending_ = true;
    }
    if (schedule) {
        // One repaint at a time is waiting; later frames replace the picture it will show.
        QPointer<VideoRenderView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                {
                    std::lock_guard g(self->lock_);
                    // From here the next frame queues a repaint again. One stored before the paint
                    // is still shown by it, as render() fetches the frame only then.
                    self->updatePending_ = false;
                }
                self->update();
            },
            Qt::QueuedConnection);
    }
    return 0;
}

QImage VideoRenderView::lastFrame() const {
    std::lock_guard g(lock_);
    return frame_;
}

void VideoRenderView::render(QImage& target) const {
    QPainter painter(&target);
    painter.fillRect(target.rect(), Qt::black);
    const QImage frame = lastFrame();
    if (frame.isNull())
        return;
    // For example, 640x480 in a 1280x720 target becomes 960x720, placed 160 pixels from the left
    // with black on both sides.
    QSize size = frame.size().scaled(target.size(), Qt::KeepAspectRatio);
    const QRect place((target.width() - size.width()) / 2, (target.height() - size.height()) / 2,
                      size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(place, frame);
}

void VideoRenderView::paintEvent(QPaintEvent*) {
    // Drawn in physical pixels: a 400x300 window at ratio 2 gets an 800x600 image. The ratio is 1
    // while render() computes its layout and is restored afterwards, so the image covers the
    // window exactly.
    QImage target(size() * devicePixelRatio(), QImage::Format_RGB32);
    target.setDevicePixelRatio(1);
    render(target);
    target.setDevicePixelRatio(devicePixelRatio());
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), target);
}

} // namespace voip
