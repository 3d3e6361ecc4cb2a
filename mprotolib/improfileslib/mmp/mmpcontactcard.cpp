// The parts of KVIM contacts and search results that hold a user card.
#include "mprotolib/improfileslib/mmp/mmpanketainfo.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/mmp/mmpcontactinfo.h"

MPL::MMPContactInfo& MMPContact::contactInfo() {
    if (!contactInfo_)
        contactInfo_ = std::make_shared<MPL::MMPContactInfo>();
    return *contactInfo_;
}

MMPAnketaInfo::MMPAnketaInfo(MMPProfile* profile) : profile_(profile) {}

void MMPAnketaInfo::deref() {
    if (refs_.fetch_sub(1) == 1)
        delete this;
}

QMString MMPAnketaInfo::address() const {
    return userName + QLatin1Char('@') + domain;
}

void MMPAnketaInfo::assign(const MPL::MMPContactInfo& info) {
    nickname = info.nickname;
    firstName = info.firstName;
    lastName = info.lastName;
    userName = info.username;
    domain = info.domain;
    sex = info.sex < 0 ? 0 : info.sex;
    birthday = info.birthday;
    location = info.location;
    zodiac = info.zodiac;
    birthMonth = info.birthMonth;
    birthDay = info.birthDay;
    cityId = info.cityId;
    countryId = info.countryId;
    geolocation = info.geolocation;
    phone = info.phone;
    statusText = info.status;
    statusUri = info.statusUri;
}

IMContactHandle MMPAnketaInfo::contact() {
    if (contact_ || !profile_)
        return contact_;
    const QMString uid = address();
    contact_ = profile_->contactByUid(uid);
    if (!contact_) {
        contact_ = profile_->makeTemporaryContact(uid);
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact_);
        if (c && !nickname.isEmpty())
            c->setDisplayName(nickname);
    }
    return contact_;
}

void MMPProfileNotifies::addReferences(const QMList<MMPAnketaInfo*>& results, int count) {
    for (MMPAnketaInfo* info : results) {
        for (int i = 0; i < count; ++i)
            info->ref();
    }
}
