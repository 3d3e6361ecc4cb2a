/*
 * Supplies the rows of one chat to a table view and keeps them in step with its messages. load
 * creates the listener and the row data; the table then asks for heights and cells, and
 * willDisplayCell starts listening to the message of a row about to be shown. Events come in
 * through the listener and through the block, sent and avatar subscriptions, change the row data,
 * drop cached heights and reload the table. While the screen is away the table is left alone and
 * needReloadOnReappear_ or needRefreshOnReappear_ records what onContextWillAppearIsFirstTime has
 * to catch up on. The context, the table and the row data can each be null, which is why nearly
 * every method tests them first.
 */
#include "Classes/chat/conversation/mcchatconversationpresenter.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatconversationmessagelistener.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/chat/conversation/mcmessagecollectiondata.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/ui/alert.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>

using platform::ui::IndexPath;
using platform::ui::RowAnimation;
using platform::ui::ScrollPosition;

namespace {

// A static inside a function, returned by reference: the setter below assigns to the same object
// that onMessageStateChanged calls. It is shared by the presenters of the whole process.
std::function<void()>& tooFastAlert() {
    static std::function<void()> handler = [] {
        uikit::showMessageAlert(QString(), uikit::loc(QStringLiteral("You sent messages too quickly")), 0);
    };
    return handler;
}

// The rows in sight go first in the app's file transfers, once file sharing runs.
void giveFileSharingPriority(const QList<MCMsgPtr>& messages) {
    if (MCFileSharingManager* manager = MCFileSharingManager::existingDefaultManager()) {
        manager->setHightPriorityForMessages(messages);
    }
}

std::function<void(const QList<MCMsgPtr>&)>& highPriorityHandler() {
    static std::function<void(const QList<MCMsgPtr>&)> handler = giveFileSharingPriority;
    return handler;
}

// The local ids of one list of a block: entries are message infos or plain ids.
QList<std::uint64_t> localIdsOf(const QVariant& list) {
    QList<std::uint64_t> ids;
    for (const QVariant& entry : list.toList()) {
        if (entry.typeId() == QMetaType::QVariantMap) {
            // An id of 0 counts as no id in both kinds of entry and is dropped. Order and
            // duplicates are kept.
            const std::uint64_t id = msginfo::localId(entry.toMap());
            if (id != 0) {
                ids.append(id);
            }
        } else {
            bool ok = false;
            // The conversion also takes digits in a string: "17" gives 17, while "abc" clears ok
            // and is skipped.
            const qulonglong id = entry.toULongLong(&ok);
            if (ok && id != 0) {
                ids.append(id);
            }
        }
    }
    return ids;
}

} // namespace

void MCChatConversationPresenter::setTooFastAlertHandler(std::function<void()> handler) {
    // An empty function restores the built-in alert, so the stored handler can be called without a
    // test.
    tooFastAlert() = handler ? std::move(handler) : [] {
        uikit::showMessageAlert(QString(), uikit::loc(QStringLiteral("You sent messages too quickly")), 0);
    };
}

void MCChatConversationPresenter::setHighPriorityHandler(
    std::function<void(const QList<MCMsgPtr>&)> handler) {
    highPriorityHandler() = handler ? std::move(handler) : giveFileSharingPriority;
}

MCChatConversationPresenter::MCChatConversationPresenter(MIMessageCollectionPresenterContext* context)
    : context_(context) {
    if (context_) {
        contextDelegate_ = context_->presenterDelegate();
        editActionDelegate_ = context_->editActionDelegate();
        chatBuddy_ = context_->chatBuddy();
        tableView_ = context_->tableView();
        sectionIndex_ = context_->sectionIndex();
    }
    // Lives from construction, independent of load. The picture's key is looked up under "key"
    // first and under "object" when that is missing.
    avatarSubscription_ = platform::NotificationCenter::instance().subscribe(
        kNewAvatarNotification, this, [this](const platform::Notification& n) {
            onNewAvatar(n.userInfo.value(QStringLiteral("key"), n.userInfo.value(QStringLiteral("object")))
                            .toString());
        });
    if (tableView_) {
        // The viewport is watched, not the table, because a scroll bar that appears narrows the
        // viewport while the table keeps its size.
        tableView_->viewport()->installEventFilter(this);
    }
}

