// The state that every node of both networks shares: the children of a group (by uid), the link to the
// parent group, the unsent chat text, the last alarm and card times, the birth date and the app's
// pointer; and its stored level. Lives with its node, under the node's handle lock.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "qmlib/combaselib/streams/qmextdatastream.h"

#include <QSet>
#include <memory>
#include <optional>

class StoredFields;

class IMContactBase : public QMExtDataStreamBase {
public:
    IMContactBase() = default;
    IMContactBase(const IMContactBase& other);
    IMContactBase& operator=(const IMContactBase&) = delete;
    ~IMContactBase() override;

    // Adds `child` to `group`'s children under the child's uid, unless the group already holds that uid;
    // the group becomes the child's parent. Locks child, then group.
    static bool appendContact(const IMContactHandle& group, const IMContactHandle& child);
    // The same for a caller that has just read the child's uid: locks the group (then the child). With
    // `list` (a number from newWalk), the child is also counted as named by that list (noteListed) when
    // the group holds it afterwards, also when it held it already.
    static bool appendContact(const IMContactHandle& group, const IMContactHandle& child, const QMString& uid,
                              quint32 list = 0);
    // True when the contact's parent carries LocalGroup or, without a parent, the contact is Temporary.
    static bool isTemporary(const IMContactHandle& contact);

    // Children of a group node, by uid. A view (see viewChildrenOf) makes its own copy first.
    const IMContactHash& children() const;
    // The child under `uid`, or null; a view answers without a copy.
    IMContactHandle childForUid(const QMString& uid) const;
    // Puts `child` under `uid`, in place of any child held there.
    void insertChild(const QMString& uid, const IMContactHandle& child);
    // Takes `uid` out of the children (the child's parent link is cleared when it points here).
    IMContactHandle takeChild(const QMString& uid);

    // The record of a group's changes while its profile's tree is captured: for every uid whose child
    // changes, the child held there at the start, or that none was. The children are changed in place,
    // so a change set needs no copy of them made at the start, and a view tells readers what the group
    // held then. Each entry is made at the uid's first change, while the child is at hand, and the
    // record counts the uids that hold their start child again: when none does, the children held at
    // the start are the change set's removed children as they stand. Call these with the node locked.
    struct Record {
        // The uids that held a child at the start and changed since, with that child.
        IMContactHash held;
        // The children put in since under a uid that held none at the start, by identity, with the
        // hash of that uid: a uid whose child is one of them held none. They hold no reference and no
        // text, so the record's end reads none of their memory. A child that comes in under a second
        // uid (a group holding it under two) has that uid kept as text.
        QHash<const IIMContact*, size_t> cameIn;
        QSet<QMString> alsoCameIn;
        // How many uids of `held` hold their start child again.
        qsizetype restored = 0;
        // The start itself, when the children were shared at a change (see noteChange).
        std::optional<IMContactHash> start;

        IMContactHash childrenAtStart(const IMContactHash& now) const;
        IMContactHandle childAtStart(const IMContactHash& now, const QMString& uid) const;
        // Whether `child`, held under `uid`, came in since the start under a uid that held none.
        bool cameInAs(const IMContactHandle& child, const QMString& uid) const;
        void noteCameIn(const IMContactHandle& child, const QMString& uid);
    };
    void startRecording();
    // Ends the record and hands it over; empty when none was kept.
    Record stopRecording();
    bool isRecording() const { return record_ != nullptr; }
    // True when a walk found every child marked ContactFlags::Changed and the children have not changed
    // since: the change set then needs no walk of its own. Any change of the children clears it.
    bool allChildrenChanged() const { return allChildrenChanged_; }
    void setAllChildrenChanged(bool all) { allChildrenChanged_ = all; }
    // Makes this node (a copy of `group`) answer for the children that `group` held when its record
    // began, for as long as the record runs. Locks `group` when read: lock this node first.
    void viewChildrenOf(const IMContactHandle& group);
    // Gives a view its own copy of those children, so it keeps answering after the record ends.
    void detachView() const;

