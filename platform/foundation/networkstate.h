// Whether the network can be reached, and over what. Follows the system's network manager on the
// system bus (NetworkManagerWatch); without one, or when only loopback is up, the network counts as
// reachable (a desktop with unknown state should still try). Ethernet counts as Wi-Fi. Tests set the
// state by hand.
// Lives on the main thread; reading is thread-safe.
#pragma once

#include <QObject>
#include <atomic>
#include <optional>

namespace platform {

enum class NetworkKind { None = 0, WiFi = 1, Cellular = 2 };

// Posted when reachability or kind changes; userInfo "reachable" (bool) and "kind" (int).
inline constexpr const char kNetworkStateDidChangeNotification[] = "NetworkStateDidChange";

class NetworkState : public QObject {
    Q_OBJECT
public:
    static NetworkState& instance();

    bool isReachable() const;
    NetworkKind kind() const;

    // Fixes the state (tests): emits the change if it differs. nullopt follows the system again.
    void setOverride(std::optional<NetworkKind> kind);

    // Asking the system bus takes a round trip or two, so the app puts it off until its window is up:
    // called before the first instance(), the network counts as reachable until followSystem().
    // Main thread.
    static void deferSystemBackend();
    // Starts following the system's back end; does nothing the second time. Main thread.
    void followSystem();

Q_SIGNALS:
    void changed(bool reachable, platform::NetworkKind kind);

private:
    NetworkState();
    void update();
    void apply(NetworkKind kind);

    std::atomic<int> kind_{static_cast<int>(NetworkKind::WiFi)};
    std::optional<NetworkKind> override_;
    NetworkKind system_ = NetworkKind::WiFi; // what the network manager last said
    bool hookedUp_ = false;
};

} // namespace platform
