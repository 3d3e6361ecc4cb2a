/*
 * Carries out what the link router decides: addresses go to the desktop or to a new page on a
 * navigation stack, questions to an alert. The std::function members are hooks set from outside,
 * and a missing one means a default or no action. A web page needs a stack, from the hook or from
 * the window; without one the request is dropped.
 */
#include "Classes/uikit/links/desktoplinkenvironment.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "platform/foundation/clock.h"
#include "platform/ui/alert.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace uikit {

using namespace platform::ui;

bool DesktopLinkEnvironment::canPlaceCalls() const {
    return Utils::doesSupportPhoneCalls();
}

void DesktopLinkEnvironment::openExternally(const QUrl& url) {
    if (desktopOpener) {
        desktopOpener(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

NavigationStack* DesktopLinkEnvironment::frontNavigationStack() {
    Window* window = Window::instance();
    if (!window) {
        return nullptr;
    }
    // A screen that is itself a stack is taken as it is; a tab container counts only through its
    // selected screen, and only when that is a stack.
    const auto stackIn = [](Screen* screen) -> NavigationStack* {
        if (auto* stack = qobject_cast<NavigationStack*>(screen)) {
            return stack;
        }
        if (auto* tabs = qobject_cast<TabContainer*>(screen)) {
            return qobject_cast<NavigationStack*>(tabs->selectedScreen());
        }
        return nullptr;
    };
    // A modal screen that yields no stack does not end the search; the page then goes to the root
    // screen's stack.
    if (window->modalLayer() && window->modalLayer()->top()) {
        if (NavigationStack* stack = stackIn(window->modalLayer()->top())) {
            return stack;
        }
    }
    return stackIn(window->rootScreen());
}

void DesktopLinkEnvironment::openInWebView(const QUrl& url, bool animated, bool preauthenticated) {
    NavigationStack* stack = navigationStack ? navigationStack() : frontNavigationStack();
    if (!stack) {
        return;
    }
    auto* page = new WebViewController;
    page->setOwnWebDomains(URLDisptacher::sharedDispatcher().config().ownWebDomains);
    page->setSignOnLink(signOnLink);
    QUrl shown = url;
    // The sign-on wrapping happens here and only here.
    if (preauthenticated && signOnLink) {
        // When the session gives no link, shown stays equal to url and the page opens without
        // sign-on.
        if (const auto signedUrl = signOnLink(url.toString(QUrl::FullyEncoded))) {
            shown = *signedUrl;
        }
    }
    // The destination stays the plain address even when the page loads the sign-on link.
    page->setDestination(url);
    page->setUrl(shown);
    stack->push(page, animated);
}

void DesktopLinkEnvironment::confirm(const QString& title, const QString& actionTitle,
                                     std::function<void(bool)> answer) {
    auto* alert = new AlertView(title, QString(), loc(QStringLiteral("Cancel")), {actionTitle});
    // Only index 1 counts as yes; a dismissal with another index answers false. With the alert as
    // context, the connection ends with it.
    QObject::connect(alert, &Popup::didDismiss, alert, [answer](int index) {
        if (answer) {
            answer(index == 1);
        }
    });
    alert->show();
}

void DesktopLinkEnvironment::handleAppUrl(const QUrl& url) {
    if (appUrlHandler) {
        appUrlHandler(url);
    }
}

std::optional<QUrl> DesktopLinkEnvironment::wellKnownUrl(const QString& key) const {
    return wellKnown ? wellKnown(key) : std::nullopt;
}

void DesktopLinkEnvironment::callAfter(std::int64_t delayMs, std::function<void()> fn) {
    platform::Clock::instance().callAfter(delayMs, QCoreApplication::instance(), std::move(fn));
}

} // namespace uikit
