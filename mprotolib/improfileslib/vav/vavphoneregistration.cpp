#include "mprotolib/improfileslib/vav/vavphoneregistration.h"

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/vav/vavparser.h"
#include "mprotolib/vav/vavsigning.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcWebForms, "tivra.uvo.webforms")

IMOperationsManager* registry() {
    return IMProfilesManager::operationsManagerInstance();
}

QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(qint64(v.toDouble()));
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return {};
}

bool flag(const QJsonObject& o, const char* key) {
    return text(o, key).toUInt() != 0;
}

QString now() {
    return QString::number(platform::Clock::instance().now().toSecsSinceEpoch());
}

} // namespace

// ---- The reply record ----------------------------------------------------------------------------------

void LoginWithPhoneNumberResponse::serialize(QMExtDataStream& stream) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    QMExtDataStream& s = level.stream();
    s.serialize(newUser);
    s.serialize(sessionKey);
    s.serialize(hostTime);
    s.serialize(a);
    s.serialize(expiresIn);
    s.serialize(loginId);
    s.serialize(autoCreated);
    s.serialize(statusCode);
}

MPL::VAVPhoneLoginData LoginWithPhoneNumberResponse::phoneLoginData() const {
    MPL::VAVPhoneLoginData d;
    d.newUser = newUser;
    d.sessionKey = sessionKey;
    d.hostTime = hostTime;
    d.a = a;
    d.expiresIn = expiresIn;
    d.loginId = loginId;
    d.autoCreated = autoCreated;
    return d;
}

// ---- Form requests ---------------------------------------------------------------------------------------

VAVWebFormClient::VAVWebFormClient() : manager_(std::make_unique<QMHttpRequestsManager>()) {}

VAVWebFormClient::~VAVWebFormClient() {
    alive_->store(false);
    manager_.reset();
}

void VAVWebFormClient::cancelRequests() {
    finished_.clear();
    manager_ = std::make_unique<QMHttpRequestsManager>();
}

QMString VAVWebFormClient::webBase() const {
    QString base = platform::Config::instance().string(QStringLiteral("uvo"), QStringLiteral("web"),
                                                       QStringLiteral("https://web.uvo.invalid"));
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

QMString VAVWebFormClient::clientKey() const {
    return platform::Config::instance().string(QStringLiteral("uvo"), QStringLiteral("key"),
                                               QStringLiteral("tivra-desktop-01"));
}

void VAVWebFormClient::bind(unsigned opid, unsigned requestId, unsigned kind) {
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    registry()->registerOperation(opid, this, requestId, [this, alive](IMOperation* operation) {
        if (auto a = alive.lock(); a && a->load()) {
            expired(operation);
        }
    });
    registry()->setOperationKind(opid, kind);
}

bool VAVWebFormClient::send(unsigned kind, const QMString& path, QMHttpParams params, unsigned opid,
                            const QByteArray& signedQuery) {
    const QString url = webBase() + path;
    if (!platform::mayCarryCredentials(QUrl(url))) {
        return false; // codes and tokens never travel unprotected
    }
    // The signed pairs join the common ones, which they repeat: "f", "k" and "r" go twice. A pair is cut
    // at its first "=", so a value may hold more (the padding of a base64 token).
    if (!signedQuery.isEmpty()) {
        for (const QByteArray& pair : signedQuery.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0) {
                addParam(params, QString::fromLatin1(pair.left(eq)), QString::fromLatin1(pair.mid(eq + 1)));
            }
        }
    }
    for (QMHttpRequest* done : finished_) {
        done->destroy();
    }
    finished_.clear();
    const unsigned requestId = params.value(QStringLiteral("r")).toUInt();
    QMHttpRequest* request = manager_->createRequest();
    request->url = url;
    request->type = kind;
    request->observer = this;
    request->params = params;
    request->id = requestId;
    bind(opid, requestId, kind);
    request->post();
    return true;
}

void VAVWebFormClient::requestFinished(QMHttpRequest* request, QByteArray body) {
    finished_.append(request);
    const auto reply = MPL::parseReply(body);
    const unsigned opid = registry()->operationForKey(this, request->id);
    if (opid) {
        registry()->finishOperation(opid);
    }
    answered(request->type, opid, reply ? unsigned(qMax(0, reply->status)) : 0u,
             reply ? reply->data : QJsonObject());
}

// ---- Phone registration ----------------------------------------------------------------------------------

namespace {
QMHttpParams common(const QString& key) {
    QMHttpParams params;
    addParam(params, QStringLiteral("r"), QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)));
    addParam(params, QStringLiteral("k"), key);
    addParam(params, QStringLiteral("f"), QStringLiteral("json"));
    return params;
}
} // namespace

