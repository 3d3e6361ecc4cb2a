// The proximity readings of the system's sensor service, for ProximityMonitor (proximity.h).
#pragma once

#include "platform/services/proximity.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace platform::services {

// The system's sensor service (iio-sensor-proxy, "net.hadess.SensorProxy") on `bus`, by default the
// system bus, which is reached only at the first claim. Without the service, or when it reports no
// proximity sensor, no reading comes. Every call is asynchronous, so a slow or absent service never
// holds up the window. Main thread.
class SensorProxy final : public QObject, public ProximitySensor {
    Q_OBJECT
public:
    explicit SensorProxy(std::optional<QDBusConnection> bus = std::nullopt, QObject* parent = nullptr);
    ~SensorProxy() override;

    void claim(std::function<void(bool near)> changed) override;
    void release() override;

    static constexpr const char* kService = "net.hadess.SensorProxy";
    static constexpr const char* kPath = "/net/hadess/SensorProxy";
    static constexpr const char* kInterface = "net.hadess.SensorProxy";

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&);

private:
    void readProperties(quint64 claim);
    void report(bool near);

    QDBusConnection& bus();

    std::optional<QDBusConnection> bus_;
    std::function<void(bool)> changed_;
    // Counts the claims, so that the replies to an earlier claim are dropped.
    quint64 claim_ = 0;
    bool claimed_ = false;
    bool hasSensor_ = false;
};

} // namespace platform::services
