/*
 * Keeps a stack of screens with a navigation bar above the top one, and slides between them on
 * push and pop. Each change of the top goes through transition(), which sends the appearance
 * calls, switches the stacked widget, refreshes the bar and slides two grabbed pictures in an
 * overlay; screens taken off are deleted in its finish callback. The bar builds its buttons from
 * the top screen's bar items and rebuilds when that screen signals a change. A click on the back
 * button travels through its item to backRequested, which pops the stack.
 */
#include "platform/ui/navigationstack.h"

#include "platform/ui/animation.h"
#include "platform/ui/baritem.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <algorithm>

namespace platform::ui {

namespace {

// Paints the outgoing and incoming screens while they slide; the real screens sit under it.
class SlideOverlay : public QWidget {
public:
    SlideOverlay(QWidget* parent, QPixmap from, QPixmap to, bool forward)
        : QWidget(parent), from_(std::move(from)), to_(std::move(to)), forward_(forward) {
        // Tells Qt not to clear the background first, so paintEvent has to cover the whole rect
        // itself, which its opening fill does.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void setProgress(qreal t) {
        progress_ = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Style::current().color(StyleColor::WindowBackground));
        const int w = width();
        if (forward_) {
            // The old screen moves a third of the way left and darkens; the new one comes from the right.
            const int oldX = -qRound(w * progress_ / 3);
            // At width 320 and progress 0.5 the old screen is at -53 under a black of alpha 30,
            // and the new one at 160. The new one is drawn last so that it covers the old.
            const int newX = qRound(w * (1 - progress_));
            p.drawPixmap(oldX, 0, from_);
            p.fillRect(QRect(oldX, 0, w, height()), QColor(0, 0, 0, int(60 * progress_)));
            p.drawPixmap(newX, 0, to_);
        } else {
            // The forward slide run in reverse: at width 320 the uncovered screen goes from -107
            // to 0 while its shade fades from 60 to 0, and the leaving one, drawn last, moves off
            // to the right.
            const int newX = -qRound(w * (1 - progress_) / 3);
            const int oldX = qRound(w * progress_);
            p.drawPixmap(newX, 0, to_);
            p.fillRect(QRect(newX, 0, w, height()), QColor(0, 0, 0, int(60 * (1 - progress_))));
            p.drawPixmap(oldX, 0, from_);
        }
    }

private:
    QPixmap from_;
    QPixmap to_;
    bool forward_;
    qreal progress_ = 0;
};

} // namespace

BarButton::BarButton(BarItem* item, QWidget* parent) : QAbstractButton(parent), item_(item) {
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not focus it, so clicking a bar button leaves the
    // keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    if (item) {
        connect(item, &BarItem::changed, this, &BarButton::sync);
        connect(this, &QAbstractButton::clicked, item, &BarItem::trigger);
    }
    sync();
}

void BarButton::setLandscape(bool landscape) {
    if (landscape == landscape_) {
        return;
    }
    landscape_ = landscape;
    sync();
}

// Copies the item's state into the button. It runs at construction, on each change of the item and
// on a switch of the bar's height; a button without an item keeps what it has.
void BarButton::sync() {
    if (!item_) {
        return;
    }
    setText(item_->text());
    const QIcon icon =
        landscape_ && !item_->landscapeIcon().isNull() ? item_->landscapeIcon() : item_->icon();
    setIcon(icon);
    setEnabled(item_->isEnabled());
    setAccessibleName(item_->accessibleName());
    // A button that shows only a picture says what it does when the pointer rests on it.
    setToolTip(item_->text().isEmpty() ? item_->accessibleName() : QString());
    // A button not shown yet, or hidden, is sized by its bar when the bar shows it: measuring its text
    // would load the bar buttons' font for a bar that may never show one (the back button of every
    // stack, hidden on its root screen).
    if (testAttribute(Qt::WA_WState_ExplicitShowHide) && !isHidden()) {
        resize(sizeHint());
    }
    // The bar has no layout of its own, so once it is visible this reaches it as a LayoutRequest
    // event, on which it places its items again.
    updateGeometry();
    update();
}

