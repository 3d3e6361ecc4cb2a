// Follows the system's network manager over D-Bus: its overall state and the type of its primary
// connection, read once when the watch starts and then from its property changes, and what the app
// makes of them. Without the service, or without a system bus, it reports nothing. Lives on the
// thread that makes it (the main thread in the app).
#pragma once

#include "platform/foundation/networkstate.h"

#include <QObject>
#include <QVariantMap>
#include <functional>

class QDBusConnection;

namespace platform {

class NetworkManagerWatch : public QObject {
    Q_OBJECT
public:
    // The manager's overall states, with its values.
    enum class State : uint {
        Unknown = 0,
        Asleep = 10,
        Disconnected = 20,
        Disconnecting = 30,
        Connecting = 40,
        ConnectedLocal = 50,
        ConnectedSite = 60,
        ConnectedGlobal = 70,
    };

    static constexpr const char kService[] = "org.freedesktop.NetworkManager";
    static constexpr const char kPath[] = "/org/freedesktop/NetworkManager";
    static constexpr const char kInterface[] = "org.freedesktop.NetworkManager";

    // changed is called with the kind after the first answer and after every change of the state or
    // of the primary connection's type.
    NetworkManagerWatch(const QDBusConnection& bus, std::function<void(NetworkKind)> changed,
                        QObject* parent = nullptr);

    // Off while asleep, disconnected or disconnecting; otherwise reachable (an unknown state, one still
    // connecting and one with only local or loopback links too, as our servers may be there). A mobile
    // broadband connection ("gsm", "cdma") is cellular; every other, Ethernet included, counts as Wi-Fi.
    static NetworkKind kindFor(uint state, const QString& primaryConnectionType);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    void take(const QVariantMap& properties);

    std::function<void(NetworkKind)> changed_;
    uint state_ = static_cast<uint>(State::Unknown);
    QString primaryType_;
};

} // namespace platform
