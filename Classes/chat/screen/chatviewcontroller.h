// The screen of one conversation with one contact, conference or phone contact: the message table (a
// "Load Earlier Messages" header over the rows of the conversation presenter), the input panel below
// it, the contact's name and presence in the bar and the chat menu behind its right button. It is the
// presenter's context, turns the rows' actions on messages into commands (retry, quote, open, a
// member's private chat), sends through a ChatSendController and keeps the unsent text between visits.
// Photos and videos go from the album, the camera, a drop or a paste; a location from the map. Main
// thread.
#pragma once

#include "Classes/chat/conversation/mipresentation.h"
#include "Classes/chat/screen/cameracapturescreen.h"
#include "Classes/chat/screen/chatcommands.h"
#include "Classes/chat/screen/chatsendcontroller.h"
#include "Classes/chat/screen/inputpanellayout.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/tableview.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class Buddy;
class ConversationModel;
class MCChatConversationPresenter;
class QLabel;
class QPainter;

namespace platform::ui {
class TypeToEdit;
} // namespace platform::ui

namespace uikit {
class KeyboardSource;
class KVModalTextInputController;
} // namespace uikit

class MCFileAgent;

class ModifyCL;

namespace chatscreen {

class ChatContactPort;
class ChatInputPanel;
class QuickSharingView;

struct ChatViewOptions {
    bool openedFromChats = false;
    bool createdForPush = false;
    // Shown at the first load instead of the newest page.
    MCMsgPtr scrollToMessage;
};

class ChatViewController : public uikit::BaseViewController,
                           public MIMessageCollectionPresenterContext,
                           public MIMessageCollectionPresenterDelegate,
                           public MIMessageEditActionDelegate,
                           public ChatSendView,
                           public platform::ui::TableDataSource,
                           public platform::ui::TableDelegate {
    Q_OBJECT
public:
    using Options = ChatViewOptions;

    // Height of section 0's header: 14, plus 55 while earlier messages exist.
    static constexpr int kHeaderHeight = 14;
    static constexpr int kLoadEarlierHeight = 55;
    static constexpr int kLoadEarlierWidth = 280;
    // A conference member who is not in the list gets a temporary contact first.
    static constexpr std::int64_t kTemporaryContactDelayMs = 200;

    // What the menu opens in other areas: the contact's card, and the dialog that adds the contact
    // through its own account. Without them the menu says the action is not available.
    using ContactActionHandler =
        std::function<void(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from)>;
    static void setContactInfoHandler(ContactActionHandler handler);
    static void setAddContactHandler(ContactActionHandler handler);
    // Picks members to add to a conference; without it a conference's menu offers no such item.
    static void setAddParticipantsHandler(ContactActionHandler handler);
    // Starts a call to the chat's contact; without it the chat offers no call.
    static void setCallHandler(std::function<void(const std::shared_ptr<Buddy>& buddy)> handler);
    // The choice of the number an SMS goes to, which may also add a number to the contact; it answers
    // `chosen` with the number, or not at all when the user backs out. Without it the chat offers the
    // contact's numbers it knows.
    using PhoneNumberChooser =
        std::function<void(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from,
                           std::function<void(const QString& number)> chosen)>;
    static void setPhoneNumberChooser(PhoneNumberChooser chooser);
    // Usage reports of the chat: events of a type and subtype with their info ("Chat" / "MenuButton",
    // {"Hit": "Anketa"}), page events of a category and action ("Chat Actions" / "Block Buddy"), page
    // views ("Message window"), page events with a label ("FileTransfer" / "UI" / "press view on upload
    // file") and file-sharing events ("FileDownload" / "ContentOpened"). Without them nothing is reported.
    struct UsageReporter {
        std::function<void(const QString& type, const QString& subType, const QVariantMap& info)> logEvent;
        std::function<void(const QString& category, const QString& action)> trackEvent;
        std::function<void(const QString& page)> trackPageView;
        std::function<void(const QString& category, const QString& action, const QString& label)>
            trackLabeledEvent;
        std::function<void(const QString& type, const QString& subType, const QVariantMap& info)>
            logFileSharingEvent;
    };
    static void setUsageReporter(UsageReporter reporter);
    // Makes the editor of an answer to a status post (by default the plain text entry).
    static void setMicropostEntryMaker(std::function<uikit::KVModalTextInputController*()> maker);

    explicit ChatViewController(std::shared_ptr<Buddy> buddy, Options options = {});
    // With a contact port of the caller's own (tests).
    ChatViewController(std::shared_ptr<Buddy> buddy, std::unique_ptr<ChatContactPort> port, Options options);
    ~ChatViewController() override;

    std::shared_ptr<ConversationModel> modelForChatBuddy() const;
    ChatContactPort& contact() const { return *port_; }
    ChatSendController* sendController() const { return sender_.get(); }
    ChatInputPanel* inputPanel() const { return panel_; }
    platform::ui::TableView* table() const { return table_; }
    MCChatConversationPresenter* presenter() const { return presenter_.get(); }
    QuickSharingView* quickSharingView() const { return quickSharing_; }
    bool onceAppeared() const { return onceAppeared_; }
    int panelDragDelta() const { return dragDelta_; }
    // The on-screen keyboard as the input method reports it (a test's when set): the panel stands on the
    // part of it that covers the screen, and a chat read at its end stays at its end. Normally there is
    // none and the height is 0.
    void setKeyboardSource(uikit::KeyboardSource* source);
    double keyboardHeight() const { return keyboardHeight_; }
    // The popup this screen showed last (alert or sheet), while it is open.
    platform::ui::Popup* activePopup() const { return popup_; }

    // MIMessageCollectionPresenterContext
    QString contextId() const override { return kChatsPresenterContextId; }
    MIMessageCollectionPresenterDelegate* presenterDelegate() override { return this; }
    MIMessageEditActionDelegate* editActionDelegate() override { return this; }
    std::shared_ptr<Buddy> chatBuddy() const override { return buddy_; }
    platform::ui::TableView* tableView() override { return table_; }
    int sectionIndex() const override { return 1; }
    double currentRowWidth() const override;
    bool isAppear() const override { return appears_; }

    // MIMessageCollectionPresenterDelegate
    void handleUIAction(MCUIAction action, const MCMsgPtr& message, const QRect& actionButtonRect) override;
    void handleEditStateCheckedMessagesCountChange(int toDelete, int toForward) override;
    // MIMessageEditActionDelegate
    bool firstResponderExist() const override;
    void setEditActionOwner(bool owner) override;

    // ChatSendView
    QString enteredText() const override;
    void setEnteredText(const QString& text) override;
    int historyRowCount() const override;
    int historyMessageCount() const override;
    void showSendAlert(const ChatAlertRequest& alert) override;
    void openSmsEntry(const QString& number, int maxLength) override;
    void openMicropostEntry() override;
    void choosePhoneNumber(const QStringList& numbers) override;
    bool addsPhoneNumbers() const override;

    // Table
    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableCell* cell,
                         platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    platform::ui::EditingStyle editingStyleForRow(platform::ui::TableView& table,
                                                  platform::ui::IndexPath index) override;
    void didScroll(platform::ui::TableView& table) override;
    void loadEarlierClicked();

    // The input panel
    void moveInputPanelToMode(InputPanelMode mode);
    void showKeyboard();
    void closeEditPanels();
    void onSmileButtonClicked();
    void onShareButtonClicked();
    void emoticonClicked(int index);
    void onQuickAttachButtonClicked();
    void doActionWithType(ChatAction action);
    // A file chosen from the album: a photo is shown in the preview before it is sent, a video goes at
    // once, anything else is refused with an alert.
    void mediaPicked(const QString& path);
    void photoPicked(const QString& path);
    void videoPicked(const QString& path);
    // A pasted or dropped picture, shown in the preview before it is sent.
    void imagePasted(const QImage& image);
    // Files dropped on the chat or pasted into its field.
    void filesDropped(const QList<QUrl>& files);
    platform::ui::Screen* photoPreview() const { return preview_; }
    // The capture screen of "Take photo" or "Record video", while it is open.
    CameraCaptureScreen* captureScreen() const { return capture_; }
    QWidget* smsEntry() const { return smsEntry_; }

    // The chat menu and its commands
    ContactFacts contactFacts() const;
    void showChatMenu();
    void runMenuCommand(MenuCommand command);
    void showClearHistoryConfirmation();
    void clearHistory();

    // Message commands
    void performCommand(MessageCommand command, const MCMsgPtr& message);
    void quoteMessage(const MCMsgPtr& message);
    // The whole text of a message its row shows in part, on a screen of its own.
    void openWholeText(const MCMsgPtr& message);
    // The web page of the status post the last action was on, signed in through the account's web
    // session: the key is asked for first, and the page opens in the app's browser once it comes.
    void openMicroPostUrlWithCurrentActionMessage();
    void processMPOPSessionKey(const QString& key, const QString& loginUid);
    void tryOpenChatForPid(const QString& pid);
    void openChatForBuddy(const std::shared_ptr<Buddy>& buddy);
    // Opens the chat of a pid on this screen's stack; tests replace it.
    void setOpenChatHandler(std::function<void(const QString& pid)> handler) {
        openChat_ = std::move(handler);
    }

    void updateTitleText();
    bool goBack() override;
    // Leaving the chat, by its back button, Alt+Left or Esc, or after a destructive action, is reported
    // as the "Chat"/"ChatButton" event.
    void willGoBack() override;

    // The background: the contact's avatar enlarged and blurred under a shadow when the setting is on
    // and a picture exists, else the default one.
    static bool isAvatarAsBackgroundEnabled();
    void setAvatar(bool download);
    void handleAvatarImage(const QImage& avatar);
    bool showsBlurredAvatar() const { return !blurredAvatar_.isNull(); }
    // The avatar picture of the background; tests set their own source.
    void setAvatarSource(std::function<QImage(bool download)> source) { avatarSource_ = std::move(source); }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class MediaKind { Photo, Video, Other };
    static MediaKind mediaKindOf(const QString& path);
    MCFileAgent* chatFileAgent() const;
    // The camera's capture screen, or the alert that there is no camera.
    void openCamera(CameraCaptureScreen::Mode mode);
    void endCapture();
    void showPhotoPreview(const QImage& photo, std::function<bool()> send);
    bool sendVideo(const QString& path);
    void init(Options options);
    void layoutContent();
    void paintBackground(QPainter& painter, const QRect& area, QPoint origin);
    // Return sends when the settings say so; read whenever the field may take keys.
    void readReturnSetting();
    // The contact can be called and the app set a call handler.
    bool callAvailable() const;
    void startCall();
    // A photo or video row's file opens in its viewer; one that waits for the user starts downloading.
    void openFileMessage(const MCMsgPtr& message);
    void presentFileViewer(std::int32_t type, const QString& path);
    // Decodes the photo at `path` off the main thread, then gives it (null when unreadable) to `then` on
    // the main thread while this screen exists.
    void loadPhotoThen(const QString& path, std::function<void(const QImage&)> then);
    // The answer to a status post: typed in its editor, sent through the contact's account.
    void openMicropostReplyEntry(const MCMsgPtr& post);
    void showPopup(platform::ui::Popup* popup);
    void confirmIgnore();
    // Takes the contact off the account's deny list (the menu shows "Unblock" while it is on it).
    void unblock();
    void confirmDelete();
    void confirmExitConference();
    void closeChat();
    void onTextChanged();
    bool handleEscape();
    // The unread count of all chats hangs over the typed back button when this chat was opened from a
    // chat list, a contact list or another chat.
    void showUnreadBadge();

    std::shared_ptr<Buddy> buddy_;
    std::unique_ptr<ChatContactPort> port_;
    std::unique_ptr<ChatSendController> sender_;
    std::unique_ptr<MCChatConversationPresenter> presenter_;
    Options options_;
    platform::ui::TableView* table_ = nullptr;
    ChatInputPanel* panel_ = nullptr;
    QuickSharingView* quickSharing_ = nullptr;
    platform::ui::TypeToEdit* typeToEdit_ = nullptr;
    QPointer<platform::ui::Popup> popup_;
    QPointer<platform::ui::Popup> exitConferenceSheet_;
    QPointer<ModifyCL> memberEditor_; // the conference member sheet's
    QPointer<platform::ui::Screen> preview_;
    QPointer<CameraCaptureScreen> capture_;
    QPointer<QWidget> smsEntry_;
    MCMsgPtr actionMessage_;
    // The status post being answered, kept while the account connects.
    MCMsgPtr micropostReplyTo_;
    bool appears_ = false;
    bool onceAppeared_ = false;
    bool skipFocusChanges_ = false;
    int dragDelta_ = 0;
    void keyboardChanged();
    QPointer<uikit::KeyboardSource> keyboard_;
    QMetaObject::Connection keyboardConnection_;
    double keyboardHeight_ = 0;
    // Laid out again while covered, at its end: the table learns its new height only once shown.
    bool endOnShow_ = false;
    std::function<void(const QString& pid)> openChat_;
    QImage blurredAvatar_;
    QImage avatarOverlay_;
    double avatarOpacity_ = 1;
    bool fadeAvatarIn_ = false;
    std::function<QImage(bool download)> avatarSource_;
    platform::Subscription avatarSubscription_;
    platform::Subscription presenceSubscription_;
    platform::Subscription accountSubscription_;
    platform::Subscription typingSubscription_;
    platform::ScopedDelayedCall openParticipantCall_;
    platform::ScopedDelayedCall smsChoice_;
};

} // namespace chatscreen
