/*
 * Turns connection failures, function failures and reconnects into HTTP GET reports and holds back
 * repeats of one that was recently accepted. Each report method builds an id, asks
 * isReportCacheExpire whether it may go, collects the shared fields with baseQuery, adds its own
 * and hands over to send. The answer arrives later through the sender's callback, which stamps the
 * id in srpId2DateMap_ for the next check to read. Expiry and the TM field both follow
 * platform::Clock.
 */
#include "Classes/services/diagnostics/srpmanager.h"

#include "Classes/uikit/utils/utils.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>
#include <cmath>

namespace services {

namespace {

void sendWithNetwork(const QUrl& url, QObject* context, std::function<void(bool)> done) {
    // Made on the first request and owned by qApp, so the application object must exist by then.
    static QNetworkAccessManager* network = new QNetworkAccessManager(qApp);
    QNetworkReply* reply = network->get(QNetworkRequest(url));
    // Tying the connection to context drops the callback if context is destroyed first.
    // deleteLater leaves the deletion to the event loop, which keeps reply readable on the line
    // after it. Without an HTTP answer the status attribute is invalid and toInt gives 0, so done
    // receives false.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        done(reply->error() == QNetworkReply::NoError && status >= 200 && status < 300);
    });
}

} // namespace

SRPManager* SRPManager::sharedInstance() {
    // The empty sender makes the constructor fall back to sendWithNetwork. Call this only while
    // the application object lives: qApp is the parent and deletes the manager.
    static SRPManager* manager = new SRPManager(
        platform::Config::instance().url(QStringLiteral("uvo"), QStringLiteral("srp")),
        uikit::Utils::uniqueID(platform::UserDefaults::standard()), QSysInfo::productVersion(), {}, qApp);
    return manager;
}

SRPManager::SRPManager(QUrl root, QString deviceId, QString systemVersion, Sender sender, QObject* parent)
    : QObject(parent), root_(std::move(root)), deviceId_(std::move(deviceId)),
      systemVersion_(std::move(systemVersion)),
      sender_(sender ? std::move(sender) : Sender(sendWithNetwork)) {}

QString SRPManager::generateReportId(int stage, int category, int statusCode, int statusDetailCode,
                                     const QString& hostAddress) {
    // Stage 2, category 1, status 503, detail 0 and host h give "2,1,503,0,h". The host goes in
    // last, so a marker such as %1 inside it is not filled by a later arg.
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(stage)
        .arg(category)
        .arg(statusCode)
        .arg(statusDetailCode)
        .arg(hostAddress);
}

bool SRPManager::isReportCacheExpire(const QString& reportId) const {
    const auto sent = srpId2DateMap_.constFind(reportId);
    // An id with no stamp counts as expired. The comparison is strict: at exactly kExpirySeconds
    // the report is still held back.
    return sent == srpId2DateMap_.cend() || sent->secsTo(platform::Clock::instance().now()) > kExpirySeconds;
}

SRPManager::Query SRPManager::baseQuery(const QVariantMap& info, const QString& reportType) const {
    // Seconds to add to the local clock; a missing entry reads as 0. With now at 1000 and a skew
    // of -2.6, TM becomes 997, rounded from 997.4.
    const double skew = info.value(QStringLiteral("clockSkew")).toDouble();
    const qint64 now = platform::Clock::instance().now().toSecsSinceEpoch();
    Query query;
    const QList<QPair<QString, QString>> fixed = {
        {QStringLiteral("TP"), reportType},
        {QStringLiteral("VN"), QStringLiteral("25401")},
        {QStringLiteral("BD"), QStringLiteral("3120")},
        {QStringLiteral("DS"), QStringLiteral("1999")},
        {QStringLiteral("LSP"), QStringLiteral("0")},
        {QStringLiteral("GD"), deviceId_},
        {QStringLiteral("TM"), QString::number(qint64(std::llround(double(now) + skew)))},
        {QStringLiteral("IE"), QStringLiteral("0")},
        {QStringLiteral("EP"), QStringLiteral("0")},
        {QStringLiteral("NP"), QStringLiteral("1")},
        {QStringLiteral("OS"), QStringLiteral("I%1.0.0").arg(systemVersion_)},
    };
    for (const auto& [key, value] : fixed) {
        query.append({key, value});
    }
    return query;
}

