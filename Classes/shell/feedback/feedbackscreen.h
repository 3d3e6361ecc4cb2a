// The feedback form: a message, a contact address and optionally one picture, posted as one multipart
// request to the configured support address (https, or http to this machine only) with a line of
// device and account facts. While it is sent a progress panel with a cancel mark covers the form and
// Send is off; an answer of 2xx closes the screen, anything else returns to editing. Main thread only.
#pragma once

#include "platform/ui/screen.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <functional>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace platform::ui {
class BarItem;
}
namespace uikit {
class MCAnimatedProgressBar;
}

namespace shell {

class KVFeedbackViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    struct Hooks {
        std::function<QStringList()> logins; // the accounts' logins, in list order
        QUrl url;                            // where the form goes
        QString deviceModel;
        QString systemVersion;
    };
    // The accounts of the bridge and "[app] feedback" of the configuration.
    static Hooks appHooks();
    explicit KVFeedbackViewController(Hooks hooks = appHooks());
    ~KVFeedbackViewController() override;

    // The picture to attach (from the file chooser); a null image removes it.
    void sendSelectedPhoto(const QImage& image);
    void removeScreenshot();
    bool hasScreenshot() const { return !screenshot_.isNull(); }
    void sendFeedback();
    bool isSending() const { return !reply_.isNull(); }
    bool isSendEnabled() const { return sendEnabled_; }
    QString placeholder() const;

Q_SIGNALS:
    // Each answer: the HTTP status (0 without one).
    void feedbackFinished(int status);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSendEnabled();
    void setSending(bool sending);
    void openImagePicker();
    void finished();
    void cancel();
    void layoutCover();

    Hooks hooks_;
    QLineEdit* email_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QWidget* preview_ = nullptr;
    QLabel* previewImage_ = nullptr;
    QLabel* previewSize_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* panel_ = nullptr;
    uikit::MCAnimatedProgressBar* bar_ = nullptr;
    QWidget* cover_ = nullptr;
    platform::ui::BarItem* sendItem_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QImage screenshot_;
    bool sendEnabled_ = false;
};

} // namespace shell
