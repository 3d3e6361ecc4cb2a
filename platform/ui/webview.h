// The in-app browser widget. The engine lives in a module loaded on first use, so a window that never
// shows a page never loads it. Pages reach http and https only: no local files, no other schemes;
// "application:closeWindow" asks the owner to close the page. HTML given as a string runs no script.
// Every page shares one cookie store. Main thread only.
#pragma once

#include "platform/ui/webengine/webengineinterface.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace platform::ui {

class WebView : public QWidget, private engine::PageListener {
    Q_OBJECT
public:
    using NavigationKind = engine::NavigationKind;
    using LoadError = engine::LoadError;
    // A page whose answer has not ended within this long is given up as timed out.
    static constexpr int kLoadTimeLimitMs = 30000;
    // Asked for every navigation that the safety rules let through; false refuses it.
    using NavigationPolicy = std::function<bool(const QUrl& url, NavigationKind kind)>;

    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // Has Qt make the engine's shared OpenGL context with the application object; call before that is
    // made. Optional: without it the context is made when the engine loads.
    static void prepareApplication();
    // Whether the engine could be loaded (it is loaded by the first call that needs it).
    static bool isEngineAvailable();
    static bool isEngineLoaded();
    // The engine's error when it could not be loaded.
    static QString engineError();

    // A page's title as it may be shown. A page without a title of its own is titled with its address,
    // whose query can hold a session's token: such a title shows the address's host alone.
    static QString shownTitle(const QString& title);

    // Loads `url`; refused (false) unless it is http or https.
    bool load(const QUrl& url);
    void setHtml(const QString& html);
    QUrl url() const;
    QString title() const;
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    void back();
    void forward();
    void reload();
    void stop();
    void runScript(const QString& script, std::function<void(const QString&)> done);

    void setNavigationPolicy(NavigationPolicy policy) { policy_ = std::move(policy); }
    void setLoadTimeLimit(int ms) { loadTimer_.setInterval(ms); }

    // The shared cookie store.
    static void setCookie(const QUrl& url, const QString& name, const QString& value);
    static void deleteCookies(const QUrl& url, const QStringList& names);
    static QStringList cookieNames(const QUrl& url);

    // The rules every page follows: true for http and https.
    static bool isAllowedUrl(const QUrl& url);
    // "application:closeWindow"
    static bool isCloseRequest(const QUrl& url);

Q_SIGNALS:
    void titleChanged(const QString& title);
    void urlChanged(const QUrl& url);
    void loadStarted();
    void loadFinished(bool ok);
    // A page of the web could not be loaded (not sent for a load that was stopped): `url` is the
    // address that was asked for, `httpStatus` the server's answer for LoadError::HttpStatus.
    void loadFailed(const QUrl& url, platform::ui::WebView::LoadError error, int httpStatus);
    void closeRequested();
    // A navigation that the rules refused (a scheme other than http or https).
    void navigationRefused(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void pageTitleChanged(const QString& title) override;
    void pageUrlChanged(const QUrl& url) override;
    void pageLoadStarted() override;
    void pageLoadFinished(const engine::LoadResult& result) override;
    bool pageAcceptNavigation(const QUrl& url, NavigationKind kind) override;
    bool pageAcceptResource(const QUrl& url) override;
    engine::Page* page();

    std::unique_ptr<engine::Page> page_;
    NavigationPolicy policy_;
    bool htmlPending_ = false;
    // The address of the load under way, empty for HTML given as a string.
    QUrl asked_;
    QTimer loadTimer_;
    bool timedOut_ = false;
};

} // namespace platform::ui
