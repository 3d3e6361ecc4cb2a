/*
 * Adds a found person to one of the user's accounts, asking for the group first when there is
 * something to ask. show() works out the accounts and groups afresh, then either adds at once or
 * puts up a panel whose table this object feeds as data source and delegate. The selected account
 * and group are the shared state: recompute() sets them, the picker may change the group, the rows
 * display them and addContact() passes them to the account. The outcome is told apart from this
 * flow, by an alert that installResultAlerts() ties to the buddy-added notification.
 */
#include "Classes/profiles/search/addcontactcontroller.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contactlist/list/contactlistviewcontroller.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/keyboardpull.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

namespace profiles {

namespace {

constexpr int kRowHeight = 50;
constexpr int kHeaderHeight = 49;

QString loc(const QString& key) {
    return uikit::loc(key);
}

// The observer under which the result alerts are registered. It belongs to no controller, so the
// alerts keep working after the dialog that started an add is gone.
QObject& resultAlertsOwner() {
    static QObject owner;
    return owner;
}

} // namespace

AddContactController::AddContactController(QObject* parent) : QObject(parent) {
    // Created without a parent and kept across shows: each new group row gets this same picker as
    // its input view, and the destructor deletes it.
    picker_ = new uikit::KVPickerView;
    picker_->setObjectName(QStringLiteral("addContactGroupPicker"));
    picker_->pickerView()->setAccessibleName(loc(QStringLiteral("_search_results_select_group")));
    connect(picker_, &uikit::KVPickerView::doneSelected, this, [this] { onPickerDone(); });
    connect(picker_, &uikit::KVPickerView::cancelSelected, this, [this] { onPickerCancel(); });
}

AddContactController::~AddContactController() {
    if (panel_) {
        // Deferred to the event loop, so a panel that is still delivering a signal is not
        // destroyed in the middle of it.
        panel_->deleteLater();
    }
    delete picker_;
}

// Picks the group preselected for a new contact: a name equal to a wanted one, else the first name
// containing one, else the first ordinary group, else null. With "Family", "General friends" and
// "General", the second is noted as candidate, but the third equals "general" and is returned.
GroupPtr AddContactController::defaultGroupAmong(const QList<GroupPtr>& groups) {
    const QString wanted[] = {loc(QStringLiteral("_default_group_name")), QStringLiteral("general")};
    GroupPtr candidate;
    for (const GroupPtr& group : groups) {
        if (!group || group->isServiceGroup()) {
            continue;
        }
        const QString name = group->displayName().toLower();
        for (const QString& w : wanted) {
            if (name == w) {
                return group;
            }
        }
        // Only the first partial match is kept; the loop goes on because an exact match further
        // down still beats it.
        if (!candidate) {
            for (const QString& w : wanted) {
                if (name.contains(w)) {
                    candidate = group;
                    break;
                }
            }
        }
    }
    if (candidate) {
        return candidate;
    }
    // Service groups (not in list, phones, conferences) never take an added person.
    for (const GroupPtr& group : groups) {
        if (group && !group->isServiceGroup()) {
            return group;
        }
    }
    return nullptr;
}

bool AddContactController::showsGroups() const {
    return platform::UserDefaults::standard().boolean(kContactListShowGroupsKey);
}

void AddContactController::recompute() {
    // Accounts come and go and lists change while a screen holds this dialog: nothing is kept from an
    // earlier show.
    profiles_.clear();
    selectedProfile_.reset();
    groups_.clear();
    selectedGroup_.reset();
    groupChosen_ = false;
    const AccountPtr own = buddy_ ? buddy_->profile() : nullptr;
    // With ownOnly_ the person's own account is offered even while offline; the other branch
    // leaves offline accounts out.
    if (ownOnly_) {
        if (own) {
            profiles_ << own;
        }
    } else if (ProfilesManager::exists()) {
        for (const AccountPtr& account : ProfilesManager::shared()->profilesList()) {
            if (account && !account->isOffline()) {
                profiles_ << account;
            }
        }
    }
    // The person's own account adds when it is on offer: a found person is a contact of the account
    // that found it, and a KVIM address means nothing to a UVO account.
    if (own && profiles_.contains(own)) {
        selectedProfile_ = own;
    } else if (!profiles_.isEmpty()) {
        selectedProfile_ = profiles_.first();
    }
    if (selectedProfile_ && selectedProfile_->buddyList()) {
        groups_ = selectedProfile_->buddyList()->userGroupList();
        // Null and service groups go before anything uses the list: fillPicker() calls each entry
        // without a null check, and onPickerDone() takes the picker's row as an index into this
        // same list.
        groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                     [](const GroupPtr& g) { return !g || g->isServiceGroup(); }),
                      groups_.end());
    }
    selectedGroup_ = defaultGroupAmong(groups_);
}

