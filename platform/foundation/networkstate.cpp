#include "platform/foundation/networkstate.h"

#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace platform {

namespace {

NetworkKind kindFromSystem() {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return NetworkKind::WiFi; // no back end: assume it works
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkKind::None;
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Local: // loopback only: our own servers may be there
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        break;
    }
    return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? NetworkKind::Cellular
                                                                                     : NetworkKind::WiFi;
}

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
    if (hookedUp_)
        return;
    hookedUp_ = true;
    if (!QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkState::update);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkState::update);
    update();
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
    apply(override_ ? *override_ : kindFromSystem());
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
