#include "platform/ui/overlay.h"

#include "platform/ui/window.h"

#include <QApplication>
#include <QMouseEvent>

namespace platform::ui {

AnchoredOverlay::AnchoredOverlay(QWidget* anchor, QWidget* overlay, QPoint offset)
    : QObject(anchor), anchor_(anchor), overlay_(overlay), offset_(offset) {
    if (!anchor || !overlay) {
        return;
    }
    QWidget* top = anchor->window();
    if (auto* w = qobject_cast<Window*>(top)) {
        w->addToLayer(overlay, Window::Layer::Floating);
    } else {
        overlay->setParent(top);
    }
    watchChain();
    update();
}

AnchoredOverlay::~AnchoredOverlay() {
    delete overlay_.data();
}

void AnchoredOverlay::setOffset(QPoint offset) {
    offset_ = offset;
    update();
}

void AnchoredOverlay::watchChain() {
    for (const QPointer<QWidget>& w : watched_) {
        if (w) {
            w->removeEventFilter(this);
        }
    }
    watched_.clear();
    // The anchor itself stays watched also while it has no parent (a bar hands its buttons back
    // parentless between two screens), so that its next parent is seen.
    for (QWidget* w = anchor_; w && (w == anchor_ || !w->isWindow()); w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
}

void AnchoredOverlay::update() {
    if (!anchor_ || !overlay_ || !overlay_->parentWidget()) {
        return;
    }
    // An anchor in another window (or in none, between two parents) shows no badge here.
    const bool visible = anchor_->isVisible() && anchor_->window() == overlay_->parentWidget()->window();
    if (visible) {
        const QPoint at = anchor_->mapTo(overlay_->parentWidget(), offset_);
        overlay_->move(at);
        overlay_->raise();
    }
    overlay_->setVisible(visible);
}

bool AnchoredOverlay::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        update();
        break;
    case QEvent::ParentChange:
        watchChain();
        update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

AnyTouchFilter::AnyTouchFilter(QWidget* scope) : QObject(scope), scope_(scope) {
    qApp->installEventFilter(this);
}

AnyTouchFilter::~AnyTouchFilter() {
    qApp->removeEventFilter(this);
}

bool AnyTouchFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && scope_) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* e = static_cast<QMouseEvent*>(event);
        // A press travels up through its parents; report it once.
        if (w && w->window() == scope_->window() && e->timestamp() != lastTimestamp_) {
            lastTimestamp_ = e->timestamp();
            Q_EMIT touched(e->globalPosition().toPoint());
        }
    }
    return false;
}

} // namespace platform::ui
