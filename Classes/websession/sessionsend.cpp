// Messages handed to the session: locations (the one path the app uses), texts, typing and proposals.
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/notificationcenter.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVavSession)

namespace {

struct MessageHolder {
    MCMsgPtr message;
};

QVariant holdMessage(const MCMsgPtr& message) {
    return QVariant::fromValue(std::make_shared<MessageHolder>(MessageHolder{message}));
}

MCMsgPtr heldMessage(VavRequest* request) {
    const auto holder = request->userData().value<std::shared_ptr<MessageHolder>>();
    return holder ? holder->message : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(std::shared_ptr<MessageHolder>)

bool VavSession::sendLocation(const MCMsgPtr& message, const VavLocationSend& location) {
    if (!message || !location.hasCoordinates) {
        return false;
    }
    const QString locationId =
        location.reference.isEmpty()
            ? QString()
            : wimurl::urlencode(location.serviceProviderId + QLatin1Char(':') + location.reference);
    const QString url =
        apiBase() + QStringLiteral("im/sendIM?f=json&yavsid=") + wimurl::urlencode(sessionId_) +
        QStringLiteral("&r=") + QString::number(nextRequestId()) +
        QStringLiteral("&notifyDelivery=1&message=") +
        wimurl::urlencode(wimurl::encodeHTMLEntities(QStringLiteral(""))) + QStringLiteral("&t=") +
        wimurl::urlencode(location.peerUid) + QStringLiteral("&autoResponse=0&offlineIM=1") +
        QString::asprintf("&location=%f,%f&locationAccuracy=%d&locationCourse=%d", location.latitude,
                          location.longitude, int(location.horizontalAccuracy), int(location.course)) +
        QStringLiteral("&locationName=") +
        wimurl::urlencode(wimurl::encodeHTMLEntities(location.placeNameAddress)) +
        QStringLiteral("&locationId=") + locationId;
    if (!QUrl(url).isValid()) {
        return false;
    }
    issueForMessage(url, &VavSession::onVavEventSendLocationResponse, message);
    return true;
}

void VavSession::issueForMessage(const QString& url, Answer answer, const MCMsgPtr& message) {
    VavRequest* request = issue(url, answer, holdMessage(message));
    // The request ends half a second before the message's own time-out decides it.
    if (message && message->sendTimeout() != 0) {
        request->setTimeout(float(message->sendTimeout() - 0.5));
    }
}

void VavSession::logReply(VavRequest* request, const Error& error, const QString& function) {
    // Replies are logged without their bodies' secrets: the request is named by its path only.
    if (error) {
        qCInfo(lcVavSession).noquote()
            << function << request->description() << "failed:" << error->description;
    } else {
        qCInfo(lcVavSession).noquote() << function << request->description();
    }
}

void VavSession::onVavEventSendLocationResponse(VavRequest* request, const Error& error) {
    // A failed request is evaluated into its own reply (status 503), so the agent always hears one.
    const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventSendLocationResponse"), true,
                                  SignInHold::None, RawReply::Kept)
                           .reply;
    const MCMsgPtr message = heldMessage(request);
    if (!message) {
        return;
    }
    if (const std::shared_ptr<MCMsgAgent> agent = message->agent()) {
        agent->onVavMsgSent(message, reply.value_or(QVariantMap()));
    }
}

void VavSession::sendIM(const MCMsgPtr& message, const QString& peerUid, const QString& plainText) {
    const QString url = apiBase() + QStringLiteral("im/sendIM?f=json&yavsid=") + sessionId_ +
                        QStringLiteral("&notifyDelivery=1&r=") + QString::number(nextRequestId()) +
                        QStringLiteral("&message=") +
                        wimurl::urlencode(wimurl::encodeHTMLEntities(plainText)) + QStringLiteral("&t=") +
                        wimurl::urlencode(peerUid) + QStringLiteral("&autoResponse=0&offlineIM=1");
    issueForMessage(url, &VavSession::onVavEventIMMsgSentResponse, message);
}

bool VavSession::sendFileMessage(const MCMsgPtr& message, const QString& peerUid) {
    if (!message) {
        return false;
    }
    // The sender names the file when it can; otherwise the link text the message carries is sent as
    // the message, as a file link in an ordinary text is.
    const auto* source = dynamic_cast<const VavApiFileFormatSource*>(message->sender().get());
    const QString part =
        source ? source->getVavApiFileFormat()
        : message->text().isEmpty()
            ? QString()
            : QStringLiteral("message=") + wimurl::urlencode(wimurl::encodeHTMLEntities(message->text()));
    if (part.isEmpty()) {
        return false;
    }
    issueForMessage(
        apiBase() + QStringLiteral("im/sendIM?f=json&notifyDelivery=1&autoResponse=0&offlineIM=1&yavsid=") +
            wimurl::urlencode(sessionId_) + QStringLiteral("&r=") + QString::number(nextRequestId()) +
            QStringLiteral("&t=") + wimurl::urlencode(peerUid) + QLatin1Char('&') + part,
        &VavSession::onVavEventFileSentResponse, message);
    return true;
}

void VavSession::onVavEventFileSentResponse(VavRequest* request, const Error& error) {
    const auto answer = takeAnswer(request, error, QStringLiteral("onVavEventFileSentResponse"), true);
    const MCMsgPtr message = heldMessage(request);
    if (!message) {
        return;
    }
    if (const std::shared_ptr<MCMsgAgent> agent = message->agent()) {
        agent->onVavMsgSent(message, answer.map());
    }
}

void VavSession::onVavEventIMMsgSentResponse(VavRequest* request, const Error& error) {
    const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventIMMsgSentResponse"), true,
                                  SignInHold::None, RawReply::Kept)
                           .reply;
    const int status =
        reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusCode")).toInt() : 0;
    const int detail =
        reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusDetailCode")).toInt() : 0;
    checkForAuthenticationError(status, detail);
    if (isAuthenticationRequired_) {
        return;
    }
    const MCMsgPtr message = heldMessage(request);
    const int finalStatus =
        reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusCode")).toInt() : 0;
    if (finalStatus == 462) {
        resetSession();
        setConnectionState(1);
    } else if (finalStatus == 200) {
        totalMessagesSentSRP();
        const std::shared_ptr<Buddy> buddy = message ? message->peerBuddy() : nullptr;
        if (buddy && buddy->uid().contains(QLatin1String("facebook"))) {
            messagesSentFacebookSRP();
        }
    }
    if (message) {
        if (const std::shared_ptr<MCMsgAgent> agent = message->agent()) {
            agent->onVavMsgSent(message, reply.value_or(QVariantMap()));
        }
    }
}

