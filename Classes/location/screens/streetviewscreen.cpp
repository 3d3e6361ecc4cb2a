/*
 * Holds a coordinate with a heading, pitch and field of view, requests a picture for them and
 * shows the answer. Buttons, drags, the wheel and keys end in the same change methods, which do
 * nothing during a fetch and otherwise step one value, validate it and request again. The answer
 * comes back through the delegate methods, which stop the spinner and fill the label. The service
 * is made by the first request to show a place and dropped when the screen goes away, so a place
 * must be shown before the controls can fetch anything.
 */
#include "Classes/location/screens/streetviewscreen.h"

#include "Classes/location/locationsettings.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/style.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// The corner radius of 20 is half the side of 40 that layoutViews gives these buttons, which makes
// them round; change the two together. The icon is requested for the parent's pixel ratio.
QToolButton* arrowButton(QWidget* parent, const QString& icon, const QString& name,
                         const QString& accessible) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    button->setIcon(uikit::Artwork::icon(icon, parent->devicePixelRatioF()));
    button->setIconSize(QSize(28, 28));
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(0,0,0,110); border: none; border-radius: 20px; }"
                       " QToolButton:pressed { background: rgba(0,0,0,170); }"));
    return button;
}

} // namespace

MCLocationMapStreetViewController::MCLocationMapStreetViewController(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("streetViewScreen"));
    setHidesTabBar(true);
    const MCLocationSettings& s = MCLocationSettings::instance();
    // The second set of values is what restoreFirstView goes back to. Pitch and field of view keep
    // these settings for the life of the screen, while showStreetViewImage replaces the heading.
    heading_ = headingOrg_ = s.GSVHeading;
    pitch_ = pitchOrg_ = s.GSVPitch;
    fov_ = fovOrg_ = s.GSVFov;
}

MCLocationMapStreetViewController::~MCLocationMapStreetViewController() {
    // Covers a screen destroyed while it still holds a service; after viewWillDisappear the
    // pointer is null.
    if (service_) {
        service_->freeDataBeforeDestroy();
    }
}

void MCLocationMapStreetViewController::loadView() {
    setTitle(uikit::loc(QStringLiteral("Street View")));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x24, 0x28));
    setPalette(palette);
    setFocusPolicy(Qt::StrongFocus);
    // Created before the spinner and arrows, so that these later siblings stack above the picture,
    // which fills the whole screen.
    image_ = new QLabel(this);
    image_->setObjectName(QStringLiteral("streetViewImage"));
    image_->setAlignment(Qt::AlignCenter);
    // The label covers the screen, so mouse and wheel input is taken from it in eventFilter; keys
    // reach the screen itself through its focus policy.
    image_->installEventFilter(this);
    image_->setAttribute(Qt::WA_Hover);
    spinner_ = new uikit::RotatingImageView(
        uikit::Artwork::image(QStringLiteral("connecting_spinner"), devicePixelRatioF()), 0.8, this);
    spinner_->setObjectName(QStringLiteral("streetViewSpinner"));
    left_ = arrowButton(this, QStringLiteral("streetview-left"), QStringLiteral("headingLeftButton"),
                        uikit::loc(QStringLiteral("Turn left")));
    right_ = arrowButton(this, QStringLiteral("streetview-right"), QStringLiteral("headingRightButton"),
                         uikit::loc(QStringLiteral("Turn right")));
    up_ = arrowButton(this, QStringLiteral("streetview-up"), QStringLiteral("pitchUpButton"),
                      uikit::loc(QStringLiteral("Look up")));
    down_ = arrowButton(this, QStringLiteral("streetview-down"), QStringLiteral("pitchDownButton"),
                        uikit::loc(QStringLiteral("Look down")));
    // The event is sent before the step is tried, so a click made during a fetch is reported even
    // though the view does not turn.
    connect(left_, &QToolButton::clicked, this, [this] {
        MCLocationGANHelper::sendGANData(QStringLiteral("location street view heading left"));
        changeHeading(false);
    });
    connect(right_, &QToolButton::clicked, this, [this] {
        MCLocationGANHelper::sendGANData(QStringLiteral("location street view heading right"));
        changeHeading(true);
    });
    connect(up_, &QToolButton::clicked, this, [this] {
        MCLocationGANHelper::sendGANData(QStringLiteral("location street view pitch up"));
        changePitch(false);
    });
    connect(down_, &QToolButton::clicked, this, [this] {
        MCLocationGANHelper::sendGANData(QStringLiteral("location street view pitch down"));
        changePitch(true);
    });
    layoutViews();
    // Taken once, at load. Later resizing rescales the picture on show but does not alter the size
    // that is requested.
    previewSize_ = QSizeF(image_->size());
    spinner_->show();
    spinner_->startAnimating();
}

