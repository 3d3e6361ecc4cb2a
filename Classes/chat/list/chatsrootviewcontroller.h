// The chats tab: the chats the user keeps open, the one with the newest message first, each row with
// the contact's picture, name, status or typing icon, unread counter and a preview of the last message.
// From here the user opens a chat, closes chats one by one (Delete, right click or edit mode), marks
// every chat read or closes them all, searches the chats and starts a new chat through a contact picker.
// A chat opened by a notification is opened here too. What lies outside the chat list (the conversation
// screen, the tab bar's lock, the friends search, analytics) is reached through hooks the app sets.
// Main thread only.
#pragma once

#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/contactlist/list/contactlistviewcontroller.h"
#include "Classes/contactlist/listmodel/chatlistcontroller.h"
#include "Classes/messages/agents/mcmsgagent.h" // kPushMessageHandledNotification
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/search.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <functional>
#include <memory>

class Buddy;
namespace platform::ui {
class BarItem;
}

// The chat list's source: the visible chat models, searched by contact name, uid and numbers.
ChatListSource makeChatListSource();

class ChatsRootViewController : public uikit::BaseViewController,
                                public platform::ui::TableDataSource,
                                public platform::ui::TableDelegate,
                                public ListControllerDelegate,
                                public BuddySelectDelegate {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 500;
    static constexpr int kPushOpenDelayMs = 200;
    static constexpr int kTopButtonRemoveDelayMs = 300;
    // Top button kinds.
    enum TopButtonKind { TopButtonNone = 0, TopButtonMarkAllRead = 1, TopButtonCloseAll = 2 };

    ChatsRootViewController();
    ~ChatsRootViewController() override;

    // The screen whose view loaded last.
    static ChatsRootViewController* shared();

    // Hooks the app sets once.
    // Pushes the conversation screen of `buddy` onto `from`'s navigation stack; false when it could not.
    using OpenChatHandler =
        std::function<bool(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from, bool animated)>;
    static void setOpenChatHandler(OpenChatHandler handler);
    // The pid of the contact whose conversation screen is `top`, empty when `top` is no conversation.
    static void setOpenedChatPidHandler(std::function<QString(platform::ui::Screen* top)> handler);
    // Locks (true) or unlocks the tab bar while a chat opens.
    static void setLockTabBarHandler(std::function<void(bool locked)> handler);
    // Shows the friends search when no account lists anybody to write to.
    static void setFriendsSearchHandler(std::function<void(platform::ui::Screen* from)> handler);
    // Usage events ("Dialogs" / "ContactPick"...; each info key holds true).
    static void setEventLogger(
        std::function<void(const QString& type, const QString& subType, const QVariantMap& info)> logger);

    void openChatForBuddy(const std::shared_ptr<Buddy>& buddy, bool animated = true);
    bool chatWithBuddyIsAlreadyOpened(const std::shared_ptr<Buddy>& buddy) const;
    KVContactCell* visibleCellForBuddy(const Buddy* buddy) const;
    void forceUpdateCells();
    std::shared_ptr<Buddy> buddyAt(platform::ui::IndexPath index) const;
    ChatListController* listController();
    platform::ui::TableView* table() const { return table_; }
    platform::ui::SearchBar* searchBar() const { return searchBar_; }
    uikit::EmptyPlaceholderView* emptyPlaceholder() const { return placeholder_; }
    QWidget* topButtonStrip() const { return strip_; }
    uikit::StyledButton* topButton() const { return topButton_; }
    TopButtonKind topButtonKind() const { return topKind_; }
    bool isEditingChats() const { return editing_; }
    std::shared_ptr<Buddy> pushBuddy() const { return pushBuddy_; }
    // The sheet that the edit button opens on a tablet, while it is open.
    uikit::KVActionSheet* actionSheet() const { return actionSheet_; }

    // Actions (the bar buttons, the top button, Delete on a row).
    void doSwitchMode();
    void doClickTopButton();
    void doWrite();
    void closeChatAt(platform::ui::IndexPath index);
    void processPushMsgNotification(const QVariantMap& userInfo);
    // The search text reaches the list kSearchDelayMs after the last change (at once when empty).
    void searchTextChanged(const QString& text);

    // Filling a row: 0 everything, 1 the preview only, 2 the status or typing icon only.
    void configureCell(KVContactCell* cell, int updateReason);

    // Table data source and delegate.
    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    bool canEditRow(platform::ui::TableView& table, platform::ui::IndexPath index) const override;
    void commitEditing(platform::ui::TableView& table, platform::ui::EditingStyle style,
                       platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    QString titleForDeleteConfirmation(platform::ui::TableView& table,
                                       platform::ui::IndexPath index) override;

    void listControllerUpdated(ListController& controller, const ListUpdateInfo* info) override;
    void onSelectBuddy(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* screen) override;
    void onSelectCancel(platform::ui::Screen* screen) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void subscribe();
    void setupNavigationBar();
    void updateTopButton();
    void updateEmptyState();
    void updateBadge();
    void layoutTable();
    void openPushBuddyIfNeeded();
    void rowChanged(const Buddy* buddy, int reason);
    void onUserpicPrepared(const QVariantMap& info);
    void showEditSheet();
    void logEvent(const QString& subType, const QString& infoKey = {});

    platform::ui::TableView* table_ = nullptr;
    platform::ui::SearchBar* searchBar_ = nullptr;
    std::unique_ptr<ChatListController> model_;
    QPointer<uikit::EmptyPlaceholderView> placeholder_;
    QPointer<QWidget> strip_;
    QPointer<uikit::StyledButton> topButton_;
    TopButtonKind topKind_ = TopButtonNone;
    platform::ui::BarItem* barTrash_ = nullptr;
    platform::ui::BarItem* barCheck_ = nullptr;
    platform::ui::BarItem* barCompose_ = nullptr;
    bool editing_ = false;
    std::shared_ptr<Buddy> pushBuddy_;
    QString pendingSearch_;
    platform::ScopedDelayedCall searchCall_;
    platform::ScopedDelayedCall pushCall_;
    platform::ScopedDelayedCall stripRemoval_;
    QPointer<ContactListViewController> picker_;
    QPointer<uikit::KVActionSheet> actionSheet_;
};

// The chats tab under the name the shell uses.
using ChatListViewController = ChatsRootViewController;
