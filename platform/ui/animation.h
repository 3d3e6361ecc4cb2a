// One helper behind every animation of the screens: frame, opacity, rotation, scale or any property,
// with completion callbacks, keys, repeats and restart from the current state. Tests switch it to
// instant mode, in which every animation lands on its end value and completes inside the call.
// Main thread only.
#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QRect>
#include <QVariant>
#include <functional>

class QObject;
class QWidget;

namespace platform::ui {

struct AnimationOptions {
    int durationMs = 250;
    int delayMs = 0;
    QEasingCurve::Type easing = QEasingCurve::InOutQuad;
    int loops = 1; // -1 repeats until stopped or replaced
    bool autoreverse = false;
};

class Animator {
public:
    // `finished` is false when the animation was stopped or replaced before its end.
    using Completion = std::function<void(bool finished)>;
    using Step = std::function<void(qreal progress)>;

    // Moves `property` of `target` from its value now to `to`. One animation runs per target and key
    // (the property name when `key` is empty); starting another replaces it, from where it stands.
    // The completion is not called when the target is destroyed first.
    static void animate(QObject* target, const QByteArray& property, const QVariant& to,
                        const AnimationOptions& options = {}, Completion done = {}, QByteArray key = {});

    static void frame(QWidget* widget, const QRect& to, const AnimationOptions& options = {},
                      Completion done = {});
    // Widget opacity through an opacity effect, removed again when the widget ends fully opaque.
    static void opacity(QWidget* widget, qreal to, const AnimationOptions& options = {},
                        Completion done = {});
    // Painted transforms: the target declares the qreal property "rotation" (degrees) or "scale".
    static void rotation(QObject* target, qreal degrees, const AnimationOptions& options = {},
                         Completion done = {});
    static void scale(QObject* target, qreal factor, const AnimationOptions& options = {},
                      Completion done = {});

    // A free animation: `step` gets the eased progress 0..1 on every frame, and 1 at the end.
    static void run(QObject* context, const QByteArray& key, const AnimationOptions& options, Step step,
                    Completion done = {});

    static void stop(QObject* target, const QByteArray& key);
    static void stopAll(QObject* target);
    static bool isAnimating(QObject* target, const QByteArray& key);

    // The opacity a widget shows now: its effect's value, else 1.
    static qreal opacityOf(const QWidget* widget);
    static void setOpacity(QWidget* widget, qreal value);

    static void setInstant(bool instant);
    static bool isInstant();

    static QVariant interpolate(const QVariant& from, const QVariant& to, qreal progress);
};

// Instant animations for the lifetime of the object (tests).
class InstantAnimations {
public:
    InstantAnimations() : previous_(Animator::isInstant()) { Animator::setInstant(true); }
    ~InstantAnimations() { Animator::setInstant(previous_); }
    InstantAnimations(const InstantAnimations&) = delete;
    InstantAnimations& operator=(const InstantAnimations&) = delete;

private:
    bool previous_;
};

} // namespace platform::ui
