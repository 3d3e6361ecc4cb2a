/*
 * Shows people found by a directory search as table rows, each with a button that adds the person,
 * and provides the text checks, result merging and account lookup for such a search. The table
 * object is data source and delegate at once and keeps the list, the one widened row and the uids
 * already added; cells are redrawn from that state, so it changes before a reload. Adding and
 * opening a person are both asynchronous: a tap starts the request, and a notification later marks
 * the row or pushes the next screen. The table must be attached before its list can appear.
 */
#include "Classes/profiles/search/foundpeople.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/profiles/card/contactcard.h"
#include "Classes/profiles/search/addcontactcontroller.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/screen.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace profiles {

// Accepts ASCII digits only, so digits of other scripts fail, as does empty text. No text passes
// more than one of the three checks here: an email needs an @ and a dot, and a login starts with a
// letter and has no @.
bool isUin(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

bool isEmail(const QString& text) {
    const qsizetype at = text.lastIndexOf(u'@');
    const qsizetype dot = text.lastIndexOf(u'.');
    return !text.isEmpty() && at >= 1 && dot >= 1 && at <= dot;
}

bool isLogin(const QString& text) {
    const auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (text.isEmpty() || !letter(text.front())) {
        return false;
    }
    // The first character is already known to be a letter, so digits, dots, underscores and
    // hyphens can only follow it: "a1-b" passes, "1ab" does not.
    return std::all_of(text.begin(), text.end(), [&](QChar c) {
        return letter(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    });
}

// KVIM results come first and keep their order; UVO results follow. Null entries are dropped from
// both lists.
QList<BuddyPtr> mergeSearchResults(const QList<BuddyPtr>& kvim, const QList<BuddyPtr>& uvo) {
    QList<BuddyPtr> out;
    QSet<QString> uids;
    for (const BuddyPtr& b : kvim) {
        if (b) {
            out << b;
            uids.insert(b->uid());
        }
    }
    // A member that the KVIM account knows as a gateway contact is shown once, as the KVIM result.
    for (const BuddyPtr& b : uvo) {
        if (!b) {
            continue;
        }
        const QString uid = b->uid();
        if (uids.contains(uid) || uids.contains(uid + QStringLiteral("@uin.uvo"))) {
            continue;
        }
        out << b;
        uids.insert(uid);
    }
    return out;
}

// Returns the first connected account of the service in the manager's list order, or null. The
// manager's existence is checked first, so this also works when there is none.
AccountPtr connectedAccount(const QString& service) {
    if (!ProfilesManager::exists()) {
        return nullptr;
    }
    for (const AccountPtr& account : ProfilesManager::shared()->profilesList()) {
        if (account && account->service() == service && account->isConnected()) {
            return account;
        }
    }
    return nullptr;
}

// ---- Row ------------------------------------------------------------------------------------------------

namespace {
constexpr int kCompactWidth = 30;
constexpr int kWideWidth = 96;
constexpr int kButtonHeight = 30;
} // namespace

KVAddContactCell::KVAddContactCell(const QString& reuseIdentifier) : KVContactCell(reuseIdentifier) {
    setCompactness(0);
    button_ = new QPushButton(contentView());
    button_->setObjectName(QStringLiteral("addContactButton"));
    button_->setFocusPolicy(Qt::TabFocus);
    button_->setCursor(Qt::PointingHandCursor);
    // The signal carries the cell and no row number, because a reused cell stands for different
    // rows over time.
    connect(button_, &QPushButton::clicked, this, [this] { Q_EMIT actionButtonInvoked(this); });
    setButtonState(ButtonState::Compact, {});
}

// Sets everything that depends on the state in one go, so a reused cell keeps nothing from its
// former row. An added person's button is disabled and can't emit another tap.
void KVAddContactCell::setButtonState(ButtonState state, const QString& addTitle) {
    state_ = state;
    const qreal scale = devicePixelRatioF();
    const QString plus =
        state == ButtonState::Added ? QStringLiteral("check_icon") : QStringLiteral("plus_button_icon");
    button_->setIcon(QIcon(QPixmap::fromImage(uikit::Artwork::image(plus, scale))));
    button_->setIconSize(uikit::Artwork::pointSize(plus));
    button_->setEnabled(state != ButtonState::Added);
    button_->setText(state == ButtonState::Widened ? addTitle : QString());
    // Only the widened button has visible text, so the accessible name tells a screen reader what
    // the icon alone means.
    button_->setAccessibleName(state == ButtonState::Added ? uikit::loc(QStringLiteral("_search_added"))
                                                           : uikit::loc(QStringLiteral("_search_add")));
    // The widened button reads "Add" left of its plus.
    button_->setLayoutDirection(state == ButtonState::Widened ? Qt::RightToLeft : Qt::LeftToRight);
    button_->setStyleSheet(
        state == ButtonState::Added
            ? QStringLiteral("QPushButton { border: none; background: transparent; }")
            : QStringLiteral(
                  "QPushButton { border: 1px solid rgb(76,150,40); border-radius: 6px; color: white;"
                  " font-size: 13px; padding: 0 5px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                  " stop:0 rgb(130,200,80), stop:1 rgb(84,160,45)); }"
                  "QPushButton:pressed { background: rgb(70,135,35); }"
                  "QPushButton:focus { border: 2px solid rgb(40,90,160); }"));
    button_->resize(state == ButtonState::Widened ? kWideWidth : kCompactWidth, kButtonHeight);
    // The width has just changed, so the labels must be fitted to the button again.
    layoutContent();
}

