// The app's side of the session's delegate: it turns the session's events into broadcast notifications,
// keeps the list of contacts that asked for authorization, and answers the sign-in problems (rate
// limit, server error, failed authentication) with the calls the app gives it. Also the rule of the
// SecurID code field. Main thread.
#pragma once

#include "Classes/websession/vavsession.h"

#include <functional>

inline const QString kVavEventBuddyListNotification = QStringLiteral("com.jeq.yav.event.buddyListEvent");
inline const QString kVavEventIMNotification = QStringLiteral("com.jeq.yav.event.imEvent");
inline const QString kVavEventDataIMNotification = QStringLiteral("com.jeq.yav.event.dataIMEvent");
inline const QString kVavEventSessionEndedNotification =
    QStringLiteral("com.jeq.yav.event.sessionEndedEvent");
inline const QString kVavEventImStateNotification = QStringLiteral("com.jeq.yav.event.ImState");
inline const QString kVavEventMemberDirNotification = QStringLiteral("com.jeq.yav.event.getMemberDirEvent");
inline const QString kVavEventMemberDirForMeNotification =
    QStringLiteral("com.jeq.yav.event.getMemberDirForMeEvent");
inline const QString kVavEventMyInfoNotification = QStringLiteral("com.jeq.yav.event.myInfoEvent");
inline const QString kVavEventPresenceNotification = QStringLiteral("com.jeq.yav.event.presenceEvent");
inline const QString kVavEventTypingNotification = QStringLiteral("com.jeq.yav.event.typingEvent");
inline const QString kVavEventOfflineIMNotification = QStringLiteral("com.jeq.yav.event.offineIMEvent");
inline const QString kVavEventHostBuddyInfoNotification =
    QStringLiteral("com.jeq.yav.event.hostBuddyInfoEvent");
inline const QString kVavEventMemberDirForIdsNotification =
    QStringLiteral("com.jeq.yav.event.getMemberDirForIdsEvent");
inline const QString kVavEventMemberDirForBuddyNotification =
    QStringLiteral("com.jeq.yav.event.getMemberDirForBuddyEvent");
inline const QString kVavEventSearchMemberDirNotification =
    QStringLiteral("com.jeq.yav.event.searchMemberDirEvent");
inline const QString kVavEventUpdateMemberDirNotification =
    QStringLiteral("com.jeq.yav.event.UpdateMemberDirForMeEvent");

class VavSessionDelegate : public VavSessionDelegateInterface {
public:
    struct Hooks {
        // Shows an alert (texts are string keys): its cancel button first (index 0), then the others;
        // `dismissed` hears the index of the button that closed it.
        std::function<void(const QString& title, const QString& message, const QString& cancelTitle,
                           const QStringList& otherTitles, std::function<void(int index)> dismissed)>
            alert;
        std::function<void()> signIn;
        std::function<void(VavSession*)> onLoginError;
        std::function<void(VavSession*)> presentChallenge;
        std::function<void(const QString& category, const QString& action)> track;
        // A pushed message: the chats list is told whom it came from; a push without a sender brings
        // the chats tab back to its list.
        std::function<void(const QString& sender)> messageArrivedByPush;
        std::function<void()> showChatsList;
        // The message type of a pushed file ("ft"); file sharing knows them.
        std::function<int(const QVariant& fileInfo)> fileMessageType;
    };
    // Where a pushed message goes: its sender (empty without one) and the agent of its type.
    struct PushRouting {
        QString sender;
        int type = 100;
        std::shared_ptr<MCMsgAgent> agent;
    };
    explicit VavSessionDelegate(Hooks hooks = {}) : hooks_(std::move(hooks)) {}

    void receivedMyInfoEvent(VavSession* session, const QVariantMap& info) override;
    void receivedHostBuddyInfoEvent(VavSession* session, const QVariantMap& event) override;
    void receivedGetMemberDirForYavIds(VavSession* session, const QVariantMap& reply) override;
    void receivedGetMemberDirForBuddy(VavSession* session, const QVariantMap& reply) override;
    void receivedSearchMemberDirEvent(VavSession* session, const QVariantMap& reply) override;
    void receivedUpdateMemberDirEvent(VavSession* session, const QVariantMap& reply) override;
    void receivedBuddyList(VavSession* session, const QVariantMap& list);
    void receivedIMEvent(VavSession* session, const QVariantMap& event);
    void receivedDataIMEvent(VavSession* session, const QVariantMap& event);
    void receivedImStateEvent(VavSession* session, const QVariantMap& event);
    void receivedGetMemberDirForYavId(VavSession* session, const QVariantMap& record);
    void receivedGetMemberDirForMe(VavSession* session);
    // Presence and typing post the info of the event's buddy (typing after merging the event's data into
    // it); an event that names no buddy is dropped. An offline message from an unknown id first makes
    // it a temporary buddy, offline.
    void receivedPresenceEvent(VavSession* session, const QVariantMap& event);
    void receivedTypingEvent(VavSession* session, const QVariantMap& event);
    void receivedOfflineIMEvent(VavSession* session, const QVariantMap& event);
    void receivedSessionEndedEvent(VavSession* session, const QVariantMap& event);
    void receivedAuthorizationRequest(VavSession* session, const QString& requester);
    void vavSessionRequiresPassword(VavSession* session) override;
    void vavSessionRequiresChallenge(VavSession* session) override;
    void vavSessionRateLimited(VavSession* session) override;
    void vavSessionServerError(VavSession* session) override;
    void vavSessionAuthenticationFailed(VavSession* session) override;
    void signIn();
    // Where the session keeps its files: the app's Documents folder.
    QString dataFilePath() const;
    // Hands the code to the default session and leaves the challenge.
    void didAnswerChallenge(const QString& answer);
    void challengeCancelled();
    qint64 lastEventSequenceNumber() const { return lastEventSequenceNumber_; }
    // A push payload ("aps"): nothing for one the session's events have already passed.
    std::optional<PushRouting> messageArriveFromPushNotification(const QVariantMap& payload);

private:
    void signInAlert(VavSession* session, const QString& message);

    Hooks hooks_;
    qint64 lastEventSequenceNumber_ = 0;
};

// The app's Documents folder.
QString userDocumentsDirectoryPath();
// The per-user folder of a user id: Documents followed by the id; empty for an empty id or one that is
// no single path part (ids come from the server and never name a folder elsewhere).
QString userDataDirectoryForId(const QString& id);
// The same for the session's user.
QString userDataDirectoryForSession(const VavSession* session);

// The SecurID code field: only digits (a pasted run only when it is consecutive and ascending), at most
// six, and Send once there are six.
struct SecurIdEdit {
    bool allowed = false;
    bool sendEnabled = false;
};
SecurIdEdit securIdFieldChange(int currentLength, const QString& replacement);

// Search matches of the chats list: a text message whose text holds `text`, ignoring case.
bool isMatchMessageText(int type, const std::optional<QString>& plainText, const QString& text);
bool isMatchBuddy(const QString& displayName, const QString& uid, const QString& text);
