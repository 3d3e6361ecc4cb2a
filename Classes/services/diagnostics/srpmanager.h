// Short statistics reports to the UVO network's statistics server: a connection stage or a function
// that failed, and a connection that recovered. One GET each, whose query carries the report's codes;
// the same failure is reported at most once per 24 hours after a send that the server accepted (2xx).
// Without a configured server URL nothing is sent. Main thread; the requests run asynchronously.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <functional>

namespace services {

class SRPManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kExpirySeconds = 86400;
    // Sends one request and reports whether the server accepted it.
    using Sender = std::function<void(const QUrl& url, QObject* context, std::function<void(bool accepted)>)>;

    // The process's manager, made on first use, sending to "[uvo] srp" of the configuration.
    static SRPManager* sharedInstance();
    // `root` is the server's root URL ending in "/"; an empty one sends nothing.
    SRPManager(QUrl root, QString deviceId, QString systemVersion, Sender sender = {},
               QObject* parent = nullptr);

    // info: "clockSkew" (seconds, added to the device time), "uid" (may be missing).
    void reportConnectionFail(const QVariantMap& info, int stage, int category, int statusCode,
                              int statusDetailCode, const QString& hostAddress);
    void reportFunctionFail(const QVariantMap& info, int functionCode, int category, int statusCode,
                            int statusDetailCode, const QString& hostAddress);
    void reportReconnect(const QVariantMap& info);

    static QString generateReportId(int stage, int category, int statusCode, int statusDetailCode,
                                    const QString& hostAddress);
    bool isReportCacheExpire(const QString& reportId) const;

Q_SIGNALS:
    void reportSent(const QString& reportId);

private:
    using Query = QList<QPair<QString, QString>>;
    Query baseQuery(const QVariantMap& info, const QString& reportType) const;
    void send(const QString& reportId, Query query, const QVariantMap& info);

    QUrl root_;
    QString deviceId_;
    QString systemVersion_;
    Sender sender_;
    QHash<QString, QDateTime> srpId2DateMap_;
};

} // namespace services
