/*
 * Carries calls over the HTTP request manager and, apart from that, keeps a process-wide count of
 * parting exchanges. start files each request in a table with its callback before sending it;
 * completion or cancel removes the entry, and only completion runs the callback. Finished requests
 * wait in a list until the next start destroys them. The table and the list have no lock and rely
 * on one thread, while the count has its own mutex and can be used from any.
 */
#include "mprotolib/vav/vavtransport.h"

#include "qmlib/combaselib/net/qmhttprequest.h"

#include <QHash>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace MPL {

namespace {

class HttpTransport final : public VAVTransport, private QMHttpRequestObserver {
public:
    ~HttpTransport() override = default; // the manager destroys what is still running

    quint64 start(const Call& call, Done done) override {
        releaseFinished();
        QMHttpRequest* request = manager_.createRequest();
        // Ids begin at 1, so 0 is never handed out.
        const quint64 id = ++nextId_;
        request->observer = this;
        request->url = call.url;
        request->maxBodyBytes = call.maxBodyBytes;
        request->totalTimeoutMs = call.totalMs;
        request->bodySink = call.sink;
        if (!call.contentType.isEmpty()) {
            request->addHeader(QStringLiteral("Content-Type"), QString::fromLatin1(call.contentType));
        }
        // Filed before sending, because requestFinished ignores a request it cannot find here.
        pending_.insert(request, Pending{id, std::move(done)});
        // Methods are compared byte for byte; whatever is neither "POST" nor "HEAD" goes out as a
        // GET.
        if (call.method == "POST") {
            request->params = QMHttpParams(call.form);
            if (call.body.isEmpty()) {
                request->post();
            } else {
                // A payload's request puts its params after the address as the query: the pairs go
                // there, not after a second '?' that would make the last value end in one.
                const qsizetype mark = call.url.indexOf(QLatin1Char('?'));
                if (mark >= 0) {
                    request->url = call.url.left(mark);
                    const QStringList pairs =
                        call.url.mid(mark + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
                    for (const QString& pair : pairs) {
                        // Splits at the first "=" only: "a=b=c" gives key "a" and value "b=c", and
                        // a bare "a" gets an empty value.
                        const qsizetype eq = pair.indexOf(QLatin1Char('='));
                        const QString key = eq < 0 ? pair : pair.left(eq);
                        const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
                        request->params.insert(QUrl::fromPercentEncoding(key.toLatin1()),
                                               QUrl::fromPercentEncoding(value.toLatin1()));
                    }
                }
                request->postData(call.body);
            }
        } else if (call.method == "HEAD") {
            request->head(call.url);
        } else {
            request->get(call.url);
        }
        return id;
    }

    void cancel(quint64 id) override {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->id == id) {
                QMHttpRequest* request = it.key();
                // The entry goes before the request is destroyed, so a completion reported
                // meanwhile finds nothing and the callback stays silent. An unknown id changes
                // nothing.
                pending_.erase(it);
                request->destroy();
                return;
            }
        }
    }

    int silenceLimitMs() const override { return QMHttpRequestsManager::transferTimeoutMs(); }
    void dropIdleConnections() override { QMHttpRequestsManager::dropIdleConnections(); }

private:
    struct Pending {
        quint64 id = 0;
        Done done;
    };

    void requestFinished(QMHttpRequest* request, QByteArray body) override {
        auto it = pending_.find(request);
        if (it == pending_.end()) {
            return;
        }
        // The callback is moved out and its entry erased first, since it may call start or cancel
        // and so change the table.
        Done done = std::move(it->done);
        pending_.erase(it);
        // Read before the callback runs: a start made from inside it destroys this request through
        // releaseFinished.
        const int status = request->statusCode;
        // The request may still be in use by its own completion; dispose of it on the next start.
        finished_.append(request);
        if (done) {
            done(status, body);
        }
    }

    void releaseFinished() {
        const auto finished = std::move(finished_);
        finished_.clear();
        for (QMHttpRequest* request : finished) {
            request->destroy();
        }
    }

    QMHttpRequestsManager manager_;
    QList<QMHttpRequest*> finished_;
    QHash<QMHttpRequest*, Pending> pending_;
    quint64 nextId_ = 0;
};

struct Partings {
    std::mutex lock;
    std::condition_variable none;
    int count = 0;
};

Partings& partings() {
    // Built on first use, which the language makes safe when several threads arrive at once.
    static Partings p;
    return p;
}

} // namespace

std::unique_ptr<VAVTransport> makeHttpTransport() {
    return std::make_unique<HttpTransport>();
}

PartingExchange::PartingExchange() {
    std::lock_guard<std::mutex> g(partings().lock);
    ++partings().count;
}

PartingExchange::~PartingExchange() {
    Partings& p = partings();
    std::lock_guard<std::mutex> g(p.lock);
    // Only the step from 1 to 0 wakes the waiters; going from 2 to 1 leaves them asleep.
    if (--p.count == 0) {
        p.none.notify_all();
    }
}

int partingExchanges() {
    std::lock_guard<std::mutex> g(partings().lock);
    return partings().count;
}

bool waitForPartingExchanges(int timeoutMs) {
    Partings& p = partings();
    std::unique_lock<std::mutex> g(p.lock);
    // A count already at 0 returns true without waiting. The wait releases the lock, so
    // destructors on other threads can lower the count, and at the time-out the result is whether
    // it is 0 by then.
    return p.none.wait_for(g, std::chrono::milliseconds(timeoutMs), [&p] { return p.count == 0; });
}

} // namespace MPL
