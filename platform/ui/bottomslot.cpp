/*
 * Shows a strip at the bottom of a window, either as room for a keyboard or hosting the input view
 * registered for the focused editor. Focus changes drive it: focusChanged() decides, showFor() and
 * hideSlot() change the state, emit the transition signals and slide the strip through Animator.
 * The logical state changes at once, while the visible geometry catches up during the slide.
 * PickerPanel is a ready-made view with a Cancel and Done bar above its content, which it restyles
 * in the app's colours.
 */
#include "platform/ui/bottomslot.h"

#include "platform/ui/animation.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QToolButton>

namespace platform::ui {

BottomSlot::BottomSlot(Window* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("bottomSlot"));
    hide();
    window_->addToLayer(this, Window::Layer::Keyboard);
    connect(qApp, &QApplication::focusChanged, this, &BottomSlot::focusChanged);
    // place() sets the geometry directly, so a resize moves an open slot without a slide.
    connect(window_, &Window::resized, this, [this] { place(); });
}

BottomSlot::~BottomSlot() = default;

// Read-only line and text editors don't count, and a combo box counts only when editable, while a
// spin box always does. Other widgets are judged by whether they accept an input method, which
// covers custom editors.
bool BottomSlot::isTextInput(const QWidget* w) {
    if (!w) {
        return false;
    }
    if (auto* line = qobject_cast<const QLineEdit*>(w)) {
        return !line->isReadOnly();
    }
    if (auto* text = qobject_cast<const QTextEdit*>(w)) {
        return !text->isReadOnly();
    }
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        return !plain->isReadOnly();
    }
    if (qobject_cast<const QAbstractSpinBox*>(w)) {
        return true;
    }
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        return combo->isEditable();
    }
    return w->testAttribute(Qt::WA_InputMethodEnabled);
}

void BottomSlot::setInputView(QWidget* editor, QWidget* view) {
    if (!editor) {
        return;
    }
    if (view) {
        views_.insert(editor, view);
        // The view it hosts now stays shown: given again to the row that holds the focus (a row clicked,
        // then handed its picker once more), it is already in place.
        if (view != hosted_) {
            view->hide();
        }
        // Removed by address when the editor dies, so that a new widget created at the same
        // address does not inherit the view.
        connect(editor, &QObject::destroyed, this, [this, editor] { views_.remove(editor); });
    } else {
        views_.remove(editor);
    }
    // The slot may be open for this editor with another view or height, so it is worked out anew.
    if (editor == editor_) {
        refresh();
    } else if (view && editor == QApplication::focusWidget() && editor->window() == window_) {
        // Given its view while it holds the focus already (a row chosen from the keyboard).
        showFor(editor);
    }
}

QWidget* BottomSlot::inputView(const QWidget* editor) const {
    return editor ? views_.value(editor).data() : nullptr;
}

int BottomSlot::heightFor(const QWidget* editor) const {
    QWidget* view = inputView(editor);
    if (!view) {
        return keyboardHeight();
    }
    // A height counts only when the view was explicitly resized, since a fresh widget reports a
    // default size that means nothing. Otherwise the size hint is used, and a view without a
    // usable hint (-1 or 0) gets the standard picker height.
    const int h = view->height() > 0 && view->testAttribute(Qt::WA_Resized) ? view->height()
                                                                            : view->sizeHint().height();
    return h > 0 ? h : kPickerHeight;
}

QRect BottomSlot::frameFor(int h, bool visible) const {
    const QRect r = window_->rect();
    // QRect::bottom() is the last row inside, so 1 is added to reach the edge. In a window 600
    // high, a slot of 200 has its top at 400 when visible and at 600, just outside, when hidden.
    const int top = visible ? r.bottom() + 1 - h : r.bottom() + 1;
    // Under the screens it serves: the readable middle of a wide window, as they are.
    const QRect screens = window_->contentRect();
    return QRect(screens.x(), top, screens.width(), h);
}

// The resting place, without the translation or the progress of a slide. When hidden it is an
// empty strip at the window's bottom edge.
QRect BottomSlot::frame() const {
    return frameFor(shown_ ? height_ : 0, shown_);
}

void BottomSlot::place() {
    if (!shown_) {
        return;
    }
    // The translation pushes the slot down from its resting place; the hosted view fills the slot
    // and moves with it.
    QRect f = frameFor(height_, true).translated(0, translation_);
    setGeometry(f);
    if (hosted_) {
        hosted_->setGeometry(rect());
    }
}

