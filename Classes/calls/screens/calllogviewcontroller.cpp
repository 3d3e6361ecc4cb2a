/*
 * Shows the call history as a table and keeps the missed-call badge of its tab in step with the
 * log. The table reads from rows_, a snapshot of the log's entries: a change notice leads to
 * reloadLog, which compares fresh entries with the snapshot, replaces it and tells the table what
 * went and came. configureCell fills both new cells and visible ones refreshed in place. On view,
 * the screen resets the missed count; off view, the count goes to the badge. Picking a row calls
 * the contact through a handler that must be installed first.
 */
#include "Classes/calls/screens/calllogviewcontroller.h"

#include "Classes/bridge/profilesmanager.h"
#include "Classes/calls/calllogmanager.h"
#include "Classes/calls/screens/calltexts.h"
#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QSet>

namespace calls {

using platform::ui::IndexPath;
using platform::ui::TableView;

namespace {

const QString kCellId = QStringLiteral("CallLogCell");

// One function shared by all screens of this class, kept in a local static so that it is made on
// first use. While it is empty, buddyForEntry asks the profiles manager instead.
CallLogViewController::BuddyLookup& buddyLookup() {
    static CallLogViewController::BuddyLookup lookup;
    return lookup;
}

// Empty until setCallHandler is called; until then a picked row is only deselected.
CallLogViewController::CallHandler& callHandler() {
    static CallLogViewController::CallHandler handler;
    return handler;
}

QColor schemeColor(const char* key, const QColor& fallback) {
    const QColor c = uikit::AppearanceManager::sharedManager().colorForKey(QLatin1String(key));
    return c.isValid() ? c : fallback;
}

// The color has a fallback but the font has none: when the scheme gives no font, the label keeps
// the one it has.
void styleLabel(QLabel* label, const char* colorKey, const QColor& fallback, const char* fontKey) {
    label->setTextFormat(Qt::PlainText); // peers choose their names
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, schemeColor(colorKey, fallback));
    label->setPalette(pal);
    if (const std::optional<QFont> font =
            uikit::AppearanceManager::sharedManager().fontForKey(QLatin1String(fontKey))) {
        label->setFont(*font);
    }
}

} // namespace

CallLogViewController::CallLogViewController(CallLogManager& log) : log_(log) {
    setObjectName(QStringLiteral("callsScreen"));
    setTitle(uikit::loc(QStringLiteral("tabbar.calls")));
    auto& center = platform::NotificationCenter::instance();
    center.observe(kCallLogChangedNotification, this, [this](const platform::Notification&) {
        // At the next turn, once for a burst: the notice can come from inside this screen's own steps
        // (its appearing resets the counter), where the table's rows must not change under Qt's show.
        reload_ = platform::Clock::instance().callAfter(0, this, [this] {
            // Before the view is loaded there is no table to update, and loadView will take its
            // own snapshot. The badge has to follow the log even then.
            if (isViewLoaded()) {
                reloadLog();
            }
            updateBadge();
        });
    });
    // The tab is known once the tab bar holds the screen.
    firstBadge_ = platform::Clock::instance().callAfter(0, this, [this] { updateBadge(); });
}

