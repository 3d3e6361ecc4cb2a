#include "Classes/uikit/widgets/tapthroughview.h"

#include <QChildEvent>
#include <QRegion>

namespace uikit {

TapThroughView::TapThroughView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    updateMask();
}

QWidget* TapThroughView::hitTest(const QPoint& point) const {
    if (!isEnabled()) {
        return nullptr;
    }
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isHidden() && child->geometry().contains(point)) {
            return child;
        }
    }
    return nullptr;
}

bool TapThroughView::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            if (event->type() == QEvent::ChildAdded) {
                child->installEventFilter(this);
            }
            updateMask();
        }
    } else if (event->type() == QEvent::EnabledChange) {
        updateMask();
    }
    return QWidget::event(event);
}

bool TapThroughView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        updateMask();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TapThroughView::updateMask() {
    QRegion taken;
    if (isEnabled()) {
        for (QObject* object : children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isHidden()) {
                taken += child->geometry();
            }
        }
    }
    // An empty mask would mean "no mask"; a single pixel outside the view stands for nothing at all.
    setMask(taken.isEmpty() ? QRegion(-1, -1, 1, 1) : taken);
}

} // namespace uikit
