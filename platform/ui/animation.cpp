/*
 * Runs timed changes of properties, geometry and widget opacity, keeping one entry per target and
 * key in a shared registry. The helpers that move a value first take out the entry under their
 * key, then read the current value, so a replacement starts where the old animation stood. They
 * hand run() a step that blends start and end; run() either applies the last step at once or
 * drives it from a QVariantAnimation, after a delay if asked. An entry leaves the registry before
 * its completion is called.
 */
#include "platform/ui/animation.h"

#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace platform::ui {

namespace {

// Read when run() starts an animation; one already under way keeps its timing when this changes.
bool g_instant = false;

// The bookkeeping for one animation under its key. Animation and timer are children of the
// context, so Qt may delete them first; the QPointers then read null.
struct Running {
    QPointer<QVariantAnimation> animation;
    QPointer<QTimer> delay;
    Animator::Completion done;
    // Tells this entry from an earlier or later one under the same key, so that a finish signal
    // settles only the entry it belongs to.
    quint64 serial = 0;
};

using Key = QPair<const QObject*, QByteArray>;

QHash<Key, Running>& registry() {
    static QHash<Key, Running> running;
    return running;
}

quint64 nextSerial() {
    static quint64 serial = 0;
    return ++serial;
}

// Takes the entry out of the registry and stops it; the caller decides about its completion.
Animator::Completion take(const Key& key) {
    auto& reg = registry();
    auto it = reg.find(key);
    if (it == reg.end()) {
        return {};
    }
    Running entry = std::move(it.value());
    // Out of the registry before anything is stopped, so the key is free by the time the caller
    // runs the completion returned here. That completion is empty when no entry was found or none
    // was given.
    reg.erase(it);
    if (entry.delay) {
        entry.delay->stop();
        entry.delay->deleteLater();
    }
    if (entry.animation) {
        // Disconnected before stop(), so that neither a last step nor a finish can reach the
        // lambdas of run().
        entry.animation->disconnect();
        entry.animation->stop();
        entry.animation->deleteLater();
    }
    return std::move(entry.done);
}

template <typename T>
T lerp(const T& a, const T& b, qreal t) {
    return a + (b - a) * t;
}

// Rounds to the nearest whole number instead of cutting off: from 10 to 13 at 0.5 gives 11.5, and
// so 12.
int lerpInt(int a, int b, qreal t) {
    return qRound(a + (b - a) * t);
}

// Null when the widget has no opacity effect and `create` is false. Creating one replaces an
// effect of another kind, since a widget holds a single graphics effect and Qt deletes the
// previous one.
QGraphicsOpacityEffect* opacityEffect(QWidget* widget, bool create) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect && create) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

} // namespace

QVariant Animator::interpolate(const QVariant& from, const QVariant& to, qreal t) {
    // Values of different types can't be blended. An invalid start gives the end value at once; a
    // valid start of another type, such as an int moved to a double, holds until progress reaches
    // 1 and then jumps.
    if (!from.isValid() || from.metaType() != to.metaType()) {
        return t >= 1.0 ? to : from.isValid() ? from : to;
    }
    switch (to.metaType().id()) {
    case QMetaType::Int:
        return lerpInt(from.toInt(), to.toInt(), t);
    case QMetaType::Double:
        return lerp(from.toDouble(), to.toDouble(), t);
    case QMetaType::Float:
        return float(lerp(double(from.toFloat()), double(to.toFloat()), t));
    case QMetaType::QPoint: {
        const QPoint a = from.toPoint(), b = to.toPoint();
        return QPoint(lerpInt(a.x(), b.x(), t), lerpInt(a.y(), b.y(), t));
    }
    case QMetaType::QPointF:
        return lerp(from.toPointF(), to.toPointF(), t);
    case QMetaType::QSize: {
        const QSize a = from.toSize(), b = to.toSize();
        return QSize(lerpInt(a.width(), b.width(), t), lerpInt(a.height(), b.height(), t));
    }
    case QMetaType::QRect: {
        const QRect a = from.toRect(), b = to.toRect();
        return QRect(lerpInt(a.x(), b.x(), t), lerpInt(a.y(), b.y(), t), lerpInt(a.width(), b.width(), t),
                     lerpInt(a.height(), b.height(), t));
    }
    case QMetaType::QRectF: {
        const QRectF a = from.toRectF(), b = to.toRectF();
        return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                      lerp(a.height(), b.height(), t));
    }
    case QMetaType::QColor: {
        const QColor a = from.value<QColor>(), b = to.value<QColor>();
        return QColor::fromRgbF(lerp(a.redF(), b.redF(), t), lerp(a.greenF(), b.greenF(), t),
                                lerp(a.blueF(), b.blueF(), t), lerp(a.alphaF(), b.alphaF(), t));
    }
    default:
        // Types without a blend, such as strings, switch over at the end.
        return t >= 1.0 ? to : from;
    }
}

