// The sheets and text alerts through which the user changes a contact list held by the core; each
// choice goes straight to the core profile, and the outcome comes back through the contact-list nodes,
// not here. The chat screen of a KVIM conference uses the member sheet: it lists the conference's
// members and removes the one picked. The account edit menu (perform) lists the accounts, then offers
// a KVIM account its group, contact, authorization and web-key commands; a UVO account gets a menu
// whose commands do nothing yet.
// One object serves one use; whoever creates it owns it (a QObject parent) and keeps it alive while its
// sheets are open: the sheets and alerts die with it. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"
#include "mprotolib/improfileslib/contacthandle.h"
#include "platform/foundation/clock.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "Classes/uikit/widgets/alerts.h"

class IMMPProfile;
class OBJCMMP_Profile;

class ModifyCL : public QObject {
    Q_OBJECT
public:
    // Where a sheet's choice comes from.
    enum class Sheet {
        ConferenceMembers,
        RequestAuthorize,
        RemoveContact,
        AddContactGroup,
        SelectProfile,
        MMPMenu,
        VAVMenu,
        RenameGroup,
        RemoveGroup,
        RenameContact,
    };
    // Where an alert's answer comes from.
    enum class Alert { AddContact, AddGroup, RenameGroup };
    // The buttons of the KVIM menu, in order; Cancel is the cancel button.
    enum class MMPMenuItem : int {
        AddGroup = 0,
        RenameGroup,
        RemoveGroup,
        AddContact,
        RenameContact,
        RemoveContact,
        AuthorizeRequest,
        RequestMPOPSessionKey,
        Cancel,
    };
    // The buttons of the UVO menu, in order.
    enum class VAVMenuItem : int { AddGroup = 0, RenameGroup, RemoveGroup, Cancel };

    // Every request but the authorization request lives this long without an answer.
    static constexpr int kOperationLifetimeSeconds = 30;
    // The add-contact group picker opens this long after its alert was answered, so the alert is gone.
    static constexpr int kAddContactDelayMs = 1;
    // Texts that travel to the peer with the requests.
    static inline const QString kAddContactText = QStringLiteral("Please add me to you contact list. ;)");
    static inline const QString kAuthorizeText =
        QStringLiteral("Authorize me please. I'm from clear packet!");

    explicit ModifyCL(QObject* parent = nullptr);
    ~ModifyCL() override;

    // --- The conference member sheet ------------------------------------------------------------
    // Shows the member sheet of a KVIM conference from `item`; nothing for any other contact.
    void initForRemoveContactFromConference(const BuddyPtr& conference, QObject* item);
    // The member at `index` leaves the conference; the cancel button (or any index past the members),
    // or a conference that is gone meanwhile, does nothing. Returns the operation id, 0 when nothing
    // was sent.
    unsigned performRemoveContactFromMMPConference(int index);

    // --- The account edit menu -------------------------------------------------------------------
    // Opens the account chooser from `item`.
    void perform(QObject* item) { choiseProfileWindow(item); }
    // One button per account (its uid), then "Cancel"; nothing without accounts.
    void choiseProfileWindow(QObject* item);
    // Fill the pickers from the chosen account's core profile (the UVO one has none).
    void initMMP();
    void initVAV() {}
    void showMenuForMMP();
    void showMenuForVAV();

    // A choice on one of the sheets (the index of the chosen entry, -1 for cancel), and the answer of
    // one of the alerts with its field's text. The sheets route here; each returns the operation id it
    // started, 0 when none.
    unsigned actionSheetClicked(Sheet sheet, int index);
    unsigned alertViewClicked(Alert alert, const QString& text);

    // The KVIM menu's commands.
    void mmpAddGroupSelection();
    void mmpRenameGroupSelection() { mmpShowGroupsList(Sheet::RenameGroup); }
    void mmpRemoveGroupSelection() { mmpShowGroupsList(Sheet::RemoveGroup); }
    void mmpAddContactSelection();
    void mmpRenameContactSelection() { mmpShowContacts(Sheet::RenameContact); }
    void mmpRemoveContactSelection() { mmpShowContacts(Sheet::RemoveContact); }
    void mmpRequestAuthorizeSelection() { mmpShowContacts(Sheet::RequestAuthorize); }
    unsigned mmpRequestMPOPSessionKey();
    // The UVO menu's commands do nothing.
    void vavAddGroupSelection() {}
    void vavRenameGroupSelection() {}
    void vavRemoveGroupSelection() {}

    // The pickers and what their choices do.
    void mmpShowContacts(Sheet sheet);
    void mmpShowGroupsList(Sheet sheet);
    void mmpPerformRenameGroup(int index);
    unsigned mmpPerformDeleteGroup(int index);
    void performAddContactStart();
    unsigned addContactGroupSelected(int index);
    unsigned removeContactContactSelected(int index);
    bool requestAuthorizeContactSelected(int index);
    void handleFreshMPOPKey(const QString& key);

    // What the pickers list, parallel by index.
    QStringList participants() const { return participantsUids_; }
    QStringList groupsList() const { return groupsList_; }
    QStringList groupsUids() const { return groupsUids_; }
    QStringList contactsList() const { return contactsList_; }
    QStringList contactsUids() const { return contactsUids_; }
    QString lastInput() const { return lastInput_; }
    int lastIndex() const { return lastIndex_; }
    // The sheet and the alert shown last (null once they are gone).
    uikit::KVActionSheet* sheet() const { return sheet_; }
    uikit::KVTextInputAlert* alert() const { return alert_; }

private:
    // The edited KVIM account while it is still listed, and its core profile; null otherwise.
    std::shared_ptr<OBJCMMP_Profile> mmpAccount() const;
    IMMPProfile* mmpCore() const;
    // A server group by its picker index; empty for an index past the list or a group that is gone.
    IMContactHandle pickedGroup(int index) const;
    uikit::KVActionSheet* makeSheet(Sheet sheet, const QString& title, const QStringList& buttons);
    void showAlert(Alert alert, const QString& title, const QString& button, const QString& preset = {});
    static unsigned newOperation();
    static QString pickerTitle(Sheet sheet);

    QPointer<QObject> fromBar_;
    std::weak_ptr<OBJCIM_Profile> mmpProfile_;
    std::weak_ptr<OBJCIM_Profile> vavProfile_;
    // The accounts of the chooser, by button.
    QList<std::weak_ptr<OBJCIM_Profile>> chooserAccounts_;
    QStringList groupsList_;
    QStringList contactsList_;
    QStringList groupsUids_;
    QStringList contactsUids_;
    QStringList participantsUids_;
    // The group whose rename alert is open.
    IMContactHandle renamedGroup_;
    QString lastInput_;
    int lastIndex_ = -1;
    std::weak_ptr<Buddy> buddy_;
    QPointer<uikit::KVActionSheet> sheet_;
    QPointer<uikit::KVTextInputAlert> alert_;
    platform::ScopedDelayedCall addContactStart_;
};
