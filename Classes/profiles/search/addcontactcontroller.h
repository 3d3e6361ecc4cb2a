// The one dialog through which a found person, or a person not yet in the list, becomes a contact: it
// picks the account that adds (the person's own account while it is connected, else the first connected
// one) and the group (the account's "general" group unless the user turns the wheel), asks the account
// to add the person with the standard authorization text, and the network's answer is shown by
// showMessageForContact() once the answer for that person arrives. With one account and the groups
// hidden there is nothing to choose: the person is added at once. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/group.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "platform/ui/tableview.h"

#include <QObject>
#include <QPointer>

namespace uikit {
class KVModalTableController;
class KVPickerView;
class KVSearchPickerCell;
} // namespace uikit

namespace profiles {

class AddContactController : public QObject,
                             public platform::ui::TableDataSource,
                             public platform::ui::TableDelegate {
    Q_OBJECT
public:
    explicit AddContactController(QObject* parent = nullptr);
    ~AddContactController() override;

    BuddyPtr buddy() const { return buddy_; }
    void setBuddy(const BuddyPtr& buddy) { buddy_ = buddy; }
    // Offer only the person's own account, connected or not (the chat screen asks this).
    bool useBuddyProfileOnly() const { return ownOnly_; }
    void setUseBuddyProfileOnly(bool only) { ownOnly_ = only; }

    // Offers the dialog, or adds at once. What is on offer is worked out anew each time.
    void show();
    void hide();
    // Sends the add request through the selected account into the selected group; false when nothing
    // could be sent (no account, or a KVIM account without groups, which is then said in an alert).
    bool addContact();

    // The alert of the network's answer to an add: 0 added, 5 already in the list, anything else an error.
    static void showMessageForContact(const QString& contact, int status, const BuddyPtr& buddy);
    // Shows that alert for every answer from now on (the app calls it once at start).
    static void installResultAlerts();
    // Of an account's groups: the one named like the default group or "general", else the first that
    // contains one of those names, else the first ordinary group; null without an ordinary group.
    static GroupPtr defaultGroupAmong(const QList<GroupPtr>& groups);

    QList<AccountPtr> profiles() const { return profiles_; }
    AccountPtr selectedProfile() const { return selectedProfile_; }
    QList<GroupPtr> groups() const { return groups_; }
    GroupPtr selectedGroup() const { return selectedGroup_; }
    uikit::KVModalTableController* modalController() const { return panel_; }
    uikit::KVPickerView* groupPicker() const { return picker_; }
    bool showsGroups() const;
    int accountCount() const { return int(profiles_.size()); }

    // The picker's choice and its cancellation.
    void onPickerDone();
    void onPickerCancel();
    void onPanelDone();
    void onPanelCancel();

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

private:
    void recompute();
    bool isGroupSection(int section) const;
    int sectionCount() const;
    void fillPicker();
    void logChoice(const QString& button);

    BuddyPtr buddy_;
    bool ownOnly_ = false;
    QList<AccountPtr> profiles_;
    AccountPtr selectedProfile_;
    QList<GroupPtr> groups_;
    GroupPtr selectedGroup_;
    bool groupChosen_ = false;
    QPointer<uikit::KVModalTableController> panel_;
    QPointer<uikit::KVSearchPickerCell> groupCell_;
    uikit::KVPickerView* picker_ = nullptr;
};

} // namespace profiles
