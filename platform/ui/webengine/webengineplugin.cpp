/*
 * Implements the web engine interface on Qt WebEngine: one profile for the plugin, made on first
 * use, and a new page object for every createPage() call. Navigation and resource requests go to
 * the page's listener, whose answer lets them through or stops them, and the end of a load reaches
 * it as a LoadResult. Cookies live in the profile's store, which reports changes by signal, so a
 * local list mirrors it to answer queries at once. The constructor sets the environment, the
 * graphics API and the custom scheme, so it has to run before the engine starts.
 */
#include "platform/ui/webengine/webengineplugin.h"

#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <unistd.h>

namespace platform::ui::engine {

namespace {

NavigationKind kindOf(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return NavigationKind::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped:
        return NavigationKind::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return NavigationKind::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return NavigationKind::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return NavigationKind::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
        return NavigationKind::Redirect;
    // Also catches navigation types that Qt may add later.
    default:
        return NavigationKind::Other;
    }
}

// The engine's network error codes that the app tells apart.
constexpr int kErrAborted = -3;
constexpr int kErrTimedOut = -7;
constexpr int kErrConnectionTimedOut = -118;

// The result starts out as ok, and only stopped and failed loads change it. The started status
// gets ok as well, but the loadingChanged handler filters it out before calling this.
LoadResult resultOf(const QWebEngineLoadingInfo& info) {
    LoadResult r;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return r;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        r.ok = false;
        r.error = LoadError::Stopped;
        return r;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    r.ok = false;
    const int code = info.errorCode();
    // The order of the tests matters. In the HTTP domain the code is a status, so 404 gives
    // HttpStatus with httpStatus 404 and must not be compared with network codes. The timeouts
    // come before the domain test because -118 belongs to the connection errors and would
    // otherwise end as NoConnection.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        r.error = LoadError::HttpStatus;
        r.httpStatus = code;
    } else if (code == kErrAborted) {
        r.error = LoadError::Stopped;
    } else if (code == kErrTimedOut || code == kErrConnectionTimedOut) {
        r.error = LoadError::TimedOut;
    } else if (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain ||
               info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain) {
        r.error = LoadError::NoConnection;
    } else {
        r.error = LoadError::Other;
    }
    return r;
}

// Puts every request of a page except the main frame's own to the listener. The listener is a
// plain pointer and must outlive the page.
class Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    Interceptor(QObject* parent, PageListener* listener)
        : QWebEngineUrlRequestInterceptor(parent), listener_(listener) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        // Asking here too would put the same main-frame navigation to the listener a second time,
        // and to the wrong question.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
            return; // decided by acceptNavigationRequest
        }
        if (!listener_->pageAcceptResource(info.requestUrl())) {
            info.block(true);
        }
    }

private:
    PageListener* listener_;
};

class EnginePage : public QWebEnginePage {
public:
    EnginePage(QWebEngineProfile* profile, QObject* parent, PageListener* listener)
        : QWebEnginePage(profile, parent), listener_(listener) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // A frame inside the page counts as a resource, not as a navigation. Its URL can reach
        // pageAcceptResource() both here and through the Interceptor; one refusal is enough to
        // stop it, so the listener should give the same answer each time.
        if (!isMainFrame) {
            return listener_->pageAcceptResource(url);
        }
        return listener_->pageAcceptNavigation(url, kindOf(type));
    }
    // New windows open in the same page, as a phone browser would.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }

private:
    PageListener* listener_;
};