void KVAddContactCell::layoutContent() {
    KVContactCell::layoutContent();
    const int W = contentView()->width();
    const int H = contentView()->height();
    const int x = std::max(0, W - button_->width() - 6);
    button_->setGeometry(x, (H - 26) / 2, button_->width(), kButtonHeight);
    // Cuts labels that would run under the button. In a 320 wide cell the compact button starts at
    // 320 - 30 - 6 = 284, so a long label at x 60 becomes 220 wide, leaving a gap of 4; with the
    // widened button at 218 it becomes 154. Labels are only shortened here, so the base layout has
    // to run first.
    for (QLabel* label : {boldLabel(), regularLabel(), additionalLabel()}) {
        if (label->geometry().right() >= x) {
            label->resize(std::max(0, x - label->x() - 4), label->height());
        }
    }
    button_->raise();
}

// ---- Table ----------------------------------------------------------------------------------------------

FoundPeopleTable::FoundPeopleTable(platform::ui::Screen* screen, Opens opens, const QString& addTitleKey)
    : QObject(screen), screen_(screen), opens_(opens), addTitleKey_(addTitleKey) {
    // The screen is this object's parent and so deletes it. The observers capture this and stay
    // registered until the destructor removes them.
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    // Observed from the start: an answer that comes while a card covers the screen still counts.
    center.observe(kNotifyBuddyAdded, this,
                   [this](const platform::Notification& n) { onBuddyAdded(n.userInfo); });
    center.observe(kMPLContactCreatedNotification, this,
                   [this](const platform::Notification& n) { onContactCreated(n.userInfo); });
    center.observe(kNewAvatarNotification, this, [this](const platform::Notification& n) {
        onAvatar(n.userInfo.value(QStringLiteral("key")).toString());
    });
}

FoundPeopleTable::~FoundPeopleTable() {
    platform::NotificationCenter::instance().removeObserver(this);
}

void FoundPeopleTable::attach(platform::ui::TableView* table) {
    table_ = table;
    table->setDataSource(this);
    table->setDelegate(this);
}

// The widened row is a position in the old list and means nothing in the new one, so it is reset.
// The added uids are kept, so a person added earlier still shows the tick when a later search
// finds them again.
void FoundPeopleTable::setBuddies(const QList<BuddyPtr>& buddies) {
    buddies_ = buddies;
    widened_.reset();
    if (table_) {
        table_->reloadData();
    }
}

int FoundPeopleTable::numberOfRows(platform::ui::TableView&, int section) const {
    return section == 0 ? int(buddies_.size()) : 0;
}

int FoundPeopleTable::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return KVContactCell::heightForCompactness(0);
}

// Without details the line is just the uid. With them, empty parts are left out so no stray commas
// appear: gender "Male", age "25", no zodiac, place "Moscow" and country "RU" give "M, 25, Moscow,
// RU".
QString FoundPeopleTable::detailLine(const Buddy& buddy) const {
    if (!details_) {
        return buddy.uid();
    }
    QStringList parts;
    const QString gender = buddy.gender();
    if (!gender.isEmpty()) {
        parts << gender.left(1);
    }
    // The plain age string wins; the date-based one is used only when it is empty. The zodiac
    // below follows the same order.
    const QString age = buddy.ageString().isEmpty() ? buddy.ageLabelWithDate() : buddy.ageString();
    if (!age.isEmpty()) {
        parts << age;
    }
    const QString zodiac = buddy.zodiac().isEmpty() ? buddy.zodiacWithDate() : buddy.zodiac();
    if (!zodiac.isEmpty()) {
        parts << zodiac;
    }
    QString place = buddy.buddyProfile().value(QStringLiteral("location")).toString().trimmed();
    if (place.isEmpty()) {
        place = buddy.city();
    }
    if (!place.isEmpty()) {
        parts << uikit::Utils::convertStringFromWin1250(place, QStringLiteral("ru_RU"));
    }
    // The directory names the country by its code; the row names it in Russian.
    if (const QString country = buddy.country(); !country.isEmpty() && !place.contains(country)) {
        // Reached only when the place doesn't already contain the country text, so "Moscow, RU"
        // isn't followed by a second "RU".
        parts << country;
    }
    return parts.join(QStringLiteral(", "));
}

