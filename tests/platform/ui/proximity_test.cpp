// The proximity sensor during a call: the monitor asks the sensor only while monitoring is on, the
// window goes dark and takes no press while something is near, and the system's sensor service is
// spoken to as it expects (over a bus of the test's own).
#include "platform/services/proximity.h"
#include "platform/services/sensorproxy.h"
#include "platform/ui/proximitycover.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/fakeproximity.h"
#include "tests/support/testsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using platform::services::ProximityMonitor;
using platform::services::SensorProxy;
using tivra::test::FakeProximitySensor;
using tivra::test::waitUntil;

namespace {

// Takes one monitor through off, on, near, far and near again, then off. Each stage presses the
// same point or looks at the cover, so the count of presses shows whether the button or the cover
// received them.
TEST(Proximity, TheWindowGoesDarkAndTakesNoPressOnlyWhileMonitoredAndNear) {
    auto owned = std::make_unique<FakeProximitySensor>();
    // The plain pointer is taken before ownership moves to the monitor. It stays valid for the
    // whole test because the monitor is declared first and so outlives the window too.
    FakeProximitySensor* sensor = owned.get();
    ProximityMonitor monitor(std::move(owned));
    platform::ui::Window window;
    auto* root = new platform::ui::Screen;
    auto* button = new QPushButton(QStringLiteral("Ответить"), root);
    button->setGeometry(0, 0, 360, 640);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    window.setRootScreen(root);
    window.resize(360, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* cover = new platform::ui::ProximityCover(&window, &monitor);
    const QPoint middle(180, 320);
    // Clicks whatever widget lies at the middle of the window, as a real touch would. Clicking the
    // button directly would reach it even beneath the cover, and the check would prove nothing.
    const auto press = [&] { QTest::mouseClick(window.childAt(middle), Qt::LeftButton); };

    // Off: the sensor is not even asked.
    EXPECT_EQ(sensor->claims, 0);
    monitor.setEnabled(true);
    EXPECT_EQ(sensor->claims, 1);
    sensor->read(false);
    press();
    EXPECT_EQ(pressed, 1);

    sensor->read(true);
    EXPECT_TRUE(monitor.isNear());
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), window.rect());
    // The cover has to be both the widget that takes input at this point and the one that paints
    // it black, over the full window rectangle.
    EXPECT_EQ(window.childAt(middle), cover);
    EXPECT_EQ(window.grab().toImage().pixelColor(middle), QColor(Qt::black));
    press();
    EXPECT_EQ(pressed, 1);

    sensor->read(false);
    EXPECT_FALSE(cover->isVisible());
    press();
    EXPECT_EQ(pressed, 2);

    // The call ends while something is near: the window comes back and the sensor is given back.
    sensor->read(true);
    // No far reading arrives before the switch, so turning monitoring off must itself clear the
    // near state and hide the cover. Otherwise the window would stay dark with nobody left to
    // report a change.
    monitor.setEnabled(false);
    EXPECT_FALSE(cover->isVisible());
    EXPECT_FALSE(monitor.isNear());
    EXPECT_EQ(sensor->releases, 1);
    EXPECT_FALSE(sensor->isClaimed());
}

// A null sensor is an accepted argument. The monitor still remembers that it was enabled, but
// nothing reports a reading, so near stays false and the cover stays hidden.
TEST(Proximity, WithoutASensorMonitoringDoesNothing) {
    ProximityMonitor monitor(nullptr);
    platform::ui::Window window;
    window.setRootScreen(new platform::ui::Screen);
    auto* cover = new platform::ui::ProximityCover(&window, &monitor);
    monitor.setEnabled(true);
    EXPECT_TRUE(monitor.isEnabled());
    EXPECT_FALSE(monitor.isNear());
    EXPECT_FALSE(cover->isVisible());
}

TEST(Proximity, ASwitchFromAnotherThreadComesToTheMainThreadInOrder) {
    FakeProximitySensor* sensor = tivra::test::installFakeProximitySensor();
    // The main thread waits in join while the three switches are made, so they are handled later,
    // when waitUntil runs. On, off, on must give claim, release, claim: two claims and one
    // release. Keeping just the last value would give a single claim.
    std::thread([] {
        ProximityMonitor::setMonitoringEnabled(true);
        ProximityMonitor::setMonitoringEnabled(false);
        ProximityMonitor::setMonitoringEnabled(true);
    }).join();
    ASSERT_TRUE(waitUntil([&] { return sensor->claims == 2; }));
    EXPECT_EQ(sensor->releases, 1);
    EXPECT_TRUE(ProximityMonitor::shared().isEnabled());
    // The shared monitor outlives this test, so monitoring is switched off again for the tests
    // after it.
    ProximityMonitor::shared().setEnabled(false);
}

// The system's sensor service, played by the test on a bus of its own: it records the claims and
// answers for its two properties.
class FakeSensorService : public QDBusVirtualObject {
public:
    // These two values are read when GetAll arrives, so a test has to set them before it claims
    // the sensor.
    bool hasProximity = true;
    bool near = false;
    // Method names in order of arrival, which lets a test check the sequence as well as the
    // presence of calls.
    QStringList calls;

