#include "Classes/shell/app/whenpainted.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace shell {

namespace {

// Watches the paints of the window's widgets; deletes itself once it has run its work.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* window, std::function<bool()> ready, std::function<void()> then)
        : QObject(window), window_(window), ready_(std::move(ready)), then_(std::move(then)) {
        // A window that asks for a frame before the window system has shown it paints nothing then:
        // only a widget's own paint tells that the frame is being drawn. The filter sits on the
        // application until then, since the first widget to paint may be any of the window's.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintWatch() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window paints its widgets and hands the frame to the display in one go; what is ready
        // when its first widget paints is in that frame. The work runs right after it, ahead of
        // whatever else is already queued (at start, the accounts' lists arriving), so a frame is
        // marked when it is drawn.
        if (event->type() != QEvent::Paint || armed_ || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<QWidget*>(watched);
        const QWindow* handle = window_->windowHandle();
        if (widget->window() != window_ || !handle || !handle->isExposed() || !ready_())
            return false;
        armed_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        QCoreApplication::postEvent(this, new QEvent(kPainted), Qt::HighEventPriority);
        return false;
    }

    bool event(QEvent* event) override {
        if (event->type() != kPainted)
            return QObject::event(event);
        then_();
        deleteLater();
        return true;
    }

private:
    static constexpr QEvent::Type kPainted = QEvent::Type(QEvent::User + 0x71);
    QWidget* window_;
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
