/*
 * Chooses where device fixes come from and passes them on as DeviceLocation values through the
 * owner's onFix. A factory set for tests is asked first, then the positioning module, then the
 * configured fixed position. A system source carries the fixed position along and changes over to
 * it when it reports an error. The owner sets onFix and onError after create() and before
 * startUpdates(). The test factory and the loaded module are statics shared by all callers.
 */
#include "Classes/location/positionsource.h"

#include "Classes/location/locationsettings.h"
#include "Classes/location/system/positioninginterface.h"
#include "platform/foundation/clock.h"
#include "platform/services/appmodules.h"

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
        // The fix is handed to the clock with a delay of 0 instead of being given from inside
        // startUpdates(), so stopUpdates() can still cancel one that is waiting.
        pending_ = platform::Clock::instance().callAfter(0, this, [this] {
            DeviceLocation fix;
            fix.coordinate = {position_.latitude, position_.longitude};
            fix.horizontalAccuracy = position_.accuracy;
            // A negative accuracy marks the altitude as not valid, since none is set here.
            fix.verticalAccuracy = -1;
            // The present time lets the fix pass the provider's age check, however long ago the
            // position was configured.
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

// The system's source from the positioning module; when it fails and a fixed position is configured,
// that one answers.
class SystemSource : public PositionSource {
public:
    SystemSource(std::unique_ptr<location::system::SystemPosition> source,
                 std::optional<FixedPosition> fallback)
        : source_(std::move(source)), fallback_(fallback) {
        source_->onFix = [this](const location::system::SystemFix& given) {
            // Looked up at each fix, because the owner assigns onFix only after this constructor
            // has run.
            if (!onFix) {
                return;
            }
            DeviceLocation fix;
            fix.coordinate = {given.latitude, given.longitude};
            // A missing altitude becomes 0, so 0 alone does not tell sea level from an unknown
            // height.
            fix.altitude = given.altitude.value_or(0);
            fix.horizontalAccuracy = given.horizontalAccuracy;
            fix.verticalAccuracy = given.verticalAccuracy;
            fix.course = given.course;
            fix.speed = given.speed;
            fix.timestamp = given.timestamp;
            onFix(fix);
        };
        // Called from the module's source: the fallback takes over once that call has returned.
        source_->onError = [this](int error) {
            // With a fallback the owner is not told of the error; the fixed position simply
            // arrives through the same onFix.
            if (fallback_) {
                source_->stopUpdates();
                fixed_ = std::make_unique<FixedSource>(*fallback_);
                fixed_->onFix = onFix;
                fixed_->startUpdates();
                return;
            }
            if (onError) {
                onError({kSystemLocationProviderDomain, error, QString()});
            }
        };
    }
    void startUpdates() override {
        // Once fixed_ exists the system source is not started again. The callback is copied anew,
        // as the owner may have replaced it since the failure.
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
    std::unique_ptr<location::system::SystemPosition> source_;
    std::optional<FixedPosition> fallback_;
    std::unique_ptr<FixedSource> fixed_;
};

// The positioning module, loaded when a position is first asked for; tried once, so a missing module
// costs one search.
location::system::Positioning* positioningModule() {
    static bool tried = false;
    static location::system::Positioning* module = nullptr;
    if (!tried) {
        // Set before the load, so a failure is remembered as well and later calls return null at
        // once.
        tried = true;
        QString error;
        module = qobject_cast<location::system::Positioning*>(
            platform::services::loadAppModule(QStringLiteral("tivra_positioning.so"), &error));
        if (!module) {
            qWarning("tivra: no system positioning: %s", qPrintable(error));
        }
    }
    return module;
}

// Null both when the module did not load and when it has no default source to give.
std::unique_ptr<location::system::SystemPosition> systemSource() {
    location::system::Positioning* module = positioningModule();
    return module ? module->createDefault() : nullptr;
}

} // namespace

std::unique_ptr<location::system::SystemGeocoder> PositionSources::createGeocoder() {
    location::system::Positioning* module = positioningModule();
    return module ? module->createGeocoder() : nullptr;
}

void PositionSources::setFactoryForTesting(Factory factory) {
    testFactory() = std::move(factory);
}

std::unique_ptr<PositionSource> PositionSources::create() {
    if (testFactory()) {
        return testFactory()();
    }
    const std::optional<FixedPosition> fixed = MCLocationSettings::instance().fixedPosition;
    // The system goes first even when a position is configured; that position then travels along
    // as the fallback.
    if (std::unique_ptr<location::system::SystemPosition> source = systemSource()) {
        return std::make_unique<SystemSource>(std::move(source), fixed);
    }
    if (fixed) {
        return std::make_unique<FixedSource>(*fixed);
    }
    return nullptr;
}

bool PositionSources::isAvailable() {
    if (testFactory()) {
        // The factory is run and its source dropped again, so a test's factory is called here as
        // well as in create().
        return testFactory()() != nullptr;
    }
    // Asked before the module, so a configured position gives the answer without loading it.
    if (MCLocationSettings::instance().fixedPosition) {
        return true;
    }
    return systemSource() != nullptr;
}
