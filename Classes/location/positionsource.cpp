#include "Classes/location/positionsource.h"

#include "Classes/location/locationsettings.h"
#include "platform/foundation/clock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGeoPositionInfoSource>
#include <QPointer>

namespace {

PositionSources::Factory& testFactory() {
    static PositionSources::Factory factory;
    return factory;
}

// The configured position, given as a fresh fix each time updates start.
class FixedSource : public PositionSource {
public:
    explicit FixedSource(FixedPosition position) : position_(position) {}
    void startUpdates() override {
        pending_ = platform::Clock::instance().callAfter(0, this, [this] {
            DeviceLocation fix;
            fix.coordinate = {position_.latitude, position_.longitude};
            fix.horizontalAccuracy = position_.accuracy;
            fix.verticalAccuracy = -1;
            fix.timestamp = platform::Clock::instance().now();
            if (onFix) {
                onFix(fix);
            }
        });
    }
    void stopUpdates() override { pending_.cancel(); }

private:
    FixedPosition position_;
    platform::ScopedDelayedCall pending_;
};

// Qt Positioning's default source; when it fails and a fixed position is configured, that one answers.
class SystemSource : public PositionSource {
public:
    SystemSource(QGeoPositionInfoSource* source, std::optional<FixedPosition> fallback)
        : source_(source), fallback_(fallback) {
        source_->setParent(this);
        connect(source_, &QGeoPositionInfoSource::positionUpdated, this,
                [this](const QGeoPositionInfo& info) {
                    if (!onFix || !info.isValid()) {
                        return;
                    }
                    DeviceLocation fix;
                    fix.coordinate = {info.coordinate().latitude(), info.coordinate().longitude()};
                    fix.altitude = info.coordinate().type() == QGeoCoordinate::Coordinate3D
                                       ? info.coordinate().altitude()
                                       : 0;
                    fix.horizontalAccuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                                 ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                                 : -1;
                    fix.verticalAccuracy = info.hasAttribute(QGeoPositionInfo::VerticalAccuracy)
                                               ? info.attribute(QGeoPositionInfo::VerticalAccuracy)
                                               : -1;
                    if (info.hasAttribute(QGeoPositionInfo::Direction)) {
                        fix.course = info.attribute(QGeoPositionInfo::Direction);
                    }
                    if (info.hasAttribute(QGeoPositionInfo::GroundSpeed)) {
                        fix.speed = info.attribute(QGeoPositionInfo::GroundSpeed);
                    }
                    fix.timestamp = info.timestamp().toUTC();
                    onFix(fix);
                });
        connect(source_, &QGeoPositionInfoSource::errorOccurred, this,
                [this](QGeoPositionInfoSource::Error error) {
                    if (fallback_) {
                        source_->stopUpdates();
                        fixed_ = std::make_unique<FixedSource>(*fallback_);
                        fixed_->onFix = onFix;
                        fixed_->startUpdates();
                        return;
                    }
                    if (onError) {
                        onError({kSystemLocationProviderDomain, int(error), QString()});
                    }
                });
    }
    void startUpdates() override {
        if (fixed_) {
            fixed_->onFix = onFix;
            fixed_->startUpdates();
            return;
        }
        source_->startUpdates();
    }
    void stopUpdates() override {
        if (fixed_) {
            fixed_->stopUpdates();
        }
        source_->stopUpdates();
    }

private:
    QGeoPositionInfoSource* source_;
    std::optional<FixedPosition> fallback_;
    std::unique_ptr<FixedSource> fixed_;
};

// Whether the positioning service of the desktop answers on the system bus: without it its plug-in
// loads, reports no error and never delivers a position.
bool desktopPositioningServiceExists() {
    QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
    if (!bus) {
        return false;
    }
    const QString name = QStringLiteral("org.freedesktop.GeoClue2");
    return bus->isServiceRegistered(name).value() || bus->activatableServiceNames().value().contains(name);
}

QGeoPositionInfoSource* systemSource() {
    QGeoPositionInfoSource* source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    if (!source) {
        return nullptr;
    }
    const bool usable =
        source->error() == QGeoPositionInfoSource::NoError &&
        (source->sourceName() != QLatin1String("geoclue2") || desktopPositioningServiceExists());
    if (!usable) {
        delete source;
        return nullptr;
    }
    return source;
}

} // namespace

void PositionSources::setFactoryForTesting(Factory factory) {
    testFactory() = std::move(factory);
}

std::unique_ptr<PositionSource> PositionSources::create() {
    if (testFactory()) {
        return testFactory()();
    }
    const std::optional<FixedPosition> fixed = MCLocationSettings::instance().fixedPosition;
    if (QGeoPositionInfoSource* source = systemSource()) {
        return std::make_unique<SystemSource>(source, fixed);
    }
    if (fixed) {
        return std::make_unique<FixedSource>(*fixed);
    }
    return nullptr;
}

bool PositionSources::isAvailable() {
    if (testFactory()) {
        return testFactory()() != nullptr;
    }
    if (MCLocationSettings::instance().fixedPosition) {
        return true;
    }
    std::unique_ptr<QGeoPositionInfoSource> source(systemSource());
    return source != nullptr;
}
