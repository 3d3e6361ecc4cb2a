/*
 * Keeps one screen of a set in front and draws the row of buttons that switches between them. A
 * click, Ctrl plus a digit or a direct call ends in setSelectedIndex, which checks the button,
 * swaps the page between paired appearance calls and reports the change. Bar visibility is worked
 * out again when the selection, a stack's top or a screen's wish changes, and relayout places bar,
 * strip, pages and buttons from the stored state. Tabs are only added, so an index stays valid
 * once given.
 */
#include "platform/ui/tabcontainer.h"

#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>

namespace platform::ui {

namespace {

// Backdrop of the buttons and their common parent, which is what makes them exclude each other
// when one is checked.
class TabBar : public QWidget {
public:
    explicit TabBar(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("tabBar")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Style::current().paintTabBar(p, rect());
    }
};

} // namespace

TabButton::TabButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAutoExclusive(true);
    // The Tab key reaches the button; a mouse click does not bring focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void TabButton::setBadge(const QString& badge) {
    if (badge == badge_) {
        return;
    }
    badge_ = badge;
    setAccessibleDescription(badge);
    update();
}

void TabButton::setSelectedIcon(const QIcon& icon) {
    selectedIcon_ = icon;
    update();
}

QRect TabButton::badgeRect() const {
    if (badge_.isEmpty()) {
        return {};
    }
    const QFontMetrics fm(Style::current().font(StyleFont::Badge));
    const int h = 18;
    // At least as wide as high, so one narrow digit gives a square: an advance of 7 makes 17,
    // raised to 18, while an advance of 20 gives 30.
    const int w = qMax(h, fm.horizontalAdvance(badge_) + 10);
    // Upper right of the icon, hanging over its corner.
    const int iconRight = width() / 2 + 15;
    // Kept one pixel inside the right edge of a narrow button. For an 18 wide badge, a button 80
    // wide gives min(49, 61) = 49 and one 40 wide gives min(29, 21) = 21.
    return QRect(qMin(iconRight - 6, width() - w - 1), 1, w, h);
}

void TabButton::keyPressEvent(QKeyEvent* event) {
    // click() emits clicked, so these keys select the tab by the same route as the mouse.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TabButton::focusInEvent(QFocusEvent* event) {
    // Judged afresh at each focus gain: focus that returns by window activation, for instance,
    // clears the flag.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void TabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Style& style = Style::current();
    if (isChecked()) {
        style.paintSelectedTab(p, rect());
    }
    // Without a selected icon the checked tab falls back to the normal one. icon() returns by
    // value, so the expression yields a temporary, which the const reference keeps alive until the
    // method ends.
    const QIcon& shown = isChecked() && !selectedIcon_.isNull() ? selectedIcon_ : icon();
    const QRect iconRect(width() / 2 - 15, 3, 30, 30);
    if (!shown.isNull()) {
        shown.paint(&p, iconRect, Qt::AlignCenter, isChecked() ? QIcon::Selected : QIcon::Normal);
    }
    p.setFont(style.font(StyleFont::TabLabel));
    const QRect label(0, 32, width(), 16);
    p.setPen(style.color(StyleColor::TabLabelShadow));
    // The shadow lies one pixel higher and must be drawn first, so that the label proper covers
    // it.
    p.drawText(label.translated(0, -1), Qt::AlignHCenter | Qt::AlignTop, text());
    p.setPen(style.color(isChecked() ? StyleColor::TabLabelSelected : StyleColor::TabLabel));
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, text());
    if (showsFocusRing()) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
    }
    if (!badge_.isEmpty()) {
        style.paintBadge(p, badgeRect(), badge_);
    }
}

TabContainer::TabContainer(QWidget* parent)
    : Screen(parent), bar_(new TabBar(this)), content_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("tabContainer"));
    for (int i = 0; i < 9; ++i) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            // Only while the tabs are in front: not under a modal screen, a panel or an alert.
            Window* w = hostWindow();
            if (i < count() && (!w || (w->frontScreen() == this && !w->isCovered()))) {
                setSelectedIndex(i);
            }
        });
    }
}

TabContainer::~TabContainer() = default;

int TabContainer::addTab(Screen* screen, const QString& title, const QIcon& icon, const QIcon& selectedIcon) {
    if (!screen) {
        return -1;
    }
    const int index = int(tabs_.size());
    auto* button = new TabButton(bar_);
    button->setText(title);
    button->setIcon(icon);
    button->setSelectedIcon(selectedIcon);
    button->setAccessibleName(title);
    button->setObjectName(QStringLiteral("tab%1").arg(index));
    button->show();
    // The index is looked up at click time. If the screen has been destroyed, its QPointer is
    // null, indexOf gives -1 and setSelectedIndex ignores it.
    connect(button, &QAbstractButton::clicked, this, [this, screen] { setSelectedIndex(indexOf(screen)); });
    screen->setParentScreen(this);
    content_->addWidget(screen);
    tabs_.append({screen, button});
    if (auto* stack = qobject_cast<NavigationStack*>(screen)) {
        connect(stack, &NavigationStack::topChanged, this, [this] { updateBarVisibility(); });
    }
    connect(screen, &Screen::hidesTabBarChanged, this, [this] { updateBarVisibility(); });
    // True for the first tab only, so adding it also emits currentChanged(0).
    if (selected_ < 0) {
        setSelectedIndex(0);
    }
    // A new tab narrows the others, so the buttons are placed again even if the bar's visibility
    // did not change.
    relayout();
    return index;
}

