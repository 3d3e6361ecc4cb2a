/*
 * Stores the window's geometry as five integers in the user defaults and puts it back at the next
 * start. Restoring checks the whole list before it touches the window, so a damaged value changes
 * nothing. It sizes the window first, because the test for a visible place uses the size the
 * window really has by then.
 */
#include "Classes/shell/app/windowplacement.h"

#include "platform/foundation/userdefaults.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QVariantList>
#include <QWidget>

namespace shell {

namespace {

// Larger than any screen of today, so that a damaged value never makes a window of absurd size.
constexpr int kLargest = 16384;

bool shownOnSomeScreen(const QRect& frame) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Enough of the title bar to grab it.
        const QRect visible = screen->availableGeometry().intersected(frame);
        if (visible.width() >= 48 && visible.height() >= 24) {
            return true;
        }
    }
    return false;
}

} // namespace

void WindowPlacement::restore(QWidget& window) {
    const QVariantList stored = platform::UserDefaults::standard().value(QLatin1String(kKey)).toList();
    if (stored.size() != 5) {
        return;
    }
    int values[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[i] = stored.at(i).toInt(&ok);
        if (!ok) {
            return;
        }
    }
    const QRect frame(values[0], values[1], values[2], values[3]);
    if (frame.width() <= 0 || frame.height() <= 0 || frame.width() > kLargest || frame.height() > kLargest) {
        return;
    }
    // The minimum size wins over a smaller stored one.
    window.resize(frame.size().expandedTo(window.minimumSize()));
    if (shownOnSomeScreen(QRect(frame.topLeft(), window.size()))) {
        window.move(frame.topLeft());
    }
    if (values[4] == 1) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
}

void WindowPlacement::save(const QWidget& window) {
    const QRect normal =
        window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
    if (!normal.isValid()) {
        return;
    }
    // Restoring uses move(), which counts the window frame as pos() does; geometry() leaves the
    // frame out, so storing its corner would shift the window by the title bar at each restart.
    const QPoint place = window.isMaximized() || window.isFullScreen() ? normal.topLeft() : window.pos();
    platform::UserDefaults::standard().setValue(
        QLatin1String(kKey),
        QVariantList{place.x(), place.y(), normal.width(), normal.height(), window.isMaximized() ? 1 : 0});
}

} // namespace shell
