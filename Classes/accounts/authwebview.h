// A web page of the networks' sites shown over the current screen: it slides down from the top over a
// dimmed window and slides back up when the user closes it (its close button or Esc). The window
// keeps its orientation while the page is shown. The page is only shown: nothing is read from it.
// Main thread.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace platform::ui {
class WebView;
class Window;
} // namespace platform::ui

namespace accounts {

class AuthWebViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 500;

    // Creates, places and slides in a page over `window` (the current one when null).
    static AuthWebViewController* presentModalWithUrlString(const QString& url,
                                                            platform::ui::Window* window = nullptr);
    explicit AuthWebViewController(const QString& url, QWidget* parent = nullptr);

    QUrl url() const { return url_; }
    QWidget* page() const { return page_; }
    platform::ui::WebView* webView() const { return webView_; }
    bool isLockingRotation() const { return locking_; }
    // Slides a presented page out and disposes of it.
    static void hideController(AuthWebViewController* controller);
    void onBack() { hideController(this); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void present(platform::ui::Window* window);
    void loadPage();

    QUrl url_;
    QWidget* page_ = nullptr;
    platform::ui::WebView* webView_ = nullptr;
    qreal dim_ = 0;
    bool locking_ = false;
    bool hiding_ = false;
};

} // namespace accounts
