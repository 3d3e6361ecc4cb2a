/*
 * Builds a contact's card as a grouped table under a cover, with one shared base and a subclass
 * for each network that supplies the sections and the info rows. Notifications about the contact's
 * data or the contact list run reload(), which refreshes the button state, the cover and infoData_
 * before the table asks for its rows. The buttons, the group picker and the micropost answer act
 * through the buddy's account, while the chat screen and the call come from two process-wide hooks
 * set from outside. A chat that has to wait for its contact is opened in onContactCreated().
 */
#include "Classes/profiles/card/contactcard.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/msgkinds.h"
#include "Classes/profiles/card/micropostcontroller.h"
#include "Classes/profiles/card/zelvopage.h"
#include "Classes/profiles/cover/coverphoto.h"
#include "Classes/profiles/search/addcontactcontroller.h"
#include "Classes/profiles/search/placesholder.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/uikit/widgets/keyboardpull.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/vav/iwimcontact.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace profiles {

namespace {

using uikit::loc;

constexpr int kUserpicSize = 190;
constexpr int kMicropostLength = 500;
constexpr int kAnswerDelayMs = 500;
// How far back a micropost is looked for among the contact's stored items.
constexpr int kMicropostSearchPages = 20;
// With 20 pages of 50, one search reads at most 1000 stored items; an older micropost counts as
// not found.
constexpr int kMicropostSearchPage = 50;

// Either hook may be empty, so each use tests it first. All cards share the one pair.
struct CardHooks {
    std::function<platform::ui::Screen*(const BuddyPtr&)> chat;
    std::function<void(const BuddyPtr&)> call;
};

CardHooks& hooks() {
    // Built on first use, so a hook can be set at any time, whatever the order in which static
    // objects start.
    static CardHooks h;
    return h;
}

// A missing key gives an empty string, the same as a blank value, so callers need only one test.
QString trimmedText(const QVariantMap& card, const char* key) {
    return card.value(QLatin1String(key)).toString().trimmed();
}

void addRow(QList<ProfileInfoViewController::Row>& rows, const QString& key, const QString& value,
            const QString& id = {}) {
    // A blank value makes no row, so the card builders can pass each field without checking it.
    // The key is translated here; a value is shown as given, only trimmed.
    if (!value.trimmed().isEmpty()) {
        rows.append({loc(key), value.trimmed(), id, false, false});
    }
}

QString win1250(const QString& text) {
    return uikit::Utils::convertStringFromWin1250(text, QStringLiteral("ru_RU"));
}

// The contact list's own object for this person, which may be another object than the one the card
// was opened with. Null also stands for a list that isn't there yet, and updateActionButtons()
// treats that like a person who can be added.
BuddyPtr listedBuddy(const Buddy& buddy) {
    if (!ProfilesManager::exists() || !ProfilesManager::shared()->compositeList()) {
        return nullptr;
    }
    return ProfilesManager::shared()->compositeList()->getBuddyByPid(buddy.pid());
}

// The newest stored micropost of a chat; other items (texts, service rows) are no post to answer.
std::optional<KVMessage> newestMicropost(const QString& pid) {
    KVMessageManager* store = KVMessageManager::shared();
    if (!store || pid.isEmpty()) {
        return std::nullopt;
    }
    // The search starts with no time and id 0, then goes on from the last item of each page. With
    // 120 items and no micropost it reads pages of 50, 50 and 20 and stops, since 20 is less than
    // a full page.
    QDateTime before;
    std::uint64_t localId = 0;
    for (int page = 0; page < kMicropostSearchPages; ++page) {
        const QList<MCMsgPtr> items = store->getMessagesBefore(before, localId, kMicropostSearchPage, pid);
        for (const MCMsgPtr& item : items) {
            // The post's own data is tested as well as the type, because the answer reads its two
            // ids from there.
            if (item && item->type() == std::int32_t(MCMsgType::Micropost) && item->row().micropost) {
                return item->row();
            }
        }
        // An empty or short page is the end of the chat, and the size test comes first so that
        // last() isn't called on an empty list. A null last item gives no place to continue from.
        if (items.size() < kMicropostSearchPage || !items.last()) {
            break;
        }
        // Time and local id move together, so that items sharing one time can still be told apart.
        before = items.last()->time();
        localId = items.last()->row().localId;
    }
    return std::nullopt;
}

} // namespace

// ---- Action bar -----------------------------------------------------------------------------------------

ProfileActionBar::ProfileActionBar(bool withCall, QWidget* parent) : QWidget(parent), withCall_(withCall) {
    setObjectName(QStringLiteral("cardActionBar"));
    setFixedHeight(kHeight);
    add_ = uikit::kvButtonWithCommonAttributesWithFrame({}, 0x102, this);
    add_->setObjectName(QStringLiteral("cardAdd"));
    add_->setText(loc(QStringLiteral("_action_add")));
    chat_ = uikit::kvButtonWithCommonAttributesWithFrame({}, 0x104, this);
    chat_->setObjectName(QStringLiteral("cardWrite"));
    chat_->setText(loc(QStringLiteral("_action_chat")));
    connect(add_, &QAbstractButton::clicked, this, &ProfileActionBar::addTapped);
    connect(chat_, &QAbstractButton::clicked, this, &ProfileActionBar::chatTapped);
    // Without a call the button is never made: call_ stays null and place() skips it.
    if (withCall_) {
        call_ = uikit::kvButtonWithCommonAttributesWithFrame({}, 0x104, this);
        call_->setObjectName(QStringLiteral("cardCall"));
        call_->setText(loc(QStringLiteral("_action_call")));
        connect(call_, &QAbstractButton::clicked, this, &ProfileActionBar::callTapped);
    }
    relayout();
}