void AddContactController::show() {
    recompute();
    const int n = accountCount();
    // One account with groups switched off leaves nothing to choose; sectionCount() would be 0 and
    // the panel empty.
    if (n == 1 && !showsGroups()) {
        addContact();
        return;
    }
    // A panel left from an earlier show is replaced, not reused, because the accounts and the
    // number of sections may have changed since.
    if (panel_) {
        panel_->deleteLater();
    }
    // A section takes 49 + 50 + 1 = 100 in header, row and footer, which is also the step from 180
    // to 280; change these numbers together.
    const int sections = sectionCount();
    panel_ = new uikit::KVModalTableController(this, this, sections == 1 ? 180 : 280);
    panel_->setObjectName(QStringLiteral("addContactPanel"));
    panel_->setDoneButtonTitle(loc(QStringLiteral("Done")),
                               int(uikit::KVModalBaseViewController::DoneColour::Green));
    panel_->setCancelButtonTitle(loc(QStringLiteral("Cancel")));
    connect(panel_, &uikit::KVModalBaseViewController::didDone, this, [this] { onPanelDone(); });
    connect(panel_, &uikit::KVModalBaseViewController::didCancel, this, [this] { onPanelCancel(); });
    panel_->presentAt(uikit::KVModalBaseViewController::Position::Centre);
}

void AddContactController::hide() {
    // The group row has the picker as its input view, so it gives up focus while it still exists,
    // before the panel is dismissed.
    if (groupCell_ && groupCell_->hasFocus()) {
        groupCell_->clearFocus();
    }
    if (panel_) {
        panel_->dismiss();
    }
}

// True means that the request was handed to the account, not that the contact was added. The
// account's dynamic type decides the call, and a type other than these two gives false.
// onPanelDone() closes the panel only on true, so after the no-group alert it stays open.
bool AddContactController::addContact() {
    if (!buddy_ || !selectedProfile_) {
        return false;
    }
    const QString text = loc(QStringLiteral("_auth_request_default_text"));
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(selectedProfile_.get())) {
        if (!selectedGroup_) {
            // A KVIM contact always stands in a group; an account without one cannot take it.
            platform::ui::AlertView::showMessage(loc(QStringLiteral("_add_contact_no_group_message")),
                                                 loc(QStringLiteral("_contact_added_error")),
                                                 loc(QStringLiteral("OK")));
            return false;
        }
        kvim->addContactByEmail(buddy_->uid(), buddy_->displayName(), selectedGroup_.get(), text);
        return true;
    }
    if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(selectedProfile_.get())) {
        // A UVO contact may stand outside any group.
        uvo->addContactByUid(buddy_->uid(), selectedGroup_.get(), text);
        return true;
    }
    return false;
}

// Tells the result of an add: status 0 is success, 5 is a contact that already exists, and other
// values are an error. For status 5 the message also names the group where the list holds the
// person, provided it is an ordinary group with a name; otherwise the person's name stands alone.
void AddContactController::showMessageForContact(const QString& contact, int status, const BuddyPtr& buddy) {
    QString title;
    // The person by the name the list shows, not the network's address for them (a number added
    // through the gateway reads "123456@uin.uvo"); the address where no name is known.
    QString name = buddy ? buddy->displayName() : QString();
    if (name.isEmpty()) {
        name = contact;
    }
    QString message = name;
    if (status == 0) {
        title = loc(QStringLiteral("_contact_added_success"));
    } else if (status == 5) {
        title = loc(QStringLiteral("_contact_added_already_exist"));
        if (buddy && !buddy->isNotInList() && ProfilesManager::exists()) {
            const GroupPtr group =
                ProfilesManager::shared()->compositeList()
                    ? ProfilesManager::shared()->compositeList()->groupForBuddy(buddy.get())
                    : nullptr;
            if (group && !group->isServiceGroup() && !group->displayName().isEmpty()) {
                // The two-argument arg() fills both places in one pass, so a name that itself
                // contains "%2" is shown unchanged.
                message = QStringLiteral("%1 %2").arg(
                    name, loc(QStringLiteral("_to_group")).arg(group->displayName()));
            }
        }
    } else {
        title = loc(QStringLiteral("_contact_added_error"));
    }
    platform::ui::AlertView::showMessage(message, title, loc(QStringLiteral("OK")));
}

void AddContactController::installResultAlerts() {
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    // Dropping the earlier registration first lets this be called again without showing two alerts
    // for one result.
    center.removeObserver(&resultAlertsOwner());
    center.observe(kNotifyBuddyAdded, &resultAlertsOwner(), [](const platform::Notification& n) {
        const BuddyPtr buddy = n.userInfo.value(QStringLiteral("buddy")).value<BuddyPtr>();
        QString uid = n.userInfo.value(QStringLiteral("uid")).toString();
        // The uid serves as the text when the person has no display name, so it is taken from the
        // contact if the notification brings none.
        if (uid.isEmpty() && buddy) {
            uid = buddy->uid();
        }
        showMessageForContact(uid, n.userInfo.value(QStringLiteral("status")).toInt(), buddy);
    });
}

int AddContactController::numberOfSections(platform::ui::TableView&) const {
    return sectionCount();
}

