/*
 * Runs the chat list screen: a table of conversations with search, an edit mode, an unread badge
 * and a placeholder for an empty list. Rows come from a lazily made ChatListController, whose
 * updates return through listControllerUpdated, while notifications about one buddy go through
 * rowChanged to configureCell and touch just its visible cell. A tapped row, a picked contact or a
 * push leads to openChatForBuddy, which queues the work and hands the buddy to a handler installed
 * from outside. Such handlers sit in one process-wide Hooks object and may be absent. The bar,
 * table header and cell opacity follow editing_, which doSwitchMode flips.
 */
#include "Classes/chat/list/chatsrootviewcontroller.h"
#include "Classes/messages/push/localnotifier.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/orientation.h"
#include "platform/ui/search.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>

using platform::ui::IndexPath;
using platform::ui::TableView;

namespace {

const QString kCellIdentifier = QStringLiteral("KVContact.cell.identifier");
// Set by loadView, so it is null until a list has loaded its view. QPointer clears itself when the
// screen is destroyed, so shared() then gives null and not a dangling pointer.
QPointer<ChatsRootViewController> sharedScreen;

// Callbacks shared by all instances of the screen. An empty member means no handler is installed;
// test it before the call, since calling an empty std::function throws.
struct Hooks {
    ChatsRootViewController::OpenChatHandler openChat;
    std::function<QString(platform::ui::Screen*)> openedChatPid;
    std::function<void(bool)> lockTabBar;
    std::function<void(platform::ui::Screen*)> friendsSearch;
    std::function<void(const QString&, const QString&, const QVariantMap&)> logEvent;
};

// A function-local static is built on first use, so a setter may run early in start-up without
// depending on the initialization order of other globals.
Hooks& hooks() {
    static Hooks h;
    return h;
}

// Does nothing without a handler. didSelectRow locks the tabs; the lock is released by
// openChatForBuddy when nothing opens, or by viewWillAppear when the list comes back.
void lockTabBar(bool locked) {
    if (hooks().lockTabBar) {
        hooks().lockTabBar(locked);
    }
}

// An invalid colour from the appearance manager gives way to the fallback, so the result can go
// straight into a palette.
QColor appearanceColor(const char* key, const QColor& fallback) {
    const QColor c = uikit::AppearanceManager::sharedManager().colorForKey(QLatin1String(key));
    return c.isValid() ? c : fallback;
}

// The label's palette is copied and one role changed, so its other colours stay as they were.
// WindowText is the role a QLabel draws its text with by default.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// An empty name clears that half of the slot. Cells are reused, so callers pass empty names to
// wipe an icon that an earlier state or row left behind.
void setPair(KVContactCell::ImageSlot* slot, const QString& opaque, const QString& transparent) {
    slot->setOpaqueImage(opaque.isEmpty() ? QImage() : BuddyImage::picture(opaque));
    slot->setTransparentImage(transparent.isEmpty() ? QImage() : BuddyImage::picture(transparent));
}

// Full opacity removes the effect, because a widget with a graphics effect is painted through an
// offscreen image even when nothing is dimmed. setGraphicsEffect deletes the effect it replaces,
// so repeated calls do not pile them up.
void setAlpha(QWidget* widget, double alpha) {
    if (alpha >= 1.0) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(alpha);
    widget->setGraphicsEffect(effect);
}

// Gives null for a null object as well as for one that is not a conversation, so the result needs
// a test.
ConversationModelPtr chatOf(const ListObjectPtr& object) {
    return std::dynamic_pointer_cast<ConversationModel>(object);
}

} // namespace

ChatListSource makeChatListSource() {
    ChatListSource source;
    // Builds a fresh list on each call and keeps none, so the controller sees the conversations as
    // they are at that moment. Without a helper the list is simply empty.
    source.models = [] {
        QList<ListObjectPtr> objects;
        if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
            for (const ConversationModelPtr& model : counters->visibleConversationModels()) {
                objects.append(model);
            }
        }
        return objects;
    };
    source.searchPredicate = [](const QString& key) { return ConversationModel::searchPredicateForKey(key); };
    return source;
}

// ---------------------------------------------------------------------------------------------------
// Hooks

void ChatsRootViewController::setOpenChatHandler(OpenChatHandler handler) {
    // Replaces the earlier handler for every instance of the screen. Passing an empty function
    // uninstalls it, and chats then open nothing.
    hooks().openChat = std::move(handler);
}
void ChatsRootViewController::setOpenedChatPidHandler(std::function<QString(platform::ui::Screen*)> handler) {
    hooks().openedChatPid = std::move(handler);
}
void ChatsRootViewController::setLockTabBarHandler(std::function<void(bool)> handler) {
    hooks().lockTabBar = std::move(handler);
}
void ChatsRootViewController::setFriendsSearchHandler(std::function<void(platform::ui::Screen*)> handler) {
    hooks().friendsSearch = std::move(handler);
}
void ChatsRootViewController::setEventLogger(
    std::function<void(const QString&, const QString&, const QVariantMap&)> logger) {
    hooks().logEvent = std::move(logger);
}

