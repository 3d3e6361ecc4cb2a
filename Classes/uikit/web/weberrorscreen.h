// What a web view shows when its page could not be loaded: a screen of our own over the view, saying in
// the app's words what went wrong and offering to try the page again. The engine shows nothing of its
// own for a failed page. Main thread only.
#pragma once

#include "platform/ui/webview.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;

namespace uikit {

class StyledButton;

class WebErrorScreen : public QWidget {
    Q_OBJECT
public:
    // Covers `web` whenever one of its pages fails, until the next page begins to load.
    explicit WebErrorScreen(platform::ui::WebView* web);

    // The heading and the explanation for a failure of `url`.
    static QString titleFor(platform::ui::WebView::LoadError error);
    static QString messageFor(const QUrl& url, platform::ui::WebView::LoadError error, int httpStatus);

    bool isShowing() const { return !failedUrl_.isEmpty(); }
    QUrl failedUrl() const { return failedUrl_; }
    QString title() const;
    QString message() const;
    StyledButton* retryButton() const { return retry_; }

    // Loads the failed page again.
    void retry();

Q_SIGNALS:
    // The screen came up, with its heading.
    void shown(const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFailure(const QUrl& url, platform::ui::WebView::LoadError error, int httpStatus);
    void dismiss();
    void relayout();

    QPointer<platform::ui::WebView> web_;
    QUrl failedUrl_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    StyledButton* retry_ = nullptr;
};

} // namespace uikit
