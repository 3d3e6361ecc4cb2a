#include "Classes/uikit/widgets/statusstrip.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QEvent>
#include <QPushButton>

namespace uikit {

namespace {

// Keeps the strip across the top of its window as the window is resized.
class StripFollower : public QObject {
public:
    StripFollower(QWidget* strip, QWidget* window) : QObject(strip), strip_(strip) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            strip_->setGeometry(0, 0, static_cast<QWidget*>(watched)->width(), AlertableController::kHeight);
        }
        return false;
    }

private:
    QWidget* strip_;
};

} // namespace

AlertableController& AlertableController::sharedController() {
    static AlertableController* shared = new AlertableController;
    return *shared;
}

AlertableController::~AlertableController() {
    delete strip_.data();
}

QWidget* AlertableController::window(platform::ui::Window* window) {
    if (strip_) {
        return strip_;
    }
    window = window ? window : platform::ui::Window::instance();
    if (!window) {
        return nullptr;
    }
    strip_ = new QWidget;
    strip_->setObjectName(QStringLiteral("alertStrip"));
    button_ = new QPushButton(strip_);
    button_->setObjectName(QStringLiteral("alertStripButton"));
    button_->setFlat(true);
    button_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(58, 58, 58); color: white; border: 0; "
                       "font-weight: bold; font-size: 12px; }"));
    button_->setFont(schemeFont(QStringLiteral("HelveticaNeue-Bold"), 12));
    button_->setText(title_);
    connect(button_, &QPushButton::clicked, this, [this] {
        const auto actions = actions_;
        for (const auto& action : actions) {
            action();
        }
    });
    window->addToLayer(strip_, platform::ui::Window::Layer::Alert, false);
    new StripFollower(strip_, window);
    place();
    platform::ui::Animator::setOpacity(strip_, 0);
    strip_->hide();
    return strip_;
}

void AlertableController::place() {
    if (strip_ && strip_->parentWidget()) {
        strip_->setGeometry(0, 0, strip_->parentWidget()->width(), kHeight);
        button_->setGeometry(0, 0, strip_->width(), kHeight);
    }
}

void AlertableController::setTitle(const QString& title) {
    title_ = title;
    if (button_) {
        button_->setText(title);
        button_->setAccessibleName(title);
    }
}

QString AlertableController::title() const {
    return title_;
}

void AlertableController::addTarget(std::function<void()> action) {
    if (action) {
        actions_.append(std::move(action));
    }
}

void AlertableController::setNavControllers(const QList<platform::ui::NavigationStack*>& stacks) {
    stacks_.clear();
    for (platform::ui::NavigationStack* stack : stacks) {
        stacks_.append(stack);
    }
}

void AlertableController::setPrompts(const QString& prompt) {
    for (const auto& stack : stacks_) {
        if (!stack) {
            continue;
        }
        for (platform::ui::Screen* screen : stack->screens()) {
            screen->setPrompt(prompt);
        }
    }
}

void AlertableController::setHidden(bool hidden, bool animated) {
    QWidget* strip = window();
    if (!strip) {
        return;
    }
    platform::ui::AnimationOptions options;
    options.durationMs = animated ? 300 : 0;
    if (!hidden && !show_) {
        show_ = true;
        hideLater_.cancel();
        // A blank prompt lowers each bar below the strip.
        setPrompts(QStringLiteral("  "));
        place();
        strip->show();
        strip->raise();
        platform::ui::Animator::opacity(strip, 1, options);
    } else if (hidden && show_) {
        show_ = false;
        setPrompts(QString());
        platform::ui::Animator::opacity(strip, 0, options);
        QPointer<QWidget> guard(strip);
        hideLater_ = platform::Clock::instance().callAfter(kHideDelayMs, strip, [this, guard] {
            if (guard && !show_) {
                guard->hide();
            }
        });
    }
}

} // namespace uikit