QAbstractButton* ProfileActionBar::addButton() const {
    return add_;
}
QAbstractButton* ProfileActionBar::chatButton() const {
    return chat_;
}
QAbstractButton* ProfileActionBar::callButton() const {
    return call_;
}

void ProfileActionBar::setShowAddButton(bool show) {
    showAdd_ = show;
    relayout();
}

void ProfileActionBar::setShowCallButton(bool show) {
    // On a bar made without a call this stays false whatever is asked for.
    showCall_ = show && withCall_;
    relayout();
}

void ProfileActionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Shares out the bar between the buttons. With a call: add alone while the person can be added,
// otherwise call and chat side by side, or chat alone when no call is possible. Without a call:
// add and chat side by side, or chat alone. Each button is given a place or hidden in every case,
// so nothing is left over from the state before.
void ProfileActionBar::relayout() {
    const int margin = int(uikit::Utils::groupedTableViewMargin());
    const QRect content = rect().adjusted(margin, 3, -margin, -3);
    // A bar 320 wide with margin 10 leaves 300; each half is 145 and 10 stay free between them.
    // The left button covers 10 to 154, the right one 165 to 309. A bar narrower than its margins
    // gives 0, never a negative width.
    const int half = std::max(0, (content.width() - 10) / 2);
    const QRect left(content.left(), content.top(), half, content.height());
    // QRect::right() is the last column inside the rectangle, hence the 1 added.
    const QRect right(content.right() - half + 1, content.top(), half, content.height());
    auto place = [](QAbstractButton* b, const QRect& r) {
        if (!b) {
            return;
        }
        b->setGeometry(r);
        // An empty rectangle is how a case hides a button; one too small to draw is hidden the
        // same way.
        b->setVisible(!r.isEmpty());
    };
    if (withCall_) {
        if (showAdd_) {
            place(add_, content);
            place(chat_, {});
            place(call_, {});
        } else if (showCall_) {
            place(call_, left);
            place(chat_, right);
            place(add_, {});
        } else {
            place(chat_, content);
            place(add_, {});
            place(call_, {});
        }
    } else if (showAdd_) {
        place(add_, left);
        place(chat_, right);
    } else {
        place(chat_, content);
        place(add_, {});
    }
}

// ---- Card -----------------------------------------------------------------------------------------------

ProfileInfoViewController* ProfileInfoViewController::viewControllerForBuddy(const BuddyPtr& buddy) {
    // The card follows the contact's network, not the account's: an interop contact of a KVIM
    // account gets the UVO card and the other way round. A missing buddy, a buddy without an
    // account and an account of another kind all give null, which the caller has to expect.
    if (!buddy) {
        return nullptr;
    }
    const AccountPtr account = buddy->profile();
    if (!account) {
        return nullptr;
    }
    // A gateway contact belongs to the other network and gets its card.
    const bool interop = buddy->isInterop();
    if (account->isKVIM()) {
        // The two new expressions have unrelated pointer types, so one is cast to the base to give
        // the conditional a common type.
        return interop ? static_cast<ProfileInfoViewController*>(new UVOProfileViewController(buddy))
                       : new KVIMProfileViewController(buddy);
    }
    if (account->isUVO()) {
        return interop ? static_cast<ProfileInfoViewController*>(new KVIMProfileViewController(buddy))
                       : new UVOProfileViewController(buddy);
    }
    return nullptr;
}

void ProfileInfoViewController::setChatScreenFactory(
    std::function<platform::ui::Screen*(const BuddyPtr&)> factory) {
    hooks().chat = std::move(factory);
}

void ProfileInfoViewController::setCallHandler(std::function<void(const BuddyPtr&)> handler) {
    // The handler also decides whether a call is offered at all: updateActionButtons() leaves the
    // call button out while none is set.
    hooks().call = std::move(handler);
}

platform::ui::Screen* ProfileInfoViewController::chatScreenFor(const BuddyPtr& buddy) {
    // The factory itself may return null too, so a caller has to test the result even when a
    // factory is set.
    return buddy && hooks().chat ? hooks().chat(buddy) : nullptr;
}

// Keeps the digits and a plus that comes before the first of them. "+1 (23) 4-5" becomes "+12345",
// "12+3" becomes "123", and a text with no digits becomes empty, which the caller takes as nothing
// to dial.
QString ProfileInfoViewController::dialableNumber(const QString& value) {
    QString out;
    for (const QChar c : value.trimmed()) {
        // isDigit() also accepts the digits of other scripts; the second test keeps only 0 to 9.
        if (c.isDigit() && c.unicode() < 128) {
            out.append(c);
        } else if (c == u'+' && out.isEmpty()) {
            out.append(c);
        }
    }
    return out == QLatin1String("+") ? QString() : out;
}

ProfileInfoViewController::ProfileInfoViewController(const BuddyPtr& buddy, bool kvimCard)
    : buddy_(buddy), kvimCard_(kvimCard) {
    // The style sheet in loadView() picks the card by this name, so a subclass that sets another
    // one loses the background.
    setObjectName(QStringLiteral("contactCard"));
    setHidesTabBar(true);
    setTitle(loc(QStringLiteral("_anketa_title")));
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    // Observed from construction on, so a notification can arrive before loadView() has run;
    // reload() and loadCoverTitlePhoto() return at once while their widgets are null.
    auto reloadAll = [this](const platform::Notification&) { reload(); };
    center.observe(kNotifyBuddyInfoUpdated, this, reloadAll);
    center.observe(kNewAvatarNotification, this,
                   [this](const platform::Notification&) { loadCoverTitlePhoto(); });
    // Only the KVIM card has a micropost section to refresh, and only it follows general list
    // changes here.
    if (kvimCard_) {
        center.observe(kBuddyListChangedNotification, this, reloadAll);
        center.observe(kNotificationContactMicroblog, this, reloadAll);
    }
    center.observe(kMPLContactCreatedNotification, this,
                   [this](const platform::Notification& n) { onContactCreated(n.userInfo); });
    // Added from this card or elsewhere: the bar follows.
    center.observe(kNotifyBuddyAdded, this, reloadAll);
}

