// The device's proximity sensor, as a call uses it: while monitoring is on and something covers the
// sensor (a tablet held to the ear), the window goes dark and ignores the mouse (ProximityCover in
// platform/ui). Most desktops have no sensor: then no reading ever comes and nothing happens. The
// readings come from the system's sensor service (SensorProxy, sensorproxy.h), asked only while
// monitoring is on. The monitor lives on the main thread; setMonitoringEnabled() may be called from any
// thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform::services {

// A source of proximity readings.
class ProximitySensor {
public:
    virtual ~ProximitySensor() = default;
    // Starts the readings: `changed` is called on the main thread with every reading (true: something
    // is near), the current one included, until release(). A device without a sensor never calls it.
    virtual void claim(std::function<void(bool near)> changed) = 0;
    // Stops them: no reading comes after this.
    virtual void release() = 0;
};

class ProximityMonitor : public QObject {
    Q_OBJECT
public:
    // A monitor over `sensor` (null: no sensor). Main thread.
    explicit ProximityMonitor(std::unique_ptr<ProximitySensor> sensor, QObject* parent = nullptr);
    ~ProximityMonitor() override;

    // The app's monitor, over the system's sensor service; made on the first call. Main thread.
    static ProximityMonitor& shared();
    // Switches the shared monitor's monitoring on or off: at once on the main thread, else at its next
    // turn, in the order of the calls.
    static void setMonitoringEnabled(bool on);

    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // Something is near the sensor while monitoring is on.
    bool isNear() const { return near_; }
    // Replaces the sensor (tests; null: none). Monitoring that is on goes on with the new one.
    void setSensor(std::unique_ptr<ProximitySensor> sensor);

Q_SIGNALS:
    void nearChanged(bool near);

private:
    void setNear(bool near);

    std::unique_ptr<ProximitySensor> sensor_;
    bool enabled_ = false;
    bool near_ = false;
};

} // namespace platform::services
