// The handler nodes of account-level events: KVIM login success and refusal, web-session keys, KVIM
// conferences, UVO sign-in errors, and the generic contact events (list loaded from storage, a contact
// made for a chat, nickname changes). Process-wide observers made on the main thread at start-up.
// A node overrides only the events it handles; the interfaces' own bodies do nothing on a listener.
#pragma once

#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include <QVariantMap>

class MMPProfileNotifiesHandler : public MMPProfileNotifies {
public:
    // The logout reason's bit of a session that another connection took over.
    static constexpr int kLogoutTakenOver = 0x10;
    // The reason of the logout that follows the push hub's confirmation of an unsubscription.
    static constexpr int kLogoutPushUnsubscribed = 5;

    static MMPProfileNotifiesHandler* instance();
    void handleLogout(IMMPProfile* profile, int reason) override;
    void handleLoginSuccess(IMMPProfile* profile) override;
    void handleLoginRejected(IMMPProfile* profile, QMString reason) override;
    void handleUserInfo(IMMPProfile* profile, bool newMail) override;
    void handleSearchResults(IMMPProfile* profile, QMList<MMPAnketaInfo*> results, unsigned opid) override;
    void handleSMSAck(IMContactHandle contact, unsigned status, unsigned opid) override;
    // The card of a found member as the contact's profile dictionary.
    static QVariantMap searchCardDictionary(const MMPAnketaInfo& info);

private:
    MMPProfileNotifiesHandler() = default;
};

class RequestMPOPSessionKeyHandler : public RequestMPOPSessionKeyObserver {
public:
    static RequestMPOPSessionKeyHandler* instance();
    void handleMPOPSessionKey(IMMPProfile* profile, unsigned opid, QMString key) override;

private:
    RequestMPOPSessionKeyHandler() = default;
};

class MultichatEventsHandler : public MultichatEventsObserver {
public:
    static MultichatEventsHandler* instance();
    void handleMemberLeftMultichat(IMContactHandle conference, IMMessageHandle message) override;
    void handleMultichatAddMembers(IMContactHandle conference, IMMessageHandle message) override;
    void handleMultichatDelMembers(IMContactHandle conference, IMMessageHandle message) override;
    void handleMultichatIncomingMessage(IMContactHandle conference, IMMessageHandle message) override;
    void handleMultichatInvite(IMContactHandle conference, IMMessageHandle message) override;
    void handleMultichatSomeoneDeleteMe(IMContactHandle conference, IMMessageHandle message) override;
    void handleContactListModified(IMMPProfile* profile) override;
    void handleMultichatDestroyed(IMContactHandle conference) override;

private:
    MultichatEventsHandler() = default;
};

class VAVGenericHandler : public VAVGenericObserver {
public:
    // The sign-in answers: 200 is no error, 330 is a refused login or password.
    static constexpr unsigned kStatusOk = 200;
    static constexpr unsigned kStatusWrongLogin = 330;

    static VAVGenericHandler* instance();
    // A refused password offers to change it; any other failure stops the account from signing in
    // again by itself and says so.
    void handleClientLoginError(IWIMProfile* profile, unsigned status, unsigned detail) override;
    // Told, but the account keeps its flags: the next attempt starts the session again.
    void handleStartSessionError(IWIMProfile* profile, unsigned status, unsigned detail) override;
    void handleSuccessfullyLogedIn(IWIMProfile* profile) override;

private:
    VAVGenericHandler() = default;
};

// Listens to the social-network answers, which no screen shows yet: they are kept in the profile.
class VAVSocialNetworksHandler : public VAVSocialNetworksObserver {
public:
    static VAVSocialNetworksHandler* instance();

private:
    VAVSocialNetworksHandler() = default;
};

class GenericObserverHandler : public GenericObserver {
public:
    static GenericObserverHandler* instance();
    void handleNicknameChanged(IMContactHandle contact) override;
    void handleSingleContactAdded(IMContactHandle contact, bool created) override;
    void contactListLoadedFromStorage(IIMProfile* profile) override;
    void authRequestSended(IIMProfile* profile, QMString uid, QMString text) override;
    // A conference left, or a contact taken out of the list: its chat goes, history and all.
    void endConversationWithContact(IMContactHandle contact) override;

private:
    GenericObserverHandler() = default;
};

// Makes every node of the bridge, in start-up order, on the calling (main) thread.
void createBridgeNodes();
