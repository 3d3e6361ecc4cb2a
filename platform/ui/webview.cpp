#include "platform/ui/webview.h"

#include "platform/services/appmodules.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QSurfaceFormat>

// Exported by Qt GUI (its own application object uses it), declared only in a private header.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

#include <QRegularExpression>

namespace platform::ui {

namespace {

struct EngineModule {
    bool tried = false;
    engine::Engine* engine = nullptr;
    QString error;
};

EngineModule& module() {
    static EngineModule m;
    return m;
}

// The engine draws through OpenGL contexts shared with one application-wide context. Qt makes that
// context while the application object is built when asked to beforehand, but making it starts the
// OpenGL driver, which costs a window that never shows a page tens of megabytes and a good part of its
// start. So the context is made here, the same way, just before the engine loads. It stays for the
// life of the process: the engine's own shutdown, at the end of the application object, still uses it.
void ensureShareContext() {
    if (QOpenGLContext::globalShareContext() ||
        !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return;
    }
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

engine::Engine* loadEngine() {
    EngineModule& m = module();
    if (m.tried) {
        return m.engine;
    }
    m.tried = true;
    ensureShareContext();
    QObject* root = services::loadAppModule(QStringLiteral("tivra_webview.so"), &m.error);
    if (auto* e = qobject_cast<engine::Engine*>(root)) {
        m.engine = e;
        return e;
    }
    if (root) {
        m.error = QStringLiteral("tivra_webview.so is not the web engine module");
    }
    return nullptr;
}

} // namespace

void WebView::prepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

WebView::WebView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("webView"));
    setFocusPolicy(Qt::StrongFocus);
    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(kLoadTimeLimitMs);
    connect(&loadTimer_, &QTimer::timeout, this, [this] {
        if (page_ && page_->isLoading()) {
            timedOut_ = true;
            page_->stop();
        }
    });
}

WebView::~WebView() {
    page_.reset();
}

bool WebView::isEngineAvailable() {
    return loadEngine() != nullptr;
}

bool WebView::isEngineLoaded() {
    return module().engine != nullptr;
}

QString WebView::engineError() {
    return module().error;
}

bool WebView::isAllowedUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool WebView::isCloseRequest(const QUrl& url) {
    return url.scheme().compare(QLatin1String("application"), Qt::CaseInsensitive) == 0 &&
           url.path() == QLatin1String("closeWindow");
}

engine::Page* WebView::page() {
    if (page_) {
        return page_.get();
    }
    engine::Engine* e = loadEngine();
    if (!e) {
        return nullptr;
    }
    page_.reset(e->createPage(this, this));
    if (QWidget* w = page_->widget()) {
        w->setGeometry(rect());
        w->show();
        setFocusProxy(w);
    }
    return page_.get();
}

bool WebView::load(const QUrl& url) {
    if (isCloseRequest(url)) {
        Q_EMIT closeRequested();
        return false;
    }
    if (!isAllowedUrl(url)) {
        Q_EMIT navigationRefused(url);
        return false;
    }
    engine::Page* p = page();
    if (!p) {
        return false;
    }
    htmlPending_ = false;
    asked_ = url;
    p->load(url);
    return true;
}

void WebView::setHtml(const QString& html) {
    if (engine::Page* p = page()) {
        htmlPending_ = true;
        asked_.clear();
        p->setHtml(html);
    }
}

QUrl WebView::url() const {
    return page_ ? page_->url() : QUrl();
}

QString WebView::shownTitle(const QString& title) {
    const QString trimmed = title.trimmed();
    const bool address = !trimmed.isEmpty() && !trimmed.contains(QRegularExpression(QStringLiteral("\\s"))) &&
                         (trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('?')));
    if (!address) {
        return title;
    }
    return QUrl::fromUserInput(trimmed).host();
}

QString WebView::title() const {
    return page_ ? shownTitle(page_->title()) : QString();
}

bool WebView::canGoBack() const {
    return page_ && page_->canGoBack();
}

bool WebView::canGoForward() const {
    return page_ && page_->canGoForward();
}

bool WebView::isLoading() const {
    return page_ && page_->isLoading();
}

void WebView::back() {
    if (page_) {
        page_->back();
    }
}

void WebView::forward() {
    if (page_) {
        page_->forward();
    }
}

void WebView::reload() {
    if (page_) {
        page_->reload();
    }
}

void WebView::stop() {
    if (page_) {
        page_->stop();
    }
}

void WebView::runScript(const QString& script, std::function<void(const QString&)> done) {
    if (page_) {
        page_->runScript(script, std::move(done));
    } else if (done) {
        done(QString());
    }
}

void WebView::setCookie(const QUrl& url, const QString& name, const QString& value) {
    if (engine::Engine* e = loadEngine()) {
        e->setCookie(url, name, value);
    }
}

void WebView::deleteCookies(const QUrl& url, const QStringList& names) {
    // Without a loaded engine there are no cookies to remove.
    if (engine::Engine* e = module().engine) {
        e->deleteCookies(url, names);
    }
}

QStringList WebView::cookieNames(const QUrl& url) {
    engine::Engine* e = module().engine;
    return e ? e->cookieNames(url) : QStringList();
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (page_ && page_->widget()) {
        page_->widget()->setGeometry(rect());
    }
}

void WebView::pageTitleChanged(const QString& title) {
    Q_EMIT titleChanged(shownTitle(title));
}

void WebView::pageUrlChanged(const QUrl& url) {
    Q_EMIT urlChanged(url);
}

void WebView::pageLoadStarted() {
    timedOut_ = false;
    loadTimer_.start();
    Q_EMIT loadStarted();
}

void WebView::pageLoadFinished(const engine::LoadResult& result) {
    LoadError error = result.error;
    // A stopped load may be reported after the next one began: that one keeps its time limit.
    if (error != LoadError::Stopped) {
        loadTimer_.stop();
    }
    if (timedOut_ && error == LoadError::Stopped) {
        error = LoadError::TimedOut;
    }
    timedOut_ = false;
    Q_EMIT loadFinished(result.ok);
    if (!result.ok && error != LoadError::Stopped && !asked_.isEmpty()) {
        Q_EMIT loadFailed(asked_, error, result.httpStatus);
    }
}

bool WebView::pageAcceptNavigation(const QUrl& url, NavigationKind kind) {
    if (isCloseRequest(url)) {
        Q_EMIT closeRequested();
        return false;
    }
    // The page given as a string arrives once as a data: address; after that, only the web.
    if (htmlPending_ && (url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about")) &&
        kind != NavigationKind::LinkClicked) {
        htmlPending_ = false;
        return true;
    }
    if (!isAllowedUrl(url)) {
        Q_EMIT navigationRefused(url);
        return false;
    }
    if (policy_ && !policy_(url, kind)) {
        return false;
    }
    // A redirect keeps the address the user went to.
    if (kind != NavigationKind::Redirect || asked_.isEmpty()) {
        asked_ = url;
    }
    // Leaving the string's page for the web: web pages run their scripts again.
    if (page_) {
        page_->setScriptsEnabled(true);
    }
    return true;
}

bool WebView::pageAcceptResource(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

} // namespace platform::ui
