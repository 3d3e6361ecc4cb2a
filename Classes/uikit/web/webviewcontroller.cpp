/*
 * Shows a web address or an HTML string in a web view above a toolbar, and keeps the title and the
 * buttons in step with the loading. The page can be chosen before the widgets exist: the setters
 * store it and loadView starts it, while later calls load at once. A null html_ means that an
 * address is shown, which also decides how reloading and the action sheet behave. Signals and the
 * navigation policy are connected when the screen appears and dropped once it has disappeared,
 * which stops the load too.
 */
#include "Classes/uikit/web/webviewcontroller.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/web/weberrorscreen.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/webview.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace uikit {

using platform::ui::WebView;

namespace {

class Toolbar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawStretched(p, rect(),
                      Artwork::image(QStringLiteral("jeans.searchbar.background.withoutGroups.png"),
                                     devicePixelRatioF()),
                      Artwork::stretchCaps(QStringLiteral("jeans.searchbar.background.withoutGroups.png")));
    }
};

QToolButton* toolButton(QWidget* parent, const QString& picture, const QString& name,
                        const QString& objectName) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(Artwork::image(picture, 2)));
    b->setIcon(icon);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; color: white; }"
                                    "QToolButton:disabled { opacity: 0.4; }"));
    return b;
}

} // namespace

WebViewController::WebViewController(QWidget* parent) : Screen(parent) {
    setHidesTabBar(true);
    setObjectName(QStringLiteral("webViewController"));
}

// Cookies are matched against those present for cookieUrl_ and deleted under the spelling found
// there, not the one asked for. With no names or an invalid address nothing is touched.
WebViewController::~WebViewController() {
    if (!cookieNames_.isEmpty() && cookieUrl_.isValid()) {
        // Case does not matter for the names: some servers set "MPOP", others "Mpop".
        QStringList doomed;
        for (const QString& present : WebView::cookieNames(cookieUrl_)) {
            for (const QString& name : cookieNames_) {
                if (present.compare(name, Qt::CaseInsensitive) == 0) {
                    doomed.append(present);
                }
            }
        }
        if (!doomed.isEmpty()) {
            WebView::deleteCookies(cookieUrl_, doomed);
        }
    }
}

void WebViewController::setCookiesToRemove(const QStringList& names, const QUrl& url) {
    cookieNames_ = names;
    cookieUrl_ = url;
}

// Gives the address back unchanged without a provider, for schemes other than http and https, for
// foreign hosts and when the provider has no link. The sign-on page is left alone too, since
// rewriting it would send sign-on through itself.
QUrl WebViewController::updateRequestWithSNSRedirect(const QUrl& url) const {
    if (!signOnLink_) {
        return url;
    }
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return url;
    }
    bool own = false;
    for (const QString& domain : ownDomains_) {
        own = own || url.host().endsWith(u'.' + domain, Qt::CaseInsensitive);
    }
    if (!own || url.path().endsWith(QLatin1String("_cqr/login/login.psp"))) {
        return url;
    }
    return signOnLink_(url.toString(QUrl::FullyEncoded)).value_or(url);
}

QString WebViewController::actionTitle() const {
    const QString text = destination().toString(QUrl::FullyEncoded);
    // An address of 200 characters gives a title of 131: the first 128 and the three dots.
    return text.size() > kActionTitleLength ? text.left(kActionTitleLength) + QStringLiteral("...") : text;
}

// Clearing html_ makes it null again and so switches the screen back to showing an address. A
// destination set earlier stays in force. An invalid address is stored, but the page on show is
// left as it is.
void WebViewController::setUrl(const QUrl& url) {
    url_ = url;
    html_.clear();
    if (web_ && url.isValid()) {
        web_->stop();
        web_->load(updateRequestWithSNSRedirect(url));
    }
}

// An empty string that is not null counts as a page and is loaded; a null one only ends the HTML
// mode and leaves the view's content alone. url_ is kept in both cases.
void WebViewController::setHtml(const QString& html) {
    html_ = html;
    if (web_ && !html.isNull()) {
        web_->stop();
        web_->setHtml(html);
    }
}

void WebViewController::setToolbarHidden(bool hidden) {
    toolbarHidden_ = hidden;
    if (toolbar_) {
        toolbar_->setVisible(!hidden);
        relayout();
    }
}

