/*
 * Drives the chain of sheets and text alerts that edits a contact list. A click reaches
 * actionSheetClicked with the sheet's kind and the entry's index; it either opens the next sheet
 * or alert, or sends a request to the core profile, mostly under a fresh operation id. What one
 * step leaves for the next lies in members: initMMP fills the picker lists, lastInput_ carries the
 * typed address to the group picker, and renamedGroup_ carries the picked group to the rename
 * alert. Accounts and conferences are held weakly and looked up again at each step, because they
 * can go while a sheet is open.
 */
#include "Classes/bridge/screens/modifycl.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpchat.h"

#include <QLineEdit>
#include <algorithm>
#include <utility>

using uikit::loc;

ModifyCL::ModifyCL(QObject* parent) : QObject(parent) {}

ModifyCL::~ModifyCL() = default;

unsigned ModifyCL::newOperation() {
    return IMProfilesManager::operationsManagerInstance()->createOperation(kOperationLifetimeSeconds);
}

// Builds the sheet but does not show it; the callers chain showFrom. sheet_ then points to the
// newest sheet, while an older one stays a child of this object.
uikit::KVActionSheet* ModifyCL::makeSheet(Sheet sheet, const QString& title, const QStringList& buttons) {
    sheet_ = new uikit::KVActionSheet(title, this);
    // Each button carries its entry's index, so an entry whose title is empty (and has no button) does
    // not shift the ones after it; the cancel button carries -1.
    for (int i = 0; i < buttons.size(); ++i)
        sheet_->addButtonWithTitle(buttons.at(i), i);
    sheet_->addCancelButtonWithTitle(loc(QStringLiteral("Cancel")));
    // The sheet's kind is captured by value, so a click is routed by the kind it was opened with,
    // even after sheet_ has moved on to a newer sheet.
    connect(sheet_, &uikit::KVActionSheet::clickedButton, this,
            [this, sheet](int, int entry) { actionSheetClicked(sheet, entry); });
    return sheet_;
}

void ModifyCL::showAlert(Alert alert, const QString& title, const QString& button, const QString& preset) {
    alert_ = new uikit::KVTextInputAlert(title, QString(), {button});
    alert_->textField()->setText(preset);
    // The handler holds its own guarded pointer instead of reading alert_, which a later alert
    // would replace. If the field is gone, the answer is an empty text, and alertViewClicked
    // starts nothing for an empty text of any kind.
    connect(alert_, &platform::ui::Popup::clicked, this, [this, alert, field = QPointer(alert_)](int) {
        alertViewClicked(alert, field ? field->text() : QString());
    });
    // The alert goes with this object if it is still open then.
    connect(this, &QObject::destroyed, alert_, &QObject::deleteLater);
    alert_->show();
}

