/*
 * Window sizes and forced values both end in request(), which drops repeats, asks the policies and
 * then changes the one current orientation between two signals.
 */
#include "platform/ui/orientation.h"

namespace platform::ui {

OrientationService::OrientationService(QObject* parent) : QObject(parent) {}

Orientation OrientationService::fromSize(const QSize& size) {
    // Equal sides count as portrait: 500x500 gives Portrait, 501x500 gives LandscapeLeft.
    return size.width() > size.height() ? Orientation::LandscapeLeft : Orientation::Portrait;
}

void OrientationService::windowResized(const QSize& size) {
    // Stored even under an override, so that clearing it can fall back to the latest window shape.
    lastSize_ = size;
    if (!override_) {
        request(fromSize(size));
    }
}

void OrientationService::setOverride(std::optional<Orientation> orientation) {
    override_ = orientation;
    request(override_ ? *override_ : fromSize(lastSize_));
}

void OrientationService::addPolicy(Policy policy) {
    if (policy) {
        policies_.append(std::move(policy));
    }
}

void OrientationService::request(Orientation wanted) {
    if (wanted == orientation_) {
        return;
    }
    // The first refusal ends the request before either signal is emitted.
    for (const Policy& policy : policies_) {
        if (policy && !policy(wanted)) {
            return;
        }
    }
    const Orientation from = orientation_;
    Q_EMIT willRotate(wanted);
    orientation_ = wanted;
    Q_EMIT didRotate(from);
}

} // namespace platform::ui
