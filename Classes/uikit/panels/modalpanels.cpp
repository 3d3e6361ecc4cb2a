/*
 * Shows panels that slide in from above the window over a dimmed background, with a Cancel and a
 * Done button on a bottom bar. The base class owns the life of a panel: presentAt places it above
 * the top edge, slides it in and fades the dimming, and dismiss reverses this and deletes the
 * panel. Frames follow from presented_, the position and the bottom margin, so those must be set
 * before panelFrame is read. Subclasses fill the container in layoutContent, with a table, a text
 * field under a length limit, or read-only text with a time. Text panels also follow the keyboard.
 */
#include "Classes/uikit/panels/modalpanels.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/animation.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/tableview.h"
#include "platform/ui/window.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace uikit {

using platform::ui::AnimationOptions;
using platform::ui::Animator;
using platform::ui::Window;

namespace {

// The dimmed window behind a panel: 60 % black at full level.
class DarkenView : public QWidget {
public:
    using QWidget::QWidget;
    // Runs from 0 to 1 and is written by the fades in presentAt and dismiss. Setting it does not
    // repaint, so the writer calls update().
    qreal level = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, qRound(0.6 * 255 * level)));
    }
};

// Fakes a soft edge without a blur: six rounded boxes of low alpha are laid over each other from
// the widest to the narrowest, so the shade adds up towards the middle. The widget must be larger
// than the container for the edge to show, which moveTo sees to.
class ShadowView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Inset by 6 to leave room for the widest ring, which grows by 6 again, and moved down by
        // 2 so the shade looks heavier below.
        const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6).translated(0, 2);
        for (int i = 6; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, 14));
            p.drawRoundedRect(box.adjusted(-i, -i, i, i), 5 + i, 5 + i);
        }
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(box, 5, 5);
    }
};

class ContainerView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        // The clip rounds only what this widget paints; child widgets such as the bar are not cut
        // by it.
        p.setClipPath(clip);
        p.fillRect(rect(), QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    }
};

class BottomBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(0.85f, 0.87f, 0.88f));
        p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgbF(0.77f, 0.79f, 0.8f));
    }
};

// A button drawn with a pair of stretchable pictures.
class PictureButton : public QPushButton {
public:
    PictureButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
    QString normal, pressed;
    QColor textColour = QColor::fromRgbF(0.33f, 0.33f, 0.33f);
    bool bold = false;

    QFont titleFont() const {
        return schemeFont(bold ? QStringLiteral("Helvetica-Bold") : QStringLiteral("Helvetica"), 14);
    }
    // The width its title needs, with room for the picture's rounded ends.
    int titleWidth() const { return QFontMetrics(titleFont()).horizontalAdvance(text()) + 2 * kTitlePadding; }
    static constexpr int kTitlePadding = 10;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Both are picture names and start out empty, so whoever makes a button must set them
        // before it is painted.
        const QString name = isDown() ? pressed : normal;
        if (!isEnabled()) {
            p.setOpacity(0.5);
        }
        drawStretched(p, rect(), Artwork::image(name, devicePixelRatioF()), Artwork::stretchCaps(name));
        p.setFont(titleFont());
        // A bold title gets a dark copy one pixel higher, which makes the light text look cut into
        // the coloured picture.
        if (bold) {
            p.setPen(QColor(0, 0, 0, 120));
            p.drawText(rect().translated(0, -1), Qt::AlignCenter, text());
        }
        p.setPen(textColour);
        p.drawText(rect(), Qt::AlignCenter, text());
        // This paintEvent replaces the stock one completely, so the focus mark has to be drawn
        // here or keyboard users would see none.
        if (hasFocus()) {
            p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }
};

QLabel* smallLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: rgb(115, 115, 115); background: transparent;"));
    label->setFont(schemeFont(QStringLiteral("HelveticaNeue"), 12));
    return label;
}

} // namespace

