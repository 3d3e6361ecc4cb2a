/*
 * Checks how MCLocationService turns fixes from a position source into one answer for its
 * delegate: at once for a fresh and accurate fix, at the time limit for the best usable one, and
 * otherwise an error. ScriptedSource delivers what a test dictates, Recorder collects the answers,
 * and a fake clock moves time so that the limit needs no real waiting. Two tests set the factory
 * to null to reach the system's or the configured position instead. The fixture clears the factory
 * and the event sinks after each test because both are set through static calls.
 */
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/location/locationservice.h"
#include "Classes/location/locationsettings.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/services/appmodules.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A position source that delivers what the test gives it.
class ScriptedSource : public PositionSource {
public:
    static inline ScriptedSource* last = nullptr;
    ScriptedSource() { last = this; }
    ~ScriptedSource() override {
        // A newer source may exist before this one is destroyed; the check keeps the old one from
        // wiping the pointer to it.
        if (last == this) {
            last = nullptr;
        }
    }
    void startUpdates() override {
        running = true;
        ++starts;
    }
    void stopUpdates() override { running = false; }
    void fix(double accuracy, int ageSeconds) {
        DeviceLocation l;
        l.coordinate = {55.7558, 37.6176};
        l.horizontalAccuracy = accuracy;
        // The age is counted back from the platform clock, which the fixture fakes, so it does not
        // drift while the test runs.
        l.timestamp = platform::Clock::instance().now().addSecs(-ageSeconds);
        onFix(l);
    }
    bool running = false;
    int starts = 0;
};

struct Recorder : MILocationResponseDelegate {
    QList<LocationDataPtr> fixes;
    QList<LocationError> errors;
    void onLocationResponse(const LocationDataPtr& data) override { fixes << data; }
    void onLocationError(const LocationError& error) override { errors << error; }
};

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reads the settings anew, so a fixed position set by another test does not carry over.
        MCLocationSettings::reload();
        PositionSources::setFactoryForTesting([] { return std::make_unique<ScriptedSource>(); });
        // The sink captures the fixture and must be removed in TearDown(). Only the label and
        // value are kept, which is all the tests compare.
        MCLocationGANHelper::setSinks([this](const QString&, const QString&, const QString& label,
                                             int value) { events << qMakePair(label, value); },
                                      {});
    }
    void TearDown() override {
        PositionSources::setFactoryForTesting(nullptr);
        MCLocationGANHelper::setSinks({}, {});
    }
    // As a member, the fake clock is in place before SetUp() and stays until after TearDown().
    platform::FakeClockScope clock;
    QList<QPair<QString, int>> events;
};

// Looks for the library among the files mapped into this process, as Linux lists them. If the list
// cannot be opened the answer is false.
bool positioningMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Positioning");
}

} // namespace

// The system's source comes from the positioning module, so Qt Positioning stays out of the process
// until a position is first asked for.
TEST_F(ProviderTest, QtPositioningIsLoadedWhenAPositionIsFirstAskedFor) {
    const QString module = QStringLiteral("tivra_positioning.so");
    // An earlier test in the same process may have loaded the module already; then the check that
    // Qt Positioning is absent would say nothing and is skipped.
    const bool loadedBefore = platform::services::isAppModuleLoaded(module);
    if (!loadedBefore) {
        EXPECT_FALSE(positioningMapped());
    }
    // With no test factory and no configured position, only the system's source is left to ask,
    // and that needs the module.
    PositionSources::setFactoryForTesting(nullptr);
    MCLocationSettings::instance().fixedPosition.reset();
    // Whether this machine has a working source or not, the module answered.
    PositionSources::isAvailable();
    EXPECT_TRUE(platform::services::isAppModuleLoaded(module));
    EXPECT_TRUE(positioningMapped());
}

TEST_F(ProviderTest, StaleAndCoarseFixesWaitAFreshAccurateOneAnswersAtOnce) {
    MCLocationService service;
    Recorder recorder;
    ASSERT_EQ(service.detectLocation(&recorder), LocStatus::Done);
    ScriptedSource* source = ScriptedSource::last;
    ASSERT_TRUE(source && source->running);
    source->fix(20, 6);  // older than 5 s
    source->fix(150, 0); // kept, not good enough
    EXPECT_TRUE(recorder.fixes.isEmpty());
    EXPECT_EQ(service.detectLocation(&recorder), LocStatus::Busy);
    // Exactly 100 m is still good enough, so the limit is inclusive; the 150 m fix before it was
    // not.
    source->fix(100, 0);
    ASSERT_EQ(recorder.fixes.size(), 1);
    EXPECT_DOUBLE_EQ(recorder.fixes[0]->location()->horizontalAccuracy, 100);
    // Giving the answer also stops the source.
    EXPECT_FALSE(source->running);
    EXPECT_TRUE(events.contains(qMakePair(QStringLiteral("location device accuracy"), 100)));
}

