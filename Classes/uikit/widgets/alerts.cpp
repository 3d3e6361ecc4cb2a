/*
 * Holds the small feedback widgets: action sheets tied to the control that opened them, a waiting
 * alert, an alert with a text field, count badges, a progress bar and a placeholder for empty
 * screens. The sheet and the waiting indicator are plain objects that steer a popup of the
 * platform layer, while the others draw themselves from artwork. Observing badges ask their source
 * for the count again on each notification they listen to. The progress bar accepts new values
 * from other threads and does its drawing work on the GUI thread. The sheet last opened through
 * showFrom is remembered in one shared pair.
 */
#include "Classes/uikit/widgets/alerts.h"

#include "platform/foundation/notificationcenter.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <cmath>

namespace uikit {

using platform::ui::AnimationOptions;
using platform::ui::Animator;

namespace {

// The sheet on show and the control it was opened from. Both are guarded pointers, so either reads
// as null once its object is deleted.
struct ActivePair {
    QPointer<KVActionSheet> sheet;
    QPointer<QObject> related;
};

ActivePair& activePair() {
    static ActivePair pair;
    return pair;
}

bool onGuiThread(const QObject* object) {
    return QThread::currentThread() == object->thread();
}

} // namespace

// The popup gets no parent here. This wrapper follows it: when the popup is destroyed, the wrapper
// deletes itself as well, so callers must not hold it past that point.
KVActionSheet::KVActionSheet(const QString& title, QObject* parent)
    : QObject(parent), sheet_(new platform::ui::ActionSheet(title)) {
    connect(sheet_, &platform::ui::Popup::clicked, this, [this](int index) {
        // Forgotten before the signal goes out, so a handler that opens another sheet at once does
        // not find this one still registered.
        if (activePair().sheet == this) {
            activePair() = {};
        }
        Q_EMIT clickedButton(index, commandAt(index));
    });
    connect(sheet_, &QObject::destroyed, this, [this] {
        if (activePair().sheet == this) {
            activePair() = {};
        }
        // Deferred, because this runs while the popup is still being destroyed.
        deleteLater();
    });
}

// A popup that was never shown is deleted here, as nothing else would do it. One on show is left
// to finish on its own.
KVActionSheet::~KVActionSheet() {
    if (sheet_ && !sheet_->isShown()) {
        delete sheet_;
    }
}

int KVActionSheet::buttonCount() const {
    return sheet_ ? sheet_->buttonCount() : 0;
}

// Commands are kept per button, so a command added after the cancel or destructive button still
// belongs to its own button.
void KVActionSheet::addButtonWithTitle(const QString& title, int command) {
    // Empty titles are skipped in all the add methods, so a caller can pass one for a button that
    // does not apply. Such a button takes up no index.
    if (title.isEmpty() || !sheet_) {
        return;
    }
    commands_.insert(sheet_->addButton(title), command);
}

void KVActionSheet::addDestructiveButtonWithTitle(const QString& title) {
    if (!title.isEmpty() && sheet_) {
        // addButton returns the new button's index, which is then marked. No command is stored for
        // a destructive or cancel button.
        sheet_->setDestructiveButtonIndex(sheet_->addButton(title));
    }
}

void KVActionSheet::addCancelButtonWithTitle(const QString& title) {
    if (!title.isEmpty() && sheet_) {
        sheet_->setCancelButtonIndex(sheet_->addButton(title));
    }
}

void KVActionSheet::addCancelButton() {
    addCancelButtonWithTitle(loc(QStringLiteral("Cancel")));
}

bool KVActionSheet::isShown() const {
    return sheet_ && sheet_->isShown();
}

KVActionSheet* KVActionSheet::active() {
    return activePair().sheet;
}

// Opens the sheet for a control and lets one sheet be open at a time. An open sheet from another
// control is closed without animation and this one takes its place; one from the same control is
// closed with animation and this one is thrown away. With a null control nothing is opened, though
// an older sheet has been closed by then.
void KVActionSheet::showFrom(QObject* control, int tag, platform::ui::Window* window) {
    ActivePair& pair = activePair();
    if (pair.sheet && pair.sheet != this && pair.sheet->isShown()) {
        // Worked out before the pair is emptied, since it reads the related control. A control
        // that has been deleted counts as a different one.
        const bool same = pair.related && pair.related == control;
        KVActionSheet* old = pair.sheet;
        pair = {};
        // Closing counts as choosing the old sheet's cancel button.
        old->sheet()->dismiss(old->sheet()->cancelButtonIndex(), same);
        if (same) {
            // A second tap on the same control only closes the open sheet.
            if (sheet_) {
                // The popup was never shown, so it has to be deleted here; its destroyed signal
                // then removes this wrapper too.
                sheet_->deleteLater();
            }
            return;
        }
    }
    if (!sheet_ || !control) {
        return;
    }
    pair = {this, control};
    sheet_->setTag(tag);
    sheet_->show(window);
}

WaitingIndicator::WaitingIndicator(const QString& title, const QString& message, QObject* parent)
    : QObject(parent), title_(title), message_(message) {}

// Calling it again while the alert is up changes nothing. canCancel_ is read at this moment, so a
// later change takes effect from the next start.
bool WaitingIndicator::start() {
    if (alert_) {
        return true;
    }
    alert_ =
        new platform::ui::AlertView(title_, message_, canCancel_ ? loc(QStringLiteral("Cancel")) : QString());
    alert_->setShowsSpinner(true);
    connect(alert_, &platform::ui::Popup::clicked, this, [this](int) { Q_EMIT cancelled(); });
    alert_->show();
    return true;
}

bool WaitingIndicator::stop() {
    // At once, not faded: what the work's end shows next (an alert, a screen) takes the keyboard, and a
    // fading indicator would give the focus back to what it covered after that.
    if (alert_) {
        alert_->dismiss(0, false);
        alert_ = nullptr;
    }
    return true;
}

// The buttons are added after the field exists, in the order given.
KVTextInputAlert::KVTextInputAlert(const QString& title, const QString& message, const QStringList& buttons,
                                   QWidget* parent)
    : AlertView(title, message, {}, {}, parent) {
    setObjectName(QStringLiteral("textInputAlert"));
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("alertTextField"));
    // The field has no label of its own, so a screen reader gets the title, or the message when
    // there is no title.
    field_->setAccessibleName(title.isEmpty() ? message : title);
    field_->show();
    // Return presses the first button that is not the cancel button: with "Cancel" at index 0 as
    // the cancel button and "OK" at 1, it presses "OK". If there is no other button, Return does
    // nothing.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        for (int i = 0; i < buttonCount(); ++i) {
            if (i != cancelButtonIndex()) {
                button(i)->click();
                return;
            }
        }
    });
    for (const QString& b : buttons) {
        addButton(b);
    }
}

