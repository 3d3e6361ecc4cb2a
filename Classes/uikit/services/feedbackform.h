// The product feedback form: an e-mail address and comments, posted as a form to the feedback endpoint.
// Blank comments close the form without a request; a post counts as sent only with status 200, and a
// failed one keeps the form filled with Send enabled. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QMHttpRequestsManager;

namespace uikit {

struct FeedbackConfig {
    QString endpoint = QStringLiteral("https://korvel.invalid/portal/sendfeedback.do");
    QString productId = QStringLiteral("tivra-desktop");
    QString genericSender = QStringLiteral("feedback@korvel.invalid");
    QString deviceModel;
    QString osVersion;
    QString application = QStringLiteral("Tivra");
    QString version = QStringLiteral("0.1.0");
};

class FeedbackForm : public QObject {
    Q_OBJECT
public:
    explicit FeedbackForm(FeedbackConfig config = {}, QObject* parent = nullptr);
    ~FeedbackForm() override;

    // The body of the post: every field form-encoded.
    QByteArray postBody(const QString& email, const QString& comments) const;
    // Starts sending; false when a post is already running or the endpoint is empty.
    bool send(const QString& email, const QString& comments);
    void cancel();
    bool isSending() const { return sending_; }
    bool isSendEnabled() const { return !sending_; }

Q_SIGNALS:
    // The form is done: sent, or closed because there was nothing to send.
    void closed(bool sent);
    void failed();

private:
    struct Observer;
    FeedbackConfig config_;
    std::unique_ptr<QMHttpRequestsManager> http_;
    std::unique_ptr<Observer> observer_;
    bool sending_ = false;
};

} // namespace uikit
