// Small picture views: one that shows its opaque or its transparent variant, one that keeps its picture
// centred at its top, one that spins (the connecting spinner), and a two-colour gradient. Main thread.
#pragma once

#include <QColor>
#include <QList>
#include <array>

class QPainter;

#include "platform/foundation/clock.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace uikit {

class ImageViewForTableCell : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setOpaqueImage(const QImage& image);
    void setTransparentImage(const QImage& image);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    QImage shownImage() const { return opaque_ ? opaqueImage_ : transparentImage_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage opaqueImage_;
    QImage transparentImage_;
    bool opaque_ = false;
};

class CenteredImageView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    // The image, and the view's size made the image's (in points) when `fitToSize`.
    void setImage(const QImage& image, bool fitToSize);
    void setFitSizeImage(const QImage& image) { setImage(image, true); }
    // Keeps the view's place and gives it its image's size in points (none without an image).
    void fitToImageSize();
    // Centred horizontally at the top; an image wider than the view is clipped on both sides.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

class RotatingImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickMs = 33;
    explicit RotatingImageView(const QImage& image = {}, double cycleSeconds = 0.5,
                               QWidget* parent = nullptr);
    void setImage(const QImage& image);
    double cycleTimeInterval() const { return cycle_; }
    // A value of 0 or less stores 0.5.
    void setCycleTimeInterval(double seconds);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_.isPending(); }
    double angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    QImage image_;
    double cycle_ = 0.5;
    double angle_ = 0;
    platform::ScopedDelayedCall timer_;
};

// An axial shading between two colours: t in [0, 1] gives (1 - t) * colour 1 + t * colour 2 per
// component, the colour components limited to [0, shade].
class MyGradient {
public:
    explicit MyGradient(double shade = 1.0) : shade_(shade) {}
    // Takes the components only from a colour of exactly four (red, green, blue, alpha); anything else
    // keeps the previous colour.
    void setColor1(const QList<double>& rgba);
    void setColor2(const QList<double>& rgba);
    void setColor1(const QColor& colour) { setColor1(componentsOf(colour)); }
    void setColor2(const QColor& colour) { setColor2(componentsOf(colour)); }
    const std::array<double, 4>& color1Components() const { return c1_; }
    const std::array<double, 4>& color2Components() const { return c2_; }
    QColor valueAt(double t) const;
    // Fills `rect` with the shading from `start` to `end`, not extended past either end.
    void fillRect(QPainter& painter, const QRectF& rect, QPointF start, QPointF end) const;
    static QList<double> componentsOf(const QColor& colour);

private:
    double shade_;
    std::array<double, 4> c1_{0, 0, 0, 1};
    std::array<double, 4> c2_{0.8, 0.8, 0.8, 1};
};

// Equal colours draw nothing (the background shows); with shading the two colours are shaded from the
// top (or the left) to the other side; without it a grey-to-white gradient is drawn whatever the colours.
class GradientView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isHorizontal() const { return horizontal_; }
    void setIsHorizontal(bool horizontal);
    void setColours(const QColor& start, const QColor& end);
    QColor startColor() const { return start_; }
    QColor endColor() const { return end_; }
    bool useShading() const { return shading_; }
    void setUseShading(bool shading);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool horizontal_ = false;
    QColor start_ = QColor(0, 0, 0, 0);
    QColor end_ = Qt::black;
    bool shading_ = false;
};

// A dimming layer over `view`: made on first use (black, transparent), faded to `alpha` in 0.2 s; faded
// out and removed by disableShadow. The layer ignores the mouse.
QWidget* shadowView(QWidget* view);
void enableShadowWithAlpha(QWidget* view, double alpha);
void disableShadow(QWidget* view);
// Centres `view` in `other`'s bounds (in view's parent coordinates when other is its parent).
void centerInsideView(QWidget* view, const QWidget* other);
void centerInsideSuperview(QWidget* view);

// Scroll position tests of a vertical list: pulled past the top, or past the bottom of content taller
// than the view.
bool isScrolledOutOfBounds(double offsetY, double topInset, double bottomInset, double contentHeight,
                           double boundsHeight);
bool isContentSizeLessThenBounds(double contentHeight, double boundsHeight);

} // namespace uikit
