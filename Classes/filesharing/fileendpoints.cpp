/*
 * Keeps the configured file hosts in one mutex-guarded record and answers from it where requests
 * go and which hosts may get credentials. loadFromConfig fills the record, and until then the
 * built-in defaults apply. Links keep the configured host names; requestUrl swaps in the real
 * scheme and address only when a request is made. Host comparisons ignore letter case.
 */
#include "Classes/filesharing/fileendpoints.h"

#include "Classes/messages/text/msgtypedetector.h"
#include "platform/foundation/config.h"

#include <QMutex>

namespace fileendpoints {

namespace {

struct Endpoints {
    QMutex mutex;
    QString kvim = QStringLiteral("files.kvim.invalid");
    QString uvo = QStringLiteral("files.uvo.invalid");
    QString scheme = QStringLiteral("http");
    platform::HostPort address; // invalid: the hosts by their own names
    QString storage;            // the storage-choice host, as URL origin
    QUrl mail = QUrl(QStringLiteral("http://mail.invalid"));
    QString sourceHost = QStringLiteral("web.invalid");
};

Endpoints& endpoints() {
    static Endpoints e;
    return e;
}

// Drops the port, so "Files.kvim.test:8080" gives "files.kvim.test", which can be compared with
// QUrl::host(). A text that does not parse is used whole, in lower case.
QString hostOf(const QString& hostPort) {
    const auto parsed = platform::HostPort::parse(hostPort, 80);
    return parsed ? parsed->host.toLower() : hostPort.toLower();
}

} // namespace

void loadFromConfig() {
    const platform::Config& config = platform::Config::instance();
    const QString section = QStringLiteral("files");
    {
        QMutexLocker lock(&endpoints().mutex);
        Endpoints& e = endpoints();
        e.kvim = config.string(section, QStringLiteral("kvim"), e.kvim);
        e.uvo = config.string(section, QStringLiteral("uvo"), e.uvo);
        const QString scheme =
            config.string(section, QStringLiteral("scheme"), QStringLiteral("http")).toLower();
        // Any value but "https" falls back to http.
        e.scheme = scheme == QLatin1String("https") ? scheme : QStringLiteral("http");
        e.address = config.hostPort(section, QStringLiteral("address"));
        e.storage = config.string(section, QStringLiteral("storage"));
        e.mail = config.url(QStringLiteral("websession"), QStringLiteral("mail"), e.mail);
        e.sourceHost = config.string(section, QStringLiteral("sourcehost"), e.sourceHost);
    }
    // Called after the lock's scope has ended: both getters take the same mutex, which is not
    // recursive, so calling them under it would deadlock.
    MCMsgTypeDetector::setFileHosts(kvimLinkHost(), uvoLinkHost());
}

QString kvimLinkHost() {
    QMutexLocker lock(&endpoints().mutex);
    return endpoints().kvim;
}

QString uvoLinkHost() {
    QMutexLocker lock(&endpoints().mutex);
    return endpoints().uvo;
}

QString kvimLinkBase() {
    return QStringLiteral("http://%1/").arg(kvimLinkHost());
}

QString uvoLinkBase() {
    return QStringLiteral("http://%1/").arg(uvoLinkHost());
}

QString fileStorageUploadUrl() {
    QString origin;
    {
        QMutexLocker lock(&endpoints().mutex);
        origin = endpoints().storage.isEmpty() ? endpoints().scheme + QStringLiteral("://") + endpoints().kvim
                                               : endpoints().storage;
    }
    // The path added below begins with a slash, so an origin ending in "/" would give a double
    // one.
    while (origin.endsWith(QLatin1Char('/'))) {
        origin.chop(1);
    }
    // Joined with + because QString::arg would take %5 and %22 for place markers. %SIZE% stays in
    // the text for the caller to replace.
    return origin +
           QStringLiteral(
               "/cgi-bin/files/fajaxcall?ajax_call=1&func_name=cbChooseStorage&data=%5B%22%SIZE%%22%5D");
}

QUrl cookieCheckUrl() {
    QUrl url;
    {
        QMutexLocker lock(&endpoints().mutex);
        url = endpoints().mail;
    }
    url.setPath(QStringLiteral("/cgi-bin/checknew"));
    url.setQuery(QStringLiteral("force=1&folder=0&count=1&noF=Y&mobile=1&mp=iOS&page=1&noMsg=Y"));
    return url;
}

QString sourceHost() {
    QMutexLocker lock(&endpoints().mutex);
    return endpoints().sourceHost;
}

bool isAllowedScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QUrl requestUrl(const QUrl& url) {
    if (!isAllowedScheme(url)) {
        return {};
    }
    QMutexLocker lock(&endpoints().mutex);
    const Endpoints& e = endpoints();
    const QString host = url.host().toLower();
    QUrl out = url;
    // The port in the link plays no part in the match. Without a valid address the link keeps its
    // own host and port and only the scheme changes; other hosts pass through untouched.
    const bool linkHost = host == hostOf(e.kvim) || host == hostOf(e.uvo);
    if (linkHost) {
        out.setScheme(e.scheme);
        if (e.address.isValid()) {
            out.setHost(e.address.host);
            out.setPort(e.address.port);
        }
    }
    return out;
}

bool mayCarryCredentials(const QUrl& url) {
    if (!isAllowedScheme(url)) {
        return false;
    }
    QMutexLocker lock(&endpoints().mutex);
    const Endpoints& e = endpoints();
    const QString host = url.host().toLower();
    // Link hosts match by name on whatever port, so a URL qualifies before requestUrl has
    // rewritten it; the last check covers the rewritten form.
    if (host == hostOf(e.kvim) || host == hostOf(e.uvo)) {
        return true;
    }
    if (!e.storage.isEmpty() && host == QUrl(e.storage).host().toLower()) {
        return true;
    }
    if (host == e.mail.host().toLower()) {
        return true;
    }
    // Here the port must match too: with the address on port 8080, an http URL to that host
    // without a port counts as 80 and is refused.
    return e.address.isValid() && host == e.address.host.toLower() && url.port(80) == e.address.port;
}

} // namespace fileendpoints
