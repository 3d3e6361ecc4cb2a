/*
 * Shows the settings as grouped tables whose rows read from and write to the standard
 * UserDefaults. PreferencesTableScreen builds the table and makes the screen its data source and
 * delegate, and the subclasses supply the rows. A flipped switch goes from the connection made in
 * SwitchCache to the screen's onSwitched, which stores it; a choice row pushes a sub-screen that
 * writes the picked number. Nothing is handed back between screens: the one beneath rereads the
 * defaults when it reappears, so a value has to be stored before the reload or notification that
 * depends on it.
 */
#include "Classes/shell/screens/preferences.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"
#include "platform/ui/tablecell.h"

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace shell {

using platform::ui::CellAccessory;
using platform::ui::CellStyle;
using platform::ui::IndexPath;
using platform::ui::SelectionStyle;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

void storeBool(const QString& key, bool on) {
    defaults().setValue(key, on);
    defaults().synchronize();
}

const QColor kTableBackground(239, 239, 239);

} // namespace

// --- SwitchCache ---

uikit::KVSwitcher* SwitchCache::switcherForKey(const QString& key,
                                               std::function<void(const QString&, bool)> changed) {
    // The lookup inserts a null entry for a new key. The entry also turns null when a cell deletes
    // the switch it held, so both cases lead to a fresh switch below instead of a dangling
    // pointer.
    QPointer<uikit::KVSwitcher>& sw = switches_[key];
    if (!sw) {
        sw = new uikit::KVSwitcher(owner_);
        sw->setObjectName(QStringLiteral("switch_") + key);
        // The callback is bound once, when the switch is made; while that switch lives, the one
        // passed by later calls is ignored. Using the owner as context ends the connection with
        // the owner.
        QObject::connect(sw, &QAbstractButton::toggled, owner_,
                         [key, changed](bool on) { changed(key, on); });
    }
    // Without the blocker, refreshing the switch would emit toggled and run the callback as if the
    // user had flipped it, storing the value again and posting its notifications.
    const QSignalBlocker quiet(sw.data());
    sw->setOn(defaults().boolean(key));
    return sw;
}

// --- PreferencesTableScreen ---

void PreferencesTableScreen::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("preferencesTable"));
    QPalette palette = table_->palette();
    palette.setColor(QPalette::Base, kTableBackground);
    palette.setColor(QPalette::Window, kTableBackground);
    table_->setPalette(palette);
    // The screen answers for its own table, so from here on the table's questions reach the
    // overrides of the subclass.
    table_->setDataSource(this);
    table_->setDelegate(this);
    layout->addWidget(table_);
}

void PreferencesTableScreen::viewWillAppear(bool) {
    // A value chosen on a sub-screen shows on return.
    if (table_) {
        table_->reloadData();
    }
}