// A height of 0 or less means the standard height, see panelSize. The order of creation is the
// stacking order: siblings made later lie on top, so the dimming comes first, then the shadow,
// then the container. The buttons are children of the bar and move with it.
KVModalBaseViewController::KVModalBaseViewController(int height, QWidget* parent)
    : QWidget(parent), requestedHeight_(height) {
    setObjectName(QStringLiteral("modalPanel"));
    darken_ = new DarkenView(this);
    shadow_ = new ShadowView(this);
    container_ = new ContainerView(this);
    container_->setObjectName(QStringLiteral("modalPanelContainer"));
    bar_ = new BottomBar(container_);
    auto* cancel = new PictureButton(loc(QStringLiteral("Cancel")), bar_);
    cancel->normal = QStringLiteral("grey_button_normal.png");
    cancel->pressed = QStringLiteral("grey_button_pressed.png");
    cancel->setObjectName(QStringLiteral("modalPanelCancel"));
    cancel_ = cancel;
    auto* done = new PictureButton(loc(QStringLiteral("Done")), bar_);
    done->normal = QStringLiteral("blue_button_normal.png");
    done->pressed = QStringLiteral("blue_button_pressed.png");
    done->textColour = Qt::white;
    done->bold = true;
    done->setObjectName(QStringLiteral("modalPanelDone"));
    done_ = done;
    connect(cancel_, &QPushButton::clicked, this, &KVModalBaseViewController::onCancelButtonClicked);
    connect(done_, &QPushButton::clicked, this, &KVModalBaseViewController::onDoneButtonClicked);
    setFocusPolicy(Qt::StrongFocus);
}

// The window forgets the escape handler by itself: it holds the panel through a guarded pointer, and a
// panel may go with its window.
KVModalBaseViewController::~KVModalBaseViewController() = default;

// The cast holds because the constructor makes done_ a PictureButton. A colour that is neither
// green nor blue changes the title only and keeps the pictures in use.
void KVModalBaseViewController::setDoneButtonTitle(const QString& title, int colour) {
    done_->setText(title);
    auto* button = static_cast<PictureButton*>(done_);
    if (colour == static_cast<int>(DoneColour::Green)) {
        button->normal = QStringLiteral("green_button_normal.png");
        button->pressed = QStringLiteral("green_button_pressed.png");
    } else if (colour == static_cast<int>(DoneColour::Blue)) {
        button->normal = QStringLiteral("blue_button_normal.png");
        button->pressed = QStringLiteral("blue_button_pressed.png");
    }
    done_->update();
    relayoutForTitles();
}

void KVModalBaseViewController::setCancelButtonTitle(const QString& title) {
    cancel_->setText(title);
    relayoutForTitles();
}

// layoutPanel places the container at once and so would cut a running slide short. While the panel
// moves, a new title is shown but the button keeps its width until the next layout.
void KVModalBaseViewController::relayoutForTitles() {
    if (!Animator::isAnimating(container_, "geometry")) {
        layoutPanel();
    }
}

void KVModalBaseViewController::setDoneButtonEnabled(bool enabled) {
    done_->setEnabled(enabled);
}

// Before presentAt has set window_ the panel counts as being on a phone. Equal width and height
// count as portrait.
bool KVModalBaseViewController::isLandscapePhone() const {
    const bool pad = window_ && window_->isPad();
    return !pad && width() > height();
}

QSize KVModalBaseViewController::panelSize() const {
    if (isLandscapePhone()) {
        if (landscapeWide_) {
            // Above a keyboard it fills the room over it; without one, a panel at the top keeps its
            // distance from the top and must still end inside the window, its buttons with it.
            const int top = (bottomMargin_ <= 0 && position_ == Position::Top) ? kTopDistance : 0;
            // With a window 320 high and a keyboard of 200, the panel is 120 high; the lower bound
            // of 0 covers a keyboard taller than the window.
            return {width(), std::max(0, int(height() - bottomMargin_) - top)};
        }
        return {kLandscapeWidth, requestedHeight_ > 0 ? requestedHeight_ : kLandscapeHeight};
    }
    return {kWidth, requestedHeight_ > 0 ? requestedHeight_ : kHeight};
}

// Gives the place the panel should have under the present state, without moving anything. Not
// presented means just above the top edge: a 300 by 200 panel in a window 400 wide gets x 50 and y
// -200. A bottom margin wins over the position: with height 600 and margin 100 the same panel is
// centred at 250, so y is 150.
QRect KVModalBaseViewController::panelFrame() const {
    const QSize s = panelSize();
    const qreal W = width(), H = height(), m = bottomMargin_;
    QPointF centre;
    if (!presented_) {
        centre = {W / 2, -s.height() / 2.0};
    } else if (m > 0) {
        centre = {W / 2, (H - m) / 2};
    } else if (position_ == Position::Top) {
        centre = {W / 2, s.height() / 2.0 + kTopDistance};
    } else {
        centre = {W / 2, H / 2};
    }
    return QRect(qRound(centre.x() - s.width() / 2.0), qRound(centre.y() - s.height() / 2.0), s.width(),
                 s.height());
}