// Sends at most one detail, as a key with the value true. For example ("Recycle", "Edit") is
// logged as "Dialogs", "Recycle", {Edit: true}, and "ContactPick" alone goes out with an empty
// map.
void ChatsRootViewController::logEvent(const QString& subType, const QString& infoKey) {
    if (!hooks().logEvent) {
        return;
    }
    QVariantMap info;
    if (!infoKey.isEmpty()) {
        info.insert(infoKey, true);
    }
    hooks().logEvent(QStringLiteral("Dialogs"), subType, info);
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

ChatsRootViewController::ChatsRootViewController() {
    setObjectName(QStringLiteral("chatList"));
    // Subscribed before the view exists, so a push or a badge change is handled even if the list
    // was never shown. The observers must therefore cope with null widgets, by their own test or
    // by that of the method they call.
    subscribe();
}

ChatsRootViewController::~ChatsRootViewController() {
    // The observers capture this, so they have to be gone before the members they use are
    // destroyed.
    platform::NotificationCenter::instance().removeObserver(this);
    if (model_) {
        // model_ may outlive this body by a few member destructors; without a delegate it cannot
        // call back into a screen that is being torn down.
        model_->setDelegate(nullptr);
    }
}

ChatsRootViewController* ChatsRootViewController::shared() {
    return sharedScreen.data();
}

// Creates the model on first use, which can be before loadView, for instance from a notification.
// The const readers test model_ themselves and treat a missing model as an empty list.
ChatListController* ChatsRootViewController::listController() {
    if (!model_) {
        model_ = std::make_unique<ChatListController>(makeChatListSource());
        model_->setDelegate(this);
    }
    return model_.get();
}

void ChatsRootViewController::subscribe() {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kConversationModelDidLoadLastMessageNotification, this,
                   [this](const platform::Notification& n) {
                       auto* model = static_cast<const ConversationModel*>(n.sender);
                       for (const ListObjectPtr& object : listController()->objects()) {
                           // The sender is matched by address; one that is not in the list ends
                           // the loop with no effect.
                           if (object.get() == static_cast<const ListObject*>(model)) {
                               // The time of the last message orders the list.
                               listController()->setShouldRecalculate(true);
                               if (const std::shared_ptr<Buddy> buddy = chatOf(object)->buddy()) {
                                   // Reason 1 stands for a new last message; configureCell
                                   // explains what each reason refreshes.
                                   rowChanged(buddy.get(), 1);
                               }
                               return;
                           }
                       }
                   });
    center.observe(kBuddyPresenceChangedNotification, this, [this](const platform::Notification& n) {
        rowChanged(static_cast<const Buddy*>(n.sender), 0);
    });
    center.observe(kBuddyTypingStatusChangedNotification, this, [this](const platform::Notification& n) {
        rowChanged(static_cast<const Buddy*>(n.sender), 2);
    });
    center.observe(kUpdateUnreadMessageCountsNotification, this, [this](const platform::Notification& n) {
        // The badge and the top button come before the table test because the tab badge must
        // follow the unread count even while the view is not loaded.
        updateBadge();
        updateTopButton();
        const QStringList pids = n.userInfo.value(QStringLiteral("pids")).toStringList();
        if (!table_) {
            return;
        }
        // No pids means the sender did not say which chats changed, so all visible rows are
        // refreshed. Otherwise just the named ones are, and a pid without a conversation is
        // skipped.
        if (pids.isEmpty()) {
            forceUpdateCells();
            return;
        }
        for (const QString& pid : pids) {
            if (const ConversationModelPtr model =
                    ConversationModelCollection::collection()->modelForPid(pid)) {
                if (const std::shared_ptr<Buddy> buddy = model->buddy()) {
                    rowChanged(buddy.get(), 0);
                }
            }
        }
    });
    center.observe(kNewAvatarNotification, this, [this](const platform::Notification& n) {
        // The notification names the picture by its key, from which the pid is worked out. A key
        // that yields no pid concerns no row.
        const QString pid =
            KVUserpicsController::pidForUserpicKey(n.userInfo.value(QStringLiteral("key")).toString());
        if (pid.isEmpty() || !table_) {
            return;
        }
        for (const IndexPath& index : table_->indexPathsForVisibleRows()) {
            const std::shared_ptr<Buddy> buddy = buddyAt(index);
            if (buddy && buddy->pid() == pid) {
                table_->reloadRows({index}, platform::ui::RowAnimation::Automatic);
                // One conversation row is expected per pid, so the search stops at the first
                // match.
                return;
            }
        }
    });
    center.observe(kNotificationUserpicPrepared, this,
                   [this](const platform::Notification& n) { onUserpicPrepared(n.userInfo); });
    center.observe(kPushMessageHandledNotification, this,
                   [this](const platform::Notification& n) { processPushMsgNotification(n.userInfo); });
}