// Returns nullptr for a section without a title, so no empty label is made. Otherwise the label is
// handed over without a parent, for the table to place.
QWidget* PreferencesTableScreen::viewForHeader(TableView& table, int section) {
    const QString title = titleForHeader(table, section);
    if (title.isEmpty()) {
        return nullptr;
    }
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setFont(platform::ui::Style::makeFont(14, QFont::DemiBold));
    label->setContentsMargins(16, 8, 16, 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    platform::ui::Style::setTextColor(label, QColor(0x4C, 0x56, 0x60));
    // Mouse events pass through the label to what lies beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Called for new and reused cells alike. The detail label is touched only for Value1 cells; the
// option rows of the choice screen use the Default style and skip that part.
void PreferencesTableScreen::styleCell(TableCell* cell) {
    const QFont font = platform::ui::Style::makeFont(14);
    cell->textLabel()->setFont(font);
    // Plain text keeps a translated string that contains markup characters from being rendered as
    // rich text.
    cell->textLabel()->setTextFormat(Qt::PlainText);
    if (cell->cellStyle() == CellStyle::Value1) {
        cell->detailTextLabel()->setFont(font);
        cell->detailTextLabel()->setTextFormat(Qt::PlainText);
    }
}

// --- PreferencesViewController ---

namespace {
// One action shared by every settings screen. Being a function-local static, it is constructed on
// first use and so does not depend on the initialization order of other globals.
std::function<void()>& sampleDataAction() {
    static std::function<void()> action;
    return action;
}
} // namespace

// Replaces the earlier action. Screens that already exist follow the change, because the shortcut
// looks the action up at each press.
void PreferencesViewController::setSampleDataAction(std::function<void()> action) {
    sampleDataAction() = std::move(action);
}

PreferencesViewController::PreferencesViewController() {
    setObjectName(QStringLiteral("preferences"));
    auto* sample = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_G), this);
    sample->setObjectName(QStringLiteral("sampleDataShortcut"));
    // The shortcut fires only while the focus is in this screen or one of its child widgets, so it
    // stays quiet elsewhere in the window.
    sample->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sample, &QShortcut::activated, this, [] {
        // Calling an empty std::function throws std::bad_function_call, so an unset action makes
        // the shortcut do nothing.
        if (sampleDataAction()) {
            sampleDataAction()();
        }
    });
    setTitle(uikit::loc(QStringLiteral("Preferences")));
    // Builds a switch row; its option count is 0 because only Choose rows read that field.
    const auto sw = [](const char* title, const QString& key) {
        return Row{QString::fromLatin1(title), RowType::Switch, key, 0};
    };
    // Titles here are text keys, translated when a row or header is shown. The data field depends
    // on the row type: a defaults key for Switch and Choose, a screen name for Submenu. The 3 on
    // the auto-accept row gives options 0 to 2, whose texts are looked up as
    // _pref_autoaccept_file_0 to _pref_autoaccept_file_2, so raising the count calls for another
    // text.
    blocks_ = {
        {QStringLiteral("_pref_contact_list"),
         {sw("_pref_online_only", services::kPrefOnlineOnlyKey),
          sw("_pref_show_groups", services::kPrefShowGroupsKey),
          sw("_pref_compact_mode", services::kPrefCompactModeKey)}},
        {QStringLiteral("_pref_chat"),
         {sw("_pref_enter_to_send", services::kPrefEnterToSendKey), sw("_pref_typing", kPrefTypingKey),
          sw("_pref_background_userpic", services::kPrefBackgroundUserpicKey),
          Row{QStringLiteral("_pref_autoaccept_file"), RowType::Choose, services::kPrefAutoacceptFileKey,
              3}}},
        {QStringLiteral("_pref_notification"),
         {sw("_pref_push", kPrefPushKey),
          sw("_pref_notify_about_microblogs", services::kPrefNotifyAboutMicroblogsKey),
          Row{QStringLiteral("_pref_sounds"), RowType::Submenu,
              QStringLiteral("PreferencesSoundsViewController"), 0},
          sw("_pref_vibro", services::kPrefVibroKey)}},
    };
}

// Both the settings row and the choice screen build their option texts here, so the two show the
// same wording. Title "_pref_autoaccept_file" with option 2 gives "_pref_autoaccept_file_2".
QString PreferencesViewController::optionKey(const QString& title, int option) {
    return title + u'_' + QString::number(option);
}

uikit::KVSwitcher* PreferencesViewController::switcherForPrefKey(const QString& key) {
    return switches_.switcherForKey(key, [this](const QString& k, bool on) { onSwitched(k, on); });
}

// The value is stored before the notification goes out, so an observer that reads the defaults
// finds the new state. Of the switches on this screen, only the push one posts.
void PreferencesViewController::onSwitched(const QString& key, bool on) {
    storeBool(key, on);
    if (key == kPrefPushKey) {
        platform::NotificationCenter::instance().post(services::kPushKeyChangedNotification);
    }
}

int PreferencesViewController::numberOfSections(TableView&) const {
    return int(blocks_.size());
}

int PreferencesViewController::numberOfRows(TableView&, int section) const {
    return section >= 0 && section < blocks_.size() ? int(blocks_[section].rows.size()) : 0;
}

// An index outside the blocks gives an empty title, which viewForHeader turns into no header. With
// the three blocks above, 0 to 2 are valid and 3 gives the empty string.
QString PreferencesViewController::titleForHeader(TableView&, int section) const {
    return section >= 0 && section < blocks_.size() ? uikit::loc(blocks_[section].title) : QString();
}

