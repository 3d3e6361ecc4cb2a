/*
 * Blacks out a window while a proximity monitor reports near: the cover joins the window's dark
 * layer once, and follow() then shows or hides it.
 */
#include "platform/ui/proximitycover.h"

#include "platform/services/proximity.h"
#include "platform/ui/window.h"

#include <QPainter>

namespace platform::ui {

ProximityCover::ProximityCover(Window* window, services::ProximityMonitor* monitor) : QWidget(window) {
    setObjectName(QStringLiteral("proximityCover"));
    // Qt no longer erases the background, so paintEvent() must fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Presses land here and go no further.
    setAttribute(Qt::WA_NoMousePropagation);
    if (window)
        window->addToLayer(this, Window::Layer::Dark, true);
    services::ProximityMonitor* source = monitor ? monitor : &services::ProximityMonitor::shared();
    connect(source, &services::ProximityMonitor::nearChanged, this, &ProximityCover::follow);
    // The signal does not tell about a state entered before the connection, so the current one is
    // read here.
    follow(source->isNear());
}

void ProximityCover::ensureOn(Window* window) {
    if (window && !window->findChild<ProximityCover*>(QString(), Qt::FindDirectChildrenOnly))
        new ProximityCover(window);
}

void ProximityCover::follow(bool near) {
    setVisible(near);
    if (near)
        raise();
}

void ProximityCover::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace platform::ui
