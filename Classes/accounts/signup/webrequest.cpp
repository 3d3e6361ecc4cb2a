#include "Classes/accounts/signup/webrequest.h"

#include "platform/foundation/config.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace accounts {

WEBRequest::WEBRequest(const QString& url, const QString& data, bool getMethod, Delegate delegate)
    : get_(getMethod), delegate_(std::move(delegate)) {
    const QUrl parsed(url);
    const QString query = parsed.query(QUrl::FullyEncoded);
    if (data.isEmpty() && !query.isEmpty() && !getMethod) {
        // A POST whose parameters came in the URL: they go in the body.
        sUrl_ = QStringLiteral("%1://%2%3").arg(parsed.scheme(), parsed.authority(), parsed.path());
        sUrlData_ = query;
    } else if (!getMethod && !data.isEmpty() && !url.isEmpty() && data.contains(url, Qt::CaseInsensitive)) {
        // The data is a whole signed URL of the endpoint: its query is the body.
        sUrl_ = url;
        sUrlData_ = QUrl(data).query(QUrl::FullyEncoded);
    } else {
        sUrl_ = url;
        sUrlData_ = data;
    }
}

std::unique_ptr<WEBRequest> WEBRequest::fromData(const WEBRequestData& entry, Delegate delegate) {
    auto request =
        std::make_unique<WEBRequest>(entry.url, entry.data, entry.isGETMethod, std::move(delegate));
    request->timeoutSystem = entry.timeoutSystem;
    request->timeoutCustom = entry.timeoutCustom;
    return request;
}

void WEBRequest::processResponseString(const QString& text) {
    if (shouldUseRawResponse) {
        if (delegate_.onRawResponse) {
            delegate_.onRawResponse(text);
        } else {
            raw_ = text;
        }
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    response_ = doc.isObject() ? std::optional<QVariantMap>(doc.object().toVariantMap()) : std::nullopt;
    if (delegate_.onResponse) {
        delegate_.onResponse(response_);
    }
}

WEBRequestHelpers& WEBRequestHelpers::sharedInstance() {
    static WEBRequestHelpers helpers(platform::Config::instance().url(
        QStringLiteral("uvo"), QStringLiteral("web"), QUrl(QStringLiteral("https://web.uvo.invalid"))));
    return helpers;
}

WEBRequestHelpers::WEBRequestHelpers(const QUrl& host) {
    const QString secure = QStringLiteral("https://") + host.authority();
    addDataItem(NormalizePhoneNumber, secure + QStringLiteral("/smsreg/normalizePhoneNumber.php"),
                QStringLiteral("k=%1&countryCode=%2&phoneNumber=%3&r=%4&f=json"), 20, 30, false);
    addDataItem(RequestPhoneValidation, secure + QStringLiteral("/smsreg/requestPhoneValidation.php"),
                QStringLiteral("k=%1&msisdn=%2&locale=%3&smsFormatType=human&f=json&r=%4"), 40, 60, false);
    addDataItem(LoginWithPhoneNumber, secure + QStringLiteral("/smsreg/loginWithPhoneNumber.php"),
                QStringLiteral("k=%1&msisdn=%2&trans_id=%3&sms_code=%4&r=%5&create_account=%6&f=json"), 40,
                60, false);
    addDataItem(AttachPhoneNumber, secure + QStringLiteral("/smsreg/attachPhoneNumber.php"), {}, 40, 60,
                false);
    addDataItem(ReplaceAccount, secure + QStringLiteral("/smsreg/replaceAccount.php"), {}, 40, 60, false);
    // The country carries nothing secret and the service answers plain HTTP.
    const QString geo =
        QStringLiteral("http://") + host.authority() + QStringLiteral("/geoip/srv/gt/gt.php?details=all");
    addDataItem(CurrentCountry, geo, geo, 30, 40, true);
}

bool WEBRequestHelpers::addDataItem(int type, const QString& url, const QString& params, double timeoutSystem,
                                    double timeoutCustom, bool getMethod) {
    if (type < NormalizePhoneNumber || type > CurrentCountry || url.isEmpty()) {
        return false;
    }
    table_[type] = WEBRequestData{url, params, {}, timeoutSystem, timeoutCustom, getMethod};
    return true;
}

const WEBRequestData* WEBRequestHelpers::getDataForType(int type) const {
    const auto it = table_.find(type);
    return it == table_.end() ? nullptr : &it->second;
}

std::unique_ptr<WEBRequest> WEBRequestHelpers::createWEBRequest(int type, const QString& data,
                                                                WEBRequest::Delegate delegate) {
    const auto it = table_.find(type);
    if (it == table_.end()) {
        return nullptr;
    }
    WEBRequestData& entry = it->second;
    if (entry.isGETMethod) {
        // A GET carries everything in its URL.
        entry.url = data;
        entry.data.clear();
    } else {
        entry.data = data;
    }
    return WEBRequest::fromData(entry, std::move(delegate));
}

std::unique_ptr<WEBRequest>
WEBRequestHelpers::sendCurrentCountryCodeRequestAsync(WEBRequest::Delegate delegate) {
    const WEBRequestData* entry = getDataForType(CurrentCountry);
    return entry ? createWEBRequest(CurrentCountry, entry->params, std::move(delegate)) : nullptr;
}

std::optional<QString> WEBRequestHelpers::sendCurrentCountryCodeRequest() {
    const WEBRequestData* entry = getDataForType(CurrentCountry);
    if (!entry) {
        return std::nullopt;
    }
    WEBRequest request(entry->params, {}, true);
    request.timeoutSystem = 15;
    if (request.sendRequest() != 0 || !request.responseDataDictionary()) {
        return std::nullopt;
    }
    const QVariant iso = request.responseDataDictionary()->value(QStringLiteral("countryISO"));
    return iso.isValid() ? std::optional<QString>(iso.toString()) : std::nullopt;
}

} // namespace accounts
