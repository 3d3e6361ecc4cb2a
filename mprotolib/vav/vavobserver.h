// What a UVO web IM session reports to its adapter. The session calls its one observer directly, on the
// session's thread ("mpl"); every handler has an empty default. Request answers carry the request
// number that the caller gave and the server's status (200 success; 503 when the server could not be
// reached or did not answer).
#pragma once

#include "mprotolib/vav/vavrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace MPL {

class VAVInterface;

// Connecting stages, each reported with its code.
enum class VAVStage : unsigned {
    Connecting = 1,
    End = 2,
    SendHello = 3,
    LoggedIn = 4,
    LoginRejected = 5,
    AnotherConnection = 6,
    ReceivingList = 7,
    ParsingList = 8,
    ListReceived = 9
};

// Kinds of connection errors.
enum class VAVConnectionError : int {
    WrongData = 0,   // login or password refused
    RateLimited = 1, // the server refuses for a while
    CantConnect = 2, // the server could not be reached or answered nonsense
    Lost = 3,        // an established session was lost
    Ended = 4        // the server ended the session
};

class VAVObserver {
public:
    virtual ~VAVObserver() = default;

    // The own mood, which the session sends with the own state.
    virtual QString obs_moodStatus() { return {}; }
    virtual QString obs_moodTitle() { return {}; }

    // Session life.
    virtual void protocolStatusChanged(VAVInterface*, const VAVProtocolStatusData&) {}
    virtual void userStatusChanged(VAVInterface*, const VAVUserStatusData&) {}
    virtual void connectingInfo(VAVInterface*, VAVStage) {}
    virtual void connectionError(VAVInterface*, VAVConnectionError) {}
    virtual void handleClientLoginError(VAVInterface*, unsigned /*status*/, unsigned /*detail*/) {}
    virtual void handleStartSessionError(VAVInterface*, unsigned /*status*/, unsigned /*detail*/) {}
    // A keyed client login (request key `key`) ended; token and secret are empty when it failed.
    virtual void handleClientLoginData(VAVInterface*, int /*key*/, unsigned /*status*/,
                                       const QString& /*token*/, const QString& /*sessionSecret*/) {}
    // The answer to a state change: 200 with the own info, or the failure.
    virtual void setStateResponse(VAVInterface*, int /*status*/, const VAVMyInfo&) {}
    // A stored session was taken up again after a restart or a lost connection.
    virtual void sessionRestored(VAVInterface*) {}
    virtual void connectionRestoring(VAVInterface*) {}
    virtual void disconnected(VAVInterface*, int /*reason*/) {}
    virtual void localTimeSkewUpdated(VAVInterface*, long /*skew*/) {}
    // Input that broke the protocol: the event or answer was dropped.
    virtual void protocolError(VAVInterface*, const QString& /*what*/) {}

    // Events.
    virtual void handleContactListLoaded(VAVInterface*, const QList<VAVContactData>& /*groups*/) {}
    virtual void handlePresence(VAVInterface*, const VAVContactData& /*buddy*/) {}
    virtual void handleMyInfo(VAVInterface*, const VAVMyInfo&) {}
    virtual void handleIncomingMessage(VAVInterface*, const VAVIncomingMessage&) {}
    virtual void handleMessageStates(VAVInterface*, const QList<VAVMessageState>&) {}
    virtual void handleTyping(VAVInterface*, const QString& /*yavId*/, int /*status*/) {}
    virtual void handleUserAddedToBuddyList(VAVInterface*, const QString& /*yavId*/,
                                            const QString& /*displayId*/, const QString& /*message*/,
                                            bool /*authRequested*/) {}
    virtual void handleServices(VAVInterface*, const VAVSocialNetworksList&) {}
    virtual void handleVoipEvent(VAVInterface*, const VAVVoipEvent&) {}

    // Answers.
    virtual void handleMessageAck(VAVInterface*, int /*requestNumber*/, int /*status*/,
                                  const QString& /*msgId*/) {}
    virtual void renameGroupResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void addGroupResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void removeGroupResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void addBuddyResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void renameBuddyResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void removeBuddyResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void moveBuddyResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void handleAuthorizeUserResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void setPermitDenyResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void handlePermitDeny(VAVInterface*, const QStringList& /*ignores*/,
                                  const QStringList& /*allows*/, const QStringList& /*blocks*/) {}
    virtual void handleSearchMembers(VAVInterface*, int /*requestNumber*/, int /*status*/,
                                     const QList<VAVContactInfoData>& /*results*/) {}
    virtual void handleContactInfo(VAVInterface*, int /*requestNumber*/, int /*status*/,
                                   const VAVContactInfoData&) {}
    virtual void handleChangeNameResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void handleUploadedAvatarResponse(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void handleSocialNetworkDetach(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void handleSocialNetworkConnectionStateChanged(VAVInterface*, int /*requestNumber*/,
                                                           int /*status*/) {}
    virtual void handleSocialNetworkAutoLoginChanged(VAVInterface*, int /*requestNumber*/, int /*status*/) {}
    virtual void handleVoipSession(VAVInterface*, int /*status*/, const IMUdpMediaConfig&) {}
};

} // namespace MPL
