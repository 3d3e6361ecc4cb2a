/*
 * Prints start-up steps to standard error, timed by one function-static clock that begin() starts
 * and mark() reads, so begin() has to run before the first mark().
 */
#include "Classes/shell/app/starttrace.h"

#include "Classes/shell/app/whenpainted.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <cstdio>

namespace shell {

namespace {

QElapsedTimer& clock() {
    static QElapsedTimer timer;
    return timer;
}

} // namespace

bool StartTrace::enabled() {
    static const bool on = qEnvironmentVariableIsSet("TIVRA_TRACE_START");
    return on;
}

void StartTrace::begin() {
    if (enabled()) {
        clock().start();
    }
}

void StartTrace::mark(const char* step) {
    if (!enabled()) {
        return;
    }
    std::fprintf(stderr, "tivra-start: %s %.1f %lld\n", step, double(clock().nsecsElapsed()) / 1e6,
                 static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stderr);
}

void StartTrace::markWhenPainted(QWidget* window, const char* step, std::function<bool()> ready) {
    if (enabled()) {
        // The lambda keeps just the pointer, so `step` must stay valid until the repaint; a string
        // literal does.
        whenPainted(window, std::move(ready), [step] { mark(step); });
    }
}

} // namespace shell
