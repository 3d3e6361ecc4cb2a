/*
 * Ties a group node of the contact tree to one Group through the node's app-object slot, and keeps
 * that group's member list. Looking a node up returns the object already in the slot or makes one
 * and puts it there, so repeated lookups share the same members. Members are Buddy objects
 * compared by address. The title, service and online count of such a Group are read from the node
 * at each call and so follow it, while a Group without a node answers with its stored title.
 */
#include "Classes/contacts/group.h"

#include "Classes/contacts/buddy.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"

using Access = IMContactHandle::SafeAccessAs<IIMContact>;

Group::Group(const QVariantMap& info) : info_(info), title_(info.value(QStringLiteral("name")).toString()) {}

Group::~Group() = default;

// Looks without making anything: null means that no Group sits in the node's slot.
GroupPtr Group::onlyGroupForContact(const IMContactHandle& group) {
    ContactAppObject* object = ContactAppObject::of(group);
    Group* g = object ? object->asGroup() : nullptr;
    return g ? g->shared_from_this() : nullptr;
}

GroupPtr Group::groupForContact(const IMContactHandle& group) {
    if (group.isNull())
        return nullptr;
    Access node(&group);
    if (!node)
        return nullptr;
    if (auto* object = static_cast<ContactAppObject*>(node->appObject()))
        if (Group* g = object->asGroup())
            return g->shared_from_this();
    auto made = std::make_shared<Group>();
    made->node_ = group;
    // The slot gets a plain pointer, which keeps nothing alive: the Group lasts only as long as
    // someone holds the shared pointer returned here.
    node->setAppObject(made.get());
    return made;
}

GroupPtr Group::groupForContact(const IMContactHandle& group, const IMContactHash& children) {
    GroupPtr g = groupForContact(group);
    if (g)
        g->addList(children);
    return g;
}

void Group::addList(const IMContactHash& children) {
    for (const IMContactHandle& child : children)
        if (BuddyPtr buddy = Buddy::buddyForContact(child))
            addBuddy(buddy);
}

void Group::removeList(const IMContactHash& children) {
    for (const IMContactHandle& child : children)
        if (BuddyPtr buddy = Buddy::onlyBuddyForContact(child))
            removeBuddy(buddy.get());
}

void Group::addBuddy(const BuddyPtr& buddy) {
    if (buddy && !containsBuddy(buddy.get()))
        buddies_.append(buddy);
}

void Group::removeBuddy(const Buddy* buddy) {
    buddies_.removeIf([buddy](const BuddyPtr& b) { return b.get() == buddy; });
}

bool Group::containsBuddy(const Buddy* buddy) const {
    for (const BuddyPtr& b : buddies_)
        if (b.get() == buddy)
            return true;
    return false;
}

// The stored title serves only a Group that never had a node. With a node that can't be accessed
// the result is empty.
QString Group::displayName() const {
    if (node_.isNull())
        return title_;
    Access node(&node_);
    return node ? node->displayName() : QString();
}

QString Group::service() const {
    Access node(&node_);
    const QString type = node && node->profile() ? node->profile()->type().type() : QString();
    if (type == QLatin1String("vav"))
        return QStringLiteral("uvo");
    if (type == QLatin1String("mmp"))
        return QStringLiteral("mmp");
    return QStringLiteral("unknown");
}

bool Group::isServiceGroup() const {
    if (node_.isNull())
        return false;
    if (displayName().isEmpty())
        return true;
    Access node(&node_);
    return node && node->isGroup();
}

bool Group::isNotInListGroup() const {
    if (node_.isNull())
        return false;
    Access node(&node_);
    // The UVO server names its own group of strangers so.
    return node &&
           (node->hasFlag(ContactFlags::LocalGroup) || node->displayName() == QLatin1String("Not In List"));
}

bool Group::isGroupPermissionsAllows(const QString& permission) const {
    if (!info_.contains(QStringLiteral("groupPermissions")))
        return true;
    return info_.value(QStringLiteral("groupPermissions")).toStringList().contains(permission);
}

int Group::onlineMemberCount() const {
    Access node(&node_);
    return node ? node->iOnlineContactsCount() : 0;
}

QString Group::description() const {
    QStringList names;
    for (const BuddyPtr& b : buddies_)
        names << b->displayName();
    // Both texts go in through one arg call, so a "%2" inside a title stays as it is and is not
    // replaced by the member names.
    return QStringLiteral("[displayName[%1] \n buddies[%2]")
        .arg(displayName(), names.join(QStringLiteral(", ")));
}

// The kind decides before the text: an ordinary "Zoo" (0) against the conferences title (1) gives
// -1 whatever the letters. A title counts as conferences or phones only when it equals the
// localized text exactly.
int Group::compareTitles(const QString& a, const QString& b) {
    const QString conferences = uikit::loc(QStringLiteral("groups.conferences"));
    const QString phones = uikit::loc(QStringLiteral("groups.phonesGroup"));
    auto kind = [&](const QString& t) { return t == conferences ? 1 : t == phones ? 2 : 0; };
    const int ka = kind(a), kb = kind(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    return QString::localeAwareCompare(a.toLower(), b.toLower());
}
