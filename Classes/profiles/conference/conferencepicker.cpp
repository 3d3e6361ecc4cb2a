#include "Classes/profiles/conference/conferencepicker.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/baritem.h"
#include "platform/ui/tablecell.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace profiles {

KVIMConfernceAddViewController::KVIMConfernceAddViewController(const AccountPtr& profile,
                                                               ConferenceAddDone delegate)
    : profile_(profile), delegate_(std::move(delegate)) {
    setObjectName(QStringLiteral("conferencePicker"));
}

KVIMConfernceAddViewController::KVIMConfernceAddViewController(const BuddyPtr& conference)
    : profile_(conference ? conference->profile() : AccountPtr()), conference_(conference) {
    setObjectName(QStringLiteral("conferencePicker"));
}

KVIMConfernceAddViewController*
KVIMConfernceAddViewController::initForAddParticipants(const BuddyPtr& conference) {
    return new KVIMConfernceAddViewController(conference);
}

ConferenceAddDone KVIMConfernceAddViewController::addingTo(const BuddyPtr& conference) {
    std::weak_ptr<Buddy> weak = conference;
    return [weak](const QString&, const QList<BuddyPtr>& members, bool) {
        const BuddyPtr chat = weak.lock();
        const AccountPtr account = chat ? chat->profile() : nullptr;
        if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get())) {
            kvim->addParticipantsToConference(chat.get(), members);
        }
    };
}

KVIMConfernceAddViewController::~KVIMConfernceAddViewController() {
    delete titleCell_;
    delete whoCanAddCell_;
}

void KVIMConfernceAddViewController::loadView() {
    Screen::loadView();
    auto* done = new platform::ui::BarItem(uikit::loc(QStringLiteral("Done")), this);
    done->setObjectName(QStringLiteral("conferenceDone"));
    done->setKind(platform::ui::BarItem::Kind::Done);
    connect(done, &platform::ui::BarItem::triggered, this, &KVIMConfernceAddViewController::doDone);
    setRightItem(done);

    titleCell_ = new uikit::TextInputCell;
    titleCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
    titleCell_->textLabel()->setText(uikit::loc(QStringLiteral("Title")));
    titleCell_->textField()->setText(uikit::loc(QStringLiteral("Conference")));
    titleCell_->textField()->setAccessibleName(uikit::loc(QStringLiteral("Title")));
    whoCanAddCell_ = new uikit::SwitchInputCell;
    whoCanAddCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
    whoCanAddCell_->textLabel()->setText(uikit::loc(QStringLiteral("Everyone can manage")));
    whoCanAddCell_->switcher()->setOn(true);
    whoCanAddCell_->switcher()->setAccessibleName(uikit::loc(QStringLiteral("Everyone can manage")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("conferencePickerTable"));
    table_->setBackgroundColor(QColor(239, 239, 239));
    table_->setDataSource(this);
    table_->setDelegate(this);
    layout->addWidget(table_);
}

QString KVIMConfernceAddViewController::conferenceTitle() const {
    return titleCell_ ? titleCell_->textField()->text() : QString();
}

bool KVIMConfernceAddViewController::everyoneCanManage() const {
    return whoCanAddCell_ && whoCanAddCell_->switcher()->isOn();
}

QList<BuddyPtr> KVIMConfernceAddViewController::contacts() const {
    const AccountPtr account = profile_.lock();
    if (!account || !account->buddyList()) {
        return {};
    }
    // Only who can join is offered: a listed contact of the network, not a conference, not a phone
    // number, not one the user ignores (the contact list no longer shows them), and not a member already.
    const QStringList members = conference_ ? conference_->chatParticipants() : QStringList();
    QList<BuddyPtr> list;
    for (const BuddyPtr& buddy : account->buddyList()->allBuddies()) {
        if (buddy && !buddy->isKVIMConference() && !buddy->phoneContact() && !buddy->isNotInList() &&
            !buddy->isBuddyBlocked() && !members.contains(buddy->uid())) {
            list << buddy;
        }
    }
    return list;
}

int KVIMConfernceAddViewController::numberOfSections(platform::ui::TableView&) const {
    return addMembers() ? 1 : 3;
}

int KVIMConfernceAddViewController::numberOfRows(platform::ui::TableView&, int section) const {
    if (section == contactSection()) {
        return int(contacts().size());
    }
    return addMembers() ? 0 : 1;
}

platform::ui::TableCell* KVIMConfernceAddViewController::cellForRow(platform::ui::TableView& table,
                                                                    platform::ui::IndexPath index) {
    if (index.section != contactSection()) {
        return index.section == 0 ? static_cast<platform::ui::TableCell*>(titleCell_) : whoCanAddCell_;
    }
    auto* cell = table.dequeueReusableCell(QStringLiteral("Cell"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("Cell"));
        cell->textLabel()->setTextFormat(Qt::PlainText);
    }
    const BuddyPtr buddy = contacts().value(index.row);
    cell->textLabel()->setText(buddy ? buddy->displayName() : QString());
    cell->setAccessory(buddy && selected_.contains(buddy) ? platform::ui::CellAccessory::Checkmark
                                                          : platform::ui::CellAccessory::None);
    return cell;
}

QString KVIMConfernceAddViewController::titleForHeader(platform::ui::TableView&, int section) const {
    if (section == contactSection()) {
        return uikit::loc(QStringLiteral("Buddies to be invited"));
    }
    return !addMembers() && section == 1 ? uikit::loc(QStringLiteral("Everyone can manage")) : QString();
}

QWidget* KVIMConfernceAddViewController::viewForHeader(platform::ui::TableView& table, int section) {
    return sectionTitleView(titleForHeader(table, section));
}

void KVIMConfernceAddViewController::didSelectRow(platform::ui::TableView& table,
                                                  platform::ui::IndexPath index) {
    table.deselectRow(index, false);
    if (index.section != contactSection()) {
        return;
    }
    const BuddyPtr buddy = contacts().value(index.row);
    if (!buddy) {
        return;
    }
    if (!selected_.removeOne(buddy)) {
        selected_ << buddy;
    }
    table.reloadData();
}

void KVIMConfernceAddViewController::doDone() {
    if (delegate_) {
        delegate_(conferenceTitle(), selected_, !everyoneCanManage());
    }
    if (platform::ui::NavigationStack* stack = navigationStack(); stack && stack->depth() > 1) {
        stack->pop(true);
    } else if (presentingScreen() || (stack && stack->presentingScreen())) {
        dismiss(true);
    }
}

KVIMConferenceAddNavigationController::KVIMConferenceAddNavigationController(
    KVIMConfernceAddViewController* picker)
    : platform::ui::NavigationStack(picker) {
    auto* cancel = new platform::ui::BarItem(uikit::loc(QStringLiteral("Cancel")), picker);
    cancel->setObjectName(QStringLiteral("conferenceCancel"));
    connect(cancel, &platform::ui::BarItem::triggered, this, &KVIMConferenceAddNavigationController::doClose);
    picker->setLeftItem(cancel);
}

KVIMConferenceAddNavigationController*
KVIMConferenceAddNavigationController::initWithProfile(const AccountPtr& profile) {
    return new KVIMConferenceAddNavigationController(new KVIMConfernceAddViewController(profile, {}));
}

KVIMConferenceAddNavigationController*
KVIMConferenceAddNavigationController::initForAddParticipants(const BuddyPtr& conference) {
    return new KVIMConferenceAddNavigationController(
        KVIMConfernceAddViewController::initForAddParticipants(conference));
}

void KVIMConferenceAddNavigationController::doClose() {
    dismiss(true);
}

} // namespace profiles