    // Counting what one contact list names, so that its end can leave alone a group whose children it
    // all named. From startCountingListed on, a group counts the children that noteListed marked with
    // `list` while it held them and that it still holds. Not stored; call with the node locked.
    void startCountingListed(quint32 list) {
        countingList_ = list;
        listedChildren_ = 0;
    }
    bool allChildrenListed(quint32 list) const {
        return list != 0 && countingList_ == list && listedChildren_ == children_.size();
    }
    // Marks `child`, which `group` holds (both locked), as counted for `list`; once per list.
    static void noteListed(IMContactBase& group, IMContactBase& child, quint32 list);
    // Whether the list `list` named this node (an entry was applied to it), wherever it went.
    void markNamedBy(quint32 list) { namedBy_ = list; }
    bool isNamedBy(quint32 list) const { return list != 0 && namedBy_ == list; }

    // The group holding this node, or null. Not a reference: a group clears its children's links when
    // it goes.
    IIMContact* parentGroup() const { return parent_; }
    void setParentGroup(IIMContact* group) { parent_ = group; }

    const QMString& lastEnteredText() const { return lastEnteredText_; }
    void setLastEnteredText(const QMString& text) { lastEnteredText_ = text; }
    double lastAlarmTime() const { return lastAlarmTime_; }
    void setLastAlarmTime(double t) { lastAlarmTime_ = t; }
    // Unix seconds of the last card answer; 0 when none arrived.
    quint32 cardTime() const { return cardTime_; }
    void setCardTime(quint32 t) { cardTime_ = t; }
    const QMDate& birthDate() const { return birthDate_; }
    void setBirthDate(const QMDate& d) { birthDate_ = d; }
    void* appObject() const { return appObject_; }
    void setAppObject(void* object) { appObject_ = object; }
    // Marks the node as met by the walk `walk` (a number from newWalk); false when that walk met it
    // already, so a node listed twice is taken once. Not stored.
    bool markVisited(quint32 walk) {
        if (visitedBy_ == walk)
            return false;
        visitedBy_ = walk;
        return true;
    }
    static quint32 newWalk();

    // The node this base belongs to.
    virtual IIMContact* node() = 0;
    // A new empty node of the same network and profile, in a new handle.
    virtual IMContactHandle createEmptyContact() const = 0;
    // Adds a child read from storage; false when it is not taken (empty uid, already in the profile).
    virtual bool appendChildren(const IMContactHandle& child) = 0;

    // The base level: last text, alarm time, card time, birth date.
    void serialize(QMExtDataStream& stream) override;
    // Reads the node's whole stored form (what objectToByteArray wrote) with the quick reader; false
    // when that reader declines, the node then being in no defined state. A node class that offers it
    // keeps it in step with its serialize. The base offers none.
    virtual bool readStoredForm(StoredFields& object);
    // The quick reading of the base level.
    bool readStoredBaseLevel(StoredFields& object);
    // The children block of a quick reading: false when it is not well formed.
    bool readStoredChildren(StoredFields& level);
    // A new node read from one stored child's bytes: quickly where the node offers it, else (and when
    // the quick reader declines) by the stream. Null when the bytes do not read.
    IMContactHandle readStoredChild(const QMByteArray& bytes);
    // The children block: the count, then each child's stored form; on reading, each child is made by
    // createEmptyContact, read and handed to appendChildren.
    void serializeChildren(QMExtDataStream& stream);

private:
    // Notes that `uid`, which holds `current` (null: none), is about to hold `next`.
    void noteChange(const QMString& uid, const IMContactHandle& current, const IMContactHandle& next);
    // A counted child that leaves this group is no longer counted (see noteListed).
    void uncountListed(const IMContactHandle& child);

    // What a list's merge reads and writes of every contact comes first, together: a merge of thousands
    // of contacts then brings fewer blocks of each one into the cache.
    IIMContact* parent_ = nullptr;
    quint32 cardTime_ = 0;
    quint32 visitedBy_ = 0;
    quint32 listedIn_ = 0;
    quint32 namedBy_ = 0;
    // A group's side.
    mutable IMContactHash children_;
    std::unique_ptr<Record> record_;
    // A view's group; null for every other node and for a view once it holds its own copy.
    mutable IMContactHandle viewOf_;
    quint32 countingList_ = 0;
    qsizetype listedChildren_ = 0;
    // A copy (a snapshot of the tree) shares the children but is never their parent.
    bool parentOfChildren_ = true;
    bool allChildrenChanged_ = false;
    QMString lastEnteredText_;
    double lastAlarmTime_ = 0;
    QMDate birthDate_;
    void* appObject_ = nullptr;
};
