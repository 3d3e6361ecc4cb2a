/*
 * Slides screens up over the window and back down, keeping a list of presenter and screen pairs
 * whose last living entry is the top one. Presenting and dismissing both change the list first,
 * emit changed, send beginAppearance to the two screens involved, and leave endAppearance, hiding
 * and focus to a finish callback handed to the Animator. The list holds guarded pointers, so a
 * screen destroyed elsewhere reads as null instead of dangling.
 */
#include "platform/ui/modallayer.h"

#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {

ModalLayer::ModalLayer(Window* window) : QObject(window), window_(window) {}

ModalLayer::~ModalLayer() {
    for (const Entry& e : entries_) {
        delete e.screen.data();
    }
}

// Searches strictly under `index`, passing over entries whose screen is gone, and falls back to
// the window's root screen.
Screen* ModalLayer::below(int index) const {
    for (int i = index - 1; i >= 0; --i) {
        if (entries_[i].screen) {
            return entries_[i].screen;
        }
    }
    return window_->rootScreen();
}

Screen* ModalLayer::top() const {
    for (int i = int(entries_.size()) - 1; i >= 0; --i) {
        if (entries_[i].screen) {
            return entries_[i].screen;
        }
    }
    return nullptr;
}

Screen* ModalLayer::presentedBy(const Screen* presenter) const {
    for (const Entry& e : entries_) {
        if (e.presenter == presenter) {
            return e.screen;
        }
    }
    return nullptr;
}

Screen* ModalLayer::presenterOf(const Screen* presented) const {
    for (const Entry& e : entries_) {
        if (e.screen == presented) {
            return e.presenter;
        }
    }
    return nullptr;
}

// Walks outward through the parent screens, so a screen inside a presented navigation stack finds
// that stack.
Screen* ModalLayer::presentedAncestor(const Screen* screen) const {
    for (const Screen* s = screen; s; s = s->parentScreen()) {
        for (const Entry& e : entries_) {
            if (e.screen == s) {
                return e.screen;
            }
        }
    }
    return nullptr;
}

void ModalLayer::present(Screen* presenter, Screen* screen, bool animated, std::function<void()> done) {
    if (!screen || presenterOf(screen)) {
        return;
    }
    // Taken before the new entry is appended, since top() would return `screen` itself afterwards.
    Screen* under = top() ? top() : window_->rootScreen();
    screen->setParentScreen(nullptr);
    window_->addToLayer(screen, Window::Layer::Modal, true);
    entries_.append(Entry{presenter, screen});
    Q_EMIT changed();

    const QRect target = window_->contentRect();
    // An animated screen starts one content height below its place: with a content rect at y 20
    // and 460 high it slides from y 480 to 20.
    screen->setGeometry(target.translated(0, animated ? target.height() : 0));
    screen->show();
    screen->raise();
    if (under) {
        under->beginAppearance(false, animated);
    }
    screen->beginAppearance(true, animated);

    QPointer<Screen> guardUnder(under);
    QPointer<Screen> guardScreen(screen);
    QPointer<ModalLayer> self(this);
    // Either screen may be destroyed during the slide, so each is checked on its own, and `done`
    // runs even when both are gone.
    auto finish = [self, guardUnder, guardScreen, done = std::move(done)](bool) {
        // A dismissal that began while the screen still slid in has shown the screen below again and
        // takes the focus back itself: the slide it cut short leaves both as they are.
        const bool presented = self && guardScreen && self->presenterOf(guardScreen);
        if (guardUnder) {
            guardUnder->endAppearance();
            if (presented) {
                guardUnder->hide();
            }
        }
        if (guardScreen) {
            guardScreen->endAppearance();
            if (presented) {
                guardScreen->takeFocus();
            }
        }
        if (done) {
            done();
        }
    };
    AnimationOptions options;
    options.durationMs = animated ? kDurationMs : 0;
    options.easing = QEasingCurve::OutCubic;
    Animator::frame(screen, target, options, std::move(finish));
}

void ModalLayer::dismiss(Screen* screen, bool animated, std::function<void()> done) {
    int index = -1;
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i].screen == screen) {
            index = i;
        }
    }
    // A second dismissal while the first runs finds nothing and does nothing.
    if (index < 0) {
        return;
    }
    // Those presented above it go first, without their own animation.
    while (entries_.size() > index + 1) {
        // Taken from the end, topmost first: dismissing A in A, B, C removes C, then B, and leaves
        // A for the slide below.
        Entry e = entries_.takeLast();
        if (e.screen) {
            e.screen->beginAppearance(false, false);
            e.screen->endAppearance();
            window_->removeFromLayer(e.screen);
            e.screen->hide();
            e.screen->deleteLater();
        }
    }
    Screen* under = below(index);
    // Removed before changed() is emitted, so listeners already see the new top() and count().
    entries_.removeAt(index);
    Q_EMIT changed();

    if (under) {
        // Shown before the slide starts, because present() hid it and it has to be visible behind
        // the leaving screen.
        under->show();
        under->beginAppearance(true, animated);
    }
    screen->beginAppearance(false, animated);
    window_->removeFromLayer(screen);

    QPointer<Screen> guardUnder(under);
    QPointer<Screen> guardScreen(screen);
    // The leaving screen stays alive until here because the slide still moves it; deleteLater then
    // puts its deletion off to the event loop.
    auto finish = [guardUnder, guardScreen, done = std::move(done)](bool) {
        if (guardScreen) {
            guardScreen->endAppearance();
            guardScreen->hide();
            guardScreen->deleteLater();
        }
        if (guardUnder) {
            guardUnder->endAppearance();
            guardUnder->takeFocus();
        }
        if (done) {
            done();
        }
    };
    AnimationOptions options;
    options.durationMs = animated ? kDurationMs : 0;
    options.easing = QEasingCurve::InCubic;
    Animator::frame(screen, screen->geometry().translated(0, window_->height()), options, std::move(finish));
}

} // namespace platform::ui