void ChatsRootViewController::loadView() {
    BaseViewController::loadView();
    // From here on shared() answers with this screen. If another instance loads its view later,
    // that one takes over.
    sharedScreen = this;
    setTitle(uikit::loc(QStringLiteral("Chats")));
    setShowConnectionStatusView(true);

    table_ = new TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("chatListTable"));
    table_->setAccessibleName(uikit::loc(QStringLiteral("Chats")));
    table_->setShowsSeparators(false);
    table_->setBackgroundColor(Qt::white);
    table_->setRowHeight(KVContactCell::heightForCompactness(0));
    table_->setSectionHeaderHeight(0);
    table_->setDataSource(this);
    table_->setDelegate(this);
    // Mouse events of a scrolling view arrive at its viewport and not at the table itself, so the
    // filter goes there. eventFilter compares the watched object with the same viewport.
    table_->viewport()->installEventFilter(this);

    searchBar_ = new platform::ui::SearchBar;
    searchBar_->setObjectName(QStringLiteral("chatSearchBar"));
    searchBar_->setPlaceholder(uikit::loc(QStringLiteral("Search contact")));
    searchBar_->setShowsCancel(false);
    searchBar_->field()->setAccessibleName(uikit::loc(QStringLiteral("Search contact")));
    connect(searchBar_, &platform::ui::SearchBar::textChanged, this,
            &ChatsRootViewController::searchTextChanged);
    table_->setTableHeaderWidget(searchBar_);
    // A search that matches no chat keeps the search field and says so below it.
    QLabel* noMatch = platform::ui::makeNoResultsLabel(uikit::loc(QStringLiteral("No Results")));
    noMatch->setObjectName(QStringLiteral("chatListNoMatch"));
    table_->setEmptyPlaceholder(noMatch);

    // The bar items are made once and kept; setupNavigationBar merely chooses which are shown.
    // Trash and check mark share one slot because doSwitchMode is a toggle.
    barTrash_ = uikit::barButtonItemWithType(7, false, true, false, this);
    barTrash_->setObjectName(QStringLiteral("chatListEdit"));
    barTrash_->setAccessibleName(uikit::loc(QStringLiteral("_chats_edit")));
    connect(barTrash_, &platform::ui::BarItem::triggered, this, &ChatsRootViewController::doSwitchMode);
    barCheck_ = uikit::barButtonItemWithType(2, true, true, false, this);
    barCheck_->setObjectName(QStringLiteral("chatListDone"));
    connect(barCheck_, &platform::ui::BarItem::triggered, this, &ChatsRootViewController::doSwitchMode);
    barCompose_ = uikit::barButtonItemWithType(4, false, false, false, this);
    barCompose_->setObjectName(QStringLiteral("chatListCompose"));
    barCompose_->setAccessibleName(uikit::loc(QStringLiteral("_chats_choose_contact")));
    connect(barCompose_, &platform::ui::BarItem::triggered, this, &ChatsRootViewController::doWrite);

    // The strip of the top button: shown as the table's header while editing.
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("chatListTopStrip"));
    strip_->setAutoFillBackground(true);
    QPalette pal = strip_->palette();
    pal.setColor(QPalette::Window, QColor(212, 212, 212));
    strip_->setPalette(pal);
    // Sized before the button is made, since the button's frame is taken from the strip's
    // rectangle. A strip of 320 by 60 would give a button of 304 by 44 at (8, 8).
    strip_->resize(width(), KVContactCell::heightForCompactness(0));
    topButton_ =
        uikit::kvButtonWithCommonAttributesWithFrame(strip_->rect().adjusted(8, 8, -8, -8), 273, strip_);
    topButton_->setObjectName(QStringLiteral("chatListTopButton"));
    // The button keeps its margins in the strip at whatever width the table gives its header.
    auto* stripLayout = new QHBoxLayout(strip_);
    stripLayout->setContentsMargins(8, 8, 8, 8);
    stripLayout->addWidget(topButton_);
    connect(topButton_, &QAbstractButton::clicked, this, &ChatsRootViewController::doClickTopButton);
    strip_->hide();

    listController()->setForceNextUpdate(true);
    setupNavigationBar();
    updateTopButton();
    updateBadge();
    layoutTable();
}

void ChatsRootViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setNavbarTitle(uikit::loc(QStringLiteral("Chats")));
}

// Runs on each resize, at the end of loadView, and when a placeholder has just been made and still
// has no geometry.
void ChatsRootViewController::layoutTable() {
    if (!table_) {
        return;
    }
    // The connection status view takes its height from the table only while it is visible. On a
    // screen 600 high with a status view of 24, the table starts at 24 and is 576 high; with the
    // view hidden it starts at 0.
    const int top =
        connectionStatusView() && connectionStatusView()->isVisible() ? connectionStatusView()->height() : 0;
    table_->setGeometry(0, top, width(), height() - top);
    if (placeholder_) {
        // The pointer shows the compose button, which stays at the right of the bar.
        const bool landscape = platform::ui::isLandscape(platform::ui::OrientationService::fromSize(size()));
        placeholder_->setPointerType(int(landscape ? uikit::EmptyPlaceholderView::Pointer::RightLandscape
                                                   : uikit::EmptyPlaceholderView::Pointer::Right));
        placeholder_->setGeometry(rect());
    }
    if (strip_) {
        // The strip serves as the table's header, so it follows the width of the viewport, which
        // leaves out any scroll bar, and not the width of the screen.
        strip_->resize(table_->viewport()->width(), KVContactCell::heightForCompactness(0));
    }
}

void ChatsRootViewController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    layoutTable();
}

void ChatsRootViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Coming back to the list ends the lock that didSelectRow set before the chat opened.
    lockTabBar(false);
    ChatListController* model = listController();
    model->setForceNextUpdate(!animated);
    // viewWillDisappear put the hold on. It is lifted first and the recalculation asked for after
    // that, so changes made while the list was covered can reach the table.
    model->setHoldRecalculations(false);
    model->setShouldRecalculate(true);
    setupNavigationBar();
    // Rows on screen are refreshed directly too, since presence, names or unread counts may have
    // changed without any change in the order of the list.
    forceUpdateCells();
    updateEmptyState();
}

void ChatsRootViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // A push that came while the list was hidden is still in pushBuddy_; this is the moment when
    // it can be opened.
    openPushBuddyIfNeeded();
}

void ChatsRootViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // Another tab or a chat in front ends edit mode, so the list comes back as it normally looks.
    if (editing_) {
        // The test on editing_ matters because doSwitchMode toggles. On a tablet editing_ stays
        // false, so leaving the screen does not bring up the action sheet.
        doSwitchMode();
    }
    // Off screen the list need not be reordered; viewWillAppear lifts the hold again.
    listController()->setHoldRecalculations(true);
}

void ChatsRootViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    if (table_ && table_->selectedRow()) {
        table_->deselectRow(*table_->selectedRow(), false);
    }
}

// ---------------------------------------------------------------------------------------------------
// The list

