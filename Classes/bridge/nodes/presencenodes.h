// The handler nodes of presence, connection, contact lists, cards, protocol status and calls. Each is a
// process-wide observer made on the main thread at start-up; it maps a core profile to its account
// object and a core contact to its Buddy, and turns the event into Buddy updates, list changes and
// notifications. Call events go to the call manager through a small sink the calls side installs.
// A node overrides only the events it handles; the interfaces' own bodies do nothing on a listener.
#pragma once

#include "qmlib/combaselib/observers/improfileslibobservers.h"

#include <QVariantMap>
#include <functional>

class VAVContactInfo;
namespace MPL {
class MMPContactInfo;
}

class CLLoadedToCLViewNode : public ContactListLoadedObserver {
public:
    static CLLoadedToCLViewNode* instance();
    void handleContactListLoaded(IIMProfile* profile, IMContactHandleList contacts) override;
    void handleContactListChanged(IIMProfile* profile, IMContactHandleList groups) override;

private:
    CLLoadedToCLViewNode() = default;
};

class PresenceHandler : public PresenceObserver {
public:
    static PresenceHandler* instance();
    void connectionError(IIMProfile* profile, int error) override;
    void profileDisconnected(IIMProfile* profile, int reason) override;
    void handlePresence(IMContactHandle contact) override;
    void handleLocation(IMContactHandle contact) override;

private:
    PresenceHandler() = default;
};

// Where call events go; the call manager installs it (none: events are dropped).
class VoipEventSink {
public:
    virtual ~VoipEventSink() = default;
    virtual void receivedVoipSession(const IMUdpMediaConfig& config) = 0;
    virtual void udpMediaReceived(const IMUdpMediaConfig& config, void* account) = 0;
    virtual void callAccepted(const QByteArray& sessionId) = 0;
    virtual void callDeclined(const QByteArray& sessionId) = 0;
    virtual void jsonReceived(const QByteArray& json, const QByteArray& sessionId) = 0;
};
void setVoipEventSink(VoipEventSink* sink);

class VoIPSessionHandler : public VoIPSessionObserver {
public:
    static VoIPSessionHandler* instance();
    void handleVoipSession(IMUdpMediaConfig config) override;

private:
    VoIPSessionHandler() = default;
};

class UdpMediaHandler : public UdpMediaObserver {
public:
    static UdpMediaHandler* instance();
    void handleUdpMedia(IIMProfile* profile, IMUdpMediaConfig config) override;

private:
    UdpMediaHandler() = default;
};

class UdpMediaAckHandler : public UdpMediaAckObserver {
public:
    static UdpMediaAckHandler* instance();
    void handleUdpMediaAckStatusOk(QByteArray sessionId) override;
    void handleUdpMediaAckStatusClose(QByteArray sessionId) override;
    void handleUdpMediaAckStatusDecline(QByteArray sessionId) override;
    void handleUdpMediaAckSignallingJson(QByteArray sessionId, QByteArray json) override;

private:
    UdpMediaAckHandler() = default;
};

class UpdateAnketaHandler : public UpdateAnketaObserver {
public:
    static UpdateAnketaHandler* instance();
    // The operation parameter that marks a card asked for by the app.
    static constexpr unsigned kAppCardRequest = 347;
    void handleAnketaUpdated(IMContactHandle contact, unsigned value) override;

    static QVariantMap kvimCardDictionary(const MPL::MMPContactInfo& card);
    static QVariantMap uvoCardDictionary(const VAVContactInfo& card);

private:
    UpdateAnketaHandler() = default;
};

class StatusReachibilityHandler : public StatusReachibilityObserver {
public:
    static StatusReachibilityHandler* instance();
    void handleProtocolStatusChanged(IIMProfile* profile) override;

private:
    StatusReachibilityHandler() = default;
};

class ContactListChangesHandler : public ContactListChanger {
public:
    static ContactListChangesHandler* instance();
    void handleChanges(IIMProfile* profile, IMContactHandleList addedGroups, IMChildrenByUid addedContacts,
                       IMChildrenByUid removedContacts, IMContactHandleList removedGroups) override;

    // What runs after every applied change set: the message side takes the infos that waited for their
    // contact (the processing queue's start).
    static void setAfterChangesHook(std::function<void()> hook);

    // While held, the change sets that reach the main thread wait, in the order they came, and release()
    // applies them: the start holds them while its first frame is drawn, since a merged server list
    // names every contact again and applying it then would put the frame off. Main thread.
    void hold();
    void release();

private:
    ContactListChangesHandler() = default;
    void apply(IIMProfile* profile, const IMContactHandleList& addedGroups,
               const IMChildrenByUid& addedContacts, const IMChildrenByUid& removedContacts,
               const IMContactHandleList& removedGroups);

    bool held_ = false;
    QList<std::function<void()>> waiting_;
};