void ProfileInfoViewController::loadView() {
    setStyleSheet(QStringLiteral("#contactCard { background: rgb(240,240,240); }"));
    setAttribute(Qt::WA_StyledBackground);
    setNavbarTitle(loc(QStringLiteral("_anketa_title")));
    table_ = makeGroupedTable(this, QStringLiteral("contactCardTable"), this, this);
    cover_ = new KVCoverPhotoTitle(this);
    cover_->placeOver(table_);
    // Connected on both kinds of card; openZelvoPage() sorts out the contacts that have no such
    // page.
    connect(cover_, &KVCoverPhotoTitle::photoClicked, this, [this] { openZelvoPage(); });
    loadCoverTitlePhoto();
    updateCover();
    // Has to be set before updateActionButtons(), which reads *buddy_ on the strength of this
    // flag: a true hasBar_ means there is a buddy. It isn't changed by later reloads.
    hasBar_ = buddy_ && !buddy_->phoneContact();
    updateActionButtons();
    // One picker serves the card for its whole life; each new group row takes it as its input
    // view.
    picker_ = new uikit::KVPickerView(this);
    picker_->setObjectName(QStringLiteral("cardGroupPicker"));
    picker_->hide();
    picker_->pickerView()->setAccessibleName(loc(QStringLiteral("_anketa_group")));
    connect(picker_->pickerView(), &QListWidget::currentRowChanged, this, [this](int row) {
        // The row shows where the wheel stands until Done or Cancel.
        const QList<GroupPtr> groups = buddy_ && buddy_->profile() && buddy_->profile()->buddyList()
                                           ? buddy_->profile()->buddyList()->userGroupList()
                                           : QList<GroupPtr>();
        // The signal gives -1 when no row is current, and the groups are read afresh here, so the
        // index is checked against their present number.
        if (groupCell_ && row >= 0 && row < groups.size() && groups.at(row)) {
            groupCell_->detailTextLabel()->setText(groups.at(row)->displayName());
        }
    });
    connect(picker_, &uikit::KVPickerView::doneSelected, this, [this] { onPickerDone(); });
    connect(picker_, &uikit::KVPickerView::cancelSelected, this, [this] { onPickerCancel(); });
    // However the picker goes (Done, Cancel, the focus moving on), the table gives back its room.
    if (platform::ui::Window* window = platform::ui::Window::instance()) {
        connect(window->bottomSlot(), &platform::ui::BottomSlot::didHide, this,
                [this] { slideDownTableView(table_); });
    }
    reload();
}

void ProfileInfoViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    if (buddy_ && buddy_->profile()) {
        // Asked for on every appearance, not just the first; when the info-updated notification
        // comes, reload() shows the new data.
        buddy_->profile()->requestAnketa(buddy_.get());
    }
}

void ProfileInfoViewController::updateActionButtons() {
    if (!hasBar_) {
        return;
    }
    // Looked up again on every reload: once the person is added, the card offers the chat (and the
    // call) instead of adding them a second time.
    const BuddyPtr listed = listedBuddy(*buddy_);
    // A temporary contact is in the list object but marked as not in the list, so such a person
    // can still be added.
    showAdd_ = !listed || listed->isNotInList();
    // The call needs all four: a listed contact, an installed handler, voice support and a call
    // being possible now. The listed object is asked, not the one the card was opened with.
    showCall_ = listed && hooks().call && listed->supportsVoice() && listed->canExecuteCall();
}

// The order matters: the header bar is made during reloadData() from showAdd_ and showCall_, and
// the row count and cells are read from infoData_, so all of them must be current before the table
// starts asking.
void ProfileInfoViewController::reload() {
    if (!table_) {
        return;
    }
    updateActionButtons();
    updateCover();
    infoData_ = buildInfoData();
    table_->reloadData();
}

void ProfileInfoViewController::loadCoverTitlePhoto() {
    if (!cover_ || !buddy_) {
        return;
    }
    cover_->setPhoto(
        KVUserpicsController::shared()->userpicForBuddyPID(buddy_->pid(), kUserpicSize, false, true));
}

QString ProfileInfoViewController::coverName() const {
    const QVariantMap card = buddy_ ? buddy_->buddyProfile() : QVariantMap();
    // The two-argument arg() puts both names in at once, so a "%2" typed inside a first name stays
    // plain text. With one name missing, trimming removes the spare blank; with both missing the
    // result is empty and updateCover() falls back on the display name.
    return QStringLiteral("%1 %2")
        .arg(trimmedText(card, "firstname"), trimmedText(card, "lastname"))
        .trimmed();
}

QString placeStringForBuddy(const Buddy& buddy) {
    // The questionnaire names the city by its id in the places table; a place the table doesn't know
    // is shown by the text the directory gave, if any.
    const QVariantMap card = buddy.buddyProfile();
    // A cityId that is missing, is not a number or is 0 skips the table. The sources then come in
    // turn: the place for the id, the card's location text, and last the buddy's own city.
    bool numeric = false;
    const int cityId = card.value(QStringLiteral("cityId")).toInt(&numeric);
    if (numeric && cityId > 0) {
        if (const QString place = PlacesHolder::sharedInstance().placeForId(cityId); !place.isEmpty()) {
            return place;
        }
    }
    const QString location = trimmedText(card, "location");
    return location.isEmpty() ? buddy.city() : location;
}

QString ProfileInfoViewController::coverCity() const {
    return buddy_ ? placeStringForBuddy(*buddy_) : QString();
}

