/*
 * Relays session callbacks as notifications whose sender is the session and whose payload is a
 * map, updating the session's buddy records first where the event carries buddy data. Two pieces
 * of state link the calls: the sequence number stored by the last instant message, against which
 * push payloads are compared, and the static auto-reconnect and signed-off flags of VavSession,
 * which the sign-in and failure paths set before they touch the connection. User interface work
 * goes through optional hooks, each tested before it is called, so a delegate built without hooks
 * still posts and keeps its state. Free functions at the end derive folders, judge edits of the
 * code field and match search text.
 */
#include "Classes/websession/sessiondelegate.h"

#include "Classes/messages/message/mcmsg.h"
#include "Classes/websession/buddyinfo.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QDir>

namespace {

void postFrom(VavSession* session, const QString& name, const QVariantMap& info = {}) {
    platform::NotificationCenter::instance().post(name, session, info);
}

// The data of an event: its "eventData" when it has one, else the event itself.
QVariantMap eventData(const QVariantMap& event) {
    // A missing key gives an invalid QVariant, which can't convert to a map, so a flat event such
    // as {yavId: x} is returned whole, while {eventData: {yavId: x}} yields the inner map.
    const QVariant data = event.value(QStringLiteral("eventData"));
    return data.canConvert<QVariantMap>() ? data.toMap() : event;
}

} // namespace

void VavSessionDelegate::receivedPresenceEvent(VavSession* session, const QVariantMap& event) {
    const QVariantMap data = eventData(event);
    const QString id = BuddyInfo(data).yavId();
    if (!session || id.isEmpty()) {
        return;
    }
    // Unlike typing, presence merges nothing here: observers get the buddy record as the session
    // already holds it.
    postFrom(session, kVavEventPresenceNotification, session->buddyForYavId(id));
}

void VavSessionDelegate::receivedTypingEvent(VavSession* session, const QVariantMap& event) {
    const QVariantMap data = eventData(event);
    const QString id = BuddyInfo(data).yavId();
    if (!session || id.isEmpty()) {
        return;
    }
    // This must stay a reference: the loop writes into the session's own record, so the merged
    // keys outlast this call. Keys the event doesn't carry keep their old values.
    QVariantMap& buddy = session->buddyForYavId(id);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        buddy.insert(it.key(), it.value());
    }
    postFrom(session, kVavEventTypingNotification, buddy);
}

void VavSessionDelegate::receivedOfflineIMEvent(VavSession* session, const QVariantMap& event) {
    const QString id = eventData(event).value(QStringLiteral("yavId")).toString();
    // The default session takes precedence for the buddy record, yet the notification below still
    // goes out from the session that reported the event.
    VavSession* target = VavSession::defaultSession() ? VavSession::defaultSession() : session;
    if (target && !id.isEmpty()) {
        QVariantMap& buddy = target->buddyForYavId(id);
        // An empty record is the sign of an unknown id. A known buddy is left untouched, so its
        // present state is not overwritten with offline.
        if (buddy.isEmpty()) {
            target->addTempBuddy(id);
            buddy.insert(QStringLiteral("yavId"), id);
            buddy.insert(QStringLiteral("state"), QStringLiteral("offline"));
        }
    }
    // Posted even when the event has no id; only the buddy bookkeeping depends on one.
    postFrom(session, kVavEventOfflineIMNotification, event);
}

void VavSessionDelegate::receivedMyInfoEvent(VavSession* session, const QVariantMap& info) {
    VavSession* target = VavSession::defaultSession() ? VavSession::defaultSession() : session;
    const QString phoneKey = QStringLiteral("attachedPhoneNumber");
    // Copied by value before the merge, since the loop may overwrite this key. An update without
    // the phone key leaves both values equal, and no phone notification follows.
    const QVariant phoneBefore = target->selfBuddyInfo().value(phoneKey);
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        target->selfBuddyInfo().insert(it.key(), it.value());
    }
    postFrom(session, kVavEventMyInfoNotification, target->selfBuddyInfo());
    if (target->selfBuddyInfo().value(phoneKey) != phoneBefore) {
        // From the session whose number changed: its phone book follows that session only.
        postFrom(target, ABManager::kAttachedPhoneNumberChangedNotification, {});
    }
}

void VavSessionDelegate::receivedHostBuddyInfoEvent(VavSession* session, const QVariantMap& event) {
    // One notification per message state the server reports, named after the message.
    const QVariantList states =
        event.value(QStringLiteral("eventData")).toMap().value(QStringLiteral("imStates")).toList();
    for (const QVariant& state : states) {
        const QVariantMap entry = state.toMap();
        postFrom(session,
                 MCMsg::makeMsgStateChangedOnHostEventName(entry.value(QStringLiteral("msgId")).toUInt()),
                 entry);
    }
}

void VavSessionDelegate::receivedGetMemberDirForYavIds(VavSession* session, const QVariantMap& reply) {
    postFrom(session, kVavEventMemberDirForIdsNotification, reply);
}

