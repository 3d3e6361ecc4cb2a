// The node interface of both networks' contact trees: a contact, a conference or a group (a contact with
// children). Nodes are made and changed on "mpl"; other threads reach them only through a IMContactHandle
// and SafeAccessAs. A node owns the pending operations linked to it (linkOpid): they are cancelled when
// the node goes.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "qmlib/combaselib/threads/qmrequest.h"

class IIMProfilesFactory;
class IMContactBase;

class IIMContact : public TSLRequestsManager {
public:
    ~IIMContact() override = default;

    // Resets the node's network fields to those of a new node.
    virtual void clear() = 0;

    virtual QMString displayName() const = 0;
    // KVIM: the address ("x@phone" for a phone contact); UVO: the yavId; groups have uids of their own.
    virtual QMString uid() const = 0;
    // The profile's pid, "|", the uid.
    virtual QMString pid() const = 0;
    virtual void setUid(const QMString& uid) = 0;

    virtual IIMProfile* profile() const = 0;
    virtual IIMProfilesFactory* factory() const = 0;

    virtual bool isOffline() const = 0;
    // True while a typing notice younger than 11 seconds stands and the contact is not offline.
    virtual bool isTyping() const = 0;
    // Unix seconds of the last typing notice; 0 for none.
    virtual quint32 typingSince() const = 0;
    virtual void setTypingSince(quint32 secondsSince1970) = 0;
    virtual bool voice() const = 0;
    virtual bool video() const = 0;
    virtual double latitude() const = 0;
    virtual double longitude() const = 0;
    // The contact's own phone numbers joined with ",".
    virtual QMString phones() const = 0;

    // The profile's special groups: the not-in-list group, conferences, phones; and network rules.
    virtual bool isGroup() const = 0;
    bool isInvisible() const { return hasFlag(ContactFlags::Invisible); }

    // Children of a group node.
    virtual IMContactHandle contactFromUid(const QMString& uid) const = 0;
    virtual IMContactHash contactsHash() const = 0;
    virtual int iContactsCount() const = 0;
    virtual int iOnlineContactsCount() const = 0;

    // Makes the registered operation `opid` one of this node's pending requests; unknown ids are ignored.
    virtual void linkOpid(unsigned opid) = 0;

    virtual quint32 flags() const = 0;
    virtual void addFlags(quint32 flags) = 0;
    // Removing ClearsInvisible also removes Invisible.
    virtual void removeFlags(quint32 flags) = 0;
    // True when any bit of `mask` is set.
    virtual bool hasFlag(quint32 mask) const = 0;

    virtual void setLastEnteredTextToChat(const QMString& text) = 0;
    virtual QMString lastEnteredTextToChat() const = 0;
    virtual void setLastAlarmSendTime(double secondsSince1970) = 0;
    virtual double lastAlarmSendTime() const = 0;

    // One untyped pointer for the app (its Buddy or Group); never read or written by the core.
    virtual void* appObject() const = 0;
    virtual void setAppObject(void* object) = 0;

    // The node's common state.
    virtual IMContactBase* base() = 0;
    virtual const IMContactBase* base() const = 0;

protected:
    IIMContact() = default;
    IIMContact(const IIMContact&) = default;
};
