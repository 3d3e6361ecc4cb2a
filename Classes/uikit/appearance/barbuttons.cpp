/*
 * Builds the typed navigation-bar buttons and paints them from scheme pictures. A button stores
 * two picture names, one for rest and one for pressed, which reimage() computes and paintEvent()
 * turns into an image on each paint. Changing the type or colour through the setters therefore
 * shows only after reimage(). A badge is held in a separate overlay whose offset depends on side
 * and orientation, and a left button widens to make room for it. barButtonItemWithType() wraps a
 * button in a bar item and forwards its clicks, and barButtonOf() gets the button back.
 */
#include "Classes/uikit/appearance/barbuttons.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/ui/baritem.h"
#include "platform/ui/overlay.h"

#include <QPainter>

#include <algorithm>

namespace uikit {

namespace {

// The names are indexed by type, so their order must follow KVNavigationBarButtonType: type 3
// gives "Settings". The range test keeps other values from reading outside the array.
QString accessibleNameOf(int type) {
    static const char* const names[] = {"Back", "Cancel", "Done",   "Settings",  "New message",
                                        "Add",  "Menu",   "Delete", "Chat menu", "Conference menu",
                                        "Send"};
    return type >= 0 && type <= 10 ? loc(QString::fromLatin1(names[type])) : QString();
}

} // namespace

KVBarButton::KVBarButton(int type, bool green, bool left, bool landscape, QWidget* parent)
    : QAbstractButton(parent), type_(type), green_(green), left_(left), landscape_(landscape) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kSize);
    setAccessibleName(accessibleNameOf(type));
    setObjectName(QStringLiteral("barButton%1").arg(type));
    reimage();
}

KVBarButton::~KVBarButton() {
    // The overlay is not a child of the button, so it is deleted here; the QPointer is null if it
    // has already gone.
    delete overlay_;
}

void KVBarButton::reimage(int type, bool green, bool landscape) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    // Type and colour are used for the names but not stored, so a later reimage() without
    // arguments returns to the stored ones. Only landscape is kept.
    normal_ = am.navigationButtonImageName(type, green, false, landscape);
    pressed_ = am.navigationButtonImageName(type, green, true, landscape);
    if (landscape != landscape_) {
        setLandscape(landscape);
    }
    update();
}

void KVBarButton::setLandscape(bool landscape) {
    landscape_ = landscape;
    layoutBadge();
}

QPoint KVBarButton::badgeOffset() const {
    return {left_ ? 25 : -14, landscape_ ? 0 : -5};
}

QSize KVBarButton::sizeHint() const {
    // With the left offset of 25, a badge 30 wide gives 55 instead of 40, while one 12 wide leaves
    // the width at 40.
    if (!left_ || !badge_) {
        return kSize;
    }
    return {std::max(kSize.width(), badgeOffset().x() + badge_->sizeHint().width()), kSize.height()};
}

void KVBarButton::setBadge(KVBadgeButton* badge) {
    // Setting the same badge again must stop here, or the code below would schedule the badge in
    // use for deletion.
    if (badge == badge_) {
        layoutBadge();
        return;
    }
    delete overlay_;
    if (badge_) {
        badge_->deleteLater();
    }
    badge_ = badge;
    if (badge) {
        // The badge hangs outside the button, so it lives over the window, anchored to the button.
        overlay_ = new platform::ui::AnchoredOverlay(this, badge, badgeOffset());
    }
    layoutBadge();
    setFixedSize(sizeHint());
}

void KVBarButton::layoutBadge() {
    if (overlay_) {
        overlay_->setOffset(badgeOffset());
    }
}

void KVBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString name = isDown() ? pressed_ : normal_;
    const QImage image = Artwork::image(name, devicePixelRatioF());
    const QSize s = Artwork::pointSize(name);
    // The picture sits 4 points in from the bar's edge.
    const int x = left_ ? 4 : width() - s.width() - 4;
    p.drawImage(QPoint(std::max(0, x), (height() - s.height()) / 2), image);
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x86, 0xC6, 0x55), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(std::max(0, x), (height() - s.height()) / 2.0, s.width(), s.height())
                              .adjusted(1, 1, -1, -1),
                          5, 5);
    }
}

platform::ui::BarItem* barButtonItemWithType(int type, bool green, bool left, bool landscape,
                                             QObject* parent) {
    auto* button = new KVBarButton(type, green, left, landscape);
    auto* item = platform::ui::BarItem::withWidget(button, parent);
    item->setAccessibleName(button->accessibleName());
    QObject::connect(button, &QAbstractButton::clicked, item, &platform::ui::BarItem::trigger);
    return item;
}

KVBarButton* barButtonOf(const platform::ui::BarItem* item) {
    return item ? qobject_cast<KVBarButton*>(item->widget()) : nullptr;
}

} // namespace uikit