// A button with only an icon is 40 wide at either height, as 30 + 8 and 24 + 8 both stay below the
// minimum. A text 70 wide gives 90, or 98 for a back button, whose text starts further in; short
// texts get at least 50.
QSize BarButton::sizeHint() const {
    const int h = landscape_ ? 24 : 30;
    if (!icon().isNull() && text().isEmpty()) {
        return QSize(qMax(h + 8, 40), h);
    }
    const QFontMetrics fm(Style::current().font(StyleFont::BarButton));
    const bool back = item_ && item_->kind() == BarItem::Kind::Back;
    return QSize(qMax(50, fm.horizontalAdvance(text()) + (back ? 28 : 20)), h);
}

void BarButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QAbstractButton does not click on Return or Enter by itself. animateClick ends in the
        // same clicked signal as the mouse, so the item is triggered the same way.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void BarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Style& style = Style::current();
    const bool back = item_ && item_->kind() == BarItem::Kind::Back;
    QRect box = rect();
    style.paintBarButton(p, box, back, isDown(), isEnabled());
    if (item_ && item_->kind() == BarItem::Kind::Done) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor accent = style.color(StyleColor::Accent);
        // Slightly transparent at rest, so the button painted by the style shows through; pressed,
        // the accent is solid.
        accent.setAlpha(isDown() ? 255 : 220);
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        p.restore();
    }
    if (hasFocus()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 180), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 5, 5);
        p.restore();
    }
    // Set after the background is painted, so it fades only the icon or text of a disabled button.
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    if (!icon().isNull() && text().isEmpty()) {
        // Leaves 3 pixels above and below, up to a size of 22: a button 30 high gets a 22 pixel
        // icon, one 24 high gets 18.
        const int s = qMin(box.height() - 6, 22);
        icon().paint(&p, QRect(box.center().x() - s / 2 + 1, box.center().y() - s / 2 + 1, s, s));
        return;
    }
    p.setFont(style.font(StyleFont::BarButton));
    // The back button's larger left inset moves its centred text 3 pixels to the right.
    QRect textBox = box.adjusted(back ? 12 : 6, 0, -6, 0);
    // A dark copy one pixel higher, drawn first, makes the text look engraved.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(textBox.translated(0, -1), Qt::AlignCenter, text());
    p.setPen(style.color(StyleColor::BarButtonText));
    p.drawText(textBox, Qt::AlignCenter, text());
}

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigationBar"));
    backItem_ = new BarItem(Style::current().text(QStringLiteral("Back")), this);
    backItem_->setKind(BarItem::Kind::Back);
    // Made once and only shown or hidden later, unlike the left and right buttons, which each
    // rebuild deletes and creates again.
    back_ = new BarButton(backItem_, this);
    back_->setObjectName(QStringLiteral("navigationBack"));
    back_->hide();
    connect(backItem_, &BarItem::triggered, this, &NavigationBar::backRequested);
}

int NavigationBar::barHeight() const {
    return (landscape_ ? kLandscapeHeight : kHeight) + (prompt_.isEmpty() ? 0 : kPromptHeight);
}

void NavigationBar::setLandscape(bool landscape) {
    if (landscape == landscape_) {
        return;
    }
    landscape_ = landscape;
    rebuild();
}

void NavigationBar::showScreen(Screen* screen, bool showBack) {
    if (screen_ != screen) {
        if (screen_) {
            // Drops the four connections made below for the previous screen, so its later changes
            // no longer rebuild this bar.
            disconnect(screen_, nullptr, this, nullptr);
        }
        screen_ = screen;
        if (screen) {
            connect(screen, &Screen::titleChanged, this, &NavigationBar::rebuild);
            connect(screen, &Screen::subtitleChanged, this, &NavigationBar::rebuild);
            connect(screen, &Screen::promptChanged, this, &NavigationBar::rebuild);
            connect(screen, &Screen::barItemsChanged, this, &NavigationBar::rebuild);
        }
    }
    showBack_ = showBack;
    // Runs for an unchanged screen too, because `showBack` may differ when the screens under it
    // changed.
    rebuild();
}

