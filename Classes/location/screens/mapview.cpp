/*
 * Shows a static map picture with pins, the user's dot and a callout drawn over it, and turns
 * mouse, wheel and key input into moves, zooms and selections. The view state is a centre, a zoom
 * and a temporary drag offset; painting and hit testing both place things through pointFor(), so
 * they agree. A change of centre, zoom or type goes through fetch(), which runs one request at a
 * time and leaves a flag for the answer handlers when another is needed. Until the new picture
 * arrives, the old one is drawn shifted and scaled to the current view.
 */
#include "Classes/location/screens/mapview.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCalloutHeight = 48;
constexpr int kPinHeight = 34;

// Web Mercator projection to pixels of a world that is 256 pixels wide at zoom 0 and doubles with
// each level; y grows southwards. Latitude 0, longitude 0 at zoom 0 gives (128, 128). Clamping the
// sine keeps the logarithm finite at the poles.
QPointF world(LocationCoordinate c, int zoom) {
    const double scale = 256.0 * std::pow(2.0, zoom);
    const double s = std::clamp(std::sin(c.latitude * kPi / 180.0), -0.9999, 0.9999);
    return {(c.longitude + 180.0) / 360.0 * scale, (0.5 - std::log((1 + s) / (1 - s)) / (4 * kPi)) * scale};
}

// Inverse of world() for the same zoom; pixels taken at one zoom mean another place at a different
// one.
LocationCoordinate unworld(QPointF p, int zoom) {
    const double scale = 256.0 * std::pow(2.0, zoom);
    const double lng = p.x() / scale * 360.0 - 180.0;
    const double n = kPi - 2.0 * kPi * p.y() / scale;
    const double lat = 180.0 / kPi * std::atan(0.5 * (std::exp(n) - std::exp(-n)));
    return {lat, lng};
}

QColor pinColour(const QString& name) {
    if (name == QLatin1String("red")) {
        return QColor(0xD7, 0x3A, 0x31);
    }
    if (name == QLatin1String("green")) {
        return QColor(0x5E, 0xA6, 0x37);
    }
    // Any other name, the empty one included, gives blue.
    return QColor(0x2F, 0x5F, 0xA8);
}

} // namespace

MCMapView::MCMapView(QWidget* parent)
    : QWidget(parent), service_(std::make_unique<MCLocationGoogleMapsService>()) {
    setObjectName(QStringLiteral("mapView"));
    setAccessibleName(uikit::loc(QStringLiteral("Map")));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    service_->setIsFilePersistent(false);
    service_->setShouldCacheFileInMemory(true);
}

MCMapView::~MCMapView() {
    // The service was handed this view as the receiver of its answers, so it is told to let go
    // before the members are destroyed.
    service_->freeDataBeforeDestroy();
}

// The zoom is clamped here, so callers may pass zoom_ + 1 or a computed value without checking the
// range.
void MCMapView::setCenter(LocationCoordinate center, int zoom) {
    center_ = center;
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    fetch();
    update();
}

// Picks the largest whole zoom at which `metres` still fits the shorter side. On the equator with
// a side of 640 and 1000 metres, log2(156543 * 640 / 1000) is about 16.6, so zoom 16, where 640
// pixels span about 1529 metres; zoom 17 would span only 764. The lower bounds of 64 pixels and 1
// metre keep the logarithm and the division valid before layout or for a zero distance.
void MCMapView::showRegion(LocationCoordinate center, double metres) {
    const int side = std::max(64, std::min(width(), height()));
    const double metresPerPixelAtZero = 156543.03392 * std::cos(center.latitude * kPi / 180.0);
    const int zoom = int(std::floor(std::log2(metresPerPixelAtZero * side / std::max(metres, 1.0))));
    setCenter(center, zoom);
}

void MCMapView::setMapType(MapType type) {
    if (type == type_) {
        return;
    }
    type_ = type;
    // If a request is already running, this only sets pendingFetch_. The answer handler compares
    // just centre and zoom, so that flag is what gets a new type loaded.
    fetch();
}

void MCMapView::setAnnotations(const QList<MCLocationAnnotation>& annotations) {
    annotations_ = annotations;
    // The selection is an index into the old list, so it can't outlive it. It is dropped without
    // calling onDeselected.
    selected_.reset();
    update();
}