// A result of 0 covers both a choice that sent nothing and one that merely opened the next sheet
// or alert. The index comes in unchecked, with -1 for cancel, so the methods called here check the
// range themselves.
unsigned ModifyCL::actionSheetClicked(Sheet sheet, int index) {
    switch (sheet) {
    case Sheet::ConferenceMembers:
        return performRemoveContactFromMMPConference(index);
    case Sheet::RequestAuthorize:
        // The request goes out without an operation, so there is no id to hand back and 0 is
        // returned even when it was sent.
        requestAuthorizeContactSelected(index);
        return 0;
    case Sheet::RemoveContact:
        return removeContactContactSelected(index);
    case Sheet::AddContactGroup:
        return addContactGroupSelected(index);
    case Sheet::SelectProfile: {
        if (index < 0 || index >= chooserAccounts_.size())
            return 0;
        // The chooser keeps weak references, so an account may have expired since the sheet
        // opened. One that something else still keeps alive is refused as well once the manager no
        // longer lists it.
        const AccountPtr account = chooserAccounts_.at(index).lock();
        if (!account || !ProfilesManager::exists() || !ProfilesManager::shared()->profileExist(account.get()))
            return 0;
        if (account->isKVIM()) {
            // The account must be stored before initMMP runs, because initMMP reaches the core
            // through mmpProfile_. The menu comes last, so the picker lists are ready when a
            // command is chosen.
            mmpProfile_ = account;
            initMMP();
            showMenuForMMP();
        } else if (account->isUVO()) {
            vavProfile_ = account;
            initVAV();
            showMenuForVAV();
        }
        return 0;
    }
    case Sheet::MMPMenu:
        // The index is the button's position in showMenuForMMP: 3 is "Add contact" and becomes
        // MMPMenuItem::AddContact. The cancel button's -1 equals no enumerator, Cancel itself
        // being 8, so it passes through the switch and ends at the return of 0.
        switch (MMPMenuItem(index)) {
        case MMPMenuItem::AddGroup:
            mmpAddGroupSelection();
            break;
        case MMPMenuItem::RenameGroup:
            mmpRenameGroupSelection();
            break;
        case MMPMenuItem::RemoveGroup:
            mmpRemoveGroupSelection();
            break;
        case MMPMenuItem::AddContact:
            mmpAddContactSelection();
            break;
        case MMPMenuItem::RenameContact:
            mmpRenameContactSelection();
            break;
        case MMPMenuItem::RemoveContact:
            mmpRemoveContactSelection();
            break;
        case MMPMenuItem::AuthorizeRequest:
            mmpRequestAuthorizeSelection();
            break;
        case MMPMenuItem::RequestMPOPSessionKey:
            return mmpRequestMPOPSessionKey();
        case MMPMenuItem::Cancel:
            break;
        }
        return 0;
    case Sheet::VAVMenu:
        // Works like the KVIM menu: index 1 becomes RenameGroup, and the cancel button's -1
        // matches no case and falls through to the return of 0.
        switch (VAVMenuItem(index)) {
        case VAVMenuItem::AddGroup:
            vavAddGroupSelection();
            break;
        case VAVMenuItem::RenameGroup:
            vavRenameGroupSelection();
            break;
        case VAVMenuItem::RemoveGroup:
            vavRemoveGroupSelection();
            break;
        case VAVMenuItem::Cancel:
            break;
        }
        return 0;
    case Sheet::RenameGroup:
        mmpPerformRenameGroup(index);
        return 0;
    case Sheet::RemoveGroup:
        return mmpPerformDeleteGroup(index);
    case Sheet::RenameContact:
        // Renaming a contact from this menu is not offered: the picker only closes.
        return 0;
    }
    return 0;
}

unsigned ModifyCL::alertViewClicked(Alert alert, const QString& text) {
    // Stored before the switch because the contact address is needed a step later:
    // addContactGroupSelected reads it once a group has been picked. A further alert's answer
    // overwrites it.
    lastInput_ = text;
    switch (alert) {
    case Alert::AddContact:
        // Without an address there is nothing to add, so no group is asked for.
        if (text.trimmed().isEmpty())
            return 0;
        addContactStart_ = platform::Clock::instance().callAfter(kAddContactDelayMs, this,
                                                                 [this] { performAddContactStart(); });
        // Nothing has been sent yet; the operation is created when a group is picked in
        // addContactGroupSelected.
        return 0;
    case Alert::AddGroup: {
        // The core is fetched when the answer arrives, not when the alert opens, so an account
        // removed in between gives null here.
        IMMPProfile* core = mmpCore();
        // A nameless group could be told apart from no other: nothing is sent.
        if (!core || text.trimmed().isEmpty())
            return 0;
        const unsigned opid = newOperation();
        core->addGroup(text, opid);
        return opid;
    }
    case Alert::RenameGroup: {
        // The remembered group is taken out before any check can return, so it serves a single
        // answer: a second one finds an empty handle and sends nothing.
        const IMContactHandle group = std::exchange(renamedGroup_, {});
        IMMPProfile* core = mmpCore();
        if (!core || !group || text.isEmpty())
            return 0;
        {
            // The access object lives in this inner block alone, so it is released before the core
            // is called with the same handle.
            IMContactHandle::SafeAccessAs<IIMContact> g(&group);
            // The alert opens with the current name filled in, so confirming "Work" unchanged ends
            // here without a request.
            if (!g || g->displayName() == text)
                return 0;
        }
        const unsigned opid = newOperation();
        // The group is tied to the operation before the request leaves, so the operation already
        // names its contact when renameGroup runs.
        IMProfilesManager::operationsManagerInstance()->setOperationContact(opid, group);
        core->renameGroup(group, text, opid);
        return opid;
    }
    }
    return 0;
}

// --- The conference member sheet ----------------------------------------------------------------

