#include "mprotolib/vav/vavsession.h"

#include "mprotolib/vav/vavrequeststatus.h"

namespace MPL {

namespace {

// The session and peer of a call, which every call request names.
VAVParams callParams(const IMUdpMediaConfig& config) {
    return {{QStringLiteral("sessionId"), QString::fromLatin1(config.sessionId)},
            {QStringLiteral("t"), config.peer}};
}

} // namespace

// ---- Requests -------------------------------------------------------------------------------------------

void VAVProtocolImpl::submit(Request request) {
    if (phase_ == Phase::Online) {
        issue(request);
        return;
    }
    if (phase_ == Phase::Offline && request.kind != Kind::SetPermitDenyMode) {
        // Nothing will carry it: fail now rather than at the operation's time-out.
        finish(request, kTransportFailure, nullptr);
        return;
    }
    std::lock_guard<std::mutex> g(lock_);
    pending_.push_back(std::move(request));
}

void VAVProtocolImpl::failPending(int status) {
    std::deque<Request> failed;
    {
        std::lock_guard<std::mutex> g(lock_);
        failed.swap(pending_);
    }
    for (const Request& r : failed) {
        finish(r, status, nullptr);
    }
}

void VAVProtocolImpl::issue(const Request& request) {
    VAVParams params = request.params;
    params.append({QStringLiteral("f"), QStringLiteral("json")});
    params.append({QStringLiteral("k"), settings_.clientKey});
    params.append({QStringLiteral("r"), QString::number(request.number)});
    params.append({QStringLiteral("yavsid"), sessionId()});
    const QString url = settings_.apiBase + request.path;
    QByteArray query;
    if (request.sign) {
        params.append({QStringLiteral("a"), authToken()});
        params.append({QStringLiteral("ts"), QString::number(clientTime())});
        const auto signedText = signedQuery(request.method, url, params, sessionKey().toUtf8());
        if (!signedText) {
            error(QStringLiteral("%1: a value cannot be signed").arg(request.path));
            finish(request, 400, nullptr);
            return;
        }
        query = *signedText;
    } else {
        query = encodeParams(params);
    }
    VAVTransport::Call call;
    call.path = request.path;
    call.method = request.method;
    call.body = request.body;
    call.contentType = request.contentType;
    // The query carries the pairs, also for a POST, whose body is the payload.
    call.url = url + QLatin1Char('?') + QString::fromLatin1(query);
    exchange(
        call, settings_.requestTimeoutMs,
        [this, request](int http, const QByteArray& body) { onAnswer(request, http, body); },
        request.parting);
}

void VAVProtocolImpl::onAnswer(const Request& request, int httpStatus, const QByteArray& body) {
    const auto reply = readReply(httpStatus, body);
    if (!reply) {
        finish(request, kTransportFailure, nullptr);
        return;
    }
    if (reply->status == 440 && request.retries == 0 && request.kind != Kind::EndSession) {
        // The server never saw it in a live session, so it may be sent again once the session is back.
        Request again = request;
        again.retries = 1;
        {
            std::lock_guard<std::mutex> g(lock_);
            pending_.push_back(again);
        }
        if (phase_ == Phase::Online) {
            dropSession();
            startSession();
        }
        return;
    }
    if (reply->status == 400 && reply->detail == 1015 && request.sign && request.retries == 0) {
        takeServerTime(reply->data.value(QLatin1String("ts")).toInteger());
        Request again = request;
        again.retries = 1;
        issue(again);
        return;
    }
    finish(request, reply->status, &*reply);
}

void VAVProtocolImpl::finish(const Request& request, int status, const VAVReply* reply) {
    const int n = request.number;
    QString why;
    switch (request.kind) {
    case Kind::SendIM:
        observer_->handleMessageAck(this, n, status,
                                    reply ? reply->data.value(QLatin1String("msgId")).toString() : QString());
        break;
    case Kind::SetState: {
        if (request.params.value(0).second == QLatin1String("offline")) {
            break;
        }
        setProtocolStatus([](VAVProtocolStatusData& s) {
            s.pendingChange = false;
            s.inProgress = false;
        });
        VAVMyInfo info;
        if (status == 200 && reply) {
            if (const auto parsed =
                    parseMyInfo(reply->data.value(QLatin1String("myInfo")).toObject(), &why)) {
                info = *parsed;
            }
        }
        observer_->setStateResponse(this, status, info);
        if (status != 200 && reply && handleAuthFailure(*reply)) {
            break;
        }
        break;
    }
    case Kind::RenameGroup:
        observer_->renameGroupResponse(this, n, status);
        break;
    case Kind::AddGroup:
        observer_->addGroupResponse(this, n, status);
        break;
    case Kind::RemoveGroup:
        observer_->removeGroupResponse(this, n, status);
        break;
    case Kind::AddBuddy:
        observer_->addBuddyResponse(this, n, status);
        break;
    case Kind::RenameBuddy:
        observer_->renameBuddyResponse(this, n, status);
        break;
    case Kind::RemoveBuddy:
        observer_->removeBuddyResponse(this, n, status);
        break;
    case Kind::MoveBuddy:
        observer_->moveBuddyResponse(this, n, status);
        break;
    case Kind::AuthorizeWithRequest:
        observer_->handleAuthorizeUserResponse(this, n, status);
        break;
    case Kind::SetPermitDeny:
        observer_->setPermitDenyResponse(this, n, status);
        [[fallthrough]];
    case Kind::GetPermitDeny:
    case Kind::SetPermitDenyMode:
        if (status == 200 && reply) {
            if (const auto pd = parsePermitDeny(reply->data, &why)) {
                observer_->handlePermitDeny(this, pd->ignores, pd->allows, pd->blocks);
            } else {
                error(why);
            }
        }
        break;
    case Kind::Search: {
        QList<VAVContactInfoData> results;
        if (status == 200 && reply) {
            if (const auto list = parseMemberList(reply->data, &why)) {
                results = *list;
            } else {
                error(why);
                status = kTransportFailure;
            }
        }
        observer_->handleSearchMembers(this, n, status, results);
        break;
    }
    case Kind::ContactInfo: {
        VAVContactInfoData info;
        if (status == 200 && reply) {
            const auto list = parseMemberList(reply->data, &why);
            if (list && !list->isEmpty()) {
                info = list->first();
            } else {
                if (!list) {
                    error(why);
                }
                status = 404;
            }
        }
        observer_->handleContactInfo(this, n, status, info);
        break;
    }
    case Kind::ChangeName:
        observer_->handleChangeNameResponse(this, n, status);
        break;
    case Kind::UploadAvatar:
        observer_->handleUploadedAvatarResponse(this, n, status);
        break;
    case Kind::SNCredentials:
        observer_->handleSocialNetworkDetach(this, n, status);
        break;
    case Kind::SNConnection:
        observer_->handleSocialNetworkConnectionStateChanged(this, n, status);
        break;
    case Kind::SNAutoLogin:
        observer_->handleSocialNetworkAutoLoginChanged(this, n, status);
        break;
    case Kind::VoipRequest: {
        IMUdpMediaConfig config;
        if (status == 200 && reply) {
            if (const auto voip = parseVoip(reply->data, &why)) {
                config = voip->config;
            } else {
                error(why);
                status = kTransportFailure;
            }
        }
        observer_->handleVoipSession(this, status, config);
        break;
    }
    case Kind::BuddyList:
    case Kind::Typing:
    case Kind::SessionParam:
    case Kind::RequestAuth:
    case Kind::Authorize:
    case Kind::VoipAccept:
    case Kind::VoipDecline:
    case Kind::VoipSignal:
    case Kind::EndSession:
        break;
    }
}

// ---- Request builders ---------------------------------------------------------------------------------

VAVProtocolImpl::Request VAVProtocolImpl::request(Kind kind, int number, const QString& path,
                                                  VAVParams params, bool sign, QByteArray method) {
    Request r;
    r.kind = kind;
    r.number = number;
    r.method = std::move(method);
    r.path = path;
    r.params = std::move(params);
    r.sign = sign;
    return r;
}

void VAVProtocolImpl::sendIM(VAVOutgoingTextMessage* message) {
    std::unique_ptr<VAVOutgoingTextMessage> owned(message);
    if (!owned) {
        return;
    }
    const Request r =
        request(Kind::SendIM, owned->requestNumber, QStringLiteral("im/sendIM"),
                {{QStringLiteral("t"), owned->destination},
                 {QStringLiteral("message"), encodeEntities(owned->text)},
                 {QStringLiteral("messageType"),
                  (owned->flags & kVAVFileLink) ? QStringLiteral("fileLink") : QStringLiteral("text")},
                 {QStringLiteral("offlineIM"), QStringLiteral("1")},
                 {QStringLiteral("notifyDelivery"), QStringLiteral("1")},
                 {QStringLiteral("autoResponse"), QStringLiteral("0")}});
    if (owned->destination.isEmpty() || owned->text.isEmpty()) {
        finish(r, 400, nullptr);
        return;
    }
    submit(r);
}

void VAVProtocolImpl::setTyping(const QString& uid, int typing) {
    if (phase_ != Phase::Online || uid.isEmpty()) {
        return; // a typing notice is worth nothing later
    }
    issue(request(Kind::Typing, nextRequestNumber(), QStringLiteral("im/setTyping"),
                  {{QStringLiteral("t"), uid},
                   {QStringLiteral("typingStatus"), typing == 2   ? QStringLiteral("typing")
                                                    : typing == 1 ? QStringLiteral("typed")
                                                                  : QStringLiteral("none")}}));
}

void VAVProtocolImpl::requestVoiceSession(const QString& uid, int video) {
    submit(request(Kind::VoipRequest, nextRequestNumber(), QStringLiteral("voip/requestSession"),
                   {{QStringLiteral("t"), uid}, {QStringLiteral("video"), video ? "1" : "0"}}));
}

void VAVProtocolImpl::sendWebrtcAccept(const IMUdpMediaConfig& config) {
    submit(request(Kind::VoipAccept, nextRequestNumber(), QStringLiteral("voip/accept"), callParams(config)));
}

void VAVProtocolImpl::sendWebrtcDecline(const IMUdpMediaConfig& config) {
    submit(
        request(Kind::VoipDecline, nextRequestNumber(), QStringLiteral("voip/decline"), callParams(config)));
}

void VAVProtocolImpl::sendWebrtcSignallingData(const IMUdpMediaConfig& config, const QByteArray& json) {
    VAVParams params = callParams(config);
    params.append({QStringLiteral("data"), QString::fromUtf8(json)});
    submit(request(Kind::VoipSignal, nextRequestNumber(), QStringLiteral("voip/signal"), params));
}

void VAVProtocolImpl::searchMembers(const QMap<QString, QString>& query, int requestNumber) {
    QStringList pairs;
    for (auto it = query.begin(); it != query.end(); ++it) {
        pairs.append(it.key() + QLatin1Char('=') + QString::fromLatin1(percentEncode(it.value())));
    }
    submit(request(Kind::Search, requestNumber, QStringLiteral("memberDir/search"),
                   {{QStringLiteral("match"), pairs.join(QLatin1Char(','))},
                    {QStringLiteral("nToGet"), QStringLiteral("50")},
                    {QStringLiteral("nToSkip"), QStringLiteral("0")}}));
}

void VAVProtocolImpl::requestContactInfo(const QString& yavId, int requestNumber) {
    submit(request(Kind::ContactInfo, requestNumber, QStringLiteral("memberDir/get"),
                   {{QStringLiteral("t"), yavId}}));
}

void VAVProtocolImpl::requestAuthorization(const QString& yavId, const QString& message) {
    const Request r =
        request(Kind::RequestAuth, nextRequestNumber(), QStringLiteral("buddylist/requestAuthorization"),
                {{QStringLiteral("t"), yavId}, {QStringLiteral("msg"), encodeEntities(message)}});
    submit(r);
}

void VAVProtocolImpl::authorizeUser(const QString& yavId, bool accept) {
    const Request r =
        request(Kind::Authorize, nextRequestNumber(), QStringLiteral("buddylist/authorizeUser"),
                {{QStringLiteral("t"), yavId}, {QStringLiteral("authorize"), accept ? "1" : "0"}});
    submit(r);
}

void VAVProtocolImpl::authorizeUserWithRequest(const QString& uid, bool accept, int requestNumber) {
    const Request r =
        request(Kind::AuthorizeWithRequest, requestNumber, QStringLiteral("buddylist/authorizeUser"),
                {{QStringLiteral("t"), uid}, {QStringLiteral("authorize"), accept ? "1" : "0"}});
    submit(r);
}

void VAVProtocolImpl::renameGroup(const QString& oldName, const QString& newName, int requestNumber) {
    submit(request(Kind::RenameGroup, requestNumber, QStringLiteral("buddylist/renameGroup"),
                   {{QStringLiteral("oldGroup"), oldName}, {QStringLiteral("newGroup"), newName}}));
}

void VAVProtocolImpl::addGroup(const QString& name, int requestNumber) {
    submit(request(Kind::AddGroup, requestNumber, QStringLiteral("buddylist/addGroup"),
                   {{QStringLiteral("group"), name}}));
}

void VAVProtocolImpl::removeGroup(const QString& name, int requestNumber) {
    submit(request(Kind::RemoveGroup, requestNumber, QStringLiteral("buddylist/removeGroup"),
                   {{QStringLiteral("group"), name}}));
}

void VAVProtocolImpl::addBuddy(const QString& yavId, const QString& group, const QString& message,
                               int requestNumber) {
    submit(request(Kind::AddBuddy, requestNumber, QStringLiteral("buddylist/addBuddy"),
                   {{QStringLiteral("buddy"), yavId},
                    {QStringLiteral("group"), group},
                    {QStringLiteral("authorizationMsg"), encodeEntities(message)},
                    {QStringLiteral("preAuthorized"), QStringLiteral("1")}}));
}

void VAVProtocolImpl::renameBuddy(const QString& yavId, const QString& friendly, int requestNumber) {
    submit(request(Kind::RenameBuddy, requestNumber, QStringLiteral("buddylist/setBuddyAttribute"),
                   {{QStringLiteral("buddy"), yavId}, {QStringLiteral("friendly"), friendly}}));
}

void VAVProtocolImpl::removeBuddy(const QString& yavId, const QString& group, bool allGroups,
                                  int requestNumber) {
    Request r = request(Kind::RemoveBuddy, requestNumber, QStringLiteral("buddylist/removeBuddy"),
                        {{QStringLiteral("buddy"), yavId}});
    if (!group.isEmpty()) {
        r.params.append({QStringLiteral("group"), group});
    }
    if (allGroups) {
        r.params.append({QStringLiteral("allGroups"), QStringLiteral("1")});
    }
    submit(r);
}

void VAVProtocolImpl::moveBuddy(const QString& yavId, const QString& group, const QString& newGroup,
                                int requestNumber) {
    submit(request(Kind::MoveBuddy, requestNumber, QStringLiteral("buddylist/moveBuddy"),
                   {{QStringLiteral("buddy"), yavId},
                    {QStringLiteral("group"), group},
                    {QStringLiteral("newGroup"), newGroup}}));
}

void VAVProtocolImpl::setPermitDeny(const QMap<QString, QString>& fields, int requestNumber) {
    Request r =
        request(Kind::SetPermitDeny, requestNumber, QStringLiteral("preference/setPermitDeny"), {}, true);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        r.params.append({it.key(), it.value()});
    }
    submit(r);
}