// An index out of range, such as -1, means "select nothing"; onDeselected then runs only if
// something was selected. Selecting the current index again does call onSelected again.
void MCMapView::selectAnnotation(int index) {
    if (index < 0 || index >= annotations_.size()) {
        if (selected_) {
            selected_.reset();
            if (onDeselected) {
                onDeselected();
            }
        }
        update();
        return;
    }
    selected_ = index;
    update();
    if (onSelected) {
        onSelected(index);
    }
}

void MCMapView::setUserLocation(const std::optional<LocationCoordinate>& location) {
    user_ = location;
    update();
}

void MCMapView::setShowsUserLocation(bool on) {
    showsUser_ = on;
    update();
}

bool MCMapView::isLoading() const {
    return service_->isQuerying() || pendingFetch_;
}

int MCMapView::requestHalvings() const {
    // The service draws at most 640 points a side: a larger view asks for the picture one zoom level
    // out, half as large, and draws it twice as large, so that it still covers the whole view.
    int halvings = 0;
    // With the limit of 640, a view 1500 wide goes to 750 and then 375, so two halvings. The zoom
    // check stops the loop before the picture's zoom would fall below 0.
    while ((width() >> halvings) > kMaxPictureSide || (height() >> halvings) > kMaxPictureSide) {
        if (zoom_ - halvings <= 0) {
            break;
        }
        ++halvings;
    }
    return halvings;
}

QSize MCMapView::requestSize() const {
    const int halvings = requestHalvings();
    const auto side = [&](int length) {
        // Rounds up so that the enlarged picture is not narrower than the view: 1501 with two
        // halvings asks for 376, and 376 * 4 = 1504. The clamp still holds the upper limit when
        // halving stopped early at zoom 0.
        return std::clamp((length + (1 << halvings) - 1) >> halvings, 64, kMaxPictureSide);
    };
    return QSize(side(width()), side(height()));
}

void MCMapView::fetch() {
    // A hidden view without a real size would ask for a useless picture; resizeEvent() fetches
    // once there is a size.
    if (!isVisible() && width() < 64) {
        pendingFetch_ = true;
        return;
    }
    // Many quick moves while a request runs collapse into one later fetch, which uses whatever
    // centre and zoom are current by then.
    if (service_->isQuerying()) {
        pendingFetch_ = true;
        return;
    }
    pendingFetch_ = false;
    failed_ = false;
    // Remembers what was asked, because the view may move before the answer comes. requestedZoom_
    // is compared with the view's zoom, while requestedPictureZoom_, lower by the halvings, is the
    // one the picture is scaled from.
    requestedCenter_ = center_;
    requestedZoom_ = zoom_;
    const QString type = type_ == MapType::Satellite ? QStringLiteral("satellite")
                         : type_ == MapType::Hybrid  ? QStringLiteral("hybrid")
                                                     : QString();
    requestedPictureZoom_ = zoom_ - requestHalvings();
    const LocStatus status =
        service_->getStaticMap(center_, QSizeF(requestSize()), requestedPictureZoom_, QString(), type, this);
    if (status != LocStatus::Done) {
        failed_ = true;
        update();
    }
}

void MCMapView::onGMResponseImage(const QImage& image) {
    picture_ = image;
    pictureQuery_ = image.text(QStringLiteral("tivra-query"));
    // The picture is tied to the place it was requested for, not to the current centre, so a late
    // answer is still drawn in the right spot.
    pictureCenter_ = requestedCenter_;
    pictureZoom_ = requestedPictureZoom_;
    failed_ = false;
    // The view has changed since the request, so ask again; the exact comparison works because the
    // requested values are plain copies.
    if (pendingFetch_ || requestedCenter_.latitude != center_.latitude ||
        requestedCenter_.longitude != center_.longitude || requestedZoom_ != zoom_) {
        fetch();
    }
    update();
}

// A failed request is repeated only if another fetch was waiting. Otherwise the previous picture
// stays, with the error text over it.
void MCMapView::onGMError(const LocationError&) {
    failed_ = true;
    if (pendingFetch_) {
        fetch();
    }
    update();
}

