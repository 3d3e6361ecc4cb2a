/*
 * Runs the life of a screen: its content is built once, on the first appearance or show, and
 * containers then move it through the appearance states with beginAppearance() followed by
 * endAppearance(). Appearance changes and rotations call the screen's own hook first and then go
 * down through appearingChildren(). The setters store what a bar displays and signal only a real
 * change. Lookups go the other way, up the parentScreen() chain or to the window's modal layer.
 */
#include "platform/ui/screen.h"

#include "platform/ui/baritem.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QApplication>

namespace platform::ui {

Screen::Screen(QWidget* parent) : QWidget(parent) {}

Screen::~Screen() = default;

void Screen::loadViewIfNeeded() {
    if (loaded_) {
        return;
    }
    // Set before loadView(), so that a nested call made while building, for example from
    // showEvent(), returns at once instead of building twice.
    loaded_ = true;
    loadView();
    // Children made while the screen is already on show would stay hidden in Qt; they are shown
    // unless the screen hid them on purpose.
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            w->show();
        }
    }
    viewDidLoad();
}

void Screen::setTitle(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    Q_EMIT titleChanged(title_);
}

void Screen::setSubtitle(const QString& subtitle) {
    if (subtitle == subtitle_) {
        return;
    }
    subtitle_ = subtitle;
    Q_EMIT subtitleChanged(subtitle_);
}

void Screen::setPrompt(const QString& prompt) {
    if (prompt == prompt_) {
        return;
    }
    prompt_ = prompt;
    Q_EMIT promptChanged(prompt_);
}

void Screen::setLeftItem(BarItem* item) {
    if (item == left_) {
        return;
    }
    // An item that already has a parent keeps it, so its lifetime stays with that owner. The
    // replaced item is not deleted here.
    if (item && !item->parent()) {
        item->setParent(this);
    }
    left_ = item;
    Q_EMIT barItemsChanged();
}

void Screen::setRightItem(BarItem* item) {
    if (item == right_) {
        return;
    }
    if (item && !item->parent()) {
        item->setParent(this);
    }
    right_ = item;
    Q_EMIT barItemsChanged();
}

void Screen::setTitleWidget(QWidget* widget) {
    if (widget == titleWidget_) {
        return;
    }
    if (widget && !widget->parent()) {
        // Kept hidden under the screen until a bar shows it.
        widget->setParent(this);
        // hide() also marks the widget as explicitly hidden, so the loop in loadViewIfNeeded()
        // does not show it.
        widget->hide();
    }
    titleWidget_ = widget;
    Q_EMIT barItemsChanged();
}

void Screen::setHidesBackButton(bool hides) {
    if (hides == hidesBack_) {
        return;
    }
    hidesBack_ = hides;
    Q_EMIT barItemsChanged();
}

void Screen::setHidesTabBar(bool hides) {
    if (hides == hidesTabBar_) {
        return;
    }
    hidesTabBar_ = hides;
    Q_EMIT hidesTabBarChanged(hides);
}

NavigationStack* Screen::navigationStack() const {
    // The search starts at the parent, so a stack asked for its navigationStack() finds an
    // enclosing one, not itself.
    for (Screen* s = parentScreen(); s; s = s->parentScreen()) {
        if (auto* stack = qobject_cast<NavigationStack*>(s)) {
            return stack;
        }
    }
    return nullptr;
}

TabContainer* Screen::tabContainer() const {
    for (Screen* s = parentScreen(); s; s = s->parentScreen()) {
        if (auto* tabs = qobject_cast<TabContainer*>(s)) {
            return tabs;
        }
    }
    return nullptr;
}

Window* Screen::hostWindow() const {
    return qobject_cast<Window*>(window());
}

Orientation Screen::interfaceOrientation() const {
    Window* w = hostWindow();
    return w ? w->interfaceOrientation() : Orientation::Portrait;
}

void Screen::present(Screen* screen, bool animated, std::function<void()> done) {
    Window* w = hostWindow();
    if (!w) {
        w = Window::instance();
    }
    if (!w || !screen) {
        return;
    }
    w->modalLayer()->present(this, screen, animated, std::move(done));
}

