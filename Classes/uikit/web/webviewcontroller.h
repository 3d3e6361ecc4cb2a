// The in-app browser: a page (an address or an HTML string of our own) under a toolbar with back,
// forward, stop or reload and an action that opens the page on the desktop. Pages of the own web
// domains are signed on through the web session; named cookies go when the screen goes. Only http and
// https are loaded. Main thread only.
#pragma once

#include "platform/ui/screen.h"
#include "platform/ui/webview.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QToolButton;

namespace platform::ui {
class WebView;
}

namespace uikit {

class WebErrorScreen;

class WebViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    static constexpr int kToolbarHeight = 39;
    static constexpr int kActionTitleLength = 128;

    explicit WebViewController(QWidget* parent = nullptr);
    ~WebViewController() override;

    QUrl url() const { return url_; }
    // Loads the address (signed on first when it is an own page and a session is set).
    void setUrl(const QUrl& url);
    // The address the user asked for, as shown in the action sheet and opened on the desktop. The
    // loaded address when not set.
    void setDestination(const QUrl& url) { destination_ = url; }
    QUrl destination() const { return destination_.isEmpty() ? url_ : destination_; }
    QString html() const { return html_; }
    void setHtml(const QString& html);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden);
    void setCookiesToRemove(const QStringList& names, const QUrl& url);
    void setOwnWebDomains(const QStringList& domains) { ownDomains_ = domains; }
    void setSignOnLink(std::function<std::optional<QUrl>(const QString&)> provider) {
        signOnLink_ = std::move(provider);
    }

    // The address after sign-on rewriting: own pages (not the sign-on page itself) become the session's
    // sign-on link; everything else stays.
    QUrl updateRequestWithSNSRedirect(const QUrl& url) const;
    // The title of the action sheet: the destination, cut to 128 characters and "...".
    QString actionTitle() const;

    bool canGoBack() const;
    bool canGoForward() const;
    platform::ui::WebView* webView() const { return web_; }
    WebErrorScreen* errorScreen() const { return errorScreen_; }

    void goBackInPage();
    void goForwardInPage();
    void stopOrReload();
    void showActions();

Q_SIGNALS:
    void openedExternally(const QUrl& url);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void attach();
    void detach();
    void updateUi();
    void relayout();
    bool accept(const QUrl& url, int kind);

    QUrl url_;
    QUrl destination_;
    QString html_;
    bool toolbarHidden_ = false;
    bool spinning_ = false;
    QStringList cookieNames_;
    QUrl cookieUrl_;
    QStringList ownDomains_;
    std::function<std::optional<QUrl>(const QString&)> signOnLink_;
    QPointer<platform::ui::WebView> web_;
    WebErrorScreen* errorScreen_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* stopReload_ = nullptr;
    QToolButton* action_ = nullptr;
    QList<QMetaObject::Connection> connections_;
};

} // namespace uikit