// Moves container and shadow together, the shadow 8 pixels larger on each side. Both must go
// through here or they drift apart.
void KVModalBaseViewController::moveTo(const QRect& frame, int durationMs) {
    AnimationOptions options;
    options.durationMs = durationMs;
    // A slide still running would overwrite the new geometry on its next step, so it is stopped
    // first.
    if (durationMs <= 0) {
        Animator::stop(container_, "geometry");
        Animator::stop(shadow_, "geometry");
        container_->setGeometry(frame);
        shadow_->setGeometry(frame.adjusted(-8, -8, 8, 8));
        return;
    }
    Animator::frame(container_, frame, options);
    Animator::frame(shadow_, frame.adjusted(-8, -8, 8, 8), options);
}

// Puts the whole panel in its place without animation. The container gets its size first, then the
// bar and the buttons, and layoutContent comes last because subclasses read those sizes.
void KVModalBaseViewController::layoutPanel() {
    darken_->setGeometry(rect());
    moveTo(panelFrame(), 0);
    const QSize s = panelSize();
    bar_->setGeometry(0, s.height() - kBarHeight, s.width(), kBarHeight);
    // A button grows with a longer title, up to half the bar less the margins.
    const int widest = std::max(kButtonWidth, (s.width() - 3 * kMargin) / 2);
    const auto widthOf = [&](QPushButton* button) {
        return std::clamp(static_cast<PictureButton*>(button)->titleWidth(), kButtonWidth, widest);
    };
    const int cancelWidth = widthOf(cancel_);
    const int doneWidth = widthOf(done_);
    cancel_->setGeometry(kMargin, kMargin, cancelWidth, kBarHeight - 2 * kMargin);
    done_->setGeometry(s.width() - doneWidth - kMargin, kMargin, doneWidth, kBarHeight - 2 * kMargin);
    layoutContent();
}

void KVModalBaseViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // During a slide only the dimming follows the new size; a full layout would make the panel
    // jump to its end.
    if (!Animator::isAnimating(container_, "geometry")) {
        layoutPanel();
    } else {
        darken_->setGeometry(rect());
    }
}

void KVModalBaseViewController::presentAt(Position position, Window* window) {
    window_ = window ? window : Window::instance();
    // A panel is presented once: a call while it is shown or leaving does nothing, and so does one
    // without a window.
    if (!window_ || presented_ || dismissing_) {
        return;
    }
    position_ = position;
    window_->addToLayer(this, Window::Layer::Panel, true);
    setGeometry(window_->rect());
    show();
    raise();
    layoutPanel(); // outside the top edge: not presented yet
    // The flag changes only after the layout above, so the panel starts outside the window and the
    // next panelFrame gives the target of the slide.
    presented_ = true;
    window_->pushEscapeHandler(this, [this] {
        onCancelButtonClicked();
        return true;
    });
    modalViewWillAppear();
    // A panel that answers no stays above the window while the background dims, and waits for a
    // later moveTo to bring it in.
    if (movesInWithPresentation()) {
        moveTo(panelFrame(), kDurationMs);
    }
    AnimationOptions options;
    options.durationMs = kDurationMs;
    QPointer<KVModalBaseViewController> self(this);
    Animator::run(
        darken_, "dim", options,
        [this](qreal t) {
            static_cast<DarkenView*>(darken_)->level = t;
            darken_->update();
        },
        [self](bool) {
            // The fade may end after the panel was destroyed or dismissed; in both cases it must
            // not report that it appeared.
            if (self && self->presented_) {
                self->modalViewDidAppear();
                Q_EMIT self->appeared();
            }
        });
}

