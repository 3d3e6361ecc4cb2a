/*
 * Turns sensor readings into a near state that signals only on a change: switching on claims the
 * sensor and feeds its readings to setNear(), switching off releases it and falls back to not
 * near.
 */
#include "platform/services/proximity.h"

#include "platform/foundation/queues.h"
#include "platform/services/sensorproxy.h"

#include <QPointer>

namespace platform::services {

ProximityMonitor::ProximityMonitor(std::unique_ptr<ProximitySensor> sensor, QObject* parent)
    : QObject(parent), sensor_(std::move(sensor)) {}

ProximityMonitor::~ProximityMonitor() {
    if (enabled_ && sensor_)
        sensor_->release();
}

ProximityMonitor& ProximityMonitor::shared() {
    static ProximityMonitor* monitor = new ProximityMonitor(std::make_unique<SensorProxy>());
    return *monitor;
}

void ProximityMonitor::setMonitoringEnabled(bool on) {
    if (platform::isMainThread()) {
        shared().setEnabled(on);
        return;
    }
    platform::runOnMainQueue([on] { shared().setEnabled(on); });
}

void ProximityMonitor::setEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    if (!sensor_)
        return;
    if (!on) {
        sensor_->release();
        setNear(false);
        return;
    }
    // A reading may come once the monitor is gone or switched off, hence the weak pointer and the
    // test of enabled_.
    QPointer<ProximityMonitor> self(this);
    sensor_->claim([self](bool near) {
        if (self && self->enabled_)
            self->setNear(near);
    });
}

void ProximityMonitor::setSensor(std::unique_ptr<ProximitySensor> sensor) {
    const bool on = enabled_;
    // Off first, so that the old sensor is released and near_ drops to false before that sensor is
    // destroyed.
    setEnabled(false);
    sensor_ = std::move(sensor);
    setEnabled(on);
}

void ProximityMonitor::setNear(bool near) {
    if (near == near_)
        return;
    near_ = near;
    Q_EMIT nearChanged(near);
}

} // namespace platform::services
