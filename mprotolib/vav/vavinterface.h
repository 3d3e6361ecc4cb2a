// The commands of one UVO web IM session, as its profile gives them. Setters and accessors may be called
// from any thread; requests run on the session's thread ("mpl"), where the profile posts them. Every
// request with an answer takes the caller's request number, which comes back with the answer.
#pragma once

#include "mprotolib/vav/vavrecords.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace MPL {

class VAVOutgoingTextMessage;

// Message flags.
enum VAVMessageFlag : unsigned { kVAVFileLink = 1, kVAVPeerOffline = 2 };

class VAVInterface {
public:
    virtual ~VAVInterface() = default;

    // Settings.
    virtual void setLoginData(const QString& login, const QString& password) = 0;
    virtual void setLocalTimeSkew(long seconds) = 0;
    virtual void setDeviceId(const QString& id) = 0;
    virtual void setMobile(bool mobile) = 0;
    virtual void setAuthToken(const QString& token) = 0;
    virtual void setSessionKey(const QString& key) = 0;
    virtual void setPhoneLoginData(const VAVPhoneLoginData& data) = 0;
    virtual void addFeatures(unsigned bits) = 0;
    virtual void removeFeatures(unsigned bits) = 0;
    virtual unsigned features() const = 0;

    // State.
    virtual bool isConnecting() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool invisible() const = 0;
    virtual bool assignedForPush() const = 0;
    virtual VAVProtocolStatusData protocolStatusData() const = 0;
    virtual VAVUserStatusData userStatusData() const = 0;
    virtual QString authToken() const = 0;
    virtual QString sessionKey() const = 0;
    virtual long localTimeSkew() const = 0;
    virtual QByteArray pendingRequestsData() const = 0;
    virtual void restorePendingRequests(const QByteArray& data) = 0;
    // Thread-safe counters; both draw from one sequence, so no two requests of a session share a number.
    virtual int nextRequestNumber() = 0;
    virtual int uniqueCounter() = 0;

    // Session.
    virtual void setStatus(int status, bool invisible, const QString& text) = 0;
    virtual void setPermitDenyMode(int mode) = 0;
    virtual void endSession() = 0;
    // Drops the stored web session, so the next start cannot resume it; the server's stays as it is.
    virtual void forgetSession() = 0;
    virtual void setSessionParam() = 0;
    virtual void phoneClientLogin(int requestNumber) = 0;

    // Messages and calls.
    virtual void sendIM(VAVOutgoingTextMessage* message) = 0; // takes the message over
    virtual void setTyping(const QString& uid, int typing) = 0;
    virtual void requestVoiceSession(const QString& uid, int video) = 0;
    virtual void sendWebrtcAccept(const IMUdpMediaConfig& config) = 0;
    virtual void sendWebrtcDecline(const IMUdpMediaConfig& config) = 0;
    virtual void sendWebrtcSignallingData(const IMUdpMediaConfig& config, const QByteArray& json) = 0;

    // Directory and authorization.
    virtual void searchMembers(const QMap<QString, QString>& query, int requestNumber) = 0;
    virtual void requestContactInfo(const QString& yavId, int requestNumber) = 0;
    virtual void requestAuthorization(const QString& yavId, const QString& message) = 0;
    virtual void authorizeUser(const QString& yavId, bool accept) = 0;
    virtual void authorizeUserWithRequest(const QString& uid, bool accept, int requestNumber) = 0;

    // Contact list.
    virtual void renameGroup(const QString& oldName, const QString& newName, int requestNumber) = 0;
    virtual void addGroup(const QString& name, int requestNumber) = 0;
    virtual void removeGroup(const QString& name, int requestNumber) = 0;
    virtual void addBuddy(const QString& yavId, const QString& group, const QString& message,
                          int requestNumber) = 0;
    virtual void renameBuddy(const QString& yavId, const QString& friendly, int requestNumber) = 0;
    virtual void removeBuddy(const QString& yavId, const QString& group, bool allGroups,
                             int requestNumber) = 0;
    virtual void moveBuddy(const QString& yavId, const QString& group, const QString& newGroup,
                           int requestNumber) = 0;
    virtual void setPermitDeny(const QMap<QString, QString>& fields, int requestNumber) = 0;
    virtual void requestPermitDeny() = 0;

    // Own info.
    virtual void changeName(const QString& friendlyName, int requestNumber) = 0;
    virtual void uploadAvatar(const QByteArray& image, int requestNumber) = 0;
    virtual void setSocialNetworkCredentials(const VAVSocialNetworkInfo& info, int requestNumber) = 0;
    virtual void setSocialNetworkConnection(const VAVSocialNetworkInfo& info, bool connected,
                                            int requestNumber) = 0;
    virtual void setSocialNetworkAutoLogin(const VAVSocialNetworkInfo& info, bool autoLogin,
                                           int requestNumber) = 0;
};

// An outgoing text (or file link) request; it takes the next number of the session's counter.
class VAVOutgoingTextMessage {
public:
    VAVOutgoingTextMessage(VAVInterface* session, QString destination, QString text, unsigned flags)
        : destination(std::move(destination)), text(std::move(text)), flags(flags),
          requestNumber(session ? session->uniqueCounter() : 0) {}
    QString destination;
    QString text;
    unsigned flags = 0;
    int requestNumber = 0;
};

} // namespace MPL