void KVModalBaseViewController::dismiss() {
    // The panel may be dismissed from a button and from its delegate in the same turn.
    if (dismissing_ || !window_) {
        return;
    }
    dismissing_ = true;
    // Cleared before moveTo below, so that panelFrame gives the place above the window and the
    // panel leaves upwards.
    presented_ = false;
    window_->removeEscapeHandler(this);
    modalViewWillDisappear();
    moveTo(panelFrame(), kDurationMs);
    AnimationOptions options;
    options.durationMs = kDurationMs;
    // Fades out from the level reached so far, so a panel dismissed halfway in does not flash
    // dark: from 0.4 the level is 0.2 at half time.
    const qreal from = static_cast<DarkenView*>(darken_)->level;
    QPointer<KVModalBaseViewController> self(this);
    Animator::run(
        darken_, "dim", options,
        [this, from](qreal t) {
            static_cast<DarkenView*>(darken_)->level = from * (1 - t);
            darken_->update();
        },
        [self](bool) {
            // The end of the fade is the end of the panel: it reports, leaves the window's layer
            // and deletes itself. Owners must not delete it again or use a plain pointer to it
            // afterwards. deleteLater is used since this still runs inside the panel's own
            // animation callback.
            if (!self) {
                return;
            }
            self->modalViewDidDisappear();
            Q_EMIT self->disappeared();
            if (self->window_) {
                self->window_->removeFromLayer(self);
            }
            self->hide();
            self->deleteLater();
        });
}

void KVModalBaseViewController::onCancelButtonClicked() {
    if (dismissing_) {
        return;
    }
    // Dismissing first sets dismissing_, so a didCancel receiver that calls dismiss() itself does
    // no harm.
    dismiss();
    Q_EMIT didCancel();
}

void KVModalBaseViewController::onDoneButtonClicked() {
    // Done does not close the panel. The receiver decides and calls dismiss(), so it can keep the
    // panel open when the input will not do.
    if (!dismissing_) {
        Q_EMIT didDone();
    }
}

void KVModalBaseViewController::keyPressEvent(QKeyEvent* event) {
    // Escape can also arrive through the window's handler; once the panel is leaving, a second one
    // is ignored.
    if (event->key() == Qt::Key_Escape) {
        onCancelButtonClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

KVModalTableController::KVModalTableController(platform::ui::TableDataSource* source,
                                               platform::ui::TableDelegate* delegate, int height,
                                               QWidget* parent)
    : KVModalBaseViewController(height, parent) {
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, containerView());
    table_->setObjectName(QStringLiteral("modalPanelTable"));
    table_->setDataSource(source);
    table_->setDelegate(delegate);
}

void KVModalTableController::layoutContent() {
    const QRect c = containerView()->rect();
    // The table ends one margin above the bottom bar, so its last rows are not covered by the
    // buttons.
    table_->setGeometry(c.x(), c.y(), c.width() - c.x(), c.height() - c.y() - kBarHeight - kMargin);
}

// Each edit goes through the textChanged handler, which asks proposeText and puts accepted_ back
// when the edit is refused. accepted_ is therefore the last text that passed, while the view may
// for a moment hold more.
KVModalTextInputController::KVModalTextInputController(QWidget* parent)
    : KVModalBaseViewController(0, parent) {
    setLandscapeWide(true);
    icon_ = new QLabel(containerView());
    icon_->hide();
    subject_ = smallLabel(containerView());
    subject_->setObjectName(QStringLiteral("modalPanelSubject"));
    subject_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    subject_->hide();
    text_ = new QPlainTextEdit(containerView());
    text_->setObjectName(QStringLiteral("modalPanelText"));
    text_->setAccessibleName(loc(QStringLiteral("Text")));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(schemeFont(QStringLiteral("Helvetica"), 18));
    text_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: rgb(53, 53, 53); }"));
    text_->setTabChangesFocus(true);
    length_ = smallLabel(bottomBar());
    length_->setObjectName(QStringLiteral("modalPanelLength"));
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText also fires textChanged. Without this flag the panel's own changes would be
        // judged as typing and would call this handler again.
        if (applying_) {
            return;
        }
        const QString proposed = text_->toPlainText();
        const int cursor = text_->textCursor().position();
        const bool taken = proposeText(proposed);
        if (!taken) {
            // Refused: the text view keeps what it had.
            applying_ = true;
            text_->setPlainText(accepted_);
            applying_ = false;
        }
        // Putting the text back (refused, or cut to a new limit) moves the cursor to the start; it stays
        // where the typing was, less what was cut before it.
        if (!taken || text_->textCursor().position() != cursor) {
            // The shift is the number of characters lost. With a limit of 3 and "abc" accepted,
            // typing X after the a proposes "aXbc" with the cursor at 2; it is refused and the
            // cursor goes back to 2 - (4 - 3) = 1. The bounds keep it inside the accepted text.
            QTextCursor c = text_->textCursor();
            c.setPosition(std::min<int>(std::max(0, cursor - int(proposed.size() - accepted_.size())),
                                        int(accepted_.size())));
            text_->setTextCursor(c);
        }
    });
}

