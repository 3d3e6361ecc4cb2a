// The alert strip at the top of the window: a 20-point grey bar with one button that the app fills with
// a short message and an action. While it shows, the screens of the given navigation stacks take a blank
// prompt, which moves their bars below it. It fades in and out and is gone 0.3 s after hiding unless it
// was shown again meanwhile. One strip for the app. Main thread only.
#pragma once

#include "platform/foundation/clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <functional>

class QPushButton;
class QWidget;

namespace platform::ui {
class NavigationStack;
class Window;
} // namespace platform::ui

namespace uikit {

class AlertableController : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeight = 20;
    static constexpr int kHideDelayMs = 300;

    static AlertableController& sharedController();
    ~AlertableController() override;

    void setTitle(const QString& title);
    QString title() const;
    // Runs on a click of the strip's button.
    void addTarget(std::function<void()> action);
    void setHidden(bool hidden, bool animated = true);
    bool isShown() const { return show_; }
    bool hidden() const { return !show_; }
    // The strip's widget over `window` (made on first use, on the current window when null).
    QWidget* window(platform::ui::Window* window = nullptr);
    QPushButton* button() const { return button_.data(); }

    QList<QPointer<platform::ui::NavigationStack>> navControllers() const { return stacks_; }
    void setNavControllers(const QList<platform::ui::NavigationStack*>& stacks);

private:
    AlertableController() = default;
    void setPrompts(const QString& prompt);
    void place();

    QPointer<QWidget> strip_;
    QPointer<QPushButton> button_;
    QString title_;
    QList<std::function<void()>> actions_;
    QList<QPointer<platform::ui::NavigationStack>> stacks_;
    bool show_ = false;
    platform::ScopedDelayedCall hideLater_;
};

} // namespace uikit
