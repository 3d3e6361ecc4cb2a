/*
 * Claims the proximity sensor over D-Bus and hands its readings to one callback. A claim connects
 * to the property signal, sends ClaimProximity and, once that is answered, reads the current
 * values with GetAll; that reply and the later signals both end in report(). release() undoes this
 * and moves claim_ on, so that replies still under way are ignored.
 */
#include "platform/services/sensorproxy.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform::services {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage sensorCall(const QString& method) {
    return QDBusMessage::createMethodCall(QLatin1String(SensorProxy::kService),
                                          QLatin1String(SensorProxy::kPath),
                                          QLatin1String(SensorProxy::kInterface), method);
}

} // namespace

SensorProxy::SensorProxy(std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

QDBusConnection& SensorProxy::bus() {
    if (!bus_)
        bus_ = QDBusConnection::systemBus();
    return *bus_;
}

SensorProxy::~SensorProxy() {
    release();
}

void SensorProxy::claim(std::function<void(bool near)> changed) {
    // Ends an earlier claim first, so that the property signal is not connected twice.
    release();
    changed_ = std::move(changed);
    claimed_ = true;
    // The replies are checked against this number: after claim 1, release() makes claim_ 2 and the
    // next claim gets 3, so a late reply to claim 1 no longer matches.
    const quint64 claim = ++claim_;
    if (!bus().isConnected())
        return;
    // Changes come as the service's property signal, once it has been claimed.
    bus().connect(QLatin1String(kService), QLatin1String(kPath), kProperties,
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    auto* watcher =
        new QDBusPendingCallWatcher(bus().asyncCall(sensorCall(QStringLiteral("ClaimProximity"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, claim] {
        watcher->deleteLater();
        // No service, or one without proximity: there is nothing to read.
        if (watcher->isError() || claim != claim_ || !claimed_)
            return;
        readProperties(claim);
    });
}

void SensorProxy::readProperties(quint64 claim) {
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                      kProperties, QStringLiteral("GetAll"));
    get << QLatin1String(kInterface);
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, claim] {
        watcher->deleteLater();
        QDBusPendingReply<QVariantMap> reply = *watcher;
        if (reply.isError() || claim != claim_ || !claimed_)
            return;
        const QVariantMap properties = reply.value();
        // A property the service does not list yields an invalid QVariant, which toBool() turns
        // into false: no sensor.
        hasSensor_ = properties.value(QStringLiteral("HasProximity")).toBool();
        if (hasSensor_)
            report(properties.value(QStringLiteral("ProximityNear")).toBool());
    });
}

void SensorProxy::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                      const QStringList&) {
    if (!claimed_ || interface != QLatin1String(kInterface))
        return;
    // Taken before ProximityNear, since one signal may carry both and a reading counts only while
    // there is a sensor.
    if (changed.contains(QStringLiteral("HasProximity")))
        hasSensor_ = changed.value(QStringLiteral("HasProximity")).toBool();
    if (!hasSensor_)
        return;
    if (changed.contains(QStringLiteral("ProximityNear")))
        report(changed.value(QStringLiteral("ProximityNear")).toBool());
}

void SensorProxy::report(bool near) {
    if (claimed_ && changed_)
        changed_(near);
}

void SensorProxy::release() {
    if (!claimed_)
        return;
    // The state is cleared before the bus is looked at, so that the callback is dropped even when
    // there is no connection.
    claimed_ = false;
    hasSensor_ = false;
    changed_ = nullptr;
    ++claim_;
    // Tests bus_ itself, because bus() would open the system bus merely to let go of it.
    if (!bus_ || !bus_->isConnected())
        return;
    bus().disconnect(QLatin1String(kService), QLatin1String(kPath), kProperties,
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    // The service keeps the sensor on for as long as any client holds a claim: give ours back.
    bus().asyncCall(sensorCall(QStringLiteral("ReleaseProximity")));
}

} // namespace platform::services
