// One group node of an account's contact tree as the app sees it: a title and its members. Made from a
// group node (it then sits in the node's app-object slot and reads its title from the node) or from a
// title alone. Owned by its account's BuddyList. Main thread.
#pragma once

#include "Classes/contacts/appobject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class Buddy;

class Group : public ContactAppObject, public std::enable_shared_from_this<Group> {
public:
    Group() = default;
    explicit Group(const QString& title) : title_(title) {}
    // Keeps the info; the title is its "name".
    explicit Group(const QVariantMap& info);
    ~Group() override;
    Group* asGroup() override { return this; }

    // The Group of a group node, made when it has none. Null for an empty handle.
    static std::shared_ptr<Group> groupForContact(const IMContactHandle& group);
    static std::shared_ptr<Group> onlyGroupForContact(const IMContactHandle& group);
    // groupForContact, then addList(children).
    static std::shared_ptr<Group> groupForContact(const IMContactHandle& group,
                                                  const IMContactHash& children);

    void addList(const IMContactHash& children);
    void removeList(const IMContactHash& children);
    void addBuddy(const std::shared_ptr<Buddy>& buddy);
    // A Buddy made just now is in no group yet: it joins without the search for it.
    void addNewBuddy(const std::shared_ptr<Buddy>& buddy) {
        if (buddy)
            buddies_.append(buddy);
    }
    void removeBuddy(const Buddy* buddy);
    void setBuddies(const QList<std::shared_ptr<Buddy>>& buddies) { buddies_ = buddies; }
    const QList<std::shared_ptr<Buddy>>& buddies() const { return buddies_; }
    bool containsBuddy(const Buddy* buddy) const;

    QVariantMap& groupInfo() { return info_; }
    IMContactHandle ict() const { return node_; }
    QString displayName() const;
    // "uvo", "mmp" or "unknown", by the node's profile.
    QString service() const;
    // The not-in-list, conferences and phones groups, and groups without a title.
    bool isServiceGroup() const;
    // The account's not-in-list group (its node carries the core's not-in-list flag): its contacts are
    // strangers. Those of the other service groups, conferences and phone contacts, are listed.
    bool isNotInListGroup() const;
    // True without a "groupPermissions" list, else whether it names `permission`.
    bool isGroupPermissionsAllows(const QString& permission) const;
    int onlineMemberCount() const;
    bool isRecent() const { return false; }
    QString description() const;

    // Title order: ordinary groups alphabetically, then conferences, then phone contacts. <0, 0, >0.
    static int compareTitles(const QString& a, const QString& b);

private:
    QVariantMap info_;
    QString title_;
    IMContactHandle node_;
    QList<std::shared_ptr<Buddy>> buddies_;
};

using GroupPtr = std::shared_ptr<Group>;