// The table is a child widget, deleted by the base class after this object's own part is gone. It
// must let go of its data source and delegate here, or it could still call into them while it is
// being destroyed.
CallLogViewController::~CallLogViewController() {
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void CallLogViewController::setBuddyLookup(BuddyLookup lookup) {
    buddyLookup() = std::move(lookup);
}

void CallLogViewController::setCallHandler(CallHandler handler) {
    callHandler() = std::move(handler);
}

void CallLogViewController::loadView() {
    BaseViewController::loadView();
    setShowConnectionStatusView(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    table_ = new TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("callLogTable"));
    table_->setAccessibleName(uikit::loc(QStringLiteral("_calls_log_table")));
    table_->setShowsSeparators(false);
    table_->setBackgroundColor(Qt::white);
    table_->setRowHeight(kRowHeight);
    table_->setSectionHeaderHeight(0);
    table_->setDataSource(this);
    table_->setDelegate(this);

    placeholder_ = new uikit::EmptyPlaceholderView;
    placeholder_->setObjectName(QStringLiteral("callLogPlaceholder"));
    placeholder_->setImageName(QStringLiteral("calls_empty"));
    placeholder_->setText(uikit::loc(QStringLiteral("_call_log_history_empty_placeholder_text")));
    placeholder_->setPointerType(int(uikit::EmptyPlaceholderView::Pointer::None));
    placeholder_->setButtonHidden(true);
    table_->setEmptyPlaceholder(placeholder_);

    trash_ =
        uikit::barButtonItemWithType(int(uikit::KVNavigationBarButtonType::Trash), false, true, false, this);
    trash_->setObjectName(QStringLiteral("callLogClear"));
    trash_->setAccessibleName(uikit::loc(QStringLiteral("_calls_clear_button")));
    connect(trash_, &platform::ui::BarItem::triggered, this, &CallLogViewController::doClear);

    // The snapshot comes before reloadData, because numberOfRows and cellForRow answer from rows_
    // and not from the log.
    rows_ = log_.entries();
    table_->reloadData();
    updateTrash();
    layoutTable();
}

void CallLogViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    resetMissedBadge();
}

void CallLogViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // The time texts depend on the current moment, so rows drawn before the screen was last left
    // are filled again.
    refreshLog();
    // The arrows and Return work on the rows at once, also after a click on the tab or a call screen.
    if (table_ && !rows_.isEmpty() && hostWindow() && hostWindow()->isActiveWindow()) {
        table_->setFocus(Qt::OtherFocusReason);
    }
}

void CallLogViewController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    layoutTable();
}

// The table takes what the connection banner leaves. On a screen 600 high with a visible banner of
// 24 it starts at 24 and is 576 high; with the banner hidden or absent it starts at 0 and is 600
// high.
void CallLogViewController::layoutTable() {
    if (!table_) {
        return;
    }
    const QWidget* banner = connectionStatusView();
    const int top = banner && banner->isVisible() ? banner->height() : 0;
    table_->setGeometry(0, top, width(), height() - top);
}

// Appearing counts as on view, so a notice handled during the transition resets the count instead
// of putting up a badge for calls about to be seen.
bool CallLogViewController::isOnScreen() const {
    return appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
}

void CallLogViewController::updateBadge() {
    if (isOnScreen()) {
        resetMissedBadge();
        return;
    }
    platform::ui::TabContainer* tabs = tabContainer();
    // The tab bar holds the navigation stack when this screen is in one, else the screen itself,
    // so that is what is looked up. The index is -1 while there is no tab bar or the screen is not
    // yet in it, and the badge is then left alone.
    const int index =
        tabs ? tabs->indexOf(navigationStack() ? static_cast<Screen*>(navigationStack()) : this) : -1;
    if (index >= 0) {
        tabs->setBadge(index, platform::ui::TabContainer::badgeText(log_.lostCount()));
    }
}

void CallLogViewController::resetMissedBadge() {
    // Resetting the count can itself send a change notice, which leads back here through
    // updateBadge while the screen is on view. The test for zero ends that round.
    if (log_.lostCount() != 0) {
        log_.resetLostCount();
    }
    platform::ui::TabContainer* tabs = tabContainer();
    const int index =
        tabs ? tabs->indexOf(navigationStack() ? static_cast<Screen*>(navigationStack()) : this) : -1;
    if (index >= 0) {
        tabs->setBadge(index, QString());
    }
}

void CallLogViewController::updateTrash() {
    // The bar shows the trash only while there is something to clear.
    setLeftItem(rows_.isEmpty() ? nullptr : trash_.data());
    // With no rows left there are no missed calls to point to, so the count and badge are cleared
    // even when the screen is off view.
    if (rows_.isEmpty()) {
        resetMissedBadge();
    }
}

