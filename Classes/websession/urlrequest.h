// A small HTTP request of the web IM client's activity stream: one request over Qt Network, an optional
// JSON body made from an object, the answer turned from JSON into values by its content type, and a
// completion delivered on the thread that started it. A request is reusable: each start resets it.
// A synchronous request, or one started on a worker thread whose event loop is not running, runs
// within requestURL(): it waits in a nested event loop of its own thread, so on the main thread the
// window keeps painting and taking input meanwhile. After the application's will-terminate step
// nothing is delivered any more.
// Credentials (the query carries a session id and a key) travel only over https, or http to loopback.
// Thread of its creator.
#pragma once

#include "Classes/websession/vavrequest.h"
#include "platform/foundation/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

inline const QString kJEQRequestDidStartNotification = QStringLiteral("kJEQRequestDidStart");
inline const QString kJEQRequestDidFinishNotification = QStringLiteral("kJEQRequestDidFinish");

class JEQURLRequest : public QObject {
    Q_OBJECT
public:
    using Error = std::optional<VavRequestError>;
    using Completion = std::function<void(JEQURLRequest* request, const Error& error)>;
    // Turns an answer's bytes into values; registered per content type.
    using PostProcess = std::function<QVariant(const QByteArray& bytes)>;
    static void registerURLPostProcessing(const QString& contentType, PostProcess process);
    static std::optional<PostProcess> operationForContentType(const QString& contentType);

    // Work done on the request once, just before it goes out (the JSON body is one).
    using PreProcess = std::function<void(JEQURLRequest& request)>;
    // Sets the body to the JSON of `object`; a cacheable request keys its stored answer by the JSON of
    // `normalizedObject` instead, when one is given. A value that JSON cannot hold gives no body.
    static PreProcess preProcessToJSON(const QVariant& object, const QVariant& normalizedObject = {});
    // Whether the process is ending: no request delivers anything any more.
    static bool isTerminating();

    explicit JEQURLRequest(QObject* parent = nullptr);
    ~JEQURLRequest() override;

    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    // Sets the URL, then runs the request at the next turn of this thread's event loop; a synchronous
    // one, or one on a worker thread without a running event loop, has run and reported on return.
    void requestURL(const QUrl& url);
    void setRequestURL(const QUrl& url);
    // Runs the request again for the URL it has; an error (code -1000) without one.
    Error retrieveRequestURL();
    virtual void cancelRequest();

    // The body as JSON of a value (sent as a POST), written when the request goes out.
    void setJSONBody(const QVariant& object, const QVariant& normalizedObject = {}) {
        setPreProcessOperation(preProcessToJSON(object, normalizedObject));
    }
    void setPreProcessOperation(PreProcess operation) { preProcess_ = std::move(operation); }
    bool hasPreProcessOperation() const { return bool(preProcess_); }
    // Turns this request's answer in place of the processing registered for its content type.
    void setPostProcessOperation(PostProcess operation) { postProcessOwn_ = std::move(operation); }
    void setPostData(const QByteArray& data) { postData_ = data; }
    QByteArray postData() const { return postData_; }
    void setUserData(const QVariant& data) { userData_ = data; }
    QVariant userData() const { return userData_; }
    void setTimeout(float seconds) { timeout_ = seconds; }
    // How a local copy of the answer may be used; the default asks the network every time.
    void setCachePolicy(QNetworkRequest::CacheLoadControl policy) { cachePolicy_ = policy; }
    QNetworkRequest::CacheLoadControl cachePolicy() const { return cachePolicy_; }
    void setSynchronous(bool on) { synchronous_ = on; }
    bool synchronous() const { return synchronous_; }

    QUrl requestURL() const { return requestUrl_; }
    // The URL as first set; a 302 redirect does not change it.
    QUrl originalURL() const { return originalUrl_; }
    QMap<QByteArray, QByteArray> httpHeaders() const { return httpHeaders_; }
    QMap<QByteArray, QByteArray> receivedHttpHeaders() const { return receivedHeaders_; }
    void setReceivedHttpHeaders(const QMap<QByteArray, QByteArray>& headers);
    QString contentType() const { return contentType_; }
    QByteArray data() const { return data_; }
    QVariant result() const { return result_; }
    void setResult(const QVariant& result);
    QVariant jsonObject() const;
    // Turns a result that is still bytes into values: this request's own processing, else the one
    // registered for its content type; other results stay as they are.
    void postProcess();
    int connectionStatus() const { return connectionStatus_; }
    // The thread that set the URL, where the completion runs.
    QThread* invokingThread() const { return invokingThread_; }
    QDateTime startRequestDate() const { return startRequestDate_; }
    // When the first answer (or failure) came; invalid until then.
    QDateTime firstResponseDate() const { return firstResponseDate_; }
    QDateTime date() const { return date_; }
    void setDate(const QDateTime& date) { date_ = date; }
    Error error() const { return error_; }
    bool isCanceled() const { return canceled_; }
    bool isFinished() const { return done_; }

protected:
    // Prepares the request before the network is asked; a cacheable request delivers its stored
    // answer here and may set an error that keeps the network out.
    virtual void startURLProcessing();
    virtual void didFinish();
    virtual void didFail(const VavRequestError& error);
    // After a successful report (a cacheable request stores its answer).
    virtual void afterSuccess() {}
    void runConnection();
    void finishedOperationProcessing();
    void post(const QString& name, const Error& error = std::nullopt) const;

    Error error_;
    QVariant result_;
    QByteArray data_;
    QDateTime date_;
    bool done_ = false;

private:
    void onReplyFinished(QNetworkReply* reply);
    void reportToDelegate();
    QNetworkAccessManager& network();
    bool runsOnCallingThread() const;
    void runAndWait();

    Completion completion_;
    PreProcess preProcess_;
    PostProcess postProcessOwn_;
    QUrl requestUrl_;
    QUrl originalUrl_;
    QByteArray postData_;
    QVariant userData_;
    QMap<QByteArray, QByteArray> httpHeaders_;
    QMap<QByteArray, QByteArray> receivedHeaders_;
    QString contentType_;
    float timeout_ = 30;
    QNetworkRequest::CacheLoadControl cachePolicy_ = QNetworkRequest::AlwaysNetwork;
    QPointer<QThread> invokingThread_;
    QDateTime startRequestDate_;
    QDateTime firstResponseDate_;
    bool synchronous_ = false;
    int connectionStatus_ = 0;
    bool canceled_ = false;
    QPointer<QNetworkReply> reply_;
    QNetworkAccessManager* ownNetwork_ = nullptr;
};