Screen* TabContainer::screenAt(int index) const {
    return index >= 0 && index < tabs_.size() ? tabs_[index].screen.data() : nullptr;
}

TabButton* TabContainer::buttonAt(int index) const {
    return index >= 0 && index < tabs_.size() ? tabs_[index].button : nullptr;
}

int TabContainer::indexOf(const Screen* screen) const {
    for (int i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].screen == screen) {
            return i;
        }
    }
    return -1;
}

// While the container is on show, both screens get their begin calls before the swap and their end
// calls after it, the old screen first. selected_ changes in between, so code run by a begin call
// still sees the old selection and code run by an end call sees the new one.
void TabContainer::setSelectedIndex(int index) {
    if (index < 0 || index >= tabs_.size()) {
        return;
    }
    // Comes before the early return, so choosing the current tab again still leaves its button
    // checked.
    tabs_[index].button->setChecked(true);
    if (index == selected_) {
        return;
    }
    Screen* from = selectedScreen();
    Screen* to = screenAt(index);
    const bool live = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (live && from) {
        from->beginAppearance(false, false);
    }
    if (live) {
        to->beginAppearance(true, false);
    }
    selected_ = index;
    content_->setCurrentWidget(to);
    updateBarVisibility();
    if (live && from) {
        from->endAppearance();
    }
    if (live) {
        to->endAppearance();
    }
    if (live && !to->isAncestorOf(QApplication::focusWidget())) {
        // A tab chosen by click or key keeps the keyboard on the tab bar; from elsewhere it moves in.
        if (!bar_->isAncestorOf(QApplication::focusWidget())) {
            to->takeFocus();
        }
    }
    Q_EMIT currentChanged(index);
}

void TabContainer::setBadge(int index, const QString& badge) {
    if (TabButton* b = buttonAt(index)) {
        b->setBadge(badge);
    }
}

QString TabContainer::badge(int index) const {
    TabButton* b = buttonAt(index);
    return b ? b->badge() : QString();
}

QString TabContainer::badgeText(int count) {
    if (count <= 0) {
        return {};
    }
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

void TabContainer::updateBarVisibility() {
    Screen* selected = selectedScreen();
    bool hide = selected && selected->hidesTabBar();
    if (auto* stack = qobject_cast<NavigationStack*>(selected)) {
        // Pushed screens that ask for it hide the bar; the root of a stack never does.
        Screen* top = stack->top();
        hide = hide || (top && top != stack->root() && top->hidesTabBar());
    }
    // Signals from tabs that are not selected arrive here too; an unchanged answer stops before
    // any layout.
    if (hide == barHidden_) {
        return;
    }
    barHidden_ = hide;
    relayout();
}

void TabContainer::relayout() {
    const int barH = barHidden_ ? 0 : kBarHeight;
    bar_->setVisible(!barHidden_);
    bar_->setGeometry(0, height() - barH, width(), barH);
    const int stripH = strip_ ? stripHeight_ : 0;
    if (strip_) {
        strip_->setGeometry(0, 0, width(), stripH);
        strip_->setVisible(stripH > 0);
    }
    content_->setGeometry(0, stripH, width(), height() - barH - stripH);
    const int n = int(tabs_.size());
    for (int i = 0; i < n; ++i) {
        // Both edges come from the full width, so rounding leaves no gap: 320 across 3 tabs gives
        // edges 0, 106, 213, 320 and widths 106, 107, 107.
        const int x0 = width() * i / n;
        const int x1 = width() * (i + 1) / n;
        tabs_[i].button->setGeometry(x0, 0, x1 - x0, kBarHeight);
    }
}

void TabContainer::setTopStrip(QWidget* strip) {
    // Setting the same strip again must not delete it; another one, or null, destroys the old
    // strip at once.
    if (strip_ && strip_ != strip) {
        delete strip_;
    }
    strip_ = strip;
    if (strip) {
        // setParent hides the widget; relayout shows it again if the strip height is above 0.
        strip->setParent(this);
        strip->raise();
    }
    relayout();
}

void TabContainer::setTopStripHeight(int height) {
    // Kept even with no strip set, and applied once one arrives.
    stripHeight_ = std::max(0, height);
    relayout();
}

void TabContainer::resizeEvent(QResizeEvent*) {
    relayout();
}

QList<Screen*> TabContainer::appearingChildren() const {
    Screen* s = selectedScreen();
    return s ? QList<Screen*>{s} : QList<Screen*>{};
}

bool TabContainer::shouldRotateTo(Orientation orientation) const {
    Screen* s = selectedScreen();
    return s ? s->shouldRotateTo(orientation) : true;
}

bool TabContainer::goBack() {
    Screen* s = selectedScreen();
    return s && s->goBack();
}

} // namespace platform::ui