void WebViewController::loadView() {
    web_ = new WebView(this);
    web_->setObjectName(QStringLiteral("webView"));
    errorScreen_ = new WebErrorScreen(web_);
    // This connection is not among connections_, so it outlives detach, unlike the ones made in
    // attach.
    connect(errorScreen_, &WebErrorScreen::shown, this, [this](const QString& title) {
        setTitle(title);
        updateUi();
    });
    toolbar_ = new Toolbar(this);
    toolbar_->setObjectName(QStringLiteral("webToolbar"));
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(20, 0, 20, 0);
    back_ = toolButton(toolbar_, QStringLiteral("page_arrow_left.png"), loc(QStringLiteral("Back")),
                       QStringLiteral("webBack"));
    forward_ = toolButton(toolbar_, QStringLiteral("page_arrow_right.png"), loc(QStringLiteral("Forward")),
                          QStringLiteral("webForward"));
    stopReload_ = toolButton(toolbar_, QStringLiteral("web_reload"), loc(QStringLiteral("Reload")),
                             QStringLiteral("webReload"));
    action_ = toolButton(toolbar_, QStringLiteral("jeans.side.png"), loc(QStringLiteral("View in Safari")),
                         QStringLiteral("webAction"));
    for (QToolButton* b : {back_, forward_, stopReload_, action_}) {
        row->addWidget(b);
        // A stretch after each button but the last spreads the row evenly from edge to edge.
        if (b != action_) {
            row->addStretch();
        }
    }
    connect(back_, &QToolButton::clicked, this, &WebViewController::goBackInPage);
    connect(forward_, &QToolButton::clicked, this, &WebViewController::goForwardInPage);
    connect(stopReload_, &QToolButton::clicked, this, &WebViewController::stopOrReload);
    connect(action_, &QToolButton::clicked, this, &WebViewController::showActions);
    toolbar_->setVisible(!toolbarHidden_);
    // Must come before the first load, so that the policy and the signal handlers already see it.
    attach();
    if (!html_.isNull()) {
        web_->setHtml(html_);
    } else if (url_.isValid()) {
        web_->load(updateRequestWithSNSRedirect(url_));
    }
    relayout();
    updateUi();
}

// The web view's policy: false refuses the navigation. The order matters, because a close request
// has to be answered before the check of allowed addresses, and that check before anything is
// rewritten.
bool WebViewController::accept(const QUrl& url, int kind) {
    if (WebView::isCloseRequest(url)) {
        return false; // the view reports closeRequested
    }
    if (!WebView::isAllowedUrl(url)) {
        return false;
    }
    // Only clicked links are rewritten here; addresses given to setUrl were rewritten before they
    // were loaded. The click itself is refused, as the signed address is loaded in its place.
    if (kind == static_cast<int>(WebView::NavigationKind::LinkClicked)) {
        const QUrl rewritten = updateRequestWithSNSRedirect(url);
        if (rewritten != url) {
            web_->load(rewritten);
            return false;
        }
    }
    return true;
}

// Signals and the navigation policy are attached whenever the screen comes back, so a page that was
// left once keeps working when the user returns to it.
void WebViewController::attach() {
    // A filled connections_ is the mark of being attached. It keeps loadView and viewWillAppear
    // from connecting twice when both run before the screen is left.
    if (!web_ || !connections_.isEmpty()) {
        return;
    }
    web_->setNavigationPolicy(
        [this](const QUrl& url, WebView::NavigationKind kind) { return accept(url, int(kind)); });
    connections_ << connect(web_, &WebView::titleChanged, this, [this](const QString& title) {
        // A blank title from the page would wipe the bar, so the one before it stays.
        if (!title.trimmed().isEmpty()) {
            setTitle(title);
        }
    });
    connections_ << connect(web_, &WebView::loadStarted, this, [this] {
        // A second start before the load has finished keeps the title that is already there
        // instead of falling back to the loading text.
        if (!spinning_) {
            setTitle(loc(QStringLiteral("WebViewControllerLoading")));
        }
        spinning_ = true;
        updateUi();
    });
    connections_ << connect(web_, &WebView::loadFinished, this, [this](bool ok) {
        spinning_ = false;
        // A page that could not be loaded is titled by the error screen that stands in for it.
        if (ok && !web_->title().trimmed().isEmpty()) {
            setTitle(web_->title());
        }
        updateUi();
    });
    connections_ << connect(web_, &WebView::urlChanged, this, [this](const QUrl&) { updateUi(); });
    connections_ << connect(web_, &WebView::closeRequested, this, [this] {
        if (platform::ui::NavigationStack* stack = navigationStack()) {
            // Screens lying above this one go first, without animation; then this screen itself is
            // on top and is popped with one.
            stack->popTo(this, false);
            stack->pop(true);
        }
    });
}