void Animator::run(QObject* context, const QByteArray& key, const AnimationOptions& options, Step step,
                   Completion done) {
    // Without a context neither the step nor the completion runs.
    if (!context) {
        return;
    }
    const Key k(context, key);
    if (Completion replaced = take(k)) {
        replaced(false);
    }
    const int duration = qMax(0, options.durationMs);
    // Finishes inside the call. A zero duration with a delay still goes through the timer, so its
    // change comes late rather than now.
    if (g_instant || (duration == 0 && options.delayMs <= 0)) {
        if (step) {
            // An autoreversing animation ends where it began, so its final progress is 0.
            step(options.autoreverse ? 0.0 : 1.0);
        }
        if (done) {
            done(true);
        }
        return;
    }

    const quint64 serial = nextSerial();
    auto* animation = new QVariantAnimation(context);
    // One loop covers the way out and back: 250 ms becomes 500 ms.
    const int loopLength = options.autoreverse ? duration * 2 : duration;
    animation->setDuration(qMax(1, loopLength));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Qt does not run an animation with a loop count of 0, so 0 counts as one pass; -1 is passed
    // on and repeats endlessly.
    animation->setLoopCount(options.loops == 0 ? 1 : options.loops);
    const QEasingCurve curve(options.easing);
    const bool reverse = options.autoreverse;
    QObject::connect(animation, &QVariantAnimation::valueChanged, context,
                     [step, curve, reverse](const QVariant& value) {
                         qreal t = value.toDouble();
                         if (reverse) {
                             // Folds the linear 0..1 into out and back: 0.25 and 0.75 both give
                             // 0.5. The easing is applied after the fold, so the return mirrors
                             // the way out.
                             t = t < 0.5 ? t * 2 : 2 - t * 2;
                         }
                         if (step) {
                             step(curve.valueForProgress(t));
                         }
                     });
    QObject::connect(animation, &QVariantAnimation::finished, context, [k, serial] {
        auto& reg = registry();
        auto it = reg.find(k);
        // The entry may have been taken or replaced by now; this finish then has nothing to
        // complete.
        if (it == reg.end() || it->serial != serial) {
            return;
        }
        Completion completion = std::move(it->done);
        if (it->animation) {
            // Deleted later, because this code runs inside the animation's own signal.
            it->animation->deleteLater();
        }
        // Erased before the completion is called, so that the completion can start a new animation
        // under the same key without it being removed here.
        reg.erase(it);
        if (completion) {
            completion(true);
        }
    });
    // The entry goes when its context does; no completion runs for a destroyed target.
    QObject::connect(context, &QObject::destroyed, animation, [k] { registry().remove(k); });

    Running entry;
    entry.animation = animation;
    entry.done = std::move(done);
    entry.serial = serial;
    if (options.delayMs > 0) {
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        // The animation is the receiver, so a timeout does nothing once the animation has been
        // deleted. The entry is registered during the wait too, which lets stop() cancel a delayed
        // start.
        QObject::connect(timer, &QTimer::timeout, animation, [animation, timer] {
            timer->deleteLater();
            animation->start();
        });
        entry.delay = timer;
        timer->start(options.delayMs);
    } else {
        animation->start();
    }
    registry().insert(k, std::move(entry));
}

void Animator::animate(QObject* target, const QByteArray& property, const QVariant& to,
                       const AnimationOptions& options, Completion done, QByteArray key) {
    if (!target) {
        return;
    }
    if (key.isEmpty()) {
        key = property;
    }
    // Stop a running one first, so that "from" is where it stands now.
    if (Completion replaced = take(Key(target, key))) {
        replaced(false);
    }
    // A property the target lacks reads as invalid, and interpolate() then gives the end value
    // from the first step on.
    const QVariant from = target->property(property.constData());
    QPointer<QObject> guard(target);
    run(
        target, key, options,
        [guard, property, from, to](qreal t) {
            if (guard) {
                guard->setProperty(property.constData(), interpolate(from, to, t));
            }
        },
        std::move(done));
}

void Animator::frame(QWidget* widget, const QRect& to, const AnimationOptions& options, Completion done) {
    animate(widget, "geometry", to, options, std::move(done));
}

qreal Animator::opacityOf(const QWidget* widget) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void Animator::setOpacity(QWidget* widget, qreal value) {
    // Full opacity drops the effect, so the widget is painted directly again. Only an opacity
    // effect is removed; one of another kind stays.
    if (value >= 1.0) {
        if (opacityEffect(widget, false)) {
            widget->setGraphicsEffect(nullptr);
        }
        return;
    }
    opacityEffect(widget, true)->setOpacity(qMax(0.0, value));
}

void Animator::opacity(QWidget* widget, qreal to, const AnimationOptions& options, Completion done) {
    if (!widget) {
        return;
    }
    // Same order as in animate(), but the value is read from the effect, because the opacity is
    // not a property of the widget itself.
    if (Completion replaced = take(Key(widget, "opacity"))) {
        replaced(false);
    }
    const qreal from = opacityOf(widget);
    QPointer<QWidget> guard(widget);
    run(
        widget, "opacity", options,
        [guard, from, to](qreal t) {
            if (guard) {
                setOpacity(guard, from + (to - from) * t);
            }
        },
        std::move(done));
}

void Animator::rotation(QObject* target, qreal degrees, const AnimationOptions& options, Completion done) {
    animate(target, "rotation", degrees, options, std::move(done));
}

void Animator::scale(QObject* target, qreal factor, const AnimationOptions& options, Completion done) {
    animate(target, "scale", factor, options, std::move(done));
}

// Leaves the target at the value it has reached. A key with no entry is ignored.
void Animator::stop(QObject* target, const QByteArray& key) {
    if (Completion done = take(Key(target, key))) {
        done(false);
    }
}

void Animator::stopAll(QObject* target) {
    // Keys are collected first, because stop() erases entries and completions may add some, which
    // would upset a walk over the live hash. A key that a completion has already removed is
    // skipped by stop().
    QList<Key> keys;
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        if (it.key().first == target) {
            keys.append(it.key());
        }
    }
    for (const Key& k : keys) {
        stop(target, k.second);
    }
}

bool Animator::isAnimating(QObject* target, const QByteArray& key) {
    // Also true while the animation still waits for its delay.
    return registry().contains(Key(target, key));
}

void Animator::setInstant(bool instant) {
    g_instant = instant;
}

bool Animator::isInstant() {
    return g_instant;
}

} // namespace platform::ui
