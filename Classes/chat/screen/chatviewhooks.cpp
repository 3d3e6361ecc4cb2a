/*
 * Keeps one set of callbacks for the whole process, which the controller's setters fill and the
 * chat's report functions read at the moment of use. Each report tests its own callback and
 * forwards its arguments, some adding a fixed "Chat" category. As the set is shared, a setter
 * affects conversation screens that are already open too.
 */
#include "Classes/chat/screen/chatviewhooks.h"

#include <utility>

namespace chatscreen {

// The static is built on the first call, so a setter may run before any screen exists.
ContactActionHooks& contactActionHooks() {
    static ContactActionHooks hooks;
    return hooks;
}

// An empty std::function converts to false, so setting an empty handler withdraws the offer.
bool offersAddParticipants() {
    return bool(contactActionHooks().addParticipants);
}

void reportChatEvent(const QString& subType, const QVariantMap& info) {
    if (const auto& log = contactActionHooks().usage.logEvent) {
        log(QStringLiteral("Chat"), subType, info);
    }
}

void reportHit(const QString& hit) {
    if (const auto& log = contactActionHooks().usage.logEvent) {
        log(QStringLiteral("Chat"), QStringLiteral("MenuButton"), {{QStringLiteral("Hit"), hit}});
    }
}

void reportChatAction(const QString& action) {
    if (const auto& track = contactActionHooks().usage.trackEvent) {
        track(QStringLiteral("Chat Actions"), action);
    }
}

void reportPageView(const QString& page) {
    if (const auto& track = contactActionHooks().usage.trackPageView) {
        track(page);
    }
}

void reportLabeledEvent(const QString& category, const QString& action, const QString& label) {
    if (const auto& track = contactActionHooks().usage.trackLabeledEvent) {
        track(category, action, label);
    }
}

void reportFileSharingEvent(const QString& type, const QString& subType, const QVariantMap& info) {
    if (const auto& log = contactActionHooks().usage.logFileSharingEvent) {
        log(type, subType, info);
    }
}

void ChatViewController::willGoBack() {
    if (const auto& log = contactActionHooks().usage.logEvent) {
        log(QStringLiteral("Chat"), QStringLiteral("ChatButton"), {});
    }
}

// Replaces the usage callbacks together: one left empty in the new reporter silences just the
// reports that go through it.
void ChatViewController::setUsageReporter(UsageReporter reporter) {
    contactActionHooks().usage = std::move(reporter);
}

void ChatViewController::setCallHandler(std::function<void(const std::shared_ptr<Buddy>&)> handler) {
    contactActionHooks().call = std::move(handler);
}

void ChatViewController::setContactInfoHandler(ContactActionHandler handler) {
    contactActionHooks().info = std::move(handler);
}

void ChatViewController::setAddContactHandler(ContactActionHandler handler) {
    contactActionHooks().add = std::move(handler);
}

void ChatViewController::setAddParticipantsHandler(ContactActionHandler handler) {
    contactActionHooks().addParticipants = std::move(handler);
}

} // namespace chatscreen