void ChatsRootViewController::listControllerUpdated(ListController& controller, const ListUpdateInfo* info) {
    // The model can exist before the view does, so an update may arrive with no table to apply it
    // to. It is dropped, and loadView sets the force flag for the next one.
    if (&controller != model_.get() || !table_) {
        return;
    }
    // The rows must match the model first. After that an index may stand for another buddy, so the
    // visible cells are bound anew, and last the placeholder and bar are adapted to the new count.
    controller.updateTable(*table_, info);
    forceUpdateCells();
    updateEmptyState();
}

// Null stands for no model, an object that is not a conversation, or a conversation without a
// buddy. Callers have to test for it; configureCell does so for the cells.
std::shared_ptr<Buddy> ChatsRootViewController::buddyAt(IndexPath index) const {
    if (!model_) {
        return nullptr;
    }
    const ConversationModelPtr chat = chatOf(model_->objectAtIndexPath(index));
    return chat ? chat->buddy() : nullptr;
}

int ChatsRootViewController::numberOfSections(TableView& table) const {
    // The condition covers both tests before the question mark: a foreign table or a missing model
    // gives 0.
    return &table == table_ && model_ ? model_->numberOfSections() : 0;
}

int ChatsRootViewController::numberOfRows(TableView& table, int section) const {
    return &table == table_ && model_ ? model_->numberOfRowsInSection(section) : 0;
}

int ChatsRootViewController::heightForRow(TableView&, IndexPath) {
    return KVContactCell::heightForCompactness(0);
}

platform::ui::TableCell* ChatsRootViewController::cellForRow(TableView& table, IndexPath index) {
    auto* cell = qobject_cast<KVContactCell*>(table.dequeueReusableCell(kCellIdentifier));
    if (cell) {
        cell->prepareForReuse();
    } else {
        // Compactness and colours are the same for all rows, so they are set once per cell and
        // survive reuse. Whatever depends on the row or the mode is set below, for new and reused
        // cells alike.
        cell = new KVContactCell(kCellIdentifier);
        cell->setCompactness(0);
        cell->setSeparatorColor(
            appearanceColor("kAppearance_ContactsCellSeparatorColor", QColor(0xD8, 0xE1, 0xEA)));
        setTextColor(cell->boldLabel(),
                     appearanceColor("kAppearance_ContactsUsernameColor", QColor(0x35, 0x35, 0x35)));
        setTextColor(cell->regularLabel(),
                     appearanceColor("kAppearance_ContactsUsernameColor", QColor(0x35, 0x35, 0x35)));
        setTextColor(cell->additionalLabel(),
                     appearanceColor("kAppearanceManager_ContactsStatusColor", QColor(148, 148, 148)));
    }
    cell->setHideSeparator(false);
    // doSwitchMode dims just the cells visible at the time. Rows scrolled in later get their
    // opacity here, and a reused dimmed cell gets its full opacity back.
    setAlpha(cell->contentView(), table.isEditing() ? 0.5 : 1.0);
    // The buddy has to be set before configureCell, which reads it from the cell and returns at
    // once if there is none.
    cell->setRelatedBuddy(buddyAt(index));
    configureCell(cell, 0);
    return cell;
}

bool ChatsRootViewController::canEditRow(TableView& table, IndexPath) const {
    return &table == table_;
}

QString ChatsRootViewController::titleForDeleteConfirmation(TableView&, IndexPath) {
    return uikit::loc(QStringLiteral("_chats_close"));
}

void ChatsRootViewController::commitEditing(TableView& table, platform::ui::EditingStyle style,
                                            IndexPath index) {
    if (&table == table_ && style == platform::ui::EditingStyle::Delete) {
        closeChatAt(index);
    }
}

void ChatsRootViewController::closeChatAt(IndexPath index) {
    const std::shared_ptr<Buddy> buddy = buddyAt(index);
    if (!buddy) {
        return;
    }
    // Remembered now because doSwitchMode below may clear editing_, and the log entry depends on
    // how the close was started: "CloseChat" in edit mode, "Swipe" outside it.
    const bool wasEditing = editing_;
    // A count of 1 before closing means the list is about to be empty, so edit mode ends first.
    // With two or more chats it stays on, and further rows can be closed.
    if (editing_ && ConversationModelCollection::collection()->modelsCount() == 1) {
        doSwitchMode();
    }
    // The local shared_ptr keeps the buddy alive for the whole call, even if the conversation held
    // the last other reference.
    ConversationModelCollection::collection()->closeModelForBuddy(buddy);
    listController()->setShouldRecalculate(true);
    forceUpdateCells();
    logEvent(QStringLiteral("Recycle"), wasEditing ? QStringLiteral("CloseChat") : QStringLiteral("Swipe"));
}

void ChatsRootViewController::didSelectRow(TableView& table, IndexPath index) {
    if (&table != table_) {
        return;
    }
    const std::shared_ptr<Buddy> buddy = buddyAt(index);
    table.deselectRow(index, true);
    if (!buddy) {
        return;
    }
    // The opening is queued, so the tabs are locked at once to keep the user from switching away
    // in between. openChatForBuddy unlocks them if no chat opens.
    lockTabBar(true);
    openChatForBuddy(buddy, true);
    logEvent(QStringLiteral("ContactPick"));
}

// ---------------------------------------------------------------------------------------------------
// Rows

void ChatsRootViewController::forceUpdateCells() {
    if (!table_) {
        return;
    }
    for (platform::ui::TableCell* cell : table_->visibleCells()) {
        if (auto* contact = qobject_cast<KVContactCell*>(cell)) {
            if (const auto index = table_->indexPathForCell(cell)) {
                contact->setRelatedBuddy(buddyAt(*index));
            }
            configureCell(contact, 0);
        }
    }
}

