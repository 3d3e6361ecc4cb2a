/*
 * Forwards each event to the sink if one is set, then to the session analytics, so a sink listens
 * in and replaces nothing.
 */
#include "Classes/services/analytics/eventlog.h"

#include "Classes/services/analytics/analytics.h"

namespace services {

namespace {

EventLog::Sink& sink() {
    static EventLog::Sink s;
    return s;
}

} // namespace

void EventLog::setSink(Sink s) {
    sink() = std::move(s);
}

void EventLog::logGeneralEvent(const QString& type, const QString& subType, const QVariantMap& info) {
    // Calling an empty std::function throws, so an unset or cleared sink is skipped.
    if (sink()) {
        sink()(type, subType, info);
    }
    analytics::EventLogManager::logGeneralEventOfType(type, subType, info);
}

} // namespace services
