#include "platform/foundation/networkstate.h"

#include "platform/foundation/networkmanagerwatch.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace platform {

namespace {

bool& systemBackendDeferred() {
    static bool deferred = false;
    return deferred;
}

} // namespace

NetworkState::NetworkState() {
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    if (systemBackendDeferred())
        return;
    // The system's back end lives on the main thread; whoever asks first, it is hooked up there.
    if (isMainThread() || !QCoreApplication::instance())
        followSystem();
    else
        runOnMainQueue([this] { followSystem(); });
}

void NetworkState::followSystem() {
    if (hookedUp_ || !QCoreApplication::instance())
        return; // the bus needs the application object
    hookedUp_ = true;
    // Without a system bus (or without its network manager) nothing is ever reported, and the network
    // counts as reachable.
    new NetworkManagerWatch(
        QDBusConnection::systemBus(),
        [this](NetworkKind kind) {
            system_ = kind;
            update();
        },
        this);
}

void NetworkState::deferSystemBackend() {
    systemBackendDeferred() = true;
}

NetworkState& NetworkState::instance() {
    static NetworkState* state = new NetworkState; // lives as long as the process
    return *state;
}

bool NetworkState::isReachable() const {
    return kind() != NetworkKind::None;
}

NetworkKind NetworkState::kind() const {
    return static_cast<NetworkKind>(kind_.load());
}

void NetworkState::setOverride(std::optional<NetworkKind> kind) {
    override_ = kind;
    update();
}

void NetworkState::update() {
    apply(override_ ? *override_ : system_);
}

void NetworkState::apply(NetworkKind kind) {
    if (kind_.exchange(static_cast<int>(kind)) == static_cast<int>(kind))
        return;
    const bool reachable = kind != NetworkKind::None;
    Q_EMIT changed(reachable, kind);
    NotificationCenter::instance().post(
        QString::fromLatin1(kNetworkStateDidChangeNotification), this,
        {{QStringLiteral("reachable"), reachable}, {QStringLiteral("kind"), static_cast<int>(kind)}});
}

} // namespace platform