void BottomSlot::focusChanged(QWidget* old, QWidget* now) {
    if (now && old && shown_ && editor_ && now != editor_ && isAncestorOf(old) && !old->isVisible() &&
        !isAncestorOf(now) && now->window() == window_) {
        // A field of the view went away when it was done (the calendar's year editor): the focus goes
        // back to the view's editor, not on to the window's next field, and the view stays.
        editor_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!now) {
        // Focus gone with the window (deactivated) or into a popup: the keyboard stays as it was.
        if (!window_->isActiveWindow() || QApplication::activePopupWidget()) {
            return;
        }
        hideSlot();
        return;
    }
    if (now->window() != window_) {
        return; // another window or a popup
    }
    if (isAncestorOf(now)) {
        // A field of the view in the slot (a calendar's year editor): the view stays for its editor. It is
        // never taken from its place here, inside the focus change of one of its own children.
        return;
    }
    // A registered view is enough: a plain row that takes no text opens the slot too.
    if (isTextInput(now) || inputView(now)) {
        showFor(now);
    } else {
        hideSlot();
    }
}

void BottomSlot::showFor(QWidget* editor) {
    const int h = heightFor(editor);
    QWidget* view = inputView(editor);
    if (shown_ && hosted_ == view && h == height_) {
        // Another field under the same keyboard: nothing to announce.
        editor_ = editor;
        return;
    }
    // An open slot moves from its present frame, a closed one rises from below the edge. In a
    // window 600 high, going from height 200 to 260 moves the top from 400 to 340.
    const QRect begin = shown_ ? frame() : frameFor(h, false);
    editor_ = editor;
    if (hosted_ && hosted_ != view) {
        hosted_->hide();
        // Without a parent the old view is no longer deleted along with the slot and can be hosted
        // again later.
        hosted_->setParent(nullptr);
    }
    hosted_ = view;
    height_ = h;
    translation_ = 0;
    // The state is complete before willShow goes out, so a handler that asks for frame() gets the
    // end frame.
    shown_ = true;
    // With no height there is nothing to slide, so listeners are told a duration of 0.
    KeyboardTransition t{begin, frameFor(h, true), h > 0 ? kDurationMs : 0};
    Q_EMIT willShow(t);
    if (view) {
        view->setParent(this);
        // The view gets its final size at once, and the slide uncovers it instead of stretching
        // it.
        view->setGeometry(0, 0, window_->contentRect().width(), h);
        view->show();
    }
    // With a height of 0 the widget stays hidden although the slot counts as shown, so the editor
    // is still tracked and hiding is still announced.
    setVisible(h > 0);
    raise();
    if (h > 0) {
        setGeometry(t.beginFrame);
        AnimationOptions o;
        o.durationMs = kDurationMs;
        o.easing = QEasingCurve::OutCubic;
        // Replaces a hiding slide that is still running; its completion gets false and so does not
        // hide the slot that has just reopened.
        Animator::frame(this, t.endFrame, o);
    } else {
        place();
    }
    // Sent once the slide has been started, not when it ends; the transition carries the duration
    // for those who move along.
    Q_EMIT didShow(t);
}

void BottomSlot::hideSlot() {
    if (!shown_) {
        return;
    }
    const QRect begin = frame();
    // Both frames are worked out while the slot still counts as shown and has its height, because
    // frame() turns into the empty strip afterwards.
    KeyboardTransition t{begin, frameFor(height_, false), height_ > 0 ? kDurationMs : 0};
    shown_ = false;
    editor_ = nullptr;
    Q_EMIT willHide(t);
    // The completion needs the view after the member has been cleared; the QPointer covers a view
    // deleted during the slide.
    QPointer<QWidget> hosted = hosted_;
    hosted_ = nullptr;
    if (height_ > 0) {
        AnimationOptions o;
        o.durationMs = kDurationMs;
        o.easing = QEasingCurve::InCubic;
        Animator::frame(this, t.endFrame, o, [this, hosted](bool finished) {
            // A replaced slide or a slot shown again means that the widget is in use, so it must
            // not be hidden.
            if (!finished || shown_) {
                return;
            }
            hide();
            // The view is released only if it is still a child of the slot; it may have been given
            // another parent during the slide.
            if (hosted && hosted->parentWidget() == this) {
                hosted->hide();
                hosted->setParent(nullptr);
            }
        });
    } else {
        hide();
    }
    height_ = 0;
    translation_ = 0;
    Q_EMIT didHide(t);
}

