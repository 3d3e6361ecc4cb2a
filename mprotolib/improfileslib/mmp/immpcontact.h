// The KVIM view of a contact-tree node, as the app, the KVIM adapter and the conference code use it.
// Same thread rules as IIMContact.
#pragma once

#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/mmp/mmpflags.h"

namespace MPL {
class MMPContactInfo;
}
class MMPChat;

class IMMPContact : public IIMContact {
public:
    virtual QMString email() const = 0;
    virtual quint32 status() const = 0; // MPL::MMPStatusCode
    virtual QMString statusTitle() const = 0;
    virtual QMString blogStatus() const = 0;
    // Phone numbers of the contact's card, joined with ",".
    virtual QMString anketaPhones() const = 0;
    // A group's position number on the server (its index).
    virtual int serverPos() const = 0;
    // The contact's card, made on first use.
    virtual MPL::MMPContactInfo& contactInfo() = 0;
    // The conference record, made on first use.
    virtual MMPChat* chat() = 0;

    // The profile's own word (MmpFlags), apart from the server's.
    virtual bool hasMmpFlag(quint32 mask) const = 0;
    virtual void addMmpFlags(quint32 flags) = 0;
    virtual void removeMmpFlags(quint32 flags) = 0;

    // The server's word (KvimFlags).
    virtual quint32 kvimFlags() const = 0;
    bool hasInvisibleFlag() const { return kvimFlags() & KvimFlags::InvisibleTo; }
    bool hasVisibleFlag() const { return kvimFlags() & KvimFlags::VisibleTo; }
    bool hasIgnoreFlag() const { return kvimFlags() & KvimFlags::Ignored; }
    bool hasMultichatFlag() const { return kvimFlags() & KvimFlags::Conference; }
    bool hasPhoneFlag() const { return kvimFlags() & KvimFlags::Phone; }
};