// Takes down what the bar hosts and builds it again from screen_; without a screen the texts are
// empty and no items are shown. The titles are copied into members, which barHeight(), titleRect()
// and paintEvent() then read.
void NavigationBar::rebuild() {
    // Hand the widgets of the previous screen back to their items, hidden.
    auto release = [](QPointer<QWidget>& w) {
        if (w) {
            w->hide();
            w->setParent(nullptr);
        }
        w = nullptr;
    };
    release(leftWidget_);
    release(rightWidget_);
    if (titleWidget_) {
        titleWidget_->hide();
        if (screen_ && titleWidget_ == screen_->titleWidget()) {
            titleWidget_->setParent(screen_);
        }
        titleWidget_ = nullptr;
    }
    delete left_;
    left_ = nullptr;
    delete right_;
    right_ = nullptr;

    title_ = screen_ ? screen_->title() : QString();
    subtitle_ = screen_ ? screen_->subtitle() : QString();
    prompt_ = screen_ ? screen_->prompt() : QString();
    BarItem* leftItem = screen_ ? screen_->leftItem() : nullptr;
    BarItem* rightItem = screen_ ? screen_->rightItem() : nullptr;

    // An item that brings its own widget has it placed in the bar as it is; otherwise a BarButton
    // is made for it. So one of `slot` and `button` is filled for an item, and both stay null
    // without one.
    auto host = [this](BarItem* item, QPointer<QWidget>& slot, BarButton*& button, const QString& name) {
        if (!item) {
            return;
        }
        if (item->widget()) {
            slot = item->widget();
            slot->setParent(this);
            slot->show();
            return;
        }
        button = new BarButton(item, this);
        button->setObjectName(name);
        button->setLandscape(landscape_);
        button->show();
    };
    host(leftItem, leftWidget_, left_, QStringLiteral("navigationLeft"));
    host(rightItem, rightWidget_, right_, QStringLiteral("navigationRight"));
    if (screen_ && screen_->titleWidget()) {
        titleWidget_ = screen_->titleWidget();
        titleWidget_->setParent(this);
        titleWidget_->show();
    }
    back_->setLandscape(landscape_);
    // A left item takes the place of the back button, since both would sit at the left edge.
    back_->setVisible(showBack_ && !leftItem && screen_ && !screen_->hidesBackButton());
    setAccessibleName(title_);
    const int h = barHeight();
    // The signal goes out only on a real change of height, such as a prompt appearing. By then
    // landscape_ and prompt_ are set, so the stack's relayout reads the new barHeight().
    if (height() != h) {
        setFixedHeight(h);
        Q_EMIT heightChanged();
    }
    relayout();
    update();
}

QRect NavigationBar::titleRect() const {
    const int top = prompt_.isEmpty() ? 0 : kPromptHeight;
    const int h = landscape_ ? kLandscapeHeight : kHeight;
    // isVisibleTo asks whether the widget would show along with its parent, so the widths count
    // even while the bar itself is not on screen.
    auto widthOf = [](QWidget* w) { return w && w->isVisibleTo(w->parentWidget()) ? w->width() : 0; };
    const int leftW = qMax(widthOf(back_), qMax(widthOf(left_), widthOf(leftWidget_)));
    const int rightW = qMax(widthOf(right_), widthOf(rightWidget_));
    // Centred on the bar when the buttons leave room, else in the room between them.
    const int left = leftW > 0 ? leftW + 12 : 8;
    const int right = width() - (rightW > 0 ? rightW + 12 : 8);
    const int room = qMax(0, right - left);
    int want = room;
    // A hosted title widget gets all the room between the buttons; a painted title takes only the
    // width of its wider line plus 8.
    if (!titleWidget_) {
        const QFontMetrics fm(Style::current().font(StyleFont::NavigationTitle));
        const QFontMetrics sub(Style::current().font(StyleFont::NavigationSubtitle));
        want = qMin(room, qMax(fm.horizontalAdvance(title_), sub.horizontalAdvance(subtitle_)) + 8);
    }
    // In a bar 320 wide with a left button of 60 and none on the right, the room runs from 72 to
    // 312. A title wanting 108 is centred at 106; one wanting 200 would be centred at 60 and is
    // pushed to 72.
    const int x = qBound(left, (width() - want) / 2, right - want);
    return QRect(x, top + 5, want, h - 10);
}