// Null means the buddy has no row on screen, and callers then do nothing.
KVContactCell* ChatsRootViewController::visibleCellForBuddy(const Buddy* buddy) const {
    if (!table_ || !buddy) {
        return nullptr;
    }
    // By pid: the same uid may be a contact of two accounts.
    const QString pid = buddy->pid();
    for (platform::ui::TableCell* cell : table_->visibleCells()) {
        if (auto* contact = qobject_cast<KVContactCell*>(cell)) {
            // The pointer test is a shortcut; a different Buddy object with the same pid matches
            // as well.
            if (const auto b = contact->relatedBuddy(); b && (b.get() == buddy || b->pid() == pid)) {
                return contact;
            }
        }
    }
    return nullptr;
}

bool ChatsRootViewController::eventFilter(QObject* watched, QEvent* event) {
    // A click beside the rows while editing ends edit mode.
    if (editing_ && table_ && watched == table_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // A click on the strip, including the margins around its button, does not count as beside
        // the rows. The strip's rectangle is mapped because the mouse position is in viewport
        // coordinates.
        const bool inHeader =
            strip_ && strip_->isVisible() &&
            QRect(strip_->mapTo(table_->viewport(), QPoint()), strip_->size()).contains(pos);
        if (!table_->indexPathForRowAt(pos) && !inHeader) {
            doSwitchMode();
        }
    }
    // The release is passed on even after edit mode has ended, so the base class decides whether
    // it is consumed.
    return BaseViewController::eventFilter(watched, event);
}

void ChatsRootViewController::onUserpicPrepared(const QVariantMap& info) {
    const QImage image = info.value(QStringLiteral("imageWithRoundedCorners")).value<QImage>();
    // Rows show the small size; a picture prepared in another size, or one that is null, is left
    // alone.
    if (info.value(QStringLiteral("size")).toInt() != KVUserpicsController::userpicSizeSmall() ||
        image.isNull()) {
        return;
    }
    const ConversationModelPtr chat =
        ConversationModelCollection::collection()->modelForPid(info.value(QStringLiteral("pid")).toString());
    const std::shared_ptr<Buddy> buddy = chat ? chat->buddy() : nullptr;
    // An unknown pid gives a null buddy and so no cell. Otherwise the picture goes straight into
    // the row, with no need to configure the rest.
    if (KVContactCell* cell = visibleCellForBuddy(buddy.get())) {
        cell->mainImage()->setOpaqueImage(image);
        cell->mainImage()->setTransparentImage(image);
    }
}

void ChatsRootViewController::rowChanged(const Buddy* buddy, int reason) {
    if (KVContactCell* cell = visibleCellForBuddy(buddy)) {
        configureCell(cell, reason);
    }
}

// The reason limits the work: 0 refreshes the whole row, 1 is a new last message, 2 is a typing
// change. Reason 2 stops after the status icons. Reason 1 skips those icons and, for an ordinary
// buddy, stops after the preview; conferences, phone contacts and unauthorized buddies also get
// their picture and name again.
void ChatsRootViewController::configureCell(KVContactCell* cell, int reason) {
    const std::shared_ptr<Buddy> buddy = cell ? cell->relatedBuddy() : nullptr;
    if (!buddy) {
        return;
    }
    const ConversationModelPtr chat = ConversationModelCollection::collection()->modelForBuddy(buddy);
    const bool typing = buddy->isTyping();
    // Set before any early return, so whatever the reason, a row never shows the unread count
    // while the buddy is typing.
    cell->setShowUnreadCount(!typing);
    auto preview = [&] {
        // Peers' words: the labels are plain text.
        cell->additionalLabel()->setTextFormat(Qt::PlainText);
        // The line is plain text: emoticon codes show as the emoji a notification shows for them. It is
        // one line: a message's line breaks become spaces (a second line was squeezed into the row).
        cell->additionalLabel()->setText(
            chat ? KVLocalNotifier::convertTextualSmilesToEmoji(chat->lastMessagePreviewText()).simplified()
                 : QString());
        const QString icon = chat ? chat->lastMessagePreviewIcon() : QString();
        // Without a conversation or an icon the name is empty, and setPair clears the image left
        // from before.
        setPair(cell->regularImage(), icon, icon);
    };
    auto names = [&](const QString& first, const QString& last) {
        cell->boldLabel()->setTextFormat(Qt::PlainText);
        cell->regularLabel()->setTextFormat(Qt::PlainText);
        // The separating space belongs to the bold label and is added only if a last name follows:
        // "Ann" and "Lee" give "Ann " and "Lee", while "Ann" alone gets no trailing space.
        cell->boldLabel()->setText(last.isEmpty() ? first : first + QLatin1Char(' '));
        cell->regularLabel()->setText(last);
    };
    auto typingIcon = [&] {
        // While the cell itself is in edit state its right marker is left as it is.
        if (!cell->isEditing()) {
            setPair(cell->rightOuterMarker(), QStringLiteral("status_write"),
                    QStringLiteral("status_write_tr"));
        }
    };
    if (chat) {
        // The last message loads lazily; its arrival refreshes the preview.
        chat->lastMsg();
    }

    // Conferences have no presence, so they are handled entirely in this branch. The right side
    // shows either the typing icon or the conference icon, and the other one is cleared each time.
    if (buddy->isKVIMConference()) {
        if (reason == 0 || reason == 2) {
            if (typing) {
                typingIcon();
                setPair(cell->capabilityImage(), {}, {});
            } else {
                setPair(cell->rightOuterMarker(), {}, {});
                setPair(cell->capabilityImage(), QStringLiteral("status_conference"),
                        QStringLiteral("status_conference_tr"));
                cell->setCapabilityImageAtRightEdge(true);
            }
            if (reason == 2) {
                cell->update();
                return;
            }
        }
        setPair(cell->mainImage(), QStringLiteral("conference"), QStringLiteral("conference_tr"));
        // A conference has one undivided name, so it all goes into the bold label and the regular
        // one is emptied.
        names(buddy->displayName(), {});
        preview();
        cell->update();
        return;
    }

    const bool phone = buddy->phoneContact();
    if (reason == 0 || reason == 2) {
        if (typing) {
            typingIcon();
        } else if (phone) {
            setPair(cell->rightOuterMarker(), QStringLiteral("status_phone"),
                    QStringLiteral("status_phone_tr"));
        } else {
            // The flag picks the variant of the status image: false for the opaque half of the
            // slot, true for the transparent one.
            cell->rightOuterMarker()->setOpaqueImage(BuddyImage::statusImageForBuddy(*buddy, false));
            cell->rightOuterMarker()->setTransparentImage(BuddyImage::statusImageForBuddy(*buddy, true));
        }
        if (reason == 2) {
            cell->update();
            return;
        }
    }
    const bool ordinary = !phone && !buddy->notAuthorized();
    preview();
    // For an ordinary buddy a new message changes nothing but the preview, which spares the
    // picture lookup below.
    if (reason == 1 && ordinary) {
        cell->update();
        return;
    }
    KVUserpicsController* userpics = KVUserpicsController::shared();
    // A phone contact gets the default picture; others are looked up by pid.
    const QImage picture =
        phone ? userpics->defaultUserpicForSize(KVUserpicsController::userpicSizeSmall(), true)
              : userpics->userpicForBuddyPID(buddy->pid(), KVUserpicsController::userpicSizeSmall(), true,
                                             true);
    cell->mainImage()->setOpaqueImage(picture);
    cell->mainImage()->setTransparentImage(picture);
    const Buddy::PresentationName name = buddy->getPresentationName();
    names(name.first, name.last);
    cell->update();
}