// The parent widget owns the view, the view owns the page and the page owns its interceptor.
// Deleting the view therefore frees all of them and ends the signal connections, which have the
// view as their context.
class EnginePageImpl : public Page {
public:
    EnginePageImpl(QWebEngineProfile* profile, QWidget* parent, PageListener* listener)
        : listener_(listener) {
        view_ = new QWebEngineView(parent);
        page_ = new EnginePage(profile, view_, listener);
        page_->setUrlRequestInterceptor(new Interceptor(page_, listener));
        QWebEngineSettings* s = page_->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // A page that cannot be loaded is told to the owner, which shows its own screen for it.
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        // Other schemes (tel:, mailto:, custom handlers) never go from a page to the system.
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        view_->setPage(page_);
        QObject::connect(page_, &QWebEnginePage::titleChanged, view_,
                         [listener](const QString& t) { listener->pageTitleChanged(t); });
        QObject::connect(page_, &QWebEnginePage::urlChanged, view_,
                         [listener](const QUrl& u) { listener->pageUrlChanged(u); });
        QObject::connect(page_, &QWebEnginePage::loadStarted, view_, [this] {
            // Set before the listener is told, so that isLoading() already answers true inside the
            // callback; the end of a load clears it in the same order.
            loading_ = true;
            listener_->pageLoadStarted();
        });
        // The end of a load, with why it failed.
        QObject::connect(page_, &QWebEnginePage::loadingChanged, view_,
                         [this](const QWebEngineLoadingInfo& info) {
                             // loadingChanged also fires at the start of a load, which the
                             // loadStarted handler has already reported.
                             if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                                 return;
                             }
                             loading_ = false;
                             listener_->pageLoadFinished(resultOf(info));
                         });
    }
    // If the parent went first, the QPointer is null by now and the delete does nothing.
    ~EnginePageImpl() override { delete view_.data(); }

    QWidget* widget() override { return view_; }
    void load(const QUrl& url) override {
        // Scripts share one setting with setHtml(), which turns them off, so a load after it has
        // to turn them on again.
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        page_->load(url);
    }
    void setHtml(const QString& html) override {
        // Server HTML runs no script; its links still work.
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        // With about:blank as the base, relative links in the HTML have no server address to
        // resolve against; links need full URLs. Scripts stay off for pages reached through those
        // links, until load() or setScriptsEnabled() changes the setting.
        page_->setHtml(html, QUrl(QStringLiteral("about:blank")));
    }
    QUrl url() const override { return page_->url(); }
    QString title() const override { return page_->title(); }
    bool canGoBack() const override { return page_->action(QWebEnginePage::Back)->isEnabled(); }
    bool canGoForward() const override { return page_->action(QWebEnginePage::Forward)->isEnabled(); }
    bool isLoading() const override { return loading_; }
    void back() override { page_->triggerAction(QWebEnginePage::Back); }
    void forward() override { page_->triggerAction(QWebEnginePage::Forward); }
    void reload() override { page_->triggerAction(QWebEnginePage::Reload); }
    void stop() override { page_->triggerAction(QWebEnginePage::Stop); }
    // Desktop pages lay themselves out for the window; nothing to scale.
    void setZoomToFit(bool fit) override { Q_UNUSED(fit); }
    void setScriptsEnabled(bool enabled) override {
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
    }
    // Runs in a world apart from the page's own scripts: both see the same document, but not each
    // other's variables. The answer comes later, as text: 42 arrives as "42", while an object or
    // undefined arrives as an empty string. An empty `done` is allowed.
    void runScript(const QString& script, std::function<void(const QString&)> done) override {
        page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [done](const QVariant& v) {
            if (done) {
                done(v.toString());
            }
        });
    }

private:
    PageListener* listener_;
    QPointer<QWebEngineView> view_;
    // Owned by the view and not cleared with it, so the methods that use it need the view to be
    // alive.
    QWebEnginePage* page_ = nullptr;
    bool loading_ = false;
};

// Pages ask the app to close them with "application:closeWindow". Known to the engine, the scheme
// reaches the navigation check, which refuses it and tells the owner; a request that still gets here
// is denied.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

constexpr char kAppScheme[] = "application";

// Name, domain and path identify a cookie; the value is left out so that a new value replaces the
// old entry.
bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