QString KVTextInputAlert::text() const {
    return field_->text();
}

// The focus is set after the base has shown the alert, and only if it really came up, so typing
// can begin at once.
void KVTextInputAlert::show(platform::ui::Window* window) {
    AlertView::show(window);
    if (isShown()) {
        field_->setFocus(Qt::OtherFocusReason);
    }
}

// The alert lays out its title, message and buttons; the field goes between the texts and the
// buttons, which move down to make room.
void KVTextInputAlert::layoutBox() {
    AlertView::layoutBox();
    // A layout made before the field exists keeps the base's result.
    if (!field_) {
        return;
    }
    constexpr int kFieldHeight = 34;
    constexpr int kGap = 10;
    // The field starts where the first button was. Without buttons it starts 14 above the lower
    // edge of the box.
    const int top = buttons_.isEmpty() ? box_->height() - 14 : buttons_.first()->y();
    field_->setGeometry(16, top, box_->width() - 32, kFieldHeight);
    for (QPushButton* b : buttons_) {
        // Moved by 44, the field's 34 and the gap of 10, from where the base has just put it: a
        // button at y 100 goes to 144, and the field takes up 100 to 134.
        b->move(b->x(), b->y() + kFieldHeight + kGap);
    }
    QRect box = box_->geometry();
    box.setHeight(box.height() + kFieldHeight + kGap);
    // The taller box is centred again, but stays at least 10 from the top: a box of 194 in a
    // height of 480 starts at 143.
    box.moveTop(qMax(10, (height() - box.height()) / 2));
    box_->setGeometry(box);
}