// ---------------------------------------------------------------------------------------------------
// Navigation bar, top button, placeholder, badge

void ChatsRootViewController::setupNavigationBar() {
    if (!barTrash_) {
        return;
    }
    if (editing_) {
        setLeftItem(barCheck_);
        setRightItem(nullptr);
    } else {
        setLeftItem(barTrash_);
        const bool empty = !model_ || model_->isEmpty();
        if (uikit::KVBarButton* button = uikit::barButtonOf(barCompose_)) {
            // The compose button turns green while there are no chats, the same situation in which
            // the placeholder points to it.
            button->setGreen(empty);
            button->update();
        }
        setRightItem(barCompose_);
    }
    // Nothing to edit in an empty list.
    const bool empty = !model_ || model_->numberOfSections() < 1;
    // Comes after the left item was chosen above and takes it away again. In edit mode the check
    // mark stays even if the list is empty, as it is the way out.
    if (!editing_ && empty) {
        setLeftItem(nullptr);
    }
}

void ChatsRootViewController::updateTopButton() {
    if (!topButton_) {
        return;
    }
    MCConversationModelHelper* counters = MCConversationModelHelper::shared();
    const bool unread = counters && counters->totalUnreadCount() > 0;
    const TopButtonKind kind = unread ? TopButtonMarkAllRead : TopButtonCloseAll;
    // topKind_ remembers what the button shows, so it is relabelled only when the kind changes.
    // Unread going from 3 to 1 changes nothing; going from 1 to 0 turns "mark all read" into
    // "close all".
    if (kind == topKind_) {
        return;
    }
    topKind_ = kind;
    topButton_->setButtonType(unread ? 276 : 273);
    topButton_->setText(
        uikit::loc(unread ? QStringLiteral("_chats_markread_all") : QStringLiteral("_chats_close_all")));
    QFont font = topButton_->font();
    font.setBold(true);
    font.setPointSize(13);
    topButton_->setFont(font);
}

void ChatsRootViewController::updateEmptyState() {
    if (!table_) {
        return;
    }
    // Three outcomes follow: no sections and no search key creates the placeholder, any section or
    // a search key removes it, and otherwise it stays as it is. A search without a match thus
    // leaves the table's own "No Results" label in view.
    const bool empty = !model_ || model_->numberOfSections() < 1;
    // The welcome to write a first message is for a list without chats, not for a search without a match.
    const bool searching = model_ && !model_->searchKey().isEmpty();
    setupNavigationBar();
    updateTopButton();
    table_->setScrollEnabled(!empty);
    if (empty && !searching && !placeholder_) {
        placeholder_ = new uikit::EmptyPlaceholderView(this);
        placeholder_->setObjectName(QStringLiteral("chatListPlaceholder"));
        placeholder_->setButtonHidden(false);
        placeholder_->setButtonTitle(uikit::loc(QStringLiteral("_chat_empty_placeholder_button_title")));
        placeholder_->setText(uikit::loc(QStringLiteral("_chat_empty_placeholder_text")));
        placeholder_->setImageName(QStringLiteral("write_message_image"));
        connect(placeholder_, &uikit::EmptyPlaceholderView::buttonClicked, this,
                &ChatsRootViewController::doWrite);
        layoutTable();
        placeholder_->show();
        placeholder_->raise();
    } else if ((!empty || searching) && placeholder_) {
        // deleteLater keeps the widget alive until control is back in the event loop, so the
        // removal may happen even during one of its own signals.
        placeholder_->deleteLater();
        placeholder_ = nullptr;
    }
}