bool domainMatches(const QString& cookieDomain, const QString& host) {
    if (cookieDomain.isEmpty()) {
        return true;
    }
    QString d = cookieDomain.startsWith(QLatin1Char('.')) ? cookieDomain.mid(1) : cookieDomain;
    return host.compare(d, Qt::CaseInsensitive) == 0 ||
           host.endsWith(QLatin1Char('.') + d, Qt::CaseInsensitive);
}

} // namespace

WebEnginePlugin::WebEnginePlugin() {
    // The engine's sandbox refuses to start as root; the pages still run in their own processes.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Without OpenGL (no driver, a remote display, or Qt told to use none) the pages are drawn in
    // software: Qt Quick's software renderer and the engine's own software compositing. The app made
    // the shared context just before loading this module; it is invalid when OpenGL is not there.
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        // Flags already set by the user are kept: "--foo" becomes "--foo --disable-gpu", and a
        // flag that is already there is not added twice.
        if (!flags.contains("--disable-gpu")) {
            flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
    }
    // Registered before any engine object exists, as the engine requires.
    QWebEngineUrlScheme scheme(kAppScheme);
    // Path syntax suits addresses without a host, such as "application:closeWindow".
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

WebEnginePlugin::~WebEnginePlugin() = default;

QWebEngineProfile* WebEnginePlugin::profile() {
    if (profile_) {
        return profile_;
    }
    // Made without a storage name, the profile is off the record: cache and cookies stay in memory
    // and end with it.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(profile_));
    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) {
        // A changed cookie is reported as added again, so its old entry goes first and the list
        // keeps one per identity.
        cookies_.removeIf([&c](const QNetworkCookie& k) { return sameCookie(k, c); });
        cookies_.append(c);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& c) {
        cookies_.removeIf([&c](const QNetworkCookie& k) { return sameCookie(k, c); });
    });
    // Called after both connections, because the cookies it loads are reported through
    // cookieAdded.
    store->loadAllCookies();
    return profile_;
}

// The caller owns the page and must delete it before the plugin goes, since Qt needs a profile to
// outlive its pages.
Page* WebEnginePlugin::createPage(QWidget* parent, PageListener* listener) {
    return new EnginePageImpl(profile(), parent, listener);
}

void WebEnginePlugin::setCookie(const QUrl& url, const QString& name, const QString& value) {
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setDomain(url.host());
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(url.scheme() == QLatin1String("https"));
    profile()->cookieStore()->setCookie(cookie, url);
    // The store works asynchronously; updating the list here lets cookieNames() show the cookie at
    // once.
    cookies_.removeIf([&cookie](const QNetworkCookie& k) { return sameCookie(k, cookie); });
    cookies_.append(cookie);
}

void WebEnginePlugin::deleteCookies(const QUrl& url, const QStringList& names) {
    QWebEngineCookieStore* store = profile()->cookieStore();
    // A copy, because the loop removes entries from cookies_ while `c` still refers to the element
    // being handled.
    const QList<QNetworkCookie> known = cookies_;
    for (const QNetworkCookie& c : known) {
        if (!domainMatches(c.domain(), url.host())) {
            continue;
        }
        const QString name = QString::fromUtf8(c.name());
        const bool listed = std::any_of(names.begin(), names.end(), [&name](const QString& n) {
            return n.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (listed) {
            store->deleteCookie(c, url);
            // Removed without waiting for the store's signal, which then finds nothing left to
            // remove.
            cookies_.removeIf([&c](const QNetworkCookie& k) { return sameCookie(k, c); });
        }
    }
}

// Does not create the profile, so the list is empty until something else has. A name appears once
// per matching cookie, so cookies that differ only in path or domain repeat it.
QStringList WebEnginePlugin::cookieNames(const QUrl& url) const {
    QStringList names;
    for (const QNetworkCookie& c : cookies_) {
        if (domainMatches(c.domain(), url.host())) {
            names.append(QString::fromUtf8(c.name()));
        }
    }
    return names;
}

} // namespace platform::ui::engine