// Row heights hold for one row width: when the table's width changes (the window, a scroll bar that
// comes or goes), the rows are measured and laid out again. The decision is taken here, before the
// table lays out the rows in sight at the new width: those rows already measure at it, while the table
// still places every row at the heights of the old width (a chat opened before its window had its size
// kept rows of one word a line).
bool MCChatConversationPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && tableView_ && watched == tableView_->viewport() && loaded_ &&
        lastRowWidth_ > 0 && tableView_->viewport()->width() != int(lastRowWidth_)) {
        // Runs from the clock, after this event has been handled. The presenter may have been
        // unloaded by then, so loaded_ is asked again.
        widthReload_ = platform::Clock::instance().callAfter(0, this, [this] {
            if (loaded_) {
                reloadTable();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

MCChatConversationPresenter::~MCChatConversationPresenter() {
    // Ends the subscriptions first, so no notification can reach the presenter while unload takes
    // it apart.
    stopObservingAll();
    if (loaded_) {
        unload();
    }
}

bool MCChatConversationPresenter::isAppear() const {
    return context_ && context_->isAppear();
}

// ---- Loading ----

void MCChatConversationPresenter::load() {
    // A second call does nothing, which lets the paging methods call load freely. While unload
    // runs, a load is refused too, or it would build data that unload is about to drop.
    if (loaded_ || isUnloading_.load()) {
        return;
    }
    // Made once and kept when reloadDataAndReloadSection throws the row data away; unload is what
    // removes it.
    if (!messageListener_) {
        messageListener_ = MCMessagePresentationFactory::messageListenerForCollectionPresenter(this);
        if (messageListener_) {
            messageListener_->startListenForMessageStuffChange();
        }
    }
    const ConversationModelPtr model =
        chatBuddy_ ? ConversationModelCollection::collection()->addModelForBuddy(chatBuddy_) : nullptr;
    // Without a model, or for a contact with an empty uid, there is no row data, yet loaded_ still
    // becomes true. Testing loaded_ alone is therefore not enough before using conversationData_.
    if (model && chatBuddy_ && !chatBuddy_->uid().isEmpty()) {
        conversationData_ = MCMessageCollectionData::create(model);
        model->setShownOnScreen(true);
        subscribeToPriorityNotifications();
    }
    removeCachedRowHeights();
    loaded_ = true;
}

// Called by load and again after a disappearance that keeps the presenter, since stopObservingAll
// has dropped these subscriptions by then.
void MCChatConversationPresenter::subscribeToPriorityNotifications() {
    auto& center = platform::NotificationCenter::instance();
    blockSubscription_ =
        center.subscribe(kOnMsgBlockReceivedNotification, this,
                         [this](const platform::Notification& n) { onMessagesBlockReceived(n.userInfo); });
    sentSubscription_ = center.subscribe(kMsgSentNotification, this, [this](const platform::Notification& n) {
        // The sender of "uvo.OnMsgSent" is the message itself.
        if (const auto* m = static_cast<const MCMsg*>(n.sender)) {
            if (MCMsgPtr message = const_cast<MCMsg*>(m)->weak_from_this().lock()) {
                onMsgSent(message);
            }
        }
    });
}

// Drops the avatar subscription too, which load does not bring back; whoever goes on using the
// presenter must subscribe to it again.
void MCChatConversationPresenter::stopObservingAll() {
    blockSubscription_.reset();
    sentSubscription_.reset();
    avatarSubscription_.reset();
}

void MCChatConversationPresenter::unload() {
    // While this is set, load returns at once and unsubscribeFromItemEvents switches the listener
    // off as a whole.
    isUnloading_.store(true);
    // Must come while loaded_ is still true and the row data exists; otherwise it returns without
    // ending anything.
    unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(false);
    // Without its screen the chat no longer takes in what arrives: the counters count it again.
    if (conversationData_) {
        conversationData_->model()->setShownOnScreen(false);
    }
    conversationData_.reset();
    messageListener_.reset();
    listenedMessages_.clear();
    context_ = nullptr;
    contextDelegate_ = nullptr;
    chatBuddy_.reset();
    tableView_.clear();
    editActionDelegate_ = nullptr;
    invalidateFileTimer();
    isUnloading_.store(false);
    loaded_ = false;
    removeCachedRowHeights();
}

// ---- Paging ----

void MCChatConversationPresenter::loadEarlierMessages() {
    // Remembered before load, which sets loaded_. The first call just fills the rows, while a
    // later one also has to end the listening of the old rows and reload the table.
    const bool wasLoaded = loaded_;
    removeCachedRowHeights();
    load();
    if (!conversationData_) {
        return;
    }
    if (wasLoaded) {
        // Listening ends before the rows change; willDisplayCell starts it again for the rows that
        // are shown. Passing true keeps the pseudo progress reached so far.
        unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(true);
        conversationData_->loadEarlierMessages();
        reloadTable();
    } else {
        conversationData_->loadEarlierMessages();
    }
}

void MCChatConversationPresenter::loadMessagesTillMessage(const MCMsgPtr& message) {
    // Loads the rows but does not touch the table; reloading and scrolling are left to the caller.
    load();
    if (conversationData_) {
        conversationData_->loadMessagesTillMessage(message);
    }
}

bool MCChatConversationPresenter::hasEarlierMessages() {
    load();
    return conversationData_ && conversationData_->hasEarlierMessages();
}

// Includes the typing row while it is shown, whereas actualRowsCount() leaves it out. Code that
// deals with messages alone must use the latter as its limit.
int MCChatConversationPresenter::rowCount() const {
    return conversationData_ ? conversationData_->rowCount() : 0;
}

int MCChatConversationPresenter::messageCount() const {
    return conversationData_ ? conversationData_->messageCount() : 0;
}

// ---- Heights and cells ----

void MCChatConversationPresenter::removeCachedRowHeights() {
    if (!conversationData_) {
        return;
    }
    conversationData_->enumerateDataItems([](RowItemData& row, int, bool&) { row.cachedHeight = -1; });
    // The typing row is not part of the enumeration; it sits right behind the real rows. With 12
    // of them, at 0 to 11, it is row 12. A height of -1 means not measured.
    if (RowItemData* typing = conversationData_->showTypingMessage()
                                  ? conversationData_->itemDataForRow(conversationData_->actualRowsCount())
                                  : nullptr) {
        typing->cachedHeight = -1;
    }
}

void MCChatConversationPresenter::removeCachedRowHeightForRow(int row) {
    if (!conversationData_) {
        return;
    }
    if (RowItemData* item = conversationData_->itemDataForRow(row)) {
        item->cachedHeight = -1;
    }
}

int MCChatConversationPresenter::heightForRowAtIndex(int row) {
    if (!conversationData_ || row < 0 || row >= rowCount()) {
        return 0;
    }
    const double width = context_ ? context_->currentRowWidth() : 0;
    // A new width makes the measured heights wrong, so they are all dropped before the first row
    // is measured at it. eventFilter and cellForRowAtIndex read the width stored here.
    if (width != lastRowWidth_) {
        lastRowWidth_ = width;
        removeCachedRowHeights();
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    // The height is kept on the row itself, so a rebuild of the rows can never hand a row another
    // row's height.
    if (item->cachedHeight >= 0 && item->cachedHeightWidth == width) {
        // The height is kept as a fraction and rounded up on return, so 40.2 gives 41 and the last
        // line is not cut.
        return int(std::ceil(item->cachedHeight));
    }
    // The edit column is taken off whether or not edit mode is on, so switching the mode does not
    // change the heights.
    const double height = MCChatConversationTableCell::rowHeightForItem(
        *item, width - MCChatConversationTableCell::kEditColumnWidth);
    item->cachedHeight = height;
    item->cachedHeightWidth = width;
    return int(std::ceil(height));
}

// Gives None outside the rows, so asking for the neighbour of an edge row needs no special case.
int MCChatConversationPresenter::neighbourType(int row) const {
    if (!conversationData_ || row < 0 || row >= rowCount()) {
        return int(RowNeighbourType::None);
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    return item->itemType() == RowItemType::Date ? int(RowNeighbourType::Date)
                                                 : int(RowNeighbourType::Message);
}

platform::ui::TableCell* MCChatConversationPresenter::cellForRowAtIndex(int row) {
    if (!conversationData_ || !tableView_ || row < 0 || row >= rowCount()) {
        return nullptr;
    }
    // The cast gives null when there is nothing to reuse. A new cell gets its delegates once,
    // right after it is made, and keeps them when it is reused.
    auto* cell = qobject_cast<MCChatConversationTableCell*>(
        tableView_->dequeueReusableCell(QString::fromLatin1(MCChatConversationTableCell::kReuseIdentifier)));
    if (!cell) {
        cell = new MCChatConversationTableCell;
        cell->assignCollectionPresenterDelegate(contextDelegate_, context_, this);
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    RowNeighbourType top = RowNeighbourType::OutsideEdit;
    RowNeighbourType bottom = RowNeighbourType::OutsideEdit;
    // Neighbours matter just for message rows in edit mode; otherwise both stay OutsideEdit. In a
    // list of three rows, row 0 has None above it and row 2 has None below it.
    if (inEdit_ && item->itemType() == RowItemType::Message) {
        top = row == 0 ? RowNeighbourType::None : RowNeighbourType(neighbourType(row - 1));
        bottom = row == rowCount() - 1 ? RowNeighbourType::None : RowNeighbourType(neighbourType(row + 1));
    }
    // Must come before the resize: the call also brings lastRowWidth_ up to date, and the cell
    // takes its width from there.
    const int height = heightForRowAtIndex(row);
    // The row is laid out at the table's width before the table places it.
    if (cell->height() != height || cell->width() != int(lastRowWidth_)) {
        cell->resize(int(lastRowWidth_), height);
    }
    cell->adjustAfterGetForItem(item, row, top, bottom);
    // Each cell handed out starts the wait anew, so file priorities are set once the table has
    // come to rest.
    restartFileTimer();
    return cell;
}

void MCChatConversationPresenter::willDisplayCell(platform::ui::TableCell* tableCell, IndexPath index) {
    auto* cell = qobject_cast<MCChatConversationTableCell*>(tableCell);
    if (!cell || !conversationData_ || index.row >= rowCount()) {
        return;
    }
    RowItemData* item = conversationData_->itemDataForRow(index.row);
    if (item->itemType() == RowItemType::Message) {
        // The progress data goes first because the cell reads it when it adjusts itself. Listening
        // is updated last, for the state the row has just been shown in.
        updateProgressDataForMessageItem(item, index.row);
        cell->adjustBeforeDisplayForItem(item);
        // Being displayed is what marks a message as read; a fake message is left out.
        if (MCMsgPtr m = item->message(); m && !m->isFake()) {
            m->setIsWasRead(true);
        }
        updateEventListeningForMessageItem(item);
    } else {
        cell->adjustBeforeDisplayForItem(item);
    }
}

// ---- Edit mode ----

void MCChatConversationPresenter::setEdit(bool edit, bool reload) {
    if (!loaded_ || inEdit_ == edit || !conversationData_) {
        return;
    }
    // Edit mode needs at least one message that is not additional: with 3 messages, all 3 of them
    // additional, the call changes nothing.
    if (edit && conversationData_->messageCount() - conversationData_->additionalMessagesCount() == 0) {
        return;
    }
    inEdit_ = edit;
    conversationData_->enumerateDataItems([edit](RowItemData& row, int, bool&) {
        if (row.itemType() != RowItemType::Message) {
            return;
        }
        row.editState = edit ? RowEditState::Unchecked : RowEditState::Off;
        // Decided once on entering. didSelectRowAtIndex and onMessageDeleted count with this
        // stored answer, so adding and subtracting agree even if the message changes meanwhile.
        if (edit) {
            row.forwardable = MCMessagePresentationUtils::isForwardableMessage(*row.message());
        }
    });
    if (reload) {
        reloadTable();
        scrollToRow(0);
    }
    // The counters start at 0 in either direction, matching the rows, which have just been set to
    // Unchecked or Off. The delegate is not told here.
    checkedToDelete_ = 0;
    checkedToForward_ = 0;
}

bool MCChatConversationPresenter::didSelectRowAtIndex(int row) {
    // The limit is actualRowsCount, so a tap on the typing row selects nothing. The result is true
    // just when a check mark was toggled.
    if (!inEdit_ || !conversationData_ || row < 0 || row >= conversationData_->actualRowsCount()) {
        return false;
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    if (item->itemType() != RowItemType::Message) {
        return false;
    }
    const bool checked = item->editState != RowEditState::Checked;
    item->editState = checked ? RowEditState::Checked : RowEditState::Unchecked;
    if (MCChatConversationTableCell* cell = visibleCellForRow(row)) {
        cell->handleEditCheckedStateChanged(checked);
    }
    // The forward counter moves for forwardable rows alone: with two rows checked, one of them not
    // forwardable, the delegate gets 2 and 1.
    const int step = checked ? 1 : -1;
    checkedToDelete_ += step;
    if (item->forwardable) {
        checkedToForward_ += step;
    }
    if (contextDelegate_) {
        contextDelegate_->handleEditStateCheckedMessagesCountChange(checkedToDelete_, checkedToForward_);
    }
    return true;
}

QList<MCMsgPtr> MCChatConversationPresenter::checkedMessagesToDelete() const {
    QList<MCMsgPtr> list;
    if (checkedToDelete_ == 0 || !conversationData_) {
        return list;
    }
    conversationData_->enumerateDataItems([&](RowItemData& row, int, bool& stop) {
        if (row.editState == RowEditState::Checked) {
            list.append(row.message());
        }
        // The walk stops as soon as the list is as long as the counter says. The counter must
        // match the number of checked rows, or messages would be left out. The list comes in row
        // order.
        stop = list.size() >= checkedToDelete_;
    });
    return list;
}

QList<MCMsgPtr> MCChatConversationPresenter::checkedMessagesToForward() const {
    QList<MCMsgPtr> list;
    if (checkedToForward_ == 0 || !conversationData_) {
        return list;
    }
    conversationData_->enumerateDataItems([&](RowItemData& row, int, bool& stop) {
        // Same walk as above, with its own counter: a row checked but not forwardable is neither
        // collected nor counted.
        if (row.editState == RowEditState::Checked && row.forwardable) {
            list.append(row.message());
        }
        stop = list.size() >= checkedToForward_;
    });
    return list;
}

// ---- Whole section ----

void MCChatConversationPresenter::clearDataAndReloadSection(bool reload) {
    // While this is set, onMessageDeleted ignores the deletions, so a long chat is not handled
    // message by message; one reload at the end covers them.
    inDeleteAll_ = true;
    unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(false);
    removeCachedRowHeights();
    if (conversationData_) {
        conversationData_->deleteBuddyMessages();
    }
    if (reload) {
        reloadTable();
    }
    inDeleteAll_ = false;
}

void MCChatConversationPresenter::reloadDataAndReloadSection(bool reload) {
    // Has to run first: it walks the old rows, which are gone after the next line.
    unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(false);
    conversationData_.reset();
    // load returns at once while this is true. The message listener is still there and is used
    // again.
    loaded_ = false;
    load();
    if (reload) {
        reloadTable();
    }
}

void MCChatConversationPresenter::reloadSection() {
    reloadTable();
}

void MCChatConversationPresenter::reloadTable() {
    if (tableView_) {
        tableView_->reloadData();
    }
}

void MCChatConversationPresenter::reloadRowsWithoutAnimation(const QList<int>& rows) {
    if (!tableView_ || rows.isEmpty()) {
        return;
    }
    QList<IndexPath> paths;
    // Rows are numbered within this presenter's section, so each one needs the section index to
    // become a path for the table.
    for (int row : rows) {
        paths.append(IndexPath{sectionIndex_, row});
    }
    tableView_->reloadRows(paths, RowAnimation::None);
}

// ---- Scrolling ----

bool MCChatConversationPresenter::shouldScrollToBottom() const {
    // In a conference new messages pull the view down just when the reader is already at the end;
    // in other chats they always do.
    if (chatBuddy_ && chatBuddy_->isKVIMConference()) {
        return isLastCellVisible();
    }
    return true;
}

bool MCChatConversationPresenter::isLastCellVisible() const {
    if (!tableView_ || tableView_->indexPathsForVisibleRows().isEmpty() || rowCount() == 0) {
        return false;
    }
    const QMargins insets = tableView_->contentInsets();
    // The lowest pixel above the bottom inset: a viewport 500 high with an inset of 40 gives 459.
    const int y = tableView_->viewport()->height() - insets.bottom() - 1;
    const auto index = tableView_->indexPathForRowAt(QPoint(0, y));
    // The last two rows both count: of 20 rows, 18 and 19 pass. When the rows end above that pixel
    // there is no index, and the answer is false.
    return index && index->row >= rowCount() - 2;
}

bool MCChatConversationPresenter::isScrollAtTheEndOfTheTable() const {
    if (!tableView_) {
        return true;
    }
    const int offset = tableView_->contentOffset().y();
    // With content 1000 high, a viewport of 400 and no inset, an offset of 600 is the end and 599
    // is not. A bottom inset of 10 moves the end to 610.
    return tableView_->contentHeight() <=
           tableView_->viewport()->height() + offset - tableView_->contentInsets().bottom();
}

void MCChatConversationPresenter::scrollToSectionBottom() {
    if (rowCount() == 0 || !tableView_) {
        return;
    }
    // Put off until the current call is done, so the table has taken in its new rows. The table
    // and the row count are tested again because either can change in between.
    scrollCall_ = platform::Clock::instance().callAfter(0, this, [this] {
        if (tableView_ && rowCount() > 0) {
            tableView_->scrollToRow(IndexPath{sectionIndex_, rowCount() - 1}, ScrollPosition::Bottom, true);
        }
    });
}

void MCChatConversationPresenter::scrollToSectionBottomWithoutAnimation() {
    if (rowCount() == 0 || !tableView_) {
        return;
    }
    tableView_->scrollToRow(IndexPath{sectionIndex_, rowCount() - 1}, ScrollPosition::Bottom, false);
    // Scrolls a second time once the current work is done, because rows laid out in between can
    // shift the end that the first scroll reached.
    scrollCall_ = platform::Clock::instance().callAfter(0, this, [this] {
        if (tableView_ && rowCount() > 0) {
            tableView_->scrollToRow(IndexPath{sectionIndex_, rowCount() - 1}, ScrollPosition::Bottom, false);
        }
    });
}

void MCChatConversationPresenter::scrollToSectionBottomUsingOffset() {
    if (!tableView_) {
        return;
    }
    const QList<IndexPath> visible = tableView_->indexPathsForVisibleRows();
    if (visible.isEmpty()) {
        return;
    }
    // The exact offset is usable just when the last row is already in sight; otherwise the
    // ordinary animated scroll takes over.
    if (visible.last().row != rowCount() - 1) {
        scrollToSectionBottom();
        return;
    }
    const int bounds = tableView_->viewport()->height();
    const int content = tableView_->contentHeight() + tableView_->contentInsets().bottom();
    // Content shorter than the viewport gives 0, not a negative offset: with a viewport of 500,
    // 490 gives 0 and 1210 gives 710.
    tableView_->setContentOffset(QPoint(0, std::max(bounds, content) - bounds), false);
}

void MCChatConversationPresenter::scrollToMessage(const MCMsgPtr& message) {
    const int row = rowOfMessage(message);
    // Brings the message to the top even if it is already in sight, unlike scrollToRow below.
    if (row != kRowNotFound && tableView_) {
        tableView_->scrollToRow(IndexPath{sectionIndex_, row}, ScrollPosition::Top, true);
    }
}

void MCChatConversationPresenter::scrollToRow(int row) {
    if (row < 0 || row >= rowCount() || !tableView_) {
        return;
    }
    // A row that already has a cell is left where it is, so the view does not jump.
    if (!isRowVisible(row)) {
        tableView_->scrollToRow(IndexPath{sectionIndex_, row}, ScrollPosition::Top, true);
    }
}

bool MCChatConversationPresenter::isRowVisible(int row) const {
    // Visible means that the table holds a cell for the row.
    return tableView_ && tableView_->cellForRow(IndexPath{sectionIndex_, row}) != nullptr;
}

MCChatConversationTableCell* MCChatConversationPresenter::visibleCellForRow(int row) const {
    return tableView_ ? qobject_cast<MCChatConversationTableCell*>(
                            tableView_->cellForRow(IndexPath{sectionIndex_, row}))
                      : nullptr;
}

// ---- Appearing ----

void MCChatConversationPresenter::onContextWillAppearIsFirstTime(bool first) {
    // Coming back to a loaded screen has three grades: rebuild the rows from the model, reload the
    // table, or refresh the cells in sight. The rebuild is tested first because it includes the
    // reload.
    if (!first && loaded_) {
        const ConversationModelPtr model = chatModel();
        if (!model) {
            return;
        }
        if (needReloadOnReappear_ && conversationData_) {
            conversationData_->reloadWithMessages(model->messageHistory());
            reloadTable();
            scrollToSectionBottom();
        } else if (needRefreshOnReappear_) {
            reloadTable();
            scrollToSectionBottom();
        } else if (tableView_ && conversationData_) {
            for (const IndexPath& index : tableView_->indexPathsForVisibleRows()) {
                // The table can still list rows from before the data shrank; those are passed
                // over.
                if (index.row >= rowCount()) {
                    continue;
                }
                RowItemData* item = conversationData_->itemDataForRow(index.row);
                auto* cell = visibleCellForRow(index.row);
                if (!cell || item->itemType() != RowItemType::Message) {
                    continue;
                }
                updateProgressDataForMessageItem(item, index.row);
                cell->adjustForUpdate(MCRowUpdateReason::AdjustBeforeDisplay, item);
                updateEventListeningForMessageItem(item);
            }
        }
        // Typing changes were not followed while the screen was away: show the peer's state now.
        if (conversationData_ && chatBuddy_ &&
            chatBuddy_->isTyping() != conversationData_->showTypingMessage()) {
            onBuddyTypingStatusChanged(chatBuddy_);
        }
        // The chat is in front of the reader again, so the model's unread count and the helper's
        // counter for the contact are both cleared.
        model->setUnreadCount(0);
        if (chatBuddy_ && !chatBuddy_->pid().isEmpty()) {
            if (MCConversationModelHelper* helper = MCConversationModelHelper::shared()) {
                helper->clearCounterForPid(chatBuddy_->pid());
            }
        }
    } else if (first && loaded_ && conversationData_ && chatBuddy_ &&
               chatBuddy_->isTyping() != conversationData_->showTypingMessage()) {
        onBuddyTypingStatusChanged(chatBuddy_);
    }
    if (loaded_) {
        restartFileTimer();
    }
}

void MCChatConversationPresenter::onContextWillDisappearIsBeforeDestroy(bool destroy) {
    if (destroy) {
        // Fetched before the pointers are cleared, and used after them, so whatever unloading the
        // history sets off finds no context and no delegates. The row data itself stays until
        // unload.
        const ConversationModelPtr model = conversationData_ ? conversationData_->model() : nullptr;
        context_ = nullptr;
        contextDelegate_ = nullptr;
        editActionDelegate_ = nullptr;
        if (model) {
            model->unloadHistory();
        }
    } else if (loaded_) {
        // Listening ends before keepNewestPage can replace the rows, as their listening masks
        // would be lost with them.
        unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(true);
        // Both flags start from false for the time out of sight; events that arrive during it set
        // them again.
        needRefreshOnReappear_ = false;
        needReloadOnReappear_ = false;
        // Out of sight the chat gives its rows back: it comes back at its newest page.
        if (keepNewestPage(0)) {
            needReloadOnReappear_ = true;
        }
    }
    invalidateFileTimer();
    unsetHightPriorityFileMessages();
    stopObservingAll();
    if (!destroy) {
        // The chat goes on taking in blocks and sent messages while hidden, so what
        // stopObservingAll dropped is put back. On destruction it stays dropped.
        subscribeToPriorityNotifications();
        // New userpics keep reaching the rows after the screen came back.
        avatarSubscription_ = platform::NotificationCenter::instance().subscribe(
            kNewAvatarNotification, this, [this](const platform::Notification& n) {
                onNewAvatar(
                    n.userInfo.value(QStringLiteral("key"), n.userInfo.value(QStringLiteral("object")))
                        .toString());
            });
    }
}

void MCChatConversationPresenter::onContextWillChangeContentOffset() {
    // Scrolling takes the priority away at once; it is given again when the timer, restarted by
    // the cells that appear, runs out.
    unsetHightPriorityFileMessages();
}

void MCChatConversationPresenter::onContextWillAppearCell() {
    restartFileTimer();
}

void MCChatConversationPresenter::flushUnnecessaryMemory() {
    // The open chat keeps following new blocks: only rows out of sight give up their data.
    if (!loaded_ || !conversationData_) {
        return;
    }
    conversationData_->enumerateDataItems([this](RowItemData& row, int index, bool&) {
        // The dropped data can be made again: marking the row dirty makes it build its content
        // anew when it is next shown. Rows in sight keep theirs, since their cells are using it.
        if (!isRowVisible(index) && row.customData()) {
            row.setCustomData(nullptr);
            row.setAllDirty();
        }
    });
}

// ---- File priority ----

void MCChatConversationPresenter::restartFileTimer() {
    // Waits kFileTimerMs before the rows in sight are reported, so rows that just pass by do not
    // reorder the transfers.
    fileTimer_ =
        platform::Clock::instance().callAfter(kFileTimerMs, this, [this] { setHightPriorityFileMessages(); });
}

void MCChatConversationPresenter::invalidateFileTimer() {
    fileTimer_.cancel();
}

void MCChatConversationPresenter::setHightPriorityFileMessages() {
    QList<MCMsgPtr> messages;
    if (tableView_ && conversationData_) {
        for (const IndexPath& index : tableView_->indexPathsForVisibleRows()) {
            RowItemData* item =
                index.row < rowCount() ? conversationData_->itemDataForRow(index.row) : nullptr;
            const MCMsgPtr m = item ? item->message() : nullptr;
            // Rows without a message, such as dates, and messages that are not files are left out,
            // and a message is listed once.
            if (m && msgkinds::isFileType(m->type()) && !messages.contains(m)) {
                messages.append(m);
            }
        }
    }
    highPriority_ = messages;
    // The list is handed over even when it is empty, which takes the priority from the rows
    // reported before.
    if (highPriorityHandler()) {
        highPriorityHandler()(messages);
    }
}

void MCChatConversationPresenter::unsetHightPriorityFileMessages() {
    highPriority_.clear();
    if (highPriorityHandler()) {
        // An empty list is how the handler learns that no message has priority.
        highPriorityHandler()({});
    }
}

// ---- Userpics ----

void MCChatConversationPresenter::reloadChatUserpics() {
    // Asking loads what is missing into the userpic cache; the rows show it when it arrives.
    if (!conversationData_) {
        return;
    }
    // Goes through every row, not just those in sight, so pictures can be there before the reader
    // scrolls to them.
    for (int row = 0; row < rowCount(); ++row) {
        RowItemData* item = conversationData_->itemDataForRow(row);
        const MCMsgPtr m = item ? item->message() : nullptr;
        const std::shared_ptr<Buddy> peer = m ? m->peerBuddy() : nullptr;
        if (peer) {
            KVUserpicsController::shared()->userpicForBuddyPID(
                peer->pid(), KVUserpicsController::userpicSizeBig(), true, false);
        }
    }
}

void MCChatConversationPresenter::onNewAvatar(const QString& key) {
    // A key that does not belong to a userpic gives an empty pid and ends the work here.
    const QString pid = KVUserpicsController::pidForUserpicKey(key);
    if (pid.isEmpty() || !tableView_ || !conversationData_ || !isAppear()) {
        return;
    }
    QList<int> rows;
    for (const IndexPath& index : tableView_->indexPathsForVisibleRows()) {
        RowItemData* item = index.row < rowCount() ? conversationData_->itemDataForRow(index.row) : nullptr;
        const MCMsgPtr m = item ? item->message() : nullptr;
        const std::shared_ptr<Buddy> peer = m ? m->peerBuddy() : nullptr;
        // A conference row shows the picture of the participant who wrote it.
        if (peer && (peer->pid() == pid || MCChatTimedItemCellPresenter::participantPid(*m) == pid)) {
            rows.append(index.row);
        }
    }
    reloadRowsWithoutAnimation(rows);
}

// ---- Bubble actions ----

RowItemData* MCChatConversationPresenter::messageRow(int row) {
    // -1 stands for the row clicked last. If none is remembered, clickedRowNumber_ is -1 itself
    // and the next test returns null. Date rows give null as well, so callers get message rows
    // alone.
    if (row == -1) {
        row = clickedRowNumber_;
    }
    if (row < 0 || !conversationData_ || row >= rowCount()) {
        return nullptr;
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    return item && item->itemType() == RowItemType::Message ? item : nullptr;
}

bool MCChatConversationPresenter::firstResponderExist() const {
    return editActionDelegate_ && editActionDelegate_->firstResponderExist();
}

void MCChatConversationPresenter::setEditActionOwner(bool owner) {
    if (editActionDelegate_) {
        editActionDelegate_->setEditActionOwner(owner);
    }
}

void MCChatConversationPresenter::singleTapDetected(QPoint posInCell, int senderRow) {
    if (MCChatConversationTableCell* cell = visibleCellForRow(senderRow)) {
        // The point comes in relative to the bubble picture, whatever the parameter's name
        // suggests, and is mapped into the cell before it is passed on.
        const QPoint inCell = cell->bubbleImageView()->mapTo(cell, posInCell);
        cell->handleTapOnBackground(inCell);
    }
}

QString MCChatConversationPresenter::textFromMessage(const MCMsgPtr& message) {
    if (!message) {
        return {};
    }
    const MCAttachmentInfo info = MCAttachmentInfo::ofMessage(*message);
    // What counts as text depends on the type: the address for a location, the link for a photo,
    // video or file, and the message's own text otherwise.
    switch (MCMsgType(message->type())) {
    case MCMsgType::Location:
        return info.formattedAddress;
    case MCMsgType::Photo:
    case MCMsgType::Video:
    case MCMsgType::File:
        return info.linkCodeURL;
    default:
        return message->text();
    }
}

void MCChatConversationPresenter::copyClicked(int row) {
    // messageRow resolves -1 by itself but returns the item, not its number, so the number is
    // worked out here for the visibility test.
    const int target = row == -1 ? clickedRowNumber_ : row;
    RowItemData* item = messageRow(row);
    if (!item || !isRowVisible(target)) {
        return;
    }
    const QString text = textFromMessage(item->message());
    if (!text.isEmpty()) {
        auto* data = new QMimeData;
        // The text is offered in two forms, as UTF-8 bytes with the charset named and as Qt's
        // plain text, so that programs asking for either find it. The clipboard takes ownership of
        // the data object. An empty text leaves the old clipboard content alone.
        data->setData(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
    }
}

void MCChatConversationPresenter::reportRowAction(int row, MCUIAction action) {
    // The presenter passes the request on and changes nothing itself. The rows change later, when
    // the resulting message events arrive.
    if (RowItemData* item = messageRow(row); item && contextDelegate_) {
        contextDelegate_->handleUIAction(action, item->message(), QRect());
    }
}

void MCChatConversationPresenter::quoteClicked(int row) {
    reportRowAction(row, MCUIAction::Quote);
}

void MCChatConversationPresenter::deleteClicked(int row) {
    reportRowAction(row, MCUIAction::Delete);
}

void MCChatConversationPresenter::forwardClicked(int row) {
    reportRowAction(row, MCUIAction::Forward);
}

void MCChatConversationPresenter::searchClicked(int row) {
    reportRowAction(row, MCUIAction::Search);
}

void MCChatConversationPresenter::copyLastClickedMessageDataToPasteboard() {
    if (clickedRowNumber_ >= 0 && clickedRowNumber_ < rowCount()) {
        copyClicked(clickedRowNumber_);
    }
    // Reset even when nothing was copied, so one click serves for one copy.
    clickedRowNumber_ = -1;
}

void MCChatConversationPresenter::onSynchFailRetryMessage(const MCMsgPtr& message) {
    updateMessageCellIfVisible(message, MCRowUpdateReason::RetryOfFailed);
}

// ---- Event listening per row ----

unsigned MCChatConversationPresenter::calcMessageEventListeningMask(const MCMsg& m) {
    if (m.type() == std::int32_t(MCMsgType::Typing) || m.state() == MCMsgState::Removed) {
        return 0;
    }
    // In a final state there is nothing left to follow, so the mask starts at 0 and the progress
    // test below is skipped too. An outgoing transfer in progress ends up with State and Progress.
    unsigned mask = MCMessagePresentationUtils::isFinalMessageState(m) ? 0 : RowEvent::State;
    if (mask != 0 && m.isProgressionable()) {
        const bool progressing =
            m.isOutgoing()
                ? m.state() == MCMsgState::InProgress
                : (m.state() == MCMsgState::InProgress ||
                   (m.state() == MCMsgState::Received && m.result() == MCMsgResult::AcceptedLater));
        if (progressing) {
            mask = RowEvent::State | RowEvent::Progress;
        }
    }
    // Independent of the state: a message in its final state whose thumbnail file is still missing
    // listens for Custom alone.
    if (m.isPrepareThumbnailAsync() && MCMessagePresentationUtils::messageThumbnailFilePath(m).isEmpty()) {
        mask |= RowEvent::Custom;
    }
    return mask;
}

void MCChatConversationPresenter::updateEventListeningForMessageItem(RowItemData* row) {
    const MCMsgPtr m = row ? row->message() : nullptr;
    if (!m || !messageListener_ || !conversationData_) {
        return;
    }
    const unsigned now = calcMessageEventListeningMask(*m);
    const unsigned old = row->eventListeningMask;
    if (now == old) {
        return;
    }
    // Just the difference is switched. Going from State and Progress to State stops Progress and
    // leaves the state subscription untouched.
    if (old & ~now) {
        messageListener_->stopListenForMessage(m, old & ~now);
    }
    if (now & ~old) {
        messageListener_->startListenForMessage(m, now & ~old);
    }
    row->eventListeningMask = now;
    // The count follows messages, not event bits, so it changes when a mask leaves 0 or returns to
    // it. isListeningToMessages relies on that.
    if (old == 0) {
        listenedMessages_.insert(m);
        conversationData_->incrementMessageListeningCount();
    } else if (now == 0) {
        conversationData_->decrementMessageListeningCount();
        listenedMessages_.erase(m);
    }
}

void MCChatConversationPresenter::updateProgressDataForMessageItem(RowItemData* row, int rowIndex) {
    const MCMsgPtr m = row ? row->message() : nullptr;
    if (!m) {
        return;
    }
    // Messages without pseudo progress have the presenter in their cell bring its display up to
    // date; a row out of sight needs nothing.
    if (!MCMessagePresentationUtils::isUsingPseudoProgressForKindOfMessage(*m)) {
        if (MCChatConversationTableCell* cell = visibleCellForRow(rowIndex)) {
            if (MCChatItemCellPresenter* presenter = cell->currentPresenter()) {
                presenter->updateMessageProgress();
            }
        }
        return;
    }
    auto* data =
        dynamic_cast<MCSharingItemDataWithPseudoProgress*>(MCChatCellFactory::customDataForItemData(*row));
    if (!data) {
        return;
    }
    const auto answer = MCMessagePresentationUtils::shouldUsePseudoProgress(*m, data->currentPseudoProgress(),
                                                                            data->maxPseudoProgress());
    // The answer has two parts: expose says whether the row shows the pseudo value, advance
    // whether that value should be running.
    row->shouldUsePseudoProgress = answer.expose;
    // Acts on a change alone. This method runs on each display and each progress event, and would
    // otherwise start a running progress again every time.
    if (answer.advance != row->runningPseudoProgress) {
        if (answer.advance) {
            data->runPseudoProgressForMessage(m, this);
        } else {
            data->stopPseudoProgressAndReset(!answer.expose);
        }
        row->runningPseudoProgress = answer.advance;
    }
}

// Ends the listening and the pseudo progress of one row but leaves the listening count alone.
// unsubscribeFromMessageEvents lowers the count by one afterwards; the version for all rows resets
// it in one step.
void MCChatConversationPresenter::unsubscribeFromItemEvents(RowItemData* row, bool keepPseudoProgress) {
    const MCMsgPtr m = row ? row->message() : nullptr;
    if (!m) {
        return;
    }
    if (row->eventListeningMask != 0 && messageListener_) {
        // On unload the listener is switched off before the subscriptions go, so it cannot be
        // claimed again as a progress delegate in the meantime.
        if (isUnloading_.load()) {
            messageListener_->disableListening();
        }
        messageListener_->stopListenForMessage(m, row->eventListeningMask);
        row->eventListeningMask = 0;
        listenedMessages_.erase(m);
    }
    if (row->runningPseudoProgress) {
        if (auto* data = dynamic_cast<MCSharingItemDataWithPseudoProgress*>(row->customData())) {
            data->stopPseudoProgressAndReset(!keepPseudoProgress);
        }
        row->runningPseudoProgress = false;
    }
}

void MCChatConversationPresenter::unsubscribeFromMessageEvents(RowItemData* row, bool keepPseudoProgress) {
    // Without a listening mask the row was not counted, and lowering the count for it would make
    // it wrong.
    if (!row || row->eventListeningMask == 0) {
        return;
    }
    unsubscribeFromItemEvents(row, keepPseudoProgress);
    if (conversationData_) {
        conversationData_->decrementMessageListeningCount();
    }
}

void MCChatConversationPresenter::unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(bool keep) {
    if (!loaded_ || !conversationData_) {
        return;
    }
    // The walk over the rows is skipped when no row listens; the count is set back in either case.
    if (conversationData_->isListeningToMessages()) {
        conversationData_->enumerateDataItems(
            [this, keep](RowItemData& row, int, bool&) { unsubscribeFromItemEvents(&row, keep); });
    }
    conversationData_->resetMessageListeningCount();
}

bool MCChatConversationPresenter::updateMessageCellIfVisible(const MCMsgPtr& message,
                                                             MCRowUpdateReason reason) {
    if (!message || !isAppear()) {
        return false;
    }
    const int row = rowOfMessage(message);
    if (row == kRowNotFound) {
        return false;
    }
    // Dropped before the visibility test, so a row out of sight is measured anew when the reader
    // scrolls to it.
    removeCachedRowHeightForRow(row);
    if (!isRowVisible(row)) {
        return false;
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    // Progress changes the cell in place. Reloading the row for each step of a transfer would
    // replace the cell again and again.
    if (reason == MCRowUpdateReason::Progress) {
        updateProgressDataForMessageItem(item, row);
        return true;
    }
    QList<int> rows{row};
    // A row that shows an error takes the one below it along, whose height is measured again too.
    // The last row has none below it.
    if (row < rowCount() - 1 && MCChatCellFactory::shouldShowErrorForItemData(*item)) {
        rows.append(row + 1);
        removeCachedRowHeightForRow(row + 1);
    }
    reloadRowsWithoutAnimation(rows);
    return true;
}

// ---- Message events ----

void MCChatConversationPresenter::onMessageAppended(const MCMsgPtr& message) {
    // Incoming messages do not enter here; they arrive in blocks through onMessagesBlockReceived.
    if (!message || !message->isOutgoing() || !conversationData_) {
        return;
    }
    conversationData_->appendMessage(message);
    reloadSection(true, false);
}

void MCChatConversationPresenter::onMessageDeleted(const MCMsgPtr& message) {
    if (inDeleteAll_ || !conversationData_) {
        return;
    }
    RowItemData* item = conversationData_->itemDataForMessage(message.get());
    if (!item) {
        return;
    }
    // Taken before the deletion, after which the message has no row any more.
    const int index = conversationData_->rowIndexOfMessage(message.get());
    unsubscribeFromMessageEvents(item, false);
    // A checked row that disappears must leave the counters too, or the lists of checked messages
    // would look for more rows than there are.
    if (item->editState == RowEditState::Checked) {
        --checkedToDelete_;
        if (item->forwardable) {
            --checkedToForward_;
        }
        if (contextDelegate_) {
            contextDelegate_->handleEditStateCheckedMessagesCountChange(checkedToDelete_, checkedToForward_);
        }
    }
    // Starts one row above, because the height of a row depends on its neighbours and the rows
    // below move up. For row 0 the limit keeps the start at 0.
    for (int r = std::max(0, index - 1); r < rowCount(); ++r) {
        removeCachedRowHeightForRow(r);
    }
    const int former = conversationData_->deleteMessage(message.get());
    if (isAppear()) {
        reloadTable();
        if (rowCount() > 0) {
            // The place of the deleted row can lie behind the new end: if row 9 was the last and 9
            // rows are left, the view goes to row 8.
            scrollToRow(std::min(rowCount() - 1, former));
        }
    } else {
        needRefreshOnReappear_ = true;
    }
}

void MCChatConversationPresenter::onMessageTimeChanged(const MCMsgPtr& message) {
    const int i = rowOfMessage(message);
    if (i == kRowNotFound) {
        return;
    }
    RowItemData* item = conversationData_->itemDataForRow(i);
    item->timeDataDirty = true;
    item->timeUIDirty = true;
    bool moved = false;
    bool rebuild = false;
    const bool wasLast = i == rowCount() - 1;
    // Three outcomes: the last row is just redrawn, a message that is now later than the newest
    // one moves to the end, and any other change of order rebuilds the rows from the model.
    if (!wasLast) {
        const MCMsgPtr last =
            conversationData_->itemDataForRow(conversationData_->actualRowsCount() - 1)->message();
        if (last && last != message && MCMessagePresentationUtils::isLaterMessage(*message, *last)) {
            for (int r = i; r < rowCount(); ++r) {
                removeCachedRowHeightForRow(r);
            }
            conversationData_->moveMessageToTail(message);
            moved = true;
        } else {
            rebuild = true;
        }
    }
    if (!isAppear()) {
        // A move has already been made in the row data, so a reload of the table is enough later.
        // A rebuild has not been made yet and needs the stronger flag.
        if (rebuild) {
            needReloadOnReappear_ = true;
        } else if (moved) {
            needRefreshOnReappear_ = true;
        }
        return;
    }
    if (rebuild) {
        const ConversationModelPtr model = chatModel();
        if (!model) {
            return;
        }
        unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(true);
        conversationData_->reloadWithMessages(model->messageHistory());
        // Looked up again, as the rebuild gives the message a new row.
        const int row = conversationData_->rowIndexOfMessage(message.get());
        reloadTable();
        if (row != kRowNotFound) {
            scrollToRow(row);
        }
        return;
    }
    if (moved) {
        // Decided before the reload, while the table still shows what the reader was looking at.
        // An outgoing message scrolls in any case.
        const bool scroll = shouldScrollToBottom() || message->isOutgoing();
        reloadTable();
        if (scroll) {
            scrollToSectionBottom();
        }
        return;
    }
    // False means the row was not in sight, and the view then goes to the end of the chat.
    if (!updateMessageCellIfVisible(message, MCRowUpdateReason::TimeChanged)) {
        scrollToSectionBottom();
    }
}

void MCChatConversationPresenter::onMessageContentChanged(const MCMsgPtr& message) {
    const int row = rowOfMessage(message);
    if (row == kRowNotFound) {
        return;
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    // Marks the content alone; the time label keeps what it had. onMessageChanged marks
    // everything, because the whole message may differ there.
    item->contentDataDirty = true;
    item->contentUIDirty = true;
    reloadChangedRow(row, false);
}

void MCChatConversationPresenter::onMessageChanged(const MCMsgPtr& message) {
    const int row = rowOfMessage(message);
    if (row == kRowNotFound) {
        return;
    }
    RowItemData* item = conversationData_->itemDataForRow(row);
    // The agent that changed a stored message announces its own copy of it, read from the store; the
    // row takes that copy, or it would draw the content it had before.
    if (item->message() != message) {
        item->changeMessage(message);
        item->setCustomData(nullptr);
    }
    item->setAllDirty();
    reloadChangedRow(row, true);
}

std::shared_ptr<ConversationModel> MCChatConversationPresenter::chatModel() const {
    // Looks the model up without adding one, unlike load, so the result can be null and callers
    // test it.
    return chatBuddy_ ? ConversationModelCollection::collection()->modelForBuddy(chatBuddy_) : nullptr;
}

int MCChatConversationPresenter::rowOfMessage(const MCMsgPtr& message) const {
    return conversationData_ ? conversationData_->rowIndexOfMessage(message.get()) : kRowNotFound;
}

void MCChatConversationPresenter::reloadChangedRow(int row, bool scroll) {
    // The height is dropped even when the screen is away, so the later refresh measures the row
    // anew.
    removeCachedRowHeightForRow(row);
    if (!isAppear()) {
        needRefreshOnReappear_ = true;
        return;
    }
    reloadRowsWithoutAnimation({row});
    if (scroll) {
        scrollToRow(row);
    }
}

void MCChatConversationPresenter::onMessageStateChanged(const MCMsgPtr& message) {
    // The context is gone after unload or a final disappearance; an event that still arrives then
    // is ignored.
    if (!context_) {
        return;
    }
    // A block that named the row as updated gave it the store's copy of the message; the state that
    // just changed is the sending message's own (a location's time-out), so the row shows that one.
    if (RowItemData* item =
            message && conversationData_ ? conversationData_->itemDataForMessage(message.get()) : nullptr;
        item && item->message() != message) {
        item->changeMessage(message);
        item->setCustomData(nullptr);
        item->setAllDirty();
        item->cachedHeight = -1;
    }
    updateMessageCellIfVisible(message, MCRowUpdateReason::StateChanged);
    // Stands apart from the row update, so the alert comes even when the row is out of sight.
    if (message && message->result() == MCMsgResult::TooFast) {
        tooFastAlert()();
    }
}

void MCChatConversationPresenter::onMessageThumbnailAvailable(const MCMsgPtr& message) {
    updateMessageCellIfVisible(message, MCRowUpdateReason::ThumbnailReady);
}

// The amounts are not used here; the event just tells the row that there is something new to show.
void MCChatConversationPresenter::onMessageProgressChanged(const MCMsgPtr& message, std::uint32_t,
                                                           std::uint32_t) {
    if (isAppear()) {
        updateMessageCellIfVisible(message, MCRowUpdateReason::Progress);
    }
}

void MCChatConversationPresenter::onPseudoProgress(const MCMsgPtr& message, std::uint32_t, bool finished) {
    if (!context_ || !conversationData_) {
        return;
    }
    if (finished) {
        if (RowItemData* item = conversationData_->itemDataForMessage(message.get())) {
            // Cleared so that updateProgressDataForMessageItem, which compares against this flag,
            // can start the progress again if the message still calls for it.
            item->runningPseudoProgress = false;
        }
    }
    updateMessageCellIfVisible(message, MCRowUpdateReason::Progress);
}

// ---- Blocks and sent messages ----

void MCChatConversationPresenter::onMessagesBlockReceived(const QVariantMap& userInfo) {
    if (!conversationData_ || !chatBuddy_) {
        return;
    }
    // The pipeline names the lists by chat under "content"; pushes under "map" with short names.
    QVariantMap entry;
    QString incomingKey = QStringLiteral("new_incomming");
    QString outgoingKey = QStringLiteral("new_outgoing");
    QString updatedKey = QStringLiteral("updated");
    if (userInfo.contains(QStringLiteral("map"))) {
        // Both shapes lead to the lists of one chat: map, then the contact's pid, then a list such
        // as "updated". The other shape begins with "content" and uses the longer list names.
        entry = userInfo.value(QStringLiteral("map")).toMap().value(chatBuddy_->pid()).toMap();
    } else {
        entry = userInfo.value(QStringLiteral("content")).toMap().value(chatBuddy_->pid()).toMap();
        incomingKey = msginfo::kNewIncomingMessages;
        outgoingKey = msginfo::kNewOutgoingMessages;
        updatedKey = msginfo::kUpdatedMessages;
    }
    // The block holds nothing for this chat.
    if (entry.isEmpty()) {
        return;
    }
    QList<std::uint64_t> changed;
    if (entry.contains(updatedKey)) {
        // The outgoing ids are refreshed along with the updated ones: updated 5 and outgoing 7
        // give 5 and 7. An entry without an updated list refreshes nothing.
        changed = localIdsOf(entry.value(updatedKey)) + localIdsOf(entry.value(outgoingKey));
    }
    // Asked before rows are added. Afterwards the row count is higher and the reader would no
    // longer seem to be at the end.
    const bool scroll = shouldScrollToBottom();
    bool added = false;
    const QList<std::uint64_t> incoming = localIdsOf(entry.value(incomingKey));
    if (!incoming.isEmpty()) {
        // True when rows really came in; ids that add nothing leave it false.
        added = !conversationData_->appendMessagesWithLocalIds(incoming).isEmpty();
    }
    // A chat that follows its newest messages holds what it shows, not all it has received: past two
    // pages it goes back to one, and scrolling up reads the older ones from the store again.
    if (added && (!isAppear() || (scroll && isLastCellVisible())) &&
        keepNewestPage(MCMessageCollectionData::kPageSize)) {
        // On screen the table is reloaded below, so nothing is left for later; a hidden chat has
        // to rebuild when it comes back.
        needReloadOnReappear_ = !isAppear();
    }
    if (!changed.isEmpty()) {
        for (const MCMsgPtr& m : conversationData_->updateMessagesWithLocalIds(changed)) {
            RowItemData* item = conversationData_->itemDataForMessage(m.get());
            // A changed message may have no row, for instance after the cut to one page above.
            if (!item) {
                continue;
            }
            item->changeMessage(m);
            // The row now holds another message object, so data worked out from the old one must
            // go, together with the measured height.
            item->setCustomData(nullptr);
            item->setAllDirty();
            item->cachedHeight = -1;
        }
    }
    if (isAppear()) {
        reloadTable();
        if (scroll) {
            scrollToSectionBottomWithoutAnimation();
        }
        reloadSection(true, false);
    } else {
        // Off screen this call just notes that a refresh is due, and does so when something was
        // added or changed.
        reloadSection(added || !changed.isEmpty(), false);
    }
}

bool MCChatConversationPresenter::keepNewestPage(int slack) {
    const ConversationModelPtr model = conversationData_ ? conversationData_->model() : nullptr;
    // The slack sets how far the list may grow before it is cut. If a page were 50, a slack of 50
    // would leave 100 messages alone and cut 101 back to 50, while a slack of 0 would cut from 51
    // on.
    if (!model || model->messageHistory().size() <= MCMessageCollectionData::kPageSize + slack) {
        return false;
    }
    // The model is cut first, since the rows are then rebuilt from what it still holds. True tells
    // the caller that the table no longer matches the rows.
    model->dropOldestLoaded(MCMessageCollectionData::kPageSize);
    conversationData_->reloadWithMessages(model->messageHistory());
    removeCachedRowHeights();
    return true;
}

void MCChatConversationPresenter::reloadSection(bool reload, bool forceScroll) {
    if (!reload) {
        return;
    }
    if (!isAppear()) {
        needRefreshOnReappear_ = true;
        return;
    }
    // A forced scroll goes to the end without asking where the reader is.
    if (forceScroll) {
        reloadTable();
        scrollToSectionBottomWithoutAnimation();
        return;
    }
    // Asked before the reload, since the answer depends on the rows the table shows now.
    const bool scroll = shouldScrollToBottom();
    reloadTable();
    if (scroll) {
        scrollToSectionBottomWithoutAnimation();
    }
}

void MCChatConversationPresenter::onMsgSent(const MCMsgPtr& message) {
    // Sent messages are announced for all chats; those to other contacts are dropped here by pid.
    if (!message || !chatBuddy_ || !conversationData_ || message->peerBuddyPID() != chatBuddy_->pid()) {
        return;
    }
    // When nothing was appended, the table and the chat list stay as they are.
    if (!conversationData_->appendMessage(message, true)) {
        return;
    }
    // Forces the scroll, so a message just sent comes into view even in a conference whose reader
    // had scrolled up.
    reloadSection(true, true);
    if (MCConversationModelHelper* helper = MCConversationModelHelper::shared()) {
        helper->setVisibleInChatList(true, chatBuddy_->pid(), true);
    }
}

void MCChatConversationPresenter::onBuddyTypingStatusChanged(const std::shared_ptr<Buddy>& buddy) {
    if (!isAppear() || !buddy || !conversationData_) {
        return;
    }
    const bool typing = buddy->isTyping();
    // Repeated notifications with the same state stop here and cost no reload.
    if (typing == conversationData_->showTypingMessage()) {
        return;
    }
    const bool wasShown = conversationData_->showTypingMessage();
    // Measured before the typing row is added, which makes the content longer and moves the end
    // away.
    const bool atEnd = isScrollAtTheEndOfTheTable();
    conversationData_->setShowTypingMessage(typing);
    // After the switch the last row is either the typing row or the real row that became last
    // again; in both cases it must be measured anew.
    removeCachedRowHeightForRow(rowCount() - 1);
    reloadTable();
    // The view follows the typing row just for a reader who was at the end; one who reads older
    // messages is not moved.
    if (!wasShown && typing && atEnd) {
        scrollToSectionBottomWithoutAnimation();
    }
}

// ---- Factory ----

std::unique_ptr<MCChatConversationPresenter>
MCMessagePresentationFactory::messageCollectionPresenterForContext(
    MIMessageCollectionPresenterContext* context) {
    // Gives null for a missing context or one with another id, so callers have to test the result.
    if (!context || context->contextId() != kChatsPresenterContextId) {
        return nullptr;
    }
    return std::make_unique<MCChatConversationPresenter>(context);
}

std::unique_ptr<MCChatConversationMessageListener>
MCMessagePresentationFactory::messageListenerForCollectionPresenter(MCChatConversationPresenter* presenter) {
    // Null is allowed here too: load then goes on without a listener, and the methods that use it
    // test for that.
    if (!presenter || presenter->collectionPresenterId() != kChatConversationPresenterId) {
        return nullptr;
    }
    return std::make_unique<MCChatConversationMessageListener>(presenter);
}
