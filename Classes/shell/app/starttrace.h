// Timing of the app's start, for measuring it: with TIVRA_TRACE_START set, each step is written to
// standard error as "tivra-start: STEP MS_SINCE_MAIN EPOCH_MS", so a script that launched the process
// can line the steps up with its own clock. Without the variable every call returns at once.
// Main thread, but for mark().
#pragma once

#include <functional>

class QWidget;

namespace shell {

class StartTrace {
public:
    static bool enabled();
    // Starts the clock; call first thing in main().
    static void begin();
    // Any thread, once begin() has run.
    static void mark(const char* step);
    // Marks `step` once, after the first repaint of `window` at whose start `ready` answers true, so
    // the frame that is marked is the one that drew what `ready` looks for.
    static void markWhenPainted(QWidget* window, const char* step, std::function<bool()> ready);
};

} // namespace shell
