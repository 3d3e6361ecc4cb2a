// Work that waits for the window to show something: the start measures its frames with it, and puts
// off what nothing on the first screen needs until that screen is drawn, so the window shows sooner.
// Main thread.
#pragma once

#include <functional>

class QWidget;

namespace shell {

// Runs `then` once, right after the first frame that paints `window` (shown by the window system) and
// at whose first widget's paint `ready` answers true (so the frame is the one that drew what `ready`
// looks for). A request for a frame while the window is not yet shown paints nothing and does not count. With
// `latestMs` of 0 or more, also runs it after that long if no such frame came by then (a window started
// minimised, a list that stays empty).
void whenPainted(QWidget* window, std::function<bool()> ready, std::function<void()> then, int latestMs = -1);

} // namespace shell
