/*
 * Tracks web requests as numbered operations and, separately, copies element text of an XML reply
 * into a map. newOperationKey() enters a record and starts its time-out, fetch() attaches an HTTP
 * request, and the reply returns through the observer to replyArrived(), which stores and
 * announces it, asks retryHandler, or reports a failure. Completion, cancelling and connection
 * failure keep one order: finish, signal, remove, so slots still find the record while they run.
 * The mutex guards the table and is released before signals and handlers run, so these may call
 * back into the manager.
 */
#include "Classes/uikit/services/serviceoperations.h"

#include "Classes/uikit/data/compression.h"
#include "qmlib/combaselib/net/qmhttprequest.h"

#include <QXmlStreamReader>
#include <atomic>

namespace uikit {

namespace {
// One counter serves all managers, so two of them do not hand out the same key. It starts at 1,
// apart from the 0 of a default record.
std::atomic<quint32> g_nextKey{1};
}

// Finds the operation again by the key that fetch() stored in userValues[0].
struct ServiceOperationManager::Observer : QMHttpRequestObserver {
    ServiceOperationManager* manager = nullptr;
    void requestFinished(QMHttpRequest* request, QByteArray body) override {
        manager->replyArrived(static_cast<quint32>(request->userValues[0]), request, std::move(body));
    }
};

ServiceOperationManager::ServiceOperationManager(QObject* parent)
    : QObject(parent), http_(std::make_unique<QMHttpRequestsManager>()),
      observer_(std::make_unique<Observer>()) {
    observer_->manager = this;
}

ServiceOperationManager::~ServiceOperationManager() {
    // Members are destroyed in reverse order of declaration, so without this line the observer
    // would go before the request manager whose requests point at it.
    http_.reset();
}

// The time-out runs from here, not from fetch(): an operation that is never fetched fails with
// Timeout after 10 seconds.
quint32 ServiceOperationManager::newOperationKey(const QString& selector, const QVariant& p1,
                                                 const QVariant& p2) {
    auto live = std::make_shared<Live>();
    live->record.key = g_nextKey++;
    live->record.selector = selector;
    live->record.parameter1 = p1;
    live->record.parameter2 = p2;
    live->record.requestDate = platform::Clock::instance().now();
    const quint32 key = live->record.key;
    {
        QMutexLocker lock(&mutex_);
        live_.insert(key, live);
    }
    // Must follow the insert, because armTimer() looks the key up and does nothing when it is
    // absent.
    armTimer(key);
    return key;
}

void ServiceOperationManager::armTimer(quint32 key) {
    std::shared_ptr<Live> live;
    {
        QMutexLocker lock(&mutex_);
        live = live_.value(key);
    }
    if (!live) {
        return;
    }
    // The callback holds the key, not the record, and looks it up again, since the operation may
    // be gone by the time it runs.
    live->timer = platform::Clock::instance().callAfter(kTimeoutMs, this, [this, key] {
        std::shared_ptr<Live> current;
        {
            QMutexLocker lock(&mutex_);
            current = live_.value(key);
        }
        if (current && current->request) {
            current->request->destroy();
            current->request = nullptr;
        }
        // The error is posted before the removal, as postError() reports only keys still in the
        // table.
        postError(ServiceOperationError::Timeout, key);
        removeOperation(key);
    });
}

// The copy is made under the lock, so the caller may keep it after the operation has ended.
std::optional<ServiceOperationRecord> ServiceOperationManager::record(quint32 key) const {
    QMutexLocker lock(&mutex_);
    const auto live = live_.value(key);
    if (!live) {
        return std::nullopt;
    }
    return live->record;
}

bool ServiceOperationManager::isActive(quint32 key) const {
    QMutexLocker lock(&mutex_);
    return live_.contains(key);
}

// An unknown key answers false just like a running one; isActive() tells them apart. True is seen
// only between finishOperation() and removeOperation().
bool ServiceOperationManager::isOperationFinished(quint32 key) const {
    QMutexLocker lock(&mutex_);
    const auto live = live_.value(key);
    return live && live->record.finished;
}

int ServiceOperationManager::activeCount() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(live_.size());
}

void ServiceOperationManager::fetch(quint32 key, const QString& url) {
    std::shared_ptr<Live> live;
    {
        QMutexLocker lock(&mutex_);
        live = live_.value(key);
    }
    if (!live) {
        return;
    }
    // An operation has one request at a time, so fetching again drops the earlier one.
    if (live->request) {
        live->request->destroy();
    }
    live->request = http_->createRequest();
    // Observer and key are set before get(), because the reply finds its operation through them.
    live->request->observer = observer_.get();
    live->request->userValues[0] = key;
    resetTimer(key);
    live->request->get(url);
}