void BottomSlot::setTranslation(int dy) {
    // Limited to the slot's height: with a height of 200, -10 becomes 0 and 250 becomes 200. The
    // slot can thus be pushed fully out but never lifted above its resting place.
    translation_ = qBound(0, dy, height_);
    place();
}

void BottomSlot::dismiss() {
    if (editor_) {
        // Clearing the focus usually hides the slot through focusChanged(). The call below covers
        // the cases where that keeps it open, such as an inactive window, and returns at once if
        // the slot is already hidden.
        editor_->clearFocus();
    }
    hideSlot();
}

void BottomSlot::refresh() {
    QWidget* focus = QApplication::focusWidget();
    // Focus inside the hosted view stands for the editor it serves; otherwise a calendar's own
    // field would be taken for a new editor.
    if (focus && isAncestorOf(focus)) {
        focus = editor_;
    }
    if (focus && focus->window() == window_ && (isTextInput(focus) || inputView(focus))) {
        showFor(focus);
    } else if (shown_) {
        hideSlot();
    }
}

void BottomSlot::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.fillRect(rect(), Style::current().color(StyleColor::PanelBackground));
}

// The buttons must exist before setContent(), which lays them out through resizeEvent(). Colours,
// fonts and texts are read here once, so a later change of style does not reach an existing panel.
PickerPanel::PickerPanel(QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pickerPanel"));
    const Style& style = Style::current();
    auto makeButton = [this, &style](const QString& key, const QString& name) {
        auto* b = new QToolButton(this);
        b->setText(style.text(key));
        b->setObjectName(name);
        b->setAccessibleName(style.text(key));
        b->setAutoRaise(true);
        b->setFont(style.font(StyleFont::BarButton));
        b->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; border-radius: 5px; padding: 4px 10px; }"
                           "QToolButton:pressed { background: rgba(0, 0, 0, 25); }"
                           "QToolButton:focus { background: rgba(94, 166, 55, 45); }")
                .arg(style.color(StyleColor::BarBottom).name()));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    cancel_ = makeButton(QStringLiteral("Cancel"), QStringLiteral("pickerCancel"));
    done_ = makeButton(QStringLiteral("Done"), QStringLiteral("pickerDone"));
    connect(cancel_, &QToolButton::clicked, this, &PickerPanel::cancelled);
    connect(done_, &QToolButton::clicked, this, &PickerPanel::done);
    setContent(content);
    // An explicit resize, so BottomSlot::heightFor() takes this height instead of asking for the
    // size hint.
    resize(360, BottomSlot::kPickerHeight);
}

