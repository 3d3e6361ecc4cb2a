#include "Classes/shell/app/starttrace.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace shell {

namespace {

QElapsedTimer& clock() {
    static QElapsedTimer timer;
    return timer;
}

// Watches the window's repaints; deletes itself once it has marked its step.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* window, const char* step, std::function<bool()> ready)
        : QObject(window), step_(step), ready_(std::move(ready)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window paints its widgets and hands the frame to the display while it handles this
        // event; what is ready now is in that frame, so the step is marked right after it.
        if (event->type() == QEvent::UpdateRequest && !armed_ && ready_()) {
            armed_ = true;
            QTimer::singleShot(0, this, [this, watched] {
                StartTrace::mark(step_);
                watched->removeEventFilter(this);
                deleteLater();
            });
        }
        return false;
    }

private:
    const char* step_;
    std::function<bool()> ready_;
    bool armed_ = false;
};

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
    if (enabled() && window) {
        new PaintWatch(window, step, std::move(ready));
    }
}

} // namespace shell
