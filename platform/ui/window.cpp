/*
 * Stacks the child widgets by a layer number stored on each of them and refits the filling ones
 * whenever the window is resized. Esc runs through the registered handlers, then the bottom slot,
 * then the back step of the front screen; Alt+Left goes straight to that back step. Both keys
 * arrive as shortcuts or, before the window is active, as plain key presses. Showing, hiding and
 * replacing the root screen send it begin and end appearance calls in pairs, and the orientation
 * service's signals are passed on to the screens.
 */
#include "platform/ui/window.h"

#include "platform/ui/bottomslot.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/screen.h"
#include "platform/ui/style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

namespace platform::ui {

namespace {

// The QPointer turns null when its window is destroyed, so instance() then gives null instead of a
// stale address.
QPointer<Window>& latest() {
    static QPointer<Window> window;
    return window;
}

// The layer number is kept on the widget itself, so layerOf() needs no window. A widget without
// the property was never put on a layer or has been taken off it.
constexpr const char* kLayerProperty = "tivraLayer";

// Return and Enter press the focused button, as Space does: a keyboard user reaches a button with Tab
// and expects Return to press it. Push buttons that take Return themselves (a default button) are left
// to their own handling of it.
class ReturnPressesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application object, so it sees events before their receivers do; returning
    // true keeps the key from the button.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier, which would otherwise count as a held
        // modifier and stop the press.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!enter || mods != Qt::NoModifier || !button || !button->hasFocus() || !button->isEnabled() ||
            key->isAutoRepeat()) {
            return false;
        }
        if (auto* push = qobject_cast<QPushButton*>(button);
            push && (push->isDefault() || push->autoDefault())) {
            return false;
        }
        button->click();
        return true;
    }
};

void installReturnPressesButtons() {
    // One filter serves all windows. The application object owns it, so the pointer turns null
    // with that object and a later one gets a filter of its own.
    static QPointer<QObject> installed;
    if (!installed && QCoreApplication::instance()) {
        installed = new ReturnPressesButtons(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(installed);
    }
}

} // namespace

Window::Window(Idiom idiom, QWidget* parent)
    : QWidget(parent), idiom_(idiom), orientation_(new OrientationService(this)),
      modal_(new ModalLayer(this)), bottom_(nullptr) {
    latest() = this;
    setObjectName(QStringLiteral("mainWindow"));
    // Qt no longer clears the background before painting, so paintEvent() has to fill the whole
    // window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    setWindowTitle(baseTitle_);
    // A hidden widget gets its resize event only once it is shown, so the service is told the
    // first size by hand. The rotation signals are not connected yet, so nothing is delivered to
    // screens from here.
    orientation_->windowResized(size());
    bottom_ = new BottomSlot(this);

    connect(orientation_, &OrientationService::willRotate, this,
            [this](Orientation to) { rotateScreens(to, true); });
    connect(orientation_, &OrientationService::didRotate, this,
            [this](Orientation from) { rotateScreens(from, false); });
    // The visible screen decides whether the interface may turn.
    orientation_->addPolicy([this](Orientation to) {
        Screen* front = frontScreen();
        return !front || front->shouldRotateTo(to);
    });

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { handleEscape(); });
    auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    back->setContext(Qt::WindowShortcut);
    connect(back, &QShortcut::activated, this, [this] { goBack(); });
    installReturnPressesButtons();
}

Window::~Window() {
    // Screens go before the layer that tracks them.
    delete root_.data();
    // Alerts, sheets and panels go next, newest first, while the window is still whole: as they go they
    // (or whoever keeps them) drop their Esc handlers and leave their layers, which would otherwise
    // touch members that are already gone once QWidget deletes the children.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Deleting one overlay may take another with it; its QPointer is then null, and deleting null
    // does nothing. The bottom slot is left out and goes later with the remaining children.
    QList<QPointer<QWidget>> layered;
    for (QWidget* child : children) {
        if (child != bottom_ && child->property(kLayerProperty).isValid()) {
            layered.append(child);
        }
    }
    for (auto it = layered.rbegin(); it != layered.rend(); ++it) {
        delete it->data();
    }
}

Window* Window::instance() {
    return latest();
}

