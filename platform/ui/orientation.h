// Portrait or landscape, derived from the window's shape since a desktop has no sensor. Before the
// interface turns, the service asks its rotation policy (locks of the appearance scheme, the app's
// rule and the visible screen); a refused turn keeps the old orientation while the layout still
// follows the window's size. Tests set the orientation directly. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <functional>
#include <optional>

namespace platform::ui {

// Wire values as the screens store them.
enum class Orientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

inline bool isLandscape(Orientation o) {
    return o == Orientation::LandscapeLeft || o == Orientation::LandscapeRight;
}

// Bit mask of orientations: bit 1 << value, as the screens answer it.
using OrientationMask = unsigned;
inline OrientationMask maskOf(Orientation o) {
    return 1u << static_cast<unsigned>(o);
}

class OrientationService : public QObject {
    Q_OBJECT
public:
    using Policy = std::function<bool(Orientation)>;

    explicit OrientationService(QObject* parent = nullptr);

    Orientation orientation() const { return orientation_; }
    bool landscape() const { return isLandscape(orientation_); }

    // The orientation that a window of `size` asks for: wider than high is landscape.
    static Orientation fromSize(const QSize& size);

    // Called by the window on every resize.
    void windowResized(const QSize& size);
    // Forces an orientation (tests); the policy is still asked. nullopt follows the window again.
    void setOverride(std::optional<Orientation> orientation);

    // Asked before every turn; the turn happens only when every policy allows it (the window adds the
    // visible screen's answer; the app adds its locks).
    void addPolicy(Policy policy);

Q_SIGNALS:
    void willRotate(platform::ui::Orientation to);
    void didRotate(platform::ui::Orientation from);

private:
    void request(Orientation wanted);

    Orientation orientation_ = Orientation::Portrait;
    std::optional<Orientation> override_;
    QSize lastSize_;
    QList<Policy> policies_;
};

} // namespace platform::ui
