/*
 * Keeps a picture's scale and scroll offset and draws the picture from those two values. ZoomScale
 * does the arithmetic of limits and snapping; ImageScrollView derives the limits from the picture
 * and view sizes, and turns wheel, mouse and keys into a new scale or offset. Offsets pass through
 * clampOffset before they are stored, except the plain zero of a new picture. imageRect gives both
 * the drawing place and the mapping from view points to picture points. Wheel turns, moves and
 * releases it leaves unused are ignored, so a parent can act on them.
 */
#include "Classes/uikit/photos/zoomscrollview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace uikit {

// A maximum below the minimum is raised to it, because std::clamp needs ordered limits: (2, 1)
// becomes 2 to 2. The present scale is then clamped again, so it cannot stay outside the new
// limits.
void ZoomScale::setLimits(double minimum, double maximum) {
    min_ = minimum;
    max_ = std::max(minimum, maximum);
    setZoomScale(scale_);
}

void ZoomScale::setZoomScale(double scale) {
    scale = std::clamp(scale, min_, max_);
    // Snapping removes rounding remains of repeated factors: with a minimum of 0.25, a scale of
    // 0.250004 is stored as exactly 0.25.
    if (std::fabs(scale - min_) < kEpsilon) {
        scale = min_;
    } else if (std::fabs(scale - max_) < kEpsilon) {
        scale = max_;
    }
    scale_ = scale;
}

void ZoomScale::pinchEnded(double factor) {
    setZoomScale(factor * scale_);
}

std::optional<double> ZoomScale::doubleTapTarget(bool zoomIn, bool zoomOut) const {
    if (!zoomIn && !zoomOut) {
        return std::nullopt;
    }
    if (zoomOut && std::fabs(scale_ - min_) > kEpsilon) {
        return min_;
    }
    if (zoomIn && std::fabs(scale_ - max_) > kEpsilon) {
        // Half the maximum serves only while it lies above the minimum; limits 0.6 to 1 give 1,
        // since 0.5 could not be reached.
        return max_ / 2 > min_ ? max_ / 2 : max_;
    }
    return std::nullopt;
}

ImageScrollView::ImageScrollView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageScrollView::setImage(const QImage& image) {
    image_ = image;
    // The limits depend on the new picture, so they must be set before the scale is moved to their
    // minimum.
    setMaxMinZoomScalesForCurrentBounds();
    // A photo always starts fitted, however small its fit scale is.
    zoom_.setZoomScale(zoom_.minimumZoomScale());
    offset_ = {0, 0};
    update();
    Q_EMIT zoomChanged(zoom_.zoomScale());
}

void ImageScrollView::replaceFrame(const QImage& frame) {
    // An equal size means equal limits, so zoom and offset stay valid and no zoomChanged is sent.
    // A frame of another size starts over as a new picture.
    if (frame.size() != image_.size()) {
        setImage(frame);
        return;
    }
    image_ = frame;
    update();
}

void ImageScrollView::setMaxMinZoomScalesForCurrentBounds() {
    // Without a picture or an area there is nothing to divide by, so the scale is held at 1 until
    // a later call finds both.
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        zoom_.setLimits(1, 1);
        return;
    }
    // A 1000 by 2000 picture in a 500 by 500 view gets 0.5 when fitting the width, and 0.25 when
    // the whole of it must fit.
    const double fit = fitsWidth_
                           ? double(width()) / image_.width()
                           : std::min(double(width()) / image_.width(), double(height()) / image_.height());
    if (scaleUp_ && fit > 1.0) {
        // Equal limits switch zooming off: a 400 by 300 picture in an 800 by 800 view stays at 2.
        zoom_.setLimits(fit, fit);
        return;
    }
    zoom_.setLimits(std::min(1.0, fit), 1.0);
}

void ImageScrollView::setFitsWidth(bool fitsWidth) {
    fitsWidth_ = fitsWidth;
    setMaxMinZoomScalesForCurrentBounds();
    // The scale returns to the new minimum, but unlike setImage the offset is only clamped and no
    // zoomChanged is sent.
    zoom_.setZoomScale(zoom_.minimumZoomScale());
    offset_ = clampOffset(offset_);
    update();
}

void ImageScrollView::setScalesSmallerImagesUp(bool scaleUp) {
    scaleUp_ = scaleUp;
    setMaxMinZoomScalesForCurrentBounds();
    zoom_.setZoomScale(zoom_.minimumZoomScale());
    offset_ = clampOffset(offset_);
    update();
}

QPointF ImageScrollView::clampOffset(QPointF o) const {
    const QSizeF content = contentSize();
    // Content 1000 wide in a view 400 wide scrolls from 0 to 600; content that fits has only the
    // offset 0.
    const double maxX = std::max(0.0, content.width() - width());
    const double maxY = std::max(0.0, content.height() - height());
    return {std::clamp(o.x(), 0.0, maxX), std::clamp(o.y(), 0.0, maxY)};
}

void ImageScrollView::setContentOffset(QPointF offset) {
    offset_ = clampOffset(offset);
    update();
}