// Disconnecting before the stop keeps the signals of the broken off load from changing the title
// or the buttons of a screen that is gone. The policy is cleared because it holds this controller.
// Emptying connections_ lets attach connect again.
void WebViewController::detach() {
    for (const auto& c : connections_) {
        disconnect(c);
    }
    connections_.clear();
    if (web_) {
        web_->setNavigationPolicy({});
        web_->stop();
    }
}

void WebViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    attach();
    setToolbarHidden(toolbarHidden_);
    updateUi();
}

void WebViewController::viewDidDisappear(bool animated) {
    Screen::viewDidDisappear(animated);
    detach();
}

bool WebViewController::canGoBack() const {
    return web_ && web_->canGoBack();
}

bool WebViewController::canGoForward() const {
    return web_ && web_->canGoForward();
}

void WebViewController::goBackInPage() {
    if (web_) {
        web_->back();
    }
    updateUi();
}

void WebViewController::goForwardInPage() {
    if (web_) {
        web_->forward();
    }
    updateUi();
}

// The cases are tried in order: a failed page, a running load, an HTML page, an address. updateUi
// picks the button's picture by the same isLoading, so the two have to agree.
void WebViewController::stopOrReload() {
    if (!web_) {
        return;
    }
    if (errorScreen_ && errorScreen_->isShowing()) {
        // The error screen stands in for a page that failed: try that page again.
        errorScreen_->retry();
    } else if (web_->isLoading()) {
        web_->stop();
    } else if (!html_.isNull()) {
        // html_ stays set when the user follows a link out of the HTML page, so this returns to
        // that page rather than reloading the linked one.
        web_->setHtml(html_);
    } else {
        web_->reload();
    }
    updateUi();
}

void WebViewController::showActions() {
    // An HTML page has no address that could be opened outside; updateUi disables the button on
    // the same condition.
    if (destination().isEmpty() || !html_.isNull()) {
        return;
    }
    auto* sheet = new platform::ui::ActionSheet(actionTitle());
    sheet->addButton(loc(QStringLiteral("View in Safari")));
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    // Copied, so that a change of address while the sheet is open does not alter what gets opened.
    const QUrl target = destination();
    connect(sheet, &platform::ui::Popup::clicked, this, [this, target](int index) {
        // Index 0 is the button added first, so a new button must go after it or this test has to
        // change.
        if (index == 0) {
            // The address the user asked for, never the signed one.
            URLDisptacher::sharedDispatcher().dispatchURL(target, true, true);
            Q_EMIT openedExternally(target);
        }
    });
    sheet->show();
}

void WebViewController::updateUi() {
    // The buttons are made in loadView; calls before that have nothing to update.
    if (!back_) {
        return;
    }
    back_->setEnabled(canGoBack());
    forward_->setEnabled(canGoForward());
    const bool loading = web_ && web_->isLoading();
    const QString picture = loading ? QStringLiteral("jeans.cancel.png") : QStringLiteral("web_reload");
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(Artwork::image(picture, 2)));
    stopReload_->setIcon(icon);
    stopReload_->setAccessibleName(loading ? loc(QStringLiteral("Stop")) : loc(QStringLiteral("Reload")));
    action_->setEnabled(html_.isNull() && !destination().isEmpty());
}

void WebViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    relayout();
}

void WebViewController::relayout() {
    if (!web_) {
        return;
    }
    const int bar = toolbarHidden_ ? 0 : kToolbarHeight;
    // With the toolbar, a screen 480 high leaves 441 for the page; hidden, the page gets all 480.
    // The toolbar is placed in both cases, so it is in position when shown again.
    web_->setGeometry(0, 0, width(), height() - bar);
    toolbar_->setGeometry(0, height() - kToolbarHeight, width(), kToolbarHeight);
}

} // namespace uikit
