// The contract between the app and the web engine module, which is loaded only when the first page
// is shown. Header only and free of moc, so the module links nothing of the app. Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtPlugin>
#include <functional>

class QWidget;

namespace platform::ui::engine {

enum class NavigationKind { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

// Why the main page of a load did not arrive.
enum class LoadError {
    None,
    Stopped,      // stopped before it finished
    NoConnection, // the host could not be found or reached, or refused or dropped the connection
    TimedOut,     // the host took too long to answer
    HttpStatus,   // the server answered with an error status (`httpStatus`)
    Other,        // a certificate, protocol or other failure
};

struct LoadResult {
    bool ok = true;
    LoadError error = LoadError::None;
    int httpStatus = 0;
};

// What a page tells its owner.
class PageListener {
public:
    virtual ~PageListener() = default;
    virtual void pageTitleChanged(const QString& title) = 0;
    virtual void pageUrlChanged(const QUrl& url) = 0;
    virtual void pageLoadStarted() = 0;
    virtual void pageLoadFinished(const LoadResult& result) = 0;
    // Asked before every navigation of the main frame; false refuses it.
    virtual bool pageAcceptNavigation(const QUrl& url, NavigationKind kind) = 0;
    // A sub-resource (image, script, frame) is about to load; false blocks it.
    virtual bool pageAcceptResource(const QUrl& url) = 0;
};

class Page {
public:
    virtual ~Page() = default;
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    // Shown with scripts off.
    virtual void setHtml(const QString& html) = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual void setZoomToFit(bool fit) = 0;
    // Scripts of the pages loaded from now on.
    virtual void setScriptsEnabled(bool enabled) = 0;
    virtual void runScript(const QString& script, std::function<void(const QString& result)> done) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // A page in `parent` reporting to `listener`, which outlives it.
    virtual Page* createPage(QWidget* parent, PageListener* listener) = 0;
    // The cookie store shared by every page and by the app's own requests.
    virtual void setCookie(const QUrl& url, const QString& name, const QString& value) = 0;
    // Removes the cookies of `url` whose names match one of `names`, ignoring case.
    virtual void deleteCookies(const QUrl& url, const QStringList& names) = 0;
    // Names of the cookies known for `url`, as far as the engine has reported them.
    virtual QStringList cookieNames(const QUrl& url) const = 0;
};

} // namespace platform::ui::engine

#define TIVRA_WEB_ENGINE_IID "org.tivra.WebEngine/3"
Q_DECLARE_INTERFACE(platform::ui::engine::Engine, TIVRA_WEB_ENGINE_IID)