// Both texts go through loc, so keys and plain texts are looked up alike. An empty title is passed
// on as none.
void alertMessage(const QString& message, const QString& title) {
    platform::ui::AlertView::showMessage(loc(message), title.isEmpty() ? QString() : loc(title),
                                         loc(QStringLiteral("Close")));
}

KVBadgeButton::KVBadgeButton(QWidget* parent) : QWidget(parent) {
    // Clicks go through to the control that the badge lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("badge"));
    // Starts both hidden and transparent, so that the first value other than zero fades in.
    Animator::setOpacity(this, 0);
    hide();
    fit();
}

QSize KVBadgeButton::sizeHint() const {
    const QSize art = Artwork::pointSize(QStringLiteral("jeans.badge_button_background.png"));
    const QFont font = AppearanceManager::sharedManager()
                           .fontForKey(QStringLiteral("kAppearance_SearchHintBoldFont"))
                           .value_or(QFont());
    const int text = QFontMetrics(font).horizontalAdvance(title_);
    // Grows with the number but never gets narrower than the artwork: a text 20 wide asks for 35.
    // The height is that of the artwork.
    return {std::max(art.width(), text + 15), art.height()};
}

void KVBadgeButton::fit() {
    resize(sizeHint());
}

// Any value other than zero shows the badge and zero fades it out. From 3 to 4 the text changes
// without a new fade, since the badge is already fully visible.
void KVBadgeButton::setBadgeValue(int value) {
    value_ = value;
    if (value != 0) {
        title_ = AppearanceManager::badgeTitleForNumber(value);
        setAccessibleName(title_);
        // The opacity is tested as well, because a badge that is just fading out is not hidden yet
        // and has to be brought back.
        if (isHidden() || Animator::opacityOf(this) < 1) {
            show();
            AnimationOptions options;
            options.durationMs = kAnimationMs;
            Animator::opacity(this, 1, options);
        }
    } else if (Animator::opacityOf(this) > 0 && !isHidden()) {
        AnimationOptions options;
        options.durationMs = kAnimationMs;
        QPointer<KVBadgeButton> self(this);
        Animator::opacity(this, 0, options, [self](bool finished) {
            // A new value may have come in during the fade, and the badge may have been deleted;
            // it is hidden only if the value is still zero.
            if (self && finished && self->value_ == 0) {
                self->hide();
            }
        });
    }
    fit();
    update();
}

void KVBadgeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString name = QStringLiteral("jeans.badge_button_background.png");
    drawStretched(p, rect(), Artwork::image(name, devicePixelRatioF()), Artwork::stretchCaps(name));
    const AppearanceManager& am = AppearanceManager::sharedManager();
    p.setFont(am.fontForKey(QStringLiteral("kAppearance_SearchHintBoldFont")).value_or(font()));
    // The strip of 2 left out at the bottom moves the centred text up by 1.
    const QRect text = rect().adjusted(0, 0, 0, -2);
    p.setPen(am.colorForKey(QStringLiteral("kAppearance_Scheme_BadgeButtonTitleShadowColor")));
    // The shadow goes first, one to the right and one down, so that the white text lies over it.
    p.drawText(text.translated(1, 1), Qt::AlignCenter, title_);
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignCenter, title_);
}

KVObservingBadge::KVObservingBadge(Source source, QWidget* parent)
    : KVBadgeButton(parent), source_(std::move(source)) {
    for (const QString& name : source_.notifications) {
        platform::NotificationCenter::instance().observe(
            name, this, [this](const platform::Notification&) { updateBadge(); });
    }
    // Notifications tell of later changes only, so the count at the start is fetched once here.
    updateBadge();
}

void KVObservingBadge::updateBadge() {
    // A source without a count function leaves the badge at its present value.
    if (source_.count) {
        setBadgeValue(source_.count());
    }
}

// One source shared by all callers and handed out by reference, so what one writes the next one
// reads. The authorization badge has a separate one.
KVObservingBadge::Source& KVUnreadMessageBadge::source() {
    static Source shared;
    return shared;
}

KVObservingBadge::Source& KVUnreadAuthorizationRequestBadge::source() {
    static Source shared;
    return shared;
}

