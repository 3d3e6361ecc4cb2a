// What a phone does with its screen while the proximity sensor is covered during a call, here for the
// window: it goes black and takes no mouse input, so that a cheek presses no button; it comes back when
// the sensor is clear or monitoring ends. It follows a ProximityMonitor (by default the app's). Lives on
// the main thread as a child of its window.
#pragma once

#include <QWidget>

namespace platform::services {
class ProximityMonitor;
}

namespace platform::ui {

class Window;

class ProximityCover : public QWidget {
    Q_OBJECT
public:
    explicit ProximityCover(Window* window, services::ProximityMonitor* monitor = nullptr);

    // Puts a cover over `window` unless it has one.
    static void ensureOn(Window* window);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool near);
};

} // namespace platform::ui
