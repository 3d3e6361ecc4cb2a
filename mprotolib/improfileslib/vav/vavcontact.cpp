#include "mprotolib/improfileslib/vav/vavcontact.h"

#include "mprotolib/improfileslib/vav/vavcontactinfo.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"

#include <mutex>

namespace {
std::mutex& domainsLock() {
    static std::mutex lock;
    return lock;
}
QStringList& interopDomains() {
    static QStringList domains;
    return domains;
}

QMString keep(const QMString& text, const QMString& allowed) {
    QMString out;
    for (QChar c : text) {
        if (c.isDigit() || allowed.contains(c)) {
            out += c;
        }
    }
    return out;
}
} // namespace

VAVContact::VAVContact(VAVProfile* profile) : IMContact<IWIMContact, VAVProfile, VAVContact>(profile) {
    clear();
}

void VAVContact::setInteropDomains(const QStringList& domains) {
    std::lock_guard<std::mutex> g(domainsLock());
    interopDomains() = domains;
}

void VAVContact::clear() {
    removeFlags(ContactFlags::Group);
    groupId_ = 0;
    name_.clear();
    yavId_.clear();
    displayId_.clear();
    friendly_.clear();
    setState(QStringLiteral("offline"), VAVStateReason::Cleared);
    userType_.clear();
    service_.clear();
    setSmsNumber(QString());
    nonBuddy_.clear();
    latitude_ = longitude_ = 0;
    smart_ = 0;
    extType_ = QString();
    ignored_ = allowed_ = blocked_ = false;
    typingSince_ = 0;
    addFlags(ContactFlags::Changed);
    voice_ = video_ = false;
}

QMString VAVContact::uid() const {
    if (hasFlag(ContactFlags::Group)) {
        return QStringLiteral("group_") + displayName_;
    }
    return yavId_;
}

QMString VAVContact::displayName() const {
    if (hasFlag(ContactFlags::Group)) {
        return displayName_;
    }
    if (!friendly_.trimmed().isEmpty()) {
        return friendly_;
    }
    if (contactInfo_) {
        if (!contactInfo_->firstName.trimmed().isEmpty() || !contactInfo_->lastName.trimmed().isEmpty()) {
            return QStringLiteral("%1 %2").arg(contactInfo_->firstName, contactInfo_->lastName).trimmed();
        }
    }
    return yavId_;
}

bool VAVContact::isGroup() const {
    return hasFlag(ContactFlags::LocalGroup) || smart_ > 0 || name_ == QLatin1String("Not In List") ||
           name_.contains(QLatin1String("Phone Contacts"), Qt::CaseInsensitive);
}

bool VAVContact::isInterop() const {
    if (userType_ == QLatin1String("interop")) {
        return true;
    }
    std::lock_guard<std::mutex> g(domainsLock());
    for (const QString& domain : interopDomains()) {
        if (!domain.isEmpty() && yavId_.endsWith(domain)) {
            return true;
        }
    }
    return false;
}

void VAVContact::updatePermitFlags() {
    if (VAVProfile* profile = ownerProfile()) {
        ignored_ = profile->isIgnored(yavId_);
        allowed_ = profile->isAllowed(yavId_);
        blocked_ = profile->isBlocked(yavId_);
    }
}

IWIMProfile* VAVContact::p() const {
    return ownerProfile();
}

bool VAVContact::hasPhoneNumber(const QMString& number) const {
    if (number.isEmpty()) {
        return false;
    }
    if (number == smsNumber_ || number == phoneNumber_ || number == workNumber_) {
        return true;
    }
    return anketaPhones_.split(QLatin1Char(',')).contains(number);
}

IMContactHandle VAVContact::createEmptyContact() const {
    return IMContactHandle::make<VAVContact>(ownerProfile());
}

std::shared_ptr<VAVContactInfo> VAVContact::contactInfo() {
    if (!contactInfo_) {
        contactInfo_ = std::make_shared<VAVContactInfo>(ownerProfile(), MPL::VAVContactInfoData{});
    }
    return contactInfo_;
}

