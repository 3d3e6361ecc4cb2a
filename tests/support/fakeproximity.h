// A proximity sensor that a test moves by hand, and records of what it was asked.
#pragma once

#include "platform/services/proximity.h"

#include <functional>

namespace tivra::test {

class FakeProximitySensor : public platform::services::ProximitySensor {
public:
    void claim(std::function<void(bool near)> changed) override {
        ++claims;
        changed_ = std::move(changed);
    }
    void release() override {
        ++releases;
        changed_ = nullptr;
    }
    bool isClaimed() const { return bool(changed_); }
    // A reading, as the device would give it while claimed.
    void read(bool near) {
        if (changed_)
            changed_(near);
    }

    int claims = 0;
    int releases = 0;

private:
    std::function<void(bool)> changed_;
};

// Puts a new fake sensor under the app's monitor, with monitoring off; the monitor owns it.
inline FakeProximitySensor* installFakeProximitySensor() {
    auto& monitor = platform::services::ProximityMonitor::shared();
    monitor.setEnabled(false);
    auto sensor = std::make_unique<FakeProximitySensor>();
    FakeProximitySensor* raw = sensor.get();
    monitor.setSensor(std::move(sensor));
    return raw;
}

} // namespace tivra::test
