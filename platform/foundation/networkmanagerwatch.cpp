/*
 * Turns NetworkManager's D-Bus properties into a NetworkKind. The constructor subscribes to
 * changes and asks for all properties once; both answers end in take(), which updates the
 * remembered state and type and passes the result of kindFor() to the callback.
 */
#include "platform/foundation/networkmanagerwatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {

namespace {
const char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
const char kStateProperty[] = "State";
const char kPrimaryTypeProperty[] = "PrimaryConnectionType";
} // namespace

NetworkManagerWatch::NetworkManagerWatch(const QDBusConnection& bus, std::function<void(NetworkKind)> changed,
                                         QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    QDBusConnection connection(bus);
    // Without a connection nothing is subscribed or asked, so the callback is never called.
    if (!connection.isConnected()) {
        return;
    }
    // Watched before the first read, so that no change falls between the two.
    connection.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kPropertiesInterface),
                       QStringLiteral("PropertiesChanged"), this,
                       SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage getAll =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kPropertiesInterface), QStringLiteral("GetAll"));
    getAll << QLatin1String(kInterface);
    // Asked without waiting: the answer comes through the main loop like the changes.
    auto* pending = new QDBusPendingCallWatcher(connection.asyncCall(getAll), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *call;
        if (reply.isError()) {
            return; // no manager on this bus: the state stays unknown
        }
        take(reply.value());
    });
}

NetworkKind NetworkManagerWatch::kindFor(uint state, const QString& primaryConnectionType) {
    // A value outside the enum matches no case and goes on below, so an unlisted state counts as
    // reachable.
    switch (static_cast<State>(state)) {
    case State::Asleep:
    case State::Disconnected:
    case State::Disconnecting:
        return NetworkKind::None;
    case State::Unknown:
    case State::Connecting:
    case State::ConnectedLocal:
    case State::ConnectedSite:
    case State::ConnectedGlobal:
        break;
    }
    if (primaryConnectionType == QLatin1String("gsm") || primaryConnectionType == QLatin1String("cdma")) {
        return NetworkKind::Cellular;
    }
    return NetworkKind::WiFi;
}

void NetworkManagerWatch::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList& invalidated) {
    Q_UNUSED(invalidated);
    if (interface != QLatin1String(kInterface)) {
        return;
    }
    // Changes to other properties of the same interface stop here, so they do not trigger the
    // callback.
    if (!changed.contains(QLatin1String(kStateProperty)) &&
        !changed.contains(QLatin1String(kPrimaryTypeProperty))) {
        return;
    }
    take(changed);
}

// The map may hold just one of the two properties, so the other keeps its last value: with state
// 70 remembered, a change of type to "gsm" alone gives Cellular.
void NetworkManagerWatch::take(const QVariantMap& properties) {
    const auto state = properties.constFind(QLatin1String(kStateProperty));
    if (state != properties.constEnd()) {
        state_ = state->toUInt();
    }
    const auto type = properties.constFind(QLatin1String(kPrimaryTypeProperty));
    if (type != properties.constEnd()) {
        primaryType_ = type->toString();
    }
    // Called even if the kind is the same as before: going from state 60 to 70 on Ethernet reports
    // WiFi twice. NetworkState::apply() drops such repeats.
    if (changed_) {
        changed_(kindFor(state_, primaryType_));
    }
}

} // namespace platform