// The window takes ownership of the screen. Null removes the current root and leaves the window
// without one.
void Window::setRootScreen(Screen* screen) {
    if (screen == root_) {
        return;
    }
    Screen* old = root_;
    if (old) {
        // A hidden window has already sent this pair from hideEvent(), or never showed the screen,
        // so sending it here too would break the pairing.
        if (isVisible()) {
            old->beginAppearance(false, false);
            old->endAppearance();
        }
        old->hide();
        old->deleteLater();
    }
    root_ = screen;
    if (!screen) {
        return;
    }
    addToLayer(screen, Layer::Content, true);
    // setParent() hides a widget, so the screen needs an explicit show. In a window not yet
    // visible, showEvent() sends the appearance calls later.
    screen->show();
    if (isVisible()) {
        screen->beginAppearance(true, false);
        screen->endAppearance();
    }
}

Screen* Window::frontScreen() const {
    if (Screen* top = modal_->top()) {
        return top;
    }
    return root_;
}

Orientation Window::interfaceOrientation() const {
    return orientation_->orientation();
}

void Window::addToLayer(QWidget* widget, Layer layer, bool fill) {
    if (!widget) {
        return;
    }
    if (widget->parentWidget() != this) {
        widget->setParent(this);
    }
    // Must be set before fillRect() and restack(), which both read the layer back from the widget.
    widget->setProperty(kLayerProperty, int(layer));
    // Removing first avoids a duplicate entry when a widget is added again, and lets a call
    // without `fill` stop it following the window's size.
    fills_.removeAll(widget);
    if (fill) {
        fills_.append(widget);
        widget->setGeometry(fillRect(widget));
    }
    restack();
}

QRect Window::contentRect() const {
    if (width() <= kMaxContentWidth) {
        return rect();
    }
    // A window 1000 wide gives x = (1000 - 800) / 2 = 100 and a width of 800.
    return QRect((width() - kMaxContentWidth) / 2, 0, kMaxContentWidth, height());
}

QRect Window::fillRect(const QWidget* widget) const {
    const Layer layer = layerOf(widget);
    return layer == Layer::Content || layer == Layer::Modal ? contentRect() : rect();
}

// The widget stays a visible child where it is; at the next restack it sorts as Content. A null
// argument only clears the entries of deleted widgets.
void Window::removeFromLayer(QWidget* widget) {
    fills_.removeAll(widget);
    if (widget && widget->parentWidget() == this) {
        widget->setProperty(kLayerProperty, QVariant());
    }
}

Window::Layer Window::layerOf(const QWidget* widget) {
    const QVariant v = widget ? widget->property(kLayerProperty) : QVariant();
    return v.isValid() ? Layer(v.toInt()) : Layer::Content;
}

void Window::restack() {
    // Raise by layer, keeping the order within a layer.
    QList<QWidget*> children;
    // raise() moves a widget to the end of children(), so the list is copied before any raising.
    // That same effect makes children() the current stacking order, which the stable sort keeps
    // within a layer: layers 30, 0, 30, 20 become 0, 20, 30, 30, with the two panels in their old
    // order.
    for (QObject* o : this->children()) {
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) {
            children.append(w);
        }
    }
    std::stable_sort(children.begin(), children.end(),
                     [](QWidget* a, QWidget* b) { return int(layerOf(a)) < int(layerOf(b)); });
    for (QWidget* w : children) {
        w->raise();
    }
}

void Window::pushEscapeHandler(QObject* owner, std::function<bool()> handler) {
    if (!owner || !handler) {
        return;
    }
    escape_.append({owner, std::move(handler)});
}

// Drops all handlers of this owner, and those whose owner is already gone.
void Window::removeEscapeHandler(QObject* owner) {
    escape_.removeIf([owner](const EscapeHandler& h) { return !h.owner || h.owner == owner; });
}

bool Window::handleEscape() {
    escape_.removeIf([](const EscapeHandler& h) { return !h.owner; });
    for (int i = int(escape_.size()) - 1; i >= 0; --i) {
        // Copy: the handler may remove itself.
        const auto handler = escape_[i].handler;
        if (escape_[i].owner && handler()) {
            return true;
        }
    }
    // An open input view takes Esc before any screen steps back; a shown slot without one lets the
    // key pass on.
    if (bottom_->isShown() && bottom_->inputView(bottom_->editor())) {
        bottom_->dismiss();
        return true;
    }
    return goBack();
}

