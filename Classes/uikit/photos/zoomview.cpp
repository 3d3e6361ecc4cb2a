/*
 * Zooms a content widget by resizing it to its natural size times the scale held in ZoomScale,
 * then setting the scroll bars so that a chosen point lands where it should. Wheel and key pinches
 * go through pinchEnded and applyScale, and a timer restarted by further scrolling reports the end
 * to the delegate. Programmatic zooms and double clicks go through setZoomScale, which reports by
 * itself. Mouse events are offered to the delegate first, then drive dragging or double-click
 * zooming, and last reach afterMouse, which TouchableScrollView turns into signals.
 */
#include "Classes/uikit/photos/zoomview.h"

#include "platform/ui/animation.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace uikit {

ZoomScrollView::ZoomScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The content's size is set here from the scale; a resizable scroll area would stretch it to
    // the viewport instead.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
}

void ZoomScrollView::setContentWidget(QWidget* content, QSize naturalSize) {
    natural_ = naturalSize;
    // The scroll area takes ownership of the content and deletes the one it replaces. The present
    // scale carries over: at 0.5, a natural 800 by 600 is shown at 400 by 300.
    setWidget(content);
    if (content) {
        content->resize(naturalSize * zoom_.zoomScale());
    }
}

// Set the minimum before the maximum when changing both. From 1 to 1, asking first for a maximum
// of 0.5 is raised back to 1, while a minimum of 0.2 followed by a maximum of 0.5 gives 0.2 to
// 0.5.
void ZoomScrollView::setMinimumZoomScale(double scale) {
    zoom_.setLimits(scale, zoom_.maximumZoomScale());
}

void ZoomScrollView::setMaximumZoomScale(double scale) {
    zoom_.setLimits(zoom_.minimumZoomScale(), scale);
}

// The answer permits the zoom and is handed to didEndZooming by setZoomScale; what gets resized is
// the scroll area's own content. It is asked again for every zoom.
QWidget* ZoomScrollView::zoomView() {
    return delegate_ ? delegate_->viewForZooming(*this) : nullptr;
}

void ZoomScrollView::applyScale(QPointF keepContent, QPointF atView) {
    QWidget* view = widget();
    if (!view) {
        return;
    }
    // The old scale is measured from the content's real width, because zoom_ already holds the new
    // one.
    const double before = view->width() > 0 ? double(view->width()) / natural_.width() : 1.0;
    // Resizing comes first: the scroll bars' ranges follow the content size, and setValue cuts
    // values to the range.
    view->resize((QSizeF(natural_) * zoom_.zoomScale()).toSize());
    // The content point under `atView` stays there.
    const double k = before > 0 ? zoom_.zoomScale() / before : 1.0;
    // With the scale going from 1 to 1.25, content point 300 shown at view x 100 moves to 375, so
    // the bar goes to 275.
    horizontalScrollBar()->setValue(int(std::lround(keepContent.x() * k - atView.x())));
    verticalScrollBar()->setValue(int(std::lround(keepContent.y() * k - atView.y())));
}

void ZoomScrollView::setZoomScale(double scale, bool animated) {
    const QPointF middle(viewport()->width() / 2.0, viewport()->height() / 2.0);
    // Adding the scroll position turns the view's middle into the content coordinates the other
    // overload takes.
    setZoomScale(scale, middle + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                 animated);
}

void ZoomScrollView::setZoomScale(double scale, QPointF centre, bool animated) {
    QWidget* view = zoomView();
    // When zooming is not allowed, or there is no content, nothing changes and the delegate gets
    // no report.
    if (!view || !widget()) {
        return;
    }
    // Read before the resize below, which can move the scroll bars.
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QSizeF frame = viewport()->size();
    zoom_.setZoomScale(scale);
    const QSizeF size = QSizeF(natural_) * zoom_.zoomScale();
    widget()->resize(size.toSize());
    // The clicked point, taken proportionally into the new content, comes to the middle of the view.
    const double x = std::clamp((centre.x() - offset.x()) * size.width() / frame.width() - frame.width() / 2,
                                0.0, std::max(0.0, size.width() - frame.width()));
    // For a point 100 down in a view 400 high, unscrolled, and content now 1600 high: 100 * 1600 /
    // 400 - 200 = 200, within 0 to 1200. Content lower than the view leaves only 0.
    const double y =
        std::clamp((centre.y() - offset.y()) * size.height() / frame.height() - frame.height() / 2, 0.0,
                   std::max(0.0, size.height() - frame.height()));
    horizontalScrollBar()->setValue(int(std::lround(x)));
    verticalScrollBar()->setValue(int(std::lround(y)));
    // The report may run later, when this view or the content is already gone; the guarded
    // pointers are then null. The delegate and the scale are read when it runs, not now.
    QPointer<ZoomScrollView> self(this);
    QPointer<QWidget> zoomed(view);
    const auto done = [self, zoomed](bool) {
        if (self && self->delegate_) {
            self->delegate_->didEndZooming(*self, zoomed, self->zoomScale());
        }
    };
    // The content already has its final size and position here; animation only puts off the report
    // by kAnimationMs.
    if (animated && !platform::ui::Animator::isInstant()) {
        platform::Clock::instance().callAfter(kAnimationMs, this, [done] { done(true); });
    } else {
        done(true);
    }
}

