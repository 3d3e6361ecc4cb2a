// The node interface of a UVO contact tree, beside the common one: the server-list fields of a buddy or
// a group, its mood and status texts, its permit flags and its phone numbers. Same thread rules as
// IIMContact: changed on "mpl", read elsewhere through the handle's lock.
#pragma once

#include "mprotolib/improfileslib/iimcontact.h"

class IWIMProfile;
class VAVContactInfo;

class IWIMContact : public IIMContact {
public:
    virtual int groupId() const = 0;
    virtual QMString yavId() const = 0;
    virtual QMString displayId() const = 0;
    virtual QMString friendly() const = 0;
    virtual QMString state() const = 0;
    virtual QMString userType() const = 0;
    virtual QMString service() const = 0;
    virtual QMString smsNumber() const = 0;
    virtual QMString nonBuddy() const = 0;
    virtual QMString anketaPhones() const = 0;
    virtual QMString workNumber() const = 0;
    virtual QMString phoneNumber() const = 0;
    virtual QMString moodIcon() const = 0;
    virtual QMString moodTitle() const = 0;
    virtual QMString statusMsg() const = 0;
    virtual bool isInterop() const = 0;
    virtual bool ignored() const = 0;
    virtual bool allowed() const = 0;
    virtual bool blocked() const = 0;
    // Copies the account's stored permit flags for this yavId.
    virtual void updatePermitFlags() = 0;
    virtual IMContactHandle contactFromYavId(const QMString& yavId) const = 0;
    virtual QMString extType() const = 0;
    virtual IWIMProfile* p() const = 0;
    virtual QMString lastServerState() const = 0;
    // True when `number` is one of the contact's numbers (SMS, phone, work or card phones).
    virtual bool hasPhoneNumber(const QMString& number) const = 0;
};
