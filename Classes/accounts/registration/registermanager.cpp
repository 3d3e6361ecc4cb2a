#include "Classes/accounts/registration/registermanager.h"

#include "Classes/accounts/registration/signupanswer.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/boundedreply.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/streams/qmbytesstream.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace accounts {

namespace {

// The captcha's path below "/cgi-bin/": a plain relative path with an optional query.
const QRegularExpression& captchaLinkPattern() {
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*(\\?[A-Za-z0-9_.=&%-]*)?$"));
    return re;
}

} // namespace

const QStringList& RegisterManager::queryKeys() {
    static const QStringList keys{QStringLiteral("ID"),
                                  QStringLiteral("Count"),
                                  QStringLiteral("Username"),
                                  QStringLiteral("RegistrationDomain"),
                                  QStringLiteral("Password"),
                                  QStringLiteral("Password_Verify"),
                                  QStringLiteral("Password_Question"),
                                  QStringLiteral("Password_Answer"),
                                  QStringLiteral("FirstName"),
                                  QStringLiteral("LastName"),
                                  QStringLiteral("BirthDay"),
                                  QStringLiteral("BirthMonth"),
                                  QStringLiteral("BirthYear"),
                                  QStringLiteral("Sex"),
                                  QStringLiteral("security_image_id"),
                                  QStringLiteral("security_image_answer"),
                                  QStringLiteral("B1")};
    return keys;
}

RegisterManager::RegisterManager(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    // Redirects are answered by hand: a moved sign-up page is a failure.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RegisterManager::~RegisterManager() {
    doCancel();
}

QUrl RegisterManager::serviceUrl(const QString& key, const QString& path) const {
    const QString fallback = key == QLatin1String("signup") ? QStringLiteral("https://signup.korvel.invalid")
                                                            : QStringLiteral("https://mail.korvel.invalid");
    QUrl base(platform::Config::instance().string(QStringLiteral("kvim"), key, fallback));
    base.setPath(path);
    return base;
}

QUrl RegisterManager::captchaUrl() const {
    // The link comes from the service; it may only name a file under "/cgi-bin/" of the same host.
    if (!captchaLinkPattern().match(securityImageLink_).hasMatch() ||
        securityImageLink_.contains(QLatin1String(".."))) {
        return {};
    }
    const qsizetype query = securityImageLink_.indexOf(u'?');
    QUrl url =
        serviceUrl(QStringLiteral("signup"), QStringLiteral("/cgi-bin/") + securityImageLink_.left(query));
    if (query >= 0) {
        url.setQuery(securityImageLink_.mid(query + 1));
    }
    return url;
}

