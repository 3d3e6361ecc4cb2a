/*
 * Runs one detection of the device's position at a time and reports its result to a delegate. The
 * manager owns the system provider, sets itself as that provider's delegate, and passes answers on
 * to its own caller after sending statistics. The system provider collects usable fixes and ends
 * on one that is accurate enough, on either of two timers, on an error or on a cancel. Call
 * createProvider() before detectLocation(). Timers and updates are stopped before a result is
 * delivered.
 */
#include "Classes/location/provider.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/location/locationsettings.h"
#include "platform/foundation/notificationcenter.h"

#include <cmath>

MCLocationProviderBase::~MCLocationProviderBase() = default;

// Only stores the delegate, which is not owned; freeDataBeforeDestroy() clears it. Derived
// providers call this before they start anything, so a null delegate stops them early.
LocStatus MCLocationProviderBase::detectLocation(MILocationResponseDelegate* d) {
    if (!d) {
        return LocStatus::NoDelegate;
    }
    delegate_ = d;
    return LocStatus::Done;
}

void MCLocationProviderBase::freeDataBeforeDestroy() {
    killTimer();
    killTimerBestAccuracy();
    delegate_ = nullptr;
}

void MCLocationProviderBase::startTimer(double seconds) {
    // Zero or a negative setting starts no timer. Seconds become whole milliseconds, so 2.5 gives
    // 2500.
    if (seconds > 0) {
        timer_ = platform::Clock::instance().callAfter(std::int64_t(seconds * 1000), this,
                                                       [this] { onTimeout(); });
    }
}

void MCLocationProviderBase::startTimerBestAccuracy(double seconds) {
    if (seconds > 0) {
        bestTimer_ = platform::Clock::instance().callAfter(std::int64_t(seconds * 1000), this,
                                                           [this] { onTimeoutBestAccuracy(); });
    }
}

void MCLocationProviderBase::stopInternalMonitoring() {
    stopStopWatch();
    killTimer();
    killTimerBestAccuracy();
}

LocStatus MCLocationProviderSystem::createProvider() {
    MCLocationProviderBase::createProvider();
    source_ = PositionSources::create();
    // Returns before the observer and the callbacks are set up, as both need a source.
    if (!source_) {
        return LocStatus::NotStarted;
    }
    // Back in the foreground a detection still running asks its source again: the system may have
    // stopped it while the app was away.
    platform::NotificationCenter::instance().observe(kAppWillEnterForegroundNotification, this,
                                                     [this](const platform::Notification&) {
                                                         if (querying_ && source_) {
                                                             source_->stopUpdates();
                                                             source_->startUpdates();
                                                         }
                                                     });
    source_->onFix = [this](const DeviceLocation& fix) { onFix(fix); };
    source_->onError = [this](const LocationError& error) {
        // Timers and querying_ are settled before the delegate is told, so a delegate that starts
        // a new detection from its callback is not answered with Busy.
        stopInternalMonitoring();
        stopUpdates();
        if (MILocationResponseDelegate* d = delegate_) {
            d->onLocationError(error);
        }
    };
    return LocStatus::Done;
}

LocStatus MCLocationProviderSystem::detectLocation(MILocationResponseDelegate* d) {
    if (!source_) {
        return LocStatus::NotStarted;
    }
    // Tested before the base stores the delegate, so a refused call leaves this provider's
    // delegate as it was.
    if (querying_) {
        return LocStatus::Busy;
    }
    if (const LocStatus s = MCLocationProviderBase::detectLocation(d); s != LocStatus::Done) {
        return s;
    }
    // Fixes of an earlier detection must not compete in bestWithin().
    fixes_.clear();
    const MCLocationSettings& settings = MCLocationSettings::instance();
    startTimerBestAccuracy(settings.timeoutTimeBestAccuracy);
    startTimer(settings.timeoutTime);
    startStopWatch();
    // Set before the source starts: onFix() drops what arrives while querying_ is false, and a
    // source may answer at once. The timers are already running for the same reason, so that an
    // early fix can stop them.
    querying_ = true;
    source_->startUpdates();
    return LocStatus::Done;
}

