/*
 * Turns the mouse and wheel events of a watched widget into gesture states. The base class filters
 * the events and hands position, button or wheel step to virtual handlers; what a handler returns
 * becomes the filter's result, so true keeps the event from the widget. A recognizer notes the
 * press, updates its location and then moves through the states, so listeners can read the
 * location during the signal. A finished gesture ends with a reset to Possible.
 */
#include "platform/ui/gestures.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScroller>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

namespace platform::ui {

namespace {
constexpr int kTapSlop = 10;
}

GestureRecognizer::GestureRecognizer(QWidget* view) : QObject(view), view_(view) {
    if (view) {
        view->installEventFilter(this);
    }
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled) {
    // A gesture in progress is reported as Cancelled before the flag changes; in Possible nothing
    // is emitted.
    if (!enabled && state_ != GestureState::Possible) {
        setState(GestureState::Cancelled);
        reset();
    }
    enabled_ = enabled;
}

void GestureRecognizer::cancel() {
    if (state_ == GestureState::Possible && !view_) {
        return;
    }
    setState(GestureState::Failed);
    reset();
}

void GestureRecognizer::setState(GestureState state) {
    state_ = state;
    Q_EMIT stateChanged(state);
}

// Writes the state directly instead of through setState, so the return to Possible emits no signal
// and the last state a listener hears is the outcome. The resetState hook then lets a subclass
// stop its timer or forget the press.
void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    resetState();
}

bool GestureRecognizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ || !enabled_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        return press(e->position().toPoint(), e->button());
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        return move(e->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        return release(e->position().toPoint());
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        return doubleClick(e->position().toPoint());
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        return wheel(e->position().toPoint(), e->angleDelta().y(), e->modifiers());
    }
    default:
        return false;
    }
}

// The count is held to 1 or 2: 0 becomes 1, and 5 becomes 2.
TapGesture::TapGesture(QWidget* view, int taps) : GestureRecognizer(view), taps_(qBound(1, taps, 2)) {}

bool TapGesture::press(QPoint pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return false;
    }
    down_ = true;
    start_ = pos;
    return false;
}

bool TapGesture::move(QPoint pos) {
    // Distance is the sum of both axes: a move of (6, 4) makes 10 and is still a tap, (6, 5) makes
    // 11 and ends it.
    if (down_ && (pos - start_).manhattanLength() > kTapSlop) {
        down_ = false;
    }
    return false;
}

bool TapGesture::release(QPoint pos) {
    if (!down_) {
        return false;
    }
    down_ = false;
    // A double tap is not decided here: for it a release just clears the press.
    if (taps_ == 1) {
        location_ = pos;
        setState(GestureState::Ended);
        Q_EMIT recognized();
        reset();
    }
    return false;
}

// Qt sends this event in place of the second press, so the release that follows finds no press
// noted and reports nothing more.
bool TapGesture::doubleClick(QPoint pos) {
    if (taps_ != 2) {
        return false;
    }
    location_ = pos;
    down_ = false;
    setState(GestureState::Ended);
    Q_EMIT recognized();
    reset();
    return true;
}

LongPressGesture::LongPressGesture(QWidget* view, int holdMs) : GestureRecognizer(view) {
    hold_.setSingleShot(true);
    hold_.setInterval(holdMs);
    // Runs if the button is still held when the time is up. The gesture then stays in Began until
    // the pointer moves or the button is released.
    connect(&hold_, &QTimer::timeout, this, [this] {
        if (!down_) {
            return;
        }
        location_ = start_;
        setState(GestureState::Began);
        Q_EMIT recognized();
    });
}

bool LongPressGesture::press(QPoint pos, Qt::MouseButton button) {
    if (button == Qt::RightButton) {
        // A right click is a long press at once.
        location_ = pos;
        // The whole gesture runs within the press. No press is noted, so the matching release
        // passes through to the widget.
        setState(GestureState::Began);
        Q_EMIT recognized();
        setState(GestureState::Ended);
        reset();
        return true;
    }
    if (button != Qt::LeftButton) {
        return false;
    }
    down_ = true;
    start_ = pos;
    hold_.start();
    return false;
}

bool LongPressGesture::move(QPoint pos) {
    if (!down_) {
        return false;
    }
    // Once the hold has fired, movement of any length is part of the gesture; before that,
    // drifting past the slop calls the hold off.
    if (state() == GestureState::Began || state() == GestureState::Changed) {
        location_ = pos;
        setState(GestureState::Changed);
        return true;
    }
    if ((pos - start_).manhattanLength() > kTapSlop) {
        down_ = false;
        hold_.stop();
    }
    return false;
}

bool LongPressGesture::release(QPoint pos) {
    hold_.stop();
    if (!down_) {
        return false;
    }
    down_ = false;
    // Read before the reset below puts the state back to Possible. A press too short to begin
    // returns false, which leaves the click to the widget.
    const bool began = state() == GestureState::Began || state() == GestureState::Changed;
    if (began) {
        location_ = pos;
        setState(GestureState::Ended);
        reset();
        // The release after a long press is no click.
        return true;
    }
    return false;
}

