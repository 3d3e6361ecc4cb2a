#include "Classes/websession/buddyinfo.h"

#include "Classes/contacts/appobject.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/serverlocations.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/vav/vavcontact.h"
#include "mprotolib/improfileslib/vav/vavcontactinfo.h"
#include "mprotolib/mmp/mmpcontactinfo.h"

#include <QUrl>

namespace {

const QString kPointer = QStringLiteral("pointer");

IMContactHandle handleIn(const QVariantMap& info) {
    const QVariant boxed = info.value(kPointer);
    return boxed.canConvert<IMContactHandle>() ? boxed.value<IMContactHandle>() : IMContactHandle();
}

// "%1 %2" of the two names, or the one that is there.
QString joinNames(const QString& first, const QString& last) {
    if (!first.isEmpty() && !last.isEmpty())
        return QStringLiteral("%1 %2").arg(first, last);
    return first.isEmpty() ? last : first;
}

// The part of a uid before its first "@" when that stands after the first character; a group chat's
// address stays whole.
QString nameFromUid(const QString& uid) {
    if (uid.endsWith(QLatin1String("@chat.tivra")))
        return uid;
    const qsizetype at = uid.indexOf(QLatin1Char('@'));
    return at > 0 ? uid.left(at) : uid;
}

} // namespace