// With exactly one account there is no account section: 1 section with groups shown, 0 without.
// Otherwise the account section comes first, giving 2 or 1.
int AddContactController::sectionCount() const {
    const bool groups = showsGroups();
    if (profiles_.size() == 1) {
        return groups ? 1 : 0;
    }
    return groups ? 2 : 1;
}

// With one account, section 0 is the group section; with two accounts, section 0 is the account
// and section 1 the group. The header, the row and the tap handling all rely on this, so it must
// agree with sectionCount().
bool AddContactController::isGroupSection(int section) const {
    return section == 1 || profiles_.size() == 1;
}

int AddContactController::numberOfRows(platform::ui::TableView&, int) const {
    return 1;
}

int AddContactController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return kRowHeight;
}

int AddContactController::heightForHeader(platform::ui::TableView&, int) {
    return kHeaderHeight;
}

int AddContactController::heightForFooter(platform::ui::TableView&, int) {
    return 1;
}

QWidget* AddContactController::viewForHeader(platform::ui::TableView&, int section) {
    auto* header = new QWidget;
    // The view is 39 high, 10 less than the height reported to the table; the top margin of 18
    // leaves 21 for the label.
    header->setFixedHeight(kHeaderHeight - 10);
    auto* label = new QLabel(loc(isGroupSection(section) ? QStringLiteral("_search_results_select_group")
                                                         : QStringLiteral("_search_results_select_profile")));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: rgb(129,129,129); font-weight: bold; font-size: 15px;"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 18, 0, 0);
    layout->addWidget(label);
    return header;
}

platform::ui::TableCell* AddContactController::cellForRow(platform::ui::TableView&,
                                                          platform::ui::IndexPath index) {
    // The account row only displays what recompute() settled on; didSelectRow() merely deselects
    // it.
    if (!isGroupSection(index.section)) {
        auto* cell = new uikit::KVSearchDisplayCell;
        cell->setObjectName(QStringLiteral("addContactProfileRow"));
        cell->onlyLabel = true;
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        // The login is the user's own text: shown as it is.
        cell->label()->setText(selectedProfile_ ? selectedProfile_->loginUid() : QString());
        return cell;
    }
    auto* cell = new uikit::KVSearchPickerCell;
    cell->setObjectName(QStringLiteral("addContactGroupRow"));
    cell->onlyLabel = true;
    cell->label()->setText(selectedGroup_ ? selectedGroup_->displayName()
                                          : loc(QStringLiteral("_add_contact_no_group")));
    cell->setAccessibleName(loc(QStringLiteral("_search_results_select_group")));
    cell->setInputView(picker_);
    // Each reload builds a new group row, so the pointer is renewed here for the focus handling to
    // reach the current one.
    groupCell_ = cell;
    return cell;
}

void AddContactController::fillPicker() {
    QListWidget* list = picker_->pickerView();
    list->clear();
    for (const GroupPtr& group : groups_) {
        list->addItem(group->displayName());
    }
    // The wheel opens on the group the row shows, so Done alone changes nothing.
    const int current = int(groups_.indexOf(selectedGroup_));
    if (current >= 0) {
        list->setCurrentRow(current);
    }
}

void AddContactController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    if (!isGroupSection(index.section)) {
        table.deselectRow(index, false);
        return;
    }
    // Filled before the row takes focus, so that the picker comes up with the current groups and
    // selection.
    fillPicker();
    if (groupCell_) {
        groupCell_->becomeFirstResponder();
    }
}

void AddContactController::onPickerDone() {
    const int row = picker_->pickerView()->currentRow();
    // The list reports -1 when no row is current; the group chosen before then stays. Row 2 of
    // three groups takes groups_.at(2).
    if (row >= 0 && row < groups_.size()) {
        selectedGroup_ = groups_.at(row);
        groupChosen_ = true;
    }
    // Done closes the picker in the same way as Cancel, which leaves the selection alone; the
    // reload there makes the row show the new group.
    onPickerCancel();
}

void AddContactController::onPickerCancel() {
    if (groupCell_) {
        // Focus goes first, since the reload that follows asks for a new row in place of this one.
        groupCell_->clearFocus();
    }
    if (panel_ && panel_->tableView()) {
        panel_->tableView()->reloadData();
    }
}

void AddContactController::logChoice(const QString& button) {
    services::EventLog::logGeneralEvent(
        QStringLiteral("SearchResult"), QStringLiteral("GroupSelect"),
        {{QStringLiteral("Selected"), selectedGroup_ ? QStringLiteral("Other") : QStringLiteral("Default")},
         {QStringLiteral("Button"), button}});
}

void AddContactController::onPanelDone() {
    // Logged before the attempt, so a Done that addContact() refuses is counted too.
    logChoice(QStringLiteral("Done"));
    if (addContact()) {
        hide();
    }
}

// Nothing has to be undone in the selection, because the next show() computes it anew.
void AddContactController::onPanelCancel() {
    logChoice(QStringLiteral("Cancel"));
    if (groupCell_ && groupCell_->hasFocus()) {
        groupCell_->clearFocus();
    }
}

} // namespace profiles
