// Where the main window was and how large, kept across restarts as a desktop program does: saved when
// the app ends, put back before the window first shows. A stored place that no screen shows any more (a
// monitor unplugged) keeps the size and lets the window system place it. Main thread.
#pragma once

class QWidget;

namespace shell {

class WindowPlacement {
public:
    // The settings key; its value is a list of five integers: x, y, width, height and 1 when maximised.
    static constexpr const char kKey[] = "mainWindowPlacement";

    // Puts the saved size and place on `window`; nothing without one or with a damaged one.
    static void restore(QWidget& window);
    // Keeps the window's size and place (its normal ones while maximised).
    static void save(const QWidget& window);
};

} // namespace shell
