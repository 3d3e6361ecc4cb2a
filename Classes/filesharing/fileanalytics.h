// Usage reports of file sharing: web events (category "FileTransfer" with an action, a label and an
// optional value) and the session's file-sharing events ("FileUpload" / "Started" with the message's
// operation info). The app installs where they go; without that nothing is reported. Main thread.
#pragma once

#include "Classes/filesharing/filehttp.h"

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>

namespace fileanalytics {

inline const QString kCategory = QStringLiteral("FileTransfer");
inline const QString kUploadAction = QStringLiteral("upload file to korvel");
inline const QString kDownloadAction = QStringLiteral("download file from korvel");
inline const QString kUpload = QStringLiteral("FileUpload");
inline const QString kDownload = QStringLiteral("FileDownload");
// The domain of the errors the transfers make themselves.
inline const QString kUploadErrorDomain = QStringLiteral("UVO fail to upload file");
inline const QString kDownloadErrorDomain = QStringLiteral("UVO file download fail");
// An event without a value.
inline constexpr qint64 kNoValue = -1;

struct Reporter {
    std::function<void(const QString& category, const QString& action, const QString& label, qint64 value)>
        trackEvent;
    std::function<void(const QString& type, const QString& subType, const QVariantMap& info)>
        logFileSharingEvent;
    // The reachability text the failure labels carry.
    std::function<QString()> networkStatus;
};
// Returns the previous one.
Reporter setReporter(Reporter reporter);

void trackEvent(const QString& action, const QString& label, qint64 value = kNoValue);
void logEvent(const QString& type, const QString& subType, const QVariantMap& info);
QString networkStatus();

// How one upload or download ended, as its reports need it.
struct TransferOutcome {
    QString action; // kUploadAction or kDownloadAction
    QString mimeType;
    qint64 size = 0;
    qint64 seconds = 0;          // since the transfer started
    bool manualRetry = false;    // started by the user's Try Again
    qint64 manualRetryCount = 0; // the descriptor's count of those
    qint64 autoRetries = 0;      // automatic retries before this end
};
// A transfer's whole seconds from its start (a monotonic time of the app's clock) to now.
qint64 secondsSince(std::int64_t startMs);
void reportSuccess(const TransferOutcome& outcome);
// `error` is the failure; `lastStatus` the last HTTP status; `detail` follows the label (for a
// refused MIME type, ": <type>").
void reportFailure(const TransferOutcome& outcome, const httperror::ReportedError& error, int lastStatus,
                   const QString& detail = {});
// The error a transfer's code stands for: the HTTP client's codes (below 100) in the client's domain,
// anything else (an HTTP status, a file-sharing code) in `ownDomain`.
httperror::ReportedError reportedErrorForCode(int code, const QString& ownDomain);

} // namespace fileanalytics