void CallLogViewController::reloadLog() {
    const QList<CallLogEntry> fresh = log_.entries();
    if (!table_) {
        rows_ = fresh;
        return;
    }
    // Rows that stay keep their order (a call only moves its own row up): the table then fades the
    // rows that went and came; anything else is drawn anew.
    QList<std::int64_t> before;
    QList<std::int64_t> after;
    for (const CallLogEntry& e : rows_) {
        before << e.id;
    }
    for (const CallLogEntry& e : fresh) {
        after << e.id;
    }
    // Entries are matched by id, which has to be unique in the log. Ids 5, 4, 3 becoming 6, 5, 4
    // give 5, 4 as kept on both sides, row 2 as deleted and row 0 as inserted. Deleted rows are
    // numbered by the old list and inserted rows by the new one.
    const QSet<std::int64_t> beforeSet(before.begin(), before.end());
    const QSet<std::int64_t> afterSet(after.begin(), after.end());
    QList<std::int64_t> keptBefore;
    QList<std::int64_t> keptAfter;
    QList<IndexPath> deleted;
    QList<IndexPath> inserted;
    for (int i = 0; i < before.size(); ++i) {
        if (afterSet.contains(before[i])) {
            keptBefore << before[i];
        } else {
            deleted << IndexPath{0, i};
        }
    }
    for (int i = 0; i < after.size(); ++i) {
        if (beforeSet.contains(after[i])) {
            keptAfter << after[i];
        } else {
            inserted << IndexPath{0, i};
        }
    }
    // The snapshot is replaced before the table is told of it, since the table asks this object
    // for its rows and must get the new ones.
    rows_ = fresh;
    // Deletes and inserts cannot express a move. Ids 3, 2, 1 becoming 1, 3, 2 have nothing deleted
    // or inserted, yet the kept order differs, so the whole table is reloaded.
    if (keptBefore != keptAfter) {
        table_->reloadData();
    } else {
        table_->beginUpdates();
        table_->deleteRows(deleted, platform::ui::RowAnimation::Fade);
        table_->insertRows(inserted, platform::ui::RowAnimation::Fade);
        table_->endUpdates();
        // The updates name only rows that went or came. A kept id may still have a new count, date
        // or name, so the visible rows are filled again.
        refreshLog();
    }
    updateTrash();
}

// Fills the visible cells in place, without a reload. A table row beyond the end of the snapshot
// is passed over.
void CallLogViewController::refreshLog() {
    if (!table_) {
        return;
    }
    for (const IndexPath& index : table_->indexPathsForVisibleRows()) {
        if (auto* cell = qobject_cast<KVContactCell*>(table_->cellForRow(index));
            cell && index.row < rows_.size()) {
            configureCell(cell, rows_[index.row]);
        }
    }
}

void CallLogViewController::doClear() {
    // A second press while the sheet is up is ignored, so there is one question at a time.
    if (rows_.isEmpty() || (sheet_ && sheet_->isShown())) {
        return;
    }
    auto* sheet = new uikit::KVActionSheet(uikit::loc(QStringLiteral("_calls_should_clear?")), this);
    sheet->setObjectName(QStringLiteral("callLogClearSheet"));
    sheet->addDestructiveButtonWithTitle(uikit::loc(QStringLiteral("_calls_clear")));
    sheet->addCancelButton();
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int index, int) {
        // The sheet is still sending its signal here, so it may only be deleted later, once
        // control has returned to the event loop.
        sheet->deleteLater();
        // The destructive button comes first.
        if (index != 0) {
            return;
        }
        // The number sent is of history rows, not of calls: a row that stands for three calls adds
        // one.
        services::analytics::EventLogManager::logGeneralEventOfType(
            QStringLiteral("Calls"), QStringLiteral("ClearHistory"),
            {{QStringLiteral("ContactsCount"), int(rows_.size())}});
        log_.removeCallEvents();
    });
    sheet_ = sheet;
    sheet->showFrom(trash_, 0, hostWindow());
}