platform::ui::TableCell* FoundPeopleTable::cellForRow(platform::ui::TableView& table,
                                                      platform::ui::IndexPath index) {
    auto* cell = qobject_cast<KVAddContactCell*>(table.dequeueReusableCell(QStringLiteral("SearchCell")));
    if (!cell) {
        cell = new KVAddContactCell;
        // Connected only when the cell is created. Connecting on every reuse would make one tap
        // count several times, and a double count would widen the button and open the add step at
        // once.
        connect(cell, &KVAddContactCell::actionButtonInvoked, this, [this](KVAddContactCell* c) {
            if (table_) {
                // The row is looked up at the time of the tap, since the cell may have moved to
                // another row since it was filled.
                if (const std::optional<platform::ui::IndexPath> at = table_->indexPathForCell(c)) {
                    actionButtonInvokedInRow(at->row);
                }
            }
        });
    }
    // value() gives null for a row outside the list, so a stale index yields an unfilled cell
    // instead of an out-of-range access.
    const BuddyPtr buddy = buddies_.value(index.row);
    if (!buddy) {
        return cell;
    }
    cell->setRelatedBuddy(buddy);
    cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
    const QImage picture = KVUserpicsController::shared()->userpicForBuddyPID(
        buddy->pid(), KVUserpicsController::userpicSizeSmall(), true, true);
    cell->mainImage()->setOpaqueImage(picture);
    cell->mainImage()->setTransparentImage(picture);
    const Buddy::PresentationName name = buddy->getPresentationName();
    // Names are written by other people. Plain text stops QLabel from detecting markup in them and
    // rendering it.
    cell->boldLabel()->setTextFormat(Qt::PlainText);
    cell->regularLabel()->setTextFormat(Qt::PlainText);
    // First and last name sit in two labels, so the space between them belongs to the first one,
    // and only when a last name follows.
    cell->boldLabel()->setText(name.last.isEmpty() ? name.first : name.first + QLatin1Char(' '));
    cell->regularLabel()->setText(name.last);
    cell->additionalLabel()->setText(detailLine(*buddy));
    cell->setAccessibleName(name.full);
    // Added wins over widened, so a row whose add succeeds while its button is wide turns into the
    // tick. An empty widened_ equals no row.
    const KVAddContactCell::ButtonState state =
        added_.contains(buddy->uid()) ? KVAddContactCell::ButtonState::Added
        : widened_ == index.row       ? KVAddContactCell::ButtonState::Widened
                                      : KVAddContactCell::ButtonState::Compact;
    cell->setButtonState(state, uikit::loc(addTitleKey_));
    return cell;
}

// Adding takes two taps: the first widens the button, the second on the same row opens the add
// step. onAddTap is told which of the two it was.
void FoundPeopleTable::actionButtonInvokedInRow(int row) {
    const BuddyPtr buddy = buddies_.value(row);
    if (!buddy) {
        return;
    }
    if (widened_ == row) {
        // Created on the first real add and then reused, with the buddy replaced each time.
        if (!add_) {
            add_ = new AddContactController(this);
        }
        add_->setBuddy(buddy);
        add_->show();
        if (onAddTap) {
            onAddTap(2);
        }
        return;
    }
    // The tapped row and the one widened before are redrawn together, so at most one stays wide.
    // With row 2 wide, a tap on row 5 reloads 5 and 2.
    QList<platform::ui::IndexPath> rows{{0, row}};
    if (widened_ && *widened_ < buddies_.size()) {
        rows << platform::ui::IndexPath{0, *widened_};
    }
    // Must be set before the reload, because cellForRow reads it to choose each button's state.
    widened_ = row;
    if (table_) {
        table_->reloadRows(rows, platform::ui::RowAnimation::None);
    }
    if (onAddTap) {
        onAddTap(1);
    }
}

void FoundPeopleTable::collapse() {
    if (!widened_) {
        return;
    }
    // The row is copied before the reset, and the reset precedes the reload, so the cell is
    // redrawn compact.
    const int row = *widened_;
    widened_.reset();
    if (table_ && row < buddies_.size()) {
        table_->reloadRows({{0, row}}, platform::ui::RowAnimation::None);
    }
}

void FoundPeopleTable::didScroll(platform::ui::TableView&) {
    collapse();
}

void FoundPeopleTable::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    openRow(index.row);
}

