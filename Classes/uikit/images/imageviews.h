// Small picture views: one that shows its opaque or its transparent variant, one that keeps its picture
// centred at its top, one that spins (the connecting spinner), and a two-colour gradient. Main thread.
#pragma once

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

class GradientView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isHorizontal() const { return horizontal_; }
    void setIsHorizontal(bool horizontal);
    void setColours(const QColor& start, const QColor& end);
    QColor startColor() const { return start_; }
    QColor endColor() const { return end_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool horizontal_ = false;
    QColor start_ = QColor(0, 0, 0, 0);
    QColor end_ = Qt::black;
};

} // namespace uikit
