// Work that waits for the window to show something: the start measures its frames with it, and puts
// off what nothing on the first screen needs until that screen is drawn, so the window shows sooner.
// Main thread.
#pragma once

#include <functional>

class QWidget;

namespace shell {

// Runs `then` once, right after the first repaint of `window` at whose start `ready` answers true (so
// the frame is the one that drew what `ready` looks for). With `latestMs` of 0 or more, also runs it
// after that long if no such frame came by then (a window started minimised, a list that stays empty).
void whenPainted(QWidget* window, std::function<bool()> ready, std::function<void()> then, int latestMs = -1);

} // namespace shell