void ImageScrollView::setZoomScale(double scale, QPointF keepAt) {
    // A negative x, as in the default argument, stands for the middle of the view.
    if (keepAt.x() < 0) {
        keepAt = QPointF(width() / 2.0, height() / 2.0);
    }
    // Taken before the scale changes, because imageRect depends on it. For a 1000 wide picture at
    // 0.4 in a 400 wide view, x 100 is picture point 250; at scale 1 the offset becomes 250 - 100
    // = 150.
    const QRectF before = imageRect();
    const double old = zoom_.zoomScale();
    // The picture point under `keepAt` stays under it.
    const QPointF picturePoint = (keepAt - before.topLeft()) / old;
    zoom_.setZoomScale(scale);
    // Read back because the limits may have altered the requested scale; the offset and the signal
    // must use the real one.
    const double now = zoom_.zoomScale();
    offset_ = clampOffset(picturePoint * now - keepAt);
    update();
    Q_EMIT zoomChanged(now);
}

QRectF ImageScrollView::imageRect() const {
    // Each axis is decided by itself, so a wide picture can scroll sideways while it stays centred
    // vertically.
    const QSizeF content = contentSize();
    // Centred where it is smaller than the view; scrolled by the offset elsewhere.
    const double x = content.width() < width() ? (width() - content.width()) / 2 : -offset_.x();
    const double y = content.height() < height() ? (height() - content.height()) / 2 : -offset_.y();
    return {QPointF(x, y), content};
}

void ImageScrollView::processDoubleTap(QPointF at) {
    if (image_.isNull() || zoom_.minimumZoomScale() == zoom_.maximumZoomScale()) {
        return;
    }
    // Any scale above the minimum goes back to it, and only the minimum leads to the maximum: with
    // limits 0.2 to 1, 0.5 goes to 0.2.
    const double target = zoom_.zoomScale() > zoom_.minimumZoomScale() + ZoomScale::kEpsilon
                              ? zoom_.minimumZoomScale()
                              : zoom_.maximumZoomScale();
    setZoomScale(target, at);
}

void ImageScrollView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (image_.isNull()) {
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(imageRect(), image_);
}

void ImageScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keep the centre; a view at its minimum zoom goes to the new minimum.
    const QRectF before = imageRect();
    const double old = zoom_.zoomScale();
    // Must be decided before the limits are recomputed, since that moves both the minimum and, by
    // clamping, the scale.
    const bool atMinimum = old <= zoom_.minimumZoomScale() + 1.1920929e-7;
    const QPointF centre =
        (QPointF(event->oldSize().width() / 2.0, event->oldSize().height() / 2.0) - before.topLeft()) / old;
    setMaxMinZoomScalesForCurrentBounds();
    // A fitted picture follows the view: 4000 wide, it goes from 0.2 to 0.4 when the view widens
    // from 800 to 1600 and the width decides the fit. A zoomed one keeps its scale as far as the
    // new limits allow.
    zoom_.setZoomScale(atMinimum ? zoom_.minimumZoomScale() : old);
    offset_ = clampOffset(centre * zoom_.zoomScale() - QPointF(width() / 2.0, height() / 2.0));
    update();
}

void ImageScrollView::wheelEvent(QWheelEvent* event) {
    if (!scrollEnabled_) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // A power makes equal turns back and forth cancel out: a delta of 120 gives about 1.2, and
        // -120 about 0.83.
        const double factor = std::pow(1.0015, event->angleDelta().y());
        setZoomScale(zoom_.zoomScale() * factor, event->position());
        event->accept();
        return;
    }
    if (zoom_.zoomScale() > zoom_.minimumZoomScale() + ZoomScale::kEpsilon) {
        setContentOffset(offset_ - QPointF(event->angleDelta().x(), event->angleDelta().y()) / 2);
        event->accept();
        return;
    }
    // At the minimum zoom a plain wheel turn is left to the parent.
    event->ignore();
}

void ImageScrollView::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->position().toPoint();
    pressOffset_ = offset_;
    dragging_ = false;
}

void ImageScrollView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint delta = event->position().toPoint() - pressAt_;
    // More than 4 pixels of travel, x and y added, make a drag. The flag then holds until the next
    // press, so returning to the start does not turn the drag into a tap.
    if (delta.manhattanLength() > 4) {
        dragging_ = true;
    }
    if (dragging_ && scrollEnabled_ && zoom_.zoomScale() > zoom_.minimumZoomScale() + ZoomScale::kEpsilon) {
        // Measured from the press, not from the last move: an offset of 150 at the press and 30
        // pixels to the right give 120.
        setContentOffset(pressOffset_ - QPointF(delta));
    } else {
        event->ignore();
    }
}

void ImageScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) {
        Q_EMIT tapped();
    }
    event->ignore();
}

void ImageScrollView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (scrollEnabled_) {
        processDoubleTap(event->position());
    }
}

void ImageScrollView::keyPressEvent(QKeyEvent* event) {
    if (!scrollEnabled_) {
        QWidget::keyPressEvent(event);
    } else if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
        // Zooms about the middle, and "-" divides by the same 1.25, so 0.5 goes to 0.625 and back
        // unless a limit intervenes.
        setZoomScale(zoom_.zoomScale() * 1.25);
    } else if (event->key() == Qt::Key_Minus) {
        setZoomScale(zoom_.zoomScale() / 1.25);
    } else {
        QWidget::keyPressEvent(event);
    }
}

} // namespace uikit
