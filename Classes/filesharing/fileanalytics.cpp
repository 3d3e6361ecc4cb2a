/*
 * Sends usage reports of file transfers through callbacks held in one process-wide Reporter. The
 * success and failure reports build their labels from a TransferOutcome and pass them to
 * trackEvent, which drops the event when no callback is installed. The reporter has no lock, so
 * installing it and reporting belong on one thread.
 */
#include "Classes/filesharing/fileanalytics.h"

#include "Classes/filesharing/fileagent.h"
#include "platform/foundation/clock.h"

namespace fileanalytics {
namespace {

Reporter& reporter() {
    static Reporter installed;
    return installed;
}

} // namespace

Reporter setReporter(Reporter next) {
    return std::exchange(reporter(), std::move(next));
}

void trackEvent(const QString& action, const QString& label, qint64 value) {
    if (const auto& track = reporter().trackEvent) {
        track(kCategory, action, label, value);
    }
}

void logEvent(const QString& type, const QString& subType, const QVariantMap& info) {
    if (const auto& log = reporter().logFileSharingEvent) {
        log(type, subType, info);
    }
}

QString networkStatus() {
    const auto& status = reporter().networkStatus;
    return status ? status() : QString();
}

qint64 secondsSince(std::int64_t startMs) {
    // Whole seconds, rounded down: 1999 ms gives 1.
    return (platform::Clock::instance().monotonicMs() - startMs) / 1000;
}

void reportSuccess(const TransferOutcome& o) {
    trackEvent(o.action, QStringLiteral("%1 success size").arg(o.mimeType), o.size);
    trackEvent(o.action, QStringLiteral("%1 success time").arg(o.mimeType), o.seconds);
    if (o.manualRetry) {
        trackEvent(o.action, QStringLiteral("%1 manual retry success").arg(o.mimeType), o.manualRetryCount);
    }
    if (o.autoRetries > 0) {
        trackEvent(o.action, QStringLiteral("%1 auto retry succeeded").arg(o.mimeType), o.autoRetries);
    }
}

void reportFailure(const TransferOutcome& o, const httperror::ReportedError& error, int lastStatus,
                   const QString& detail) {
    // After automatic retries this one event is the whole report: the size, the reason and a
    // manual retry are left out.
    if (o.autoRetries > 0) {
        trackEvent(o.action, QStringLiteral("%1 auto retry fail").arg(o.mimeType), o.autoRetries);
        return;
    }
    trackEvent(o.action, QStringLiteral("%1 fail size").arg(o.mimeType), o.size);
    QString label = QStringLiteral("%1 fail %2: ").arg(o.mimeType, networkStatus());
    // Only the HTTP client's errors carry the last status; other errors are described by their own
    // code's text.
    if (httperror::isHttpClientError(error)) {
        label += QStringLiteral("%1 responseStatusCode:%2")
                     .arg(httperror::errorReportLable(error))
                     .arg(lastStatus);
    } else {
        label += MCFileAgent::errorReportLable(error);
    }
    trackEvent(o.action, label + detail);
    if (o.manualRetry && o.manualRetryCount != 0) {
        trackEvent(o.action, QStringLiteral("%1 manual retry fail").arg(o.mimeType), o.manualRetryCount);
    }
}

httperror::ReportedError reportedErrorForCode(int code, const QString& ownDomain) {
    httperror::ReportedError error;
    error.code = code;
    // Code 2 gets the client's domain, while 404, 3005 and also 0 get ownDomain. reportFailure
    // picks its label format by this domain.
    error.domain = code > 0 && code < 100 ? httperror::kDomain : ownDomain;
    return error;
}

} // namespace fileanalytics
