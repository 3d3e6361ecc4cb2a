// Where the app's screens report usage: a general event of a type, a sub-type and optional details,
// handed to the session analytics (EventLogManager); a sink set here sees each event first (tests).
// Nothing leaves the machine. Main thread only.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

namespace services {

class EventLog {
public:
    using Sink = std::function<void(const QString& type, const QString& subType, const QVariantMap& info)>;
    static void setSink(Sink sink);
    static void logGeneralEvent(const QString& type, const QString& subType, const QVariantMap& info = {});
    // "On" or "Off".
    static QString stringWithBool(bool value) { return value ? QStringLiteral("On") : QStringLiteral("Off"); }
};

} // namespace services