void SRPManager::send(const QString& reportId, Query query, const QVariantMap& info) {
    const QString uid = info.value(QStringLiteral("uid")).toString();
    if (!uid.isEmpty()) {
        query.append({QStringLiteral("UN"), uid});
    }
    // Without a usable root nothing is sent or stamped, so the same failure is tried again when it
    // is next reported.
    if (root_.isEmpty() || !root_.isValid()) {
        return;
    }
    // The path is resolved relative to the root: a root path of /a/ gives /a/cb/uvosrp/30/srp.cb,
    // while /a loses its last segment and gives /cb/uvosrp/30/srp.cb.
    QUrl url = root_.resolved(QUrl(QStringLiteral("cb/uvosrp/30/srp.cb")));
    // Every value is percent-encoded: hosts and ids must not add parameters of their own.
    QStringList items;
    for (const auto& [key, value] : query) {
        items.append(key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    // A host of a&b arrives here as a%26b. TolerantMode keeps that sequence, where DecodedMode
    // would encode the percent sign a second time.
    url.setQuery(items.join(QLatin1Char('&')), QUrl::TolerantMode);
    sender_(url, this, [this, reportId](bool accepted) {
        // Only an answer that the server accepted suppresses the next report of the same failure.
        if (accepted) {
            // The expiry period runs from the time of the answer, not of the request.
            srpId2DateMap_.insert(reportId, platform::Clock::instance().now());
            Q_EMIT reportSent(reportId);
        }
    });
}

void SRPManager::reportConnectionFail(const QVariantMap& info, int stage, int category, int statusCode,
                                      int statusDetailCode, const QString& hostAddress) {
    const QString id = generateReportId(stage, category, statusCode, statusDetailCode, hostAddress);
    if (!isReportCacheExpire(id)) {
        return;
    }
    Query query = baseQuery(info, QStringLiteral("CStag"));
    query.append({QStringLiteral("STAGE"), QString::number(stage)});
    query.append({QStringLiteral("CC"), QString::number(category)});
    query.append({QStringLiteral("CE"), QString::number(statusCode)});
    query.append({QStringLiteral("CS"), QString::number(statusDetailCode)});
    query.append({QStringLiteral("HT"), hostAddress});
    send(id, query, info);
}

void SRPManager::reportFunctionFail(const QVariantMap& info, int functionCode, int category, int statusCode,
                                    int statusDetailCode, const QString& hostAddress) {
    const QString id = generateReportId(functionCode, category, statusCode, statusDetailCode, hostAddress);
    if (!isReportCacheExpire(id)) {
        return;
    }
    Query query = baseQuery(info, QStringLiteral("CGenF"));
    query.append({QStringLiteral("EV"), QString::number(functionCode)});
    query.append({QStringLiteral("CC"), QString::number(category)});
    query.append({QStringLiteral("CE"), QString::number(statusCode)});
    query.append({QStringLiteral("CS"), QString::number(statusDetailCode)});
    query.append({QStringLiteral("HT"), hostAddress});
    send(id, query, info);
}

void SRPManager::reportReconnect(const QVariantMap& info) {
    // The fixed id "5,0,0,0," makes all reconnect reports share one expiry period, whatever info
    // holds.
    const QString id = generateReportId(5, 0, 0, 0, QString());
    if (!isReportCacheExpire(id)) {
        return;
    }
    Query query = baseQuery(info, QStringLiteral("CStag"));
    query.append({QStringLiteral("STAGE"), QStringLiteral("5")});
    send(id, query, info);
}

} // namespace services