// Only asks the account for a temporary contact; onContactCreated opens the screen when the answer
// comes. Opening another row meanwhile replaces the awaited person, so the earlier answer is
// ignored.
void FoundPeopleTable::openRow(int row) {
    const BuddyPtr buddy = buddies_.value(row);
    const AccountPtr account = buddy ? buddy->profile() : nullptr;
    if (!account || !account->cpp_profile()) {
        return;
    }
    // Stored before the request, so an answer delivered during the call itself would still match.
    selectedUid_ = buddy->uid();
    selectedProfile_ = account;
    account->cpp_profile()->createTemporaryContact(selectedUid_);
}

void FoundPeopleTable::onContactCreated(const QVariantMap& info) {
    const AccountPtr selected = selectedProfile_.lock();
    const AccountPtr account = info.value(QStringLiteral("profile")).value<AccountPtr>();
    // Both account and uid must match, since the notification reaches this table for other
    // contacts too. If the selected account is gone, lock() gives null and nothing opens.
    if (selectedUid_.isEmpty() || !selected || account != selected ||
        info.value(QStringLiteral("uid")).toString() != selectedUid_) {
        return;
    }
    // Used once: a later announcement of the same person opens nothing.
    selectedUid_.clear();
    selectedProfile_.reset();
    const BuddyPtr buddy = info.value(QStringLiteral("buddy")).value<BuddyPtr>();
    if (!buddy || !screen_ || !screen_->navigationStack()) {
        return;
    }
    // The search result may carry profile data the new contact lacks, so it is copied over before
    // the screen is built. It is skipped when both are the same object or the result's profile is
    // empty.
    for (const BuddyPtr& result : buddies_) {
        if (result && result != buddy && result->pid() == buddy->pid() && !result->buddyProfile().isEmpty()) {
            buddy->updateProfile(result->buddyProfile());
            break;
        }
    }
    platform::ui::Screen* next = opens_ == Opens::Card
                                     ? ProfileInfoViewController::viewControllerForBuddy(buddy)
                                     : ProfileInfoViewController::chatScreenFor(buddy);
    if (next) {
        screen_->navigationStack()->push(next, true);
    }
}

void FoundPeopleTable::onBuddyAdded(const QVariantMap& info) {
    // Only status 0 counts as added; any other answer leaves the button as it was, so the person
    // can be tried again.
    if (info.value(QStringLiteral("status")).toInt() != 0) {
        return;
    }
    const BuddyPtr buddy = info.value(QStringLiteral("buddy")).value<BuddyPtr>();
    const QString uid = buddy ? buddy->uid() : info.value(QStringLiteral("uid")).toString();
    if (uid.isEmpty()) {
        return;
    }
    // Remembered even if no current row has this uid, and before the reload, which reads the set
    // to draw the tick.
    added_.insert(uid);
    for (int row = 0; row < buddies_.size(); ++row) {
        if (buddies_.at(row) && buddies_.at(row)->uid() == uid && table_) {
            table_->reloadRows({{0, row}});
        }
    }
}

void FoundPeopleTable::onAvatar(const QString& key) {
    if (!table_ || key.isEmpty()) {
        return;
    }
    // Visible rows are enough: other rows fetch the picture in cellForRow when they scroll in. The
    // key is matched by its ending, the person's pid, and the search stops at the first match.
    for (const platform::ui::IndexPath& index : table_->indexPathsForVisibleRows()) {
        const BuddyPtr buddy = buddies_.value(index.row);
        if (buddy && key.endsWith(buddy->pid())) {
            // The picture changes in place: a reloaded row would fade over its add button and take a
            // tap on it for a tap on the row.
            if (auto* cell = qobject_cast<KVAddContactCell*>(table_->cellForRow(index))) {
                const QImage picture = KVUserpicsController::shared()->userpicForBuddyPID(
                    buddy->pid(), KVUserpicsController::userpicSizeSmall(), true, true);
                cell->mainImage()->setOpaqueImage(picture);
                cell->mainImage()->setTransparentImage(picture);
            } else {
                table_->reloadRows({index}, platform::ui::RowAnimation::None);
            }
            return;
        }
    }
}

bool FoundPeopleTable::canEditRow(platform::ui::TableView&, platform::ui::IndexPath) const {
    // Setting onDelete is what turns on row deletion; without a handler the rows can't be edited.
    return bool(onDelete);
}

platform::ui::EditingStyle FoundPeopleTable::editingStyleForRow(platform::ui::TableView&,
                                                                platform::ui::IndexPath) {
    return onDelete ? platform::ui::EditingStyle::Delete : platform::ui::EditingStyle::None;
}

void FoundPeopleTable::commitEditing(platform::ui::TableView&, platform::ui::EditingStyle style,
                                     platform::ui::IndexPath index) {
    const BuddyPtr buddy = buddies_.value(index.row);
    if (style == platform::ui::EditingStyle::Delete && buddy && onDelete) {
        // The list isn't touched here. The row stays until the handler's owner passes a new list
        // to setBuddies.
        onDelete(buddy);
    }
}

} // namespace profiles
