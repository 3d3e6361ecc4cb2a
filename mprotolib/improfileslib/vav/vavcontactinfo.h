// One member-directory result of a UVO account: the record, the account it came from, and the
// temporary contact made from it on first request. Reference counted (QMBase): every holder drops
// its reference with deref(). Any thread; the contact is made on the caller's thread.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "mprotolib/vav/vavrecords.h"
#include "qmlib/combaselib/threads/qmmutex.h"

#include <mutex>

class IWIMProfile;
class VAVProfile;

class VAVContactInfo : public MPL::VAVContactInfoData, public QMBase {
public:
    VAVContactInfo(VAVProfile* profile, const MPL::VAVContactInfoData& data)
        : MPL::VAVContactInfoData(data), profile_(profile) {}
    VAVContactInfo(const VAVContactInfo& other)
        : MPL::VAVContactInfoData(other), QMBase(other), profile_(other.profile_) {}

    IWIMProfile* profile() const;
    // The contact of this result: made once (state online or offline by the record, in no group) and
    // handed out as the same handle every time, so every caller shares one count.
    IMContactHandle contact();

private:
    VAVProfile* profile_ = nullptr;
    std::mutex lock_;
    IMContactHandle contact_;
};