void ProfileInfoViewController::updateCover() {
    if (!cover_ || !buddy_) {
        return;
    }
    QString name = coverName();
    if (name.isEmpty()) {
        name = buddy_->displayName();
    }
    const std::optional<QDate> birth = parseBirthDate(trimmedText(buddy_->buddyProfile(), "birthday"));
    // A birthday that can't be read becomes a null QDate, so the name and place are still set.
    cover_->setName(name, coverCity(), birth.value_or(QDate()));
}

// A row with an empty key means there is no group row; the card builders test the key before
// adding it. A phone contact gets the row for reading only: without the id no picker cell is made
// and a tap does nothing.
ProfileInfoViewController::Row ProfileInfoViewController::groupRow() const {
    Row row;
    if (!buddy_ || buddy_->isNotInList()) {
        return row;
    }
    const QString group = buddy_->groupName();
    if (group.isEmpty()) {
        return row;
    }
    row.key = loc(QStringLiteral("_anketa_group"));
    row.value = group;
    if (!buddy_->phoneContact()) {
        row.id = QStringLiteral("group");
        row.disclosure = true;
    }
    return row;
}

int ProfileInfoViewController::numberOfSections(platform::ui::TableView&) const {
    return int(sections().size());
}

int ProfileInfoViewController::numberOfRows(platform::ui::TableView&, int section) const {
    if (!buddy_) {
        return 0;
    }
    // Sections keep their numbers even when they are empty, so a contact without a micropost has a
    // section of 0 rows. The buttons are no row at all: they are the header of a rowless section.
    // An unknown section number counts as Buttons and so has no rows.
    switch (sections().value(section, Section::Buttons)) {
    case Section::Micropost:
        return buddy_->micropost().isEmpty() ? 0 : 1;
    case Section::Status:
        return buddy_->phoneContact() ? 0 : 1;
    case Section::Buttons:
        return 0;
    case Section::Info:
        return int(infoData_.size());
    }
    return 0;
}

QString ProfileInfoViewController::titleForHeader(platform::ui::TableView&, int section) const {
    return kvimCard_ && sections().value(section) == Section::Info ? loc(QStringLiteral("_anketa_userinfo"))
                                                                   : QString();
}

int ProfileInfoViewController::heightForHeader(platform::ui::TableView&, int section) {
    switch (sections().value(section, Section::Buttons)) {
    case Section::Buttons:
        // Goes by the same flag as viewForHeader(), so room is kept exactly when there is a bar to
        // fill it.
        return hasBar_ ? ProfileActionBar::kHeight : 0;
    case Section::Info:
        return 26;
    default:
        return 5;
    }
}

QWidget* ProfileInfoViewController::viewForHeader(platform::ui::TableView& table, int section) {
    if (sections().value(section) == Section::Buttons) {
        if (!hasBar_) {
            return nullptr;
        }
        // The table owns its header views and makes them again on a reload.
        auto* bar = new ProfileActionBar(hasCall());
        bar->setShowAddButton(showAdd_);
        bar->setShowCallButton(showCall_);
        bar->resize(table.width(), ProfileActionBar::kHeight);
        connect(bar, &ProfileActionBar::addTapped, this, &ProfileInfoViewController::doAdd);
        connect(bar, &ProfileActionBar::chatTapped, this, &ProfileInfoViewController::doType);
        connect(bar, &ProfileActionBar::callTapped, this, &ProfileInfoViewController::doCall);
        bar_ = bar;
        return bar;
    }
    return sectionTitleView(titleForHeader(table, section));
}

platform::ui::TableCell* ProfileInfoViewController::cellForRow(platform::ui::TableView& table,
                                                               platform::ui::IndexPath index) {
    Q_UNUSED(table);
    // Cells are made anew for each request and none is dequeued, so no branch has to clear what an
    // earlier row left.
    const Section kind = sections().value(index.section, Section::Buttons);
    if (kind == Section::Micropost) {
        auto* cell = new platform::ui::TableCell(platform::ui::CellStyle::Default);
        cell->setObjectName(QStringLiteral("cardMicropost"));
        cell->setBackgroundColor(Qt::white);
        cell->imageView()->setPixmap(
            QPixmap::fromImage(uikit::Artwork::image(QStringLiteral("micropost_icon"), devicePixelRatioF())));
        cell->textLabel()->setText(buddy_->micropost());
        cell->textLabel()->setWordWrap(true);
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        return cell;
    }
    if (kind == Section::Status) {
        auto* cell = new platform::ui::TableCell(platform::ui::CellStyle::Default);
        cell->setObjectName(QStringLiteral("cardStatus"));
        cell->setBackgroundColor(Qt::white);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        const QImage status = BuddyImage::statusImageForBuddy(*buddy_, true);
        cell->imageView()->setPixmap(QPixmap::fromImage(
            status.isNull() ? status
                            : status.scaledToWidth(int(25 * devicePixelRatioF()), Qt::SmoothTransformation)));
        if (!status.isNull()) {
            cell->imageView()->pixmap().setDevicePixelRatio(devicePixelRatioF());
        }
        QFont bold = cell->textLabel()->font();
        bold.setBold(true);
        cell->textLabel()->setFont(bold);
        cell->textLabel()->setText(buddy_->statusTitle());
        return cell;
    }
    const Row row = infoData_.value(index.row);
    platform::ui::TableCell* cell = nullptr;
    // Only groupRow() gives this id, and only for a contact whose group can be changed.
    if (row.id == QLatin1String("group")) {
        auto* picker = new uikit::KVPickerCell;
        picker->setInputView(picker_);
        // A row made again takes the picker from the row before it, which hid it on leaving.
        picker_->show();
        // Points at the latest group row; the wheel's preview, Cancel and the closing of the
        // picker all act on it.
        groupCell_ = picker;
        // Lets eventFilter() fill the picker when the row gets the focus without a tap.
        picker->installEventFilter(this);
        cell = picker;
        // KVPickerCell draws its own title; it shows the value in its detail place.
        cell->textLabel()->setText(row.key);
        cell->detailTextLabel()->setText(row.value);
    } else {
        // The title stands small at the left, the value after it.
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Value2);
        // In these rows the title goes into the detail label and the value into the text label,
        // the reverse of the group row above. Code that changes a shown value has to know which
        // kind of row it holds.
        cell->detailTextLabel()->setText(row.key);
        // The scheme's header colour is meant for the denim background; on a white row it would fade.
        cell->detailTextLabel()->setStyleSheet(QStringLiteral("color: rgb(64,104,156);"));
        cell->textLabel()->setText(row.value);
    }
    cell->setObjectName(row.id.isEmpty() ? QStringLiteral("cardRow") : QStringLiteral("cardRow_") + row.id);
    cell->setBackgroundColor(Qt::white);
    cell->setAccessibleName(row.key + u' ' + row.value);
    cell->setAccessory(row.disclosure ? platform::ui::CellAccessory::DisclosureIndicator
                                      : platform::ui::CellAccessory::None);
    // The id "phone" alone makes a row answer to a tap, even with both flags false, as
    // didSelectRow() goes by the id too.
    const bool active = row.disclosure || row.selectable || row.id == QLatin1String("phone");
    cell->setSelectionStyle(active ? platform::ui::SelectionStyle::Highlight
                                   : platform::ui::SelectionStyle::None);
    return cell;
}

