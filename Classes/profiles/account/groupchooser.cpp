#include "Classes/profiles/account/groupchooser.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/navigationstack.h"

#include <QLabel>

namespace profiles {

ProfileGroupChooseController::ProfileGroupChooseController(BuddyPtr buddy, Delegate delegate)
    : buddy_(std::move(buddy)), delegate_(std::move(delegate)) {
    setObjectName(QStringLiteral("groupChooser"));
    setTitle(uikit::loc(QStringLiteral("_choose_group_title")));
    platform::NotificationCenter::instance().observe(
        kBuddyListChangedNotification, this,
        [this](const platform::Notification&) { onContactListChanged(); });
}

void ProfileGroupChooseController::loadView() {
    table_ = makeGroupedTable(this, QStringLiteral("groupTable"), this, this);
}

QList<GroupPtr> ProfileGroupChooseController::groups() const {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    return account && account->buddyList() ? account->buddyList()->userGroupList() : QList<GroupPtr>{};
}

int ProfileGroupChooseController::numberOfRows(platform::ui::TableView&, int) const {
    return int(groups().size());
}

platform::ui::TableCell* ProfileGroupChooseController::cellForRow(platform::ui::TableView& table,
                                                                  platform::ui::IndexPath index) {
    platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("group_row"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("group_row"));
        cell->setBackgroundColor(Qt::white);
    }
    cell->setAccessory(platform::ui::CellAccessory::None);
    cell->setAccessoryWidget(nullptr);
    const GroupPtr group = groups().value(index.row);
    if (!group) {
        return cell;
    }
    cell->textLabel()->setText(group->displayName());
    if (chosen_ && group == chosen_) {
        auto* waiting = new QLabel(QStringLiteral("…"));
        waiting->setObjectName(QStringLiteral("groupMoving"));
        cell->setAccessoryWidget(waiting);
    } else if (buddy_ && group->displayName() == buddy_->groupName()) {
        cell->setAccessory(platform::ui::CellAccessory::Checkmark);
    }
    return cell;
}

void ProfileGroupChooseController::didSelectRow(platform::ui::TableView& table,
                                                platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    const GroupPtr group = groups().value(index.row);
    if (!group || !buddy_ || group->displayName() == buddy_->groupName()) {
        return; // the present group changes nothing
    }
    chosen_ = group;
    setHidesBackButton(true);
    table.reloadData();
    if (delegate_) {
        delegate_(this, group);
    }
}

void ProfileGroupChooseController::onContactListChanged() {
    if (chosen_ && buddy_ && buddy_->groupName() == chosen_->displayName() && navigationStack()) {
        navigationStack()->pop();
    }
}

} // namespace profiles