void VAVProtocolImpl::requestPermitDeny() {
    submit(request(Kind::GetPermitDeny, nextRequestNumber(), QStringLiteral("preference/getPermitDeny"), {},
                   true));
}

void VAVProtocolImpl::changeName(const QString& friendlyName, int requestNumber) {
    submit(request(Kind::ChangeName, requestNumber, QStringLiteral("memberDir/update"),
                   {{QStringLiteral("set"),
                     QStringLiteral("friendlyName=") + QString::fromLatin1(percentEncode(friendlyName))}}));
}

void VAVProtocolImpl::uploadAvatar(const QByteArray& image, int requestNumber) {
    Request r =
        request(Kind::UploadAvatar, requestNumber, QStringLiteral("expressions/upload"),
                {{QStringLiteral("type"), QStringLiteral("buddyIcon")}, {QStringLiteral("a"), authToken()}},
                false, "POST");
    r.body = image;
    r.contentType = image.startsWith("\x89PNG") ? "image/png" : "image/jpeg";
    if (image.isEmpty()) {
        finish(r, 400, nullptr);
        return;
    }
    submit(r);
}

void VAVProtocolImpl::setSocialNetworkCredentials(const VAVSocialNetworkInfo& info, int requestNumber) {
    if (!info.listed) {
        return;
    }
    submit(request(Kind::SNCredentials, requestNumber, QStringLiteral("service/setCredentials"),
                   {{QStringLiteral("serviceName"), info.name},
                    {QStringLiteral("serviceToken"), QString()},
                    {QStringLiteral("serviceUid"), QString()},
                    {QStringLiteral("serviceApiKey"), QString()}},
                   true));
}

void VAVProtocolImpl::setSocialNetworkConnection(const VAVSocialNetworkInfo& info, bool connected,
                                                 int requestNumber) {
    submit(request(
        Kind::SNConnection, requestNumber, QStringLiteral("service/setConnection"),
        {{QStringLiteral("serviceName"), info.name}, {QStringLiteral("connected"), connected ? "1" : "0"}},
        true, "POST"));
}

void VAVProtocolImpl::setSocialNetworkAutoLogin(const VAVSocialNetworkInfo& info, bool autoLogin,
                                                int requestNumber) {
    submit(request(
        Kind::SNAutoLogin, requestNumber, QStringLiteral("service/setAttributes"),
        {{QStringLiteral("serviceName"), info.name}, {QStringLiteral("autoLogin"), autoLogin ? "1" : "0"}},
        true, "POST"));
}

} // namespace MPL
