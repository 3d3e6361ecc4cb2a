/*
 * The widgets here store what a setter gives them and call update(); paintEvent then draws from
 * that stored state alone. The rotating view also changes its own state, through a delayed call
 * that re-arms itself until it is cancelled. GradientView hands its two colours to MyGradient only
 * when shading is on. The shadow functions keep no pointer to their layer and find it again by
 * object name among the view's children, and the last functions are plain geometry tests.
 */
#include "Classes/uikit/images/imageviews.h"
#include "platform/ui/animation.h"
#include <QPaintEvent>
#include <QPainterPath>
#include <algorithm>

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

void CenteredImageView::setImage(const QImage& image, bool fitToSize) {
    setImage(image);
    if (fitToSize) {
        fitToImageSize();
    }
}

void CenteredImageView::fitToImageSize() {
    // Uses points, not pixels: an 80 x 40 pixel image with a device pixel ratio of 2 makes the
    // view 40 x 20.
    resize(image_.isNull() ? QSize() : image_.deviceIndependentSize().toSize());
}

QRectF CenteredImageView::imageRect() const {
    const QSizeF s = image_.deviceIndependentSize();
    // The x offset may be negative: a 140 point image in a 100 point view starts at -20 and loses
    // 20 on each side.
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
    // Keeps cycle_ above zero, since tick() divides by it.
    cycle_ = seconds > 0 ? seconds : 0.5;
}

// Turns nothing itself: tick() arms the timer and the first step comes kTickMs later. The angle is
// kept across a stop, so the picture goes on from where it stood.
void RotatingImageView::startAnimating() {
    stopAnimating();
    tick();
}

void RotatingImageView::stopAnimating() {
    timer_.cancel();
}

