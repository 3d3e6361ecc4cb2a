/*
 * Builds the tab container and the simple screens that stand in for tabs without a factory.
 * setupTabBar() goes through the tab names in order, gets a root screen from the matching factory
 * or makes a placeholder, wraps it in a navigation stack and adds it with its title and two
 * pictures. The tab name is the key to everything: it selects the factory and forms the title key,
 * the artwork names and the stack's object name. Placeholders are given their bar items and
 * feedback choice before their view is loaded.
 */
#include "Classes/shell/app/tabbar.h"

#include "Classes/shell/feedback/feedbackscreen.h"
#include "Classes/shell/screens/about.h"
#include "Classes/shell/screens/contactlistfilter.h"
#include "Classes/shell/screens/preferences.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QVBoxLayout>

namespace shell {

namespace {

// The note of an empty tab, in the look of the app's other empty lists.
uikit::EmptyPlaceholderView* emptyNote(platform::ui::Screen* screen, const QString& key,
                                       const QString& name) {
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* note = new uikit::EmptyPlaceholderView(screen);
    note->setObjectName(name);
    note->setText(uikit::loc(key));
    layout->addWidget(note);
    // Returned so that ComingScreen can add a button to it; the screen, as parent, owns the note.
    return note;
}

} // namespace

CallLogPlaceholderScreen::CallLogPlaceholderScreen() {
    setObjectName(QStringLiteral("callsScreen"));
    setTitle(uikit::loc(QStringLiteral("tabbar.calls")));
}

void CallLogPlaceholderScreen::loadView() {
    emptyNote(this, QStringLiteral("_calls_empty"), QStringLiteral("callsPlaceholder"));
}

ComingScreen::ComingScreen(const QString& titleKey) {
    setTitle(uikit::loc(titleKey));
}

void ComingScreen::offerSettings() {
    auto* item = new platform::ui::BarItem(uikit::loc(QStringLiteral("Preferences")), this);
    item->setObjectName(QStringLiteral("settingsButton"));
    connect(item, &platform::ui::BarItem::triggered, this, [this] {
        // Looked up at the click, not when the item is made: setupTabBar() calls offerSettings()
        // before the screen has been put in a stack.
        if (navigationStack()) {
            navigationStack()->push(new PreferencesViewController);
        }
    });
    setRightItem(item);
    auto* about = new platform::ui::BarItem(uikit::loc(QStringLiteral("_about_title")), this);
    about->setObjectName(QStringLiteral("aboutButton"));
    connect(about, &platform::ui::BarItem::triggered, this, [this] {
        if (navigationStack()) {
            navigationStack()->push(new AboutViewController);
        }
    });
    // offerFilters() uses the left place as well, so one screen should be given one of the two;
    // setupTabBar() calls this one for the profile and that one for the contacts.
    setLeftItem(about);
}

void ComingScreen::offerFilters() {
    auto* item = new platform::ui::BarItem(uikit::loc(QStringLiteral("_cl_filter_button")), this);
    item->setObjectName(QStringLiteral("filterButton"));
    connect(item, &platform::ui::BarItem::triggered, this,
            [this] { ContactListFilterViewController::presentModalWithUrlString(hostWindow()); });
    setLeftItem(item);
}

void ComingScreen::loadView() {
    uikit::EmptyPlaceholderView* note =
        emptyNote(this, QStringLiteral("_section_not_ready"), QStringLiteral("comingPlaceholder"));
    // The flag is read here once, so offerFeedback() has to be called before the view loads; a
    // later call adds no button.
    if (!feedback_) {
        return;
    }
    note->setButtonTitle(uikit::loc(QStringLiteral("Feedback")));
    note->setButtonHidden(false);
    note->actionButton()->setObjectName(QStringLiteral("feedbackButton"));
    connect(note, &uikit::EmptyPlaceholderView::buttonClicked, this, [this] {
        if (navigationStack()) {
            navigationStack()->push(new KVFeedbackViewController);
        }
    });
}

platform::ui::TabContainer* setupTabBar(platform::ui::Window* window, const TabScreens& screens) {
    // The tab roots' bars take the scheme's bar colour as their tint.
    uikit::TintedNavigationController::setColor(uikit::AppearanceManager::sharedManager().colorForKey(
        QStringLiteral("kAppearance_UINavigationBarColor")));
    auto* tabs = new platform::ui::TabContainer;
    tabs->setObjectName(QStringLiteral("tabBar"));
    // Without a window the pictures are made for a scale of 1.
    const qreal scale = window ? window->devicePixelRatioF() : 1.0;
    for (const QString& tab : {QStringLiteral("contacts"), QStringLiteral("chats"), QStringLiteral("calls"),
                               QStringLiteral("profile")}) {
        platform::ui::Screen* screen = nullptr;
        // A tab's factory is tried first. A null factory fails its test and falls through: calls
        // reaches its own placeholder, the others the general one at the end. A new tab name
        // without a branch here would also end up there.
        if (tab == QLatin1String("contacts") && screens.contacts) {
            screen = screens.contacts();
        } else if (tab == QLatin1String("chats") && screens.chats) {
            screen = screens.chats();
        } else if (tab == QLatin1String("calls") && screens.calls) {
            screen = screens.calls();
        } else if (tab == QLatin1String("profile") && screens.profile) {
            screen = screens.profile();
        } else if (tab == QLatin1String("calls")) {
            screen = new CallLogPlaceholderScreen;
        } else {
            // For the profile tab the title key becomes "tabbar.profile".
            auto* coming = new ComingScreen(QStringLiteral("tabbar.") + tab);
            if (tab == QLatin1String("profile")) {
                coming->offerSettings();
                coming->offerFeedback();
            } else if (tab == QLatin1String("contacts")) {
                coming->offerFilters();
            }
            screen = coming;
        }
        // `makeStack` replaces the plain stack for every tab, placeholders included.
        platform::ui::NavigationStack* stack =
            screens.makeStack ? screens.makeStack(screen) : new platform::ui::NavigationStack(screen);
        stack->setObjectName(tab + QStringLiteral("Stack"));
        // The chats tab uses "jeans.tabbar.chats" and, when selected,
        // "jeans.tabbar.chats.selected"; a new tab needs both pictures and a "tabbar." title under
        // its name.
        const QString art = QStringLiteral("jeans.tabbar.") + tab;
        // Each tab shows one of its two pictures at first: the other is drawn when first shown.
        tabs->addTab(stack, uikit::loc(QStringLiteral("tabbar.") + tab), uikit::Artwork::icon(art, scale),
                     uikit::Artwork::icon(art + QStringLiteral(".selected"), scale));
    }
    // Made without a parent, so the caller has to place it or delete it.
    return tabs;
}

} // namespace shell
