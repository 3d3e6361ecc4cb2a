// What the app hands every conversation screen (the contact's card, adding the contact or conference
// members, calls, the usage reporter) and the chat's usage reports made through it. Main thread.
#pragma once

#include "Classes/chat/screen/chatviewcontroller.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class Buddy;

namespace chatscreen {

struct ContactActionHooks {
    ChatViewController::ContactActionHandler info;
    ChatViewController::ContactActionHandler add;
    ChatViewController::ContactActionHandler addParticipants;
    std::function<void(const std::shared_ptr<Buddy>&)> call;
    ChatViewController::UsageReporter usage;
};
ContactActionHooks& contactActionHooks();

// Whether the app gave the chat a conference member picker.
bool offersAddParticipants();

// The usage reports of the chat; nothing is reported without a reporter.
void reportChatEvent(const QString& subType, const QVariantMap& info);
// What the user hit in the menu or in one of its confirmations.
void reportHit(const QString& hit);
void reportChatAction(const QString& action);
// A page view for the usage reports.
void reportPageView(const QString& page);
void reportLabeledEvent(const QString& category, const QString& action, const QString& label);
void reportFileSharingEvent(const QString& type, const QString& subType, const QVariantMap& info);

} // namespace chatscreen