void ProfileInfoViewController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    // Done first, so the row doesn't stay lit behind the dialler, the picker or the micropost
    // view.
    table.deselectRow(index, true);
    const Section kind = sections().value(index.section, Section::Buttons);
    if (kind == Section::Micropost) {
        startMicropostAnswer();
        return;
    }
    if (kind != Section::Info) {
        return;
    }
    const Row row = infoData_.value(index.row);
    if (row.id == QLatin1String("phone")) {
        // A peer's text: only its digits reach the dialler.
        const QString number = dialableNumber(row.value);
        if (!number.isEmpty()) {
            QDesktopServices::openUrl(QUrl(QStringLiteral("tel:") + number));
        }
    } else if (row.id == QLatin1String("group")) {
        openGroupPicker();
    }
}

// ---- Group picker ---------------------------------------------------------------------------------------

void ProfileInfoViewController::openGroupPicker() {
    // Success also means groupCell_ is set, so it can be used without another test.
    if (prepareGroupPicker()) {
        groupCell_->becomeFirstResponder();
    }
}

bool ProfileInfoViewController::eventFilter(QObject* watched, QEvent* event) {
    // The row's picker also opens when the keyboard's focus reaches the row: it shows the groups then too.
    if (event->type() == QEvent::FocusIn && groupCell_ && watched == groupCell_) {
        prepareGroupPicker();
    }
    // The event is passed on, since the row itself still has to get its focus.
    return uikit::BaseViewController::eventFilter(watched, event);
}

bool ProfileInfoViewController::prepareGroupPicker() {
    if (!buddy_ || !buddy_->profile() || !buddy_->profile()->buddyList() || !groupCell_) {
        return false;
    }
    // Opening may prepare the picker twice, by the tap and by the focus, so the earlier observer
    // goes first and only one is left. The picker is the registered observer, not the card:
    // removing it here leaves the card's own list observer, which runs reload(), in place.
    platform::NotificationCenter::instance().removeObserver(picker_, kBuddyListChangedNotification);
    // A changed list may have other groups or another order than the wheel shows, so the picker
    // closes instead of letting a stale row number be chosen.
    platform::NotificationCenter::instance().observe(
        kBuddyListChangedNotification, picker_, [this](const platform::Notification&) { hideGroupPicker(); });
    const QList<GroupPtr> groups = buddy_->profile()->buddyList()->userGroupList();
    QListWidget* list = picker_->pickerView();
    // Clearing and filling the list would send currentRowChanged and write a passing group name
    // into the row.
    const QSignalBlocker block(list);
    list->clear();
    for (const GroupPtr& group : groups) {
        // A null group still gets a blank item, because onPickerDone() uses the wheel's row as an
        // index into the group list.
        list->addItem(group ? group->displayName() : QString());
    }
    const GroupPtr current = ProfilesManager::exists() && ProfilesManager::shared()->compositeList()
                                 ? ProfilesManager::shared()->compositeList()->groupForBuddy(buddy_.get())
                                 : nullptr;
    // indexOf() gives -1 when the contact's group isn't among the user's groups. The wheel then
    // stands on the first group, and Done without turning it moves the contact there.
    const int at = int(groups.indexOf(current));
    list->setCurrentRow(at >= 0 ? at : 0);
    // The row stays in sight above the picker, once the picker stands in its slot.
    QTimer::singleShot(0, this, [this] {
        const platform::ui::Window* window = platform::ui::Window::instance();
        const int section = int(sections().indexOf(Section::Info));
        for (int row = 0; window && table_ && section >= 0 && row < infoData_.size(); ++row) {
            // The row is looked for by id, since its number depends on how many other fields the
            // contact has filled in.
            if (infoData_.at(row).id == QLatin1String("group") && window->bottomSlot()->isShown()) {
                slideUpTableView(table_, window->bottomSlot()->frame().height(), {section, row});
            }
        }
    });
    return true;
}