QString KVModalTextInputController::text() const {
    return text_->toPlainText();
}

// Sets the text without asking proposeText, so a text over the limit is not cut here. View and
// accepted_ must change together, or the next refused edit would bring back an old text.
void KVModalTextInputController::setText(const QString& text) {
    applying_ = true;
    text_->setPlainText(text);
    accepted_ = text;
    applying_ = false;
    updateLengthLabel();
}

void KVModalTextInputController::setIcon(const QImage& icon) {
    icon_->setPixmap(QPixmap::fromImage(icon));
    icon_->setVisible(!icon.isNull());
    layoutContent();
}

void KVModalTextInputController::setSubject(const QString& subject) {
    subject_->setText(subject);
    subject_->setHidden(subject.isEmpty());
    layoutContent();
}

// A limit of 0 or less means none. Text over a new limit is cut at once: "abcdef" with limit 4
// becomes "abcd" when the tail goes, else "cdef". The same limit again does nothing.
void KVModalTextInputController::setMaxLength(int limit, bool removeTail) {
    if (limit == maxLength_) {
        return;
    }
    maxLength_ = limit;
    const QString current = text_->toPlainText();
    if (limit <= 0 || current.size() <= limit) {
        updateLengthLabel();
        return;
    }
    setText(removeTail ? current.left(limit) : current.right(limit));
    showAnimationOfTextLimit();
}

// Judges an edit that the view already shows and returns false when the handler must undo it.
// maxLengthForText can give a limit that depends on the new text. When old and new text both reach
// the present limit, that limit stays and only the length check decides.
bool KVModalTextInputController::proposeText(const QString& proposed) {
    const int before = maxLength_;
    const int wanted = maxLengthForText ? maxLengthForText(proposed) : before;
    const bool full = accepted_.size() >= before && proposed.size() >= before;
    bool taken = false;
    // The edit is taken whole and then cut from the front. With limit 10, "abc" accepted and
    // "abcd" typed, a wanted limit of 3 leaves "bcd".
    if (wanted < before && !full) {
        // A lower limit from the delegate keeps the end of the new text.
        setText(proposed);
        maxLength_ = -1; // force the change
        setMaxLength(wanted, false);
        maxLength_ = wanted;
        updateLengthLabel();
        return true;
    }
    // The new limit must be in place before the check below. With limit 5, "abcd" accepted and
    // "abcdef" pasted, a wanted limit of 10 lets the paste through.
    if (!full) {
        setMaxLength(wanted);
    }
    if (maxLength_ <= 0 || proposed.size() <= maxLength_) {
        accepted_ = proposed;
        taken = true;
    } else {
        // accepted_ is left alone here, since the handler restores the view from it.
        showAnimationOfTextLimit();
    }
    updateLengthLabel();
    return taken;
}

// Counts accepted_, not the view, so a refused edit never shows in the label. It also decides on
// the Done button, so a state set by a caller lasts only until the next update.
void KVModalTextInputController::updateLengthLabel() {
    const QString& current = accepted_;
    length_->setText(QStringLiteral("%1 / %2").arg(current.size()).arg(maxLength_));
    setDoneButtonEnabled(!current.isEmpty());
}

void KVModalTextInputController::showAnimationOfTextLimit() {
    Q_EMIT limitReached();
    // A second pulse during the first would take an enlarged font as its base and leave the label
    // too big. The signal above goes out in either case.
    if (!animateLimit_ || Animator::isAnimating(length_, "scaleAnimation")) {
        return;
    }
    AnimationOptions options;
    options.durationMs = 200;
    options.loops = 2;
    const QFont base = length_->font();
    Animator::run(
        length_, "scaleAnimation", options,
        [this, base](qreal t) {
            QFont f = base;
            // The font grows to 1.3 times at t = 0.5 and is back at 1 when t reaches 1, so the two
            // loops join without a jump.
            const qreal scale = t < 0.5 ? 1 + 0.6 * t : 1.3 - 0.6 * (t - 0.5);
            f.setPixelSize(std::max(1, qRound(base.pixelSize() * scale)));
            length_->setFont(f);
        },
        [this, base](bool) { length_->setFont(base); });
}