namespace buddyinfo {

QVariantMap tempBuddy(const QString& id) {
    return {{QStringLiteral("yavId"), id.toLower()},
            {QStringLiteral("displayId"), id},
            {QStringLiteral("state"), QStringLiteral("unknown")}};
}

QVariant boxContact(const IMContactHandle& contact) {
    return QVariant::fromValue(contact);
}

bool isVisibleTo(const IMContactHandle& contact) {
    if (IMContactHandle::SafeAccessAs<IMMPContact> kvim(&contact); kvim)
        return kvim->hasVisibleFlag();
    IMContactHandle::SafeAccessAs<IWIMContact> uvo(&contact);
    return uvo && uvo->allowed();
}

bool isInvisibleTo(const IMContactHandle& contact) {
    if (IMContactHandle::SafeAccessAs<IMMPContact> kvim(&contact); kvim)
        return kvim->isInvisible() || kvim->hasInvisibleFlag();
    IMContactHandle::SafeAccessAs<IWIMContact> uvo(&contact);
    return uvo && (uvo->isInvisible() || uvo->blocked());
}

bool matchStrokeInArray(const QStringList& array, const QString& stroke) {
    for (const QString& element : array) {
        if (element.contains(stroke, Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace buddyinfo

IMContactHandle BuddyInfo::iimContact() const {
    return handleIn(info_);
}

const void* BuddyInfo::ptr() const {
    return handleIn(info_).unsafeGet();
}

Buddy* BuddyInfo::buddy() const {
    ContactAppObject* object = ContactAppObject::of(handleIn(info_));
    return object ? object->asBuddy() : nullptr;
}

bool BuddyInfo::isVisible() const {
    const IMContactHandle handle = handleIn(info_);
    return handle.isNull() ? flag("visible") : buddyinfo::isVisibleTo(handle);
}

bool BuddyInfo::isInvisible() const {
    const IMContactHandle handle = handleIn(info_);
    return handle.isNull() ? flag("invisible") : buddyinfo::isInvisibleTo(handle);
}

bool BuddyInfo::isVAV() const {
    const IMContactHandle handle = handleIn(info_);
    return bool(IMContactHandle::SafeAccessAs<IWIMContact>(&handle));
}

bool BuddyInfo::isKVIM() const {
    const IMContactHandle handle = handleIn(info_);
    return bool(IMContactHandle::SafeAccessAs<IMMPContact>(&handle));
}

std::shared_ptr<OBJCIM_Profile> BuddyInfo::profile() const {
    const Buddy* b = buddy();
    return b ? b->profile() : nullptr;
}

QString BuddyInfo::pid() const {
    const IMContactHandle handle = handleIn(info_);
    IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
    return c ? QString(c->pid()) : QString();
}

QString BuddyInfo::yavId() const {
    const IMContactHandle handle = handleIn(info_);
    IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
    return c ? QString(c->uid()) : info_.value(QStringLiteral("yavId")).toString();
}

QString BuddyInfo::displayName() const {
    const IMContactHandle handle = handleIn(info_);
    QString uid;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
        if (!c)
            return nameFromUid(info_.value(QStringLiteral("yavId")).toString());
        uid = c->uid();
        const QString own = QString(c->displayName()).trimmed();
        if (!own.isEmpty() && own != uid)
            return own;
        const IIMProfile* profile = c->profile();
        const ProtocolType type = profile ? profile->type() : ProtocolType();
        QString built;
        if (type.isMmp()) {
            IMContactHandle::SafeAccessAs<MMPContact> kvim(&handle);
            if (kvim)
                built = joinNames(kvim->contactInfo().firstName, kvim->contactInfo().lastName);
        } else if (type.isVav()) {
            IMContactHandle::SafeAccessAs<VAVContact> uvo(&handle);
            if (uvo)
                built = joinNames(uvo->contactInfo()->firstName, uvo->contactInfo()->lastName);
        }
        if (!built.isEmpty())
            return built;
    }
    return nameFromUid(uid);
}

QString BuddyInfo::state() const {
    const IMContactHandle handle = handleIn(info_);
    {
        IMContactHandle::SafeAccessAs<IWIMContact> uvo(&handle);
        if (uvo) {
            if (const QString mood = uvo->moodTitle(); !mood.isEmpty())
                return mood;
            if (const QString message = uvo->statusMsg(); !message.isEmpty())
                return message;
            return uvo->state();
        }
    }
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    if (!kvim)
        return QStringLiteral("offline");
    const quint32 status = kvim->status();
    const QString title = kvim->statusTitle();
    if ((status == 3 || status > 4) && !title.isEmpty())
        return title;
    const IIMProfile* profile = kvim->profile();
    if (profile) {
        for (const auto& pair : profile->statusList()) {
            if (quint32(pair.second) == status)
                return pair.first;
        }
        const QString decimal = QString::number(status);
        for (const auto& pair : profile->extStatusList()) {
            if (pair.second == decimal)
                return pair.first;
        }
    }
    return QStringLiteral("offline");
}

QStringList BuddyInfo::phones() const {
    const Buddy* b = buddy();
    return b ? b->phoneNumbers() : QStringList();
}

QString BuddyInfo::serviceName() const {
    if (isVAV())
        return QStringLiteral("uvo");
    return isKVIM() ? QStringLiteral("mmp") : QStringLiteral("unknown");
}

int BuddyInfo::compare(const BuddyInfo& other) const {
    return displayName().toLower().localeAwareCompare(other.displayName().toLower());
}

bool BuddyInfo::isEqualToBuddy(const BuddyInfo& other) const {
    return yavId() == other.yavId();
}

QString BuddyInfo::buddyIcon() const {
    const QString icon = info_.value(QStringLiteral("buddyIcon")).toString();
    if (!icon.isEmpty() || !isMobile())
        return icon;
    return VavEndpoints::current().apiBaseURL +
           QStringLiteral("expressions/get?f=redirect&t=%1&type=buddyIcon")
               .arg(QString::fromLatin1(QUrl::toPercentEncoding(yavId())));
}

bool BuddyInfo::canChangeGroups() const {
    if (info_.value(QStringLiteral("service")).toString() == QLatin1String("facebook"))
        return false;
    return !info_.contains(QStringLiteral("imserv"));
}

bool BuddyInfo::isAvailable() const {
    const QString s = state();
    return s != QLatin1String("offline") && s != QLatin1String("unknown");
}

QString BuddyInfo::text(const char* key, bool emptyWhenAbsent) const {
    const QVariant value = info_.value(QLatin1String(key));
    if (!value.isValid() && emptyWhenAbsent)
        return QLatin1String("");
    return value.toString();
}

void MutableBuddyInfo::updateBuddy(const QVariantMap& info) {
    const QVariant keptGroup = group();
    const QVariant keptMessage = lastMessage();
    const QString keptService = associatedService();
    info_ = info;
    if (keptGroup.isValid() && !keptGroup.isNull())
        info_.insert(QStringLiteral("_group"), keptGroup);
    if (keptMessage.isValid() && !keptMessage.isNull())
        info_.insert(QStringLiteral("_lastMessage"), keptMessage);
    // The kept service goes back where it is read from, unless the new entries name one.
    if (!keptService.isNull() && !info_.contains(QStringLiteral("service")))
        info_.insert(QStringLiteral("service"), keptService);
}

void MutableBuddyInfo::setBuddyLastMessage(const QVariant& message) {
    if (message.isValid() && !message.isNull())
        info_.insert(QStringLiteral("_lastMessage"), message);
}

void MutableBuddyInfo::setIfValid(const QString& key, const QString& value) {
    if (!value.isNull())
        info_.insert(key, value);
}

void MutableBuddyInfo::setIfValid(const QString& key, const QByteArray& value) {
    if (!value.isNull())
        info_.insert(key, value);
}

const void* GroupInfo::ptr() const {
    return handleIn(info_).unsafeGet();
}

bool GroupInfo::writeable() const {
    if (info_.contains(QStringLiteral("smart")))
        return false;
    const QString n = name();
    return n != uikit::loc(QStringLiteral("Online")) && n != uikit::loc(QStringLiteral("Offline"));
}

int GroupInfo::onlineContactsCount() const {
    const IMContactHandle handle = handleIn(info_);
    IMContactHandle::SafeAccessAs<IIMContact> node(&handle);
    return node ? node->iOnlineContactsCount() : 0;
}
