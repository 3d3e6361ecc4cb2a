// The UVO account as the app sees it, beside the common profile interface: own status, privacy mode
// and mood, own info, contact-list edits, permit lists, messages, SMS, directory and authorization.
// Operations that reach the network post themselves to the profile's thread and return at once; the
// answers come back as events. setStatus, applyStatus and logout must not run on the profile's thread.
#pragma once

#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/records/vavsearchparams.h"
#include "mprotolib/vav/vavrecords.h"

#include <optional>

class IWIMProfile : public IIMProfile {
public:
    // Status codes of a UVO account; the wire words are in the protocol note.
    enum Status : int { Offline = 0, Online = 1, Away = 3, Occupied = 4, Invisible = 5 };

    virtual StatusList privateModeList() const = 0;
    virtual int state() const = 0;
    virtual int status() const = 0;
    virtual bool realInvisible() const = 0;
    virtual QMString statusMsg() const = 0;
    virtual QMString nickname() const = 0;
    virtual QMString firstName() const = 0;
    virtual QMString lastName() const = 0;
    virtual int birthday() const = 0;
    // What the session signs its requests with (empty before the first sign-in); any thread.
    virtual QMString authToken() const = 0;
    virtual QMString sessionKey() const = 0;
    virtual void setLoginData(const QMString& login, const QMString& password) = 0;
    virtual void setMobile(bool mobile) = 0;
    virtual void setDeviceId(const QMString& id) = 0;
    virtual IMContactHandle groupByName(const QMString& name) const = 0;
    // 0: a connection starts; 2: the session ends; 1 otherwise.
    virtual int setStatus(int status, bool invisible, const QMString& text) = 0;
    virtual void applyStatus() = 0;
    virtual void setPrivateMode(int mode) = 0;
    virtual int privateMode() const = 0;
    virtual void requestAuthorization(const QMString& yavId, const QMString& message) = 0;
    virtual void authContact(const QMString& yavId, bool accept) = 0;
    virtual void searchMembers(const MPL::VAVSearchParams& params, unsigned opid) = 0;
    virtual void setLocalTimeSkew(long seconds) = 0;

    virtual void renameGroup(const IMContactHandle& group, const QMString& name, unsigned opid) = 0;
    virtual void addGroup(const QMString& name, unsigned opid) = 0;
    virtual void removeGroup(const IMContactHandle& group, unsigned opid) = 0;
    virtual void addBuddy(const QMString& yavId, const IMContactHandle& group, const QMString& message,
                          unsigned opid) = 0;
    virtual void renameBuddy(const IMContactHandle& contact, const QMString& name, unsigned opid) = 0;
    virtual void removeBuddy(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void moveBuddy(const IMContactHandle& contact, const IMContactHandle& group, unsigned opid) = 0;

    virtual void sendFileMessage(const IMContactHandle& contact, const QMString& code, unsigned opid) = 0;
    virtual void sendSms(const QMString& address, const IMContactHandle& contact, const QMString& text,
                         unsigned opid) = 0;

    virtual void addToAllowList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void removeFromAllowList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void addToBlockList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void removeFromBlockList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void addToIgnoreList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void removeFromIgnoreList(const IMContactHandle& contact, unsigned opid) = 0;

    virtual MPL::VAVMyInfo myInfo() const = 0;
    virtual void applyPhoneLogin(const MPL::VAVPhoneLoginData& login) = 0;
    virtual bool phoneAutoCreated() const = 0;
    virtual void setPhoneAutoCreated(bool autoCreated) = 0;
    // The "a" token and the session key of the phone sign-in the account was made from, as kept with its
    // settings (not the live session's, which may have signed in anew since), as Latin-1 bytes (a
    // character above 255 becomes "?"); both empty without one.
    virtual void phoneSessionCredentials(QMByteArray& a, QMByteArray& sessionKey) const = 0;
    // The live session's token and session key, as the last sign-in gave them; empty before one.
    virtual void currentSessionCredentials(QMString& a, QMString& sessionKey) const = 0;
    // Whether another UVO account may still take this one's place; kept and saved with the settings.
    virtual bool canReplaceAccount() const = 0;
    virtual void setCanReplaceAccount(bool canReplace) = 0;
    virtual int startClientLogin() = 0;
    virtual void acceptAuthorization(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void declineAuthorization(const IMContactHandle& contact, unsigned opid) = 0;
    virtual MPL::VAVProtocolStatusData protocolStatusData() const = 0;
    virtual MPL::VAVUserStatusData userStatusData() const = 0;
    virtual void sendSessionParam() = 0;
    virtual bool assignedForPush() const = 0;
    virtual QMString avatarImageUrl() const = 0;
    virtual void setMoodStatus(const QMString& mood) = 0;
    virtual QMString moodStatus() const = 0;
    virtual void setMoodTitle(const QMString& title) = 0;
    virtual QMString moodTitle() const = 0;
    virtual void addFeatures(unsigned bits) = 0;
    virtual void removeFeatures(unsigned bits) = 0;
    virtual unsigned features() const = 0;
    virtual void uploadAvatar(const QMByteArray& image, unsigned opid) = 0;
    virtual void changeName(const QMString& name, unsigned opid) = 0;
    // The linked social network of that name, as the server last listed it.
    virtual std::optional<MPL::VAVSocialNetworkInfo> socialNetworkInfo(const QMString& name) const = 0;
    // Detaches the network (its credentials are cleared), switches its connection or its automatic login.
    virtual void setServiceCredentials(const QMString& name, unsigned opid) = 0;
    virtual void setServiceConnection(const QMString& name, bool connected, unsigned opid) = 0;
    virtual void setServiceAttributes(const QMString& name, bool autoLogin, unsigned opid) = 0;
    // The own friendly name on the server; answered by VAVGenericObserver::handleChangeNameResponse.
    virtual void updateMyInfo(const QMString& friendlyName, unsigned opid) = 0;
    // Stores the own attached phone number; nothing is sent.
    virtual void setMyInfoText(const QMString& text) = 0;
    // The signed address that opens the network's page already signed in. Sends nothing.
    virtual QMByteArray socialNetworkWebLogin(const MPL::VAVSocialNetworkInfo& info) const = 0;
};
