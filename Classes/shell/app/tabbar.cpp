#include "Classes/shell/app/tabbar.h"

#include "Classes/shell/feedback/feedbackscreen.h"
#include "Classes/shell/screens/about.h"
#include "Classes/shell/screens/contactlistfilter.h"
#include "Classes/shell/screens/preferences.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

namespace {

QLabel* centeredNote(QWidget* parent, const QString& key, const QString& name) {
    auto* layout = new QVBoxLayout(parent);
    auto* label = new QLabel(uikit::loc(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setObjectName(name);
    label->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(label);
    return label;
}

} // namespace

CallLogPlaceholderScreen::CallLogPlaceholderScreen() {
    setObjectName(QStringLiteral("callsScreen"));
    setTitle(uikit::loc(QStringLiteral("tabbar.calls")));
}

void CallLogPlaceholderScreen::loadView() {
    centeredNote(this, QStringLiteral("_calls_empty"), QStringLiteral("callsEmptyLabel"));
}

ComingScreen::ComingScreen(const QString& titleKey) {
    setTitle(uikit::loc(titleKey));
}

void ComingScreen::offerSettings() {
    auto* item = new platform::ui::BarItem(uikit::loc(QStringLiteral("Preferences")), this);
    item->setObjectName(QStringLiteral("settingsButton"));
    connect(item, &platform::ui::BarItem::triggered, this, [this] {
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
    QLabel* note = centeredNote(this, QStringLiteral("_section_not_ready"), QStringLiteral("comingLabel"));
    if (!feedback_) {
        return;
    }
    auto* button = new QPushButton(uikit::loc(QStringLiteral("Feedback")), this);
    button->setObjectName(QStringLiteral("feedbackButton"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (navigationStack()) {
            navigationStack()->push(new KVFeedbackViewController);
        }
    });
    auto* layout = static_cast<QVBoxLayout*>(note->parentWidget()->layout());
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch();
}

platform::ui::TabContainer* setupTabBar(platform::ui::Window* window, const TabScreens& screens) {
    auto* tabs = new platform::ui::TabContainer;
    tabs->setObjectName(QStringLiteral("tabBar"));
    const qreal scale = window ? window->devicePixelRatioF() : 1.0;
    for (const QString& tab : {QStringLiteral("contacts"), QStringLiteral("chats"), QStringLiteral("calls"),
                               QStringLiteral("profile")}) {
        platform::ui::Screen* screen = nullptr;
        if (tab == QLatin1String("contacts") && screens.contacts) {
            screen = screens.contacts();
        } else if (tab == QLatin1String("chats") && screens.chats) {
            screen = screens.chats();
        } else if (tab == QLatin1String("profile") && screens.profile) {
            screen = screens.profile();
        } else if (tab == QLatin1String("calls")) {
            screen = new CallLogPlaceholderScreen;
        } else {
            auto* coming = new ComingScreen(QStringLiteral("tabbar.") + tab);
            if (tab == QLatin1String("profile")) {
                coming->offerSettings();
                coming->offerFeedback();
            } else if (tab == QLatin1String("contacts")) {
                coming->offerFilters();
            }
            screen = coming;
        }
        auto* stack = new platform::ui::NavigationStack(screen);
        stack->setObjectName(tab + QStringLiteral("Stack"));
        const QString art = QStringLiteral("jeans.tabbar.") + tab;
        tabs->addTab(
            stack, uikit::loc(QStringLiteral("tabbar.") + tab),
            QIcon(QPixmap::fromImage(uikit::Artwork::image(art, scale))),
            QIcon(QPixmap::fromImage(uikit::Artwork::image(art + QStringLiteral(".selected"), scale))));
    }
    return tabs;
}

} // namespace shell