void VavSession::sendInstantMessage(const QString& text, const QString& yavId, bool autoResponse,
                                    bool sendOffline) {
    const QString url = apiBase() + QStringLiteral("im/sendIM?f=json&yavsid=") + sessionId_ +
                        QStringLiteral("&notifyDelivery=1&r=") + QString::number(nextRequestId()) +
                        QStringLiteral("&message=") + wimurl::urlencode(wimurl::encodeHTMLEntities(text)) +
                        QStringLiteral("&t=") + wimurl::urlencode(yavId) + QStringLiteral("&autoResponse=") +
                        (autoResponse ? QStringLiteral("1") : QStringLiteral("0")) +
                        QStringLiteral("&offlineIM=") +
                        (sendOffline ? QStringLiteral("1") : QStringLiteral("0"));
    issue(url, &VavSession::onVavEventIMSentResponse,
          QVariantMap{{QStringLiteral("message"), text}, {QStringLiteral("yavId"), yavId}});
    platform::NotificationCenter::instance().post(kVavSendImEventNotification);
    totalMessagesSentSRP();
    if (yavId.contains(QLatin1String("facebook"))) {
        messagesSentFacebookSRP();
    }
}

void VavSession::onVavEventIMSentResponse(VavRequest* request, const Error& error) {
    const auto [reply, held] = takeAnswer(request, error, QStringLiteral("onVavEventIMSentResponse"), false,
                                          SignInHold::WhileDue, RawReply::Kept);
    if (held || !reply) {
        return;
    }
    if (wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusCode")).toInt() == 462) {
        resetSession();
        setConnectionState(1);
    }
    post(kVavImSentNotification,
         {{QStringLiteral("sendIMData"), request->userData()}, {QStringLiteral("serverResponse"), *reply}});
}

bool VavSession::sendTypingIndicationToUser(const QString& yavId, const QString& status) {
    const QString url = apiBase() + QStringLiteral("im/setTyping?f=json&yavsid=") + sessionId_ +
                        QStringLiteral("&r=") + QString::number(nextRequestId()) + QStringLiteral("&t=") +
                        wimurl::urlencode(yavId) + QStringLiteral("&typingStatus=") +
                        wimurl::urlencode(status);
    if (!QUrl(url).isValid()) {
        return false;
    }
    issue(url, &VavSession::onDropOnly);
    return true;
}

void VavSession::replyToProposal(const QVariantMap& event, const QString& response) {
    const auto at = [&event](const char* path) {
        return wimurl::urlencode(wimurl::valueForKeyPath(event, QString::fromLatin1(path)).toString());
    };
    const QString url =
        apiBase() + QStringLiteral("im/sendDataIM?f=json&k=") + devID_ + QStringLiteral("&a=") + authToken_ +
        QStringLiteral("&yavsid=") + sessionId_ + QStringLiteral("&r=") + QString::number(nextRequestId()) +
        QStringLiteral("&t=") + at("eventData.source.yavId") + QStringLiteral("&cap=") +
        at("eventData.dataCapability") + QStringLiteral("&type=") + wimurl::urlencode(response) +
        QStringLiteral("&data=x&cookie=") + at("eventData.cookie") + QStringLiteral("&sequenceNum=") +
        at("eventData.sequenceNum");
    issue(url, [this](VavRequest* request, const Error& error) {
        dropRequest(request);
        if (!error && !request->data().isEmpty()) {
            logReply(request, error, QStringLiteral("onVavEventProposalReplySentResponse"));
        }
    });
}

void VavSession::onDropOnly(VavRequest* request, const Error&) {
    dropRequest(request);
}

void VavSession::onEvaluateOnly(VavRequest* request, const Error& error) {
    takeAnswer(request, error, QStringLiteral("onEvaluateOnly"));
}
