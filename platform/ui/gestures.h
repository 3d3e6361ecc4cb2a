// Touch gestures made of mouse, wheel and keys: a click is a tap (two for a double tap), a right
// click or a held button is a long press, a drag is a pan, a quick drag is a swipe, Ctrl+wheel is a
// pinch. Each recognizer watches one widget through an event filter and reports began, changed,
// ended, cancelled or failed. Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class QAbstractScrollArea;
class QWidget;

namespace platform::ui {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    explicit GestureRecognizer(QWidget* view);
    ~GestureRecognizer() override;

    QWidget* view() const { return view_; }
    GestureState state() const { return state_; }
    // Where the gesture is, in the view's coordinates.
    QPoint location() const { return location_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Makes a running gesture fail (reported as Failed) and start over.
    void cancel();

Q_SIGNALS:
    void stateChanged(platform::ui::GestureState state);
    // Discrete gestures (tap, long press, swipe) when they are recognised.
    void recognized();

protected:
    void setState(GestureState state);
    void reset();
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual bool press(QPoint pos, Qt::MouseButton button) {
        Q_UNUSED(pos);
        Q_UNUSED(button);
        return false;
    }
    virtual bool move(QPoint pos) {
        Q_UNUSED(pos);
        return false;
    }
    virtual bool release(QPoint pos) {
        Q_UNUSED(pos);
        return false;
    }
    virtual bool doubleClick(QPoint pos) {
        Q_UNUSED(pos);
        return false;
    }
    virtual bool wheel(QPoint pos, int delta, Qt::KeyboardModifiers mods) {
        Q_UNUSED(pos);
        Q_UNUSED(delta);
        Q_UNUSED(mods);
        return false;
    }
    virtual void resetState() {}

    QPoint location_;

private:
    QPointer<QWidget> view_;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
};

class TapGesture : public GestureRecognizer {
    Q_OBJECT
public:
    explicit TapGesture(QWidget* view, int taps = 1);
    int tapsRequired() const { return taps_; }

protected:
    bool press(QPoint pos, Qt::MouseButton button) override;
    bool move(QPoint pos) override;
    bool release(QPoint pos) override;
    bool doubleClick(QPoint pos) override;

private:
    int taps_;
    bool down_ = false;
    QPoint start_;
};

class LongPressGesture : public GestureRecognizer {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 500;
    explicit LongPressGesture(QWidget* view, int holdMs = kHoldMs);

protected:
    bool press(QPoint pos, Qt::MouseButton button) override;
    bool move(QPoint pos) override;
    bool release(QPoint pos) override;
    void resetState() override;

private:
    QTimer hold_;
    QPoint start_;
    bool down_ = false;
};

class PanGesture : public GestureRecognizer {
    Q_OBJECT
public:
    static constexpr int kThreshold = 6;
    explicit PanGesture(QWidget* view);
    // From where the drag began to where it is.
    QPoint translation() const { return location_ - start_; }
    // Points per second, over the last move.
    QPointF velocity() const { return velocity_; }

protected:
    bool press(QPoint pos, Qt::MouseButton button) override;
    bool move(QPoint pos) override;
    bool release(QPoint pos) override;
    void resetState() override;

private:
    QPoint start_;
    QPoint last_;
    QElapsedTimer clock_;
    QPointF velocity_;
    bool down_ = false;
};

class SwipeGesture : public GestureRecognizer {
    Q_OBJECT
public:
    enum class Direction { Left, Right, Up, Down };
    static constexpr int kDistance = 50;
    static constexpr int kMaxMs = 600;
    explicit SwipeGesture(QWidget* view);
    Direction direction() const { return direction_; }

Q_SIGNALS:
    void swiped(platform::ui::SwipeGesture::Direction direction);

protected:
    bool press(QPoint pos, Qt::MouseButton button) override;
    bool release(QPoint pos) override;

private:
    QPoint start_;
    QElapsedTimer clock_;
    bool down_ = false;
    Direction direction_ = Direction::Left;
};

// Ctrl+wheel zooms: began on the first step, changed on each, ended after a short pause.
class PinchGesture : public GestureRecognizer {
    Q_OBJECT
public:
    static constexpr int kEndMs = 300;
    explicit PinchGesture(QWidget* view);
    // The product of all steps since began; each wheel notch is 10 %.
    qreal scale() const { return scale_; }

protected:
    bool wheel(QPoint pos, int delta, Qt::KeyboardModifiers mods) override;
    void resetState() override;

private:
    QTimer end_;
    qreal scale_ = 1.0;
};

// Kinetic scrolling for a scroll area: touch always, and a mouse drag when `mouseDrag` is set.
// The wheel and PageUp/PageDown scroll as they always do.
void enableKineticScrolling(QAbstractScrollArea* area, bool mouseDrag = false);

} // namespace platform::ui
