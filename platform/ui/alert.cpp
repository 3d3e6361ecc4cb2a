/*
 * Draws and runs modal popups over a dimmed window: alerts in the middle, sheets of rows at the
 * bottom. Popup holds the life cycle, while AlertView and ActionSheet supply makeButton() and
 * layoutBox(), which Popup calls as buttons, the cancel index or the size change. show() joins the
 * window's alert layer, takes the keyboard and fades in. A click or Esc goes through tapped() to
 * dismiss(), which fades out, gives the keyboard back and deletes the object, so a popup must live
 * on the heap and is shown only once.
 */
#include "platform/ui/alert.h"

#include "platform/ui/animation.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace platform::ui {

namespace {

enum class ButtonKind { Normal, Cancel, Destructive };

// The button of both kinds of popup. It paints itself entirely, so colours and the focus ring come
// from here and not from the widget style.
class PopupButton : public QPushButton {
public:
    PopupButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setAutoDefault(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(text);
        setFont(Style::current().font(StyleFont::AlertButton));
    }
    void setKind(ButtonKind kind) {
        kind_ = kind;
        // Starts from the plain font each time, so that a button that stops being the cancel
        // button loses its bold weight.
        QFont f = Style::current().font(StyleFont::AlertButton);
        if (kind == ButtonKind::Cancel) {
            f.setWeight(QFont::Bold);
        }
        setFont(f);
        update();
    }
    // The 32 pixels are room for both sides of the title: one 60 pixels wide asks for 92. The
    // width is measured in the button's present font, so a bold cancel title asks for more.
    QSize sizeHint() const override { return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 32, 42); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Style& style = Style::current();
        QColor fill = kind_ == ButtonKind::Destructive ? style.color(StyleColor::Destructive)
                      : kind_ == ButtonKind::Cancel    ? QColor(0x6B, 0x75, 0x80)
                                                       : style.color(StyleColor::BarTop);
        if (isDown()) {
            fill = fill.darker(125);
        }
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, fill.lighter(118));
        g.setColorAt(1, fill);
        p.setPen(QPen(fill.darker(140), 1));
        p.setBrush(g);
        // Half a pixel inward puts the one pixel outline on whole pixels and keeps it from being
        // cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        if (hasFocus()) {
            p.setPen(QPen(style.color(StyleColor::Accent), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        }
        p.setFont(font());
        // A faint dark copy one pixel higher gives the title an engraved look; it must come first
        // so that the white text covers it.
        p.setPen(QColor(0, 0, 0, 70));
        p.drawText(rect().translated(0, -1), Qt::AlignCenter, text());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ButtonKind kind_ = ButtonKind::Normal;
};

// Twelve spokes, moved on by one every 80 ms, so a full turn takes 960 ms. The timer is a member
// and runs from construction until the widget is destroyed.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(32, 32);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c = Style::current().color(StyleColor::BarTop);
            // Spoke i is the fainter the longer ago it was lit. With step_ at 3, spoke 2 gives
            // 11/11 and is opaque, spoke 1 gives 10/11, and so on round to spoke 3, which gives 0
            // and keeps an alpha of 0.15.
            c.setAlphaF(0.15 + 0.85 * (((i - step_ + 12) % 12) / 11.0));
            p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -8), QPointF(0, -14));
            p.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

// The sheet shown last. The pointer turns null by itself when that sheet is deleted, so it never
// dangles.
QPointer<ActionSheet>& activeSheet() {
    static QPointer<ActionSheet> sheet;
    return sheet;
}

QLabel* makeText(QWidget* parent, StyleFont font, const QString& text) {
    auto* label = new QLabel(parent);
    // Titles and messages may come from servers or peers: never guessed as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(Style::current().font(font));
    Style::setTextColor(label, Style::current().color(StyleColor::AlertText));
    label->setText(text);
    label->setVisible(!text.isEmpty());
    return label;
}

} // namespace

Popup::Popup(QWidget* parent) : QWidget(parent), box_(new QWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    box_->setObjectName(QStringLiteral("popupBox"));
    // An explicit hide keeps the popup from appearing along with its parent; only show() brings it
    // up.
    QWidget::hide();
}

// The window drops the Esc handler of a popup that is gone; the popup may go with the window itself,
// so it does not call back into it here.
Popup::~Popup() = default;