void ModifyCL::initForRemoveContactFromConference(const BuddyPtr& conference, QObject* item) {
    fromBar_ = item;
    // The former conference and its members are dropped before the check, so a call with an
    // unsuitable contact leaves nothing behind that performRemoveContactFromMMPConference could
    // act on.
    buddy_.reset();
    participantsUids_.clear();
    if (!conference || !conference->isKVIMConference())
        return;
    buddy_ = conference;
    {
        // The member list is kept as taken at this moment. Buttons and later lookup share this
        // copy, so somebody joining or leaving while the sheet is open does not make an index
        // point to another member. A conference without a chat object gets a sheet with nothing
        // but the cancel button.
        const IMContactHandle handle = conference->cim();
        IMContactHandle::SafeAccessAs<IMMPContact> c(&handle);
        if (c && c->chat())
            participantsUids_ = c->chat()->members();
    }
    makeSheet(Sheet::ConferenceMembers,
              loc(QStringLiteral("Selected participant will be removed from conference")), participantsUids_)
        ->showFrom(fromBar_);
}

unsigned ModifyCL::performRemoveContactFromMMPConference(int index) {
    // The conference may have gone while the sheet was open.
    BuddyPtr conference = buddy_.lock();
    // The cancel button's -1 ends here, as does an index equal to the size: with three members, 0
    // to 2 are valid.
    if (!conference || index < 0 || index >= participantsUids_.size())
        return 0;
    // Recorded once the conference and the index have proved usable, so a cancelled sheet leaves
    // the last real choice in place.
    lastIndex_ = index;
    const IMContactHandle handle = conference->cim();
    IMMPProfile* profile = nullptr;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
        // The cast gives null for a contact whose profile is not an IMMPProfile, and the check
        // after the block covers that together with a contact that cannot be accessed.
        profile = c ? dynamic_cast<IMMPProfile*>(c->profile()) : nullptr;
    }
    if (!profile)
        return 0;
    const unsigned opid = newOperation();
    // The core takes a list of members; the sheet picks one at a time, so the list has one entry.
    profile->removeMultichatMembers(handle, {participantsUids_.at(index)}, opid);
    return opid;
}

// --- The account edit menu ------------------------------------------------------------------------

std::shared_ptr<OBJCMMP_Profile> ModifyCL::mmpAccount() const {
    // The account may have been removed while a sheet was open; its core profile goes with it.
    const AccountPtr account = mmpProfile_.lock();
    // Locking alone is not enough: another holder can keep an account object alive after it left
    // the manager's list, so the list is asked as well.
    if (!account || !ProfilesManager::exists() || !ProfilesManager::shared()->profileExist(account.get()))
        return {};
    // The result shares ownership with the list's own pointer, and it is empty if the account is
    // of another class.
    return std::dynamic_pointer_cast<OBJCMMP_Profile>(account);
}

// The caller gets a bare pointer that keeps nothing alive, since the shared pointer ends with this
// method. That is why the commands ask for the core anew at each step instead of storing it.
IMMPProfile* ModifyCL::mmpCore() const {
    const std::shared_ptr<OBJCMMP_Profile> account = mmpAccount();
    return account ? account->mmp() : nullptr;
}

void ModifyCL::choiseProfileWindow(QObject* item) {
    fromBar_ = item;
    chooserAccounts_.clear();
    ProfilesManager* manager = ProfilesManager::exists() ? ProfilesManager::shared() : nullptr;
    if (!manager || manager->profilesCount() == 0)
        return;
    QStringList uids;
    for (int i = 0; i < manager->profilesCount(); ++i) {
        const AccountPtr account = manager->profileAtIndex(i);
        // A missing account still takes a slot in both lists, which keeps the button numbers
        // right: with the accounts A, null, B, the button of B carries 2 and
        // chooserAccounts_.at(2) is B.
        chooserAccounts_.append(account);
        uids.append(account ? account->uid() : QString());
    }
    makeSheet(Sheet::SelectProfile, loc(QStringLiteral("Select profile for modyfication")), uids)
        ->showFrom(fromBar_);
}

