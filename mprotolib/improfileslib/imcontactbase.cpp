#include "mprotolib/improfileslib/imcontactbase.h"

#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/storedfields.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// A stored tree is small; anything claiming more children than this is damaged.
constexpr int kMaxStoredChildren = 1 << 20;

} // namespace

IMContactBase::IMContactBase(const IMContactBase& other)
    : QMExtDataStreamBase(other), parent_(other.parent_), cardTime_(other.cardTime_),
      children_(other.children()), parentOfChildren_(false), lastEnteredText_(other.lastEnteredText_),
      lastAlarmTime_(other.lastAlarmTime_), birthDate_(other.birthDate_), appObject_(other.appObject_) {}

IMContactBase::~IMContactBase() {
    // Children that still name this node as their group must not keep a dangling link. A copy (a
    // snapshot) shares the children but is not their parent, so it leaves them alone.
    if (!parentOfChildren_)
        return;
    for (auto it = children_.cbegin(); it != children_.cend(); ++it) {
        IMContactHandle::SafeAccessAs<IIMContact> child(&it.value());
        if (!child)
            continue;
        IMContactBase* base = child->base();
        if (base->parent_ && base->parent_->base() == this)
            base->parent_ = nullptr;
    }
}

bool IMContactBase::appendContact(const IMContactHandle& group, const IMContactHandle& child) {
    QMString uid;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&child);
        if (!c)
            return false;
        uid = c->uid();
    }
    return appendContact(group, child, uid);
}

bool IMContactBase::appendContact(const IMContactHandle& group, const IMContactHandle& child,
                                  const QMString& uid, quint32 list) {
    IMContactHandle::SafeAccessAs<IIMContact> g(&group);
    if (!g)
        return false;
    IMContactBase* grp = g->base();
    const auto held = grp->children_.constFind(uid);
    const bool present = held != grp->children_.cend();
    if (present && (list == 0 || held.value() != child))
        return false;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&child);
        if (c) {
            IMContactBase* base = c->base();
            if (!present)
                base->parent_ = g.object();
            // Counted only where the child names the group as its own: there takeChild uncounts it.
            if (list != 0 && base->parent_ == g.object())
                noteListed(*grp, *base, list);
        }
    }
    if (present)
        return false;
    grp->insertChild(uid, child);
    return true;
}

void IMContactBase::noteListed(IMContactBase& group, IMContactBase& child, quint32 list) {
    if (child.listedIn_ == list)
        return;
    child.listedIn_ = list;
    if (group.countingList_ == list)
        ++group.listedChildren_;
}

const IMContactHash& IMContactBase::children() const {
    if (!viewOf_.isNull())
        detachView();
    return children_;
}

IMContactHandle IMContactBase::childForUid(const QMString& uid) const {
    if (viewOf_.isNull())
        return children_.value(uid);
    IMContactHandle::SafeAccessAs<IIMContact> g(&viewOf_);
    if (!g)
        return {};
    const IMContactBase* group = g->base();
    return group->record_ ? group->record_->childAtStart(group->children_, uid) : group->children_.value(uid);
}

namespace {

size_t uidHash(const QMString& uid) {
    return qHash(uid, QHashSeed::globalSeed());
}

} // namespace

bool IMContactBase::Record::cameInAs(const IMContactHandle& child, const QMString& uid) const {
    if (child.isNull() || cameIn.isEmpty())
        return false;
    // By identity first: the uid's text is read only for a child that came in. The hash tells apart
    // the uids of a child that one group holds under two.
    const auto in = cameIn.constFind(child.unsafeGet());
    if (in == cameIn.cend())
        return false;
    return in.value() == uidHash(uid) || (!alsoCameIn.isEmpty() && alsoCameIn.contains(uid));
}

void IMContactBase::Record::noteCameIn(const IMContactHandle& child, const QMString& uid) {
    if (child.isNull())
        return;
    const size_t hash = uidHash(uid);
    const qsizetype before = cameIn.size();
    size_t& in = cameIn[child.unsafeGet()];
    if (cameIn.size() != before)
        in = hash;
    else if (in != hash)
        alsoCameIn.insert(uid);
}

