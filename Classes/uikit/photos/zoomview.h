// A scroll view that zooms its content by a cumulative scale kept within real limits: a pinch (Ctrl and
// the wheel) zooms about the pointer, a double click zooms in to half the maximum around it or back out
// to the minimum, and a program may zoom about a point. The content is resized to its natural size times
// the scale and paints itself at that size. When a pinch has settled (0.1 s after the last scroll), and
// after every programmatic zoom, the delegate hears the final scale. The delegate names the view to zoom
// (none: no zoom at all) and may claim mouse sequences. Main thread only.
#pragma once

#include "Classes/uikit/photos/zoomscrollview.h"
#include "platform/foundation/clock.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <optional>

class QMouseEvent;

namespace uikit {

class ZoomScrollView;

class ZoomScrollViewDelegate {
public:
    virtual ~ZoomScrollViewDelegate() = default;
    // The view to zoom; null (the default) allows no zoom.
    virtual QWidget* viewForZooming(ZoomScrollView&) { return nullptr; }
    virtual void didEndZooming(ZoomScrollView&, QWidget* view, double scale) {
        Q_UNUSED(view);
        Q_UNUSED(scale);
    }
    virtual void didScroll(ZoomScrollView&) {}
    // Each answer claims (true) or leaves (false) the mouse sequence; nothing means "not asked".
    virtual std::optional<bool> touchesBegan(ZoomScrollView&, QMouseEvent*) { return std::nullopt; }
    virtual std::optional<bool> touchesMoved(ZoomScrollView&, QMouseEvent*) { return std::nullopt; }
    virtual std::optional<bool> touchesEnded(ZoomScrollView&, QMouseEvent*) { return std::nullopt; }
    virtual std::optional<bool> touchesCancelled(ZoomScrollView&, QMouseEvent*) { return std::nullopt; }
};

class ZoomScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 100;
    static constexpr int kAnimationMs = 200;

    explicit ZoomScrollView(QWidget* parent = nullptr);
    // The content and its size at scale 1.
    void setContentWidget(QWidget* content, QSize naturalSize);
    QSize naturalSize() const { return natural_; }

    void setZoomDelegate(ZoomScrollViewDelegate* delegate) { delegate_ = delegate; }
    ZoomScrollViewDelegate* zoomDelegate() const { return delegate_; }

    double zoomScale() const { return zoom_.zoomScale(); }
    double minimumZoomScale() const { return zoom_.minimumZoomScale(); }
    double maximumZoomScale() const { return zoom_.maximumZoomScale(); }
    void setMinimumZoomScale(double scale);
    void setMaximumZoomScale(double scale);
    // What one gesture may still do, relative to the present scale.
    double gestureMinimum() const { return zoom_.platformMinimum(); }
    double gestureMaximum() const { return zoom_.platformMaximum(); }

    // Zooms about the middle of the view.
    void setZoomScale(double scale, bool animated = false);
    // Zooms about `centre` (in content coordinates).
    void setZoomScale(double scale, QPointF centre, bool animated);
    void zoomOut(bool animated);
    // A pinch that ended at `factor` times the scale it started from, about `at` (view coordinates).
    void pinchEnded(double factor, QPointF at);
    bool isSettling() const { return settle_.isPending(); }

    bool zoomInOnDoubleTap = false;
    bool zoomOutOnDoubleTap = false;
    // True when the double click was used (also when it changed nothing).
    bool handleDoubleTap(QPointF at);
    bool ignoresSubsequentTouches() const { return ignore_; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // "+" and "-" zoom about the middle like a pinch, "0" goes back to the minimum.
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // After the zoom scroll view's own handling; the touchable subclass reports the sequence.
    virtual void afterMouse(QEvent::Type type, QMouseEvent* event) {
        Q_UNUSED(type);
        Q_UNUSED(event);
    }

private:
    void applyScale(QPointF keepContent, QPointF atView);
    void settled();
    QWidget* zoomView();
    ZoomScale zoom_;
    QSize natural_;
    ZoomScrollViewDelegate* delegate_ = nullptr;
    platform::ScopedDelayedCall settle_;
    bool ignore_ = false;
    bool dragging_ = false;
    QPoint dragFrom_;
};

// A zoom scroll view that also tells its owner of every mouse sequence on it.
class TouchableScrollView : public ZoomScrollView {
    Q_OBJECT
public:
    using ZoomScrollView::ZoomScrollView;

Q_SIGNALS:
    void touchesBegan(QPointF at, int clickCount);
    void touchesMoved(QPointF at);
    void touchesEnded(QPointF at);

protected:
    void afterMouse(QEvent::Type type, QMouseEvent* event) override;
};

} // namespace uikit
