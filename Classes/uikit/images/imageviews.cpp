#include "Classes/uikit/images/imageviews.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QtMath>

namespace uikit {

void ImageViewForTableCell::setOpaqueImage(const QImage& image) {
    opaqueImage_ = image;
    update();
}

void ImageViewForTableCell::setTransparentImage(const QImage& image) {
    transparentImage_ = image;
    update();
}

void ImageViewForTableCell::setOpaque(bool opaque) {
    if (opaque == opaque_) {
        return;
    }
    opaque_ = opaque;
    update();
}

void ImageViewForTableCell::paintEvent(QPaintEvent*) {
    const QImage image = shownImage();
    if (!image.isNull()) {
        QPainter p(this);
        p.drawImage(QPointF(0, 0), image);
    }
}

void CenteredImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

QRectF CenteredImageView::imageRect() const {
    const QSizeF s = image_.deviceIndependentSize();
    return {(width() - s.width()) * 0.5, 0, s.width(), s.height()};
}

void CenteredImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    p.drawImage(imageRect(), image_);
}

RotatingImageView::RotatingImageView(const QImage& image, double cycleSeconds, QWidget* parent)
    : QWidget(parent) {
    setCycleTimeInterval(cycleSeconds);
    setImage(image);
}

void RotatingImageView::setImage(const QImage& image) {
    image_ = image;
    if (!image.isNull()) {
        resize(image.deviceIndependentSize().toSize());
    }
    update();
}

void RotatingImageView::setCycleTimeInterval(double seconds) {
    cycle_ = seconds > 0 ? seconds : 0.5;
}

void RotatingImageView::startAnimating() {
    stopAnimating();
    tick();
}

void RotatingImageView::stopAnimating() {
    timer_.cancel();
}

// Thirty ticks a second, each turning by pi/30 over the cycle time: half a turn per cycle.
void RotatingImageView::tick() {
    QPointer<RotatingImageView> self(this);
    timer_ = platform::Clock::instance().callAfter(kTickMs, this, [self] {
        if (!self) {
            return;
        }
        if (!self->image_.isNull()) {
            self->angle_ = std::fmod(self->angle_ + (M_PI / 30) / self->cycle_, 2 * M_PI);
            self->update();
        }
        self->tick();
    });
}

void RotatingImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(qRadiansToDegrees(angle_));
    const QSizeF s = image_.deviceIndependentSize();
    p.drawImage(QPointF(-s.width() / 2, -s.height() / 2), image_);
}

void GradientView::setIsHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    update();
}

void GradientView::setColours(const QColor& start, const QColor& end) {
    start_ = start;
    end_ = end;
    update();
}

void GradientView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, horizontal_ ? width() : 0, horizontal_ ? 0 : height());
    g.setColorAt(0, start_);
    g.setColorAt(1, end_);
    p.fillRect(rect(), g);
}

} // namespace uikit