IMContactHash IMContactBase::Record::childrenAtStart(const IMContactHash& now) const {
    if (start)
        return *start;
    IMContactHash before = now;
    if (!cameIn.isEmpty()) {
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (cameInAs(it.value(), it.key()))
                before.remove(it.key());
        }
    }
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        before.insert(it.key(), it.value());
    return before;
}

IMContactHandle IMContactBase::Record::childAtStart(const IMContactHash& now, const QMString& uid) const {
    if (start)
        return start->value(uid);
    const auto before = held.constFind(uid);
    if (before != held.cend())
        return before.value();
    IMContactHandle child = now.value(uid);
    return cameInAs(child, uid) ? IMContactHandle() : child;
}

void IMContactBase::noteChange(const QMString& uid, const IMContactHandle& current,
                               const IMContactHandle& next) {
    allChildrenChanged_ = false;
    if (!record_ || record_->start)
        return;
    Record& record = *record_;
    // Children that another holder shares are copied at this change anyway: that holder's copy, with
    // the record undone, is the start then, for nothing.
    if (!children_.isEmpty() && !children_.isDetached()) {
        record.start = record.childrenAtStart(children_);
        record.held.clear();
        record.cameIn.clear();
        record.alsoCameIn.clear();
        record.restored = 0;
        return;
    }
    // Grown in two steps, to an eighth of the children and then to all of them: a list that changes a
    // few children keeps a small record, one that changes them all rehashes it once or twice.
    auto makeRoom = [this](auto& entries) {
        if (entries.size() < entries.capacity())
            return;
        constexpr qsizetype kLeast = 16;
        const qsizetype all = children_.size() + 1;
        entries.reserve(entries.isEmpty() ? std::min(all, std::max(kLeast, all / 8))
                                          : std::max(all, 2 * entries.size()));
    };
    if (record.cameInAs(current, uid)) {
        // The uid held none at the start: what replaces the child came in as well.
        record.noteCameIn(next, uid);
        return;
    }
    if (!current.isNull()) {
        // The start child of the uid, unless the uid changed before.
        makeRoom(record.held);
        const qsizetype before = record.held.size();
        IMContactHandle& was = record.held[uid];
        if (record.held.size() == before) {
            record.restored += qsizetype(next == was) - qsizetype(current == was);
            return;
        }
        was = current;
        record.restored += qsizetype(next == current);
        return;
    }
    const auto held = record.held.constFind(uid);
    if (held != record.held.cend()) {
        // Its start child was taken out before.
        record.restored += qsizetype(next == held.value());
        return;
    }
    makeRoom(record.cameIn);
    record.noteCameIn(next, uid);
}

void IMContactBase::insertChild(const QMString& uid, const IMContactHandle& child) {
    // Shared children are noted before they are copied; else the lookup that finds the slot also tells
    // what it held.
    const bool shared = !children_.isEmpty() && !children_.isDetached();
    if (shared)
        noteChange(uid, children_.value(uid), child);
    // The children's hash is kept at most a quarter full. A lookup compares the text of every child it
    // passes whose uid is as long, and an erase hashes again those after it: in a sparse hash they are
    // few, and each one is a read of that child's cold memory.
    if (4 * (children_.size() + 1) > 2 * children_.capacity())
        children_.reserve(2 * (children_.size() + 1));
    IMContactHandle& slot = children_[uid];
    if (!shared)
        noteChange(uid, slot, child);
    if (!slot.isNull() && slot != child)
        uncountListed(slot);
    slot = child;
}

void IMContactBase::uncountListed(const IMContactHandle& child) {
    IMContactHandle::SafeAccessAs<IIMContact> c(&child);
    if (!c)
        return;
    IMContactBase* base = c->base();
    if (countingList_ != 0 && base->listedIn_ == countingList_ && base->parent_ &&
        base->parent_->base() == this) {
        --listedChildren_;
        base->listedIn_ = 0;
    }
}

void IMContactBase::startRecording() {
    record_ = std::make_unique<Record>();
    allChildrenChanged_ = false;
}

IMContactBase::Record IMContactBase::stopRecording() {
    allChildrenChanged_ = false; // it speaks for one record only
    Record record;
    if (record_)
        record = std::move(*record_);
    record_.reset();
    return record;
}

void IMContactBase::viewChildrenOf(const IMContactHandle& group) {
    children_ = {};
    viewOf_ = group;
}

