/*
 * Checks how a state and a connection type become a kind of network, first as a plain table and
 * then over a real D-Bus. For the second, the fixture starts a private dbus-daemon, a fake manager
 * answers GetAll on one connection and the watch listens on another. The watch reads the
 * properties at the start, takes later changes from PropertiesChanged signals and reports the kind
 * through its callback. Replies and signals arrive through the Qt event loop, so the test waits
 * with qWaitFor before it looks at the list.
 */
#include "platform/foundation/networkmanagerwatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using platform::NetworkKind;
using platform::NetworkManagerWatch;
using State = NetworkManagerWatch::State;

TEST(NetworkManagerWatch, KindFollowsTheStateAndThePrimaryConnection) {
    // The type counts only while the state allows a network: "gsm" gives Cellular when connecting
    // but None when disconnecting. Ethernet counts as WiFi, as does an empty type.
    const struct {
        State state;
        const char* type;
        NetworkKind kind;
    } cases[] = {
        {State::ConnectedGlobal, "802-11-wireless", NetworkKind::WiFi},
        {State::ConnectedGlobal, "802-3-ethernet", NetworkKind::WiFi},
        {State::ConnectedSite, "gsm", NetworkKind::Cellular},
        {State::ConnectedGlobal, "cdma", NetworkKind::Cellular},
        {State::ConnectedLocal, "", NetworkKind::WiFi}, // loopback only: our servers may be there
        {State::Connecting, "gsm", NetworkKind::Cellular},
        {State::Unknown, "", NetworkKind::WiFi},
        {State::Disconnected, "802-11-wireless", NetworkKind::None},
        {State::Disconnecting, "gsm", NetworkKind::None},
        {State::Asleep, "", NetworkKind::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkManagerWatch::kindFor(static_cast<uint>(c.state), QString::fromLatin1(c.type)),
                  c.kind)
            << static_cast<uint>(c.state) << ' ' << c.type;
    }
}

// The manager's object as far as the watch uses it: its properties, read with GetAll.
class FakeManager : public QDBusVirtualObject {
public:
    QVariantMap properties;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False tells Qt that the message was not handled, so a call other than GetAll gets an
        // error reply.
        if (message.member() != QLatin1String("GetAll")) {
            return false;
        }
        connection.send(message.createReply(QVariant(properties)));
        return true;
    }
};

// A bus of the test's own, with the fake manager on one connection and the watch on another.
class NetworkManagerBus : public ::testing::Test {
protected:
    void SetUp() override {
        // --nofork keeps the daemon the direct child of QProcess, so the kill in TearDown reaches
        // it. --print-address=1 sends the address to standard output, from which it is read below.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted(10000)) << "dbus-daemon is missing";
        ASSERT_TRUE(QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 10000));
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    void TearDown() override {
        // Qt keeps connections by name for the whole process. Without this, a later connect to
        // "manager" would get the old connection back instead of one to the new daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("manager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("watch"));
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }
    // Says that the manager's properties changed, as the manager does.
    void announce(QDBusConnection& bus, const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(NetworkManagerWatch::kPath),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QLatin1String(NetworkManagerWatch::kInterface) << changed << QStringList();
        ASSERT_TRUE(bus.send(signal));
    }

    QProcess daemon_;
    QString address_;
};

TEST_F(NetworkManagerBus, ReadsTheStateAtStartAndFollowsItsChanges) {
    QDBusConnection managerBus = connect(QStringLiteral("manager"));
    ASSERT_TRUE(managerBus.isConnected());
    FakeManager manager;
    manager.properties = {{QStringLiteral("State"), uint(State::ConnectedGlobal)},
                          {QStringLiteral("PrimaryConnectionType"), QStringLiteral("gsm")},
                          {QStringLiteral("Metered"), uint(1)}};
    ASSERT_TRUE(managerBus.registerVirtualObject(QLatin1String(NetworkManagerWatch::kPath), &manager));
    ASSERT_TRUE(managerBus.registerService(QLatin1String(NetworkManagerWatch::kService)));

    QList<NetworkKind> told;
    NetworkManagerWatch watch(connect(QStringLiteral("watch")), [&told](NetworkKind kind) { told << kind; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, 10000));
    EXPECT_EQ(told.last(), NetworkKind::Cellular);

    // Only the state is sent; the type read earlier, "gsm", no longer matters while disconnected.
    announce(managerBus, {{QStringLiteral("State"), uint(State::Disconnected)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 10000));
    EXPECT_EQ(told.last(), NetworkKind::None);

    // A change of a property the watch does not use tells nothing; the one after it is the next told.
    announce(managerBus, {{QStringLiteral("Metered"), uint(2)}});
    announce(managerBus, {{QStringLiteral("State"), uint(State::ConnectedGlobal)},
                          {QStringLiteral("PrimaryConnectionType"), QStringLiteral("802-3-ethernet")}});
    // D-Bus keeps the order of one sender's signals, so a report caused by Metered would come
    // before the last one and show up in the comparison of the whole list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() >= 3; }, 10000));
    EXPECT_EQ(told, (QList<NetworkKind>{NetworkKind::Cellular, NetworkKind::None, NetworkKind::WiFi}));
    // `manager` is a local object, while the connection lives on until TearDown, so it has to be
    // unregistered before it is destroyed.
    managerBus.unregisterObject(QLatin1String(NetworkManagerWatch::kPath));
}

} // namespace