// Profile 100 and buddy 200 give the pid "100|200". Both go in through a single arg call, so a
// "%2" inside the first text is not taken for a place marker. An installed lookup replaces the
// profiles manager entirely: its null is final. Callers must expect null, as for a peer no longer
// in the contact list.
std::shared_ptr<Buddy> CallLogViewController::buddyForEntry(const CallLogEntry& entry) const {
    const QString pid = QStringLiteral("%1|%2").arg(entry.profileUID, entry.buddyUID);
    if (buddyLookup()) {
        return buddyLookup()(pid);
    }
    return ProfilesManager::exists() ? ProfilesManager::shared()->buddyWithPid(pid) : nullptr;
}

int CallLogViewController::numberOfRows(TableView&, int) const {
    return int(rows_.size());
}

bool CallLogViewController::canEditRow(TableView&, IndexPath) const {
    return false;
}

int CallLogViewController::heightForRow(TableView&, IndexPath) {
    return kRowHeight;
}

platform::ui::TableCell* CallLogViewController::cellForRow(TableView& table, IndexPath index) {
    auto* cell = qobject_cast<KVContactCell*>(table.dequeueReusableCell(kCellId));
    if (!cell) {
        cell = new KVContactCell(kCellId);
        cell->setObjectName(QStringLiteral("callLogRow"));
    }
    cell->prepareForReuse();
    if (index.row < rows_.size()) {
        configureCell(cell, rows_[index.row]);
    }
    return cell;
}

// Sets both outcomes of each choice, because the cell may have shown another row before: a picture
// or text set for one case only would stay on from that row. It also runs on cells already on
// view, so it must be repeatable.
void CallLogViewController::configureCell(KVContactCell* cell, const CallLogEntry& entry) {
    const std::shared_ptr<Buddy> buddy = buddyForEntry(entry);
    cell->setCompactness(0);
    cell->setRelatedLabelsDistance(1.2);
    cell->setHideSeparator(false);
    cell->setSeparatorColor(schemeColor("kAppearance_ContactsCellSeparatorColor", QColor(0xD8, 0xE1, 0xEA)));
    cell->setRelatedBuddy(buddy);

    const char* nameColor =
        entry.lost ? "kAppearance_ContactsMissedColor" : "kAppearance_ContactsUsernameColor";
    const QColor nameFallback = entry.lost ? QColor(0xD0, 0x31, 0x2D) : QColor(0x22, 0x22, 0x22);
    styleLabel(cell->boldLabel(), nameColor, nameFallback, "kAppearance_ContactsFirstNameFont");
    styleLabel(cell->regularLabel(), nameColor, nameFallback, "kAppearance_ContactsLastNameFont");
    styleLabel(cell->bracketsLabel(),
               entry.lost ? "kAppearance_ContactsMissedColor" : "kAppearance_ContactsBracketsColor",
               entry.lost ? nameFallback : QColor(0x80, 0x80, 0x80), "kAppearance_ContactsBracketsFont");
    styleLabel(cell->additionalLabel(), "kAppearanceManager_ContactsStatusColor", QColor(148, 148, 148),
               "kAppearance_ContactsDateFont");

    QString first;
    QString last;
    if (buddy) {
        const Buddy::PresentationName name = buddy->getPresentationName();
        first = name.first;
        last = name.last;
    }
    if (first.isEmpty() && last.isEmpty()) {
        // A peer who left the contact list keeps the name the row was made with, else the address.
        first = entry.buddyName.isEmpty() ? entry.buddyUID : entry.buddyName;
    }
    // The space between the names belongs to the first label and is added only when a last name
    // follows: "Ann" and "Lee" give "Ann " and "Lee", while "Ann" alone stays as it is.
    cell->boldLabel()->setText(last.isEmpty() ? first : first + QLatin1Char(' '));
    cell->regularLabel()->setText(last);
    cell->bracketsLabel()->setText(entry.count > 1 ? QStringLiteral("(%1)").arg(entry.count) : QString());
    // One moment serves both the time text and the test for a recent call below, so the two cannot
    // disagree.
    const QDateTime now = platform::Clock::instance().now();
    cell->additionalLabel()->setText(callLogTimeText(entry.lastDate, now));

    if (buddy) {
        cell->mainImage()->setOpaqueImage(BuddyImage::statusImageForBuddy(*buddy, false));
        cell->mainImage()->setTransparentImage(BuddyImage::statusImageForBuddy(*buddy, true));
    } else {
        // Without a contact there is no status to read, so the row gets the offline pictures.
        cell->mainImage()->setOpaqueImage(BuddyImage::picture(QStringLiteral("status_kvim_offline")));
        cell->mainImage()->setTransparentImage(BuddyImage::picture(QStringLiteral("status_kvim_offline_tr")));
    }
    // Lost is tested before incoming, here and for the spoken kind below, so a missed call that
    // also counts as incoming is marked as missed.
    const QString mark = entry.lost       ? QStringLiteral("call_missed")
                         : entry.incoming ? QStringLiteral("call_incoming")
                                          : QStringLiteral("call_outcoming");
    const QImage markImage = BuddyImage::picture(mark);
    cell->rightOuterMarker()->setOpaqueImage(markImage);
    cell->rightOuterMarker()->setTransparentImage(markImage);
    const QString kind = uikit::loc(entry.lost       ? QStringLiteral("_calls_missed")
                                    : entry.incoming ? QStringLiteral("_calls_incoming")
                                                     : QStringLiteral("_calls_outgoing"));
    const QString count = cell->bracketsLabel()->text();
    // One-word names that a reader of the screen (and a scripted walk) finds the count and kind by.
    cell->bracketsLabel()->setAccessibleName(count);
    cell->rightOuterMarker()->setAccessibleName(kind);
    // Built from the texts just set on the labels, so it must come after them. "Ann ", "Lee" and
    // "(3)" begin it as "Ann Lee (3), "; without a count the extra space is left out too.
    cell->setAccessibleName(QStringLiteral("%1%2%3, %4, %5")
                                .arg(cell->boldLabel()->text(), cell->regularLabel()->text(),
                                     count.isEmpty() ? QString() : QLatin1Char(' ') + count, kind,
                                     cell->additionalLabel()->text()));
    cell->layoutNow();

    // Recent times count on by themselves.
    if (isRecentCall(entry.lastDate, now)) {
        // refreshLog configures the visible rows again, and a row that is still recent arms the
        // next refresh. The chain goes on while such a row is in view and ends by itself. One
        // member is enough for all rows, as one refresh covers every visible row.
        refresh_ = platform::Clock::instance().callAfter(kRefreshMs, this, [this] { refreshLog(); });
    }
}