namespace {

// The wheels of choices and the calendars of a picker wear the app's colours and fonts: rows of the
// lists' height and weight, the selection in the lists' highlight, the calendar's month bar in the
// navigation bar's blue, no week numbers and no grid.
void styleChoices(QWidget* content) {
    const Style& style = Style::current();
    // QColor::name() gives #rrggbb, so any transparency of a style colour is dropped in the sheets
    // below.
    const auto name = [&style](StyleColor role) { return style.color(role).name(); };
    QList<QAbstractItemView*> lists = content->findChildren<QAbstractItemView*>();
    // findChildren() looks only at descendants, so content that is itself a list, or a calendar
    // below, is added by hand.
    if (auto* own = qobject_cast<QAbstractItemView*>(content)) {
        lists.prepend(own);
    }
    QList<QCalendarWidget*> calendars = content->findChildren<QCalendarWidget*>();
    if (auto* own = qobject_cast<QCalendarWidget*>(content)) {
        calendars.prepend(own);
    }
    for (QCalendarWidget* calendar : calendars) {
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
        calendar->setGridVisible(false);
        QTextCharFormat weekday;
        weekday.setForeground(style.color(StyleColor::PrimaryText));
        QTextCharFormat weekend;
        weekend.setForeground(style.color(StyleColor::Destructive));
        for (int d = Qt::Monday; d <= Qt::Sunday; ++d) {
            // Qt numbers the days from Monday, 1, to Sunday, 7, so the test picks 6 and 7 for the
            // weekend format.
            calendar->setWeekdayTextFormat(Qt::DayOfWeek(d), d >= Qt::Saturday ? weekend : weekday);
        }
        QTextCharFormat header;
        header.setForeground(style.color(StyleColor::SectionHeaderText));
        header.setBackground(style.color(StyleColor::SectionHeader));
        header.setFontWeight(QFont::Bold);
        calendar->setHeaderTextFormat(header);
        // The first arg() call fills %1 to %9 in one pass and leaves %10, which the second call
        // then fills.
        calendar->setStyleSheet(
            QStringLiteral(
                "QCalendarWidget QWidget#qt_calendar_navigationbar { background: qlineargradient(x1: 0, y1: "
                "0,"
                " x2: 0, y2: 1, stop: 0 %1, stop: 1 %2); min-height: 30px; }"
                "QCalendarWidget QToolButton { color: %3; background: transparent; border: none;"
                " border-radius: 5px; padding: 4px 10px; font-size: 15px; font-weight: bold; }"
                "QCalendarWidget QToolButton:hover, QCalendarWidget QToolButton:focus { background: %4; }"
                "QCalendarWidget QToolButton:pressed { background: %5; }"
                "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
                "QCalendarWidget QSpinBox { color: %6; background: %7; border: 1px solid %8; border-radius: "
                "4px;"
                " font-size: 15px; padding: 2px 4px; selection-background-color: %9; selection-color: white; "
                "}"
                "QCalendarWidget QMenu { background: %7; color: %6; font-size: 15px; }"
                "QCalendarWidget QMenu::item:selected { background: %9; color: white; }"
                "QCalendarWidget QAbstractItemView { font-size: 14px; background: %7; color: %6; outline: 0;"
                " selection-background-color: %9; selection-color: white; }"
                "QCalendarWidget QAbstractItemView:disabled { color: %10; }")
                .arg(name(StyleColor::BarTop), name(StyleColor::BarBottom), name(StyleColor::BarButtonText),
                     name(StyleColor::BarButtonBackground), name(StyleColor::BarShadow),
                     name(StyleColor::PrimaryText), name(StyleColor::CellBackground),
                     name(StyleColor::Separator), name(StyleColor::CellSelected))
                .arg(name(StyleColor::SecondaryText)));
        // The calendar's own table is one of its children: it is styled above, not as a list.
        for (QAbstractItemView* inner : calendar->findChildren<QAbstractItemView*>()) {
            lists.removeAll(inner);
        }
    }
    for (QAbstractItemView* list : lists) {
        list->setFrameShape(QFrame::NoFrame);
        list->setStyleSheet(
            QStringLiteral("QAbstractItemView { background: %1; color: %2; font-size: 17px; outline: 0;"
                           " border: none; }"
                           "QAbstractItemView::item { min-height: 40px; padding: 0 16px;"
                           " border-bottom: 1px solid %3; }"
                           "QAbstractItemView::item:selected { background: %4; color: %5; }"
                           "QAbstractItemView::item:hover:!selected { background: %6; }")
                .arg(name(StyleColor::CellBackground), name(StyleColor::PrimaryText),
                     name(StyleColor::SeparatorLight), name(StyleColor::CellSelected),
                     name(StyleColor::CellSelectedText), name(StyleColor::SectionHeader)));
    }
}

} // namespace

void PickerPanel::setContent(QWidget* content) {
    // The panel owns its content and deletes what it replaces; passing the same widget again keeps
    // it. Deleting later allows a replacement from within a signal of the old content.
    if (content_ && content_ != content) {
        content_->deleteLater();
    }
    content_ = content;
    if (content) {
        content->setParent(this);
        // Styles the lists and calendars present now; those added to the content afterwards keep
        // their own look.
        styleChoices(content);
        content->show();
    }
    // Called directly because the panel's size has not changed and Qt would send no event; the
    // handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
}

QSize PickerPanel::sizeHint() const {
    return QSize(360, BottomSlot::kPickerHeight);
}

void PickerPanel::resizeEvent(QResizeEvent* event) {
    Q_UNUSED(event);
    const int bw = 90;
    cancel_->setGeometry(6, 4, bw, kToolbarHeight - 8);
    // Kept 6 pixels from the right edge: at a width of 360 the button starts at 264.
    done_->setGeometry(width() - bw - 6, 4, bw, kToolbarHeight - 8);
    if (content_) {
        content_->setGeometry(0, kToolbarHeight, width(), height() - kToolbarHeight);
    }
}

void PickerPanel::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    const Style& style = Style::current();
    p.fillRect(rect(), style.color(StyleColor::PanelBackground));
    const QRect bar(0, 0, width(), kToolbarHeight);
    p.fillRect(bar, style.color(StyleColor::PanelBar));
    p.setPen(style.color(StyleColor::Separator));
    // The line lies on the bar's last row, and the content starts on the row below, so it does not
    // cover the line.
    p.drawLine(bar.bottomLeft(), bar.bottomRight());
}

} // namespace platform::ui
