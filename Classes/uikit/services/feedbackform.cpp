#include "Classes/uikit/services/feedbackform.h"

#include "qmlib/combaselib/net/qmhttprequest.h"

#include <QUrl>

namespace uikit {

struct FeedbackForm::Observer : QMHttpRequestObserver {
    FeedbackForm* form = nullptr;
    void requestFinished(QMHttpRequest* request, QByteArray) override {
        const int status = request->statusCode;
        request->destroy();
        form->sending_ = false;
        // Only a 200 means the service took the feedback; anything else leaves the form as it was.
        if (status == 200) {
            Q_EMIT form->closed(true);
        } else {
            Q_EMIT form->failed();
        }
    }
};

FeedbackForm::FeedbackForm(FeedbackConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), http_(std::make_unique<QMHttpRequestsManager>()),
      observer_(std::make_unique<Observer>()) {
    observer_->form = this;
}

FeedbackForm::~FeedbackForm() {
    http_.reset();
}

QByteArray FeedbackForm::postBody(const QString& email, const QString& comments) const {
    const QString from = email.trimmed().isEmpty() ? config_.genericSender : email.trimmed();
    const QString text =
        QStringLiteral(
            "%1\n\n---- Device Metrics ----\nDevice Model: %2\nOS Version: %3\nApplication: %4 (%5)")
            .arg(comments.trimmed(), config_.deviceModel, config_.osVersion, config_.application,
                 config_.version);
    const auto field = [](const QString& value) { return QUrl::toPercentEncoding(value); };
    return "partnerID=" + field(config_.productId) + "&from=" + field(from) + "&comments=" + field(text);
}

bool FeedbackForm::send(const QString& email, const QString& comments) {
    if (comments.trimmed().isEmpty()) {
        Q_EMIT closed(false);
        return true;
    }
    if (sending_ || config_.endpoint.isEmpty()) {
        return false;
    }
    QMHttpRequest* request = http_->createRequest();
    request->url = config_.endpoint;
    request->observer = observer_.get();
    request->addHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    sending_ = true;
    request->postData(postBody(email, comments));
    return true;
}

void FeedbackForm::cancel() {
    http_->cancelAll();
    sending_ = false;
    Q_EMIT closed(false);
}

} // namespace uikit