// Only visible widgets count, so a hidden panel left on its layer does not block going back. Modal
// screens do not count either, since they handle the step themselves.
bool Window::isCovered() const {
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && w->isVisible() &&
            (layerOf(w) == Layer::Panel || layerOf(w) == Layer::Alert)) {
            return true;
        }
    }
    return false;
}

bool Window::goBack() {
    Screen* front = frontScreen();
    if (!front || isCovered()) {
        return false;
    }
    if (front->goBack()) {
        return true;
    }
    // The front screen had no step of its own to take. A modal one is dismissed; for the root the
    // modal layer's top is null, so nothing happens and the caller gets false.
    if (modal_->top() == front) {
        front->dismiss(true);
        return true;
    }
    return false;
}

// Of the modal screens only the top one is told; those beneath it get nothing from here.
void Window::rotateScreens(Orientation orientation, bool before) {
    if (root_) {
        root_->deliverRotation(orientation, before);
    }
    if (Screen* top = modal_->top()) {
        top->deliverRotation(orientation, before);
    }
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Deleted widgets leave null entries, which the loop below would dereference.
    fills_.removeAll(nullptr);
    for (const QPointer<QWidget>& w : fills_) {
        w->setGeometry(fillRect(w));
    }
    // Comes after the refit, so that a rotation announced from here finds the filling screens at
    // their new size.
    orientation_->windowResized(size());
    Q_EMIT resized(size());
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and do
    // not count as the screen appearing. hideEvent() follows the same rule, which keeps the calls
    // paired.
    if (root_ && !event->spontaneous()) {
        root_->beginAppearance(true, false);
        root_->endAppearance();
    }
}

void Window::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (root_ && !event->spontaneous()) {
        root_->beginAppearance(false, false);
        root_->endAppearance();
    }
}

void Window::setBaseTitle(const QString& title) {
    baseTitle_ = title;
    // Rebuilds the title with the count unchanged.
    setBadgeCount(badge_);
}

void Window::setBadgeCount(int count) {
    badge_ = qMax(0, count);
    // The count is filled in first and the title last, so a percent sign in the title is not taken
    // for a placeholder. A count of -2 becomes 0 and shows the plain title.
    setWindowTitle(badge_ > 0 ? QStringLiteral("(%1) %2").arg(badge_).arg(baseTitle_) : baseTitle_);
}

void Window::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        Q_EMIT activeChanged(isActiveWindow());
    } else if (event->type() == QEvent::WindowStateChange) {
        const bool minimized = windowState() & Qt::WindowMinimized;
        // Maximising also raises this event, so the signal is sent only when the minimised state
        // really changed.
        if (minimized != minimized_) {
            minimized_ = minimized;
            Q_EMIT minimizedChanged(minimized);
        }
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // Closing ends the app through its own shutdown, which then closes the window.
    if (receivers(SIGNAL(closeRequested())) > 0) {
        // With no receiver connected the event is not ignored, and the window closes in the
        // ordinary way.
        event->ignore();
        Q_EMIT closeRequested();
        return;
    }
    QWidget::closeEvent(event);
}

void Window::keyPressEvent(QKeyEvent* event) {
    // The shortcuts above answer while the window is the active one; a key that reaches the window
    // before it has become active (just mapped, or under a window manager that has not told it yet)
    // is taken here instead.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // The key is accepted even when there was nothing to close, so it travels no further.
        handleEscape();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Left && mods == Qt::AltModifier) {
        goBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.fillRect(rect(), Style::current().color(StyleColor::WindowBackground));
}

bool Window::event(QEvent* event) {
    // The event can arrive while the child is still being constructed, before it is a full widget
    // or has a layer. The queued call runs once control is back in the event loop, and is dropped
    // if the window is gone by then.
    if (event->type() == QEvent::ChildAdded) {
        // A child added by hand goes below the overlays.
        QMetaObject::invokeMethod(
            this, [this] { restack(); }, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

} // namespace platform::ui
