// Screens presented modally over the whole window: each slides up from the bottom, the screen below
// disappears while it is shown, and dismissing one also dismisses those presented above it. The
// layer owns presented screens and deletes them when their dismissal is over. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

namespace platform::ui {

class Screen;
class Window;

class ModalLayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 350;

    explicit ModalLayer(Window* window);
    ~ModalLayer() override;

    void present(Screen* presenter, Screen* screen, bool animated, std::function<void()> done);
    // Dismisses `screen` and everything above it.
    void dismiss(Screen* screen, bool animated, std::function<void()> done);

    // The top presented screen; null when none.
    Screen* top() const;
    int count() const { return int(entries_.size()); }
    Screen* presentedBy(const Screen* presenter) const;
    Screen* presenterOf(const Screen* presented) const;
    // The presented screen that holds `screen` (itself or a container around it); null if none.
    Screen* presentedAncestor(const Screen* screen) const;

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        QPointer<Screen> presenter;
        QPointer<Screen> screen;
    };
    Screen* below(int index) const;

    Window* window_;
    QList<Entry> entries_;
};

} // namespace platform::ui