// The index is used unchecked, so it must lie within what numberOfSections and numberOfRows
// report.
TableCell* PreferencesViewController::cellForRow(TableView& table, IndexPath index) {
    const Row& row = blocks_[index.section].rows[index.row];
    // A cell lets go of its accessory by deleting it, so each switch keeps a cell of its own and is
    // never taken from a row that still shows it.
    const QString reuse = row.type == RowType::Switch ? QStringLiteral("preferences_switch_") + row.data
                                                      : QStringLiteral("preferences_cell");
    TableCell* cell = table.dequeueReusableCell(reuse);
    if (!cell) {
        cell = new TableCell(CellStyle::Value1, reuse);
    }
    styleCell(cell);
    cell->textLabel()->setText(uikit::loc(row.title));
    // Choose and Submenu rows share one reuse name, so a recycled cell may still carry the other
    // kind's content. Without this reset the sounds row could show the option text of the
    // auto-accept row.
    cell->detailTextLabel()->clear();
    cell->setAccessory(CellAccessory::None);
    cell->setSelectionStyle(SelectionStyle::None);
    switch (row.type) {
    case RowType::Switch:
        cell->setAccessoryWidget(switcherForPrefKey(row.data));
        break;
    case RowType::Choose:
        // The stored integer selects the text: a stored 1 shows the translation of
        // "_pref_autoaccept_file_1".
        cell->detailTextLabel()->setText(uikit::loc(optionKey(row.title, defaults().integer(row.data))));
        cell->setAccessory(CellAccessory::DisclosureIndicator);
        cell->setSelectionStyle(SelectionStyle::Highlight);
        break;
    case RowType::Submenu:
        cell->setAccessory(CellAccessory::DisclosureIndicator);
        cell->setSelectionStyle(SelectionStyle::Highlight);
        break;
    }
    return cell;
}

// Opens the sub-screen of a Choose or Submenu row. A Switch row matches neither branch and is
// merely deselected, as its value changes through the switch itself. Without a navigation stack
// nothing opens.
void PreferencesViewController::didSelectRow(TableView& table, IndexPath index) {
    table.deselectRow(index, true);
    const Row& row = blocks_[index.section].rows[index.row];
    platform::ui::NavigationStack* stack = navigationStack();
    if (!stack) {
        return;
    }
    if (row.type == RowType::Choose) {
        stack->push(new PreferencesChooseViewController(row.title, row.data, row.options));
    } else if (row.type == RowType::Submenu && row.data == QLatin1String("PreferencesSoundsViewController")) {
        // The sub-screen is picked by comparing the name in the row's data, so a new Submenu row
        // needs a branch of its own here; an unmatched name does nothing.
        stack->push(new PreferencesSoundsViewController);
    }
}

// --- PreferencesChooseViewController ---

PreferencesChooseViewController::PreferencesChooseViewController(const QString& title, const QString& prefKey,
                                                                 int amount)
    : prefTitle_(title), prefKey_(prefKey), amount_(qMax(0, amount)) {
    // prefTitle_ keeps the untranslated key, since cellForRow appends the option number to it;
    // only the screen title is translated. A negative amount was clamped to 0 above, which gives
    // an empty table.
    setObjectName(QStringLiteral("preferencesChoose"));
    setTitle(uikit::loc(title));
}

TableCell* PreferencesChooseViewController::cellForRow(TableView& table, IndexPath index) {
    const QString reuse = QStringLiteral("option_cell");
    TableCell* cell = table.dequeueReusableCell(reuse);
    if (!cell) {
        cell = new TableCell(CellStyle::Default, reuse);
    }
    styleCell(cell);
    cell->textLabel()->setText(uikit::loc(PreferencesViewController::optionKey(prefTitle_, index.row)));
    // The row number is the stored value, so a stored 2 marks the third row. A stored number
    // outside the rows leaves them all unmarked.
    cell->setAccessory(defaults().integer(prefKey_) == index.row ? CellAccessory::Checkmark
                                                                 : CellAccessory::None);
    return cell;
}

// The order matters: the number is stored first, then observers are told, then the reload moves
// the checkmark by reading the stored number back. Picking the current option again goes through
// the same steps, notification included.
void PreferencesChooseViewController::didSelectRow(TableView& table, IndexPath index) {
    table.deselectRow(index, true);
    defaults().setValue(prefKey_, index.row);
    defaults().synchronize();
    notificate();
    table.reloadData();
}

