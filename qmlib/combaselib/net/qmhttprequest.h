// The core's HTTP client. An owner holds one QMHttpRequestsManager, asks it for requests, sets url,
// type, observer and maps, and starts a GET, POST or HEAD; it receives exactly one requestFinished per
// performance (none after cancel). A request may be performed again; each performance starts with an
// empty body and status 0. A failure (no connection, cut transfer, time-out) finishes with an empty body
// and status 0. Destroying the manager cancels and destroys its requests. Use a manager and its
// requests on one thread with an event loop; every callback arrives there.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

class QMHttpRequest;
class QMHttpRequestsManager;

using QMHttpRequestHash = QMap<QString, QString>;
// A request's query or form fields: in ascending key order, where a key may come more than once (a
// signed request repeats some); fields of one key keep the order they were added in (addParam).
using QMHttpParams = QMultiMap<QString, QString>;
// Adds a field after any others of its key.
void addParam(QMHttpParams& params, const QString& key, const QString& value);

class QMHttpRequestObserver {
public:
    // The one result of a performance; body empty on failure.
    virtual void requestFinished(QMHttpRequest* request, QByteArray body) = 0;
    // Upload progress of a POST body.
    virtual void didSendBodyData(QMHttpRequest* request) { (void)request; }

protected:
    ~QMHttpRequestObserver() = default;
};

class QMHttpRequest {
public:
    virtual ~QMHttpRequest() = default;
    QMHttpRequest(const QMHttpRequest&) = delete;
    QMHttpRequest& operator=(const QMHttpRequest&) = delete;

    QMHttpParams params;       // query or form fields of post and postData
    QMHttpRequestHash headers; // extra header fields of every POST
    QString url;
    unsigned int type = 0; // the owner's tag
    QMHttpRequestObserver* observer = nullptr;
    QMHttpRequestsManager* owner = nullptr;
    bool inProgress = false;
    bool cancelled = false; // set by cancel, cleared when the request is performed again
    unsigned int id = 0;
    int statusCode = 0; // HTTP status of this performance's response; 0 until one arrived, or on failure
    QHash<QString, QString> responseHeaders;
    bool headOnly = false;
    void* userData = nullptr;
    unsigned int userValues[5] = {0, 0, 0, 0, 0};
    QByteArray lastPostBody;
    // An answer whose body runs past this many bytes is stopped as it comes and fails (0: no cap). The
    // default holds any answer of a web service; an owner whose answers are of another kind sets its own.
    static constexpr qint64 kDefaultMaxBodyBytes = 16LL << 20;
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    // The longest a whole performance may take, however steadily the server sends (0: no limit); it ends
    // as a failure. The transfer time-out below only catches a server that falls silent.
    static constexpr int kDefaultTotalTimeoutMs = 5 * 60 * 1000;
    int totalTimeoutMs = kDefaultTotalTimeoutMs;
    // When set, the body is handed here piece by piece as it arrives, on the request's thread, and the
    // result's body stays empty; the sink answering false stops the transfer, which then fails.
    // maxBodyBytes bounds what the sink is handed in all.
    std::function<bool(const QByteArray& piece)> bodySink;

    // POST of paramsToUrlQuery(params) as a form to url.
    virtual void post() = 0;
    // POST of body to url + "?" + paramsToUrlQuery(params); keeps body in lastPostBody.
    virtual void postData(const QByteArray& body) = 0;
    // GET of u (with "?" + query when p is not empty); url becomes that.
    virtual void get(const QString& u, const QMHttpRequestHash& p = {}) = 0;
    virtual void head(const QString& u) = 0;
    // No result arrives for the current performance. Always true.
    virtual bool cancel() = 0;
    // A header field kept for every later performance, whatever the method.
    virtual void addHeader(const QString& name, const QString& value) = 0;

    // cancel, leave the owner, delete. Requests are always disposed of this way.
    void destroy();

protected:
    QMHttpRequest() = default;
};

class QMHttpRequestsManager {
public:
    QMHttpRequestsManager() = default;
    // Cancels and destroys every request it still holds, so none reports to a dead owner.
    virtual ~QMHttpRequestsManager();
    QMHttpRequestsManager(const QMHttpRequestsManager&) = delete;
    QMHttpRequestsManager& operator=(const QMHttpRequestsManager&) = delete;

    QMHttpRequest* createRequest();
    bool contains(const QMHttpRequest* request) const;
    void removeRequest(QMHttpRequest* request);
    void cancelAll();
    void cancelAllExcept(QMHttpRequest* keep);
    unsigned int lastRequestId() const;
    int count() const { return int(requests_.size()); }

    // Closes the calling thread's pooled connections when no request of that thread is under way; later
    // requests open new ones. A server that fell silent can leave its connections hung, so that every
    // later request would wait behind them.
    static void dropIdleConnections();
    // Transfer time-out of every request of every manager; 0 means none. 60 s by default.
    static void setTransferTimeoutMs(int ms);
    static int transferTimeoutMs();

private:
    QList<QMHttpRequest*> requests_;
    unsigned int nextId_ = 1;
};

// key=value pairs in key order joined by "&"; with encodeValues 1 values are percent-encoded (RFC 3986
// unreserved kept), keys never.
QByteArray mapToUrlQuery(const QMHttpRequestHash& map, int encodeValues);
// The same of fields that may repeat a key: every field, in the fields' order.
QByteArray paramsToUrlQuery(const QMHttpParams& params, int encodeValues);
// Adds every key=value piece of the text (no decoding); pieces without "=" are skipped; repeats kept.
void urlQueryToMap(QMultiMap<QString, QString>* out, const QByteArray& text);