void ChatsRootViewController::updateBadge() {
    MCConversationModelHelper* counters = MCConversationModelHelper::shared();
    const int total = counters ? int(counters->totalUnreadCount()) : 0;
    platform::ui::TabContainer* tabs = tabContainer();
    if (!tabs) {
        return;
    }
    // In a navigation stack it is the stack that is the tab, not this screen. A negative index
    // means neither is a tab of this container, and no badge is set.
    platform::ui::Screen* tab =
        navigationStack() ? static_cast<platform::ui::Screen*>(navigationStack()) : this;
    const int index = tabs->indexOf(tab);
    if (index >= 0) {
        tabs->setBadge(index, platform::ui::TabContainer::badgeText(total));
    }
}

// ---------------------------------------------------------------------------------------------------
// Actions

void ChatsRootViewController::doSwitchMode() {
    if (!table_) {
        return;
    }
    // A tablet has no edit mode: the button offers the actions on all chats.
    if (hostWindow() && hostWindow()->isPad()) {
        showEditSheet();
        return;
    }
    // Reached on non-tablet windows only, so editing_ stays false on a tablet and callers that
    // test it never open the sheet by accident.
    editing_ = !editing_;
    table_->setEditing(editing_, true);
    setupNavigationBar();
    updateTopButton();
    // The search bar and the strip take turns as the table's header; each is taken back, not replaced,
    // since the table deletes a header that another one replaces.
    QWidget* previous = table_->takeTableHeaderWidget();
    // This screen keeps its search bar and strip for the next switch; any other header has no
    // further use once taken.
    if (previous && previous != searchBar_ && previous != strip_) {
        previous->deleteLater();
    }
    if (editing_) {
        stripRemoval_.cancel();
        strip_->show();
        table_->setTableHeaderWidget(strip_);
        // Esc leaves edit mode, as the check mark does.
        if (platform::ui::Window* window = hostWindow()) {
            window->pushEscapeHandler(strip_, [this] {
                // False reports that the key was not used here. The handler is tied to strip_, the
                // same key by which it is removed when editing ends.
                if (!editing_) {
                    return false;
                }
                doSwitchMode();
                return true;
            });
        }
        logEvent(QStringLiteral("Recycle"), QStringLiteral("Edit"));
    } else {
        if (platform::ui::Window* window = hostWindow()) {
            window->removeEscapeHandler(strip_);
        }
        searchBar_->show();
        table_->setTableHeaderWidget(searchBar_);
        // The strip was taken from the table but not deleted, so it has to be hidden. eventFilter
        // also relies on its visibility.
        strip_->hide();
    }
    for (platform::ui::TableCell* cell : table_->visibleCells()) {
        setAlpha(cell->contentView(), editing_ ? 0.5 : 1.0);
    }
}

void ChatsRootViewController::showEditSheet() {
    // An earlier sheet that was never answered is dropped before a new one takes its place.
    if (actionSheet_) {
        actionSheet_->deleteLater();
    }
    auto* sheet = new uikit::KVActionSheet(QString(), this);
    actionSheet_ = sheet;
    MCConversationModelHelper* counters = MCConversationModelHelper::shared();
    if (counters && counters->totalUnreadCount() > 0) {
        sheet->addButtonWithTitle(uikit::loc(QStringLiteral("_chats_markread_all")), 0);
    }
    sheet->addDestructiveButtonWithTitle(uikit::loc(QStringLiteral("_chats_close_all")));
    sheet->addCancelButton();
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int index, int command) {
        // Cleared first, so the next showEditSheet does not take the answered sheet for an open
        // one. deleteLater merely schedules the deletion, which is why the sheet can still be
        // asked for its box below.
        actionSheet_ = nullptr;
        sheet->deleteLater();
        platform::ui::ActionSheet* box = sheet->sheet();
        if (!box || index == box->cancelButtonIndex() || box->tag() != 0) {
            return;
        }
        // Cancel and the destructive button are told apart by index, and just the "mark all read"
        // button by its command 0. The index tests come first, so the command of those two buttons
        // does not matter.
        if (index == box->destructiveButtonIndex()) {
            ConversationModelCollection::collection()->closeAllModels();
            listController()->setShouldRecalculate(true);
            logEvent(QStringLiteral("Recycle"), QStringLiteral("CloseAllChats"));
        } else if (command == 0) {
            ConversationModelCollection::collection()->markAllMessagesAsRead();
            forceUpdateCells();
            logEvent(QStringLiteral("Recycle"), QStringLiteral("MarkAllAsRead"));
        }
    });
    sheet->showFrom(barTrash_, 0, hostWindow());
}

void ChatsRootViewController::doClickTopButton() {
    MCConversationModelHelper* counters = MCConversationModelHelper::shared();
    // Asks for the count again with the same condition that updateTopButton uses for the label.
    // With 2 unread messages the first click marks them read and relabels the button, and a second
    // click closes all chats.
    if (counters && counters->totalUnreadCount() > 0) {
        ConversationModelCollection::collection()->markAllMessagesAsRead();
        updateTopButton();
        forceUpdateCells();
        logEvent(QStringLiteral("Recycle"), QStringLiteral("MarkAllAsRead"));
        return;
    }
    ConversationModelCollection::collection()->closeAllModels();
    // With all chats closed there is nothing left to edit. The test is needed since doSwitchMode
    // would otherwise turn edit mode on.
    if (editing_) {
        doSwitchMode();
    }
    listController()->setShouldRecalculate(true);
    logEvent(QStringLiteral("Recycle"), QStringLiteral("CloseAllChats"));
}