void ZoomScrollView::zoomOut(bool animated) {
    setZoomScale(zoom_.minimumZoomScale(), animated);
}

void ZoomScrollView::pinchEnded(double factor, QPointF at) {
    if (!zoomView() || !widget()) {
        return;
    }
    // The point under the pointer is taken before anything is resized; applyScale expects it in
    // the old content's coordinates.
    const QPointF content = at + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // One gesture moves only within the real limits.
    factor = std::clamp(factor, zoom_.platformMinimum(), zoom_.platformMaximum());
    zoom_.pinchEnded(factor);
    applyScale(content, at);
    // Each pinch starts the wait anew, so a quick run of wheel steps ends in one report.
    settle_ = platform::Clock::instance().callAfter(kSettleMs, this, [this] { settled(); });
}

void ZoomScrollView::settled() {
    if (delegate_) {
        delegate_->didEndZooming(*this, widget(), zoomScale());
    }
}

void ZoomScrollView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // A bounce after a pinch pushes the settling back.
    if (settle_.isPending()) {
        settle_ = platform::Clock::instance().callAfter(kSettleMs, this, [this] { settled(); });
    }
    // Also reached from the setValue calls of a zoom. As the horizontal bar moves before the
    // vertical one, the delegate can see a position between the two, with the new scale already in
    // place.
    if (delegate_) {
        delegate_->didScroll(*this);
    }
}

bool ZoomScrollView::handleDoubleTap(QPointF at) {
    if (!zoomInOnDoubleTap && !zoomOutOnDoubleTap) {
        return false;
    }
    const QPointF content = at + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Zooming out wins when both are allowed: with limits 1 to 4, a double click at 1 leads to 2,
    // and the next one back to 1.
    if (zoomOutOnDoubleTap && std::fabs(zoomScale() - minimumZoomScale()) > ZoomScale::kEpsilon) {
        setZoomScale(minimumZoomScale(), true);
    } else if (zoomInOnDoubleTap && std::fabs(zoomScale() - maximumZoomScale()) > ZoomScale::kEpsilon) {
        setZoomScale(maximumZoomScale() / 2, content, true);
    }
    return true;
}

void ZoomScrollView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Wheels with finer steps give fractions: 120 is one step and a factor of 1.25, 60 is half
        // a step and about 1.12.
        const double steps = event->angleDelta().y() / 120.0;
        pinchEnded(std::pow(1.25, steps), event->position());
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void ZoomScrollView::keyPressEvent(QKeyEvent* event) {
    const QPointF middle(viewport()->width() / 2.0, viewport()->height() / 2.0);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        pinchEnded(1.25, middle);
        return;
    case Qt::Key_Minus:
        // 0.8 is the inverse of 1.25, so "+" and "-" undo each other within the limits.
        pinchEnded(0.8, middle);
        return;
    case Qt::Key_0:
        zoomOut(false);
        return;
    default:
        QScrollArea::keyPressEvent(event);
    }
}

void ZoomScrollView::mousePressEvent(QMouseEvent* event) {
    if (delegate_) {
        // An answer replaces the previous claim, and no answer leaves it in force: ignore_ is
        // cleared only by a false given here or at a double click.
        if (const auto claimed = delegate_->touchesBegan(*this, event)) {
            ignore_ = *claimed;
        }
    }
    if (!ignore_) {
        dragging_ = event->button() == Qt::LeftButton;
        dragFrom_ = event->position().toPoint();
    }
    afterMouse(QEvent::MouseButtonPress, event);
}

void ZoomScrollView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (delegate_) {
        if (const auto claimed = delegate_->touchesBegan(*this, event)) {
            ignore_ = *claimed;
        }
    }
    if (!ignore_) {
        handleDoubleTap(event->position());
    }
    afterMouse(QEvent::MouseButtonDblClick, event);
}

void ZoomScrollView::mouseMoveEvent(QMouseEvent* event) {
    if (delegate_ && delegate_->touchesMoved(*this, event).value_or(false)) {
        ignore_ = true;
        // Claiming in the middle of a drag ends the drag for the rest of the sequence.
        dragging_ = false;
    }
    if (!ignore_ && dragging_) {
        const QPoint d = event->position().toPoint() - dragFrom_;
        // Each move counts from the last one, so a pointer that went past the end of the range
        // moves the content as soon as it turns back.
        dragFrom_ = event->position().toPoint();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
    }
    afterMouse(QEvent::MouseMove, event);
}

void ZoomScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (delegate_ && delegate_->touchesEnded(*this, event).value_or(false)) {
        ignore_ = true;
    }
    dragging_ = false;
    afterMouse(QEvent::MouseButtonRelease, event);
}

// Runs after the zoom handling, so listeners find the scale and position already updated, and it
// reports claimed sequences too. A double click arrives as began with 1, ended, began with 2,
// ended.
void TouchableScrollView::afterMouse(QEvent::Type type, QMouseEvent* event) {
    const QPointF at = event->position();
    switch (type) {
    case QEvent::MouseButtonPress:
        Q_EMIT touchesBegan(at, 1);
        break;
    case QEvent::MouseButtonDblClick:
        Q_EMIT touchesBegan(at, 2);
        break;
    case QEvent::MouseMove:
        Q_EMIT touchesMoved(at);
        break;
    default:
        Q_EMIT touchesEnded(at);
        break;
    }
}

} // namespace uikit
