/*
 * Lays a full-window overlay over a window: a white page, with a close bar above a web view,
 * slides in from the top while the overlay paints a growing dim behind it. The static entry point
 * builds the controller and passes it to present, which adds it to the window, holds the
 * orientation, starts both animations and loads the address. The close button and Esc both end in
 * hideController, which plays the movement backwards and then deletes the widget. The lock and
 * hiding flags tie these steps together: one frees the orientation, the other stops a second
 * close.
 */
#include "Classes/accounts/authwebview.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/web/weberrorscreen.h"
#include "platform/ui/animation.h"
#include "platform/ui/webview.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace accounts {

AuthWebViewController::AuthWebViewController(const QString& url, QWidget* parent)
    : QWidget(parent), url_(QUrl(url)) {
    setObjectName(QStringLiteral("authWebPage"));
    page_ = new QWidget(this);
    page_->setObjectName(QStringLiteral("authWebPageContent"));
    // A plain child widget does not paint its palette's window colour unless this is set; without
    // it the dim would show through wherever the page's children leave a gap.
    page_->setAutoFillBackground(true);
    QPalette palette = page_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page_->setPalette(palette);
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(page_);
    bar->setObjectName(QStringLiteral("authWebBar"));
    bar->setStyleSheet(QStringLiteral("#authWebBar { background: #224C78; }"));
    bar->setFixedHeight(40);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    barLayout->addStretch();
    auto* close = new QPushButton(uikit::loc(QStringLiteral("_auth_close")), bar);
    close->setObjectName(QStringLiteral("authWebClose"));
    close->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #3B6FA2; border: 1px solid #1b3d61; border-radius: 5px;"
        " padding: 4px 12px; font-weight: bold; }"));
    connect(close, &QPushButton::clicked, this, [this] { onBack(); });
    barLayout->addWidget(close);
    layout->addWidget(bar);
    webView_ = new platform::ui::WebView(page_);
    new uikit::WebErrorScreen(webView_);
    layout->addWidget(webView_, 1);
}

AuthWebViewController* AuthWebViewController::presentModalWithUrlString(const QString& url,
                                                                        platform::ui::Window* window) {
    if (!window) {
        window = platform::ui::Window::instance();
    }
    if (!window) {
        return nullptr;
    }
    auto* controller = new AuthWebViewController(url);
    controller->present(window);
    return controller;
}

void AuthWebViewController::present(platform::ui::Window* window) {
    if (QWidget* focus = window->focusWidget()) {
        focus->clearFocus();
    }
    window->addToLayer(this, platform::ui::Window::Layer::Panel, true);
    // The window keeps the orientation it has now until closing begins.
    const platform::ui::Orientation held = window->interfaceOrientation();
    locking_ = true;
    // The orientation policy may outlive the page, so it holds a guarded pointer: once the page is
    // gone or closing has begun, it accepts every orientation.
    QPointer<AuthWebViewController> guard(this);
    window->orientation()->addPolicy(
        [guard, held](platform::ui::Orientation o) { return !guard || !guard->locking_ || o == held; });
    window->pushEscapeHandler(this, [this] {
        onBack();
        return true;
    });
    show();
    raise();
    page_->setGeometry(0, -height(), width(), height());
    platform::ui::AnimationOptions options;
    options.durationMs = kDurationMs;
    platform::ui::Animator::frame(page_, QRect(0, 0, width(), height()), options);
    platform::ui::Animator::run(this, "dim", options, [this](qreal p) {
        // At p = 1 the dim is 0.7, which paintEvent turns into an alpha of int(255 * 0.7) = 178.
        dim_ = 0.7 * p;
        update();
    });
    loadPage();
}

void AuthWebViewController::loadPage() {
    // The web view refuses anything but http and https.
    webView_->load(url_);
}

void AuthWebViewController::hideController(AuthWebViewController* controller) {
    // A second click or Esc during the slide finds hiding_ set and does nothing, so the animations
    // start only once.
    if (!controller || controller->hiding_) {
        return;
    }
    controller->hiding_ = true;
    controller->locking_ = false;
    if (auto* window = qobject_cast<platform::ui::Window*>(controller->parentWidget())) {
        window->removeEscapeHandler(controller);
    }
    platform::ui::AnimationOptions options;
    options.durationMs = kDurationMs;
    // Fading starts from the dim reached so far: a page closed at 0.35 fades from 0.35, without
    // first jumping to 0.7.
    const qreal from = controller->dim_;
    platform::ui::Animator::run(controller, "dim", options, [controller, from](qreal p) {
        controller->dim_ = from * (1 - p);
        controller->update();
    });
    QRect to = controller->page_->geometry();
    to.moveTop(-controller->height());
    // The widget can be destroyed along with its window before the slide ends, so the end handler
    // checks the guard first.
    QPointer<AuthWebViewController> guard(controller);
    platform::ui::Animator::frame(controller->page_, to, options, [guard](bool) {
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
    });
}

void AuthWebViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * dim_)));
}

void AuthWebViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placing the page at its resting position during a slide would make it jump, and during
    // closing would bring it back into view.
    if (!hiding_ && !platform::ui::Animator::isAnimating(page_, "geometry")) {
        page_->setGeometry(0, 0, width(), height());
    }
}

} // namespace accounts
