// The adapter between one UVO profile and its web IM session: it owns the session, and turns every
// session event and answer into profile updates and app-facing events (messages, acknowledgements,
// presence, contact lists, edits, permit lists, search results, calls, connection state). Lives and is
// called on the profile's thread ("mpl").
#pragma once

#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/vav/vavobserver.h"

#include <functional>
#include <memory>

class VAVProfile;

namespace MPL {

class VAVProtocolImpl;
class VAVTransport;
struct VAVSettings;

// Text of a connecting stage, as the connection screens show it.
QString connectingStageText(VAVStage stage);

class VAVProtocol final : public VAVObserver {
public:
    VAVProtocol(VAVProfile* profile, const VAVSettings& settings, std::unique_ptr<VAVTransport> transport);
    ~VAVProtocol() override;

    VAVInterface* session() const;

    QString obs_moodStatus() override;
    QString obs_moodTitle() override;

    void protocolStatusChanged(VAVInterface*, const VAVProtocolStatusData&) override;
    void userStatusChanged(VAVInterface*, const VAVUserStatusData&) override;
    void connectingInfo(VAVInterface*, VAVStage stage) override;
    void connectionError(VAVInterface*, VAVConnectionError error) override;
    void handleClientLoginError(VAVInterface*, unsigned status, unsigned detail) override;
    void handleStartSessionError(VAVInterface*, unsigned status, unsigned detail) override;
    void handleClientLoginData(VAVInterface*, int key, unsigned status, const QString& token,
                               const QString& sessionSecret) override;
    void setStateResponse(VAVInterface*, int status, const VAVMyInfo& info) override;
    void sessionRestored(VAVInterface*) override;
    void connectionRestoring(VAVInterface*) override;
    void disconnected(VAVInterface*, int reason) override;
    void localTimeSkewUpdated(VAVInterface*, long skew) override;

    void handleContactListLoaded(VAVInterface*, const QList<VAVContactData>& groups) override;
    void handlePresence(VAVInterface*, const VAVContactData& buddy) override;
    void handleMyInfo(VAVInterface*, const VAVMyInfo& info) override;
    void handleIncomingMessage(VAVInterface*, const VAVIncomingMessage& message) override;
    void handleTyping(VAVInterface*, const QString& yavId, int status) override;
    void handleUserAddedToBuddyList(VAVInterface*, const QString& yavId, const QString& displayId,
                                    const QString& message, bool authRequested) override;
    void handleServices(VAVInterface*, const VAVSocialNetworksList& list) override;
    void handleVoipEvent(VAVInterface*, const VAVVoipEvent& event) override;

    void handleMessageAck(VAVInterface*, int requestNumber, int status, const QString& msgId) override;
    void renameGroupResponse(VAVInterface*, int requestNumber, int status) override;
    void addGroupResponse(VAVInterface*, int requestNumber, int status) override;
    void removeGroupResponse(VAVInterface*, int requestNumber, int status) override;
    void addBuddyResponse(VAVInterface*, int requestNumber, int status) override;
    void renameBuddyResponse(VAVInterface*, int requestNumber, int status) override;
    void removeBuddyResponse(VAVInterface*, int requestNumber, int status) override;
    void moveBuddyResponse(VAVInterface*, int requestNumber, int status) override;
    void handleAuthorizeUserResponse(VAVInterface*, int requestNumber, int status) override;
    void setPermitDenyResponse(VAVInterface*, int requestNumber, int status) override;
    void handlePermitDeny(VAVInterface*, const QStringList& ignores, const QStringList& allows,
                          const QStringList& blocks) override;
    void handleSearchMembers(VAVInterface*, int requestNumber, int status,
                             const QList<VAVContactInfoData>& results) override;
    void handleContactInfo(VAVInterface*, int requestNumber, int status,
                           const VAVContactInfoData& info) override;
    void handleChangeNameResponse(VAVInterface*, int requestNumber, int status) override;
    void handleUploadedAvatarResponse(VAVInterface*, int requestNumber, int status) override;
    void handleVoipSession(VAVInterface*, int status, const IMUdpMediaConfig& config) override;
    void handleSocialNetworkDetach(VAVInterface*, int requestNumber, int status) override;
    void handleSocialNetworkConnectionStateChanged(VAVInterface*, int requestNumber, int status) override;
    void handleSocialNetworkAutoLoginChanged(VAVInterface*, int requestNumber, int status) override;

private:
    // The pending operation of an answer, finished; 0 when none is pending.
    unsigned takeOperation(int requestNumber);
    using ListEditReport = void (WIMCLOperationsObserver::*)(unsigned, IMContactHandle, unsigned);
    // The answer to a list edit: when the server agreed, `apply` changes the operation's contact or group
    // and says whether the stored list changed (then it is saved soon); the outcome goes to the app
    // through `report` either way.
    void finishListEdit(int requestNumber, int status, ListEditReport report,
                        const std::function<bool(unsigned opid, const IMContactHandle& item)>& apply);

    // The calls this account knows, by session id, with their other side: only that side may accept,
    // end or steer a call (the server names the sender of every call event).
    struct KnownCall {
        QByteArray sessionId;
        QString peer;
    };
    void rememberCall(const QByteArray& sessionId, const QString& peer);
    bool isKnownCall(const QByteArray& sessionId, const QString& peer) const;

    VAVProfile* profile_;
    std::unique_ptr<VAVProtocolImpl> session_;
    QList<KnownCall> calls_;
};

} // namespace MPL