void ProfileInfoViewController::onPickerDone() {
    if (!buddy_ || !buddy_->profile() || !buddy_->profile()->buddyList()) {
        hideGroupPicker();
        return;
    }
    const QList<GroupPtr> groups = buddy_->profile()->buddyList()->userGroupList();
    const int row = picker_->pickerView()->currentRow();
    // No current row, or a group list that has become shorter, gives null, and nothing is moved.
    const GroupPtr chosen = row >= 0 && row < groups.size() ? groups.at(row) : nullptr;
    const GroupPtr current = ProfilesManager::shared()->compositeList()
                                 ? ProfilesManager::shared()->compositeList()->groupForBuddy(buddy_.get())
                                 : nullptr;
    // Choosing the present group again sends no request.
    if (chosen && chosen != current) {
        // The move is offered by the two concrete account classes, hence the casts; an account of
        // any other kind leaves the contact where it is.
        if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(buddy_->profile().get())) {
            kvim->moveContact(buddy_.get(), chosen.get());
        } else if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(buddy_->profile().get())) {
            uvo->moveContact(buddy_.get(), chosen.get());
        }
    }
    hideGroupPicker();
}

void ProfileInfoViewController::onPickerCancel() {
    hideGroupPicker();
    // The row shows the contact's group again, not the one the wheel was turned to.
    if (groupCell_) {
        groupCell_->detailTextLabel()->setText(groupRow().value);
    }
}

void ProfileInfoViewController::hideGroupPicker() {
    // Done, Cancel and a list change all end here. The observer goes first, so that list changes
    // that follow, such as one from the move itself, don't come back to a closed picker.
    platform::NotificationCenter::instance().removeObserver(picker_, kBuddyListChangedNotification);
    if (groupCell_) {
        groupCell_->resignFirstResponder();
    }
}

// ---- Actions --------------------------------------------------------------------------------------------

void ProfileInfoViewController::doAdd() {
    if (!buddy_) {
        return;
    }
    // The dialog is shown again on every tap: a cancelled one leaves the button working.
    if (!add_) {
        add_ = new AddContactController(this);
    }
    add_->setBuddy(buddy_);
    add_->show();
}

void ProfileInfoViewController::doCall() {
    if (buddy_ && hooks().call) {
        hooks().call(buddy_);
    }
}

// Opens the chat in one of two ways. For a listed contact the card gives up its place in the stack
// to the chat. For anyone else it asks the account to create a temporary contact and stays open,
// with waitingForChat_ telling onContactCreated() that the answer was asked for.
void ProfileInfoViewController::doType() {
    if (!buddy_ || !navigationStack()) {
        return;
    }
    const BuddyPtr listed = listedBuddy(*buddy_);
    if (listed) {
        platform::ui::NavigationStack* stack = navigationStack();
        // The stack is changed in one step, without the card and with the chat on top, so going
        // back from the chat leads to the screen before the card. If the factory gives no chat,
        // the card still leaves.
        QList<platform::ui::Screen*> screens = stack->screens();
        screens.removeAll(this);
        // From a chat the card just goes, uncovering the chat it came from.
        if (!calledFromChat_ && hooks().chat) {
            if (platform::ui::Screen* chat = hooks().chat(listed)) {
                screens.append(chat);
            }
        }
        stack->setScreens(screens, true);
        // Taken out of the stack, the card destroys itself. This is still running inside the
        // signal of a button on the card, so the deletion has to wait for the event loop.
        deleteLater();
        return;
    }
    if (buddy_->profile()) {
        // Set before the request, because a notification sent during the call would otherwise find
        // the flag unset and be ignored.
        waitingForChat_ = true;
        buddy_->profile()->createTemporaryContact(buddy_->uid());
    }
}

void ProfileInfoViewController::onContactCreated(const QVariantMap& info) {
    // Ignores contacts created without a tap on this card's chat button; only the KVIM card goes
    // on from here.
    if (!waitingForChat_ || !kvimCard_ || !buddy_) {
        return;
    }
    const AccountPtr account = info.value(QStringLiteral("profile")).value<AccountPtr>();
    // Account and uid must both match, as a contact created for another person is announced by the
    // same notification.
    if (!account || account != buddy_->profile() ||
        info.value(QStringLiteral("uid")).toString() != buddy_->uid()) {
        return;
    }
    // Cleared before the chat opens, so a second notification for the same contact doesn't push a
    // second chat.
    waitingForChat_ = false;
    const BuddyPtr created = info.value(QStringLiteral("buddy")).value<BuddyPtr>();
    if (created && hooks().chat && navigationStack()) {
        if (platform::ui::Screen* chat = hooks().chat(created)) {
            // Unlike in doType(), the card stays in the stack below the chat, and going back
            // returns to it.
            navigationStack()->push(chat, true);
        }
    }
}

void ProfileInfoViewController::openZelvoPage() {
    // The kind of card isn't enough: a KVIM card may also show an interop contact of a UVO
    // account. The cast below drops whatever doesn't belong to a KVIM account.
    if (!kvimCard_ || !buddy_ || !buddy_->isKVIM()) {
        return;
    }
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(buddy_->profile().get())) {
        // The qualified name is needed: inside the class, the plain name finds the member
        // function, which hides the free one.
        profiles::openZelvoPage(kvim, buddy_->uid(), this);
    }
}

// ---- Micropost answer -----------------------------------------------------------------------------------

