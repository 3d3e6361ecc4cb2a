// What the KVIM profile asks of its session: the commands it sends and the state it reads. The KVIM
// session (MPL::MMPInterface, through the adapter that MMPProfile's session maker builds) answers them;
// tests answer them with a recorder. Called on "mpl" only. A command that leaves as a packet returns
// the packet's sequence number, the key under which the profile files the operation for the answer.
#pragma once

#include "mprotolib/mmp/mmpprotocolstatus.h"

namespace MPL {
struct MMPSearchParams;
}

struct IMUdpMediaConfig;

class MMPSessionCommands {
public:
    virtual ~MMPSessionCommands() = default;

    // Connection
    virtual void setCredentials(const QMString& login, const QMString& password) = 0;
    virtual void setServer(const QMString& host, quint16 port, bool direct) = 0;
    // Status code 0 goes offline (4 is invisible); the session connects or disconnects as needed.
    virtual void changeStatus(quint32 status, const QMString& title, const QMString& description) = 0;
    virtual bool connectedToHost() const = 0;
    virtual bool isConnecting() const = 0;
    virtual MPL::MMPProtocolStatusData protocolStatusData() const = 0;
    virtual void setProtocolStatusData(const MPL::MMPProtocolStatusData& data) = 0;
    virtual void logout() = 0;
    virtual void unsubscribePush() = 0;
    virtual void setBackgroundPNToken(const QMString& platform, const QMString& token,
                                      const QMString& settings, quint32 timeout) = 0;
    // The session's extensions (unsent texts...) as bytes, and back.
    virtual QMByteArray xepsToByteArray() const = 0;
    virtual void restoreXeps(const QMByteArray& bytes) = 0;

    // Messages: sendMessage returns the id of the text's extension (its answer comes under that key).
    // `reference`: the caller's name for the text, which a restart hands to MMP's delivered check.
    virtual quint32 sendMessage(const QMString& to, const QMString& text, quint64 reference = 0) = 0;
    virtual void sendTyping(const QMString& to) = 0;
    virtual quint32 sendSMS(const QMString& phone, const QMString& text) = 0;
    virtual quint32 sendWakeUp(const QMString& to) = 0;
    virtual quint32 requestAuthorization(const QMString& to, const QMString& text, bool invite) = 0;
    virtual quint32 authorize(const QMString& address) = 0;
    virtual quint32 postMicroblog(const QMString& text, quint32 id1, quint32 id2, bool updateStatus) = 0;
    virtual quint32 changeMicroblogStatus(const QMString& text) = 0;

    // Contact list
    virtual quint32 addGroup(const QMString& name, quint32 index) = 0;
    virtual quint32 modifyGroup(quint32 id, quint32 flags, const QMString& name) = 0;
    virtual quint32 removeGroup(const QMString& name, quint32 id, quint32 flags) = 0;
    virtual quint32 addContact(const QMString& address, const QMString& nickname, const QMString& authText,
                               quint32 group, quint32 authKind, quint32 flags) = 0;
    virtual quint32 addPhoneContact(const QMString& name, const QMString& phone1, const QMString& phone2,
                                    const QMString& phone3) = 0;
    virtual quint32 modifyContact(const QMString& address, quint32 id, quint32 flags, quint32 group,
                                  const QMString& nickname, const QMString& phones) = 0;
    virtual quint32 removeContact(const QMString& address, quint32 id, quint32 flags, quint32 group,
                                  const QMString& nickname, const QMString& phones) = 0;
    virtual quint32 createConference(const QMStringList& members, const QMString& name, int addSelf) = 0;
    virtual quint32 addConference(const QMString& address, const QMString& name) = 0;
    virtual quint32 requestMultichatMembers(const QMString& conference) = 0;
    virtual quint32 addMultichatMembers(const QMString& conference, const QMStringList& members) = 0;
    virtual quint32 removeMultichatMembers(const QMString& conference, const QMStringList& members) = 0;

    // Cards, search, web keys
    // 0 when nothing was sent (an address without "@").
    virtual quint32 requestAnketa(const QMString& address) = 0;
    // The id of the search's extension.
    virtual quint32 searchBuddies(const MPL::MMPSearchParams& params) = 0;
    virtual quint32 requestMPOPSession() = 0;
    // 0 when the key is empty and nothing was sent.
    virtual quint32 uploadPhoto(const QMByteArray& photo, const QMByteArray& sessionKey) = 0;

    // Calls
    virtual void requestVoiceSession(const QMString& peer) = 0;
    virtual void sendUdpMediaStatusOk(const IMUdpMediaConfig& config) = 0;
    virtual void sendUdpMediaStatusDecline(const IMUdpMediaConfig& config) = 0;
    virtual void sendUdpMediaSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) = 0;
    virtual void sendVoiceSuccess(quint32 result, quint32 flags, const QMString& opponent, quint32 duration,
                                  bool initiator, bool cancelledBeforeBroken) = 0;
};