void MCLocationMapStreetViewController::layoutViews() {
    // A resize can arrive before loadView has made the children.
    if (!image_) {
        return;
    }
    image_->setGeometry(rect());
    spinner_->setGeometry(width() / 2 - 10, height() / 2 - 10, 20, 20);
    const int side = 40;
    left_->setGeometry(10, height() / 2 - side / 2, side, side);
    right_->setGeometry(width() - side - 10, height() / 2 - side / 2, side, side);
    up_->setGeometry(width() / 2 - side / 2, 10, side, side);
    down_->setGeometry(width() / 2 - side / 2, height() - side - 10, side, side);
    // Fits the kept picture to the label's new size.
    if (!shown_.isNull()) {
        show(shown_);
    }
}

void MCLocationMapStreetViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutViews();
}

LocStatus MCLocationMapStreetViewController::showStreetViewImage(LocationCoordinate c, int course) {
    loadViewIfNeeded();
    spinner_->show();
    spinner_->startAnimating();
    if (!service_) {
        service_ = std::make_unique<MCLocationGoogleMapsService>();
    }
    // A negative course keeps the current heading.
    if (course >= 0) {
        heading_ = course;
    }
    coord_ = c;
    // The first view for this place: shown with course 90 and then turned, it goes back to 90 on a
    // double click.
    headingOrg_ = heading_;
    return getPreviewImage();
}

LocStatus MCLocationMapStreetViewController::onDummyLocationClicked() {
    loadViewIfNeeded();
    if (!service_) {
        service_ = std::make_unique<MCLocationGoogleMapsService>();
    }
    coord_ = kTestCoordinate;
    heading_ = 0;
    return getPreviewImage();
}

LocStatus MCLocationMapStreetViewController::getPreviewImage() {
    // No service exists before a place is shown or after the screen has disappeared, so a control
    // used then ends here without a request.
    if (!service_) {
        return LocStatus::NotStarted;
    }
    if (service_->isQuerying()) {
        return LocStatus::Busy;
    }
    spinner_->show();
    spinner_->startAnimating();
    service_->setIsFilePersistent(false);
    service_->setShouldCacheFileInMemory(true);
    QSizeF size = previewSize_;
    // A label smaller than 64 on either side gives way to the size from the settings. Each side is
    // then capped at 640 on its own: 1200 by 500 becomes 640 by 500, while 40 by 500 uses the
    // settings' size, capped the same way.
    if (size.width() < 64 || size.height() < 64) {
        size = MCLocationSettings::instance().getGSVSize();
    }
    size = QSizeF(std::min(size.width(), 640.0), std::min(size.height(), 640.0));
    return service_->getStreetViewImage(coord_, size, heading_, fov_, pitch_, this);
}

void MCLocationMapStreetViewController::changeHeading(bool up) {
    // Without this check the heading would move on while getPreviewImage answered Busy, and it
    // would no longer match the picture being fetched. The pitch and field of view changes are
    // guarded for the same reason.
    if (isFetching()) {
        return;
    }
    heading_ = MLocationUtils::validateHeading(heading_ +
                                               MCLocationSettings::instance().GSVHeadingStep * (up ? 1 : -1));
    getPreviewImage();
}

void MCLocationMapStreetViewController::changePitch(bool up) {
    if (isFetching()) {
        return;
    }
    pitch_ =
        MLocationUtils::validatePitch(pitch_ + MCLocationSettings::instance().GSVPitchStep * (up ? 1 : -1));
    getPreviewImage();
}