void ModifyCL::initMMP() {
    // All four lists are emptied before the core is looked up, so an account without a core leaves
    // empty pickers and not the entries of the account edited before.
    groupsList_.clear();
    groupsUids_.clear();
    contactsList_.clear();
    contactsUids_.clear();
    IMMPProfile* core = mmpCore();
    if (!core)
        return;
    struct Entry {
        QString name;
        QString uid;
    };
    for (const IMContactHandle& group : core->groupsList()) {
        int position = 0;
        QString name;
        IMContactHash children;
        {
            // The group's data is copied out inside this block, so its access object is released
            // before the contacts are accessed one by one. A group that can no longer be accessed
            // is skipped together with its contacts.
            IMContactHandle::SafeAccessAs<IMMPContact> g(&group);
            if (!g)
                continue;
            position = g->serverPos();
            name = g->displayName();
            children = g->contactsHash();
        }
        // The local groups (not in the list, conferences, phones) have no place on the server, and
        // their position would name a server group: only their contacts are offered.
        if (core->groupByIndex(position) == group) {
            groupsList_.append(name);
            // The server position is kept as text beside the name, at the same index; pickedGroup
            // turns it back into a number for groupByIndex.
            groupsUids_.append(QString::number(position));
        }
        QList<Entry> contacts;
        for (const IMContactHandle& child : children) {
            IMContactHandle::SafeAccessAs<IIMContact> c(&child);
            if (c)
                contacts.append({c->displayName(), c->uid()});
        }
        // Sorting covers one group at a time, so the picker follows the order of the groups: "bob"
        // and "Anna" in the first group and "Al" in the second are listed as Anna, bob, Al.
        std::sort(contacts.begin(), contacts.end(), [](const Entry& a, const Entry& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        for (const Entry& e : contacts) {
            // Name and uid are appended as a pair and sorted as a pair before that. The pickers
            // show the names and return an index, which is then looked up among the uids, so both
            // lists must stay in step.
            contactsList_.append(e.name);
            contactsUids_.append(e.uid);
        }
    }
}

void ModifyCL::showMenuForMMP() {
    // The order of these titles has to match MMPMenuItem, because a button is known by its
    // position alone. A title put in the middle without its enumerator would shift the commands
    // after it.
    makeSheet(Sheet::MMPMenu, loc(QStringLiteral("MMP Profile CL Modification")),
              {loc(QStringLiteral("Add group")), loc(QStringLiteral("Rename group")),
               loc(QStringLiteral("Remove group")), loc(QStringLiteral("Add contact")),
               loc(QStringLiteral("Rename contact")), loc(QStringLiteral("Remove contact")),
               loc(QStringLiteral("Authorize request")), loc(QStringLiteral("Request mpop session key"))})
        ->showFrom(fromBar_);
}

void ModifyCL::showMenuForVAV() {
    // The titles follow the order of VAVMenuItem for the same reason as in the KVIM menu.
    makeSheet(Sheet::VAVMenu, loc(QStringLiteral("VAV Profile CL Modification")),
              {loc(QStringLiteral("Add group")), loc(QStringLiteral("Rename group")),
               loc(QStringLiteral("Remove group"))})
        ->showFrom(fromBar_);
}

void ModifyCL::mmpAddGroupSelection() {
    showAlert(Alert::AddGroup, loc(QStringLiteral("Add group")),
              loc(QStringLiteral("add new group to MMP profile")));
}

void ModifyCL::mmpAddContactSelection() {
    showAlert(Alert::AddContact, loc(QStringLiteral("Add contact")),
              loc(QStringLiteral("Enter the contact e-mail")));
}

unsigned ModifyCL::mmpRequestMPOPSessionKey() {
    const std::shared_ptr<OBJCMMP_Profile> account = mmpAccount();
    if (!account)
        return 0;
    // No operation is created here, unlike for the group and contact requests: the id returned is
    // whatever the account's own method gives.
    return account->requestMPOPSessionKey(
        this, [this](const QString& key, OBJCMMP_Profile*) { handleFreshMPOPKey(key); });
}

void ModifyCL::handleFreshMPOPKey(const QString&) {
    // The key only shows that the server gives one; nothing here uses it.
}

// The title of a picker, empty for a sheet that is no picker.
QString ModifyCL::pickerTitle(Sheet sheet) {
    // The default case takes the member sheet, the account chooser and the two menus, which pass
    // their titles to makeSheet themselves.
    switch (sheet) {
    case Sheet::RenameContact:
        return loc(QStringLiteral("MMP Rename contact. Select contact please"));
    case Sheet::RemoveContact:
        return loc(QStringLiteral("MMP Remove contact. Select contact please"));
    case Sheet::RequestAuthorize:
        return loc(QStringLiteral("MMP Request authorize. Select contact please"));
    case Sheet::RenameGroup:
        return loc(QStringLiteral("MMP Rename group. Select group please"));
    case Sheet::RemoveGroup:
        return loc(QStringLiteral("MMP Remove group. Select group please"));
    case Sheet::AddContactGroup:
        return loc(QStringLiteral("MMP add contact. Please choise the group"));
    default:
        return {};
    }
}

void ModifyCL::mmpShowContacts(Sheet sheet) {
    // The three kinds let through are those meant to show contacts. Any other kind would show
    // contact names while its click is read as an index into something else, so nothing opens for
    // it.
    if (sheet == Sheet::RenameContact || sheet == Sheet::RemoveContact || sheet == Sheet::RequestAuthorize)
        makeSheet(sheet, pickerTitle(sheet), contactsList_)->showFrom(fromBar_);
}

void ModifyCL::mmpShowGroupsList(Sheet sheet) {
    // The same guard for groups: the three kinds let through resolve their index with pickedGroup.
    if (sheet == Sheet::RenameGroup || sheet == Sheet::RemoveGroup || sheet == Sheet::AddContactGroup)
        makeSheet(sheet, pickerTitle(sheet), groupsList_)->showFrom(fromBar_);
}

IMContactHandle ModifyCL::pickedGroup(int index) const {
    IMMPProfile* core = mmpCore();
    if (!core || index < 0 || index >= groupsUids_.size())
        return {};
    // Two steps lead from the button to the group: with groupsUids_ holding "0" and "2", index 1
    // gives position 2, and the core is asked for the group there. The index itself is no server
    // position, since initMMP leaves local groups out.
    return core->groupByIndex(groupsUids_.at(index).toInt());
}

void ModifyCL::mmpPerformRenameGroup(int index) {
    const IMContactHandle group = pickedGroup(index);
    if (!group)
        return;
    lastIndex_ = index;
    QString name;
    {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g)
            return;
        name = g->displayName();
    }
    // Must be set before the alert opens, because its answer brings a text and no group:
    // alertViewClicked takes the group from here.
    renamedGroup_ = group;
    showAlert(Alert::RenameGroup, loc(QStringLiteral("Rename group")),
              loc(QStringLiteral("Perform renaming")), name);
}

unsigned ModifyCL::mmpPerformDeleteGroup(int index) {
    const IMContactHandle group = pickedGroup(index);
    IMMPProfile* core = mmpCore();
    // The group and the core are looked up separately, so both are tested before an operation is
    // created; an operation without a request would just wait out its lifetime.
    if (!group || !core)
        return 0;
    lastIndex_ = index;
    const unsigned opid = newOperation();
    core->removeGroup(group, opid);
    return opid;
}

void ModifyCL::performAddContactStart() {
    mmpShowGroupsList(Sheet::AddContactGroup);
}

unsigned ModifyCL::addContactGroupSelected(int index) {
    const IMContactHandle group = pickedGroup(index);
    IMMPProfile* core = mmpCore();
    // Trimmed here because lastInput_ holds the text as typed. It is tested again although the
    // alert's answer was tested, since another alert may have replaced it by now.
    const QString email = lastInput_.trimmed();
    if (!group || !core || email.isEmpty())
        return 0;
    lastIndex_ = index;
    const unsigned opid = newOperation();
    // The server's flag word of the new entry stays clear: its lowest bit would mark it deleted.
    core->addContact(email, email, kAddContactText, group, 0, opid);
    return opid;
}

unsigned ModifyCL::removeContactContactSelected(int index) {
    IMMPProfile* core = mmpCore();
    if (!core || index < 0 || index >= contactsUids_.size())
        return 0;
    // The uid is resolved again at the time of the click, so a contact that went away while the
    // picker was open gives an empty handle and nothing is sent.
    const IMContactHandle contact = core->contactByUid(contactsUids_.at(index));
    if (!contact)
        return 0;
    lastIndex_ = index;
    const unsigned opid = newOperation();
    core->removeContact(contact, opid);
    return opid;
}

bool ModifyCL::requestAuthorizeContactSelected(int index) {
    IMMPProfile* core = mmpCore();
    if (!core || index < 0 || index >= contactsUids_.size())
        return false;
    const IMContactHandle contact = core->contactByUid(contactsUids_.at(index));
    QString email;
    {
        IMContactHandle::SafeAccessAs<IMMPContact> c(&contact);
        // This also covers a uid the core no longer knows, because an empty handle gives no
        // access.
        if (!c)
            return false;
        email = c->email();
    }
    // The request is addressed by e-mail, so a contact without one cannot be asked.
    if (email.isEmpty())
        return false;
    lastIndex_ = index;
    // An authorization request has no answer to wait for, so no operation.
    core->requestAuthorization(email, kAuthorizeText, true);
    return true;
}