// Widget position of a coordinate. drag_ is included, so picture, pins and callout follow the
// mouse together while center_ stays unchanged.
QPointF MCMapView::pointFor(LocationCoordinate c) const {
    return world(c, zoom_) - world(center_, zoom_) + QPointF(width() / 2.0, height() / 2.0) + drag_;
}

LocationCoordinate MCMapView::coordinateAt(QPointF point) const {
    return unworld(world(center_, zoom_) + point - QPointF(width() / 2.0, height() / 2.0) - drag_, zoom_);
}

// Empty when nothing is selected, which the button rectangles, painting and clicks rely on before
// they use selected_.
QRect MCMapView::calloutRect() const {
    if (!selected_ || *selected_ >= annotations_.size()) {
        return {};
    }
    const MCLocationAnnotation& a = annotations_[*selected_];
    const QPointF tip = pointFor(a.coordinate);
    const QFont bold = platform::ui::Style::makeFont(14, QFont::Bold);
    const QFont small = platform::ui::Style::makeFont(12);
    const int textWidth = std::max(QFontMetrics(bold).horizontalAdvance(a.title),
                                   QFontMetrics(small).horizontalAdvance(a.subtitle));
    // Leaves 44 pixels on each side for the buttons and 24 for padding: a text of 100 gives 212.
    // Both upper bounds go through std::max because std::clamp needs its low limit not to exceed
    // the high one in a very narrow view.
    const int w = std::clamp(textWidth + 2 * 44 + 24, 140, std::max(140, width() - 16));
    const int x = std::clamp(int(tip.x()) - w / 2, 8, std::max(8, width() - w - 8));
    // Above the pin, or below it when the pin stands too close to the top.
    const int above = int(tip.y()) - kPinHeight - kCalloutHeight - 8;
    // A tip at y = 200 puts the box at 110; a tip at y = 90 would put it at 0, so it goes below,
    // at 100.
    return QRect(x, above >= 4 ? above : int(tip.y()) + 10, w, kCalloutHeight);
}

QRect MCMapView::calloutLeftButton() const {
    const QRect r = calloutRect();
    // Without an icon there is no left button: the empty rectangle contains no point, so a click
    // there counts as one on the box.
    if (r.isEmpty() || leftIcon_.isEmpty()) {
        return {};
    }
    return QRect(r.left() + 6, r.top() + 8, 32, 32);
}

QRect MCMapView::calloutRightButton() const {
    const QRect r = calloutRect();
    // QRect::right() is the last pixel inside, so 37 leaves the same 6 pixel margin as on the
    // left.
    return r.isEmpty() ? QRect() : QRect(r.right() - 37, r.top() + 8, 32, 32);
}

void MCMapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xEE, 0xEA, 0xE2));
    if (!picture_.isNull()) {
        // Covers both the halvings and a zoom change since the request: a picture made at zoom 8
        // is drawn four times as large in a view at zoom 10.
        const double scale = std::pow(2.0, zoom_ - pictureZoom_);
        const QPointF c = pointFor(pictureCenter_);
        const QSizeF size = QSizeF(picture_.size()) * scale;
        p.drawImage(QRectF(c - QPointF(size.width() / 2, size.height() / 2), size), picture_);
    }
    if (picture_.isNull() || failed_) {
        p.setPen(platform::ui::Style::current().color(platform::ui::StyleColor::SecondaryText));
        p.setFont(platform::ui::Style::makeFont(14));
        const QString text = failed_ ? uikit::loc(QStringLiteral("The map could not be loaded"))
                                     : uikit::loc(QStringLiteral("Loading map..."));
        // Without a picture the text is centred in the whole view; with one, it takes a strip at
        // the bottom so the map stays readable.
        const QRect box = picture_.isNull() ? rect() : QRect(0, height() - 30, width(), 24);
        if (!picture_.isNull()) {
            p.fillRect(box, QColor(255, 255, 255, 200));
        }
        p.drawText(box, Qt::AlignCenter, text);
    }
    if (showsUser_ && user_) {
        const QPointF u = pointFor(*user_);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5F, 0x96, 0xF2, 60));
        p.drawEllipse(u, 16, 16);
        p.setBrush(Qt::white);
        p.drawEllipse(u, 8, 8);
        p.setBrush(QColor(0x2F, 0x6F, 0xE0));
        p.drawEllipse(u, 6, 6);
    }
    // Drawn from last to first so that the first annotation ends up on top; click() tests from the
    // first, so overlapping pins select the visible one.
    for (int i = int(annotations_.size()) - 1; i >= 0; --i) {
        const MCLocationAnnotation& a = annotations_[i];
        const QPointF tip = pointFor(a.coordinate);
        const QImage icon =
            a.isMainPin ? uikit::Artwork::image(QStringLiteral("locationIiconShadow"), devicePixelRatioF())
                        : QImage();
        // The artwork stands with its bottom centre on the coordinate, sized in logical pixels.
        // Other pins, and a main pin whose artwork is missing, get the drawn shape below.
        if (!icon.isNull()) {
            const QSizeF s = QSizeF(icon.size()) / icon.devicePixelRatio();
            p.drawImage(QRectF(tip.x() - s.width() / 2, tip.y() - s.height(), s.width(), s.height()), icon);
            continue;
        }
        QPainterPath pin;
        pin.moveTo(tip);
        pin.cubicTo(tip + QPointF(-4, -12), tip + QPointF(-11, -18), tip + QPointF(-11, -25));
        // A negative sweep runs clockwise in Qt, so the arc goes from the left side over the top
        // to the right.
        pin.arcTo(QRectF(tip.x() - 11, tip.y() - kPinHeight, 22, 20), 180, -180);
        pin.cubicTo(tip + QPointF(11, -18), tip + QPointF(4, -12), tip);
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.setBrush(pinColour(a.pinColor));
        p.drawPath(pin);
        p.setBrush(Qt::white);
        p.drawEllipse(tip + QPointF(0, -24), 4, 4);
    }
    const QRect callout = calloutRect();
    if (!callout.isEmpty()) {
        const MCLocationAnnotation& a = annotations_[*selected_];
        QPainterPath box;
        box.addRoundedRect(callout, 8, 8);
        // Works out which side calloutRect() chose, so the arrow points at the pin from there.
        // Above a pin the arrow's base lies 44 pixels over the tip and the box ends at about 42,
        // so they overlap and united() gives one outline.
        const bool below = callout.top() > pointFor(a.coordinate).y();
        const QPointF tip = pointFor(a.coordinate) + QPointF(0, below ? 2 : -kPinHeight - 2);
        const double toBox = below ? 8 : -8;
        QPainterPath arrow;
        arrow.moveTo(tip);
        arrow.lineTo(tip + QPointF(-8, toBox));
        arrow.lineTo(tip + QPointF(8, toBox));
        arrow.closeSubpath();
        p.setPen(QPen(QColor(0, 0, 0, 70), 1));
        p.setBrush(QColor(255, 255, 255, 245));
        p.drawPath(box.united(arrow));
        const QRect left = calloutLeftButton();
        if (!left.isEmpty()) {
            p.drawImage(left, uikit::Artwork::image(leftIcon_, devicePixelRatioF()));
        }
        const QRect right = calloutRightButton();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2F, 0x6F, 0xE0));
        p.drawEllipse(right.adjusted(5, 5, -5, -5));
        p.setPen(QPen(Qt::white, 2.5));
        const QPointF m = right.center();
        p.drawLine(m + QPointF(-3, -6), m + QPointF(3, 0));
        p.drawLine(m + QPointF(3, 0), m + QPointF(-3, 6));
        const int textLeft = callout.left() + (left.isEmpty() ? 12 : 44);
        const QRect textRect(textLeft, callout.top() + 5, right.left() - textLeft - 6, callout.height() - 10);
        p.setPen(platform::ui::Style::current().color(platform::ui::StyleColor::PrimaryText));
        const QFont bold = platform::ui::Style::makeFont(14, QFont::Bold);
        p.setFont(bold);
        const int titleHeight = a.subtitle.isEmpty() ? textRect.height() : textRect.height() / 2;
        p.drawText(QRect(textRect.left(), textRect.top(), textRect.width(), titleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(bold).elidedText(a.title, Qt::ElideRight, textRect.width()));
        if (!a.subtitle.isEmpty()) {
            const QFont small = platform::ui::Style::makeFont(12);
            p.setFont(small);
            p.setPen(platform::ui::Style::current().color(platform::ui::StyleColor::SecondaryText));
            p.drawText(QRect(textRect.left(), textRect.top() + titleHeight, textRect.width(),
                             textRect.height() - titleHeight),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(small).elidedText(a.subtitle, Qt::ElideRight, textRect.width()));
        }
    }
}