// A wider field of view zooms out, so the minus key passes true and the plus key false.
void MCLocationMapStreetViewController::changePov(bool up) {
    if (isFetching()) {
        return;
    }
    fov_ = MLocationUtils::validateFov(fov_ + MCLocationSettings::instance().GSVFovStep * (up ? 1 : -1));
    getPreviewImage();
}

void MCLocationMapStreetViewController::restoreFirstView() {
    heading_ = headingOrg_;
    pitch_ = pitchOrg_;
    fov_ = fovOrg_;
    getPreviewImage();
}

void MCLocationMapStreetViewController::onGMResponse(const QString& fileName) {
    // The name is resolved against the cache folder. A file that cannot be read gives a null
    // image, which show() treats as no picture.
    show(QImage(QDir(MCLocationSettings::instance().GMLocalCachePath()).filePath(fileName)));
}

void MCLocationMapStreetViewController::onGMResponseImage(const QImage& image) {
    show(image);
}

void MCLocationMapStreetViewController::show(const QImage& image) {
    spinner_->stopAnimating();
    spinner_->hide();
    // The spinner has stopped by now, but the earlier picture stays in place, as it does after an
    // error.
    if (image.isNull()) {
        return;
    }
    // Kept unscaled, so each resize scales from the original and quality is not lost step by step.
    shown_ = image;
    image_->show();
    image_->setPixmap(
        QPixmap::fromImage(image.scaled(image_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void MCLocationMapStreetViewController::onGMError(const LocationError&) {
    spinner_->stopAnimating();
    spinner_->hide();
}

void MCLocationMapStreetViewController::viewWillDisappear(bool) {
    if (service_) {
        // The request is cancelled before the service's data is freed and the object destroyed.
        // The next place shown makes a new service.
        service_->cancelRequest();
        service_->freeDataBeforeDestroy();
        service_.reset();
    }
}

bool MCLocationMapStreetViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != image_) {
        return Screen::eventFilter(watched, event);
    }
    switch (event->type()) {
    // Qt delivers the second press of a double click as this event, so pressAt_ still holds the
    // first press. The release that follows falls under the drag threshold if the pointer has
    // hardly moved.
    case QEvent::MouseButtonDblClick:
        MCLocationGANHelper::sendGANData(QStringLiteral("location street view tap gesture"));
        restoreFirstView();
        return true;
    case QEvent::MouseButtonPress:
        pressAt_ = static_cast<QMouseEvent*>(event)->position();
        return true;
    case QEvent::MouseButtonRelease: {
        // A drag is the swipe: its main direction turns or tilts the view.
        const QPointF d = static_cast<QMouseEvent*>(event)->position() - pressAt_;
        // The distance is |x| + |y|: a move of 15 and 10 gives 25 and is ignored, while 20 and 15
        // gives 35 and counts as a drag. There the horizontal part is larger, so the heading
        // changes; a tie also goes to the heading.
        if (d.manhattanLength() < 30) {
            return true;
        }
        MCLocationGANHelper::sendGANData(QStringLiteral("location street view swipe gesture"));
        if (std::abs(d.x()) >= std::abs(d.y())) {
            changeHeading(d.x() > 0);
        } else {
            changePitch(d.y() > 0);
        }
        return true;
    }
    case QEvent::Wheel: {
        // The wheel is the pinch: away from the user zooms in.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // A purely horizontal scroll has no vertical delta; it is consumed without a zoom. Steps
        // that arrive during a fetch are dropped by changePov, not queued.
        if (delta != 0) {
            MCLocationGANHelper::sendGANData(QStringLiteral("location street view pinch gesture"));
            changePov(delta < 0);
        }
        return true;
    }
    default:
        return Screen::eventFilter(watched, event);
    }
}

void MCLocationMapStreetViewController::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        changeHeading(false);
        break;
    case Qt::Key_Right:
        changeHeading(true);
        break;
    case Qt::Key_Up:
        changePitch(false);
        break;
    case Qt::Key_Down:
        changePitch(true);
        break;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so the unshifted key zooms in too.
    case Qt::Key_Equal:
        changePov(false);
        break;
    case Qt::Key_Minus:
        changePov(true);
        break;
    default:
        Screen::keyPressEvent(event);
        // Returns before accept(), leaving the base class to decide about keys not handled here.
        return;
    }
    event->accept();
}