void VAVPhoneRegistration::normalizePhoneNumber(const QMString& countryCode, const QMString& phoneNumber,
                                                unsigned opid) {
    auto params = common(clientKey());
    addParam(params, QStringLiteral("countryCode"), countryCode);
    addParam(params, QStringLiteral("phoneNumber"), phoneNumber);
    if (!send(Normalize, QStringLiteral("/smsreg/normalizePhoneNumber.php"), params, opid)) {
        raise(Normalize, opid, 0, {});
    }
}

void VAVPhoneRegistration::requestPhoneValidation(const QMString& locale, const QMString& msisdn,
                                                  unsigned opid) {
    auto params = common(clientKey());
    addParam(params, QStringLiteral("locale"), locale);
    addParam(params, QStringLiteral("msisdn"), msisdn);
    addParam(params, QStringLiteral("smsFormatType"), QStringLiteral("human"));
    if (!send(Validation, QStringLiteral("/smsreg/requestPhoneValidation.php"), params, opid)) {
        raise(Validation, opid, 0, {});
    }
}

void VAVPhoneRegistration::loginWithPhoneNumber(const QMString& msisdn, const QMString& transId,
                                                const QMString& smsCode, unsigned opid) {
    auto params = common(clientKey());
    addParam(params, QStringLiteral("create_account"), QStringLiteral("1"));
    addParam(params, QStringLiteral("msisdn"), msisdn);
    addParam(params, QStringLiteral("sms_code"), smsCode);
    addParam(params, QStringLiteral("trans_id"), transId);
    if (!send(Login, QStringLiteral("/smsreg/loginWithPhoneNumber.php"), params, opid)) {
        raise(Login, opid, 0, {});
    }
}

namespace {
// "k=v&..." of the pairs as they are (Latin-1, unencoded), in their order. Empty when a value holds
// "&", which the signed text could not tell apart from the next pair (the receiver splits at it); an
// "=" in a value is harmless, since a pair is cut at its first one.
QByteArray rawQuery(const MPL::VAVParams& pairs) {
    QByteArray raw;
    for (const auto& [key, value] : pairs) {
        if (value.contains(QLatin1Char('&'))) {
            qCWarning(lcWebForms) << "a value of" << key << "holds \"&\": the signed request is not sent";
            return {};
        }
        raw += (raw.isEmpty() ? "" : "&") + key.toLatin1() + '=' + value.toLatin1();
    }
    return raw;
}
} // namespace

void VAVPhoneRegistration::attachPhoneNumber(const QMString& token, const QMString& sessionKey,
                                             const QMString& smsCode, unsigned opid) {
    const auto params = common(clientKey());
    const QByteArray query = rawQuery({{QStringLiteral("a"), token},
                                       {QStringLiteral("f"), QStringLiteral("json")},
                                       {QStringLiteral("k"), clientKey()},
                                       {QStringLiteral("msisdn"), msisdn_},
                                       {QStringLiteral("r"), params.value(QStringLiteral("r"))},
                                       {QStringLiteral("sms_code"), smsCode},
                                       {QStringLiteral("trans_id"), transId_},
                                       {QStringLiteral("ts"), now()}});
    const QString path = QStringLiteral("/smsreg/attachPhoneNumber.php");
    const bool sent = !query.isEmpty() && send(Attach, path, params, opid,
                                               MPL::signQueryHmacSha256("POST", (webBase() + path).toUtf8(),
                                                                        query, sessionKey.toUtf8()));
    if (!sent && opid) {
        registry()->finishOperation(opid);
        VAVPhoneRegistrationObserver::instance()->handleAttachPhoneNumberResponse(opid, 0);
    }
}

void VAVPhoneRegistration::answered(unsigned kind, unsigned opid, unsigned status, const QJsonObject& data) {
    if (kind == Attach) {
        if (opid) {
            VAVPhoneRegistrationObserver::instance()->handleAttachPhoneNumberResponse(opid, status);
        }
        return;
    }
    // A late answer of an expired operation tells its result but changes nothing kept.
    if (opid && !data.isEmpty()) {
        if (kind == Normalize) {
            msisdn_ = text(data, "msisdn");
            smsEnabled_ = text(data, "smsEnabled") == QLatin1String("1");
        } else if (kind == Validation) {
            msisdn_ = text(data, "msisdn");
            transId_ = text(data, "trans_id");
        }
    }
    raise(kind, opid, status, opid ? data : QJsonObject());
}

