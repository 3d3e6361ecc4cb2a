#include "Classes/websession/clientlogin.h"

#include "Classes/websession/serverlocations.h"
#include "Classes/websession/sessionreports.h"
#include "Classes/websession/wimsigning.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/clock.h"

#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QUrl>

namespace {

double nowSeconds() {
    return double(platform::Clock::instance().now().toMSecsSinceEpoch()) / 1000.0;
}

// The name the analytics reports of the answer carry.
const QString kAnswerName = QStringLiteral("onClientLoginResponse");

QString authBase() {
    VavEndpoints& endpoints = VavEndpoints::current();
    if (endpoints.authBaseURL.isEmpty()) {
        endpoints.authBaseURL = VavEndpoints::fromConfig().authBaseURL;
    }
    return endpoints.authBaseURL;
}

} // namespace

ClientLogin::ClientLogin() = default;

ClientLogin::~ClientLogin() {
    // No answer may reach a login that is gone.
    for (const QPointer<VavRequest>& request : active_) {
        if (request) {
            request->setCompletion({});
            request->deleteLater();
        }
    }
}

std::unique_ptr<ClientLogin> ClientLogin::fromArchive(const QVariantMap& archive) {
    auto login = std::make_unique<ClientLogin>();
    login->loginResponse_ = archive.value(QStringLiteral("loginResponse")).toMap();
    login->screenName_ = archive.value(QStringLiteral("screenName")).toString();
    login->sessionKey_ = archive.value(QStringLiteral("sessionKey")).toString();
    login->clientTime_ = archive.value(QStringLiteral("clientTime")).toDouble();
    login->needsLongTermToken_ = archive.value(QStringLiteral("needsLongTermToken"), true).toBool();
    return login;
}

QVariantMap ClientLogin::archive() const {
    // The password stays out: it lives in the keyring, never in a file of ours.
    return {{QStringLiteral("loginResponse"), loginResponse_},
            {QStringLiteral("screenName"), screenName_},
            {QStringLiteral("sessionKey"), sessionKey_},
            {QStringLiteral("clientTime"), clientTime_},
            {QStringLiteral("needsLongTermToken"), needsLongTermToken_}};
}

QVariant ClientLogin::value(const QString& path) const {
    return wimurl::valueForKeyPath(loginResponse_, path);
}

int ClientLogin::statusCode() const {
    return value(QStringLiteral("response.statusCode")).toInt();
}
int ClientLogin::statusDetailCode() const {
    return value(QStringLiteral("response.statusDetailCode")).toInt();
}
QString ClientLogin::statusText() const {
    return value(QStringLiteral("response.statusText")).toString();
}
QString ClientLogin::tokenStr() const {
    return value(QStringLiteral("response.data.token.a")).toString();
}
double ClientLogin::expiresIn() const {
    return double(value(QStringLiteral("response.data.token.expiresIn")).toLongLong());
}
QString ClientLogin::sessionSecret() const {
    return value(QStringLiteral("response.data.sessionSecret")).toString();
}
double ClientLogin::hostTime() const {
    return value(QStringLiteral("response.data.hostTime")).toDouble();
}
QString ClientLogin::challengeContext() const {
    return value(QStringLiteral("response.data.challenge.context")).toString();
}
QString ClientLogin::challengeURL() const {
    return value(QStringLiteral("response.data.challenge.url")).toString();
}

void ClientLogin::requestSessionKey(const QString& name, const QString& password, bool forceCaptcha) {
    requestSessionKey(name, password, QString(), forceCaptcha);
}

void ClientLogin::requestSessionKey(const QString& name, const QString& password,
                                    const QString& challengeAnswer, bool forceCaptcha) {
    auto* request = new VavRequest;
    request->setCompletion([this](VavRequest* r, const std::optional<VavRequestError>& error) {
        onClientLoginResponse(r, error);
    });
    const QString url = authBase() + QStringLiteral("auth/clientLogin");
    request->setProperty("urlText", url);
    if (challengeAnswer.isNull()) {
        loginResponse_.clear();
    }
    screenName_ = name;
    password_ = password;
    const int detail = statusDetailCode();
    QString body;
    if (detail == 3015) {
        wimurl::appendValue(body, challengeAnswer, QStringLiteral("word"));
    }
    if (const QString context = challengeContext(); !context.isEmpty()) {
        wimurl::appendValue(body, context, QStringLiteral("context"));
    }
    if (detail != 3012 && detail != 3015) {
        wimurl::appendValue(body, delegate_ ? delegate_->clientName() : QString(),
                            QStringLiteral("clientName"));
        wimurl::appendValue(body, delegate_ ? delegate_->clientVersion() : QString(),
                            QStringLiteral("clientVersion"));
    }
    wimurl::appendValue(body, delegate_ ? delegate_->devID() : QString(), QStringLiteral("devId"));
    wimurl::appendValue(body, QStringLiteral("json"), QStringLiteral("f"));
    // The preferred language's code, as the service knows them ("ru-us").
    wimurl::appendValue(body, QLocale().name().section(QLatin1Char('_'), 0, 0) + QStringLiteral("-us"),
                        QStringLiteral("language"));
    wimurl::appendValue(body, needsLongTermToken_ ? QStringLiteral("longterm") : QStringLiteral("shortterm"),
                        QStringLiteral("tokenType"));
    if (forceCaptcha) {
        wimurl::appendValue(body, QStringLiteral("yes"), QStringLiteral("forceRateLimit"));
    }
    // Phone accounts carry a marker, not a password: it is never sent as one.
    if ((detail == 0 || detail == 3011 || detail == 3012 || detail == 3015) &&
        password_ != kPhoneAccountPasswordMarker) {
        wimurl::appendValue(body, password_, QStringLiteral("pwd"));
    }
    wimurl::appendValue(body, screenName_, QStringLiteral("s"));
    if (detail == 3012 || detail == 3013) {
        wimurl::appendValue(body, challengeAnswer, QStringLiteral("securid"));
    }
    lastBody_ = body.toUtf8();
    active_.append(request);
    request->requestURL(QUrl(url), lastBody_);
}