void NavigationBar::relayout() {
    const int top = prompt_.isEmpty() ? 0 : kPromptHeight;
    const int h = landscape_ ? kLandscapeHeight : kHeight;
    // Hidden ones are placed when the bar shows them (rebuild).
    auto placeLeft = [&](QWidget* w) {
        if (!w || w->isHidden()) {
            return;
        }
        // A plain widget without a layout has no valid size hint and keeps the size it was given.
        const QSize s = w->sizeHint().isValid() ? w->sizeHint() : w->size();
        w->setGeometry(6, top + (h - s.height()) / 2, s.width(), s.height());
    };
    auto placeRight = [&](QWidget* w) {
        if (!w || w->isHidden()) {
            return;
        }
        const QSize s = w->sizeHint().isValid() ? w->sizeHint() : w->size();
        w->setGeometry(width() - 6 - s.width(), top + (h - s.height()) / 2, s.width(), s.height());
    };
    placeLeft(back_);
    placeLeft(left_);
    placeLeft(leftWidget_);
    placeRight(right_);
    placeRight(rightWidget_);
    if (titleWidget_) {
        // Asked for only after the side items are placed, because titleRect() reads their current
        // widths.
        QRect r = titleRect();
        // A title widget that asks for more height than the painted title's gets it, within the bar:
        // a two-line title would otherwise be cut in the low landscape bar.
        const int want = titleWidget_->sizeHint().height();
        if (want > r.height()) {
            const int height = qMin(want, h);
            r = QRect(r.x(), top + (h - height) / 2, r.width(), height);
        }
        titleWidget_->setGeometry(r);
    }
}

bool NavigationBar::event(QEvent* event) {
    // A bar item that asks for another size (a button that got a badge) is placed again, and the title
    // with it.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        update();
    }
    return QWidget::event(event);
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    relayout();
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Style& style = Style::current();
    style.paintNavigationBar(p, rect(), landscape_);
    if (!prompt_.isEmpty()) {
        p.setFont(style.font(StyleFont::Prompt));
        p.setPen(style.color(StyleColor::TitleBottom));
        p.drawText(QRect(8, 0, width() - 16, kPromptHeight), Qt::AlignCenter,
                   p.fontMetrics().elidedText(prompt_, Qt::ElideRight, width() - 16));
    }
    // A hosted title widget paints itself. In the low bar the subtitle is left out of the painted
    // title.
    if (!titleWidget_) {
        style.paintTitle(p, titleRect(), title_, landscape_ ? QString() : subtitle_);
    }
}

NavigationStack::NavigationStack(Screen* root, QWidget* parent)
    : Screen(parent), bar_(new NavigationBar(this)), content_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("navigationStack"));
    connect(bar_, &NavigationBar::backRequested, this, [this] { pop(true); });
    // The bar can change height by itself, for instance when the top screen's prompt changes, and
    // the content below has to move with it.
    connect(bar_, &NavigationBar::heightChanged, this, [this] { relayout(); });
    if (root) {
        push(root, false);
    }
    relayout();
}

NavigationStack::~NavigationStack() = default;

// Makes the stack the screen's parent screen and puts the screen into the stacked widget unless it
// is there already.
void NavigationStack::adopt(Screen* screen) {
    screen->setParentScreen(this);
    if (content_->indexOf(screen) < 0) {
        content_->addWidget(screen);
    }
    connect(screen, &Screen::hidesTabBarChanged, this, [this, screen] {
        // Only the top screen decides about the tab bar, so a change in a covered one is not
        // passed on.
        if (screen == top()) {
            Q_EMIT topChanged(screen);
        }
    });
}

// The living screens from root to top. Entries whose screen was destroyed elsewhere are left out,
// so depth(), root() and pop() do not count them.
QList<Screen*> NavigationStack::screens() const {
    QList<Screen*> list;
    for (const auto& s : screens_) {
        if (s) {
            list.append(s);
        }
    }
    return list;
}

Screen* NavigationStack::top() const {
    for (int i = int(screens_.size()) - 1; i >= 0; --i) {
        if (screens_[i]) {
            return screens_[i];
        }
    }
    return nullptr;
}

Screen* NavigationStack::root() const {
    const QList<Screen*> list = screens();
    return list.isEmpty() ? nullptr : list.first();
}

int NavigationStack::depth() const {
    return int(screens().size());
}