// Thirty ticks a second, each turning by pi/30 over the cycle time: half a turn per cycle.
void RotatingImageView::tick() {
    // Each call fires once and arms the next, so cancelling timer_ ends the chain. The guard
    // covers a view deleted before the call runs.
    QPointer<RotatingImageView> self(this);
    timer_ = platform::Clock::instance().callAfter(kTickMs, this, [self] {
        if (!self) {
            return;
        }
        // Without an image the chain still runs, so a picture set later spins without another
        // start.
        if (!self->image_.isNull()) {
            // At the default cycle of 0.5 a tick adds pi/15, or 12 degrees, so 30 ticks make a
            // full turn. The remainder keeps the angle below 2 pi.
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
    // The origin moves to the view's centre before the rotation, and the image is drawn from minus
    // half its size, so it turns about its own middle.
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

void GradientView::setUseShading(bool shading) {
    shading_ = shading;
    update();
}

void GradientView::paintEvent(QPaintEvent* event) {
    if (start_ == end_) {
        return;
    }
    QPainter p(this);
    const QPointF end = horizontal_ ? QPointF(width(), 0) : QPointF(0, height());
    if (shading_) {
        MyGradient gradient(1.0);
        gradient.setColor1(start_);
        gradient.setColor2(end_);
        gradient.fillRect(p, event->rect(), QPointF(0, 0), end);
        return;
    }
    QLinearGradient g(QPointF(0, 0), end);
    g.setColorAt(0, QColor::fromRgbF(0.66f, 0.66f, 0.66f, 1));
    g.setColorAt(1, Qt::white);
    g.setSpread(QGradient::PadSpread);
    p.setClipRect(event->rect());
    // Not extended: nothing beyond the end point (the gradient runs over the whole view anyway).
    p.fillRect(QRectF(QPointF(0, 0), horizontal_ ? QSizeF(end.x(), height()) : QSizeF(width(), end.y())), g);
}

QList<double> MyGradient::componentsOf(const QColor& colour) {
    const QColor c = colour.toRgb();
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

void MyGradient::setColor1(const QList<double>& rgba) {
    // The check also protects the copy, which writes into an array of exactly four.
    if (rgba.size() == 4) {
        std::copy(rgba.begin(), rgba.end(), c1_.begin());
    }
}

void MyGradient::setColor2(const QList<double>& rgba) {
    if (rgba.size() == 4) {
        std::copy(rgba.begin(), rgba.end(), c2_.begin());
    }
}

QColor MyGradient::valueAt(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    std::array<double, 4> v{};
    for (int i = 0; i < 4; ++i) {
        v[i] = (1 - t) * c1_[i] + t * c2_[i];
        // Alpha is limited to 1 and not to the shade: with the default colours and a shade of 0.3,
        // t = 0.5 gives 0.4 per colour component, cut to 0.3, and alpha stays 1.
        v[i] = std::clamp(v[i], 0.0, i < 3 ? shade_ : 1.0);
    }
    return QColor::fromRgbF(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

void MyGradient::fillRect(QPainter& painter, const QRectF& rect, QPointF start, QPointF end) const {
    QLinearGradient g(start, end);
    // Limiting to the shade can bend the ramp, which two end stops could not show. Seventeen
    // stops, 1/16 apart, follow it closely.
    constexpr int kStops = 16;
    for (int i = 0; i <= kStops; ++i) {
        g.setColorAt(double(i) / kStops, valueAt(double(i) / kStops));
    }
    // setClipRect replaces the caller's clip, so the painter's state is saved here and restored at
    // the end.
    painter.save();
    painter.setClipRect(rect);
    // Axial and not extended: only the band between the two points is painted.
    const QLineF axis(start, end);
    QPainterPath band;
    // A vector at right angles to the axis, long enough to pass any view's edge. From (0, 0) to
    // (0, 50) it is (-100000, 0), so the band covers y from 0 to 50 at full width. Equal points
    // give an empty band and nothing is painted.
    const QPointF normal =
        axis.length() > 0 ? QPointF(-axis.dy(), axis.dx()) / axis.length() * 1e5 : QPointF();
    band.moveTo(start + normal);
    band.lineTo(end + normal);
    band.lineTo(end - normal);
    band.lineTo(start - normal);
    band.closeSubpath();
    painter.fillPath(band, g);
    painter.restore();
}

namespace {
constexpr const char* kShadowName = "shadow";
constexpr int kShadowMs = 200;
} // namespace

QWidget* shadowView(QWidget* view) {
    // Direct children only, so a nested view's own layer is not mistaken for this one's.
    return view ? view->findChild<QWidget*>(QString::fromLatin1(kShadowName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

void enableShadowWithAlpha(QWidget* view, double alpha) {
    if (!view) {
        return;
    }
    QWidget* shadow = shadowView(view);
    if (!shadow) {
        shadow = new QWidget(view);
        shadow->setObjectName(QString::fromLatin1(kShadowName));
        shadow->setAttribute(Qt::WA_TransparentForMouseEvents);
        shadow->setAutoFillBackground(true);
        QPalette p = shadow->palette();
        p.setColor(QPalette::Window, Qt::black);
        shadow->setPalette(p);
        // It reaches far below the view, as the list under it may be pulled up.
        shadow->setGeometry(0, 0, view->width(), view->height() + 1024);
        // Made transparent before it is shown, so the black layer does not flash at full strength
        // before the fade.
        platform::ui::Animator::setOpacity(shadow, 0);
        shadow->show();
    }
    // Raised on each call, to cover children added since the layer was made.
    shadow->raise();
    platform::ui::AnimationOptions options;
    options.durationMs = kShadowMs;
    platform::ui::Animator::opacity(shadow, alpha, options);
}

void disableShadow(QWidget* view) {
    QWidget* shadow = shadowView(view);
    if (!shadow) {
        return;
    }
    platform::ui::AnimationOptions options;
    options.durationMs = kShadowMs;
    QPointer<QWidget> guard(shadow);
    platform::ui::Animator::opacity(shadow, 0, options, [guard](bool finished) {
        // A layer that is being faded in again must survive, so it is removed only if this fade
        // ran to its end and the opacity is still 0.
        if (finished && guard && platform::ui::Animator::opacityOf(guard) == 0) {
            // deleteLater() leaves the widget a child until the event loop runs. Without its name,
            // shadowView() no longer finds it and a new enable makes a fresh layer.
            guard->setObjectName(QString());
            guard->deleteLater();
        }
    });
}

void centerInsideView(QWidget* view, const QWidget* other) {
    if (!view || !other) {
        return;
    }
    QRect r = view->geometry();
    // move() takes the parent's coordinates. The parent's own rect() starts at (0, 0) there; any
    // other widget's geometry() fits only if it shares view's parent.
    r.moveCenter(other == view->parentWidget() ? other->rect().center() : other->geometry().center());
    view->move(r.topLeft());
}

void centerInsideSuperview(QWidget* view) {
    if (view) {
        centerInsideView(view, view->parentWidget());
    }
}

bool isScrolledOutOfBounds(double offsetY, double topInset, double bottomInset, double contentHeight,
                           double boundsHeight) {
    if (offsetY < 0) {
        return true;
    }
    const double full = topInset + contentHeight + bottomInset;
    // With insets 10 and 20, content 500 and bounds 400, the full height is 530 and the last
    // offset in bounds is 130. Content that fits is never past the bottom.
    return boundsHeight < full && offsetY > full - boundsHeight;
}

bool isContentSizeLessThenBounds(double contentHeight, double boundsHeight) {
    // Insets are not counted, and equal heights give false.
    return boundsHeight > contentHeight;
}

} // namespace uikit
