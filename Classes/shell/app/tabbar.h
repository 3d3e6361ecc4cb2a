// The root of the app's screens once an account exists: four tabs (contacts, chats, calls, profile),
// each a navigation stack over its tab's screen, with the scheme's pictures and the Russian titles.
// Tabs whose screens come later say so in place of an empty list. Main thread only.
#pragma once

#include "platform/ui/screen.h"

#include <functional>

namespace platform::ui {
class NavigationStack;
class TabContainer;
class Window;
} // namespace platform::ui

namespace shell {

// What goes in each tab; a null factory leaves the tab's placeholder.
struct TabScreens {
    // Each makes the tab's root screen.
    std::function<platform::ui::Screen*()> contacts;
    std::function<platform::ui::Screen*()> chats;
    std::function<platform::ui::Screen*()> calls;
    std::function<platform::ui::Screen*()> profile;
    // Makes a tab's navigation controller around its root screen (none: a plain navigation stack).
    std::function<platform::ui::NavigationStack*(platform::ui::Screen* root)> makeStack;
};

platform::ui::TabContainer* setupTabBar(platform::ui::Window* window, const TabScreens& screens);

// The calls tab until calls exist: a short Russian note in the middle of the screen.
class CallLogPlaceholderScreen : public platform::ui::Screen {
    Q_OBJECT
public:
    CallLogPlaceholderScreen();

protected:
    void loadView() override;
};

// A tab whose screen comes with a later version; the profile placeholder offers the settings and the
// about screen, the contacts placeholder the list's filters.
class ComingScreen : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit ComingScreen(const QString& titleKey);
    void offerSettings();
    void offerFilters();
    // A button under the note that opens the feedback form.
    void offerFeedback() { feedback_ = true; }

protected:
    void loadView() override;

private:
    bool feedback_ = false;
};

} // namespace shell