void NavigationStack::push(Screen* screen, bool animated) {
    if (!screen || screens().contains(screen)) {
        return;
    }
    Screen* from = top();
    adopt(screen);
    screens_.append(screen);
    // The first screen has nothing to slide over: it comes without direction or animation.
    transition(from, screen, from ? Direction::Forward : Direction::None, animated && from, {});
}

bool NavigationStack::pop(bool animated) {
    const QList<Screen*> list = screens();
    // The last screen left stays; false tells the caller that nothing was popped.
    if (list.size() < 2) {
        return false;
    }
    return popTo(list[list.size() - 2], animated);
}

// Returns false for a screen that is not in the stack or is already on top. With A, B, C, D, going
// to B has index 1, keeps A and B, removes C and D, and slides from D straight to B.
bool NavigationStack::popTo(Screen* screen, bool animated) {
    const QList<Screen*> list = screens();
    const int index = int(list.indexOf(screen));
    if (index < 0 || index == list.size() - 1) {
        return false;
    }
    Screen* from = list.last();
    QList<Screen*> removed = list.mid(index + 1);
    screens_.clear();
    for (int i = 0; i <= index; ++i) {
        screens_.append(list[i]);
    }
    // The removed screens stay alive until the transition finishes, since D in that case still has
    // to send its appearance calls and be pictured.
    transition(from, screen, Direction::Backward, animated, removed);
    return true;
}

bool NavigationStack::popToRoot(bool animated) {
    Screen* r = root();
    return r ? popTo(r, animated) : false;
}

// Replaces the whole stack: screens missing from `list` are removed, and null entries are skipped.
// A new top slides in forward, even if it was lower in the old stack.
void NavigationStack::setScreens(const QList<Screen*>& list, bool animated) {
    Screen* from = top();
    QList<Screen*> removed;
    for (Screen* s : screens()) {
        if (!list.contains(s)) {
            removed.append(s);
        }
    }
    screens_.clear();
    for (Screen* s : list) {
        if (s) {
            adopt(s);
            screens_.append(s);
        }
    }
    Screen* to = top();
    // With the same top there is nothing to slide, so the removed screens go at once; the bar is
    // still updated because the depth may have changed.
    if (from == to) {
        for (Screen* s : removed) {
            s->setParentScreen(nullptr);
            s->deleteLater();
        }
        updateBar();
        return;
    }
    transition(from, to, Direction::Forward, animated && from && to, removed);
}

void NavigationStack::transition(Screen* from, Screen* to, Direction direction, bool animated,
                                 QList<Screen*> removed) {
    // A transition still running ends now, so that at most one is under way.
    Animator::stop(this, "navigationTransition");

    // The screens get appearance calls only while the stack itself is appearing or has appeared.
    // The finish callback uses this same value, so each begin gets its end even if the stack's own
    // state changes meanwhile.
    const bool live = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (to) {
        Q_EMIT willShow(to);
    }
    if (live) {
        if (from && from != to) {
            from->beginAppearance(false, animated);
        }
        if (to && to != from) {
            to->beginAppearance(true, animated);
        }
    }

    QPixmap fromPixmap;
    if (animated && from && to && isVisible()) {
        to->loadViewIfNeeded();
        // Grabbed before the stacked widget switches pages, which hides the old screen.
        fromPixmap = from->grab();
    }
    if (to) {
        content_->setCurrentWidget(to);
    }
    // The bar takes the new top first, because its prompt may change the height that relayout()
    // gives to the bar and the content.
    updateBar();
    relayout();

    QPointer<Screen> guardFrom(from);
    QPointer<Screen> guardTo(to);
    // Guarded, because these screens may be destroyed elsewhere before the slide is over.
    QList<QPointer<Screen>> guardRemoved;
    for (Screen* s : removed) {
        guardRemoved.append(s);
    }
    transitioning_ = true;
    auto finish = [this, guardFrom, guardTo, guardRemoved, live](bool) {
        if (slide_) {
            slide_->deleteLater();
            slide_ = nullptr;
        }
        transitioning_ = false;
        if (live) {
            if (guardFrom && guardFrom != guardTo) {
                guardFrom->endAppearance();
            }
            if (guardTo && guardTo != guardFrom) {
                guardTo->endAppearance();
            }
        }
        // Comes after endAppearance, so a popped screen hears the end of its disappearance before
        // it is given up for deletion.
        for (const auto& s : guardRemoved) {
            if (s) {
                s->setParentScreen(nullptr);
                content_->removeWidget(s);
                s->deleteLater();
            }
        }
        if (guardTo) {
            guardTo->takeFocus();
            Q_EMIT didShow(guardTo);
        }
    };

    if (!fromPixmap.isNull() && direction != Direction::None && !Animator::isInstant()) {
        // The new screen is grabbed only now, after relayout() has given it its final size; the
        // overlay then covers the content area exactly.
        auto* overlay = new SlideOverlay(content_->parentWidget(), fromPixmap, to->grab(),
                                         direction == Direction::Forward);
        overlay->setGeometry(content_->geometry());
        overlay->show();
        overlay->raise();
        bar_->raise();
        slide_ = overlay;
    }
    // topChanged goes out before the slide is started, didShow only from the finish callback.
    if (guardTo) {
        Q_EMIT topChanged(guardTo);
    }
    AnimationOptions options;
    // Without an overlay the duration is zero, but the change still goes through the Animator, so
    // animated and plain changes share one finish callback.
    options.durationMs = slide_ ? kDurationMs : 0;
    options.easing = QEasingCurve::OutCubic;
    Animator::run(
        this, "navigationTransition", options,
        [this](qreal t) {
            if (auto* overlay = static_cast<SlideOverlay*>(slide_)) {
                overlay->setProgress(t);
            }
        },
        finish);
}