void ProfileInfoViewController::startMicropostAnswer() {
    if (!buddy_ || buddy_->micropost().isEmpty()) {
        return;
    }
    const std::optional<KVMessage> post = newestMicropost(buddy_->pid());
    // The text comes from the contact and the time from the stored chat, so a post that isn't
    // found there is still shown, with an invalid time.
    lastPostTime_ = post ? post->time : QDateTime();
    auto* view = new uikit::KVModalTextViewController;
    view->setObjectName(QStringLiteral("cardMicropostView"));
    view->setDoneButtonTitle(loc(QStringLiteral("_micropost_answer_to_comment")), 0);
    view->setCancelButtonTitle(loc(QStringLiteral("_micropost_close")));
    view->setIcon(uikit::Artwork::image(QStringLiteral("micropost_zelvo_icon"), devicePixelRatioF()));
    view->setMaxLength(kMicropostLength);
    view->setText(buddy_->micropost());
    view->setTime(lastPostTime_.toLocalTime());
    // The callback belongs to the card, not to the view, so it holds a guarded pointer in case the
    // view is gone first.
    QPointer<uikit::KVModalTextViewController> guard(view);
    connect(view, &uikit::KVModalTextInputController::doneWithText, this, [this, guard](const QString&) {
        if (guard) {
            guard->dismiss();
        }
        // The wait of half a second keeps the editor from opening while the first view is still
        // closing. With the card as context, a card destroyed meanwhile opens no editor.
        QTimer::singleShot(kAnswerDelayMs, this, [this] {
            auto* editor = new KVModalMicropostController;
            editor->setObjectName(QStringLiteral("cardMicropostAnswer"));
            editor->setDoneButtonTitle(loc(QStringLiteral("_micropost_answer_to_comment")), 1);
            editor->setCancelButtonTitle(loc(QStringLiteral("_profile_micropost_cancel")));
            editor->setMaxLength(kMicropostLength);
            editor->setTag(1);
            editor->setIcon(
                uikit::Artwork::image(QStringLiteral("micropost_comment_sent"), devicePixelRatioF()));
            connect(editor, &uikit::KVModalTextInputController::doneWithText, this,
                    [this](const QString& text) { sendMicropostAnswer(text); });
            // Remembered because sendMicropostAnswer() reads the option from the editor and is the
            // one to dismiss it, after a successful hand-over only.
            editor_ = editor;
            editor->present();
        });
    });
    view->presentAt(uikit::KVModalBaseViewController::Position::Centre);
}

void ProfileInfoViewController::sendMicropostAnswer(const QString& text) {
    if (text.trimmed().isEmpty() || !editor_) {
        return; // nothing is sent and the editor stays open
    }
    auto* editor = qobject_cast<KVModalMicropostController*>(editor_.data());
    auto* kvim = buddy_ ? dynamic_cast<OBJCMMP_Profile*>(buddy_->profile().get()) : nullptr;
    // Looked up again rather than kept from the first view, so the reply goes to the post that is
    // newest in the store at the time of sending.
    const std::optional<KVMessage> post = buddy_ ? newestMicropost(buddy_->pid()) : std::nullopt;
    if (!kvim || !post || !post->micropost) {
        // Without the post there is nothing to answer to: say so and keep what was typed.
        platform::ui::AlertView::showMessage(loc(QStringLiteral("_micropost_answer_failed_message")),
                                             loc(QStringLiteral("_micropost_answer_failed_title")),
                                             loc(QStringLiteral("OK")));
        return;
    }
    kvim->sendMicropostReplyWithText(text, post->micropost->postId1, post->micropost->postId2,
                                     editor &&
                                         editor->optionBoolForKey(KVModalMicropostController::kAsStatusKey));
    editor_->dismiss();
}

// ---- KVIM card ------------------------------------------------------------------------------------------

KVIMProfileViewController::KVIMProfileViewController(const BuddyPtr& buddy)
    : ProfileInfoViewController(buddy, true) {
    setObjectName(QStringLiteral("contactCard"));
}

QList<ProfileInfoViewController::Section> KVIMProfileViewController::sections() const {
    // The order here is the order on the screen; the base class turns every section number into
    // its kind through this list.
    return {Section::Micropost, Section::Status, Section::Buttons, Section::Info};
}

QList<ProfileInfoViewController::Row> KVIMProfileViewController::buildInfoData() const {
    QList<Row> rows;
    if (!buddy_) {
        return rows;
    }
    const QVariantMap card = buddy_->buddyProfile();
    if (buddy_->phoneContact()) {
        // A phone contact's uid is its first number followed by "@phone".
        const QString uid = buddy_->uid().trimmed();
        // "555@phone" gives "555"; a uid without the sign is taken whole.
        const QString number = uid.section(u'@', 0, 0);
        if (!number.isEmpty()) {
            rows.append({loc(QStringLiteral("_anketa_phone")), number, QStringLiteral("phone"), true, false});
        }
    } else {
        const QString nick = trimmedText(card, "nickname");
        addRow(rows, QStringLiteral("_anketa_nickname"),
               nick.isEmpty() ? trimmedText(card, "username") : nick);
    }
    addRow(rows, QStringLiteral("_anketa_firstname"), trimmedText(card, "firstname"));
    addRow(rows, QStringLiteral("_anketa_lastname"), trimmedText(card, "lastname"));
    addRow(rows, QStringLiteral("_anketa_gender"), trimmedText(card, "gender"));
    // Counts only the phones that are shown. With a blank entry and two numbers, the first number
    // gets the basic title and the second the phone title with 1, so the blank leaves no gap.
    int listed = 0;
    for (const QVariant& entry : card.value(QStringLiteral("phones")).toList()) {
        const QString phone = entry.toMap().value(QStringLiteral("phone")).toString().trimmed();
        if (phone.isEmpty()) {
            continue;
        }
        const QString title =
            listed == 0 ? loc(QStringLiteral("_anketa_basic_phone"))
                        : QStringLiteral("%1 %2").arg(loc(QStringLiteral("_anketa_phone"))).arg(listed);
        rows.append({title, phone, QStringLiteral("phone"), false, false});
        ++listed;
    }
    QString own;
    {
        IMContactHandle handle = buddy_->cim();
        // The access lasts until the closing brace, so the text is copied out and taken apart
        // after it has ended. A contact that can't be reached this way leaves own empty, and the
        // loop below adds nothing.
        IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
        if (c) {
            own = c->phones();
        }
    }
    int position = 0;
    // "123, ,+456" gives two rows, numbered 1 and 2: "+123", and "+456" as it stands because it is
    // not all digits. Empty pieces use up no number.
    for (const QString& piece : own.split(u',')) {
        const QString number = piece.trimmed();
        if (number.isEmpty()) {
            continue;
        }
        // "Номер 1", "Номер 2": the word before its count, as Russian has it. The list keeps numbers in
        // the international form without the "+" (an SMS goes to "+" and the number), shown with it as
        // the questionnaire's numbers are.
        const bool digits = std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); });
        rows.append({QStringLiteral("%1 %2").arg(loc(QStringLiteral("_modify_phone"))).arg(++position),
                     digits ? QStringLiteral("+") + number : number, QStringLiteral("phone"), false, false});
    }
    // A KVIM uid doubles as the mail address, except for a phone contact, whose uid was already
    // shown above as a number.
    if (!buddy_->phoneContact()) {
        addRow(rows, QStringLiteral("_anketa_email"), buddy_->uid());
    }
    const Row group = groupRow();
    if (!group.key.isEmpty()) {
        rows.append(group);
    }
    return rows;
}

