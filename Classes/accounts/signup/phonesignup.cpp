// The sign-in manager's steps of the UVO sign-up service: each builds its request from the table and the
// answers kept so far, keeps it and reports the code of the step; and what the manager does with an
// answer or an error when a request reports back. Main thread.
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/signup/webrequest.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/services/diagnostics/srpmanager.h"
#include "Classes/uikit/strings/stringutils.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/websession/clientlogin.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimsigning.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QDateTime>
#include <QTimer>
#include <QUrl>

namespace accounts {

namespace {

const QString kNormPhone = QStringLiteral("normPhone");
const QString kOrgPhoneData = QStringLiteral("orgPhoneData");
const QString kValidPhone = QStringLiteral("validPhone");
const QString kLogin = QStringLiteral("login");

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// A value put into a query template: the service reads form encoding, and a typed number or code must
// not add parameters of its own.
QString q(const QVariant& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

QVariantMap responseData(const QVariantMap& answer) {
    return answer.value(QStringLiteral("response")).toMap().value(QStringLiteral("data")).toMap();
}

QString requestId(const QVariantMap& answer) {
    return answer.value(QStringLiteral("response")).toMap().value(QStringLiteral("requestId")).toString();
}

bool hasData(const QVariantMap& answer) {
    return answer.value(QStringLiteral("response")).toMap().contains(QStringLiteral("data"));
}

// `r`: seconds since 1970 in single precision.
QString requestStamp() {
    return QString::asprintf("%f", double(float(QDateTime::currentMSecsSinceEpoch() / 1000.0)));
}

// `ts`: the server's clock as the skew tells it.
QString signedStamp(double skew) {
    return QString::number(qRound64(QDateTime::currentMSecsSinceEpoch() / 1000.0 + skew));
}

VavSession* session() {
    return VavSession::defaultSession();
}

} // namespace

QVariantMap LoginManager::answerData(const QString& key) const {
    return answers_.value(key).toMap();
}

void LoginManager::setRequest(std::unique_ptr<WEBRequest> request) {
    webRequest_ = std::move(request);
}

int LoginManager::sendNormilizePhoneNumberRequest(const QString& countryCode, const QString& phone,
                                                  LoginManagerRequestDelegate* delegate) {
    resetUIDelegate();
    webRequest_.reset();
    if (countryCode.isEmpty() || phone.isEmpty()) {
        return kMissingPhoneData;
    }
    manageState(3);
    keepDelegate(delegate);
    addPhoneDataToTempDictionary(QStringLiteral("countryCode"), countryCode);
    addPhoneDataToTempDictionary(QStringLiteral("phoneNumber"), phone);
    WEBRequestHelpers& table = WEBRequestHelpers::sharedInstance();
    const WEBRequestData* entry = table.getDataForType(WEBRequestHelpers::NormalizePhoneNumber);
    const QString devId = session() ? session()->devID() : QString();
    const QString data = entry->params.arg(q(devId), q(countryCode), q(phone), q(requestStamp()));
    setRequest(table.createWEBRequest(WEBRequestHelpers::NormalizePhoneNumber, data));
    return webRequest_->sendRequest();
}

int LoginManager::sendPhoneValidationRequest(LoginManagerRequestDelegate* delegate) {
    resetUIDelegate();
    webRequest_.reset();
    if (!delegate) {
        return kMissingDelegateOrArgument;
    }
    const QVariantMap norm = answerData(kNormPhone);
    if (!hasData(norm)) {
        return kMissingValue;
    }
    if (answers_.contains(kValidPhone)) {
        manageState(14);
    }
    WEBRequestHelpers& table = WEBRequestHelpers::sharedInstance();
    const WEBRequestData* entry = table.getDataForType(WEBRequestHelpers::RequestPhoneValidation);
    const QString devId = session() ? session()->devID() : QString();
    const QString data = entry->params.arg(q(devId), q(responseData(norm).value(QStringLiteral("msisdn"))),
                                           q(uikit::str::languageLocaleString()), q(requestId(norm)));
    keepDelegate(delegate);
    setRequest(table.createWEBRequest(WEBRequestHelpers::RequestPhoneValidation, data));
    return webRequest_->sendRequest();
}

int LoginManager::sendActivationCodeRequest(const QString& smsCode, LoginManagerRequestDelegate* delegate) {
    if (isPhoneNumberAttached_) {
        return kMissingValue;
    }
    if (!isUVOScreenNameAttached_) {
        return sendLoginRequest(smsCode, delegate);
    }
    smsCode_ = smsCode;
    return sendAttachPhoneNumberRequest(delegate);
}

int LoginManager::sendLoginRequest(const QString& smsCode, LoginManagerRequestDelegate* delegate) {
    resetUIDelegate();
    webRequest_.reset();
    smsCode_.clear();
    if (smsCode.isEmpty()) {
        return kMissingValue;
    }
    if (!delegate) {
        return kMissingDelegateOrArgument;
    }
    const QVariantMap valid = answerData(kValidPhone);
    if (!hasData(valid)) {
        return kMissingValue;
    }
    const QVariantMap data = responseData(valid);
    WEBRequestHelpers& table = WEBRequestHelpers::sharedInstance();
    const WEBRequestData* entry = table.getDataForType(WEBRequestHelpers::LoginWithPhoneNumber);
    const QString devId = session() ? session()->devID() : QString();
    const QString body = entry->params.arg(q(devId), q(data.value(QStringLiteral("msisdn"))),
                                           q(data.value(QStringLiteral("trans_id"))), q(smsCode),
                                           q(requestId(valid)), QStringLiteral("1"));
    keepDelegate(delegate);
    setRequest(table.createWEBRequest(WEBRequestHelpers::LoginWithPhoneNumber, body));
    return webRequest_->sendRequest();
}

int LoginManager::sendAttachPhoneNumberRequest(LoginManagerRequestDelegate* delegate) {
    resetUIDelegate();
    webRequest_.reset();
    if (!delegate) {
        return kMissingDelegateOrArgument;
    }
    // The manager's own connection state never reaches "connected" (4), so no number is attached here.
    constexpr int kManagerConnectionState = 0;
    if (!session() || kManagerConnectionState != 4) {
        return kMissingValue;
    }
    const QVariantMap valid = answerData(kValidPhone);
    if (!hasData(valid)) {
        return kMissingValue;
    }
    const QVariantMap data = responseData(valid);
    const QVariantMap params{
        {QStringLiteral("a"), session()->authToken()},
        {QStringLiteral("f"), QStringLiteral("json")},
        {QStringLiteral("k"), session()->devID()},
        {QStringLiteral("msisdn"), data.value(QStringLiteral("msisdn"))},
        {QStringLiteral("r"), requestId(valid)},
        {QStringLiteral("sms_code"), smsCode_},
        {QStringLiteral("trans_id"), data.value(QStringLiteral("trans_id"))},
        {QStringLiteral("ts"), signedStamp(session()->clockSkew())},
    };
    for (const QVariant& value : params) {
        if (value.toString().isEmpty()) {
            return kMissingValue;
        }
    }
    WEBRequestHelpers& table = WEBRequestHelpers::sharedInstance();
    const WEBRequestData* entry = table.getDataForType(WEBRequestHelpers::AttachPhoneNumber);
    const QString signedText =
        wimsigning::sha256WithDictionaryParameters(entry->url, params, session()->sessionKey(), true);
    setRequest(table.createWEBRequest(WEBRequestHelpers::AttachPhoneNumber, signedText));
    if (!webRequest_) {
        return kMissingValue;
    }
    keepDelegate(delegate);
    if (const int sent = webRequest_->sendRequest(); sent != 0) {
        return sent;
    }
    manageState(6);
    return kStarted;
}

int LoginManager::sendReplaceAccountRequest(ClientLogin* login) {
    if (!login || !session()) {
        return kMissingValue;
    }
    if (!uiDelegate_) {
        return kMissingDelegateOrArgument;
    }
    WEBRequestHelpers& table = WEBRequestHelpers::sharedInstance();
    const WEBRequestData* entry = table.getDataForType(WEBRequestHelpers::ReplaceAccount);
    // The old account's consent: its own signature of the replace address.
    const QUrl web(entry->url);
    const QString from = wimsigning::sha256WithDictionaryParameters(
        QStringLiteral("http://") + web.authority() + QStringLiteral("/replaceAccount"),
        {{QStringLiteral("a"), session()->authToken()},
         {QStringLiteral("k"), session()->devID()},
         {QStringLiteral("ts"), signedStamp(session()->clockSkew())}},
        session()->sessionKey(), true);
    const QString token = login->tokenStr();
    const QString key = login->sessionKey();
    const double skew = login->clockSkew();
    if (token.isEmpty() || key.isEmpty() || skew == 0) {
        return kMissingValue;
    }
    const QString signedText =
        wimsigning::sha256WithDictionaryParameters(entry->url,
                                                   {{QStringLiteral("a"), token},
                                                    {QStringLiteral("f"), QStringLiteral("json")},
                                                    {QStringLiteral("k"), session()->devID()},
                                                    {QStringLiteral("r"), requestStamp()},
                                                    {QStringLiteral("ts"), signedStamp(skew)},
                                                    {QStringLiteral("fromUinSignedUrl"), from}},
                                                   key, true);
    setRequest(table.createWEBRequest(WEBRequestHelpers::ReplaceAccount, signedText));
    if (!webRequest_) {
        return kMissingValue;
    }
    if (const int sent = webRequest_->sendRequest(); sent != 0) {
        return sent;
    }
    manageState(20);
    return kStarted;
}

int LoginManager::sendConnectToUVORequest(const QString& screenName, const QString& password,
                                          LoginManagerRequestDelegate* delegate) {
    resetUIDelegate();
    webRequest_.reset();
    if (screenName.isEmpty() || password.isEmpty()) {
        return kMissingValue;
    }
    if (!delegate) {
        return kMissingDelegateOrArgument;
    }
    loginData_ = {{QStringLiteral("screenName"), screenName}, {QStringLiteral("password"), password}};
    keepDelegate(delegate);
    return manageState(19) ? kStarted : kRefused;
}

bool LoginManager::sendUpdateProfileDetailsRequest(const QString& firstName, const QString& lastName,
                                                   LoginManagerRequestDelegate* delegate) {
    resetUIDelegate();
    webRequest_.reset();
    if (!firstName.isNull()) {
        userDetails_.insert(QStringLiteral("firstName"), firstName);
    }
    if (!lastName.isNull()) {
        userDetails_.insert(QStringLiteral("lastName"), lastName);
    }
    saveUserDetailsDataDictionary();
    sendPhoneRegistrationDeatilsUpdate();
    defaults().remove(kLoginStateKey);
    keepDelegate(delegate);
    setIsConnectedEventDisabled(false);
    if (hooks_.signInAfterPhoneRegistration) {
        hooks_.signInAfterPhoneRegistration();
    }
    if (nameTimer_) {
        nameTimer_->stop();
        nameTimer_->deleteLater();
    }
    nameTimer_ = new QTimer(this);
    nameTimer_->setSingleShot(true);
    connect(nameTimer_, &QTimer::timeout, this, &LoginManager::creatingAccountUITimeout);
    nameTimer_->start(30'000);
    return true;
}

bool LoginManager::sendPhoneRegistrationDeatilsUpdate() {
    if (userDetails_.isEmpty()) {
        userDetails_ = loadUserDetailsDataDictionary();
    }
    if (userDetails_.isEmpty() || !session()) {
        return false;
    }
    // The session escapes each value of the text itself.
    const QString text =
        QStringLiteral("%1=firstName=%2&%3=lastName=%4")
            .arg(QStringLiteral("set"), userDetails_.value(QStringLiteral("firstName")).toString(),
                 QStringLiteral("set"), userDetails_.value(QStringLiteral("lastName")).toString());
    return session()->updateMemberDir(text);
}

void LoginManager::creatingAccountUITimeout() {
    prepareView_LoginManagerState_Connected();
}

bool LoginManager::updateVavSessionData() {
    const QVariantMap login = answerData(kLogin);
    if (!session() || !hasData(login)) {
        return false;
    }
    const QVariantMap data = responseData(login);
    setIsUVOScreenNameAttachedProperty(!data.value(QStringLiteral("autoCreated")).toBool());
    QVariantMap update;
    const QVariantMap token = data.value(QStringLiteral("token")).toMap();
    auto copy = [&update](const QString& to, const QVariant& value) {
        if (value.isValid()) {
            update.insert(to, value);
        }
    };
    copy(QStringLiteral("sessionKey"), data.value(QStringLiteral("sessionKey")));
    copy(QStringLiteral("a"), token.value(QStringLiteral("a")));
    copy(QStringLiteral("expiresIn"), token.value(QStringLiteral("expiresIn")));
    copy(QStringLiteral("hostTime"), data.value(QStringLiteral("hostTime")));
    copy(QStringLiteral("loginId"), data.value(QStringLiteral("loginId")));
    session()->setClientName(QStringLiteral("Korvel Tivra iOS"));
    session()->setClientVersion(QStringLiteral("2.0"));
    return session()->updateSessionData(update);
}

bool LoginManager::reconnectAfterReplaceAccount() {
    if (!clientLogin_ || !session()) {
        return false;
    }
    setIsUVOScreenNameAttachedProperty(true);
    QVariantMap info;
    if (!session()->yavId().isEmpty()) {
        info.insert(QStringLiteral("oldUid"), session()->yavId());
    }
    if (loginData_.contains(QStringLiteral("screenName"))) {
        info.insert(QStringLiteral("newUid"), loginData_.value(QStringLiteral("screenName")));
    }
    platform::NotificationCenter::instance().post(kReplaceAccountBeginsNotification, this, info);
    session()->setSuppressStateChanges(true);
    session()->disconnectSession();
    QVariantMap update;
    if (!clientLogin_->sessionKey().isEmpty()) {
        update.insert(QStringLiteral("sessionKey"), clientLogin_->sessionKey());
    }
    if (!clientLogin_->tokenStr().isEmpty()) {
        update.insert(QStringLiteral("a"), clientLogin_->tokenStr());
    }
    update.insert(QStringLiteral("clockSkew"), clientLogin_->clockSkew());
    if (!clientLogin_->screenName().isEmpty()) {
        update.insert(QStringLiteral("loginId"), clientLogin_->screenName());
    }
    session()->updateSessionData(update);
    setPropertyIsPhoneNumberAttached(true);
    setIsDontRemindToAttachPhoneNumber(true);
    if (hooks_.signOn) {
        hooks_.signOn();
    }
    manageState(21);
    return true;
}

void LoginManager::onResponse(const std::optional<QVariantMap>& answer) {
    if (!answer) {
        delegateErrorCode({});
        return;
    }
    const std::optional<QVariantMap> error = uikit::Utils::prepareErrorData(*answer, std::nullopt);
    if (error && error->value(QStringLiteral("statusCode")).toString() != QLatin1String("200")) {
        reportAPIFailer(*error);
        if (isInvalidTimeError(*error) && !fixingInvalidTime_) {
            // The device's clock is off: take the server's time and try once more.
            fixingInvalidTime_ = true;
            fixTimeStamp(*answer);
            return;
        }
        fixingInvalidTime_ = false;
        delegateErrorCode(*error);
        return;
    }
    fixingInvalidTime_ = false;
    getNormilizedPhoneNumber(*answer);
    if (uiDelegate_) {
        uiDelegate_->onResponse(error.value_or(QVariantMap()));
    }
    switch (state_) {
    case 3:
        if (!addWebRequestDataToTempStorage(kNormPhone, *answer)) {
            return;
        }
        addWebRequestDataToTempStorage(kOrgPhoneData, phoneData_);
        if (responseData(*answer).value(QStringLiteral("smsEnabled")).toBool()) {
            state_ = previousState_ == 5 ? 5 : 2;
        } else {
            manageState(24);
        }
        break;
    case 2:
    case 5:
    case 14:
        addWebRequestDataToTempStorage(kValidPhone, *answer);
        saveRegistrationData();
        manageState(4);
        break;
    case 4:
        if (previousState_ != 2 && previousState_ != 14) {
            break;
        }
        if (addWebRequestDataToTempStorage(kLogin, *answer)) {
            if (!updateVavSessionData()) {
                onErrorAsync();
                return;
            }
            if (isUVOScreenNameAttached_) {
                if (hooks_.signInAfterPhoneRegistration) {
                    hooks_.signInAfterPhoneRegistration();
                }
            } else {
                manageState(8);
            }
        }
        services::analytics::UVOGANManager::trackEvent(QStringLiteral("Registration"),
                                                       QStringLiteral("registration success"),
                                                       session() ? session()->yavId() : QString());
        break;
    case 6:
        setPropertyIsPhoneNumberAttached(true);
        setIsDontRemindToAttachPhoneNumber(true);
        manageState(10);
        break;
    case 20:
        reconnectAfterReplaceAccount();
        break;
    default:
        break;
    }
}

void LoginManager::onError(const QString& error) {
    if (!uiDelegate_) {
        return;
    }
    QVariantMap info{{QStringLiteral("errorCode"), QStringLiteral("-1")}};
    if (!error.isEmpty()) {
        info.insert(QStringLiteral("statusText"), error);
    }
    reportAPIFailer(info);
    delegateErrorCode(info);
}

void LoginManager::onErrorAsync() {
    if (uiDelegate_) {
        uiDelegate_->onError1({});
    }
}

void LoginManager::delegateErrorCode(const QVariantMap& error) {
    if (state_ == 3) {
        state_ = 2;
    }
    if (uiDelegate_) {
        uiDelegate_->onError1(error);
    }
}

bool LoginManager::isInvalidTimeError(const QVariantMap& error) {
    return error.value(QStringLiteral("statusCode")).toInt() == 400 &&
           error.value(QStringLiteral("statusDetailCode")).toInt() == 1015;
}

void LoginManager::fixTimeStamp(const QVariantMap& answer) {
    const double serverTime = responseData(answer).value(QStringLiteral("ts")).toLongLong();
    if (state_ == 20) {
        if (session()) {
            session()->updateHostTimeStamp(serverTime);
        }
        if (clientLogin_) {
            clientLogin_->updateHostTime(serverTime);
        }
        sendReplaceAccountRequest(clientLogin_.get());
    } else if (state_ == 6) {
        if (session()) {
            session()->updateHostTimeStamp(serverTime);
        }
        sendAttachPhoneNumberRequest(uiDelegate_);
    }
}

void LoginManager::reportAPIFailer(const QVariantMap& error) {
    QVariantMap info{{QStringLiteral("clockSkew"), session() ? session()->clockSkew() : 0.0}};
    int stage = -3;
    int category = 0;
    QString label;
    switch (state_) {
    case 3:
        label = QStringLiteral("phone normalization failed");
        category = 1001;
        break;
    case 14:
        label = QStringLiteral("phone validation failed");
        category = 1002;
        break;
    case 2:
    case 5:
        category = 1002;
        break;
    case 4:
        label = QStringLiteral("phone login failed");
        category = 1003;
        break;
    case 6:
        stage = -10;
        category = 1004;
        info.insert(QStringLiteral("uid"), session() ? session()->yavId() : QString());
        break;
    case 20:
        stage = -11;
        category = 1005;
        info.insert(QStringLiteral("uid"), loginData_.value(QStringLiteral("screenName")));
        break;
    default:
        break;
    }
    if (!label.isEmpty()) {
        services::analytics::UVOGANManager::trackEvent(
            QStringLiteral("Server"), QStringLiteral("login with phone number failed"), label);
    }
    const int status = error.value(QStringLiteral("statusCode")).toInt();
    const int errorCode = error.value(QStringLiteral("errorCode")).toInt();
    const int detail =
        status == 0 && errorCode != 0 ? errorCode : error.value(QStringLiteral("statusDetailCode")).toInt();
    const QString host = webRequest_ ? webRequest_->url().host() : QString();
    services::SRPManager::sharedInstance()->reportConnectionFail(info, stage, category, status, detail, host);
}

QString LoginManager::normilizedPhoneNumber() const {
    if (!normalizedPhone_.isEmpty()) {
        return normalizedPhone_;
    }
    return responseData(answerData(kNormPhone)).value(QStringLiteral("msisdn")).toString();
}

QString LoginManager::getMsISDN() const {
    return responseData(answerData(kValidPhone)).value(QStringLiteral("msisdn")).toString();
}

bool LoginManager::getNormilizedPhoneNumber(const QVariantMap& answer) {
    if (state_ != 3) {
        return false;
    }
    normalizedPhone_ = responseData(answer).value(QStringLiteral("msisdn")).toString();
    return true;
}

bool LoginManager::didPhoneLoginSucceded() const {
    return !answerData(kLogin).isEmpty();
}

void LoginManager::addPhoneDataToTempDictionary(const QString& key, const QString& value) {
    phoneData_.insert(key, value);
}

bool LoginManager::addWebRequestDataToTempStorage(const QString& key, const QVariantMap& answer) {
    if (answer.isEmpty()) {
        return false;
    }
    answers_.insert(key, answer);
    return true;
}

bool LoginManager::saveRegistrationData() {
    if (answers_.size() <= 1) {
        return true;
    }
    defaults().remove(kRegRootKey);
    defaults().setValue(kRegRootKey, answers_);
    return true;
}

bool LoginManager::loadRegistrationData() {
    answers_ = defaults().value(kRegRootKey).toMap();
    return true;
}

void LoginManager::saveUserDetailsDataDictionary() {
    if (userDetails_.isEmpty()) {
        defaults().remove(kUserDetailsKey);
        return;
    }
    defaults().setValue(kUserDetailsKey, userDetails_);
}

QVariantMap LoginManager::loadUserDetailsDataDictionary() const {
    return defaults().value(kUserDetailsKey).toMap();
}

} // namespace accounts