void ServiceOperationManager::replyArrived(quint32 key, QMHttpRequest* request, QByteArray body) {
    std::shared_ptr<Live> live;
    {
        QMutexLocker lock(&mutex_);
        live = live_.value(key);
    }
    // Status and headers are copied before destroy() gives the request up, which happens even if
    // the operation has already been removed.
    const int status = request->statusCode;
    const auto headers = request->responseHeaders;
    request->destroy();
    if (!live) {
        return;
    }
    // Cleared so that finishing or removing the operation does not destroy the same request twice.
    live->request = nullptr;
    resetTimer(key);
    // Status 0 means no reply, and a body over 16 MiB is refused. Any other status goes on to
    // completion, even 404, so receivers of informationAvailable must check record.status as
    // isServiceUp() does.
    if (status == 0 || body.size() > kMaxBody) {
        {
            QMutexLocker lock(&mutex_);
            live->record.error = status == 0 ? QStringLiteral("no reply") : QStringLiteral("reply too large");
        }
        // With a handler the operation stays in the table, its timer just restarted. If the
        // handler neither fetches again nor ends it, it fails with Timeout after 10 seconds.
        if (retryHandler) {
            retryHandler(key);
        } else {
            fetchConnectionFailed(key);
        }
        return;
    }
    // The headers are walked one by one because a direct lookup in the hash would miss a name in
    // other letter case, such as "content-encoding".
    bool gzip = false;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        gzip = gzip || (it.key().compare(QLatin1String("Content-Encoding"), Qt::CaseInsensitive) == 0 &&
                        it.value().trimmed().compare(QLatin1String("gzip"), Qt::CaseInsensitive) == 0);
    }
    // The size check above measured the body as received, so the limit is handed to the inflating
    // step as well.
    if (gzip) {
        data::decompressUsingGzip(body, kMaxBody);
    }
    {
        QMutexLocker lock(&mutex_);
        live->record.data = body;
        live->record.status = status;
        live->record.responseHeaders = headers;
    }
    completeOperation(key);
}

// Stops the timer and drops the request but leaves the record in the table, so it can still be
// read and reported.
void ServiceOperationManager::finishOperation(quint32 key) {
    QMutexLocker lock(&mutex_);
    if (const auto live = live_.value(key)) {
        live->record.finished = true;
        live->timer.cancel();
        if (live->request) {
            live->request->destroy();
            live->request = nullptr;
        }
    }
}

// The entry is taken out under the lock and wound up through the local pointer; removing a key a
// second time does nothing.
void ServiceOperationManager::removeOperation(quint32 key) {
    std::shared_ptr<Live> live;
    {
        QMutexLocker lock(&mutex_);
        live = live_.take(key);
    }
    if (live) {
        live->timer.cancel();
        if (live->request) {
            live->request->destroy();
            live->request = nullptr;
        }
    }
}

// Drops only the request and the body. Status, headers and timer stay, so the operation is still
// active and can time out.
void ServiceOperationManager::releaseDataOfOperation(quint32 key) {
    QMutexLocker lock(&mutex_);
    if (const auto live = live_.value(key)) {
        if (live->request) {
            live->request->destroy();
            live->request = nullptr;
        }
        live->record.data.clear();
    }
}

// Finished operations are passed over; otherwise a stopped timer would start again and report
// Timeout for work already done.
void ServiceOperationManager::resetTimer(quint32 key) {
    if (isActive(key) && !isOperationFinished(key)) {
        armTimer(key);
    }
}

void ServiceOperationManager::cancelOperation(quint32 key) {
    finishOperation(key);
    postError(ServiceOperationError::Cancelled, key);
    removeOperation(key);
}

void ServiceOperationManager::cancelAllOperations() {
    QList<quint32> keys;
    {
        // The keys are copied because each cancel takes an entry out of the table. A key that a
        // slot has removed meanwhile passes through without a signal.
        QMutexLocker lock(&mutex_);
        keys = live_.keys();
    }
    for (quint32 key : keys) {
        cancelOperation(key);
    }
}

void ServiceOperationManager::completeOperation(quint32 key) {
    finishOperation(key);
    if (const auto r = record(key)) {
        Q_EMIT informationAvailable(key, *r);
    }
    removeOperation(key);
}

void ServiceOperationManager::fetchConnectionFailed(quint32 key) {
    finishOperation(key);
    postError(ServiceOperationError::FetchFailed, key);
    removeOperation(key);
}

