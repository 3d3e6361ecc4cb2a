/*
 * Puts Qt's default position source behind the module's own interface, turning each valid update
 * into a SystemFix and each error into its number. The factory hands out a source only when Qt has
 * one, it reports no error and, for the GeoClue source, the desktop service can be reached. The
 * caller owns the result and should set its callbacks before starting updates, because whatever
 * arrives without a callback is dropped.
 */
#include "Classes/location/system/positioningplugin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGeoPositionInfoSource>

namespace location::system {

namespace {

// Qt Positioning's default source, owned.
class QtPosition : public SystemPosition {
public:
    // The source is the context object of both connections as well as their sender. It is owned by
    // this object, so the lambdas that capture this cannot be called once it is gone.
    explicit QtPosition(QGeoPositionInfoSource* source) : source_(source) {
        QObject::connect(source_.get(), &QGeoPositionInfoSource::positionUpdated, source_.get(),
                         [this](const QGeoPositionInfo& info) {
                             // The callback is looked up at each update, so it may be set or
                             // replaced after construction.
                             if (!onFix || !info.isValid()) {
                                 return;
                             }
                             SystemFix fix;
                             fix.latitude = info.coordinate().latitude();
                             fix.longitude = info.coordinate().longitude();
                             // A two-dimensional coordinate leaves the altitude empty, so it
                             // cannot be mistaken for a height of 0. The attributes below work
                             // alike: a missing accuracy stays -1, and a missing course or speed
                             // stays empty.
                             if (info.coordinate().type() == QGeoCoordinate::Coordinate3D) {
                                 fix.altitude = info.coordinate().altitude();
                             }
                             if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
                                 fix.horizontalAccuracy =
                                     info.attribute(QGeoPositionInfo::HorizontalAccuracy);
                             }
                             if (info.hasAttribute(QGeoPositionInfo::VerticalAccuracy)) {
                                 fix.verticalAccuracy = info.attribute(QGeoPositionInfo::VerticalAccuracy);
                             }
                             if (info.hasAttribute(QGeoPositionInfo::Direction)) {
                                 fix.course = info.attribute(QGeoPositionInfo::Direction);
                             }
                             if (info.hasAttribute(QGeoPositionInfo::GroundSpeed)) {
                                 fix.speed = info.attribute(QGeoPositionInfo::GroundSpeed);
                             }
                             fix.timestamp = info.timestamp().toUTC();
                             onFix(fix);
                         });
        QObject::connect(source_.get(), &QGeoPositionInfoSource::errorOccurred, source_.get(),
                         [this](QGeoPositionInfoSource::Error error) {
                             if (onError) {
                                 onError(int(error));
                             }
                         });
    }
    void startUpdates() override { source_->startUpdates(); }
    void stopUpdates() override { source_->stopUpdates(); }

private:
    std::unique_ptr<QGeoPositionInfoSource> source_;
};

// Whether the positioning service of the desktop answers on the system bus: without it its plug-in
// loads, reports no error and never delivers a position.
bool desktopPositioningServiceExists() {
    QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
    // There is no interface when the system bus cannot be reached.
    if (!bus) {
        return false;
    }
    const QString name = QStringLiteral("org.freedesktop.GeoClue2");
    // A service that is installed but not yet running is not registered, but it is listed as
    // activatable because the bus can start it on demand; either is enough.
    return bus->isServiceRegistered(name).value() || bus->activatableServiceNames().value().contains(name);
}

} // namespace

std::unique_ptr<SystemPosition> PositioningPlugin::createDefault() {
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!source) {
        return nullptr;
    }
    // The bus is asked only for the source named geoclue2; other sources need just a clean error
    // state.
    const bool usable =
        source->error() == QGeoPositionInfoSource::NoError &&
        (source->sourceName() != QLatin1String("geoclue2") || desktopPositioningServiceExists());
    if (!usable) {
        return nullptr;
    }
    // Ownership passes to the wrapper, whose member deletes the source.
    return std::make_unique<QtPosition>(source.release());
}

} // namespace location::system