void RegisterManager::get(const QUrl& url, qint64 limit) {
    ++generation_;
    captchaRefusal_ = uikit::PictureRefusal::None;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    requestDidFail_ = false;
    told_ = false;
    // The form carries a password: never in the clear to another host.
    if (!url.isValid() || !platform::mayCarryCredentials(url)) {
        fail();
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    platform::boundReply(reply, {limit, kTimeoutMs});
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void RegisterManager::doStart() {
    state_ = FormRequested;
    paramId_.clear();
    responseId_.clear();
    QUrl url = serviceUrl(QStringLiteral("signup"), QStringLiteral("/cgi-bin/signup"));
    url.setQuery(QStringLiteral("mobiletivra"));
    get(url, kMaxAnswerBytes);
}

bool RegisterManager::repeateGetCaptha() {
    if (paramId_.isEmpty() || securityImageId_.isEmpty() || securityImageLink_.isEmpty() ||
        !captchaLinkUpdated_) {
        return false;
    }
    state_ = CaptchaRequested;
    get(captchaUrl(), kMaxPictureBytes);
    return true;
}

void RegisterManager::doCancel() {
    ++generation_;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
}

std::optional<QByteArray> RegisterManager::stringFromParam(const QString& value) {
    const std::optional<QByteArray> bytes = toWindows1251(value);
    if (!bytes) {
        return std::nullopt;
    }
    // Everything but the unreserved characters is escaped: "+" would otherwise read as a blank and
    // "&" and "=" would cut the value.
    return bytes->toPercentEncoding();
}

std::optional<QByteArray> RegisterManager::regParamsFromDictionary(const QVariantMap& values) const {
    QByteArray query = "zevazaduzad=1&";
    for (const QString& key : queryKeys()) {
        const QVariant v = values.value(key);
        const QString text = v.typeId() == QMetaType::QString ? v.toString() : QString();
        const std::optional<QByteArray> encoded = stringFromParam(text);
        if (!encoded) {
            return std::nullopt;
        }
        query += key.toLatin1() + '=' + *encoded + '&';
    }
    return query;
}

void RegisterManager::doRegister(const QVariantMap& values) {
    QVariantMap form;
    for (const char* key :
         {"Username", "RegistrationDomain", "Password", "Password_Verify", "Password_Question",
          "Password_Answer", "FirstName", "LastName", "Sex", "security_image_answer"}) {
        form.insert(QLatin1String(key), values.value(QLatin1String(key)).toString());
    }
    // The mailbox is named without the "@" of the domain list.
    QString domain = form.value(QStringLiteral("RegistrationDomain")).toString();
    while (domain.startsWith(u'@')) {
        domain.remove(0, 1);
    }
    form.insert(QStringLiteral("RegistrationDomain"), domain);
    const QDate birth = values.value(QStringLiteral("BirthDate")).toDate();
    form.insert(QStringLiteral("BirthDay"),
                birth.isValid() ? birth.toString(QStringLiteral("dd")) : QString());
    form.insert(QStringLiteral("BirthMonth"),
                birth.isValid() ? birth.toString(QStringLiteral("MM")) : QString());
    form.insert(QStringLiteral("BirthYear"),
                birth.isValid() ? birth.toString(QStringLiteral("yyyy")) : QString());
    form.insert(QStringLiteral("Count"), QStringLiteral("1"));
    form.insert(QStringLiteral("B1"), QStringLiteral("Регистрация"));
    form.insert(QStringLiteral("ID"), !responseId_.isEmpty() ? responseId_ : paramId_);
    form.insert(QStringLiteral("security_image_id"), securityImageId_);
    state_ = Sent;
    const std::optional<QByteArray> query = regParamsFromDictionary(form);
    if (!query) {
        errorCode_ = BadCharacters;
        serviceStatus_ = 0;
        told_ = false;
        state_ = Answered;
        Q_EMIT registrationComplete(false, errorCode_);
        return;
    }
    QUrl url = serviceUrl(QStringLiteral("webmail"), QStringLiteral("/cgi-bin/reg"));
    url.setQuery(QString::fromLatin1(*query), QUrl::StrictMode);
    get(url, kMaxAnswerBytes);
}

int RegisterManager::errorCodeForStatus(int status) {
    switch (status) {
    case 0:
        return Success;
    case 78:
        return ServerError;
    case 101:
        return UserExists;
    case 114:
        return StorageError;
    case 150:
        return PasswordsNotMatch;
    case 152:
        return PasswordEmpty;
    case 154:
        return PasswordIsDigits;
    case 155:
        return PasswordIsName;
    case 175:
        return TooManyRegistrations;
    case 555:
        return BadIp;
    case 573:
        return BadDomain;
    case 4004:
        return WrongCaptcha;
    case 5005:
        return BadBirthday;
    default:
        // Other statuses are reported as unknown, with the status kept apart: a raw number must never
        // pass for one of the refusals above.
        return Unknown;
    }
}

QString RegisterManager::errorDescription() const {
    static const char* const keys[] = {"",
                                       "ErrorRegisterManagerCodeUnknown",
                                       "ErrorRegisterManagerSvrError",
                                       "ErrorRegisterManagerUserExist",
                                       "ErrorRegisterManagerRateLimit",
                                       "ErrorRegisterManagerPasswordNotMatch",
                                       "ErrorRegisterManagerPasswordIsEmpty",
                                       "ErrorRegisterManagerPasswordIsDigits",
                                       "ErrorRegisterManagerPasswordIsName",
                                       "ErrorRegisterManagerRateLimit",
                                       "ErrorRegisterManagerBadIP",
                                       "ErrorRegisterManagerBadDomain",
                                       "ErrorRegisterManagerBadImageAnswer",
                                       "ErrorRegisterManagerBadBirthDay",
                                       "ErrorRegisterManagerBadCharacters"};
    if (errorCode_ < 0 || errorCode_ > BadCharacters) {
        return uikit::loc(QStringLiteral("ErrorRegisterManagerCodeUnknown")).arg(errorCode_);
    }
    if (errorCode_ == Unknown) {
        return uikit::loc(QStringLiteral("ErrorRegisterManagerCodeUnknown")).arg(serviceStatus_);
    }
    return uikit::loc(QString::fromLatin1(keys[errorCode_]));
}

QHash<QString, QString> RegisterManager::parseXmlData(const QByteArray& body) {
    return signupanswer::readParams(body);
}

void RegisterManager::fail() {
    if (told_) {
        return;
    }
    told_ = true;
    if (state_ == FormRequested || state_ == CaptchaRequested || state_ == CaptchaReceived) {
        Q_EMIT startComplete(false);
    } else if (state_ == Sent || state_ == Answered) {
        Q_EMIT registrationComplete(false, errorCode_);
    }
}

void RegisterManager::takeCaptcha(const QHash<QString, QString>& params) {
    const QString imageId = params.value(QStringLiteral("security_image_id"));
    if (!imageId.isEmpty() && imageId != securityImageId_) {
        securityImageId_ = imageId;
    }
    const QString link = params.value(QStringLiteral("security_image_link"));
    if (!link.isEmpty() && link != securityImageLink_) {
        securityImageLink_ = link;
        captchaLinkUpdated_ = true;
    }
}

uikit::NetworkPictureLimits RegisterManager::captchaLimits() {
    return {uikit::PictureFormat::Jpeg | uikit::PictureFormat::Png | uikit::PictureFormat::Gif, 2048,
            1024LL * 1024};
}

void RegisterManager::onCaptcha(const QByteArray& body, const uikit::NetworkPicture& picture) {
    captchaRefusal_ = picture.refusal;
    if (picture.isNull()) {
        fail();
        return;
    }
    imageData_ = body;
    captchaImage_ = picture.image;
    state_ = CaptchaReceived;
    captchaLinkUpdated_ = false;
    told_ = true;
    Q_EMIT startComplete(true);
}

void RegisterManager::onFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_) {
        return;
    }
    reply_ = nullptr;
    errorCode_ = Unknown;
    serviceStatus_ = 0;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    // A reply cut short, or stopped past its size or time, is no answer, whatever its status said.
    if (reply->error() != QNetworkReply::NoError &&
        (status == 0 || platform::replyOverrun(reply) != platform::ReplyOverrun::None ||
         reply->error() < QNetworkReply::ContentAccessDenied)) {
        requestDidFail_ = true;
        // A picture past its cap is the picture's fault, not the connection's: the form says so.
        if (state_ == CaptchaRequested && platform::replyOverrun(reply) == platform::ReplyOverrun::TooLarge) {
            captchaRefusal_ = uikit::PictureRefusal::TooLarge;
        }
        fail();
        return;
    }
    if (status != 200) {
        fail();
        return;
    }
    if (state_ == FormRequested) {
        const QHash<QString, QString> p = parseXmlData(body);
        paramId_ = p.value(QStringLiteral("ID"));
        takeCaptcha(p);
        if (!paramId_.isEmpty() && !securityImageId_.isEmpty()) {
            state_ = CaptchaRequested;
            get(captchaUrl(), kMaxPictureBytes);
            return;
        }
        fail();
        return;
    }
    if (state_ == CaptchaRequested) {
        const int generation = generation_;
        uikit::decodeNetworkPictureLater(body, captchaLimits(), this,
                                         [this, generation, body](const uikit::NetworkPicture& picture) {
                                             if (generation == generation_) {
                                                 onCaptcha(body, picture);
                                             }
                                         });
        return;
    }
    if (state_ == Sent) {
        state_ = Answered;
        const QHash<QString, QString> p = parseXmlData(body);
        bool known = false;
        const int serviceStatus = p.value(QStringLiteral("status")).toInt(&known);
        if (p.contains(QStringLiteral("status")) && known && serviceStatus == 0) {
            errorCode_ = Success;
            told_ = true;
            Q_EMIT registrationComplete(true, Success);
            return;
        }
        takeCaptcha(p);
        const QString id = p.value(QStringLiteral("ID"));
        if (!id.isEmpty()) {
            responseId_ = id;
        }
        // No status, or one that is no number, is an unknown refusal, never a success.
        serviceStatus_ = known ? serviceStatus : 0;
        errorCode_ = known ? errorCodeForStatus(serviceStatus) : int(Unknown);
        told_ = true;
        Q_EMIT registrationComplete(false, errorCode_);
        return;
    }
    fail();
}

} // namespace accounts
