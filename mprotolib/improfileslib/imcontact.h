// The part of a node that both networks write the same way: owning profile, flag word, typing time and
// display name, and the children operations over IMContactBase. `IFace` is the network's contact
// interface (IMMPContact, IWIMContact), `Profile` its profile class, `Contact` the concrete node.
// Same thread rules as IIMContact.
#pragma once

#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imcontactbase.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/storedfields.h"
#include "platform/foundation/clock.h"

template <typename IFace, typename Profile, typename Contact>
class IMContact : public IFace, public IMContactBase {
public:
    explicit IMContact(Profile* profile) : profile_(profile) {}
    IMContact(const IMContact& other) = default;

    // IIMContact
    QMString displayName() const override { return displayName_; }
    QMString pid() const override { return profileInterface()->pid() + QLatin1Char('|') + this->uid(); }
    IIMProfile* profile() const override { return profileInterface(); }
    IIMProfilesFactory* factory() const override { return profile_ ? profile_->factory() : nullptr; }
    bool isTyping() const override { return isTypingFor(true); }

    IMContactHandle contactFromUid(const QMString& uid) const override { return childForUid(uid); }
    IMContactHash contactsHash() const override { return children(); }
    int iContactsCount() const override { return int(children().size()); }
    int iOnlineContactsCount() const override {
        int n = 0;
        for (auto it = children().cbegin(); it != children().cend(); ++it) {
            IMContactHandle child = it.value();
            typename IMContactHandle::template SafeAccessAs<IIMContact> c(&child);
            if (c.object() && !c.object()->isOffline())
                ++n;
        }
        return n;
    }
    void linkOpid(unsigned opid) override { IMOperationsManager::linkTo(opid, this); }

    quint32 flags() const override { return flags_; }
    void addFlags(quint32 f) override { flags_ |= f; }
    void removeFlags(quint32 f) override {
        if (f & ContactFlags::ClearsInvisible)
            f |= ContactFlags::Invisible;
        flags_ &= ~f;
    }
    bool hasFlag(quint32 mask) const override { return (flags_ & mask) != 0; }

    void setLastEnteredTextToChat(const QMString& text) override { setLastEnteredText(text); }
    QMString lastEnteredTextToChat() const override { return lastEnteredText(); }
    void setLastAlarmSendTime(double t) override { setLastAlarmTime(t); }
    double lastAlarmSendTime() const override { return lastAlarmTime(); }
    void* appObject() const override { return IMContactBase::appObject(); }
    void setAppObject(void* object) override { IMContactBase::setAppObject(object); }
    IMContactBase* base() override { return this; }
    const IMContactBase* base() const override { return this; }

    // IMContactBase
    IIMContact* node() override { return this; }

    // Own
    Profile* ownerProfile() const { return profile_; }
    // Stores the name; an empty or blank name stores the uid instead.
    void setDisplayName(const QMString& name) {
        displayName_ = name.trimmed().isEmpty() ? this->uid() : name;
    }
    quint32 typingSince() const override { return typingSince_; }
    void setTypingSince(quint32 t) override { typingSince_ = t; }
    // With `want` true: typing (notice younger than 11 s); with false: expired (older than 10 s).
    bool isTypingFor(bool want) const {
        if (typingSince_ == 0 || this->isOffline())
            return false;
        const quint32 now = quint32(platform::Clock::instance().now().toSecsSinceEpoch());
        const quint32 elapsed = now - typingSince_;
        return want ? elapsed < 11 : elapsed > 10;
    }
    // Takes the child's uid out of the children (the hash's reference goes).
    void removeContact(const IMContactHandle& child) {
        QMString uid;
        {
            typename IMContactHandle::template SafeAccessAs<IIMContact> c(&child);
            if (!c.object())
                return;
            uid = c.object()->uid();
        }
        takeChild(uid);
    }
    // True when `contact`'s uid is one of this node's children.
    bool contactExist(const IMContactHandle& contact) const {
        typename IMContactHandle::template SafeAccessAs<IIMContact> c(&contact);
        return c.object() && children().contains(c.object()->uid());
    }
    // Adds a stored child unless the profile already holds its uid somewhere.
    bool appendChildren(const IMContactHandle& child) override {
        if (profile_ && profile_->contactExist(child))
            return false;
        QMString uid;
        {
            typename IMContactHandle::template SafeAccessAs<IIMContact> c(&child);
            if (!c.object())
                return false;
            uid = c.object()->uid();
        }
        if (uid.isEmpty())
            return false;
        {
            typename IMContactHandle::template SafeAccessAs<IIMContact> c(&child);
            if (c.object())
                c.object()->base()->setParentGroup(this);
        }
        insertChild(uid, child);
        return true;
    }

protected:
    IIMProfile* profileInterface() const { return profile_; }
    // The template level of the stored form: display name and flags.
    void serializeTemplateLevel(QMExtDataStream& stream) {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
        level.stream().serialize(displayName_);
        level.stream().serialize(flags_);
    }
    // The quick reading of the base and template levels (see readStoredForm).
    bool readStoredTemplateLevels(StoredFields& object) {
        if (!this->readStoredBaseLevel(object))
            return false;
        StoredFields level = object.level();
        level.read(displayName_);
        level.read(flags_);
        return level.ok();
    }

    Profile* profile_;
    quint32 flags_ = 0;
    quint32 typingSince_ = 0;
    QMString displayName_;
};