void CallLogViewController::didSelectRow(TableView& table, IndexPath index) {
    // Deselected before the checks, so the row does not stay highlighted when one of them returns
    // early.
    table.deselectRow(index, true);
    if (index.row >= rows_.size()) {
        return;
    }
    // A copy, because the entry is read again after the handler has run, and by then rows_ may
    // have been replaced.
    const CallLogEntry entry = rows_[index.row];
    const std::shared_ptr<Buddy> buddy = buddyForEntry(entry);
    // A row whose peer is no longer found is still shown, but there is nobody to call from it.
    if (!buddy || !callHandler()) {
        return;
    }
    const QRect rowRect = table.rectForRow(index);
    // Worked out before the handler runs, since starting a call may change what the window shows.
    // A row top of 700 with the table scrolled by 200 gives 500, which is true for a viewport 600
    // high; unscrolled, 700 gives false.
    const bool firstPage = rowRect.top() - table.contentOffset().y() < table.viewport()->height();
    // A call that the handler refuses is not counted as a pick in the analytics.
    if (!callHandler()(buddy)) {
        return;
    }
    services::analytics::EventLogManager::logGeneralEventOfType(
        QStringLiteral("Calls"), QStringLiteral("HistoryCLPick"),
        {{QStringLiteral("CallState"), entry.lost       ? QStringLiteral("Missed")
                                       : entry.incoming ? QStringLiteral("Incoming")
                                                        : QStringLiteral("Outgoing")},
         {QStringLiteral("RecipientStatus"), buddy->getRawStateString()},
         {QStringLiteral("FirstPagePick"), firstPage ? 1 : 0}});
}

} // namespace calls
