#include "mprotolib/improfileslib/imcontactbase.h"

#include "mprotolib/improfileslib/iimcontact.h"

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
        IMContactHandle child = createEmptyContact();
        bool read = false;
        {
            IMContactHandle::SafeAccessAs<IIMContact> c(&child);
            if (c)
                read = objectFromByteArray(*c->base(), bytes);
        }
        if (!read) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        appendChildren(child);
    }
}
