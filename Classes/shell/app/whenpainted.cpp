#include "Classes/shell/app/whenpainted.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace shell {

namespace {

// Watches the window's repaints; deletes itself once it has run its work.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* window, std::function<bool()> ready, std::function<void()> then)
        : QObject(window), ready_(std::move(ready)), then_(std::move(then)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window paints its widgets and hands the frame to the display while it handles this
        // event; what is ready now is in that frame, so the work runs right after it.
        if (event->type() == QEvent::UpdateRequest && !armed_ && ready_()) {
            armed_ = true;
            QTimer::singleShot(0, this, [this, watched] {
                watched->removeEventFilter(this);
                then_();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<bool()> ready_;
    std::function<void()> then_;
    bool armed_ = false;
};

} // namespace

void whenPainted(QWidget* window, std::function<bool()> ready, std::function<void()> then, int latestMs) {
    if (!window) {
        return;
    }
    if (latestMs < 0) {
        new PaintWatch(window, std::move(ready), std::move(then));
        return;
    }
    // Whichever comes first runs the work; the other finds it gone.
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    const auto run = [once] {
        if (*once) {
            const auto work = std::move(*once);
            *once = nullptr;
            work();
        }
    };
    new PaintWatch(window, std::move(ready), run);
    QTimer::singleShot(latestMs, window, run);
}

} // namespace shell