// ---- UVO card -------------------------------------------------------------------------------------------

UVOProfileViewController::UVOProfileViewController(const BuddyPtr& buddy)
    : ProfileInfoViewController(buddy, false) {
    setObjectName(QStringLiteral("contactCard"));
}

QList<ProfileInfoViewController::Section> UVOProfileViewController::sections() const {
    // Without a Micropost section, a tap on this card can't reach startMicropostAnswer().
    return {Section::Status, Section::Buttons, Section::Info};
}

void UVOProfileViewController::updateCover() {
    if (!coverTitle() || !buddy_) {
        return;
    }
    const QVariantMap card = buddy_->buddyProfile();
    QString name = coverName();
    // The name is looked for in the order first and last name, friendly name, display name.
    if (name.isEmpty()) {
        name = trimmedText(card, "friendlyName");
    }
    if (name.isEmpty()) {
        name = buddy_->displayName();
    }
    std::optional<QDate> birth = parseBirthDate(trimmedText(card, "birthday"));
    if (!birth) {
        // The birthday may come as text or as seconds since the epoch; the seconds are used only
        // if the text can't be read. A missing value reads as 0 and counts as no birthday.
        const qint64 seconds = card.value(QStringLiteral("birthdate")).toLongLong();
        if (seconds > 0) {
            // Read as UTC, so the day doesn't shift with the device's time zone: 86400 is the
            // second day of the epoch everywhere.
            birth = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date();
        }
    }
    // The conversion comes after the choice, so the name goes through it once, whichever source it
    // was taken from.
    coverTitle()->setName(win1250(name), win1250(coverCity()), birth.value_or(QDate()));
}

QList<ProfileInfoViewController::Row> UVOProfileViewController::buildInfoData() const {
    QList<Row> rows;
    if (!buddy_) {
        return rows;
    }
    const QVariantMap card = buddy_->buddyProfile();
    if (buddy_->phoneContact()) {
        // Here the whole uid is the number; there is no suffix to cut off as on the KVIM card.
        const QString uid = buddy_->uid().trimmed();
        if (!uid.isEmpty()) {
            rows.append({loc(QStringLiteral("_anketa_phone")), uid, QStringLiteral("phone"), true, false});
        }
    } else {
        QString nick = trimmedText(card, "friendlyName");
        if (nick.isEmpty()) {
            nick = trimmedText(card, "nickname");
        }
        if (nick.isEmpty()) {
            nick = trimmedText(card, "username");
        }
        addRow(rows, QStringLiteral("_anketa_nickname"), win1250(nick));
    }
    QString uin = buddy_->uid();
    uin.remove(QStringLiteral("@uin.uvo"));
    addRow(rows, QStringLiteral("_anketa_uin"), uin);
    addRow(rows, QStringLiteral("_anketa_firstname"), win1250(trimmedText(card, "firstname")));
    addRow(rows, QStringLiteral("_anketa_lastname"), win1250(trimmedText(card, "lastname")));
    addRow(rows, QStringLiteral("_anketa_gender"), win1250(trimmedText(card, "gender")));
    if (buddy_->isVAV()) {
        // Filled inside the block below and used after it, so no rows are built while the contact
        // is held. If the access fails they stay empty, and neither the loop nor addRow() makes a
        // row of them.
        QString anketa, sms, phone, work;
        {
            IMContactHandle handle = buddy_->cim();
            IMContactHandle::SafeAccessAs<IWIMContact> c(&handle);
            if (c) {
                anketa = c->anketaPhones();
                sms = c->smsNumber();
                phone = c->phoneNumber();
                work = c->workNumber();
            }
        }
        if (!anketa.isEmpty()) {
            for (const QString& piece : anketa.split(u',')) {
                if (!piece.trimmed().isEmpty()) {
                    // These rows have no id, so they are for reading only; the three numbers below
                    // carry "phone" and can be dialled.
                    rows.append(
                        {loc(QStringLiteral("_anketa_phone")), piece.trimmed(), QString(), false, false});
                }
            }
        }
        addRow(rows, QStringLiteral("_vav_sms_number"), sms, QStringLiteral("phone"));
        addRow(rows, QStringLiteral("_vav_phone_number"), phone, QStringLiteral("phone"));
        addRow(rows, QStringLiteral("_vav_work_number"), work, QStringLiteral("phone"));
        addRow(rows, QStringLiteral("_anketa_city"), buddy_->city());
    }
    const Row group = groupRow();
    if (!group.key.isEmpty()) {
        rows.append(group);
    }
    return rows;
}

} // namespace profiles