// layoutBars comes before the stripes start, so the bar has its first width by then.
MCAnimatedProgressBar::MCAnimatedProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("progressBar"));
    setFixedHeight(progressBarHeight());
    layoutBars();
    startAnimation();
}

MCAnimatedProgressBar::~MCAnimatedProgressBar() = default;

int MCAnimatedProgressBar::progressBarHeight() const {
    return Artwork::pointSize(QStringLiteral("progress_bar_bg.png")).height();
}

double MCAnimatedProgressBar::progressValue() const {
    // mutex_ guards value_ and animating_, which setProgressValue can change from another thread.
    // The width shown and the stripe state are not under it and belong to the GUI thread.
    QMutexLocker lock(&mutex_);
    return value_;
}

bool MCAnimatedProgressBar::isAnimating() const {
    QMutexLocker lock(&mutex_);
    return animating_;
}

// Two seconds for the full length, six when slow: from 0.25 to 0.75 takes 1 second, or 3 when
// slow. The direction does not matter.
double MCAnimatedProgressBar::timeForProgressAnimation(double from, double to, bool slow) {
    return std::fabs(to - from) * 2.0 * (slow ? 3.0 : 1.0);
}

// The filled part never gets narrower than its artwork, also at zero. In a width of 200, 0.5 gives
// 100, while 0.01 gives 2 and is raised to the artwork's width.
int MCAnimatedProgressBar::progressWidthFor(double value) const {
    const int minimum = Artwork::pointSize(QStringLiteral("progress_bar_progress.png")).width();
    return std::max(minimum, static_cast<int>(std::lround(width() * std::min(value, 1.0))));
}

// May be called from any thread. The new value is stored at once, so progressValue gives the goal
// while the bar is still moving towards it. Values above 1 count as 1, and repeating the present
// value does nothing, so it does not restart a running move.
void MCAnimatedProgressBar::setProgressValue(double value, bool animated, bool slow) {
    double from = 0;
    double to = 0;
    {
        // The lock ends with this block, before apply runs, as the end of an animation takes the
        // same mutex again.
        QMutexLocker lock(&mutex_);
        to = std::min(value, 1.0);
        if (to == value_) {
            return;
        }
        from = value_;
        value_ = to;
        // Only an animated change is "animating"; it ends when its animation ends.
        animating_ = animated;
    }
    if (onGuiThread(this)) {
        apply(from, to, animated, slow);
        return;
    }
    QPointer<MCAnimatedProgressBar> self(this);
    // Animations and painting belong to the GUI thread, so the change is queued there; queued
    // changes arrive in the order they were posted.
    QMetaObject::invokeMethod(
        this,
        [self, from, to, animated, slow] {
            if (self) {
                self->apply(from, to, animated, slow);
            }
        },
        Qt::QueuedConnection);
}

// GUI thread only. from and to set the duration; the move itself starts at the width now on show,
// so a new value in the middle of a move continues without a jump.
void MCAnimatedProgressBar::apply(double from, double to, bool animated, bool slow) {
    Animator::stop(this, "progressMove");
    const int target = progressWidthFor(to);
    if (!animated) {
        shownWidth_ = target;
        update();
        return;
    }
    const int start = shownWidth_;
    AnimationOptions options;
    options.durationMs = std::max(0, static_cast<int>(timeForProgressAnimation(from, to, slow) * 1000));
    QPointer<MCAnimatedProgressBar> self(this);
    Animator::run(
        this, "progressMove", options,
        [this, start, target](qreal t) {
            shownWidth_ = static_cast<int>(std::lround(start + (target - start) * t));
            update();
        },
        [self](bool finished) {
            // Only a move that ran to its end clears the flag. One broken off by a newer value
            // leaves it set for its successor.
            if (self && finished) {
                QMutexLocker lock(&self->mutex_);
                self->animating_ = false;
            }
        });
}

// Unlike setProgressValue this does not hand over to the GUI thread, so it has to be called there.
void MCAnimatedProgressBar::resetProgress() {
    {
        QMutexLocker lock(&mutex_);
        value_ = 0;
        animating_ = false;
    }
    Animator::stop(this, "progressMove");
    // Works only because animating_ was cleared above: layoutBars leaves the width alone during an
    // animation.
    layoutBars();
}

