// The glue between a network's profile interface and the shared profile base: `IFace` is the network's
// profile interface (IMMPProfile, IWIMProfile), `Contact` its node class, `Profile` the concrete profile.
// It answers the tree, flag and factory operations of IIMProfile from IMProfileBase and makes the
// network's nodes. Thread rules of IMProfileBase.
#pragma once

#include "mprotolib/improfileslib/improfilebase.h"

template <typename IFace, typename Contact, typename Profile>
class IMProfile : public IFace, public IMProfileBase {
public:
    explicit IMProfile(IIMProfilesFactory* factory, QMEmbeddedThread* thread = nullptr)
        : IMProfileBase(factory, thread) {}

    // IIMProfile
    IIMProfilesFactory* factory() const override { return IMProfileBase::factory(); }
    StatExt& statExt() override { return IMProfileBase::statExt(); }
    bool hasFlag(quint32 mask) const override { return IMProfileBase::hasFlag(mask); }
    void addFlags(quint32 f) override { IMProfileBase::addFlags(f); }
    void removeFlags(quint32 f) override { IMProfileBase::removeFlags(f); }
    IMContactHandle createContact() override { return IMContactHandle::make<Contact>(self()); }
    IMContactHandle contactByUid(const QMString& uid) const override {
        return IMProfileBase::contactByUid(uid);
    }
    IMContactHandleList groupsList() const override { return imGroups(); }
    IMContactHandleList currentGroupsList() const override { return IMProfileBase::currentGroupsList(); }
    bool contactExist(const IMContactHandle& c) const override { return IMProfileBase::contactExist(c); }
    bool groupExist(const IMContactHandle& g) const override { return IMProfileBase::groupExist(g); }
    IMContactHandle groupForContact(const IMContactHandle& c) const override {
        return IMProfileBase::groupForContact(c);
    }
    IMContactHandle notInListGroup() override { return IMProfileBase::notInListGroup(); }
    void forceSaveContactList() override { forceSaveContactListNow(); }

    // IMProfileBase
    IIMProfile* profileInterface() override { return this; }
    IMContactHandle cloneContact(const IMContactHandle& node) override {
        typename IMContactHandle::template SafeAccessAs<Contact> c(&node);
        if (!c.object())
            return {};
        return IMContactHandle::make<Contact>(*c.object());
    }

    Profile* self() { return static_cast<Profile*>(this); }
};