void VavSessionDelegate::receivedGetMemberDirForBuddy(VavSession* session, const QVariantMap& reply) {
    postFrom(session, kVavEventMemberDirForBuddyNotification, reply);
}

void VavSessionDelegate::receivedSearchMemberDirEvent(VavSession* session, const QVariantMap& reply) {
    postFrom(session, kVavEventSearchMemberDirNotification, reply);
}

void VavSessionDelegate::receivedUpdateMemberDirEvent(VavSession* session, const QVariantMap& reply) {
    postFrom(session, kVavEventUpdateMemberDirNotification, reply);
}

void VavSessionDelegate::receivedBuddyList(VavSession* session, const QVariantMap&) {
    postFrom(session, kVavEventBuddyListNotification);
}

void VavSessionDelegate::receivedIMEvent(VavSession* session, const QVariantMap& event) {
    // Stored before posting, so an observer that asks for the last sequence number gets that of
    // the event it is handling.
    lastEventSequenceNumber_ = event.value(QStringLiteral("seqNum")).toLongLong();
    postFrom(session, kVavEventIMNotification, event);
}

void VavSessionDelegate::receivedDataIMEvent(VavSession* session, const QVariantMap& event) {
    postFrom(session, kVavEventDataIMNotification, event);
}

void VavSessionDelegate::receivedImStateEvent(VavSession* session, const QVariantMap& event) {
    postFrom(session, kVavEventImStateNotification, event);
}

void VavSessionDelegate::receivedGetMemberDirForYavId(VavSession* session, const QVariantMap& record) {
    postFrom(session, kVavEventMemberDirNotification, record);
}

void VavSessionDelegate::receivedGetMemberDirForMe(VavSession* session) {
    postFrom(session, kVavEventMemberDirForMeNotification);
}

std::optional<VavSessionDelegate::PushRouting>
VavSessionDelegate::messageArriveFromPushNotification(const QVariantMap& payload) {
    const QVariantMap aps = payload.value(QStringLiteral("aps")).toMap();
    // Equal counts as already seen: with 41 stored, a push numbered 41 is dropped and 42 goes on.
    // A payload without "sq" reads as 0, so it is dropped too while the stored number is 0 or
    // more. The push itself doesn't advance the number; receivedIMEvent does.
    if (aps.value(QStringLiteral("sq")).toLongLong() <= lastEventSequenceNumber_) {
        return std::nullopt;
    }
    PushRouting routing;
    routing.sender = aps.value(QStringLiteral("b")).toString();
    if (!routing.sender.isEmpty()) {
        // "ft" wins when both keys are present. With neither, the type keeps its default of 100.
        if (aps.contains(QStringLiteral("ft"))) {
            // A file whose kind nobody can tell is a file of no particular kind.
            routing.type =
                hooks_.fileMessageType ? hooks_.fileMessageType(aps.value(QStringLiteral("ft"))) : 510;
        } else if (aps.contains(QStringLiteral("l"))) {
            routing.type = 600;
        }
    } else {
        // Fallback for a payload without "b": the sender is the first localisation argument, so
        // loc-key "IM2" with loc-args [ann, hello] gives ann. The type stays 100 on this path.
        const QVariantMap alert = aps.value(QStringLiteral("alert")).toMap();
        const QVariantList args = alert.value(QStringLiteral("loc-args")).toList();
        if (alert.value(QStringLiteral("loc-key")).toString() == QLatin1String("IM2") && !args.isEmpty()) {
            routing.sender = args.first().toString();
        }
    }
    if (routing.sender.isEmpty()) {
        if (hooks_.showChatsList) {
            hooks_.showChatsList();
        }
        // Still a value, not nullopt: the caller can tell a push without a sender, which has type
        // 100 and no agent, from one already passed.
        return routing;
    }
    if (hooks_.messageArrivedByPush) {
        hooks_.messageArrivedByPush(routing.sender);
    }
    // Without a default session the agent stays null, so callers must check it before use.
    if (VavSession* session = VavSession::defaultSession()) {
        routing.agent = session->agentByMessageType(routing.type);
    }
    return routing;
}

void VavSessionDelegate::receivedSessionEndedEvent(VavSession* session, const QVariantMap& event) {
    // Set before posting, so observers of the notification already find the user signed off.
    VavSession::setUserSignedOff(true);
    postFrom(session, kVavEventSessionEndedNotification, event);
}

void VavSessionDelegate::receivedAuthorizationRequest(VavSession*, const QString& requester) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QStringList asked = defaults.stringList(QStringLiteral("authRequests"));
    // Creates the key on the first request, even one with an empty requester, so the stored list
    // exists from then on.
    if (!defaults.contains(QStringLiteral("authRequests"))) {
        defaults.setValue(QStringLiteral("authRequests"), QStringList());
    }
    // Keeps the stored list free of blanks and duplicates; a repeated request is not tracked again
    // either.
    if (requester.isEmpty() || asked.contains(requester)) {
        return;
    }
    if (hooks_.track) {
        hooks_.track(QStringLiteral("Viral"), QStringLiteral("add request received"));
    }
    asked.append(requester);
    defaults.setValue(QStringLiteral("authRequests"), asked);
}

