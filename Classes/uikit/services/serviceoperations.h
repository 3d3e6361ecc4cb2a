// The book of asynchronous web-service operations: one record per operation under a numeric key, the
// request that serves it, a 10-second inactivity time-out that restarts on every sign of life, gzip
// replies inflated, and completion or failure reported by signal. The records are guarded, since
// completions may be handled on other threads. ServiceResponseXMLParser copies element text of an XML
// reply into a map by element path; text is trimmed once the element ends, so "a &amp; b" keeps its
// spaces. Main thread, except record reads.
#pragma once

#include "platform/foundation/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QMHttpRequestsManager;
class QMHttpRequest;

namespace uikit {

enum class ServiceOperationError : int {
    Timeout = 2,
    FetchFailed = 3,
    Cancelled = 6,
    Internal = 7,
    Exception = 8
};

struct ServiceOperationRecord {
    quint32 key = 0;
    QString selector;
    QVariant parameter1, parameter2;
    QDateTime requestDate;
    QByteArray data;
    int status = 0;
    QHash<QString, QString> responseHeaders;
    std::optional<int> errorCode;
    QString error;
    int connectionRetryCount = 0;
    bool finished = false;
};

class ServiceOperationManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;
    static constexpr qsizetype kMaxBody = 16 * 1024 * 1024;

    explicit ServiceOperationManager(QObject* parent = nullptr);
    ~ServiceOperationManager() override;

    quint32 newOperationKey(const QString& selector, const QVariant& p1 = {}, const QVariant& p2 = {});
    std::optional<ServiceOperationRecord> record(quint32 key) const;
    bool isActive(quint32 key) const;
    bool isOperationFinished(quint32 key) const;
    // Fetches `url` for the operation; the reply completes it or, on failure, asks for a retry.
    void fetch(quint32 key, const QString& url);
    void finishOperation(quint32 key);
    void removeOperation(quint32 key);
    void releaseDataOfOperation(quint32 key);
    void resetTimer(quint32 key);
    void cancelOperation(quint32 key);
    void cancelAllOperations();
    void completeOperation(quint32 key);
    void fetchConnectionFailed(quint32 key);
    void postError(ServiceOperationError code, quint32 key);
    // Error 7 with the error's text, or error 8 with the exception's; nothing for an empty text.
    void postInternalError(const QString& error, quint32 key);
    void postInternalException(const QString& exception, quint32 key);
    // Asks the retry handler to try the operation again.
    void retryOperation(quint32 key);

    // Whether the guide service answers its "Ping" method: `base` followed by
    // "/GuideWebServices/GenreGuideService.asmx/Ping", fetched without blocking; `done` gets true when a
    // body arrived with status 200. An empty base answers false at once.
    void isServiceUp(const QString& base, std::function<void(bool)> done);
    static QString pingAddress(const QString& base);
    // Memory pressure drops nothing that a live request still needs.
    void didReceiveMemoryWarning() {}
    int activeCount() const;

    // Called with the key when a fetch failed; the client decides whether to fetch again.
    std::function<void(quint32 key)> retryHandler;

Q_SIGNALS:
    void informationAvailable(quint32 key, const ServiceOperationRecord& record);
    void fetchFailed(quint32 key, const ServiceOperationRecord& record);

private:
    struct Observer;
    struct Live {
        ServiceOperationRecord record;
        platform::ScopedDelayedCall timer;
        QMHttpRequest* request = nullptr;
    };
    void armTimer(quint32 key);
    void replyArrived(quint32 key, QMHttpRequest* request, QByteArray body);

    mutable QMutex mutex_;
    QHash<quint32, std::shared_ptr<Live>> live_;
    std::unique_ptr<QMHttpRequestsManager> http_;
    std::unique_ptr<Observer> observer_;
};

class ServiceResponseXMLParser {
public:
    // Element paths ("response/user/name") to the keys they fill.
    QHash<QString, QString> keyPaths;
    // Element paths whose content is skipped.
    QStringList ignoreElementPaths;
    // Fills `target`; false for malformed XML (what was read stays). No external entity is resolved.
    bool parse(const QByteArray& xml, QVariantMap& target) const;
};

} // namespace uikit