    QString introspect(const QString&) const override { return {}; }
    // Every call is recorded and answered. GetAll gets the property map as its one argument, and
    // other methods get an empty reply, enough for a caller that waits for success. Returning true
    // tells QtDBus that the message was handled, so it sends no error of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls << message.member();
        if (message.member() == QLatin1String("GetAll")) {
            const QVariantMap properties{{QStringLiteral("HasProximity"), hasProximity},
                                         {QStringLiteral("ProximityNear"), near}};
            connection.send(message.createReply(QVariant::fromValue(properties)));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }
};

class SensorProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus stays in the foreground as a direct child, so that kill in TearDown reaches it.
        // It prints its address on standard output, and the first line read from there is what
        // both connections use.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon did not start";
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("sensor-service"));
        ASSERT_TRUE(service.isConnected());
        // Name and object are in place before a test makes its proxy, so a claim finds the service
        // already there.
        ASSERT_TRUE(service.registerService(QLatin1String(SensorProxy::kService)));
        ASSERT_TRUE(service.registerVirtualObject(QLatin1String(SensorProxy::kPath), &fake));
    }
    void TearDown() override {
        // The proxy goes first, while its connection is still registered. Both named connections
        // are then dropped before the bus is killed; Qt keeps connections by name, so the next
        // test would otherwise be handed these dead ones and not connect to its new bus.
        proxy.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("sensor-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sensor-service"));
        daemon.kill();
        daemon.waitForFinished();
    }
    // Kept apart from SetUp so that a test can first change the fake's values or take the service
    // off the bus.
    void makeProxy() {
        proxy = std::make_unique<SensorProxy>(
            QDBusConnection::connectToBus(address, QStringLiteral("sensor-client")));
    }
    // What the service tells its listeners when properties change.
    void announce(const QString& interface, const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(SensorProxy::kPath),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The signal carries the interface, the changed values and a list of invalidated names,
        // which is empty here. The receiver matches on all three types, so the empty list cannot
        // be left out.
        signal << interface << changed << QStringList();
        // Looks up the connection opened in SetUp by its name, so the signal comes from the same
        // peer that owns the service name.
        QDBusConnection(QStringLiteral("sensor-service")).send(signal);
    }

    QProcess daemon;
    QString address;
    FakeSensorService fake;
    std::unique_ptr<SensorProxy> proxy;
    QList<bool> readings;
};

TEST_F(SensorProxyTest, AClaimReadsTheSensorFollowsItsChangesAndIsGivenBack) {
    fake.near = true;
    makeProxy();
    proxy->claim([&](bool near) { readings << near; });
    ASSERT_TRUE(waitUntil([&] { return readings.size() == 1; }));
    EXPECT_EQ(readings, QList<bool>{true});
    // The claim goes out before the properties are read. The first reading comes from GetAll and
    // not from a signal, as nothing has been announced yet.
    EXPECT_EQ(fake.calls, (QStringList{"ClaimProximity", "GetAll"}));

    // Another interface's news is not the sensor's.
    announce(QStringLiteral("net.hadess.Other"), {{QStringLiteral("ProximityNear"), true}});
    // Signals from one sender arrive in order, so once this false is in, the other interface's
    // true has already been through the proxy and must have left no reading.
    announce(QLatin1String(SensorProxy::kInterface), {{QStringLiteral("ProximityNear"), false}});
    ASSERT_TRUE(waitUntil([&] { return readings.size() >= 2; }));
    EXPECT_EQ(readings, (QList<bool>{true, false}));

    proxy->release();
    ASSERT_TRUE(waitUntil([&] { return fake.calls.contains(QStringLiteral("ReleaseProximity")); }));
}

TEST_F(SensorProxyTest, AServiceWithoutAProximitySensorGivesNoReading) {
    fake.hasProximity = false;
    makeProxy();
    proxy->claim([&](bool near) { readings << near; });
    ASSERT_TRUE(waitUntil([&] { return fake.calls.contains(QStringLiteral("GetAll")); }));
    // Says near while the service still reports no sensor, so it must be dropped. The final list
    // holding a single false proves that, since a reading from this signal would come before it.
    announce(QLatin1String(SensorProxy::kInterface), {{QStringLiteral("ProximityNear"), true}});
    // A sensor plugged in later is followed from then on.
    announce(QLatin1String(SensorProxy::kInterface),
             {{QStringLiteral("HasProximity"), true}, {QStringLiteral("ProximityNear"), false}});
    ASSERT_TRUE(waitUntil([&] { return !readings.isEmpty(); }));
    EXPECT_EQ(readings, QList<bool>{false});
}

TEST_F(SensorProxyTest, NoServiceOnTheBusGivesNoReadingAndNoTrouble) {
    // Gives the name up before the proxy exists, so the claim goes to a name nobody owns and
    // fails.
    QDBusConnection(QStringLiteral("sensor-service")).unregisterService(QLatin1String(SensorProxy::kService));
    makeProxy();
    bool answered = false;
    proxy->claim([&](bool near) { readings << near; });
    // A call of our own after the claim: its answer comes after the claim's error.
    QDBusConnection client(QStringLiteral("sensor-client"));
    auto* watcher = new QDBusPendingCallWatcher(client.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    delete watcher;
    EXPECT_TRUE(readings.isEmpty());
    // Releasing after a claim that failed must pass quietly as well.
    proxy->release();
}

} // namespace
