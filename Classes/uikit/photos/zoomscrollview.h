// Views that show one picture zoomable: ZoomScale keeps the cumulative scale within real limits, snapping
// to a limit it comes within 0.00001 of, and answers double taps (zoom in to half the maximum around the
// tap, or back out to the minimum); ImageScrollView shows an image between fit-to-bounds and its natural
// size, starting fitted, keeping its centre across resizes; Ctrl+wheel pinches, a drag pans and a double
// click zooms. Main thread only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <optional>

namespace uikit {

class ZoomScale {
public:
    static constexpr double kEpsilon = 0.00001;
    double zoomScale() const { return scale_; }
    double minimumZoomScale() const { return min_; }
    double maximumZoomScale() const { return max_; }
    void setLimits(double minimum, double maximum);
    // Sets the cumulative scale (clamped to the limits, snapped near them).
    void setZoomScale(double scale);
    // A gesture that ended at `factor` times the scale it started from.
    void pinchEnded(double factor);
    // The limits a gesture may move in, relative to the current scale.
    double platformMinimum() const { return min_ / scale_; }
    double platformMaximum() const { return max_ / scale_; }
    // The scale a double tap goes to, or nothing when it does nothing.
    std::optional<double> doubleTapTarget(bool zoomIn = true, bool zoomOut = true) const;

private:
    double scale_ = 1;
    double min_ = 1;
    double max_ = 1;
};

class ImageScrollView : public QWidget {
    Q_OBJECT
public:
    explicit ImageScrollView(QWidget* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    // The next frame of an animation of the same size: shown where the picture is, at its zoom.
    void replaceFrame(const QImage& frame);
    // With it, a picture smaller than the view starts scaled up to fit; without it (the default) it
    // shows at its natural size, centred.
    bool scalesSmallerImagesUp() const { return scaleUp_; }
    void setScalesSmallerImagesUp(bool scaleUp);
    // With it, the picture's smallest scale fits the view's width (a taller one is cut above and below);
    // without it (the default) the whole picture fits.
    void setFitsWidth(bool fitsWidth);
    // Without scrolling the picture stays where its zoom puts it: no drag, wheel or key moves or zooms it
    // (taps are still reported).
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    // Limits for the current size: the maximum is the natural size, the minimum fits the bounds.
    void setMaxMinZoomScalesForCurrentBounds();
    double zoomScale() const { return zoom_.zoomScale(); }
    double minimumZoomScale() const { return zoom_.minimumZoomScale(); }
    double maximumZoomScale() const { return zoom_.maximumZoomScale(); }
    void setZoomScale(double scale, QPointF keepAt = QPointF(-1, -1));
    QPointF contentOffset() const { return offset_; }
    void setContentOffset(QPointF offset);
    QSizeF contentSize() const { return QSizeF(image_.size()) * zoom_.zoomScale(); }
    // Where the picture is drawn in the view.
    QRectF imageRect() const;
    void processDoubleTap(QPointF at);

Q_SIGNALS:
    void zoomChanged(double scale);
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointF clampOffset(QPointF offset) const;
    QImage image_;
    ZoomScale zoom_;
    QPointF offset_;
    QPoint pressAt_;
    QPointF pressOffset_;
    bool dragging_ = false;
    bool scaleUp_ = false;
    bool fitsWidth_ = false;
    bool scrollEnabled_ = true;
};

} // namespace uikit
