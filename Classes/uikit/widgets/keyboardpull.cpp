/*
 * Turns press, move and release into a downward slide of the input slot. A left press in the
 * visible area or on a startable view begins the gesture, the first move below the visible bottom
 * fixes the point the pull is measured from, and the release chooses between sliding back and
 * sliding away. startOutY_ links these stages: zero means the pointer has not gone below the
 * bottom yet, so nothing is pulled. Listeners follow the reported steps and read the distance and
 * flags from the recognizer.
 */
#include "Classes/uikit/widgets/keyboardpull.h"

#include "platform/ui/animation.h"
#include "platform/ui/bottomslot.h"

#include <QAbstractScrollArea>
#include <QListWidget>
#include <QToolButton>

namespace uikit {

using platform::ui::GestureState;

KVSlowKeyboardDownRecognizer::KVSlowKeyboardDownRecognizer(QWidget* view, platform::ui::BottomSlot* slot)
    : GestureRecognizer(view), slot_(slot) {}

// Kept as guarded pointers: a view destroyed later turns null and press skips it.
void KVSlowKeyboardDownRecognizer::setStartableViews(const QList<QWidget*>& views) {
    startable_.clear();
    for (QWidget* v : views) {
        startable_.append(v);
    }
}

// A fixed height wins even while the slot is hidden. Without one, a hidden or destroyed slot
// counts as 0, which holds the pull at 0 too.
int KVSlowKeyboardDownRecognizer::keyboardHeight() const {
    if (fixedHeight_ != 0) {
        return fixedHeight_;
    }
    return slot_ && slot_->isShown() ? slot_->frame().height() : 0;
}

// With a keyboard of 200 and outY 400, a pointer at 430 pulls 30 and one at 390 pulls 0. Once
// released, the result snaps to an end: 30 is under the limit of 40 and gives 0, while 50 gives
// 200.
int KVSlowKeyboardDownRecognizer::pullDistance(int y, int outY, int keyboard, bool released) {
    if (outY == 0) {
        return 0;
    }
    const int d = std::clamp(y - outY, 0, std::max(0, keyboard));
    if (released) {
        return d < 0.2 * keyboard ? 0 : keyboard;
    }
    return d;
}

// A short pull ends as Failed, so listeners read 0 at once although the slot itself is still
// sliding back.
int KVSlowKeyboardDownRecognizer::deltaY() const {
    if (state() == GestureState::Cancelled || state() == GestureState::Failed) {
        return 0;
    }
    return pullDistance(currentY_, startOutY_, keyboardHeight(), released_);
}

int KVSlowKeyboardDownRecognizer::visibleBottom() const {
    if (!scroll_) {
        return view() ? view()->height() : 0;
    }
    return scroll_->geometry().bottom() + extraMargin_;
}

void KVSlowKeyboardDownRecognizer::report(Step step) {
    step_ = step;
    Q_EMIT reported(step);
}

bool KVSlowKeyboardDownRecognizer::press(QPoint pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return false;
    }
    if (pos.y() > visibleBottom()) {
        // Below the list a drag may start only on one of the startable views (the input panel).
        bool onStartable = false;
        for (const auto& v : startable_) {
            onStartable = onStartable || (v && v->geometry().contains(pos));
        }
        if (!onStartable) {
            setState(GestureState::Failed);
            return false;
        }
    }
    setState(GestureState::Began);
    report(Step::Began);
    return false;
}

bool KVSlowKeyboardDownRecognizer::move(QPoint pos) {
    if (state() != GestureState::Began && state() != GestureState::Changed) {
        return false;
    }
    currentY_ = pos.y();
    // Set once per gesture: moving back up shrinks the pull to 0 but does not choose a new
    // starting point.
    if (pos.y() > visibleBottom() && startOutY_ == 0) {
        startOutY_ = pos.y();
    }
    moving_ = true;
    setState(GestureState::Changed);
    report(Step::Moved);
    if (slot_) {
        slot_->setTranslation(deltaY());
    }
    return startOutY_ != 0;
}

bool KVSlowKeyboardDownRecognizer::release(QPoint pos) {
    if (state() != GestureState::Began && state() != GestureState::Changed) {
        return false;
    }
    currentY_ = pos.y();
    if (startOutY_ == 0) {
        setState(GestureState::Failed);
        report(Step::Over);
        return false;
    }
    const int k = keyboardHeight();
    // Measured as not yet released, because the animations must start from where the slot really
    // is and not from the snapped distance.
    const int pulled = pullDistance(currentY_, startOutY_, k, false);
    platform::ui::AnimationOptions options;
    options.durationMs = kAnimationMs;
    // The animation may finish after the recognizer is gone, so the finishing callbacks check this
    // guarded pointer first.
    QPointer<KVSlowKeyboardDownRecognizer> self(this);
    const int from = pulled;
    if (pulled < 0.2 * k) {
        // A short pull: the slot slides back and keeps the focus.
        setState(GestureState::Failed);
        platform::ui::Animator::run(
            this, "slideBack", options,
            [this, from](qreal t) {
                if (slot_) {
                    slot_->setTranslation(qRound(from * (1 - t)));
                }
                report(Step::Moved);
            },
            [self](bool) {
                if (!self) {
                    return;
                }
                self->moving_ = false;
                self->report(Step::Over);
                self->step_ = Step::Idle;
            });
        return true;
    }
    released_ = true;
    setState(GestureState::Ended);
    platform::ui::Animator::run(
        this, "slideAway", options,
        [this, from, k](qreal t) {
            if (slot_) {
                // Runs from the pulled distance to the full height: from 50 with a height of 200,
                // halfway is 125.
                slot_->setTranslation(qRound(from + (k - from) * t));
            }
            report(Step::Sliding);
        },
        [self](bool) {
            if (!self) {
                return;
            }
            self->moving_ = false;
            // True only around the Resign report and the dismissal, so shouldResign() tells the
            // owner when to give up the focus.
            self->resign_ = true;
            self->report(Step::Resign);
            if (self->slot_) {
                // The slot is dismissed before its translation is cleared; the other order would
                // move it back up first.
                self->slot_->dismiss();
                self->slot_->setTranslation(0);
            }
            self->resign_ = false;
            self->report(Step::Over);
            // Idle is set without a signal, so Over is the last step listeners hear.
            self->step_ = Step::Idle;
        });
    return true;
}

void KVSlowKeyboardDownRecognizer::resetState() {
    startOutY_ = 0;
    currentY_ = 0;
    released_ = false;
    moving_ = false;
    resign_ = false;
}

KVPickerView::KVPickerView(QWidget* parent) : QWidget(parent) {
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pickerList"));
    panel_ = new platform::ui::PickerPanel(list_, this);
    // Both signals carry the picker itself, so one handler can serve several pickers.
    connect(panel_, &platform::ui::PickerPanel::cancelled, this, [this] { Q_EMIT cancelSelected(this); });
    connect(panel_, &platform::ui::PickerPanel::done, this, [this] { Q_EMIT doneSelected(this); });
    resize(320, platform::ui::BottomSlot::kPickerHeight);
}

void KVPickerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    panel_->setGeometry(rect());
}

} // namespace uikit
