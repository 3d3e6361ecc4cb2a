// What the link router does on this desktop: addresses go to the desktop's own programs, web pages to a
// web view screen pushed on the selected tab's stack (or on the stack presented over it), questions to an
// in-window alert. The app shell supplies the session-bound parts. Main thread only.
#pragma once

#include "Classes/uikit/links/urldispatcher.h"

namespace platform::ui {
class NavigationStack;
}

namespace uikit {

class DesktopLinkEnvironment : public LinkEnvironment {
public:
    // The web session's sign-on link for an address, when it gives one.
    std::function<std::optional<QUrl>(const QString& destination)> signOnLink;
    // The web session's well-known addresses by key ("SNS").
    std::function<std::optional<QUrl>(const QString& key)> wellKnown;
    // The app's own "yav" links.
    std::function<void(const QUrl&)> appUrlHandler;
    // Where web pages are pushed; by default the front stack of the window.
    std::function<platform::ui::NavigationStack*()> navigationStack;
    // Opens an address on the desktop; by default the desktop's URL handler.
    std::function<void(const QUrl&)> desktopOpener;

    bool canPlaceCalls() const override;
    void openExternally(const QUrl& url) override;
    void openInWebView(const QUrl& url, bool animated, bool preauthenticated) override;
    void confirm(const QString& title, const QString& actionTitle, std::function<void(bool)> answer) override;
    void handleAppUrl(const QUrl& url) override;
    std::optional<QUrl> wellKnownUrl(const QString& key) const override;
    void callAfter(std::int64_t delayMs, std::function<void()> fn) override;

    // The stack a pushed web page goes to: the top presented stack, else the selected tab's stack.
    static platform::ui::NavigationStack* frontNavigationStack();
};

} // namespace uikit