void MCAnimatedProgressBar::startAnimation() {
    if (stripes_ || Animator::isAnimating(this, "translateAnimation")) {
        return;
    }
    stripes_ = true;
    const qreal w = Artwork::pointSize(QStringLiteral("progress_bar_overlay.png")).width();
    AnimationOptions options;
    // The stripes move 20 points a second: an overlay 40 wide takes 2000 ms for one round.
    options.durationMs = static_cast<int>(w / 20.0 * 1000);
    options.loops = -1;
    // Even speed, as easing would make the stripes slow down and speed up in each round.
    options.easing = QEasingCurve::Linear;
    Animator::run(this, "translateAnimation", options, [this, w](qreal t) {
        // Each round moves from two overlay widths left of the bar to one. That is exactly one
        // tile, so the jump back to the start cannot be seen.
        stripeOffset_ = -2 * w + w * t;
        update();
    });
}

void MCAnimatedProgressBar::stopAnimation() {
    // Cleared so that startAnimation can run again. The offset stays, so the stripes stand still
    // where they were.
    stripes_ = false;
    Animator::stop(this, "translateAnimation");
}

void MCAnimatedProgressBar::layoutBars() {
    // A running move sets the width itself; setting it here as well would make the bar jump to its
    // goal.
    if (!isAnimating()) {
        shownWidth_ = progressWidthFor(progressValue());
        update();
    }
}

void MCAnimatedProgressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBars();
}

void MCAnimatedProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const auto art = [&](const QString& name, const QRect& r) {
        drawStretched(p, r, Artwork::image(name, dpr), Artwork::stretchCaps(name));
    };
    art(QStringLiteral("progress_bar_bg.png"), rect());
    const QRect bar(0, 0, shownWidth_, height());
    art(QStringLiteral("progress_bar_progress.png"), bar);
    const QImage stripe = Artwork::image(QStringLiteral("progress_bar_overlay.png"), dpr);
    const qreal w = stripe.deviceIndependentSize().width();
    // The stripes are kept inside the edge of the bar: 2 at the left, top and right, 3 at the
    // bottom.
    p.setClipRect(bar.adjusted(2, 2, -2, -3));
    // The first tile starts left of the bar at every offset of the animation, so tiling up to the
    // bar's width leaves no gap on the left.
    for (qreal x = stripeOffset_; x < bar.width(); x += w) {
        p.drawImage(QPointF(x, 1), stripe);
    }
}

EmptyPlaceholderView::EmptyPlaceholderView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptyPlaceholder"));
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("emptyPlaceholderButton"));
    // The button draws its text only; its background is painted by the placeholder at buttonRect_,
    // beneath this child widget.
    button->setFlat(true);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: rgb(82, 82, 82); font-size: 19px; }"));
    button->hide();
    connect(button, &QPushButton::clicked, this, &EmptyPlaceholderView::buttonClicked);
    button_ = button;
}

// Types 1 to 4 have a picture; other values give an empty name.
QString EmptyPlaceholderView::imageForPointerType(int type) {
    switch (type) {
    case 1:
        return QStringLiteral("arrow_points_right_button.png");
    case 2:
        return QStringLiteral("arrow_points_right_button_landscape.png");
    case 3:
        return QStringLiteral("arrow_points_center_buttons_landscape.png");
    case 4:
        return QStringLiteral("arrow_points_center_buttons.png");
    default:
        return {};
    }
}

void EmptyPlaceholderView::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        setAccessibleName(text);
        relayout();
    }
}

void EmptyPlaceholderView::setImageName(const QString& name) {
    if (name != image_) {
        image_ = name;
        relayout();
    }
}

QString EmptyPlaceholderView::buttonTitle() const {
    // The cast relies on the constructor having put a QPushButton into button_.
    return static_cast<QPushButton*>(button_)->text();
}

void EmptyPlaceholderView::setButtonTitle(const QString& title) {
    if (title != buttonTitle()) {
        static_cast<QPushButton*>(button_)->setText(title);
        relayout();
    }
}

void EmptyPlaceholderView::setButtonHidden(bool hidden) {
    if (hidden != buttonHidden_) {
        buttonHidden_ = hidden;
        relayout();
    }
}

