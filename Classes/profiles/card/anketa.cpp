/*
 * Shows a person from a BuddyPtr in a two-section table: one fixed cell with both buttons, then
 * the data rows that anketaData() collects once. Opening a chat takes two steps: chat() asks the
 * account for a contact, and the created-contact notification brings the result to
 * onContactCreated(), which pushes the chat screen. The notifications are observed from
 * viewWillAppear() to viewWillDisappear(), so a hidden card reacts to neither new pictures nor new
 * contacts.
 */
#include "Classes/profiles/card/anketa.h"

#include "Classes/uikit/cells/morecells.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/contacts/phone.h"
#include "Classes/profiles/card/contactcard.h"
#include "Classes/profiles/cover/coverphoto.h"
#include "Classes/profiles/search/addcontactcontroller.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace profiles {

namespace {

constexpr int kButtonWidth = 145;
constexpr int kButtonHeight = 50;

// A data row: the title at the left, the value after it, as in the search forms but with no drop-down.
uikit::KVSearchPickerCell* makeAnketaCell() {
    // The identifier must be the one cellForRow() dequeues by, or finished cells would not be
    // found for reuse.
    auto* cell = new uikit::KVSearchPickerCell(nullptr, QStringLiteral("AnketaCell"));
    cell->setIndicatorHidden(true);
    cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    return cell;
}

} // namespace

AnketaViewController::AnketaViewController(const BuddyPtr& buddy) : buddy_(buddy) {
    setObjectName(QStringLiteral("anketa"));
    setTitle(uikit::loc(QStringLiteral("_anketa_title")));
}

AnketaViewController::~AnketaViewController() {
    // The observers' callbacks hold this, so none may stay behind when the card is destroyed
    // without having disappeared first.
    platform::NotificationCenter::instance().removeObserver(this);
}

bool AnketaViewController::shouldRotateTo(platform::ui::Orientation orientation) const {
    return orientation == platform::ui::Orientation::Portrait;
}

void AnketaViewController::loadView() {
    Screen::loadView();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(242, 242, 242));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("anketaTable"));
    table_->setBackgroundColor(QColor(242, 242, 242));
    cover_ = new KVCoverPhotoTitle(this);
    cover_->setObjectName(QStringLiteral("anketaCover"));
    if (buddy_) {
        cover_->setName(buddy_->displayName(), placeStringForBuddy(*buddy_), buddy_->ageString(),
                        buddy_->zodiac());
    }
    loadCoverPhoto();
    table_->setDataSource(this);
    table_->setDelegate(this);
    layout->addWidget(table_);
    cover_->placeOver(table_);
}

void AnketaViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    auto& center = platform::NotificationCenter::instance();
    // The notification's content is not looked at: a new picture of anyone loads the cover again.
    center.observe(kNewAvatarNotification, this, [this](const platform::Notification&) { loadCoverPhoto(); });
    center.observe(kMPLContactCreatedNotification, this,
                   [this](const platform::Notification& n) { onContactCreated(n.userInfo); });
}

void AnketaViewController::viewWillDisappear(bool animated) {
    Screen::viewWillDisappear(animated);
    platform::NotificationCenter::instance().removeObserver(this);
}

void AnketaViewController::loadCoverPhoto() {
    if (!cover_ || !buddy_) {
        return;
    }
    cover_->setPhoto(KVUserpicsController::shared()->userpicForBuddyPID(
        buddy_->pid(), KVUserpicsController::userpicSizeSmall(), false, true));
}

const QList<QVariantMap>& AnketaViewController::anketaData() {
    // Both numberOfRows() and cellForRow() read this list, so the row count and the rows agree. It
    // is kept from the first call on: details of the person that change later do not appear in
    // these rows. Without a person the list is built empty.
    if (!data_) {
        QList<QVariantMap> rows;
        const auto row = [&rows](const QString& label, const QString& value) {
            rows << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
        };
        if (buddy_) {
            if (const QString nick = buddy_->nickName(); !nick.isEmpty()) {
                row(uikit::loc(QStringLiteral("_anketa_nickname")), nick);
            }
            for (const QString& mail : buddy_->emailList()) {
                row(uikit::loc(QStringLiteral("_anketa_email")), mail);
            }
            const QList<Phone> phones = buddy_->phoneList();
            for (int i = 0; i < phones.size(); ++i) {
                const QString label = uikit::loc(QStringLiteral("_anketa_phone"));
                // Two phones are titled with the label alone and with the label followed by 2; the
                // count starts to show at the second.
                row(i == 0 ? label : label + QStringLiteral(" %1").arg(i + 1), phones[i].usableNumber());
            }
        }
        data_ = rows;
    }
    return *data_;
}