int Popup::addButton(const QString& title) {
    // The index is the position in both titles_ and buttons_, which grow together. The click
    // handler below captures it, so buttons must not be removed or reordered afterwards.
    const int index = int(titles_.size());
    titles_.append(title);
    QPushButton* b = makeButton(title, index);
    b->setObjectName(QStringLiteral("popupButton%1").arg(index));
    connect(b, &QPushButton::clicked, this, [this, index] { tapped(index); });
    buttons_.append(b);
    applyButtonKinds();
    layoutBox();
    return index;
}

QString Popup::buttonTitle(int index) const {
    return index >= 0 && index < titles_.size() ? titles_[index] : QString();
}

QPushButton* Popup::button(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void Popup::setCancelButtonIndex(int index) {
    cancel_ = index;
    applyButtonKinds();
    // A new cancel button needs a new layout: its bold title is wider, and a sheet takes it out of
    // the rows. The destructive index changes only a colour, so there a repaint is enough.
    layoutBox();
}

void Popup::setDestructiveButtonIndex(int index) {
    destructive_ = index;
    applyButtonKinds();
    update();
}

void Popup::applyButtonKinds() {
    for (int i = 0; i < buttons_.size(); ++i) {
        // The cast holds only because each makeButton() returns a PopupButton; a new kind of popup
        // must do the same. An index that is both cancel and destructive counts as cancel.
        static_cast<PopupButton*>(buttons_[i])
            ->setKind(i == cancel_        ? ButtonKind::Cancel
                      : i == destructive_ ? ButtonKind::Destructive
                                          : ButtonKind::Normal);
    }
}

void Popup::show(Window* window) {
    // dismissed_ is not reset by a dismissal, so a popup that has gone cannot come back. When no
    // window is found below, shown_ stays false and show() may be tried again.
    if (shown_ || dismissed_) {
        return;
    }
    window_ = window ? window : Window::instance();
    if (!window_) {
        return;
    }
    shown_ = true;
    // Noted before the popup takes the focus further down, since dismiss() gives the keyboard back
    // to this widget.
    focusBefore_ = QApplication::focusWidget();
    window_->addToLayer(this, Window::Layer::Alert, true);
    // Esc answers with the cancel button, or with the only button there is. With several buttons
    // and no cancel it does nothing, as no answer would be the obvious one.
    window_->pushEscapeHandler(this, [this] {
        if (cancel_ >= 0) {
            tapped(cancel_);
        } else if (buttons_.size() == 1) {
            tapped(0);
        }
        // An open alert swallows Esc either way.
        return true;
    });
    layoutBox();
    QWidget::show();
    raise();
    // The first button that is not cancel takes the keyboard, so Return answers it.
    QPushButton* first = nullptr;
    for (int i = 0; i < buttons_.size(); ++i) {
        if (i != cancel_) {
            first = buttons_[i];
            break;
        }
    }
    // Cancel is the only button: it takes the keyboard after all.
    if (!first && !buttons_.isEmpty()) {
        first = buttons_.first();
    }
    // Where a button destroys something, cancel takes the keyboard, so that a Return pressed by habit
    // loses nothing.
    QPushButton* destroys = destructive_ >= 0 ? button(destructive_) : nullptr;
    QPushButton* cancel = cancel_ >= 0 ? button(cancel_) : nullptr;
    if (destroys && cancel) {
        first = cancel;
    }
    if (first) {
        first->setDefault(true);
        first->setFocus(Qt::OtherFocusReason);
    } else {
        // Without buttons the popup itself holds the focus, so that keys do not go on to the
        // widget that had it before.
        setFocus(Qt::OtherFocusReason);
    }
    Animator::setOpacity(this, 0.0);
    AnimationOptions o;
    o.durationMs = kDurationMs;
    Animator::opacity(this, 1.0, o);
}

void Popup::tapped(int index) {
    if (dismissed_) {
        return;
    }
    // Sent while the popup still stands. If a slot dismisses the popup itself, dismissed_ is set
    // by then and the call below does nothing, so the slot's index is the one reported.
    Q_EMIT clicked(index);
    dismiss(index, true);
}

void Popup::dismiss(int index, bool animated) {
    if (dismissed_) {
        return;
    }
    // Set before any signal goes out, so that a slot that calls dismiss() again, or a second
    // click, returns at once and each popup is dismissed once.
    dismissed_ = true;
    if (window_) {
        window_->removeEscapeHandler(this);
    }
    Q_EMIT willDismiss(index);
    // During the fade the buttons are still visible but take no more clicks.
    setEnabled(false);
    // The popup may be destroyed while it fades, for instance with its window, so the closing step
    // must be able to find it gone.
    QPointer<Popup> self(this);
    auto finish = [self, index](bool) {
        if (!self) {
            return;
        }
        self->shown_ = false;
        self->QWidget::hide();
        // A popup above this one now dims the window itself.
        if (QWidget* parent = self->parentWidget()) {
            for (Popup* other : parent->findChildren<Popup*>(Qt::FindDirectChildrenOnly)) {
                other->update();
            }
        }
        if (self->window_) {
            self->window_->removeFromLayer(self);
        }
        // The keyboard goes back where it was before the popup came.
        if (self->focusBefore_ && self->focusBefore_->isVisible()) {
            self->focusBefore_->setFocus(Qt::PopupFocusReason);
        }
        // Comes last, when the popup is hidden, off its layer and the focus is back, so a slot may
        // show the next popup right away. deleteLater() leaves this object alive while the slots
        // run.
        Q_EMIT self->didDismiss(index);
        self->deleteLater();
    };
    // Without a fade the closing step runs within this call: didDismiss has been sent by the time
    // dismiss() returns.
    if (!shown_ || !animated) {
        Animator::stop(this, "opacity");
        finish(true);
        return;
    }
    AnimationOptions o;
    o.durationMs = kDurationMs;
    Animator::opacity(this, 0.0, o, finish);
}

void Popup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Style& style = Style::current();
    // One dimming however many popups stand over each other: only the lowest one shown paints it.
    if (!hasShownPopupBelow()) {
        p.fillRect(rect(), style.color(StyleColor::Dim));
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(box_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Soft shadow, then the box.
    for (int i = 1; i <= 6; ++i) {
        // Six faint layers, each one pixel larger and all moved down by 2, add up to a shadow that
        // is darkest next to the box. The largest reaches 8 pixels below it and 4 above.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 12 + i, 12 + i);
    }
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.setBrush(style.color(StyleColor::AlertBackground));
    p.drawRoundedRect(box, 12, 12);
}

bool Popup::hasShownPopupBelow() const {
    const QWidget* parent = parentWidget();
    if (!parent) {
        return false;
    }
    // Siblings come in stacking order, the lowest first.
    for (const QObject* sibling : parent->children()) {
        // Having come to this popup without a find means that none below is up; later siblings lie
        // above it and do not count.
        if (sibling == this) {
            return false;
        }
        const auto* popup = qobject_cast<const Popup*>(sibling);
        if (popup && popup->isShown() && popup->isVisible()) {
            return true;
        }
    }
    return false;
}

void Popup::resizeEvent(QResizeEvent*) {
    layoutBox();
}

void Popup::mousePressEvent(QMouseEvent* event) {
    // Presses on the bare parts of the box are swallowed; those beside it go to outsideTapped(),
    // where a sheet closes. Accepting the event keeps it from the widgets underneath.
    if (!box_->geometry().contains(event->position().toPoint())) {
        outsideTapped();
    }
    event->accept();
}

void Popup::keyPressEvent(QKeyEvent* event) {
    // Tab and the arrows cycle among the buttons; the window under the popup gets nothing.
    const int n = int(buttons_.size());
    if (n > 0 &&
        (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Down ||
         event->key() == Qt::Key_Up || event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        int current = int(buttons_.indexOf(qobject_cast<QPushButton*>(focusWidget())));
        const bool back =
            event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Up || event->key() == Qt::Key_Left;
        // A step back is written as n - 1 forward, so that the remainder never turns negative:
        // with 3 buttons, back from 0 gives (0 + 2) % 3 = 2. When no button has the focus, the
        // first gets it.
        current = current < 0 ? 0 : (current + (back ? n - 1 : 1)) % n;
        buttons_[current]->setFocus(Qt::TabFocusReason);
        return;
    }
    event->accept();
}

AlertView::AlertView(const QString& title, const QString& message, const QString& cancelTitle,
                     const QStringList& others, QWidget* parent)
    : Popup(parent) {
    setObjectName(QStringLiteral("alertView"));
    // The title and the message area must exist before the first addButton(), which calls
    // layoutBox(), and that reads both.
    title_ = makeText(box_, StyleFont::AlertTitle, title);
    title_->setObjectName(QStringLiteral("alertTitle"));
    // A message taller than the window scrolls within the alert, which keeps its buttons in sight.
    messageArea_ = new QScrollArea(box_);
    messageArea_->setObjectName(QStringLiteral("alertMessageArea"));
    messageArea_->setFrameShape(QFrame::NoFrame);
    messageArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageArea_->setFocusPolicy(Qt::NoFocus);
    messageArea_->setAutoFillBackground(false);
    messageArea_->viewport()->setAutoFillBackground(false);
    message_ = makeText(nullptr, StyleFont::AlertMessage, message);
    message_->setObjectName(QStringLiteral("alertMessage"));
    messageArea_->setWidget(message_);
    // setWidget() switches the label's background filling on, so it is switched off only after
    // that call; otherwise the label would cover the box's own colour.
    message_->setAutoFillBackground(false);
    // makeText() hides a label with no text. From here on only the area is hidden or shown, so the
    // label must be visible within it, or a message set later would not appear.
    message_->show();
    messageArea_->setVisible(!message.isEmpty());
    setAccessibleName(title.isEmpty() ? message : title);
    if (!cancelTitle.isEmpty()) {
        // Cancel is added first and so has index 0, with the others from 1 on. Without a cancel
        // title the others start at 0.
        setCancelButtonIndex(addButton(cancelTitle));
    }
    for (const QString& other : others) {
        addButton(other);
    }
}

QString AlertView::title() const {
    return title_->text();
}

void AlertView::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    layoutBox();
}

QString AlertView::message() const {
    return message_->text();
}

void AlertView::setMessage(const QString& message) {
    message_->setText(message);
    messageArea_->setVisible(!message.isEmpty());
    layoutBox();
}

void AlertView::setShowsSpinner(bool shows) {
    if (shows == (spinner_ != nullptr)) {
        return;
    }
    if (shows) {
        spinner_ = new Spinner(box_);
        spinner_->setObjectName(QStringLiteral("alertSpinner"));
        spinner_->show();
    } else {
        delete spinner_;
        spinner_ = nullptr;
    }
    layoutBox();
}

AlertView* AlertView::showMessage(const QString& message, const QString& title, const QString& closeTitle) {
    auto* alert = new AlertView(title, message, closeTitle);
    alert->show();
    return alert;
}

QPushButton* AlertView::makeButton(const QString& title, int) {
    auto* b = new PopupButton(title, box_);
    b->show();
    return b;
}

void AlertView::layoutBox() {
    // The box is 280 wide, less in a narrow window, but at least 200: a window 300 wide gives 260,
    // and one 220 wide gives 200.
    const int w = qMin(280, qMax(200, width() - 40));
    const int inner = w - 32;
    // Asks about visibility relative to the box, because isVisible() is false for everything until
    // the popup itself is on screen, and the layout runs before that.
    const bool hasMessage = messageArea_->isVisibleTo(box_);
    const int messageHeight = hasMessage ? message_->heightForWidth(inner) : 0;
    // Places everything with the message's part `shown` pixels high; the box's height.
    auto layout = [&](int shown) {
        int y = 18;
        if (title_->isVisibleTo(box_)) {
            const int h = title_->heightForWidth(inner);
            title_->setGeometry(16, y, inner, h);
            y += h + 8;
        }
        if (hasMessage) {
            messageArea_->setGeometry(16, y, inner, shown);
            const bool scrolls = shown < messageHeight;
            messageArea_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
            // The scroll bar takes its width from the text, which may then wrap onto more lines,
            // so the height is measured again for the narrower label.
            const int textWidth =
                scrolls ? inner - messageArea_->verticalScrollBar()->sizeHint().width() : inner;
            message_->resize(textWidth, message_->heightForWidth(textWidth));
            y += shown + 8;
        }
        if (spinner_) {
            spinner_->move((w - spinner_->width()) / 2, y);
            y += spinner_->height() + 10;
        }
        y += 4;
        const int n = int(buttons_.size());
        // Two buttons stand side by side while both titles fit with room beside them (each button's
        // size hint keeps that room); a longer one puts them one above the other.
        const int half = (inner - 10) / 2;
        const bool sideBySide = n == 2 && buttons_[0]->sizeHint().width() <= half &&
                                buttons_[1]->sizeHint().width() <= inner - half - 10;
        if (sideBySide) {
            const int bw = half;
            buttons_[0]->setGeometry(16, y, bw, 42);
            buttons_[1]->setGeometry(16 + bw + 10, y, inner - bw - 10, 42);
            y += 42 + 16;
        } else {
            for (QPushButton* b : buttons_) {
                b->setGeometry(16, y, inner, 42);
                y += 42 + 8;
            }
            // Below the last button 16 pixels remain in either arrangement: 8 from the loop and 8
            // here, against the 16 added for a pair side by side.
            y += n > 0 ? 8 : 10;
        }
        return y;
    };
    int y = layout(messageHeight);
    const int room = height() - 20;
    // The first pass has placed everything at full height and so measured it. If a 500 pixel
    // message makes the box 620 high in a window of 480, room is 460, and the second pass gives
    // the message 500 - 160 = 340.
    if (hasMessage && height() > 0 && y > room) {
        // At least a few lines of the message stay in sight.
        y = layout(qMax(qMin(messageHeight, 60), messageHeight - (y - room)));
    }
    // Centred, but never closer than 10 pixels to the top; room above leaves out the same 10 at
    // both ends.
    box_->setGeometry((width() - w) / 2, qMax(10, (height() - y) / 2), w, y);
    update();
}

ActionSheet::ActionSheet(const QString& title, QWidget* parent) : Popup(parent) {
    setObjectName(QStringLiteral("actionSheet"));
    title_ = makeText(box_, StyleFont::AlertMessage, title);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    setAccessibleName(title);
}

ActionSheet::~ActionSheet() = default;

QString ActionSheet::title() const {
    return title_->text();
}

void ActionSheet::show(Window* window) {
    // Only one sheet stands at a time. The earlier one goes without a fade, so its didDismiss is
    // sent before the new sheet comes up. Showing the same sheet again must not dismiss it.
    if (ActionSheet* open = activeSheet(); open && open != this) {
        open->dismiss(open->cancelButtonIndex(), false);
    }
    activeSheet() = this;
    Popup::show(window);
}

ActionSheet* ActionSheet::active() {
    ActionSheet* s = activeSheet();
    return s && s->isShown() ? s : nullptr;
}

QPushButton* ActionSheet::makeButton(const QString& title, int) {
    auto* b = new PopupButton(title, box_);
    // Keys go to the button that has the focus, so the sheet has to catch them there, before the
    // button handles them itself.
    b->installEventFilter(this);
    b->show();
    return b;
}

void ActionSheet::outsideTapped() {
    // Reported through willDismiss and didDismiss with the cancel index; clicked is not sent,
    // since no button was pressed.
    dismiss(cancel_, true);
}

// The buttons that scroll, in order, without the cancel button. Positions in this list are not
// button indices: with three buttons and cancel_ at 1, row 1 is button 2.
QList<QPushButton*> ActionSheet::rows() const {
    QList<QPushButton*> result;
    for (int i = 0; i < buttons_.size(); ++i) {
        if (i != cancel_) {
            result.append(buttons_[i]);
        }
    }
    return result;
}

void ActionSheet::scrollRows(int by) {
    const int before = first_;
    // first_ is the topmost row in sight and shown_ the number of rows in sight. With 10 rows and
    // 7 in sight, first_ stays within 0 to 3; when all fit, it stays 0.
    first_ = qBound(0, first_ + by, qMax(0, int(rows().size()) - shown_));
    if (first_ != before) {
        layoutBox();
        update();
    }
}

void ActionSheet::layoutBox() {
    // Destructive and cancel colours follow the indices, whenever they were set.
    applyButtonKinds();
    constexpr int kRow = 44 + 8;
    const int w = qMin(width() - 16, 420);
    const int inner = w - 24;
    const bool hasCancel = cancel_ >= 0 && cancel_ < buttons_.size();
    const int titleHeight = title_->isVisibleTo(box_) ? title_->heightForWidth(inner) + 10 : 0;
    const int fixed = 14 + titleHeight + (hasCancel ? 6 + kRow : 0) + 4;
    // Whole rows only, as many as the window leaves room for (at least one).
    const QList<QPushButton*> scrolling = rows();
    shown_ = int(scrolling.size());
    // With a window 480 high, no title and a cancel button, fixed is 14 + 58 + 4 = 76. Ten rows
    // would need 596 of the 464 pixels there are, so (464 - 76) / 52 = 7 rows are shown.
    if (height() > 0 && fixed + shown_ * kRow > height() - 16) {
        shown_ = qMax(1, (height() - 16 - fixed) / kRow);
    }
    // A taller window or fewer rows may leave first_ too far down, so it is brought back into
    // range here as well.
    first_ = qBound(0, first_, qMax(0, int(scrolling.size()) - shown_));

    int y = 14;
    if (titleHeight > 0) {
        title_->setGeometry(12, y, inner, titleHeight - 10);
        y += titleHeight;
    }
    for (int i = 0; i < scrolling.size(); ++i) {
        const bool visible = i >= first_ && i < first_ + shown_;
        scrolling[i]->setVisible(visible);
        if (visible) {
            scrolling[i]->setGeometry(12, y, inner, 44);
            y += kRow;
        }
    }
    if (hasCancel) {
        y += 6;
        // It may have been a row out of sight before it became the cancel button.
        buttons_[cancel_]->setVisible(true);
        buttons_[cancel_]->setGeometry(12, y, inner, 44);
        y += kRow;
    }
    y += 4;
    // Stands 8 pixels above the window's lower edge; the 16 kept free above are these 8 and as
    // many at the top.
    box_->setGeometry((width() - w) / 2, height() - y - 8, w, y);
    update();
}

void ActionSheet::paintEvent(QPaintEvent* event) {
    Popup::paintEvent(event);
    const QList<QPushButton*> scrolling = rows();
    // All rows are in sight, so there is nothing to point to.
    if (shown_ >= scrolling.size() || shown_ <= 0) {
        return;
    }
    // Small chevrons in the gaps above and below the rows say that more rows lie that way.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = Style::current().color(StyleColor::AlertText);
    colour.setAlphaF(0.55);
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const int x = box_->geometry().center().x();
    auto chevron = [&](int y, bool up) {
        const int d = up ? -1 : 1;
        p.drawPolyline(QPolygon({QPoint(x - 6, y - 2 * d), QPoint(x, y + 2 * d), QPoint(x + 6, y - 2 * d)}));
    };
    if (first_ > 0) {
        const QRect top(scrolling[first_]->mapTo(this, QPoint(0, 0)), scrolling[first_]->size());
        chevron(top.top() - 5, true);
    }
    if (first_ + shown_ < scrolling.size()) {
        QPushButton* last = scrolling[first_ + shown_ - 1];
        const QRect bottom(last->mapTo(this, QPoint(0, 0)), last->size());
        chevron(bottom.bottom() + 8, false);
    }
}

void ActionSheet::wheelEvent(QWheelEvent* event) {
    // One row for each notch of the wheel (or the same distance of a touchpad).
    wheel_ += event->angleDelta().y();
    // The division cuts towards zero and the rest is kept for the next event: 150 makes one notch
    // and leaves 30, -150 makes -1 and leaves -30. Small touchpad steps thus add up. Turning the
    // wheel up is positive and moves towards the first row, hence the minus below.
    const int notches = wheel_ / 120;
    wheel_ -= notches * 120;
    scrollRows(-notches);
    event->accept();
}

bool ActionSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return Popup::eventFilter(watched, event);
    }
    // The arrows and Tab walk the rows; a row out of sight comes into sight first.
    const QList<QPushButton*> scrolling = rows();
    const int current = int(scrolling.indexOf(qobject_cast<QPushButton*>(watched)));
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool back = key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Left;
    const bool forward = key == Qt::Key_Tab || key == Qt::Key_Down || key == Qt::Key_Right;
    // The cancel button is not among the rows and gives -1. In that case, when all rows are in
    // sight, or for other keys, the event takes its usual way to the button.
    if (current < 0 || shown_ >= scrolling.size() || !(back || forward)) {
        return Popup::eventFilter(watched, event);
    }
    const int next = current + (back ? -1 : 1);
    // Past either end of the rows the usual handling decides where the focus goes.
    if (next < 0 || next >= scrolling.size()) {
        return Popup::eventFilter(watched, event);
    }
    if (next < first_) {
        scrollRows(next - first_);
    } else if (next >= first_ + shown_) {
        // Scrolls just far enough to make the next row the lowest one in sight: with first_ 0, 4
        // rows in sight and next 4, that is by 1.
        scrollRows(next - first_ - shown_ + 1);
    }
    // Only after the scrolling, since a hidden button cannot take the keyboard at once.
    scrolling[next]->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace platform::ui