void KVModalTextInputController::modalViewWillAppear() {
    updateLengthLabel();
    if (Window* w = Window::instance()) {
        // Unique, so that a repeated call cannot make the panel handle one keyboard transition
        // twice.
        connect(w->bottomSlot(), &platform::ui::BottomSlot::willShow, this,
                &KVModalTextInputController::onKeyboardWillShow, Qt::UniqueConnection);
    }
    QPointer<QPlainTextEdit> text(text_);
    // Focus is set in the next turn of the event loop, once presentAt is through. The guarded
    // pointer covers a text field that is gone by then.
    QTimer::singleShot(0, this, [text] {
        if (text) {
            text->setFocus(Qt::OtherFocusReason);
        }
    });
}

void KVModalTextInputController::modalViewWillDisappear() {
    if (Window* w = Window::instance()) {
        // Disconnected before the panel leaves, so a late keyboard transition cannot pull it back
        // into view.
        disconnect(w->bottomSlot(), &platform::ui::BottomSlot::willShow, this,
                   &KVModalTextInputController::onKeyboardWillShow);
    }
    text_->clearFocus();
}

// The panel enters with the keyboard: the first time from its waiting place above the window.
void KVModalTextInputController::onKeyboardWillShow(const platform::ui::KeyboardTransition& transition) {
    // Until presentAt has finished its first layout, or once the panel is leaving, its place is
    // not the keyboard's to set.
    if (!presented_ || isDismissing()) {
        return;
    }
    const bool first = !options().value(QStringLiteral("keyboardSeen")).toBool();
    setBottomMargin(transition.endFrame.height());
    if (first) {
        options().insert(QStringLiteral("keyboardSeen"), true);
        // Pretends for one layout that the panel is not presented. That puts it above the window
        // at the size that fits the keyboard, and the move below then brings it in from there.
        presented_ = false;
        layoutPanel();
        presented_ = true;
    }
    // At least 250 ms, since a duration of 0 would make moveTo jump.
    moveTo(panelFrame(), std::max(transition.durationMs, 250));
    layoutContent();
}

// Replaces the base version, so a text panel sends doneWithText and not didDone. Like there, the
// panel stays open.
void KVModalTextInputController::onDoneButtonClicked() {
    if (!isDismissing()) {
        Q_EMIT doneWithText(text());
    }
}

void KVModalTextInputController::layoutContent() {
    const QSize s = containerView()->size();
    // isVisible() is false as long as the panel itself is hidden, so an icon set early gets its
    // indent from the layout in presentAt, after show(). The subject uses isHidden(), which does
    // not depend on the parent.
    const int c = icon_->isVisible() ? 37 : 0;
    icon_->setGeometry(kMargin, kMargin, 25, 25);
    const int top = subject_->isHidden() ? 0 : 20;
    subject_->setGeometry(kMargin + c, kMargin, s.width() - 24 - c, 18);
    text_->setGeometry(kMargin + c, kMargin + top, s.width() - 24 - c, s.height() - 80 - top);
    // The count takes the room between the two buttons.
    const int left = cancelButton()->geometry().right() + 1;
    const int right = doneButton()->x();
    length_->setGeometry(left, kMargin, std::max(0, right - left), kBarHeight - 2 * kMargin);
}

// Reuses the text panel for showing only: typing is off and the count is hidden. setText still
// works, and Done still stays off while the text is empty.
KVModalTextViewController::KVModalTextViewController(QWidget* parent) : KVModalTextInputController(parent) {
    text_->setReadOnly(true);
    length_->hide();
    timeLabel_ = smallLabel(containerView());
    timeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    timeLabel_->setObjectName(QStringLiteral("modalPanelTime"));
}

void KVModalTextViewController::setTime(const QDateTime& time) {
    // An invalid time leaves the label and the stored time as they were.
    if (!time.isValid()) {
        return;
    }
    time_ = time;
    timeLabel_->setText(time.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")));
}

void KVModalTextViewController::modalViewDidAppear() {
    // Nothing to type here, so no keyboard brings it in: it comes in by itself.
    setBottomMargin(1);
    // As with the first keyboard, one layout as not presented sets the start above the window.
    presented_ = false;
    layoutPanel();
    presented_ = true;
    moveTo(panelFrame(), 300);
}

void KVModalTextViewController::layoutContent() {
    // The base places the icon, subject and count first; the text frame it sets is then replaced,
    // leaving a strip for the time above the bar.
    KVModalTextInputController::layoutContent();
    const QSize s = containerView()->size();
    text_->setGeometry(kMargin, kMargin, s.width() - 24, s.height() - 100);
    timeLabel_->setGeometry(kMargin, s.height() - 76, s.width() - 24, 20);
}

} // namespace uikit