void IMContactBase::detachView() const {
    if (viewOf_.isNull())
        return;
    {
        IMContactHandle::SafeAccessAs<IIMContact> g(&viewOf_);
        if (g) {
            const IMContactBase* group = g->base();
            children_ = group->record_ ? group->record_->childrenAtStart(group->children_) : group->children_;
        }
    }
    viewOf_ = {};
}

quint32 IMContactBase::newWalk() {
    static std::atomic<quint32> last{0};
    quint32 walk = last.fetch_add(1, std::memory_order_relaxed) + 1;
    if (walk == 0) // 0 is what an unvisited node holds
        walk = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return walk;
}

bool IMContactBase::isTemporary(const IMContactHandle& contact) {
    IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
    if (!c)
        return false;
    if (IIMContact* parent = c->base()->parent_)
        return parent->hasFlag(ContactFlags::LocalGroup);
    return c->hasFlag(ContactFlags::Temporary);
}

IMContactHandle IMContactBase::takeChild(const QMString& uid) {
    const auto held = children_.constFind(uid);
    if (held == children_.cend()) {
        allChildrenChanged_ = false;
        return {};
    }
    // Noted under the group's own key, which shares the child's uid: the record keeps no other text
    // alive.
    noteChange(held.key(), held.value(), {});
    IMContactHandle child = held.value();
    children_.erase(held);
    IMContactHandle::SafeAccessAs<IIMContact> c(&child);
    if (!c)
        return child;
    IMContactBase* base = c->base();
    if (base->parent_ && base->parent_->base() == this) {
        if (countingList_ != 0 && base->listedIn_ == countingList_) {
            --listedChildren_;
            base->listedIn_ = 0;
        }
        base->parent_ = nullptr;
    }
    return child;
}

void IMContactBase::serialize(QMExtDataStream& stream) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    QMExtDataStream& s = level.stream();
    s.serialize(lastEnteredText_);
    s.serialize(lastAlarmTime_);
    s.serialize(cardTime_);
    s.serialize(birthDate_);
}

void IMContactBase::serializeChildren(QMExtDataStream& stream) {
    if (stream.isWriting()) {
        const IMContactHash& all = children();
        int count = int(all.size());
        stream.serialize(count);
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            IMContactHandle::SafeAccessAs<IIMContact> child(&it.value());
            if (child) {
                stream.writeObject(*child->base());
            } else {
                QMByteArray none;
                stream.serialize(none);
            }
        }
        return;
    }
    int count = 0;
    stream.serialize(count);
    if (count < 0 || count > kMaxStoredChildren) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    // Stops at the end of the data whatever the count says.
    for (int i = 0; i < count && !stream.atEnd() && stream.ok(); ++i) {
        QMByteArray bytes;
        stream.serialize(bytes);
        IMContactHandle child = readStoredChild(bytes);
        if (!child) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        appendChildren(child);
    }
}

bool IMContactBase::readStoredForm(StoredFields&) {
    return false;
}

bool IMContactBase::readStoredBaseLevel(StoredFields& object) {
    StoredFields level = object.level();
    level.read(lastEnteredText_);
    level.read(lastAlarmTime_);
    level.read(cardTime_);
    level.read(birthDate_);
    return level.ok();
}

bool IMContactBase::readStoredChildren(StoredFields& level) {
    qint32 count = 0;
    level.read(count);
    if (!level.ok() || count < 0 || count > kMaxStoredChildren)
        return false;
    for (qint32 i = 0; i < count; ++i) {
        StoredFields bytes = level.level();
        if (!bytes.ok())
            return false;
        IMContactHandle child = readStoredChild(bytes.rest());
        if (!child)
            return false;
        appendChildren(child);
    }
    return true;
}

IMContactHandle IMContactBase::readStoredChild(const QMByteArray& bytes) {
    // A file holds thousands of children: the quick reader spares a stream and a device for each of
    // their levels. What it declines is read again, into a new node, by the stream.
    IMContactHandle child = createEmptyContact();
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&child);
        if (!c)
            return {};
        StoredFields object(bytes);
        if (c->base()->readStoredForm(object))
            return child;
    }
    child = createEmptyContact();
    IMContactHandle::SafeAccessAs<IIMContact> c(&child);
    if (!c || !objectFromByteArray(*c->base(), bytes))
        return {};
    return child;
}