void VavSessionDelegate::vavSessionRequiresPassword(VavSession* session) {
    if (hooks_.onLoginError) {
        hooks_.onLoginError(session);
    }
}

void VavSessionDelegate::vavSessionRequiresChallenge(VavSession* session) {
    if (hooks_.presentChallenge) {
        hooks_.presentChallenge(session);
    }
}

void VavSessionDelegate::signInAlert(VavSession*, const QString& message) {
    // Done even without an alert hook, so reconnecting stays off until something such as signIn()
    // turns it on again.
    VavSession::setShouldAutoReconnect(false);
    if (hooks_.alert) {
        // The callback captures a copy of the hook rather than this delegate, so it stays usable
        // if the alert is closed after the delegate is gone.
        auto signIn = hooks_.signIn;
        hooks_.alert(QStringLiteral("Cannot sign in"), message, QStringLiteral("Work Offline"),
                     {QStringLiteral("Retry")}, [signIn](int index) {
                         // Index 0 is the cancel button, so 1 is Retry; Work Offline does nothing
                         // more.
                         if (index == 1 && signIn) {
                             signIn();
                         }
                     });
    }
}

void VavSessionDelegate::vavSessionRateLimited(VavSession* session) {
    signInAlert(session,
                QStringLiteral("Your account is temporarily rate limited due to excessive number of sign "
                               "ins. Please wait 5 minutes then try again."));
}

void VavSessionDelegate::vavSessionServerError(VavSession* session) {
    signInAlert(session, QStringLiteral("YAV Network is currently unavailable. Please try again later."));
}

// Shows no alert. Both flags are set before the disconnect, so code reacting to it already sees a
// signed-off user with no reconnect wanted. The session disconnected is the default one, not the
// one passed in.
void VavSessionDelegate::vavSessionAuthenticationFailed(VavSession*) {
    VavSession::setShouldAutoReconnect(false);
    VavSession::setUserSignedOff(true);
    if (VavSession* session = VavSession::defaultSession()) {
        session->disconnectSession();
    }
}

// Reverses both flags set by a failed authentication, and does so before the reset, so the new
// attempt runs under the new values. With no default session only the flags change.
void VavSessionDelegate::signIn() {
    VavSession::setShouldAutoReconnect(true);
    VavSession::setUserSignedOff(false);
    if (VavSession* session = VavSession::defaultSession()) {
        session->resetSession();
    }
}

QString VavSessionDelegate::dataFilePath() const {
    return userDocumentsDirectoryPath();
}

void VavSessionDelegate::didAnswerChallenge(const QString& answer) {
    if (VavSession* session = VavSession::defaultSession()) {
        session->answerChallenge(answer);
    }
}

// Signs the user off like a failed authentication, but leaves the auto-reconnect flag as it was.
void VavSessionDelegate::challengeCancelled() {
    VavSession::setUserSignedOff(true);
    if (VavSession* session = VavSession::defaultSession()) {
        session->disconnectSession();
    }
}

QString userDocumentsDirectoryPath() {
    return platform::AppFolders::documents();
}

QString userDataDirectoryForId(const QString& id) {
    // QDir::filePath returns an absolute argument unchanged and keeps ".." as given, so separators
    // and dot names are refused before the join. Callers must treat the empty result as having no
    // folder.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) ||
        id == QLatin1String("..") || id == QLatin1String(".")) {
        return {};
    }
    return QDir(userDocumentsDirectoryPath()).filePath(id);
}

QString userDataDirectoryForSession(const VavSession* session) {
    return session ? userDataDirectoryForId(session->yavId()) : QString();
}

SecurIdEdit securIdFieldChange(int currentLength, const QString& replacement) {
    static const QString digits = QStringLiteral("0123456789");
    // A refused character leaves the field as it was, so Send is judged by the current length.
    if (!replacement.isEmpty() && !digits.contains(replacement)) {
        return {false, currentLength > 5};
    }
    // currentLength is the length before the edit, and an empty replacement stands for deleting
    // one character.
    const int length = currentLength + (replacement.isEmpty() ? -1 : 1);
    // At length 5, typing a digit gives 6: allowed, Send on. At 6, another gives 7: refused, with
    // Send still on for the six digits that remain. Deleting from 6 gives 5: allowed, Send off.
    return {length<7, length> 5};
}

bool isMatchMessageText(int type, const std::optional<QString>& plainText, const QString& text) {
    if (type != 100) {
        return false;
    }
    if (!plainText) {
        return false;
    }
    // An absent text never matches, whereas a present but null string matches any search.
    return plainText->isNull() || plainText->contains(text, Qt::CaseInsensitive);
}

bool isMatchBuddy(const QString& displayName, const QString& uid, const QString& text) {
    // A buddy lacking either name or id matches every search, so it is never filtered out.
    if (displayName.isEmpty() || uid.isEmpty()) {
        return true;
    }
    // Case is ignored for the display name only; the id must contain the text exactly as typed.
    return displayName.contains(text, Qt::CaseInsensitive) || uid.contains(text);
}
