// One request of the older web IM session client: URL, optional body, headers, caller data, priority,
// time-out and a completion callback delivered on the thread that started it. Starting a request sends
// nothing: this client's requests are built but never reach a server. Tests give a starter that plays a
// connection's answers (response, data, finish, failure, redirect) into the request, which then handles
// them as a live connection's would. Thread of its creator.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

inline const QString kVavRequestDidStartNotification = QStringLiteral("com.jeq.yav.requestDidStart");
inline const QString kVavRequestDidFinishNotification = QStringLiteral("com.jeq.yav.requestDidFinish");

struct VavRequestError {
    int code = 0;
    QString domain;
    QString description;
};

class VavRequest;

// The received bytes of a request as text, repaired where they are no valid UTF-8 (the repair is reported
// under the caller's name `funcName`, with the request's content type, length and encoding); null for no
// request, or for bytes that stay unreadable.
QString safeConvertToUtf8fromVavRequest(VavRequest* request, const QString& funcName);

class VavRequest : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(VavRequest* request, const std::optional<VavRequestError>& error)>;
    // What a test puts in place of the connection; the default does nothing.
    using Starter = std::function<void(VavRequest* request)>;
    static void setStarterForTesting(Starter starter);
    // Whether a test put a starter in place (without one, nothing will ever answer a request).
    static bool hasStarter();

    explicit VavRequest(QObject* parent = nullptr);

    // Sends nothing (see above).
    void requestURL(const QUrl& url) { requestURL(url, {}); }
    void requestURL(const QUrl& url, const QByteArray& data);
    void cancelRequest();

    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    void setUserData(const QVariant& data) { userData_ = data; }
    QVariant userData() const { return userData_; }
    void setPriority(qint8 priority) { priority_ = priority; }
    qint8 priority() const { return priority_; }
    void setTimeout(float seconds) { timeout_ = seconds; }
    float timeout() const { return timeout_; }
    void setSynchronous(bool on) { synchronous_ = on; }
    void setCachePolicy(unsigned policy) { cachePolicy_ = policy; }
    unsigned cachePolicy() const { return cachePolicy_; }
    void setDefaultMethodPOST(bool on) { defaultMethodPOST_ = on; }
    bool isDefaultMethodPOST() const { return defaultMethodPOST_; }
    void setHttpHeaders(const QMap<QByteArray, QByteArray>& headers) { headers_ = headers; }
    QMap<QByteArray, QByteArray> httpHeaders() const { return headers_; }

    QByteArray data() const { return data_; }
    // The received bytes themselves, which a repair of their text may change.
    QByteArray& mutableData() { return data_; }
    void clearData() { data_.clear(); }
    int dataLength() const { return dataLength_; }
    QString contentType() const { return contentType_; }
    QString contentEncoding() const { return contentEncoding_; }
    QVariant jsonObject() const { return jsonResult_; }
    int connectionStatus() const { return connectionStatus_; }
    QUrl requestURL() const { return requestUrl_; }
    QByteArray postData() const { return postData_; }
    bool isCanceled() const { return canceled_; }
    bool isFinished() const { return done_; }
    bool needsJSONDecoding() const { return needJSONDecoding_; }

    // A connection's callbacks.
    void didReceiveResponse(int status, const QMap<QByteArray, QByteArray>& headers);
    void didReceiveData(const QByteArray& data);
    void didFinishLoading();
    void didFailWithError(const VavRequestError& error);
    // A redirect: only 302 replaces the URL (and restarts the notifications); false keeps the request.
    bool willSendRequest(int redirectStatus, const QUrl& newUrl);

    // The request for logs: the query (tokens, session keys) is left out.
    QString description() const;

private:
    void post(const QString& name, const std::optional<VavRequestError>& error = std::nullopt);

    QUrl requestUrl_;
    QByteArray postData_;
    QByteArray data_;
    QMap<QByteArray, QByteArray> headers_;
    QVariant userData_;
    QVariant jsonResult_;
    Completion completion_;
    float timeout_ = 30;
    unsigned cachePolicy_ = 1;
    qint8 priority_ = 0;
    bool synchronous_ = false;
    bool defaultMethodPOST_ = true;
    bool needJSONDecoding_ = false;
    bool canceled_ = false;
    bool done_ = false;
    int connectionStatus_ = 0;
    int dataLength_ = 0;
    QString contentType_;
    QString contentEncoding_;
};
