/*
 * Lays a page of its own over a web view whose last load failed, with a heading, an explanation
 * and a button that loads the page again. The web view drives it by signals: a failed load fills
 * in the texts and shows the screen, a started load hides it. failedUrl_ is both the address to
 * try again and the mark that the screen is up, so it is set and cleared together with the
 * visibility. The screen is a child of the web view and takes over its size.
 */
#include "Classes/uikit/web/weberrorscreen.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/style.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace uikit {

using platform::ui::Style;
using platform::ui::StyleColor;
using platform::ui::StyleFont;
using platform::ui::WebView;

namespace {

constexpr int kMargin = 24;
constexpr int kTop = 56;
constexpr int kGap = 12;
constexpr int kButtonGap = 24;
// Lines no longer than this read at a glance in a wide window.
constexpr int kTextWidth = 440;

// Plain text keeps a host name out of a web address from being read as markup. Word wrap is what
// lets heightForWidth in relayout give the height for the column's width.
QLabel* textLabel(QWidget* parent, const QString& objectName, StyleFont font, StyleColor color) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(Style::current().font(font));
    Style::setTextColor(label, Style::current().color(color));
    return label;
}

} // namespace

WebErrorScreen::WebErrorScreen(WebView* web) : QWidget(web), web_(web) {
    setObjectName(QStringLiteral("webErrorScreen"));
    title_ = textLabel(this, QStringLiteral("webErrorTitle"), StyleFont::AlertTitle, StyleColor::PrimaryText);
    message_ = textLabel(this, QStringLiteral("webErrorMessage"), StyleFont::AlertMessage,
                         StyleColor::SecondaryText);
    retry_ = new StyledButton(StyledButton::Blue | StyledButton::Big, loc(QStringLiteral("Try Again")), this);
    retry_->setObjectName(QStringLiteral("webErrorRetry"));
    retry_->setAccessibleName(retry_->text());
    retry_->setFocusPolicy(Qt::StrongFocus);
    connect(retry_, &QAbstractButton::clicked, this, &WebErrorScreen::retry);
    connect(web, &WebView::loadFailed, this, &WebErrorScreen::showFailure);
    connect(web, &WebView::loadStarted, this, &WebErrorScreen::dismiss);
    // Qt does not resize a child along with its parent, so the web view's own resize events are
    // watched.
    web->installEventFilter(this);
    // Without an explicit hide the child would come up together with the web view.
    hide();
}

QString WebErrorScreen::titleFor(WebView::LoadError error) {
    switch (error) {
    case WebView::LoadError::NoConnection:
        return loc(QStringLiteral("No Connection"));
    case WebView::LoadError::TimedOut:
        return loc(QStringLiteral("_web_error_timeout_title"));
    case WebView::LoadError::HttpStatus:
        return loc(QStringLiteral("_web_error_server_title"));
    default:
        return loc(QStringLiteral("_web_error_title"));
    }
}

QString WebErrorScreen::messageFor(const QUrl& url, WebView::LoadError error, int httpStatus) {
    // The host alone (the web view loads no address without one): the rest of an address can hold a
    // session's token.
    const QString place = url.host();
    switch (error) {
    case WebView::LoadError::NoConnection:
        return loc(QStringLiteral("_web_error_no_connection")).arg(place);
    case WebView::LoadError::TimedOut:
        return loc(QStringLiteral("_web_error_timeout")).arg(place);
    case WebView::LoadError::HttpStatus:
        // arg fills the lowest numbered marker that is left, so a translation has to give the host
        // the lower number and the status the higher one.
        return loc(QStringLiteral("_web_error_server")).arg(place).arg(httpStatus);
    default:
        return loc(QStringLiteral("_web_error_text")).arg(place);
    }
}

QString WebErrorScreen::title() const {
    return title_->text();
}

QString WebErrorScreen::message() const {
    return message_->text();
}

void WebErrorScreen::showFailure(const QUrl& url, WebView::LoadError error, int httpStatus) {
    failedUrl_ = url;
    title_->setText(titleFor(error));
    message_->setText(messageFor(url, error, httpStatus));
    // New texts can need other heights, so the labels are placed again even when the size has not
    // changed.
    relayout();
    show();
    raise();
    Q_EMIT shown(title_->text());
}

void WebErrorScreen::dismiss() {
    failedUrl_.clear();
    hide();
}

void WebErrorScreen::retry() {
    if (failedUrl_.isEmpty() || !web_) {
        return;
    }
    // dismiss clears failedUrl_, so the address is copied first.
    const QUrl again = failedUrl_;
    dismiss();
    web_->stop();
    web_->load(again);
}

bool WebErrorScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == web_ && event->type() == QEvent::Resize) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void WebErrorScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A plain child widget paints no background, and the page would show through without this
    // fill.
    p.fillRect(rect(), Style::current().color(StyleColor::WindowBackground));
}

void WebErrorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void WebErrorScreen::relayout() {
    if (web_ && geometry() != web_->rect()) {
        setGeometry(web_->rect());
        return; // laid out again by the resize
    }
    // A view 320 wide gives a column of 272 at x 24; one 800 wide is held to 440 at x 180. The
    // lower bound keeps a view narrower than both margins from giving a negative width.
    const int w = std::clamp(width() - 2 * kMargin, 0, kTextWidth);
    const int x = (width() - w) / 2;
    // The top margin shrinks in a low view: 30 at a height of 240, the full 56 from 448 up.
    int y = std::min(kTop, height() / 8);
    title_->setGeometry(x, y, w, title_->heightForWidth(w));
    y += title_->height() + kGap;
    message_->setGeometry(x, y, w, message_->heightForWidth(w));
    y += message_->height() + kButtonGap;
    const QSize button = retry_->sizeHint();
    const int bw = std::min(button.width(), w);
    retry_->setGeometry((width() - bw) / 2, y, bw, button.height());
}

} // namespace uikit
