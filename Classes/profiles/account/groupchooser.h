// The screen on which the user picks another group of its account for a contact. The delegate moves the
// contact; the screen waits, its back button hidden, until the contact list shows the contact in the
// chosen group, then closes. Main thread.
#pragma once

#include "Classes/contacts/buddy.h"
#include "Classes/contacts/group.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tableview.h"

#include <functional>

namespace profiles {

class ProfileGroupChooseController : public uikit::BaseViewController,
                                     public platform::ui::TableDataSource,
                                     public platform::ui::TableDelegate {
    Q_OBJECT
public:
    using Delegate = std::function<void(ProfileGroupChooseController* screen, const GroupPtr& group)>;
    ProfileGroupChooseController(BuddyPtr buddy, Delegate delegate);

    // The groups of the contact's account, in the list's order.
    QList<GroupPtr> groups() const;
    GroupPtr choosedGroup() const { return chosen_; }
    // The contact list changed: closes once the contact stands in the chosen group.
    void onContactListChanged();
    platform::ui::TableView* tableView() const { return table_; }

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    BuddyPtr buddy_;
    Delegate delegate_;
    GroupPtr chosen_;
    platform::ui::TableView* table_ = nullptr;
};

} // namespace profiles
