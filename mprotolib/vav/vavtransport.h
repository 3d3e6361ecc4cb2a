// How the UVO session reaches the web: one HTTP exchange per call, answered once with the HTTP status
// and body (status 0 and an empty body when the transfer failed). The production transport runs over
// the core's HTTP client; tests put a scripted one in its place. Used on the session's thread only.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace MPL {

class VAVTransport {
public:
    struct Call {
        QByteArray method = "GET"; // "GET", "POST" (form of `form`, or `body` with the form as query), "HEAD"
        QString url;               // a GET's whole URL with its query; a POST's without query
        QMap<QString, QString> form;
        QByteArray body;
        QByteArray contentType;
        QString path; // the API path, for logs and tests ("im/sendIM")
        // The answer's bounds: a body past `maxBodyBytes`, or a transfer longer in all than `totalMs`,
        // fails as a cut one does (0: none).
        qint64 maxBodyBytes = 0;
        int totalMs = 0;
        // When set, the body goes here piece by piece as it arrives, and `done` gets an empty one (a
        // transport that cannot hand out pieces hands the whole body to `done` instead); the sink
        // answering false fails the exchange as a cut transfer.
        std::function<bool(const QByteArray& piece)> sink;
    };
    using Done = std::function<void(int httpStatus, const QByteArray& body)>;

    virtual ~VAVTransport() = default;
    // Starts the exchange; `done` runs once, later, on the calling thread, unless cancelled first.
    virtual quint64 start(const Call& call, Done done) = 0;
    virtual void cancel(quint64 id) = 0;
    // The longest a transfer may stay silent before the transport gives up (0: no limit).
    virtual int silenceLimitMs() const { return 0; }
    // Lets go of the connections that no exchange uses, so that the next exchanges open new ones.
    virtual void dropIdleConnections() {}
};

// The transport over QMHttpRequestsManager.
std::unique_ptr<VAVTransport> makeHttpTransport();

// A session's last words (going offline, ending the web session) must reach the server even when the
// session is destroyed right after them: a removed account or an ending app would otherwise stay online
// for the server's whole session time-out. A session that goes away leaves its transport alive until
// they are answered (the transport's own limit bounds that). These count them; any thread.
int partingExchanges();
// Counts one last word for as long as it lives.
class PartingExchange {
public:
    PartingExchange();
    ~PartingExchange();
    PartingExchange(const PartingExchange&) = delete;
    PartingExchange& operator=(const PartingExchange&) = delete;
};
// Waits until no last word is on the wire, at most `timeoutMs`; true when none is left.
bool waitForPartingExchanges(int timeoutMs);

} // namespace MPL