// The screen serves any integer setting, but only the auto-accept key has a notification to post;
// other keys are stored silently.
void PreferencesChooseViewController::notificate() {
    if (prefKey_ == services::kPrefAutoacceptFileKey) {
        platform::NotificationCenter::instance().post(services::kAutoacceptFileChangedNotification);
    }
}

// --- PreferencesSoundsViewController ---

PreferencesSoundsViewController::PreferencesSoundsViewController() {
    setObjectName(QStringLiteral("preferencesSounds"));
    setTitle(uikit::loc(QStringLiteral("_pref_sounds")));
    rows_ = {
        {QStringLiteral("_pref_sound_incoming"), services::kPrefSoundIncomingKey},
        {QStringLiteral("_pref_sound_outgoing"), services::kPrefSoundOutgoingKey},
        {QStringLiteral("_pref_sound_conference"), services::kPrefSoundConferenceKey},
        {QStringLiteral("_pref_sound_contact_online"), services::kPrefSoundContactOnlineKey},
        {QStringLiteral("_pref_sound_new_mail"), services::kPrefSoundNewMailKey},
    };
}

// The flag has to be read before the base class reloads the table, because numberOfSections
// answers from it during that reload.
void PreferencesSoundsViewController::viewWillAppear(bool animated) {
    sectionsShownOn_ = defaults().boolean(services::kPrefSoundsKey);
    PreferencesTableScreen::viewWillAppear(animated);
}

uikit::KVSwitcher* PreferencesSoundsViewController::switcherForPrefKey(const QString& key) {
    return switches_.switcherForKey(key, [this](const QString& k, bool on) { onSwitched(k, on); });
}

uikit::KVSwitcher* PreferencesSoundsViewController::mainSwitcher() {
    // The master switch comes from the same cache and handler as the event switches; onSwitched
    // tells it apart by its key.
    return switcherForPrefKey(services::kPrefSoundsKey);
}

// Stores any switch, then adds or removes the event section when the master switch changed. The
// early return also covers a table not yet made and a state the table already shows, where
// inserting or deleting section 1 would not fit the sections present.
void PreferencesSoundsViewController::onSwitched(const QString& key, bool on) {
    storeBool(key, on);
    if (key != services::kPrefSoundsKey || !table_ || on == sectionsShownOn_) {
        return;
    }
    table_->beginUpdates();
    if (on) {
        // The flag changes inside the update block along with the section, so the count reported
        // afterwards agrees with the table: switching on takes numberOfSections from 1 to 2,
        // switching off takes it back to 1.
        sectionsShownOn_ = true;
        table_->insertSections({1}, platform::ui::RowAnimation::Fade);
    } else {
        sectionsShownOn_ = false;
        table_->deleteSections({1}, platform::ui::RowAnimation::Fade);
    }
    table_->endUpdates();
}

int PreferencesSoundsViewController::numberOfSections(TableView&) const {
    return sectionsShownOn_ ? 2 : 1;
}

// Section 0 holds the master switch alone; section 1 has a row for each event in rows_.
int PreferencesSoundsViewController::numberOfRows(TableView&, int section) const {
    return section == 0 ? 1 : int(rows_.size());
}

TableCell* PreferencesSoundsViewController::cellForRow(TableView& table, IndexPath index) {
    // One cell per switch, as on the settings screen.
    const QString reuse = index.section == 0 ? QStringLiteral("sounds_main")
                                             : QStringLiteral("sounds_switch_") + rows_[index.row].key;
    TableCell* cell = table.dequeueReusableCell(reuse);
    if (!cell) {
        cell = new TableCell(CellStyle::Value1, reuse);
        // Set once at creation, since every cell on this screen holds a switch and its selection
        // style does not vary between uses.
        cell->setSelectionStyle(SelectionStyle::None);
    }
    styleCell(cell);
    if (index.section == 0) {
        cell->textLabel()->setText(uikit::loc(QStringLiteral("_pref_sounds")));
        cell->setAccessoryWidget(mainSwitcher());
    } else {
        const Row& row = rows_[index.row];
        cell->textLabel()->setText(uikit::loc(row.title));
        cell->setAccessoryWidget(switcherForPrefKey(row.key));
    }
    return cell;
}

} // namespace shell
