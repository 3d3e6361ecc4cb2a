// The parts of KVIM contacts and search results that hold a user card.
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpanketainfo.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpprofilesfactory.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/mmp/mmpcontactinfo.h"

// The card is made on first use, so a contact keeps an empty pointer until somebody asks. Even a
// call that only reads leaves an empty card behind.
MPL::MMPContactInfo& MMPContact::contactInfo() {
    if (!contactInfo_)
        contactInfo_ = std::make_shared<MPL::MMPContactInfo>();
    return *contactInfo_;
}

MMPAnketaInfo::MMPAnketaInfo(MMPProfile* profile) : profile_(profile) {}

void MMPAnketaInfo::deref() {
    // fetch_sub returns the count from before the subtraction, so 1 means this call gave up the
    // last reference. The object must come from new, and a caller may not touch it after its own
    // deref.
    if (refs_.fetch_sub(1) == 1)
        delete this;
}

QMString MMPAnketaInfo::address() const {
    return userName + QLatin1Char('@') + domain;
}

// Copies the card's fields only. The profile, the reference count and a contact that contact() has
// already found stay, even when the new address differs.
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

// The first successful call keeps its contact for later ones. An unknown address gets a temporary
// contact, so this call can change the contact list; without a profile the handle stays empty.
IMContactHandle MMPAnketaInfo::contact() {
    if (contact_ || !profile_)
        return contact_;
    const QMString uid = address();
    contact_ = profile_->contactByUid(uid);
    if (!contact_) {
        contact_ = profile_->makeTemporaryContact(uid);
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact_);
        // The nickname is given only on this branch; a contact the profile already knew keeps its
        // name.
        if (c && !nickname.isEmpty())
            c->setDisplayName(nickname);
    }
    return contact_;
}

// Each reference added here needs its own deref, or the card is never deleted. A count of zero or
// less adds none.
void MMPProfileNotifies::addReferences(const QMList<MMPAnketaInfo*>& results, int count) {
    for (MMPAnketaInfo* info : results) {
        for (int i = 0; i < count; ++i)
            info->ref();
    }
}

QMString MMPProfile::conferenceMemberKey(const QMString& conference, const QMString& member) {
    return conference + QLatin1Char('|') + member;
}

MPL::MMPContactInfo MMPProfile::conferenceMemberInfo(const IMContactHandle& conference,
                                                     const QMString& member) {
    QMString address;
    {
        // The accessor ends with this block, so the contact is not held during the card lookup and
        // the request.
        IMContactHandle::SafeAccessAs<MMPContact> c(&conference);
        if (!c)
            return {};
        address = c->email();
    }
    MPL::MMPContactInfo info;
    auto* cards = dynamic_cast<MMPProfilesFactory*>(factory());
    const QMByteArray stored =
        cards ? cards->conferenceAnketa(conferenceMemberKey(address, member)) : QMByteArray();
    const bool known = !stored.isEmpty() && info.fromBytes(stored);
    bool ask = !known;
    // One empty name is enough. With cardTime 1000000, a call at 1003600 does not ask, as the
    // difference is exactly 3600, but one at 1003601 does. A cardTime below 10001 is never asked
    // again here.
    if (known && (info.firstName.isEmpty() || info.lastName.isEmpty())) {
        const quint32 now = quint32(platform::Clock::instance().now().toSecsSinceEpoch());
        ask = info.cardTime >= 10001 && now - info.cardTime > 3600;
    }
    if (ask) {
        onMpl([this, conference, member] {
            if (!session_)
                return;
            IMOperationsManager* ops = IMProfilesManager::operationsManagerInstance();
            const unsigned opid = ops->createOperation(kOperationLifetimeSeconds);
            const quint32 seq = session_->requestAnketa(member);
            // Zero means there is no answer to wait for, so the operation is finished at once
            // instead of staying open until its lifetime ends.
            if (!seq) {
                ops->finishOperation(opid);
                return;
            }
            fileOperation(opid, seq, OperationKind::ContactCard, conference, {},
                          int(CardRequestKind::ConferenceMember));
            ops->setOperationText(opid, member);
        });
    }
    // This is what was stored before the request; the answer does not reach this caller. A new
    // empty card replaces `info` when its bytes could not be read, so no half-filled one gets out.
    return known ? info : MPL::MMPContactInfo();
}