// The code is set and the record copied under the lock, but the signal waits until it is released:
// QMutex is not recursive, so a slot calling record() would otherwise block. An unknown key emits
// nothing.
void ServiceOperationManager::postError(ServiceOperationError code, quint32 key) {
    std::optional<ServiceOperationRecord> r;
    {
        QMutexLocker lock(&mutex_);
        if (const auto live = live_.value(key)) {
            live->record.errorCode = static_cast<int>(code);
            r = live->record;
        }
    }
    if (r) {
        Q_EMIT fetchFailed(key, *r);
    }
}

// Unlike cancelOperation(), this neither finishes nor removes the operation, which stays active
// with its timer running.
void ServiceOperationManager::postInternalError(const QString& error, quint32 key) {
    if (error.isEmpty()) {
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        if (const auto live = live_.value(key)) {
            live->record.error = error;
        }
    }
    postError(ServiceOperationError::Internal, key);
}

void ServiceOperationManager::postInternalException(const QString& exception, quint32 key) {
    if (exception.isEmpty()) {
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        if (const auto live = live_.value(key)) {
            live->record.error = exception;
        }
    }
    postError(ServiceOperationError::Exception, key);
}

void ServiceOperationManager::retryOperation(quint32 key) {
    if (retryHandler && isActive(key)) {
        retryHandler(key);
    }
}

QString ServiceOperationManager::pingAddress(const QString& base) {
    if (base.isEmpty()) {
        return {};
    }
    QString trimmed = base;
    // Every trailing slash goes, since the appended path brings its own.
    while (trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    return trimmed + QStringLiteral("/GuideWebServices/GenreGuideService.asmx/Ping");
}

// When retryHandler is set, a ping without a reply goes to it first, and the answer then waits for
// what it does or for the time-out.
void ServiceOperationManager::isServiceUp(const QString& base, std::function<void(bool)> done) {
    const QString address = pingAddress(base);
    if (address.isEmpty()) {
        if (done) {
            done(false);
        }
        return;
    }
    // A key of its own, so the reply comes back through the same book (and its time-out) as any other.
    const quint32 key = newOperationKey(QStringLiteral("Ping"));
    // The two connections live as long as the question.
    auto* context = new QObject(this);
    // Each connection holds its own copy of this lambda, so the "answered" mark sits on the
    // context they share. Deleting the context later lets the running slot return first and then
    // ends both connections.
    auto finish = [done, context](bool up) {
        if (context->property("answered").toBool()) {
            return;
        }
        context->setProperty("answered", true);
        context->deleteLater();
        if (done) {
            done(up);
        }
    };
    // The signals serve all operations, hence the key test. Connecting before fetch() means that
    // an outcome reported at once is not missed.
    connect(this, &ServiceOperationManager::informationAvailable, context,
            [key, finish](quint32 k, const ServiceOperationRecord& r) {
                if (k == key) {
                    finish(r.status == 200 && !r.data.isEmpty());
                }
            });
    connect(this, &ServiceOperationManager::fetchFailed, context,
            [key, finish](quint32 k, const ServiceOperationRecord&) {
                if (k == key) {
                    finish(false);
                }
            });
    fetch(key, address);
}

// The path and the texts grow and shrink together, one entry per open element, so text belongs to
// the innermost one: with "x", a child holding "y", then "z", the child gets "y" and the parent
// "xz".
bool ServiceResponseXMLParser::parse(const QByteArray& xml, QVariantMap& target) const {
    QXmlStreamReader reader(xml);
    // Names keep their prefix as written, so a path has to say "soap:Body", not "Body".
    reader.setNamespaceProcessing(false);
    QStringList path;
    QList<QString> texts; // text gathered per open element
    int ignoring = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            path.append(reader.qualifiedName().toString());
            texts.append(QString());
            // Counts the depth inside a skipped element, itself included. One with a single child
            // goes 1, 2, 1, 0, and text is gathered again at 0.
            if (ignoring > 0 || ignoreElementPaths.contains(path.join(u'/'))) {
                ++ignoring;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (ignoring == 0 && !texts.isEmpty()) {
                texts.last() += reader.text();
            }
            break;
        case QXmlStreamReader::EndElement: {
            const QString elementPath = path.join(u'/');
            const QString text = texts.isEmpty() ? QString() : texts.takeLast().trimmed();
            if (ignoring > 0) {
                --ignoring;
            } else if (const auto key = keyPaths.constFind(elementPath);
                       key != keyPaths.constEnd() && !text.isEmpty()) {
                // Text is added to what the target already holds: two elements on one path with
                // "A" and "B" give "AB", and a value from before the call stays in front.
                target.insert(*key, QString(target.value(*key).toString() + text));
            }
            if (!path.isEmpty()) {
                path.removeLast();
            }
            break;
        }
        case QXmlStreamReader::DTD:
            // Replies carry no document types; one here is refused rather than expanded.
            return false;
        default:
            break;
        }
    }
    return !reader.hasError();
}

} // namespace uikit
