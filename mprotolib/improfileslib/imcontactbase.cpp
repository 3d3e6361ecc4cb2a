#include "mprotolib/improfileslib/imcontactbase.h"

#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/storedfields.h"

#include <atomic>
#include <memory>

namespace {

// A stored tree is small; anything claiming more children than this is damaged.
constexpr int kMaxStoredChildren = 1 << 20;

} // namespace

IMContactBase::IMContactBase(const IMContactBase& other)
    : QMExtDataStreamBase(other), children_(other.children_), parent_(other.parent_),
      lastEnteredText_(other.lastEnteredText_), lastAlarmTime_(other.lastAlarmTime_),
      cardTime_(other.cardTime_), birthDate_(other.birthDate_), appObject_(other.appObject_),
      parentOfChildren_(false) {}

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
                                  const QMString& uid) {
    IMContactHandle::SafeAccessAs<IIMContact> g(&group);
    if (!g || g->base()->children_.contains(uid))
        return false;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&child);
        if (c)
            c->base()->parent_ = g.object();
    }
    g->base()->children_.insert(uid, child);
    return true;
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
    IMContactHandle child = children_.take(uid);
    IMContactHandle::SafeAccessAs<IIMContact> c(&child);
    if (!c)
        return child;
    IMContactBase* base = c->base();
    if (base->parent_ && base->parent_->base() == this)
        base->parent_ = nullptr;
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
        int count = int(children_.size());
        stream.serialize(count);
        for (auto it = children_.cbegin(); it != children_.cend(); ++it) {
            IMContactHandle::SafeAccessAs<IIMContact> child(&it.value());
            QMByteArray bytes;
            if (child)
                bytes = objectToByteArray(*child->base());
            stream.serialize(bytes);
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