void ChatsRootViewController::doWrite() {
    CompositeBuddyList* list =
        ProfilesManager::exists() ? ProfilesManager::shared()->compositeList() : nullptr;
    // Logged before the choice below, so a press counts whether it leads to the picker or to the
    // friends search.
    logEvent(QStringLiteral("WriteMessageButton"));
    // With no contacts to pick from, the friends search opens instead, or nothing at all if no
    // handler is installed.
    if (!list || list->buddies().isEmpty()) {
        if (hooks().friendsSearch) {
            hooks().friendsSearch(this);
        }
        return;
    }
    auto* picker = new ContactListViewController(this);
    picker->setNavigationTitle(QStringLiteral("_chats_choose_contact"));
    picker->setFromChatsRootController(true);
    picker_ = picker;
    // The picker gets a navigation stack of its own and covers the list. Its result comes back
    // through onSelectBuddy or onSelectCancel, which both dismiss it.
    present(new platform::ui::NavigationStack(picker), true);
}

void ChatsRootViewController::onSelectBuddy(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen*) {
    // This only queues the opening, so the dismissal on the next line starts before the chat is
    // opened.
    openChatForBuddy(buddy, false);
    dismiss(true);
}

void ChatsRootViewController::onSelectCancel(platform::ui::Screen*) {
    dismiss(true);
}

void ChatsRootViewController::searchTextChanged(const QString& text) {
    // Cancelled for empty text too; otherwise a search still waiting would filter the list again
    // just after the field was cleared.
    searchCall_.cancel();
    if (text.isEmpty()) {
        listController()->setSearchKey(text);
        return;
    }
    pendingSearch_ = text;
    // Each keystroke restarts the delay, so "a", "an" and "ann" typed quickly cause one search,
    // for "ann". Clearing the field takes the direct way above and shows all chats at once.
    searchCall_ = platform::Clock::instance().callAfter(
        kSearchDelayMs, this, [this] { listController()->setSearchKey(pendingSearch_); });
}

// ---------------------------------------------------------------------------------------------------
// Opening chats

bool ChatsRootViewController::chatWithBuddyIsAlreadyOpened(const std::shared_ptr<Buddy>& buddy) const {
    platform::ui::NavigationStack* stack = navigationStack();
    if (!buddy || !stack || !hooks().openedChatPid) {
        return false;
    }
    const QString pid = hooks().openedChatPid(stack->top());
    return !pid.isEmpty() && pid == buddy->pid();
}

void ChatsRootViewController::openChatForBuddy(const std::shared_ptr<Buddy>& buddy, bool animated) {
    QPointer<ChatsRootViewController> self(this);
    // Runs after the current event, so a table callback or a dismissal can finish before the stack
    // changes. The lambda holds the buddy by shared_ptr, and self shows whether the screen still
    // exists.
    platform::Clock::instance().callAfter(0, this, [self, buddy, animated] {
        if (!self) {
            return;
        }
        // A chat that cannot be made opens nothing, and the tabs must not stay locked.
        if (!ConversationModelCollection::collection()->addModelForBuddy(buddy) ||
            self->chatWithBuddyIsAlreadyOpened(buddy)) {
            lockTabBar(false);
            return;
        }
        platform::ui::NavigationStack* stack = self->navigationStack();
        // Screens above the list are removed first, so the new chat lies directly on it and going
        // back leads to the list. No animation, since another screen follows at once.
        if (stack && stack->top() != self.data()) {
            stack->popTo(self.data(), false);
        }
        // A missing handler and one that returns false count the same: nothing opened, so the tabs
        // are released. After a success they stay as they are until viewWillAppear.
        if (!hooks().openChat || !hooks().openChat(buddy, self.data(), animated)) {
            lockTabBar(false);
        }
    });
}

void ChatsRootViewController::processPushMsgNotification(const QVariantMap& userInfo) {
    const auto buddy = userInfo.value(QStringLiteral("buddy")).value<BuddyPtr>();
    if (!buddy) {
        return;
    }
    if (!isViewLoaded()) {
        listController()->setForceNextUpdate(true);
    }
    if (platform::ui::TabContainer* tabs = tabContainer()) {
        platform::ui::Screen* tab =
            navigationStack() ? static_cast<platform::ui::Screen*>(navigationStack()) : this;
        const int index = tabs->indexOf(tab);
        // Brings the chats tab to the front, but leaves the selection alone if it is already
        // there.
        if (index >= 0 && tabs->selectedIndex() != index) {
            tabs->setSelectedIndex(index);
        }
    }
    // The mere presence of the key counts, not its value: even false under this key opens the chat
    // at once.
    if (userInfo.contains(QStringLiteral("openWithoutDelay"))) {
        openChatForBuddy(buddy, false);
        return;
    }
    // Kept in a member so that it can wait if the list is not visible yet; viewDidAppear then
    // tries again. A newer push replaces one still waiting.
    pushBuddy_ = buddy;
    openPushBuddyIfNeeded();
}

void ChatsRootViewController::openPushBuddyIfNeeded() {
    // Tested before visibility, because a chat on top hides the list. Without this the request
    // would wait and reopen the chat when the user returns to the list.
    if (pushBuddy_ && chatWithBuddyIsAlreadyOpened(pushBuddy_)) {
        pushBuddy_.reset();
        return;
    }
    if (!pushBuddy_ || !isVisible()) {
        return;
    }
    // On failure pushBuddy_ is kept, so the next viewDidAppear makes another attempt.
    if (!ConversationModelCollection::collection()->addModelForBuddy(pushBuddy_)) {
        return;
    }
    // The member is emptied before the delay starts, so a viewDidAppear in the meantime does not
    // open the same chat twice. The lambda's own copy keeps the buddy alive until then.
    const std::shared_ptr<Buddy> buddy = std::exchange(pushBuddy_, nullptr);
    pushCall_ = platform::Clock::instance().callAfter(kPushOpenDelayMs, this,
                                                      [this, buddy] { openChatForBuddy(buddy, true); });
}
