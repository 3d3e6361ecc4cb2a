// The message section of one conversation screen. The screen is its context: it owns the table, says
// when it shows or hides, and forwards the table's questions for the message section here. The presenter
// owns the chat's rows and a listener for their messages; it answers row counts, heights and cells,
// follows message events, new and updated blocks, sent messages and the peer's typing, decides when to
// scroll to the bottom, keeps edit-mode check counts, relays a bubble menu's actions to the screen,
// copies message text and keeps the file messages in sight at high transfer priority.
// Main thread only.
#pragma once

#include "Classes/chat/conversation/mipresentation.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/tableview.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>

class Buddy;
class ConversationModel;
class MCMessageCollectionData;
class MCChatConversationMessageListener;
class MCChatConversationTableCell;
class RowItemData;

// The bubble's side of a row: its menu, its taps, and the keyboard owner's say in them.
class CustomImageViewDelegate {
public:
    virtual ~CustomImageViewDelegate() = default;
    virtual bool firstResponderExist() const = 0;
    virtual void setClickedRow(int row) = 0;
    virtual void setEditActionOwner(bool owner) = 0;
    virtual void singleTapDetected(QPoint posInCell, int senderRow) = 0;
    virtual void copyClicked(int row) = 0;
    virtual void quoteClicked(int row) = 0;
    virtual void deleteClicked(int row) = 0;
    virtual void forwardClicked(int row) = 0;
    virtual void searchClicked(int row) = 0;
};

// Calls that the message listener makes on its presenter.
class MIMessageListenerDelegate {
public:
    virtual ~MIMessageListenerDelegate() = default;
    virtual void onMessageAppended(const MCMsgPtr& message) = 0;
    virtual void onMessageDeleted(const MCMsgPtr& message) = 0;
    virtual void onMessageStateChanged(const MCMsgPtr& message) = 0;
    virtual void onMessageTimeChanged(const MCMsgPtr& message) = 0;
    virtual void onMessageContentChanged(const MCMsgPtr& message) = 0;
    virtual void onMessageChanged(const MCMsgPtr& message) = 0;
    virtual void onMessageThumbnailAvailable(const MCMsgPtr& message) { Q_UNUSED(message); }
    virtual void onMessageProgressChanged(const MCMsgPtr& message, std::uint32_t amount,
                                          std::uint32_t total) {
        Q_UNUSED(message);
        Q_UNUSED(amount);
        Q_UNUSED(total);
    }
    virtual void onBuddyTypingStatusChanged(const std::shared_ptr<Buddy>& buddy) { Q_UNUSED(buddy); }
};

