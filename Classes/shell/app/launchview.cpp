/*
 * Paints a launch picture and keeps it fitted to whatever carries it. The view picks the picture
 * by device kind and orientation; a screen of its own or a tab bar can hold it, and both pass
 * their size and orientation on to it whenever these change. The view never follows its parent by
 * itself, so a new holder must do the same.
 */
#include "Classes/shell/app/launchview.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/ui/alert.h"

#include <QPainter>
#include <QResizeEvent>

namespace shell {

using platform::ui::Orientation;

MCLaunchView::MCLaunchView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("launchView"));
    // Qt no longer clears the background before painting, so paintEvent() must cover the whole
    // widget on both of its paths.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MCLaunchView::setInterfaceOrientation(Orientation orientation) {
    if (orientation_ != orientation) {
        orientation_ = orientation;
        update();
    }
}

QString MCLaunchView::launchImageName(bool pad, Orientation orientation) {
    if (!pad) {
        return QStringLiteral("Default");
    }
    return platform::ui::isLandscape(orientation) ? QStringLiteral("Default~pad-landscape")
                                                  : QStringLiteral("Default~pad-portrait");
}

QString MCLaunchView::launchImageName() const {
    return launchImageName(uikit::MCSystemInfo::instance().isIPad(), orientation_);
}

void MCLaunchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QString name = launchImageName();
    const QSize picture = uikit::Artwork::pointSize(name);
    // Without a picture a plain colour fills the view; leaving here also keeps the divisions below
    // from a zero width or height.
    if (picture.isEmpty()) {
        painter.fillRect(rect(), QColor(0x17, 0x3E, 0x66));
        return;
    }
    // A window of any shape: the picture covers it, keeping its proportions, with its middle in the
    // window's middle.
    const qreal scale = qMax(qreal(width()) / picture.width(), qreal(height()) / picture.height());
    // The larger ratio wins, so nothing stays bare and the excess is cut off. A 320 x 480 picture
    // in a 600 x 600 window has ratios 1.875 and 1.25; it becomes 600 x 900 and starts at y =
    // -150, losing 150 at the top and at the bottom.
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    uikit::Artwork::paint(
        painter, name, QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

MCLaunchViewController::MCLaunchViewController() {
    setObjectName(QStringLiteral("launchViewController"));
}

void MCLaunchViewController::loadView() {
    view_ = new MCLaunchView(this);
    view_->setGeometry(rect());
    view_->setInterfaceOrientation(interfaceOrientation());
}

bool MCLaunchViewController::shouldRotateTo(Orientation orientation) const {
    if (uikit::MCSystemInfo::instance().isIPad()) {
        return uikit::MCSystemInfo::instance().isSupportedOrientation(orientation);
    }
    return orientation == Orientation::Portrait;
}

void MCLaunchViewController::didRotate(Orientation) {
    if (view_) {
        view_->setInterfaceOrientation(interfaceOrientation());
    }
}

void MCLaunchViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    // A resize can come before loadView() has made the view.
    if (view_) {
        view_->setGeometry(rect());
    }
}

MCTabBarController::MCTabBarController(QWidget* parent) : TabContainer(parent) {}

void MCTabBarController::setLaunchView(MCLaunchView* view) {
    // Without this return, setting the same view again would delete it and then use it.
    if (view == launchView_) {
        return;
    }
    if (launchView_) {
        delete launchView_.data();
    }
    launchView_ = view;
    if (!view) {
        return;
    }
    // setParent() hides a widget, so the show() below is needed even for a view that was visible
    // before.
    view->setParent(this);
    view->setInterfaceOrientation(interfaceOrientation());
    view->setGeometry(rect());
    view->show();
    view->raise();
}

void MCTabBarController::didRotate(Orientation from) {
    TabContainer::didRotate(from);
    if (launchView_) {
        launchView_->setInterfaceOrientation(interfaceOrientation());
    }
}

void MCTabBarController::resizeEvent(QResizeEvent* event) {
    TabContainer::resizeEvent(event);
    if (launchView_) {
        launchView_->setGeometry(rect());
        launchView_->raise();
    }
}

} // namespace shell