void LongPressGesture::resetState() {
    hold_.stop();
    down_ = false;
}

PanGesture::PanGesture(QWidget* view) : GestureRecognizer(view) {}

bool PanGesture::press(QPoint pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return false;
    }
    down_ = true;
    start_ = last_ = location_ = pos;
    velocity_ = {};
    clock_.start();
    return false;
}

bool PanGesture::move(QPoint pos) {
    if (!down_) {
        return false;
    }
    // The clock restarts on each move, so this is the time since the previous one. At least 1 ms
    // avoids a division by zero. For example, 8 pixels in 16 ms give 500 per second.
    const qint64 ms = qMax<qint64>(1, clock_.restart());
    velocity_ = QPointF(pos - last_) * (1000.0 / double(ms));
    last_ = pos;
    location_ = pos;
    if (state() == GestureState::Possible) {
        // A move of (3, 2) makes 5 and waits; (4, 2) makes 6 and begins the pan. The translation
        // counts from the press, so it is already (4, 2) at Began.
        if ((pos - start_).manhattanLength() < kThreshold) {
            return false;
        }
        setState(GestureState::Began);
        return true;
    }
    setState(GestureState::Changed);
    return true;
}

bool PanGesture::release(QPoint pos) {
    if (!down_) {
        return false;
    }
    down_ = false;
    // The drag never reached the threshold, so the release is left to the widget as part of a
    // click.
    if (state() == GestureState::Possible) {
        return false;
    }
    location_ = pos;
    setState(GestureState::Ended);
    reset();
    return true;
}

// Start, location and velocity are kept, so they can still be read after the end, until the next
// press.
void PanGesture::resetState() {
    down_ = false;
}

SwipeGesture::SwipeGesture(QWidget* view) : GestureRecognizer(view) {}

bool SwipeGesture::press(QPoint pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return false;
    }
    down_ = true;
    start_ = pos;
    clock_.start();
    return false;
}

bool SwipeGesture::release(QPoint pos) {
    if (!down_) {
        return false;
    }
    down_ = false;
    const QPoint d = pos - start_;
    // The longer axis alone must reach the distance: (48, 30) is no swipe, although its straight
    // length is about 56.
    if (clock_.elapsed() > kMaxMs || qMax(qAbs(d.x()), qAbs(d.y())) < kDistance) {
        return false;
    }
    // A tie counts as horizontal, so (-60, 60) is Left. The y axis grows downwards, so a negative
    // y means Up.
    if (qAbs(d.x()) >= qAbs(d.y())) {
        direction_ = d.x() < 0 ? Direction::Left : Direction::Right;
    } else {
        direction_ = d.y() < 0 ? Direction::Up : Direction::Down;
    }
    location_ = pos;
    setState(GestureState::Ended);
    Q_EMIT recognized();
    Q_EMIT swiped(direction_);
    reset();
    return true;
}

PinchGesture::PinchGesture(QWidget* view) : GestureRecognizer(view) {
    end_.setSingleShot(true);
    end_.setInterval(kEndMs);
    // A wheel has no release, so a pause stands for one: each accepted step restarts this timer.
    connect(&end_, &QTimer::timeout, this, [this] {
        if (state() == GestureState::Began || state() == GestureState::Changed) {
            setState(GestureState::Ended);
            reset();
        }
    });
}

bool PinchGesture::wheel(QPoint pos, int delta, Qt::KeyboardModifiers mods) {
    // A zero step, as from purely horizontal scrolling, must not begin a pinch.
    if (!(mods & Qt::ControlModifier) || delta == 0) {
        return false;
    }
    location_ = pos;
    // One notch is 120, so it gives 1.1 and a notch back gives 1/1.1. Multiplying makes them
    // cancel out, two notches up give 1.21, and a half step of 60 gives about 1.049.
    const qreal step = std::pow(1.1, delta / 120.0);
    if (state() == GestureState::Possible) {
        scale_ = step;
        setState(GestureState::Began);
    } else {
        scale_ *= step;
        setState(GestureState::Changed);
    }
    end_.start();
    return true;
}

// The scale is left as it is, so it stays readable after the end; the next Began sets it anew.
void PinchGesture::resetState() {
    end_.stop();
}

void enableKineticScrolling(QAbstractScrollArea* area, bool mouseDrag) {
    if (!area) {
        return;
    }
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    if (mouseDrag) {
        QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    }
    // The current properties are read, changed and written back, so the other scroll metrics keep
    // their values.
    QScrollerProperties props = QScroller::scroller(area->viewport())->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.5);
    props.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.1);
    QScroller::scroller(area->viewport())->setScrollerProperties(props);
}

} // namespace platform::ui