TEST_F(ProviderTest, TimeOutAnswersTheBestFixWithinRangeOrNotFound) {
    struct Case {
        QList<double> accuracies;
        double expected; // 0: not found
    };
    // A smaller number is a better fix: of 250 and 150 the second is answered, although it was too
    // coarse to answer at once. 400 is too coarse even at the time limit.
    for (const Case& c : {Case{{250, 150}, 150}, Case{{400}, 0}}) {
        MCLocationService service;
        Recorder recorder;
        ASSERT_EQ(service.detectLocation(&recorder), LocStatus::Done);
        for (double accuracy : c.accuracies) {
            ScriptedSource::last->fix(accuracy, 0);
        }
        // Nothing may be answered at 59000; the next 1000 reaches the limit at 60000.
        clock.clock.advance(59000);
        EXPECT_TRUE(recorder.fixes.isEmpty() && recorder.errors.isEmpty());
        clock.clock.advance(1000);
        if (c.expected > 0) {
            ASSERT_EQ(recorder.fixes.size(), 1);
            EXPECT_DOUBLE_EQ(recorder.fixes[0]->location()->horizontalAccuracy, c.expected);
        } else {
            ASSERT_EQ(recorder.errors.size(), 1);
            EXPECT_EQ(recorder.errors[0].code, kLocationNotFoundCode);
            EXPECT_EQ(recorder.errors[0].domain, kSystemLocationProviderDomain);
        }
    }
}

TEST_F(ProviderTest, CancellingAnswersTheCancelAndLeavesNoSource) {
    MCLocationService service;
    Recorder recorder;
    ASSERT_EQ(service.detectLocation(&recorder), LocStatus::Done);
    EXPECT_EQ(service.cancelDetectLocation(), LocStatus::Done);
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].code, kLocationCancelledCode);
    // A cancelled service does not start again; a new detection needs a new service.
    EXPECT_EQ(service.detectLocation(&recorder), LocStatus::NotStarted);
    // Goes past the 60000 limit to show that the timeout does not add a second error after the
    // cancel.
    clock.clock.advance(61000);
    EXPECT_EQ(recorder.errors.size(), 1);
}

TEST_F(ProviderTest, WithoutASourceNoProviderIsUsable) {
    PositionSources::setFactoryForTesting([] { return std::unique_ptr<PositionSource>(); });
    EXPECT_FALSE(MCLocationService::isLocationProviderEnabled());
    // The failed check is reported once, with 0 as its value.
    EXPECT_EQ(events.count(qMakePair(QStringLiteral("location device GPS service status"), 0)), 1);
    MCLocationService service;
    Recorder recorder;
    EXPECT_EQ(service.detectLocation(&recorder), LocStatus::NoProvider);
}

TEST_F(ProviderTest, TheConfiguredPositionIsAFreshFix) {
    PositionSources::setFactoryForTesting(nullptr);
    MCLocationSettings::instance().fixedPosition = FixedPosition{59.9386, 30.3141, 15};
    MCLocationService service;
    Recorder recorder;
    ASSERT_EQ(service.detectLocation(&recorder), LocStatus::Done);
    // The configured position arrives through the event loop, not inside detectLocation(). The
    // loop advances the clock by 20 x 10 = 200 at most, far from 60000, so a timeout cannot be
    // mistaken for the answer.
    for (int i = 0; i < 20 && recorder.fixes.isEmpty() && recorder.errors.isEmpty(); ++i) {
        QCoreApplication::processEvents();
        clock.clock.advance(10);
    }
    ASSERT_EQ(recorder.fixes.size(), 1)
        << (recorder.errors.isEmpty() ? 0 : recorder.errors[0].code) << " " << recorder.errors.size();
    EXPECT_DOUBLE_EQ(recorder.fixes[0]->coordinate().latitude, 59.9386);
    // Drops the configured position again, since the settings outlive this test.
    MCLocationSettings::reload();
}

// Back in the foreground a running detection asks its source again; an idle one does not.
TEST_F(ProviderTest, ComingBackToTheForegroundRestartsARunningDetection) {
    MCLocationService service;
    Recorder recorder;
    ASSERT_EQ(service.detectLocation(&recorder), LocStatus::Done);
    ScriptedSource* source = ScriptedSource::last;
    ASSERT_TRUE(source);
    ASSERT_EQ(source->starts, 1);
    platform::NotificationCenter::instance().post(kAppWillEnterForegroundNotification);
    // The same source object is started a second time; it is not replaced by a new one.
    EXPECT_EQ(source->starts, 2);
    EXPECT_TRUE(source->running);
    source->fix(10, 0);
    ASSERT_EQ(recorder.fixes.size(), 1);
    platform::NotificationCenter::instance().post(kAppWillEnterForegroundNotification);
    // The detection ended with the fix above, so the second notification finds nothing to restart
    // and the count stays at 2.
    EXPECT_EQ(source->starts, 2);
    EXPECT_FALSE(source->running);
}
