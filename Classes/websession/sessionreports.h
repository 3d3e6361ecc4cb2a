// The reports of the session and its client login to the app's `report` hook (names and values in
// vavsession.h): nothing is sent while the app has installed no hook. Main thread.
#pragma once

#include "Classes/websession/vavsession.h"

namespace vavreports {

inline void send(const QString& event, const QVariantMap& data) {
    if (const auto& report = VavSession::appHooks().report) {
        report(event, data);
    }
}

// An error of the device or the network while `function` (and `text`, when given) waited for an answer.
inline void deviceError(const QString& function, const QString& text, const VavRequestError& error) {
    QVariantMap data{{QStringLiteral("function"), function},
                     {QStringLiteral("code"), error.code},
                     {QStringLiteral("domain"), error.domain},
                     {QStringLiteral("description"), error.description}};
    if (!text.isNull()) {
        data.insert(QStringLiteral("text"), text);
    }
    send(kVavReportDeviceError, data);
}

// An answer to `name` without the expected status, with what the request received.
inline void severeServerError(const QString& name, int status, int detail, const VavRequest* request) {
    send(kVavReportSevereServerError,
         {{QStringLiteral("name"), name},
          {QStringLiteral("status"), status},
          {QStringLiteral("detail"), detail},
          {QStringLiteral("contentType"), request ? request->contentType() : QString()},
          {QStringLiteral("length"), request ? request->dataLength() : 0},
          {QStringLiteral("encoding"), request ? request->contentEncoding() : QString()}});
}

} // namespace vavreports