void VAVPhoneRegistration::raise(unsigned kind, unsigned opid, unsigned status, const QJsonObject& data) {
    VAVPhoneRegistrationObserver* o = VAVPhoneRegistrationObserver::instance();
    switch (kind) {
    case Normalize:
        o->handleNormalizePhoneNumberResponse(opid, status, text(data, "msisdn"),
                                              text(data, "smsEnabled") == QLatin1String("1"));
        break;
    case Validation:
        o->handleRequestPhoneValidationResponse(opid, status, text(data, "msisdn"), text(data, "trans_id"));
        break;
    case Login: {
        LoginWithPhoneNumberResponse reply;
        reply.statusCode = status;
        const QJsonObject token = data.value(QLatin1String("token")).toObject();
        if (data.contains(QLatin1String("token")) && data.value(QLatin1String("token")).isObject()) {
            reply.newUser = flag(data, "newUser");
            reply.sessionKey = text(data, "sessionKey");
            reply.hostTime = text(data, "hostTime");
            reply.a = text(token, "a");
            reply.expiresIn = text(token, "expiresIn");
            reply.loginId = text(data, "loginId");
            reply.autoCreated = flag(data, "autoCreated");
        }
        o->handleLoginWithPhoneNumberResponse(opid, reply);
        break;
    }
    default:
        break;
    }
}

void VAVPhoneRegistration::expired(IMOperation* operation) {
    const unsigned kind = operation->kind();
    if (kind == Attach) {
        VAVPhoneRegistrationObserver::instance()->handleAttachPhoneNumberResponse(operation->opid(), 0);
        return;
    }
    raise(kind, operation->opid(), 0, {});
}

// ---- Account replacement ---------------------------------------------------------------------------------

VAVReplaceAccount::VAVReplaceAccount() = default;
VAVReplaceAccount::~VAVReplaceAccount() = default;

void VAVReplaceAccount::requestLoginData(unsigned opid, const QMString& uid, const QMString& password) {
    if (!scratch_) {
        // Not one of the user's accounts: it only signs in once to obtain the password account's keys.
        scratch_ = std::make_unique<VAVProfile>(IMProfilesManager::instance()->vavFactory());
    }
    scratch_->setLoginData(uid, password);
    const int key = scratch_->startClientLogin();
    registry()->registerOperation(
        opid, static_cast<VAVProfile*>(scratch_.get()), quint32(key), [](IMOperation* operation) {
            VAVReplaceAccountObserver::instance()->handleClientLoginDataReponse(operation->opid(), 0, {}, {});
        });
    registry()->setOperationKind(opid, 1);
}

void VAVReplaceAccount::replaceAccount(unsigned opid, const QMByteArray& fromToken,
                                       const QMByteArray& fromSessionKey, const QMByteArray& token,
                                       const QMByteArray& password, const QMByteArray& sessionSecret) {
    const auto params = common(clientKey());
    const QString ts = now();
    const QByteArray signingKey = MPL::hmacSha256Base64(password, sessionSecret);
    const QString innerUrl = webBase() + QStringLiteral("/replaceAccount");
    const QByteArray inner = rawQuery({{QStringLiteral("a"), QString::fromLatin1(fromToken)},
                                       {QStringLiteral("k"), clientKey()},
                                       {QStringLiteral("ts"), ts}});
    const QString path = QStringLiteral("/smsreg/replaceAccount.php");
    QByteArray outer;
    if (!inner.isEmpty()) {
        const QByteArray fromUrl =
            MPL::percentEncode(innerUrl.toUtf8() + '?' +
                               MPL::signQueryHmacSha256("POST", innerUrl.toUtf8(), inner, fromSessionKey));
        outer = rawQuery({{QStringLiteral("a"), QString::fromLatin1(token)},
                          {QStringLiteral("f"), QStringLiteral("json")},
                          {QStringLiteral("fromUinSignedUrl"), QString::fromLatin1(fromUrl)},
                          {QStringLiteral("k"), clientKey()},
                          {QStringLiteral("r"), params.value(QStringLiteral("r"))},
                          {QStringLiteral("ts"), ts}});
    }
    const bool sent = !outer.isEmpty() &&
                      send(2, path, params, opid,
                           MPL::signQueryHmacSha256("POST", (webBase() + path).toUtf8(), outer, signingKey));
    if (!sent && opid) {
        registry()->finishOperation(opid);
        VAVReplaceAccountObserver::instance()->handleReplaceAccountResponse(opid, 0);
    }
}

void VAVReplaceAccount::answered(unsigned, unsigned opid, unsigned status, const QJsonObject&) {
    if (opid) {
        VAVReplaceAccountObserver::instance()->handleReplaceAccountResponse(opid, status);
    }
}

void VAVReplaceAccount::expired(IMOperation* operation) {
    VAVReplaceAccountObserver::instance()->handleReplaceAccountResponse(operation->opid(), 0);
}