void Screen::dismiss(bool animated, std::function<void()> done) {
    Window* w = hostWindow();
    if (!w) {
        return;
    }
    ModalLayer* layer = w->modalLayer();
    // What this screen presented goes first; the screen's own presentation is looked up only when
    // there is nothing on top of it.
    if (Screen* presented = layer->presentedBy(this)) {
        layer->dismiss(presented, animated, std::move(done));
        return;
    }
    if (Screen* self = layer->presentedAncestor(this)) {
        layer->dismiss(self, animated, std::move(done));
    }
}

Screen* Screen::presentedScreen() const {
    Window* w = hostWindow();
    return w ? w->modalLayer()->presentedBy(this) : nullptr;
}

Screen* Screen::presentingScreen() const {
    Window* w = hostWindow();
    if (!w) {
        return nullptr;
    }
    Screen* self = w->modalLayer()->presentedAncestor(this);
    return self ? w->modalLayer()->presenterOf(self) : nullptr;
}

bool Screen::shouldRotateTo(Orientation orientation) const {
    Q_UNUSED(orientation);
    return true;
}

bool Screen::goBack() {
    return false;
}

void Screen::beginAppearance(bool appearing, bool animated) {
    if (appearing) {
        // A repeated call in the same direction is ignored, but a reversal is accepted halfway. A
        // screen in Appearing that is told to disappear gets viewWillDisappear(), and the next
        // endAppearance() then calls viewDidDisappear() without any viewDidAppear().
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) {
            return;
        }
        loadViewIfNeeded();
        appearance_ = Appearance::Appearing;
        // Kept because endAppearance() takes no argument and must hand the same value to the "did"
        // hook.
        animatedTransition_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) {
            return;
        }
        appearance_ = Appearance::Disappearing;
        animatedTransition_ = animated;
        viewWillDisappear(animated);
    }
    for (Screen* child : appearingChildren()) {
        if (child) {
            child->beginAppearance(appearing, animated);
        }
    }
}

void Screen::endAppearance() {
    // The state decides which change is finished, so a call with no change under way does nothing.
    // It is updated before the hook, which means isAppeared() is already true inside
    // viewDidAppear().
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(animatedTransition_);
        for (Screen* child : appearingChildren()) {
            if (child) {
                child->endAppearance();
            }
        }
        // Emitted after the children have finished, so listeners find the shown child screens
        // settled too.
        Q_EMIT appeared();
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animatedTransition_);
        for (Screen* child : appearingChildren()) {
            if (child) {
                child->endAppearance();
            }
        }
        Q_EMIT disappeared();
    }
}

// With `before` false the value goes to didRotate(), whose parameter is the old orientation, so
// `to` must then hold the old one.
void Screen::deliverRotation(Orientation to, bool before) {
    if (before) {
        willRotate(to);
    } else {
        didRotate(to);
    }
    for (Screen* child : appearingChildren()) {
        if (child) {
            child->deliverRotation(to, before);
        }
    }
}

void Screen::takeFocus() {
    QWidget* top = window();
    if (!top || !top->isActiveWindow() || !isVisible()) {
        return;
    }
    QWidget* current = QApplication::focusWidget();
    if (current && isAncestorOf(current) && current->isVisible()) {
        return;
    }
    // The first widget in Tab order that lies inside this screen.
    QWidget* w = this;
    // Qt's focus chain is a ring through the whole window: widgets outside this screen are
    // skipped, and coming back to the screen itself ends the search.
    do {
        w = w->nextInFocusChain();
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            // The policy test above is a bit test, so StrongFocus passes as well as TabFocus,
            // while a widget with ClickFocus alone is passed over.
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    } while (w && w != this);
    setFocus(Qt::OtherFocusReason);
}

void Screen::showEvent(QShowEvent* event) {
    // Covers a screen that is shown without beginAppearance(); building before the base handler
    // runs means the content exists by then.
    loadViewIfNeeded();
    QWidget::showEvent(event);
}

} // namespace platform::ui