void MCMapView::resizeEvent(QResizeEvent*) {
    // A resize that still needs a picture of the same size keeps the current one.
    if (picture_.isNull() || picture_.size() != requestSize()) {
        fetch();
    }
}

void MCMapView::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->position();
    dragging_ = false;
    setFocus(Qt::MouseFocusReason);
}

void MCMapView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF delta = event->position() - pressAt_;
    // Moves under 5 pixels still count as a click, so a slightly shaky press can select a pin.
    // Once dragging has begun, coming back near the start doesn't end it.
    if (!dragging_ && delta.manhattanLength() < 5) {
        return;
    }
    dragging_ = true;
    drag_ = delta;
    update();
}

void MCMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPointF delta = drag_;
        // Cleared before pan() moves the centre by the same distance; otherwise pointFor() would
        // count the shift twice.
        drag_ = {};
        dragging_ = false;
        pan(delta);
        return;
    }
    click(event->position());
}

// `delta` is how far the map's content moves, so the centre goes the opposite way: a positive x
// shows more of the west. That is why the Left key passes a positive step.
void MCMapView::pan(QPointF delta) {
    center_ = unworld(world(center_, zoom_) - delta, zoom_);
    fetch();
    update();
}

void MCMapView::click(QPointF point) {
    // Tested from the top layer down: buttons, then the box, then pins, since the callout can
    // cover pins. A hit on a button implies a valid selected_.
    if (calloutLeftButton().contains(point.toPoint())) {
        if (onCalloutLeft) {
            onCalloutLeft(*selected_);
        }
        return;
    }
    if (calloutRightButton().contains(point.toPoint())) {
        if (onCalloutRight) {
            onCalloutRight(*selected_);
        }
        return;
    }
    // A click on the box beside the buttons is swallowed, so it neither closes the callout nor
    // selects a pin behind it.
    if (calloutRect().contains(point.toPoint())) {
        return;
    }
    for (int i = 0; i < annotations_.size(); ++i) {
        const QPointF tip = pointFor(annotations_[i].coordinate);
        // The hit area is the drawn pin, 22 by 34 pixels, with 2 more on each side.
        if (QRectF(tip.x() - 13, tip.y() - kPinHeight - 2, 26, kPinHeight + 4).contains(point)) {
            selectAnnotation(i);
            return;
        }
    }
    selectAnnotation(-1);
}

void MCMapView::wheelEvent(QWheelEvent* event) {
    // One usual wheel notch is 120 units, hence one zoom level.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) {
        setCenter(center_, zoom_ + steps);
    }
    // Accepted even at the zoom limits, so that a parent widget doesn't scroll instead.
    event->accept();
}

bool MCMapView::event(QEvent* event) {
    // An open callout takes Esc before the window's "back" does.
    if (event->type() == QEvent::ShortcutOverride && selected_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver Esc as an ordinary key press, which
        // keyPressEvent() uses to close the callout.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void MCMapView::keyPressEvent(QKeyEvent* event) {
    const double step = std::min(width(), height()) / 4.0;
    switch (event->key()) {
    case Qt::Key_Left:
        pan({step, 0});
        break;
    case Qt::Key_Right:
        pan({-step, 0});
        break;
    case Qt::Key_Up:
        pan({0, step});
        break;
    case Qt::Key_Down:
        pan({0, -step});
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setCenter(center_, zoom_ + 1);
        break;
    case Qt::Key_Minus:
        setCenter(center_, zoom_ - 1);
        break;
    case Qt::Key_Escape:
        // Esc first closes an open callout; otherwise it goes back as everywhere.
        if (selected_) {
            selectAnnotation(-1);
            break;
        }
        // An ignored key event travels on to the parent widget; returning here skips the accept()
        // at the end.
        event->ignore();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
