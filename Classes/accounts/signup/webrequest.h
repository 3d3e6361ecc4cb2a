// The UVO sign-up service's requests: the table of its endpoints (normalise a phone number, request its
// validation, sign in with the SMS code, attach a number, replace an account, and the geo-IP service
// that names the country the machine is in), and the request object that carries one call. The
// request object only builds its address and body: sending starts no transfer and reports success, so
// no answer comes back. What the sign-in manager does with an answer goes through
// `processResponseString`. Main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace accounts {

// One endpoint of the table.
struct WEBRequestData {
    QString url;
    QString params; // the parameter template; empty where the parameters are signed instead
    QString data;   // the data of the latest request made for this type
    double timeoutSystem = 0;
    double timeoutCustom = 0;
    bool isGETMethod = false;
};

class WEBRequest {
public:
    // What the request tells its owner: the parsed answer (empty when it is not JSON), a transfer
    // error, or with `shouldUseRawResponse` the answer's text.
    struct Delegate {
        std::function<void(const std::optional<QVariantMap>& response)> onResponse;
        std::function<void(const QString& error)> onError;
        std::function<void(const QString& text)> onRawResponse;
    };

    // The address and the body from an endpoint and the data: see `sUrl` and `sUrlData`.
    WEBRequest(const QString& url, const QString& data, bool getMethod, Delegate delegate = {});
    // From a table entry: its address, data, method and time-outs.
    static std::unique_ptr<WEBRequest> fromData(const WEBRequestData& entry, Delegate delegate = {});

    QString sUrl() const { return sUrl_; }
    QUrl url() const { return QUrl(sUrl_); }
    QString sUrlData() const { return sUrlData_; }
    bool shouldUseGetMethod() const { return get_; }
    bool shouldUseRawResponse = false;
    bool shouldSendSynchronously = false;
    double timeoutSystem = 0;
    double timeoutCustom = 0;

    // Starts nothing; 0 is success.
    int sendRequest() { return 0; }
    // An answer's text: handed on raw, or parsed as a JSON object.
    void processResponseString(const QString& text);
    const std::optional<QVariantMap>& responseDataDictionary() const { return response_; }
    QString rawDataResponse() const { return raw_; }

private:
    QString sUrl_;
    QString sUrlData_;
    bool get_ = false;
    Delegate delegate_;
    std::optional<QVariantMap> response_;
    QString raw_;
};

class WEBRequestHelpers {
public:
    enum Type : int {
        NormalizePhoneNumber = 1,
        RequestPhoneValidation = 2,
        LoginWithPhoneNumber = 3,
        AttachPhoneNumber = 4,
        ReplaceAccount = 5,
        CurrentCountry = 6,
    };

    // The process's table, built on first use from the configured UVO web host.
    static WEBRequestHelpers& sharedInstance();
    // A table over `host` ("https://host" without a path).
    explicit WEBRequestHelpers(const QUrl& host);

    // Stores an entry under a type of 1 to 6; false for any other type or an empty URL.
    bool addDataItem(int type, const QString& url, const QString& params, double timeoutSystem,
                     double timeoutCustom, bool getMethod);
    const WEBRequestData* getDataForType(int type) const;

    // A request of `type` with `data`, or nothing for an unknown type. A GET entry's URL is the data.
    std::unique_ptr<WEBRequest> createWEBRequest(int type, const QString& data,
                                                 WEBRequest::Delegate delegate = {});
    // The geo-IP request, for the caller to send.
    std::unique_ptr<WEBRequest> sendCurrentCountryCodeRequestAsync(WEBRequest::Delegate delegate = {});
    // The synchronous form: the answer's "countryISO" once sent; as no answer comes, nothing.
    std::optional<QString> sendCurrentCountryCodeRequest();

private:
    std::map<int, WEBRequestData> table_;
};

} // namespace accounts
