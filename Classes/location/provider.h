// Detection of the device's own location: the provider manager chooses the system provider when a
// position source is usable and answers with the first fix that is fresh and accurate enough, or at
// the time-out with the best fix seen. Timers run on the app's clock. Main thread.
#pragma once

#include "Classes/location/locationdata.h"
#include "Classes/location/positionsource.h"
#include "platform/foundation/clock.h"

#include <memory>

class MILocationResponseDelegate {
public:
    virtual ~MILocationResponseDelegate() = default;
    virtual void onLocationResponse(const LocationDataPtr& data) = 0;
    virtual void onLocationError(const LocationError& error) = 0;
};

// Code of a detection that found no fix good enough before its time-out.
inline constexpr int kLocationNotFoundCode = 2147483647;

class MCLocationProviderBase : public MCLocationBaseClass {
    Q_OBJECT
public:
    ~MCLocationProviderBase() override;
    virtual LocStatus createProvider() { return LocStatus::Done; }
    virtual LocStatus detectLocation(MILocationResponseDelegate* d);
    virtual LocStatus cancelRequest() { return LocStatus::NotSupported; }
    virtual bool isQuerying() const { return false; }
    virtual void freeDataBeforeDestroy();

protected:
    void startTimer(double seconds);
    void startTimerBestAccuracy(double seconds);
    void killTimer() { timer_.cancel(); }
    void killTimerBestAccuracy() { bestTimer_.cancel(); }
    void stopInternalMonitoring();
    virtual void onTimeout() {}
    virtual void onTimeoutBestAccuracy() {}

    MILocationResponseDelegate* delegate_ = nullptr;

private:
    platform::ScopedDelayedCall timer_;
    platform::ScopedDelayedCall bestTimer_;
};

class MCLocationProviderSystem : public MCLocationProviderBase {
    Q_OBJECT
public:
    static bool isProviderEnabled() { return PositionSources::isAvailable(); }
    LocStatus createProvider() override;
    LocStatus detectLocation(MILocationResponseDelegate* d) override;
    LocStatus cancelRequest() override;
    bool isQuerying() const override { return querying_; }
    void freeDataBeforeDestroy() override;
    // The fixes kept during the current detection.
    int recordedCount() const { return int(fixes_.size()); }

private:
    void onFix(const DeviceLocation& fix);
    void onTimeout() override;
    void onTimeoutBestAccuracy() override;
    void stopUpdates();
    void report(const DeviceLocation& fix);
    std::optional<DeviceLocation> bestWithin(double limit) const;

    bool querying_ = false;
    std::unique_ptr<PositionSource> source_;
    QList<DeviceLocation> fixes_;
};

class MCLocationProviderManager : public MCLocationBaseClass, public MILocationResponseDelegate {
    Q_OBJECT
public:
    ~MCLocationProviderManager() override;
    static bool isLocationProviderEnabled();
    LocStatus createProvider();
    LocStatus detectLocation(MILocationResponseDelegate* d);
    LocStatus cancelRequest() { return provider_ ? provider_->cancelRequest() : LocStatus::NotStarted; }
    bool hasProvider() const { return provider_ != nullptr; }
    bool isQuerying() const { return provider_ && provider_->isQuerying(); }
    void freeDataBeforeDestroy();

    void onLocationResponse(const LocationDataPtr& data) override;
    void onLocationError(const LocationError& error) override;

private:
    std::unique_ptr<MCLocationProviderBase> provider_;
    MILocationResponseDelegate* delegate_ = nullptr;
};