void MCLocationProviderSystem::onFix(const DeviceLocation& fix) {
    if (!delegate_ || !querying_) {
        return;
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    // A fix without a valid time counts as age 0 and is kept.
    const qint64 ageMs =
        fix.timestamp.isValid() ? fix.timestamp.msecsTo(platform::Clock::instance().now()) : 0;
    // The setting is in seconds. With 5, a fix 6000 ms old is dropped and one of exactly 5000 ms
    // is kept. A negative accuracy means the coordinate is not valid; letting it in would make it
    // win as the smallest in bestWithin().
    if (double(ageMs) > settings.timeIntervalAccuracy * 1000 || fix.horizontalAccuracy < 0) {
        return;
    }
    fixes_.append(fix);
    // While a best-accuracy time is configured, only the stricter limit ends the detection at
    // once. With limits of 10 (best) and 100, a fix of 50 is just recorded, and
    // onTimeoutBestAccuracy() can report it later; a fix of 8 is reported immediately.
    const double target =
        settings.timeoutTimeBestAccuracy != 0 ? settings.horizontalAccuracyBest : settings.horizontalAccuracy;
    if (fix.horizontalAccuracy <= target) {
        stopInternalMonitoring();
        report(fix);
    }
}

std::optional<DeviceLocation> MCLocationProviderSystem::bestWithin(double limit) const {
    // A limit of 0 stands for the configured range, not for a perfect fix.
    if (limit == 0) {
        limit = MCLocationSettings::instance().horizontalAccuracyRange;
    }
    std::optional<DeviceLocation> best;
    for (const DeviceLocation& fix : fixes_) {
        // The strict comparison keeps the earlier of two equally accurate fixes.
        if (!best || fix.horizontalAccuracy < best->horizontalAccuracy) {
            best = fix;
        }
    }
    // Testing the best one is enough: if it misses the limit, the others do too. From 80, 35 and
    // 50, a limit of 40 gives 35 and a limit of 20 gives nothing.
    if (best && std::fabs(best->horizontalAccuracy) <= limit) {
        return best;
    }
    return std::nullopt;
}

void MCLocationProviderSystem::stopUpdates() {
    if (source_) {
        source_->stopUpdates();
    }
    querying_ = false;
}

// Stops the source first, so querying_ is false by the time the delegate runs. The recorded fixes
// stay until the next detection or until they are freed, so recordedCount() still answers
// afterwards.
void MCLocationProviderSystem::report(const DeviceLocation& fix) {
    stopUpdates();
    if (MILocationResponseDelegate* d = delegate_) {
        d->onLocationResponse(MCLocationData::initWithLocation(fix));
    }
}

void MCLocationProviderSystem::onTimeout() {
    stopInternalMonitoring();
    stopUpdates();
    // The last chance uses the range setting instead of the limits that end a detection earlier.
    // If no recorded fix meets it, the delegate gets kLocationNotFoundCode.
    if (const std::optional<DeviceLocation> best =
            bestWithin(MCLocationSettings::instance().horizontalAccuracyRange)) {
        report(*best);
        return;
    }
    if (MILocationResponseDelegate* d = delegate_) {
        d->onLocationError({kSystemLocationProviderDomain, kLocationNotFoundCode, QString()});
    }
}

void MCLocationProviderSystem::onTimeoutBestAccuracy() {
    // Finding nothing here is no failure: the source and the other timer go on, and onTimeout()
    // decides in the end.
    if (const std::optional<DeviceLocation> best =
            bestWithin(MCLocationSettings::instance().horizontalAccuracy)) {
        stopInternalMonitoring();
        report(*best);
    }
}

LocStatus MCLocationProviderSystem::cancelRequest() {
    stopInternalMonitoring();
    if (!source_) {
        return LocStatus::NotStarted;
    }
    stopUpdates();
    // Dropping the source makes a later detectLocation() on this provider return NotStarted.
    source_.reset();
    fixes_.clear();
    if (!delegate_) {
        return LocStatus::NoDelegate;
    }
    // The delegate hears of the cancel as an error, before this call returns.
    delegate_->onLocationError({kSystemLocationProviderDomain, kLocationCancelledCode, QString()});
    return LocStatus::Done;
}

// Unlike cancelRequest(), this ends a detection without telling the delegate.
void MCLocationProviderSystem::freeDataBeforeDestroy() {
    stopUpdates();
    source_.reset();
    fixes_.clear();
    MCLocationProviderBase::freeDataBeforeDestroy();
}

MCLocationProviderManager::~MCLocationProviderManager() {
    freeDataBeforeDestroy();
}

bool MCLocationProviderManager::isLocationProviderEnabled() {
    if (MCLocationProviderSystem::isProviderEnabled()) {
        return true;
    }
    sendGANData(QStringLiteral("location device GPS service status"), 0);
    return false;
}

LocStatus MCLocationProviderManager::createProvider() {
    if (provider_) {
        return LocStatus::Done;
    }
    if (!MCLocationProviderSystem::isProviderEnabled()) {
        // The web IM service offers no positions: without the system's there is no provider.
        sendGANData(QStringLiteral("location device GPS service status"), 0);
        return LocStatus::NoProvider;
    }
    auto provider = std::make_unique<MCLocationProviderSystem>();
    const LocStatus status = provider->createProvider();
    if (status != LocStatus::Done) {
        return status;
    }
    // Kept only after its own createProvider() succeeded, so hasProvider() stays false after a
    // failure and the call can be tried again.
    provider_ = std::move(provider);
    return LocStatus::Done;
}

LocStatus MCLocationProviderManager::detectLocation(MILocationResponseDelegate* d) {
    if (!d) {
        return LocStatus::NoDelegate;
    }
    if (!provider_) {
        return LocStatus::NotStarted;
    }
    delegate_ = d;
    startStopWatch();
    // The manager puts itself between provider and caller, so that it can measure and count before
    // it forwards the answer.
    return provider_->detectLocation(this);
}

void MCLocationProviderManager::freeDataBeforeDestroy() {
    // Cleared first, so nothing that happens while the provider is torn down reaches the caller.
    delegate_ = nullptr;
    if (provider_) {
        provider_->freeDataBeforeDestroy();
    }
    provider_.reset();
}

void MCLocationProviderManager::onLocationResponse(const LocationDataPtr& data) {
    // Stopped before durationOfStopWatch() is read below, so the time sent is that of the
    // detection alone.
    stopStopWatch();
    if (data && data->location()) {
        // The accuracy is cut to a whole number: 12.7 is sent as 12.
        sendGANData(QStringLiteral("location device accuracy"), int(data->location()->horizontalAccuracy));
    }
    sendGANData(QStringLiteral("location device time to find location"), int(durationOfStopWatch()));
    if (MILocationResponseDelegate* d = delegate_) {
        d->onLocationResponse(data);
    }
}

void MCLocationProviderManager::onLocationError(const LocationError& error) {
    sendGANData(QStringLiteral("location device accuracy error"), error.code);
    if (MILocationResponseDelegate* d = delegate_) {
        d->onLocationError(error);
    }
}