class MCChatConversationPresenter : public QObject,
                                    public MIMessageListenerDelegate,
                                    public CustomImageViewDelegate {
    Q_OBJECT
public:
    // The section presenter of the conversation screen (context id "Chats").
    explicit MCChatConversationPresenter(MIMessageCollectionPresenterContext* context);
    ~MCChatConversationPresenter() override;

    QString collectionPresenterId() const { return kChatConversationPresenterId; }
    std::shared_ptr<Buddy> chatBuddy() const { return chatBuddy_; }
    MIMessageListenerDelegate* listenerDelegate() { return this; }
    MIMessageCollectionPresenterDelegate* contextDelegate() const { return contextDelegate_; }

    // Paging: the first page (or 50 more), or the page that ends with the message.
    void loadEarlierMessages();
    void loadMessagesTillMessage(const MCMsgPtr& message);
    bool hasEarlierMessages();
    bool isLoaded() const { return loaded_; }

    // Life cycle, told by the screen.
    void onContextWillAppearIsFirstTime(bool first);
    void onContextWillDisappearIsBeforeDestroy(bool destroy);
    void onContextWillChangeContentOffset();
    void onContextDidChangeContentOffset() {}
    void onContextWillAppearCell();
    void flushUnnecessaryMemory();
    void unload();

    // The table's questions for the message section.
    int rowCount() const;
    int messageCount() const;
    int heightForRowAtIndex(int row);
    platform::ui::TableCell* cellForRowAtIndex(int row);
    void willDisplayCell(platform::ui::TableCell* cell, platform::ui::IndexPath index);
    // Toggles a row's check in edit mode; true when it handled the row.
    bool didSelectRowAtIndex(int row);

    // Edit mode.
    void setEdit(bool edit, bool reload);
    bool isEdit() const { return inEdit_; }
    int checkedMessageCountToDelete() const { return checkedToDelete_; }
    int checkedMessageCountToForward() const { return checkedToForward_; }
    QList<MCMsgPtr> checkedMessagesToDelete() const;
    QList<MCMsgPtr> checkedMessagesToForward() const;

    // Whole-section changes.
    void clearDataAndReloadSection(bool reload);
    void reloadDataAndReloadSection(bool reload);
    void reloadSection();

    // Scrolling.
    bool shouldScrollToBottom() const;
    bool isLastCellVisible() const;
    bool isScrollAtTheEndOfTheTable() const;
    void scrollToSectionBottom();
    void scrollToSectionBottomWithoutAnimation();
    void scrollToSectionBottomUsingOffset();
    void scrollToMessage(const MCMsgPtr& message);
    void scrollToRow(int row);

    void reloadChatUserpics();
    // A failed message is being retried: its row is refreshed.
    void onSynchFailRetryMessage(const MCMsgPtr& message);
    void copyLastClickedMessageDataToPasteboard();
    // The text a copy of the message puts on the clipboard.
    static QString textFromMessage(const MCMsgPtr& message);

    // Bubble delegate
    bool firstResponderExist() const override;
    void setClickedRow(int row) override { clickedRowNumber_ = row; }
    void setEditActionOwner(bool owner) override;
    void singleTapDetected(QPoint posInCell, int senderRow) override;
    void copyClicked(int row) override;
    void quoteClicked(int row) override;
    void deleteClicked(int row) override;
    void forwardClicked(int row) override;
    void searchClicked(int row) override;

    // Listener delegate
    void onMessageAppended(const MCMsgPtr& message) override;
    void onMessageDeleted(const MCMsgPtr& message) override;
    void onMessageStateChanged(const MCMsgPtr& message) override;
    void onMessageTimeChanged(const MCMsgPtr& message) override;
    void onMessageContentChanged(const MCMsgPtr& message) override;
    void onMessageChanged(const MCMsgPtr& message) override;
    void onMessageThumbnailAvailable(const MCMsgPtr& message) override;
    void onMessageProgressChanged(const MCMsgPtr& message, std::uint32_t amount,
                                  std::uint32_t total) override;
    void onBuddyTypingStatusChanged(const std::shared_ptr<Buddy>& buddy) override;
    void onPseudoProgress(const MCMsgPtr& message, std::uint32_t amount, bool finished);

    // Per-row event listening and the refresh of one row.
    static unsigned calcMessageEventListeningMask(const MCMsg& message);
    void updateEventListeningForMessageItem(RowItemData* row);
    void updateProgressDataForMessageItem(RowItemData* row, int rowIndex);
    void unsubscribeFromItemEvents(RowItemData* row, bool keepPseudoProgress);
    void unsubscribeFromMessageEvents(RowItemData* row, bool keepPseudoProgress);
    void unsubscribeFromAllMessagesEventsAndKeepPseudoProgress(bool keep);
    bool updateMessageCellIfVisible(const MCMsgPtr& message, MCRowUpdateReason reason);
    void reloadSection(bool reload, bool forceScroll);

    // Notification handlers ("kOnMsgBlockReceived", "uvo.OnMsgSent").
    void onMessagesBlockReceived(const QVariantMap& userInfo);
    void onMsgSent(const MCMsgPtr& message);

    // For tests and the screen.
    MCMessageCollectionData* conversationData() const { return conversationData_.get(); }
    MCChatConversationMessageListener* messageListener() const { return messageListener_.get(); }
    bool needRefreshOnReappear() const { return needRefreshOnReappear_; }
    bool needReloadOnReappear() const { return needReloadOnReappear_; }
    int clickedRowNumber() const { return clickedRowNumber_; }
    bool isFileTimerActive() const { return fileTimer_.isPending(); }
    // The file messages in sight, raised to high transfer priority (empty while lowered).
    QList<MCMsgPtr> highPriorityFileMessages() const { return highPriority_; }

    // Shown when the network refuses messages sent too fast (result 430); tests replace it.
    static void setTooFastAlertHandler(std::function<void()> handler);
    // Where the file messages in sight go for high transfer priority: the app's file sharing manager,
    // unless a test sets another (none restores it).
    static void setHighPriorityHandler(std::function<void(const QList<MCMsgPtr>&)> handler);
    static constexpr std::int64_t kFileTimerMs = 3000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void subscribeToPriorityNotifications();
    void stopObservingAll();
    void removeCachedRowHeights();
    // Lets go of all but the newest page of rows once the history holds more than a page and `slack`;
    // true when it did (the rows were rebuilt).
    bool keepNewestPage(int slack);
    void removeCachedRowHeightForRow(int row);
    bool isRowVisible(int row) const;
    MCChatConversationTableCell* visibleCellForRow(int row) const;
    RowItemData* messageRow(int row);
    // Hands a bubble menu's action on the message of `row` (-1: the clicked row) to the screen.
    void reportRowAction(int row, MCUIAction action);
    // The row of `message`; kRowNotFound also before the chat's rows exist.
    int rowOfMessage(const MCMsgPtr& message) const;
    // A row whose message changed: its height is measured anew and it is redrawn now, or on reappearing.
    void reloadChangedRow(int row, bool scroll);
    // The chat's conversation model, if it has one.
    std::shared_ptr<ConversationModel> chatModel() const;
    void restartFileTimer();
    void invalidateFileTimer();
    void setHightPriorityFileMessages();
    void unsetHightPriorityFileMessages();
    void onNewAvatar(const QString& key);
    void reloadTable();
    void reloadRowsWithoutAnimation(const QList<int>& rows);
    int neighbourType(int row) const;
    bool isAppear() const;

    MIMessageCollectionPresenterContext* context_ = nullptr;
    MIMessageCollectionPresenterDelegate* contextDelegate_ = nullptr;
    MIMessageEditActionDelegate* editActionDelegate_ = nullptr;
    std::shared_ptr<Buddy> chatBuddy_;
    QPointer<platform::ui::TableView> tableView_;
    int sectionIndex_ = 0;
    std::unique_ptr<MCChatConversationMessageListener> messageListener_;
    std::unique_ptr<MCMessageCollectionData> conversationData_;
    std::unordered_set<MCMsgPtr> listenedMessages_;
    int clickedRowNumber_ = -1;
    int checkedToDelete_ = 0;
    int checkedToForward_ = 0;
    bool loaded_ = false;
    bool needRefreshOnReappear_ = false;
    bool needReloadOnReappear_ = false;
    bool inDeleteAll_ = false;
    bool inEdit_ = false;
    platform::ScopedDelayedCall fileTimer_;
    QList<MCMsgPtr> highPriority_;
    platform::ScopedDelayedCall scrollCall_;
    platform::ScopedDelayedCall widthReload_;
    double lastRowWidth_ = 0;
    std::atomic<bool> isUnloading_{false};
    platform::Subscription avatarSubscription_;
    platform::Subscription blockSubscription_;
    platform::Subscription sentSubscription_;
};

// Makes presenters and listeners by identifier.
class MCMessagePresentationFactory {
public:
    // A presenter for a context whose id is "Chats"; null for any other.
    static std::unique_ptr<MCChatConversationPresenter>
    messageCollectionPresenterForContext(MIMessageCollectionPresenterContext* context);
    // A listener for a presenter whose id is "ChatConversation"; null for any other.
    static std::unique_ptr<MCChatConversationMessageListener>
    messageListenerForCollectionPresenter(MCChatConversationPresenter* presenter);
};
