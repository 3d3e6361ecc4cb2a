// The picker of a KVIM account's contacts for a conference: for a new conference it also asks its title
// and whether everyone may manage it; for an existing one it only picks members to add. "Done" tells the
// delegate the title, the chosen contacts and whether the user owns the conference, then closes the
// picker. The wrapper holds a picker for modal presentation with a "Cancel" button. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QList>
#include <functional>

namespace uikit {
class SwitchInputCell;
class TextInputCell;
} // namespace uikit

namespace profiles {

// Told by the picker's "Done": the title, the members and whether the user alone manages it.
using ConferenceAddDone =
    std::function<void(const QString& title, const QList<BuddyPtr>& members, bool iAmOwner)>;

class KVIMConfernceAddViewController : public platform::ui::Screen,
                                       public platform::ui::TableDataSource,
                                       public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // A new conference of `profile`'s contacts.
    KVIMConfernceAddViewController(const AccountPtr& profile, ConferenceAddDone delegate);
    // Members for the existing `conference` (of its account); the delegate is set afterwards.
    static KVIMConfernceAddViewController* initForAddParticipants(const BuddyPtr& conference);
    ~KVIMConfernceAddViewController() override;

    void setDelegate(ConferenceAddDone delegate) { delegate_ = std::move(delegate); }
    // The conversation screen's answer to a picker in add-members mode: the chosen contacts are added to
    // the conference through the conference's own account (while both are still there).
    static ConferenceAddDone addingTo(const BuddyPtr& conference);
    QString conferenceTitle() const;
    bool everyoneCanManage() const;
    QList<BuddyPtr> members() const { return selected_; }
    bool addMembers() const { return conference_ != nullptr; }
    QList<BuddyPtr> contacts() const;
    uikit::TextInputCell* titleCell() const { return titleCell_; }
    uikit::SwitchInputCell* whoCanAddCell() const { return whoCanAddCell_; }
    platform::ui::TableView* tableView() const { return table_; }
    void doDone();

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    // The titles in the profile screens' dark grey: the table's own light ones vanish on its grey.
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    explicit KVIMConfernceAddViewController(const BuddyPtr& conference);
    int contactSection() const { return addMembers() ? 0 : 2; }

    std::weak_ptr<OBJCIM_Profile> profile_;
    BuddyPtr conference_;
    ConferenceAddDone delegate_;
    QList<BuddyPtr> selected_;
    uikit::TextInputCell* titleCell_ = nullptr;
    uikit::SwitchInputCell* whoCanAddCell_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
};

// A navigation stack holding a picker as its root, with "Cancel" at the picker's left.
class KVIMConferenceAddNavigationController : public platform::ui::NavigationStack {
    Q_OBJECT
public:
    explicit KVIMConferenceAddNavigationController(KVIMConfernceAddViewController* picker);
    static KVIMConferenceAddNavigationController* initWithProfile(const AccountPtr& profile);
    static KVIMConferenceAddNavigationController* initForAddParticipants(const BuddyPtr& conference);
    void setDelegate(ConferenceAddDone delegate) { delegate_ = std::move(delegate); }
    // The conversation screen's answer to a picker in add-members mode: the chosen contacts are added to
    // the conference through the conference's own account (while both are still there).
    static ConferenceAddDone addingTo(const BuddyPtr& conference);
    // Closes the modal presentation.
    void doClose();

private:
    ConferenceAddDone delegate_;
};

} // namespace profiles