void ClientLogin::answerChallenge(const QString& answer) {
    if (statusDetailCode() == 3011) {
        requestSessionKey(screenName_, answer, QString(), false);
        return;
    }
    requestSessionKey(screenName_, password_, answer.isNull() ? QStringLiteral("") : answer, false);
}

void ClientLogin::onClientLoginResponse(VavRequest* request, const std::optional<VavRequestError>& error) {
    active_.removeAll(request);
    if (request) {
        request->deleteLater();
    }
    if (error) {
        vavreports::deviceError(kAnswerName, QString(), *error);
        if (delegate_) {
            delegate_->clientLoginFailed(nullptr, nullptr);
        }
        return;
    }
    if (!request->data().isEmpty()) {
        loginResponse_ = wimurl::convertFromJSON(wimurl::stringWithUTF8Data(request->data())).toMap();
        request->clearData();
    } else {
        loginResponse_ = request->jsonObject().toMap();
    }
    const int status = statusCode();
    if (status == 200) {
        const QByteArray mac = QMessageAuthenticationCode::hash(
            sessionSecret().toLatin1(), password_.toLatin1(), QCryptographicHash::Sha256);
        sessionKey_ = QString::fromLatin1(mac.toBase64());
        clientTime_ = nowSeconds();
        if (delegate_) {
            delegate_->clientLoginComplete(this);
        }
        return;
    }
    // Every refusal is reported, whether or not anyone hears of it afterwards.
    const int detail = status == 0 ? 0 : statusDetailCode();
    vavreports::severeServerError(kAnswerName, status, detail, request);
    if (status != 0) {
        SRPReportConnectionFail(status, detail);
    }
    if (!delegate_) {
        return;
    }
    if (detail == 0) {
        delegate_->clientLoginFailed(this, request);
        return;
    }
    delegate_->clientLoginRequiresChallenge(this);
}

void ClientLogin::SRPReportConnectionFail(int status, int detail) {
    vavreports::send(kVavReportConnectionFail, {{QStringLiteral("clockSkew"), clockSkew()},
                                                {QStringLiteral("uid"), screenName_},
                                                {QStringLiteral("stage"), -3},
                                                {QStringLiteral("category"), 1000},
                                                {QStringLiteral("statusCode"), status},
                                                {QStringLiteral("statusDetailCode"), detail},
                                                {QStringLiteral("hostAddress"), authBase()}});
}

void ClientLogin::updateHostTime(double serverSeconds) {
    clientTime_ = nowSeconds();
    QVariantMap response = loginResponse_.value(QStringLiteral("response")).toMap();
    QVariantMap data = response.value(QStringLiteral("data")).toMap();
    data.insert(QStringLiteral("hostTime"), serverSeconds);
    response.insert(QStringLiteral("data"), data);
    loginResponse_.insert(QStringLiteral("response"), response);
}

QString ClientLogin::logoutURLString(const QString& devId, const QString& token, const QString& secret,
                                     qint64 timestamp, const QString& format) {
    const QString base = authBase();
    if (devId.isEmpty() || token.isEmpty() || format.isEmpty()) {
        return {};
    }
    return wimsigning::sha256WithDictionaryParameters(base + QStringLiteral("auth/logout"),
                                                      {{QStringLiteral("devId"), devId},
                                                       {QStringLiteral("f"), format},
                                                       {QStringLiteral("a"), token},
                                                       {QStringLiteral("ts"), QString::number(timestamp)}},
                                                      secret, true);
}

QString ClientLogin::logoutURLString(const QString& format) const {
    return logoutURLString(delegate_ ? delegate_->devID() : QString(), tokenStr(), sessionKey_,
                           qint64(nowSeconds() + clockSkew()), format);
}

QString ClientLogin::client2Web(const QString& devId, const QString& token, const QString& secret,
                                qint64 timestamp, const QString& destination) {
    authBase();
    if (devId.isEmpty() || token.isEmpty() || secret.isEmpty()) {
        return {};
    }
    QVariantMap parameters{{QStringLiteral("devId"), devId},
                           {QStringLiteral("entryType"), QStringLiteral("client2Web")},
                           {QStringLiteral("a"), token},
                           {QStringLiteral("ts"), QString::number(timestamp)}};
    if (!destination.isEmpty()) {
        parameters.insert(QStringLiteral("destUrl"), destination);
    }
    return wimsigning::sha256WithDictionaryParameters(VavEndpoints::current().screenNameAuthURL, parameters,
                                                      secret, false);
}

QString ClientLogin::client2WebWithDestUrl(const QString& destination) const {
    return client2Web(delegate_ ? delegate_->devID() : QString(), tokenStr(), sessionKey_,
                      qint64(nowSeconds() + clockSkew()), destination);
}
