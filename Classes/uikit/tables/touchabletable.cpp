/*
 * Ends text editing when a mouse release lands on a section header or footer. The application-wide
 * filter picks out releases over this table, endEditingAt finds the place hit, and the focused
 * field of the registered list loses its focus. A release that ends editing is consumed, so the
 * widget under it does not receive it.
 */
#include "Classes/uikit/tables/touchabletable.h"

#include <QApplication>
#include <QMouseEvent>

namespace uikit {

JEQTouchableTableView::JEQTouchableTableView(platform::ui::TableStyle style, QWidget* parent)
    : TableView(style, parent) {
    // Headers may be widgets of their own that take the click first, so clicks are watched on the way in.
    qApp->installEventFilter(this);
}

bool JEQTouchableTableView::addFirstResponder(QWidget* view) {
    if (!view || responders_.contains(view)) {
        return false;
    }
    responders_.append(view);
    return true;
}

void JEQTouchableTableView::removeFirstResponder(QWidget* view) {
    responders_.removeAll(view);
}

QWidget* JEQTouchableTableView::currentFirstResponder() const {
    // Entries are weak pointers: a destroyed view leaves a null behind, which is passed over.
    for (const auto& view : responders_) {
        if (view && view->hasFocus()) {
            return view;
        }
    }
    return nullptr;
}

bool JEQTouchableTableView::endEditingAt(QPoint viewportPos) {
    QWidget* responder = currentFirstResponder();
    if (!responder) {
        return false;
    }
    // Section rects are compared in content coordinates: scrolled down by 200, a click at viewport
    // y 30 is tested at y 230.
    const QPoint content = viewportPos + contentOffset();
    for (int section = 0; section < numberOfSections(); ++section) {
        if (!rectForSection(section).contains(content)) {
            continue;
        }
        if (rectForHeader(section).contains(content) || rectForFooter(section).contains(content)) {
            responder->clearFocus();
            return true;
        }
        return false;
    }
    return false;
}

bool JEQTouchableTableView::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::MouseButtonRelease && widget &&
        (widget == viewport() || viewport()->isAncestorOf(widget))) {
        const auto* m = static_cast<QMouseEvent*>(event);
        // Goes by way of global coordinates because the event's own position is relative to
        // whichever child got it.
        return endEditingAt(viewport()->mapFromGlobal(m->globalPosition().toPoint()));
    }
    return TableView::eventFilter(watched, event);
}

} // namespace uikit