platform::ui::TableCell* AnketaViewController::actionCell() {
    // The cell is kept and handed out again on every reload, so the buttons are made and connected
    // once.
    if (!actionCell_) {
        actionCell_ =
            new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("anketaActions"));
        actionCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
        actionCell_->setBackgroundColor(Qt::transparent);
        QWidget* content = actionCell_->contentView();
        auto* add = uikit::kvButtonWithCommonAttributesWithFrame(QRect(0, 0, kButtonWidth, kButtonHeight),
                                                                 258, content);
        add->setObjectName(QStringLiteral("anketaAdd"));
        // The half-width button takes the short form of "add to contacts".
        add->setText(uikit::loc(QStringLiteral("_anketa_action_add")));
        connect(add, &QAbstractButton::clicked, this, &AnketaViewController::add);
        auto* chat = uikit::kvButtonWithCommonAttributesWithFrame(QRect(0, 0, kButtonWidth, kButtonHeight),
                                                                  260, content);
        chat->setObjectName(QStringLiteral("anketaChat"));
        chat->setText(uikit::loc(QStringLiteral("_action_chat")));
        connect(chat, &QAbstractButton::clicked, this, &AnketaViewController::chat);
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(add);
        // The stretch takes up the spare width and keeps the buttons at the two ends.
        row->addStretch();
        row->addWidget(chat);
        add->setFixedSize(kButtonWidth, kButtonHeight);
        chat->setFixedSize(kButtonWidth, kButtonHeight);
        addButton_ = add;
        chatButton_ = chat;
    }
    return actionCell_;
}

int AnketaViewController::numberOfRows(platform::ui::TableView&, int section) const {
    if (section == 0) {
        return 1;
    }
    // anketaData() fills its cache and so isn't const, while the data source's method is.
    return section == 1 ? int(const_cast<AnketaViewController*>(this)->anketaData().size()) : 0;
}

platform::ui::TableCell* AnketaViewController::cellForRow(platform::ui::TableView& table,
                                                          platform::ui::IndexPath index) {
    if (index.section == 0) {
        return actionCell();
    }
    // The button cell has another identifier and is not found here; a reused data cell gets both
    // texts set anew below.
    auto* cell =
        qobject_cast<uikit::KVSearchPickerCell*>(table.dequeueReusableCell(QStringLiteral("AnketaCell")));
    if (!cell) {
        cell = makeAnketaCell();
    }
    // An index past the end gives an empty map, and so a blank row instead of a failure.
    const QVariantMap row = anketaData().value(index.row);
    cell->label()->setText(row.value(QStringLiteral("label")).toString());
    cell->value()->setText(row.value(QStringLiteral("value")).toString());
    return cell;
}

int AnketaViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return 50;
}

int AnketaViewController::heightForHeader(platform::ui::TableView&, int section) {
    // The 49 is also the fixed height of the header made in viewForHeader(); the two have to
    // change together.
    return section == 0 ? 9 : 49;
}

QWidget* AnketaViewController::viewForHeader(platform::ui::TableView& table, int section) {
    auto* header = new QWidget;
    if (section != 1) {
        return header;
    }
    header->setFixedSize(table.width(), 49);
    auto* label = new QLabel(uikit::loc(QStringLiteral("_anketa_info")), header);
    label->setObjectName(QStringLiteral("anketaInfoHeader"));
    label->setStyleSheet(QStringLiteral("color: rgb(129, 129, 129); font-weight: bold; font-size: 15px;"));
    // A table 320 wide leaves the label 280; one narrower than 40 leaves it 0 instead of a
    // negative width.
    label->setGeometry(20, 20, qMax(0, table.width() - 40), label->sizeHint().height());
    return header;
}

int AnketaViewController::heightForFooter(platform::ui::TableView&, int) {
    return 1;
}

void AnketaViewController::add() {
    // One dialog serves every tap; the person is set again each time before it shows.
    if (!add_) {
        add_ = new AddContactController(this);
    }
    add_->setBuddy(buddy_);
    add_->show();
}

// Only starts the request. A missing person, account or core profile ends it silently, and the
// chat itself is pushed later, from onContactCreated().
void AnketaViewController::chat() {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    if (account && account->cpp_profile()) {
        account->cpp_profile()->createTemporaryContact(buddy_->uid());
    }
}

void AnketaViewController::onContactCreated(const QVariantMap& info) {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    // The notification is not addressed to this card, so account and uid both have to match: the
    // same uid may turn up under another of the user's accounts.
    if (!account || info.value(QStringLiteral("profile")).value<AccountPtr>() != account ||
        info.value(QStringLiteral("uid")).toString() != buddy_->uid()) {
        return;
    }
    const BuddyPtr contact = info.value(QStringLiteral("buddy")).value<BuddyPtr>();
    if (!contact || !navigationStack()) {
        return;
    }
    // Null as long as no chat screen factory is installed; then the card stays where it is.
    if (platform::ui::Screen* chat = ProfileInfoViewController::chatScreenFor(contact)) {
        navigationStack()->push(chat, true);
    }
}

} // namespace profiles
