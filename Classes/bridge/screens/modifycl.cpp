#include "Classes/bridge/screens/modifycl.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpchat.h"

ModifyCL::ModifyCL(QObject* parent) : QObject(parent) {}

ModifyCL::~ModifyCL() = default;

void ModifyCL::initForRemoveContactFromConference(const BuddyPtr& conference, QObject* item) {
    buddy_.reset();
    participantsUids_.clear();
    if (!conference || !conference->isKVIMConference())
        return;
    buddy_ = conference;
    {
        const IMContactHandle handle = conference->cim();
        IMContactHandle::SafeAccessAs<IMMPContact> c(&handle);
        if (c && c->chat())
            participantsUids_ = c->chat()->members();
    }
    sheet_ = new uikit::KVActionSheet(
        uikit::loc(QStringLiteral("Selected participant will be removed from conference")), this);
    for (int i = 0; i < participantsUids_.size(); ++i)
        sheet_->addButtonWithTitle(participantsUids_.at(i), i);
    sheet_->addCancelButtonWithTitle(uikit::loc(QStringLiteral("Cancel")));
    connect(sheet_, &uikit::KVActionSheet::clickedButton, this,
            [this](int index, int) { performRemoveContactFromMMPConference(index); });
    sheet_->showFrom(item);
}

unsigned ModifyCL::performRemoveContactFromMMPConference(int index) {
    // The conference may have gone while the sheet was open.
    BuddyPtr conference = buddy_.lock();
    if (!conference || index < 0 || index >= participantsUids_.size())
        return 0;
    const IMContactHandle handle = conference->cim();
    IMMPProfile* profile = nullptr;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
        profile = c ? dynamic_cast<IMMPProfile*>(c->profile()) : nullptr;
    }
    if (!profile)
        return 0;
    const unsigned opid = IMProfilesManager::operationsManagerInstance()->createOperation(30);
    profile->removeMultichatMembers(handle, {participantsUids_.at(index)}, opid);
    return opid;
}