bool NavigationStack::wantsCompactBar() const {
    // The low bar saves room in a phone's landscape window; a window wider than high but tall enough
    // (a desktop's) keeps the bar its full height.
    const Window* host = hostWindow();
    if (host && host->isPad()) {
        return false;
    }
    // A stack outside a Window measures its own top-level widget. The low bar needs both a
    // landscape orientation and too little height.
    const int height = host ? host->height() : window()->height();
    return isLandscape(interfaceOrientation()) && height < kCompactBarBelowHeight;
}

void NavigationStack::updateBar() {
    bar_->setLandscape(wantsCompactBar());
    // The back button is offered from the second screen on; the bar may still hide it for a left
    // item or at the screen's wish.
    bar_->showScreen(top(), depth() > 1);
}

void NavigationStack::setBarHidden(bool hidden) {
    if (hidden == barHidden_) {
        return;
    }
    barHidden_ = hidden;
    bar_->setVisible(!hidden);
    relayout();
}

void NavigationStack::setTopInset(int inset) {
    inset = std::max(0, inset);
    if (inset == topInset_) {
        return;
    }
    topInset_ = inset;
    relayout();
}

// Stacks inset, bar and content from top to bottom: in a height of 480, an inset of 20 and a bar
// of 44 leave the content 416 at y 64. The content height stops at zero in a very low window, and
// a running slide follows the content's new place.
void NavigationStack::relayout() {
    const int barH = barHidden_ ? 0 : bar_->barHeight();
    bar_->setGeometry(0, topInset_, width(), barH);
    content_->setGeometry(0, topInset_ + barH, width(), std::max(0, height() - topInset_ - barH));
    if (slide_) {
        slide_->setGeometry(content_->geometry());
    }
}

void NavigationStack::resizeEvent(QResizeEvent*) {
    // A window resized within one orientation may cross the height that takes the low bar.
    if (bar_->isLandscape() != wantsCompactBar()) {
        bar_->setLandscape(wantsCompactBar());
    }
    relayout();
}

void NavigationStack::didRotate(Orientation from) {
    Q_UNUSED(from);
    updateBar();
    relayout();
}

// Only the top screen, as the covered ones are not on show; an empty stack has none.
QList<Screen*> NavigationStack::appearingChildren() const {
    Screen* t = top();
    return t ? QList<Screen*>{t} : QList<Screen*>{};
}

bool NavigationStack::shouldRotateTo(Orientation orientation) const {
    Screen* t = top();
    // The top screen decides for the whole stack; an empty stack accepts any orientation.
    return t ? t->shouldRotateTo(orientation) : true;
}

// The top screen is asked first, so a stack nested in it goes back within itself before this one
// pops. False means that neither had anywhere to go back to.
bool NavigationStack::goBack() {
    if (Screen* t = top(); t && t->goBack()) {
        return true;
    }
    return pop(true);
}

} // namespace platform::ui
