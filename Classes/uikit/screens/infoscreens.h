// Small screens and views shown as they are: the offline screen with its portrait and landscape places,
// the "No Connection" screen, the mail app promotion, the product feedback form screen and the feedback
// link, and a strip that shows a short message over the top of the window. Main thread only.
#pragma once

#include "platform/ui/screen.h"

#include <QImage>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace platform::ui {
class Window;
}

namespace uikit {

class FeedbackForm;
class StyledButton;

class OfflineViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit OfflineViewController(QWidget* parent = nullptr);
    void setLabelText(const QString& text);
    void setMessageText(const QString& text);
    void setImage(const QImage& image);
    bool usingLandscapeLayout() const { return landscape_; }
    // Switches to the landscape places once when the window turns wider than high, and back.
    void updateLayout();
    QRect imageFrame() const;

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* image_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* text_ = nullptr;
    QString labelText_, messageText_;
    QImage imageImage_;
    bool landscape_ = false;
};

class NoNetworkViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit NoNetworkViewController(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_;
};

class MailAppPromoView : public QWidget {
    Q_OBJECT
public:
    explicit MailAppPromoView(QWidget* parent = nullptr);
    StyledButton* downloadAppButton() const { return download_; }
    StyledButton* openButton() const { return open_; }
    StyledButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* title_;
    QLabel* details_;
    QLabel* suffix_;
    StyledButton* download_;
    StyledButton* open_;
    StyledButton* cancel_;
};

class FeedbackViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit FeedbackViewController(FeedbackForm* form, QWidget* parent = nullptr);
    QLineEdit* emailField() const { return email_; }
    QPlainTextEdit* commentField() const { return comments_; }
    void send();

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSend();
    FeedbackForm* form_;
    QLineEdit* email_ = nullptr;
    QPlainTextEdit* comments_ = nullptr;
    QLabel* version_ = nullptr;
};

// Opens the outside feedback form on the desktop, in the interface's language.
void openSendFeedbackView(
    const QString& formAddress = QStringLiteral("https://korvel.invalid/feedback?site_code=tivra&form_id=1"));

// A one-line message over the top of the window, fading out after 3.5 seconds unless kept.
class MessageStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHideAfterMs = 3500;
    explicit MessageStatusBar(platform::ui::Window* window);
    void showWithMessage(const QString& message, bool autoHide = true);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
    int generation_ = 0;
};

} // namespace uikit