void EmptyPlaceholderView::setPointerType(int type) {
    if (type != int(pointer_)) {
        pointer_ = static_cast<Pointer>(type);
        relayout();
    }
}

bool EmptyPlaceholderView::event(QEvent* e) {
    // Fills a new parent once, unless a frame was set. Later size changes of the parent are not
    // followed here.
    if (e->type() == QEvent::ParentChange && !frameSet_ && parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::event(e);
}

void EmptyPlaceholderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Works out all the rectangles that paintEvent uses, so whatever affects the layout has to end up
// here. The image comes first, because the text's place depends on its rectangle.
void EmptyPlaceholderView::relayout() {
    ++layouts_;
    const int W = width(), H = height();
    // A square counts as landscape, where the picture is not shown.
    const bool landscape = W >= H;
    const int centreY = upper_ ? 0 : H / 2;
    const QSize image = image_.isEmpty() ? QSize() : Artwork::pointSize(image_);
    const bool showImage = !landscape && !image.isEmpty();
    imageRect_ = showImage ? QRect(qRound((W - image.width()) / 2.0), buttonHidden_ ? 40 : 0, image.width(),
                                   image.height())
                           : QRect();
    // In portrait with the button hidden the picture starts at 40 and the text at 250; with the
    // button shown they start at 0 and 210. An upper layout uses 50 instead of 210.
    const int textY = landscape ? (upper_ ? 0 : 47) : imageRect_.y() + (upper_ ? 50 : 210);
    const QFont f = schemeFont(QStringLiteral("HelveticaNeue"), 15);
    // paintEvent draws with the same font and flags; if the two differed, the text would wrap
    // differently from the rectangle measured here.
    const QRect measured =
        QFontMetrics(f).boundingRect(QRect(0, 0, W - 20, H), Qt::TextWordWrap | Qt::AlignCenter, text_);
    textRect_ = QRect(QPoint(0, 0), measured.size());
    textRect_.moveCenter(QPoint(W / 2, centreY));
    const bool pointerShown = pointer_ != Pointer::None;
    // A placeholder with a picture keeps its text at the picture's line, also where the picture is hidden.
    if (!image.isEmpty() || !buttonHidden_ || pointerShown || upper_) {
        // Changes the top only, so the text stays centred across the width.
        textRect_.moveTop(textY);
    }
    if (!buttonHidden_) {
        // In portrait the button is at 285; an upper layout in a height of 480 moves it up by 190,
        // to 95.
        const int y = (landscape ? 123 : 285) - (upper_ ? H / 2 - 50 : 0);
        buttonRect_ =
            QRect(W / 2 - 227 / 2, y, 227, Artwork::pointSize(QStringLiteral("button_normal.png")).height());
        button_->setGeometry(buttonRect_);
        button_->show();
    } else {
        buttonRect_ = QRect();
        button_->hide();
    }
    const QSize pointer = pointerShown ? Artwork::pointSize(imageForPointerType(int(pointer_))) : QSize();
    // The pointer sits in the upper right corner.
    pointerRect_ = pointerShown ? QRect(W - pointer.width(), 0, pointer.width(), pointer.height()) : QRect();
    update();
}

void EmptyPlaceholderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    p.fillRect(rect(), QColor(234, 234, 234));
    if (!imageRect_.isEmpty()) {
        p.drawImage(imageRect_.topLeft(), Artwork::image(image_, dpr));
    }
    if (!pointerRect_.isEmpty()) {
        p.drawImage(pointerRect_.topLeft(), Artwork::image(imageForPointerType(int(pointer_)), dpr));
    }
    if (!buttonRect_.isEmpty()) {
        const QString name = QStringLiteral("button_normal.png");
        drawStretched(p, buttonRect_, Artwork::image(name, dpr), Artwork::stretchCaps(name));
    }
    p.setFont(schemeFont(QStringLiteral("HelveticaNeue"), 15));
    p.setPen(Qt::white);
    // A white copy one lower is drawn first and leaves a light edge under the grey text.
    p.drawText(textRect_.translated(0, 1), Qt::TextWordWrap | Qt::AlignCenter, text_);
    p.setPen(QColor(82, 82, 82));
    p.drawText(textRect_, Qt::TextWordWrap | Qt::AlignCenter, text_);
}

} // namespace uikit