void VAVContact::setState(const QMString& state, VAVStateReason reason) {
    if (reason == VAVStateReason::ListLoaded || reason == VAVStateReason::Presence ||
        reason == VAVStateReason::Merge) {
        lastServerState_ = state;
    }
    if (state_ != state) {
        addFlags(ContactFlags::Changed);
    }
    if (state_ == QLatin1String("offline") && state != state_) {
        addFlags(ContactFlags::CameOnline);
    } else {
        removeFlags(ContactFlags::CameOnline);
    }
    state_ = state;
    if (state_ == QLatin1String("offline")) {
        typingSince_ = 0;
    }
}

void VAVContact::restoreLastServerState() {
    if (!lastServerState_.isEmpty()) {
        setState(lastServerState_, VAVStateReason::Restored);
    }
}

void VAVContact::setMoodIcon(const QMString& id) {
    if (moodIcon_ != id) {
        addFlags(ContactFlags::Changed);
    }
    moodIcon_ = id;
}

void VAVContact::setSmsNumber(const QMString& text) {
    smsNumber_ = keep(text, QStringLiteral("+"));
}

void VAVContact::setPhoneNumber(const QMString& text) {
    phoneNumber_ = keep(text, QStringLiteral("+,"));
}

void VAVContact::setWorkNumber(const QMString& text) {
    workNumber_ = keep(text, QStringLiteral("+,"));
}

void VAVContact::serialize(QMExtDataStream& stream) {
    IMContactBase::serialize(stream);
    serializeTemplateLevel(stream);
    {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
        QMExtDataStream& s = level.stream();
        serializeChildren(s);
        s.serialize(name_);
        s.serialize(yavId_);
        s.serialize(displayId_);
        s.serialize(friendly_);
        s.serialize(userType_);
        s.serialize(service_);
        s.serialize(groupId_);
        s.serialize(smart_);
        s.serialize(extType_);
        s.serialize(lastServerState_);
        s.serialize(smsNumber_);
        s.serialize(nonBuddy_);
        s.serialize(phones_);
        s.serialize(anketaPhones_);
        s.serialize(workNumber_);
        s.serialize(phoneNumber_);
        s.serialize(moodIcon_);
        s.serialize(moodTitle_);
        s.serialize(ignored_);
        s.serialize(allowed_);
        s.serialize(blocked_);
        s.serialize(voice_);
        s.serialize(video_);
    }
    if (!stream.isWriting())
        forgetSessionState();
}

bool VAVContact::readStoredForm(StoredFields& object) {
    if (!readStoredTemplateLevels(object))
        return false;
    StoredFields level = object.level();
    if (!level.ok() || !readStoredChildren(level))
        return false;
    level.read(name_);
    level.read(yavId_);
    level.read(displayId_);
    level.read(friendly_);
    level.read(userType_);
    level.read(service_);
    level.read(groupId_);
    level.read(smart_);
    level.read(extType_);
    level.read(lastServerState_);
    level.read(smsNumber_);
    level.read(nonBuddy_);
    level.read(phones_);
    level.read(anketaPhones_);
    level.read(workNumber_);
    level.read(phoneNumber_);
    level.read(moodIcon_);
    level.read(moodTitle_);
    level.read(ignored_);
    level.read(allowed_);
    level.read(blocked_);
    level.read(voice_);
    level.read(video_);
    if (!level.ok())
        return false;
    forgetSessionState();
    return true;
}

void VAVContact::forgetSessionState() {
    removeFlags(ContactFlags::InfoQueued | ContactFlags::InfoRequested);
    setState(QStringLiteral("offline"), VAVStateReason::Stored);
    addFlags(ContactFlags::Changed);
}

// ---- VAVContactInfo ------------------------------------------------------------------------------------

IWIMProfile* VAVContactInfo::profile() const {
    return profile_;
}

IMContactHandle VAVContactInfo::contact() {
    std::lock_guard<std::mutex> g(lock_);
    if (contact_) {
        return contact_;
    }
    auto* node = new VAVContact(profile_);
    node->setUid(yavId);
    node->setFriendly(friendlyName);
    node->setState(online ? QStringLiteral("online") : QStringLiteral("offline"),
                   VAVStateReason::SearchResult);
    // The node's own card carries the record but no handle back to the node, so nothing holds itself.
    node->setContactInfo(std::make_shared<VAVContactInfo>(profile_, *this));
    contact_ = IMContactHandle(node);
    return contact_;
}
