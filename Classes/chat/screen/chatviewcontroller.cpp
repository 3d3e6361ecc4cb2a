/*
 * Builds the chat screen and keeps it in step with its contact, keyboard and messages. init()
 * makes the sender and the subscriptions, loadView() the table and the input panel, and the first
 * viewWillAppear() the presenter, which supplies the rows that the table callbacks ask for.
 * Changes of size, keyboard, panel or drag meet in layoutContent(), which reads keyboardHeight_
 * and dragDelta_. The avatar behind the messages is blurred on a worker thread and painted both by
 * the screen and under the table's viewport. The destructor undoes this in order: table first,
 * then presenter.
 */
#include "Classes/chat/screen/chatviewcontroller.h"

#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/screen/chatbackground.h"
#include "Classes/chat/screen/chatcontactport.h"
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/chat/screen/chatviewhooks.h"
#include "Classes/chat/screen/quicksharingview.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/screens/uvoscreens.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/keyboardhandler.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/forms.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <utility>

using platform::ui::IndexPath;
using platform::ui::TableView;
using uikit::loc;

namespace chatscreen {

namespace {
// The settings screen's switch: the contact's avatar behind the chat (on unless turned off).
const QString kBackgroundUserpicKey = QStringLiteral("kPrefBackgroundUserpicKey");
// The avatar is blurred only from a picture big enough not to show its pixels.
constexpr int kMinAvatarSide = 60;
// Free space between the last message and the panel, added to the table's bottom inset in
// layoutContent().
constexpr double kTableBottomSpace = 10;

class LoadEarlierButton : public uikit::UVOModestButton {
public:
    explicit LoadEarlierButton(QWidget* parent) : UVOModestButton(parent) {}
};
} // namespace

// The port is built from the member buddy_, since the parameter of the same meaning has been moved
// from by then. This relies on buddy_ being declared before port_ in the class.
ChatViewController::ChatViewController(std::shared_ptr<Buddy> buddy, Options options)
    : buddy_(std::move(buddy)), port_(std::make_unique<BuddyChatPort>(buddy_)) {
    init(std::move(options));
}

// Takes a ready port in place of the one made from the buddy; everything after that is the same
// init().
ChatViewController::ChatViewController(std::shared_ptr<Buddy> buddy, std::unique_ptr<ChatContactPort> port,
                                       Options options)
    : buddy_(std::move(buddy)), port_(std::move(port)) {
    init(std::move(options));
}

void ChatViewController::init(Options options) {
    options_ = std::move(options);
    // Runs before the views exist. keyboardChanged() may call layoutContent() from here, which
    // returns early while table_ and panel_ are null.
    setKeyboardSource(&uikit::KeyboardSource::inputMethod());
    // A conference's members are asked for once per contact in the run, however many chats open.
    static QSet<QString> askedConferences;
    if (port_->isConference() && !askedConferences.contains(port_->pid())) {
        askedConferences.insert(port_->pid());
        port_->requestConferenceMembers();
    }
    setObjectName(QStringLiteral("chatScreen"));
    setHidesTabBar(true);
    if (const std::shared_ptr<ConversationModel> model =
            ConversationModelCollection::collection()->addModelForBuddy(buddy_)) {
        // The model is added here if the buddy had none, so merely opening a chat creates one; the
        // destructor removes it again if the conversation stayed empty.
        model->setIsFreshConversation(false);
    }
    sender_ = std::make_unique<ChatSendController>(*port_, *this);
    sender_->setOtherActionHandler([this](ChatAction action) { doActionWithType(action); });
    presenceSubscription_ = platform::NotificationCenter::instance().subscribe(
        kBuddyPresenceChangedNotification, this, [this](const platform::Notification& n) {
            // Senders are compared by address. The null test keeps a notification without a sender
            // from matching an empty buddy_.
            if (n.sender && n.sender == buddy_.get()) {
                updateTitleText();
            }
        });
    // A lost connection takes the account's contacts offline without a presence of theirs.
    accountSubscription_ = platform::NotificationCenter::instance().subscribe(
        kProfileStatusChangedNotification, this, [this](const platform::Notification& n) {
            if (n.sender && buddy_ && n.sender == buddy_->profile().get()) {
                updateTitleText();
            }
        });
    typingSubscription_ = platform::NotificationCenter::instance().subscribe(
        kBuddyTypingStatusChangedNotification, this, [this](const platform::Notification& n) {
            if (n.sender == buddy_.get()) {
                updateTitleText();
            }
        });
    avatarSubscription_ = platform::NotificationCenter::instance().subscribe(
        kNewAvatarNotification, this, [this](const platform::Notification& n) {
            // This notification names a picture key and no buddy, so the key is turned back into a
            // pid before the comparison. The picture has just arrived, so setAvatar() is told not
            // to download.
            if (KVUserpicsController::pidForUserpicKey(n.userInfo.value(QStringLiteral("key")).toString()) ==
                port_->pid()) {
                setAvatar(false);
            }
        });
    // The lookup is held as a function, so setAvatar() does not depend on where the picture comes
    // from; with none set it falls back to the default background.
    avatarSource_ = [this](bool download) {
        return KVUserpicsController::shared()->userpicForBuddyPID(
            port_->pid(), KVUserpicsController::userpicSizeSmall(), false, false, download);
    };
    updateTitleText();
}

ChatViewController::~ChatViewController() {
    // The delayed opening of a participant's chat captures this, so it must not fire once the
    // screen is going.
    openParticipantCall_.cancel();
    if (table_) {
        // The table is a child widget and is destroyed later, by the base class, when this object
        // can no longer answer as data source or delegate. It is detached first, before the
        // presenter behind its rows goes.
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
    if (presenter_) {
        presenter_->unload();
        presenter_.reset();
    }
    // Only a chat with nothing stored and nothing typed goes: an empty first page does not prove that.
    const std::shared_ptr<ConversationModel> model = modelForChatBuddy();
    // A draft of spaces alone counts as nothing typed. A real draft keeps the model even when no
    // message was stored.
    if (model && port_->lastEnteredText().trimmed().isEmpty() && model->isEmpty()) {
        ConversationModelCollection::collection()->removeModelForBuddy(buddy_);
    }
}

std::shared_ptr<ConversationModel> ChatViewController::modelForChatBuddy() const {
    return ConversationModelCollection::collection()->modelForBuddy(buddy_);
}

// The viewport is narrower than the screen when a scroll bar takes room beside it. Before the
// table exists, the screen's own width stands in.
double ChatViewController::currentRowWidth() const {
    return table_ ? table_->viewport()->width() : width();
}

void ChatViewController::loadView() {
    table_ = new TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("chatTable"));
    table_->setShowsSeparators(false);
    table_->setAllowsSelection(false);
    table_->setBackgroundColor(Qt::transparent);
    table_->setDataSource(this);
    table_->setDelegate(this);
    // The filter lets this screen paint its background under the messages and notice clicks on
    // them; see eventFilter().
    table_->viewport()->installEventFilter(this);

    panel_ = new ChatInputPanel(this);
    ChatInputPanel::Options o;
    o.callAvailable = callAvailable();
    o.conference = port_->isConference();
    o.vav = port_->isVav();
    o.phoneContact = port_->isPhoneContact();
    panel_->configure(o);
    panel_->moveToMode(InputPanelMode::Keyboard);

    ChatTextView* tv = panel_->textView();
    connect(panel_, &ChatInputPanel::heightChanged, this, &ChatViewController::layoutContent);
    // While the panel is dragged its offset is kept apart from its height, so layoutContent() can
    // move panel and table inset together.
    connect(panel_, &ChatInputPanel::dragMoved, this, [this](int dy) {
        dragDelta_ = dy;
        layoutContent();
    });
    // The offset returns to zero whether or not the panel closes. Without the layout that follows,
    // a panel released halfway would stay where the finger left it.
    connect(panel_, &ChatInputPanel::dragFinished, this, [this](bool close) {
        dragDelta_ = 0;
        if (close) {
            closeEditPanels();
        }
        layoutContent();
    });
    connect(panel_, &ChatInputPanel::sendClicked, this, [this] { sender_->sendClicked(); });
    connect(panel_, &ChatInputPanel::callClicked, this, &ChatViewController::startCall);
    connect(panel_, &ChatInputPanel::smileClicked, this, &ChatViewController::onSmileButtonClicked);
    connect(panel_, &ChatInputPanel::shareClicked, this, &ChatViewController::onShareButtonClicked);
    connect(panel_, &ChatInputPanel::emoticonClicked, this, &ChatViewController::emoticonClicked);
    connect(panel_, &ChatInputPanel::quickAttachClicked, this,
            &ChatViewController::onQuickAttachButtonClicked);
    // For an SMS the panel goes back to its default mode before the action runs; the other actions
    // leave the mode to the sender.
    connect(panel_, &ChatInputPanel::actionClicked, this, [this](ChatAction a) {
        if (a == ChatAction::Sms) {
            moveInputPanelToMode(panel_->defaultMode());
        }
        sender_->doAction(a);
    });
    // The collapsed bar stands for two things: in Sms mode it starts the SMS action, otherwise it
    // opens the keyboard row.
    connect(panel_, &ChatInputPanel::collapsedBarClicked, this, [this] {
        if (panel_->mode() == InputPanelMode::Sms) {
            sender_->doAction(ChatAction::Sms);
        } else {
            showKeyboard();
        }
    });
    connect(tv, &ChatTextView::textChanged, this, &ChatViewController::onTextChanged);
    connect(tv, &ChatTextView::insertingText, this, [this](const QString& t) {
        // A key typed anywhere on the screen starts the message: the collapsed bar opens for it.
        if (panel_->mode() == InputPanelMode::Text && !skipFocusChanges_) {
            showKeyboard();
        }
        sender_->textWillChange(t);
    });
    connect(tv, &ChatTextView::returnPressed, this, [this] { sender_->sendClicked(); });
    connect(tv, &ChatTextView::focusGained, this, [this] {
        readReturnSetting();
        // The desktop's keyboard is always there: focus in the field is the keyboard mode.
        if (!skipFocusChanges_) {
            moveInputPanelToMode(InputPanelMode::Keyboard);
        }
    });
    connect(tv, &ChatTextView::focusLost, this, [this] {
        // Tab on to the panel's own buttons keeps the keyboard's row, the send button with it.
        const QWidget* next = QApplication::focusWidget();
        if (next && panel_->isAncestorOf(next)) {
            return;
        }
        if (!skipFocusChanges_ && panel_->mode() == InputPanelMode::Keyboard) {
            moveInputPanelToMode(panel_->defaultMode());
        }
    });
    connect(tv, &ChatTextView::imagePasted, this, &ChatViewController::imagePasted);
    connect(tv, &ChatTextView::filesPasted, this, &ChatViewController::filesDropped);
    // Files dropped anywhere on the chat are sent as if picked.
    setAcceptDrops(true);
    typeToEdit_ = new platform::ui::TypeToEdit(this, tv);
}

// Offers are taken for local files or for image data. A dragged web link that carries no image is
// left unaccepted, so nothing is dropped for it.
void ChatViewController::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    const bool files = data && data->hasUrls() && std::ranges::any_of(data->urls(), &QUrl::isLocalFile);
    if (files || (data && data->hasImage())) {
        event->acceptProposedAction();
    }
}

void ChatViewController::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data) {
        return;
    }
    event->acceptProposedAction();
    // Files come before image data: a drag that carries both is sent from its files, and the
    // picture is not sent a second time.
    if (data->hasUrls() && std::ranges::any_of(data->urls(), &QUrl::isLocalFile)) {
        filesDropped(data->urls());
    } else if (data->hasImage()) {
        imagePasted(qvariant_cast<QImage>(data->imageData()));
    }
}

// Runs after loadView(), so the title and the menu have views to go with. Without a window no
// Escape handler is registered, and goBack() still asks handleEscape() itself.
void ChatViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto* menu = new platform::ui::BarItem(loc(QStringLiteral("Options")), this);
    menu->setAccessibleName(loc(QStringLiteral("Options")));
    connect(menu, &platform::ui::BarItem::triggered, this, &ChatViewController::showChatMenu);
    setRightItem(menu);
    updateTitleText();
    if (platform::ui::Window* window = platform::ui::Window::instance()) {
        window->pushEscapeHandler(this, [this] { return handleEscape(); });
    }
    reportPageView(QStringLiteral("Message window"));
}

// Prepares the chat each time it is about to show, and creates the presenter and its first
// messages on the first of them. onceAppeared_ tells the two cases apart.
void ChatViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->setVisibleConversationPid(port_->pid());
    }
    // A chat covered by another screen on its stack does no more than mark its conversation as
    // visible; its draft, presenter and panel are left alone.
    if (navigationStack() && navigationStack()->top() != this) {
        return;
    }
    readReturnSetting();
    // Putting the draft back is not the user's typing. The flag keeps the field's handlers from
    // opening the keyboard row or changing the panel's mode because of it.
    skipFocusChanges_ = true;
    panel_->textView()->setText(port_->lastEnteredText());
    skipFocusChanges_ = false;
    appears_ = true;
    if (onceAppeared_) {
        if (presenter_) {
            presenter_->onContextWillAppearIsFirstTime(false);
        }
    } else {
        // The presenter and its messages must be there before reloadData() below, since
        // numberOfRows() returns 0 without a presenter.
        presenter_ = MCMessagePresentationFactory::messageCollectionPresenterForContext(this);
        if (presenter_) {
            // With a message to scroll to, enough history is loaded to reach it; otherwise one
            // load of earlier messages fills the chat.
            if (options_.scrollToMessage) {
                presenter_->loadMessagesTillMessage(options_.scrollToMessage);
            } else {
                presenter_->loadEarlierMessages();
            }
            presenter_->onContextWillAppearIsFirstTime(true);
            panel_->textView()->setMenuDelegate(presenter_.get());
        }
        table_->reloadData();
        // An empty chat has nothing to scroll to, so the first appearance ends here. With
        // messages, the table's first question in numberOfRows() arranges the scroll and sets the
        // flag.
        if (!presenter_ || presenter_->messageCount() == 0) {
            onceAppeared_ = true;
        }
    }
    moveInputPanelToMode(panel_->defaultMode());
    setAvatar(false);
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->clearCounterForPid(port_->pid());
    }
    layoutContent();
}

void ChatViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    showUnreadBadge();
    if (const std::shared_ptr<ConversationModel> model = modelForChatBuddy()) {
        model->setUnreadCount(0);
    }
    // viewWillAppear() has already used whatever avatar was at hand. A download is allowed here
    // just when the background is switched on and the check finds no small picture for the
    // contact; a conference refreshes its members' pictures instead.
    if (presenter_ && port_->isConference()) {
        presenter_->reloadChatUserpics();
    } else if (isAvatarAsBackgroundEnabled() &&
               !KVUserpicsController::shared()->checkUserpicForBuddyPID(
                   port_->pid(), KVUserpicsController::userpicSizeSmall(), false)) {
        setAvatar(true);
    }
}

// Puts an unread badge on the back button when the screen below is a list of chats or contacts, or
// another chat. An existing badge is kept, so repeated appearances do not stack them.
void ChatViewController::showUnreadBadge() {
    uikit::KVBarButton* back = uikit::barButtonOf(leftItem());
    platform::ui::NavigationStack* stack = navigationStack();
    if (!back || back->badge() || !stack)
        return;
    const QList<platform::ui::Screen*> screens = stack->screens();
    // The result is -1 when this screen is not on the stack and 0 when it is the root; in both
    // cases no screen lies below it.
    const qsizetype at = screens.indexOf(this);
    if (at < 1)
        return;
    const platform::ui::Screen* below = screens.at(at - 1);
    // inherits() compares class names at run time, so the two list screens need not be included
    // here.
    if (below->inherits("ChatsRootViewController") || below->inherits("ContactListViewController") ||
        qobject_cast<const ChatViewController*>(below))
        back->setBadge(new uikit::KVUnreadMessageBadge);
}

void ChatViewController::viewWillDisappear(bool animated) {
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        // Cleared just while it still names this chat: the screen that comes next may have set its
        // own pid already, and that one must survive.
        if (counters->visibleConversationPid() == port_->pid()) {
            counters->setVisibleConversationPid({});
        }
    }
    // The unsent text is stored now, for viewWillAppear() to restore and for the destructor to
    // weigh when it decides whether the conversation is empty.
    sender_->saveUnsentText();
    sender_->sendTypingIndication(false);
    if (popup_) {
        // Dismissed with the cancel button's index, so that an open question is answered with no
        // and its handler does not run the action on a chat that is going away.
        popup_->dismiss(popup_->cancelButtonIndex(), false);
    }
    // A screen no longer on its stack is leaving for good; one still on it is merely covered and
    // will appear again. The presenter is told which, as it may have to prepare for its end.
    const bool leaving = !navigationStack() || !navigationStack()->screens().contains(this);
    if (presenter_) {
        presenter_->onContextWillDisappearIsBeforeDestroy(leaving);
    }
    if (!leaving) {
        appears_ = false;
    }
    BaseViewController::viewWillDisappear(animated);
}

// Typing replaces the status line for a single contact alone; a conference keeps its own status,
// since one buddy's typing would not say who types.
void ChatViewController::updateTitleText() {
    const bool typing = buddy_ && !port_->isConference() && buddy_->isTyping();
    setNavbarTitle(port_->displayName(), typing ? loc(QStringLiteral("typing...")) : port_->statusTitle());
}

// Places panel, table and share view from the current state, so it can be called after any change
// and repeated without harm. It does nothing until both main views exist.
void ChatViewController::layoutContent() {
    if (!table_ || !panel_) {
        return;
    }
    // Wider than high is landscape, as the window's orientation says.
    const bool portrait = hostWindow() ? int(interfaceOrientation()) <= 2 : width() <= height();
    panel_->setPortrait(portrait);
    panel_->setKeyboardHeight(keyboardHeight_);
    const int P = panel_->preferredHeight();
    // Counted from the bottom edge: on a screen 600 high, a panel of 50 dragged down by 20 starts
    // at 570. A negative offset would lift it.
    panel_->setGeometry(0, height() - P + dragDelta_, width(), P);
    panel_->raise();
    // A chat read at its end stays at its end when the panel or the window changes height: the last
    // message never goes behind the panel.
    QScrollBar* scroll = table_->verticalScrollBar();
    // Measured before the geometry and the insets change, because both move the maximum. With
    // value and maximum at 400, an inset larger by 50 makes the maximum 450; the chat then follows
    // to 450, while one being read further up is not moved.
    const bool atEnd = scroll->value() >= scroll->maximum();
    table_->setGeometry(0, 0, width(), height());
    const double bottom = tableBottomSpace(panel_->mode(), portrait, panel_->textRowHeight(),
                                           panel_->metrics(), keyboardHeight_, dragDelta_);
    // The table reaches under the panel over the whole screen, and this inset is what keeps the
    // last message clear of it. The sum is cut to whole pixels: 50.6 and 10 give 60.
    table_->setContentInsets(QMargins(0, 0, 0, int(bottom + kTableBottomSpace)));
    if (atEnd && scroll->value() < scroll->maximum()) {
        scroll->setValue(scroll->maximum());
    }
    // A hidden table may not have its final scroll range yet, so the wish to stand at the end is
    // noted for showEvent(). Once set it is kept through further layouts until then.
    if (!table_->isVisible()) {
        endOnShow_ = endOnShow_ || atEnd;
    }
    if (quickSharing_) {
        quickSharing_->move(width() - quickSharing_->width(), height() - quickSharing_->height());
        quickSharing_->raise();
    }
}

// Null is allowed and counts as no keyboard: the old connection is cut and keyboardChanged()
// brings the covered height back to 0.
void ChatViewController::setKeyboardSource(uikit::KeyboardSource* source) {
    QObject::disconnect(keyboardConnection_);
    keyboard_ = source;
    if (source) {
        keyboardConnection_ =
            connect(source, &uikit::KeyboardSource::changed, this, &ChatViewController::keyboardChanged);
    }
    keyboardChanged();
}

void ChatViewController::keyboardChanged() {
    double covered = 0;
    if (keyboard_ && keyboard_->isVisible()) {
        const QRectF frame = keyboard_->rectangle();
        // Only the part over this screen lifts the panel: a keyboard beside or below the window does not.
        const QRectF mine(mapToGlobal(QPoint(0, 0)), size());
        const QRectF over = frame.intersected(mine);
        if (!over.isEmpty()) {
            // Counts from the top of the overlap down to the screen's bottom. With the screen
            // ending at 800 and a keyboard from 500 to 850, the covered height is 300, and the 50
            // below the window do not count.
            covered = mine.bottom() - over.top();
        }
    }
    // Sources may report changes that do not alter the covered height; stopping here spares a
    // layout for each of them.
    if (covered == keyboardHeight_) {
        return;
    }
    keyboardHeight_ = covered;
    layoutContent();
}

void ChatViewController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    layoutContent();
}

void ChatViewController::showEvent(QShowEvent* event) {
    BaseViewController::showEvent(event);
    // exchange() reads and clears the flag in one step, so a later show does not pull a chat away
    // from where the user has scrolled.
    if (std::exchange(endOnShow_, false) && table_) {
        QScrollBar* scroll = table_->verticalScrollBar();
        scroll->setValue(scroll->maximum());
    }
}

// Paints the same picture for the screen and for the table's viewport. origin is where the painted
// widget stands on the screen: with (0, 40) the picture starts at y -40, so both parts join
// without a seam.
void ChatViewController::paintBackground(QPainter& p, const QRect& area, QPoint origin) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect full(-origin, size());
    const QImage fallback = uikit::Artwork::image(QStringLiteral("chat_background.png"), devicePixelRatioF());
    // The default picture is needed while there is no avatar and also during the fade, when it
    // shows through the half-transparent one.
    if (blurredAvatar_.isNull() || avatarOpacity_ < 1) {
        p.drawImage(full, fallback);
    }
    if (!blurredAvatar_.isNull()) {
        // The blurred picture fills the screen, cut to its shape, under the shadow.
        const QSizeF fill = uikit::sizeToFill(blurredAvatar_.size(), size(), false);
        // The filled size is centred, so a side that is too long hangs over equally: a square
        // picture on a 300 by 600 screen becomes 600 by 600 and starts at x -150.
        const QRectF target(full.x() + (width() - fill.width()) / 2,
                            full.y() + (height() - fill.height()) / 2, fill.width(), fill.height());
        p.setOpacity(avatarOpacity_);
        p.drawImage(target, blurredAvatar_);
        p.drawImage(full, avatarOverlay_);
        // The painter belongs to the caller, so the full opacity is restored before returning.
        p.setOpacity(1);
    }
    Q_UNUSED(area);
}

void ChatViewController::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    paintBackground(p, event->rect(), {});
}

bool ChatViewController::isAvatarAsBackgroundEnabled() {
    return platform::UserDefaults::standard().boolean(kBackgroundUserpicKey, true);
}

// A switched-off setting, a conference and a missing source all end in the default background,
// reached by handing on an empty image.
void ChatViewController::setAvatar(bool download) {
    if (!isAvatarAsBackgroundEnabled() || port_->isConference() || !avatarSource_) {
        handleAvatarImage({});
        return;
    }
    handleAvatarImage(avatarSource_(download));
}

void ChatViewController::handleAvatarImage(const QImage& avatar) {
    // The shorter side decides: 200 by 59 is refused, 60 by 60 is accepted.
    if (avatar.isNull() || std::min(avatar.width(), avatar.height()) < kMinAvatarSide) {
        // Back to the default picture; an avatar that comes later fades in.
        if (!blurredAvatar_.isNull() || !fadeAvatarIn_) {
            blurredAvatar_ = {};
            fadeAvatarIn_ = true;
            update();
            table_->viewport()->update();
        }
        return;
    }
    // Blurring takes a while: it runs off the main thread, and the result comes back only to a screen
    // that still exists.
    ChatViewBackgroundCache::shared(); // made here, on the main thread
    // The worker merely carries this pointer along; it is tested and used back on the main thread,
    // where the screen is destroyed too.
    QPointer<ChatViewController> self(this);
    QThreadPool::globalInstance()->start([self, avatar] {
        const QImage blurred = ChatViewBackgroundCache::shared().newBackgroundImageWithImage(avatar);
        // Sent to the application object and not to the screen, since the screen may be gone when
        // the worker finishes. A failed blur gives a null image and leaves the present background
        // as it is.
        QMetaObject::invokeMethod(
            qApp,
            [self, blurred] {
                if (!self || blurred.isNull()) {
                    return;
                }
                self->blurredAvatar_ = blurred;
                self->avatarOverlay_ = ChatViewBackgroundCache::shared().maskImage();
                if (self->fadeAvatarIn_) {
                    // Starts invisible and rises to 1 over a second. Each step repaints the
                    // viewport as well, because the part of the background under the messages is
                    // drawn there.
                    self->avatarOpacity_ = 0;
                    platform::ui::AnimationOptions options;
                    options.durationMs = 1000;
                    platform::ui::Animator::run(self, "avatarFade", options, [self](qreal progress) {
                        if (self) {
                            self->avatarOpacity_ = progress;
                            self->update();
                            self->table_->viewport()->update();
                        }
                    });
                } else {
                    self->avatarOpacity_ = 1;
                }
                self->update();
                self->table_->viewport()->update();
            },
            Qt::QueuedConnection);
    });
}

// Paint events are answered before the viewport handles them, so the background lies under the
// rows. The base class's result is returned, and the event still goes on to the table, which draws
// its messages on top.
bool ChatViewController::eventFilter(QObject* watched, QEvent* event) {
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Paint) {
        // The messages scroll over the chat's background, drawn where the screen stands.
        QPainter p(table_->viewport());
        // The painter ends with this block, before the viewport opens its own on the same surface.
        paintBackground(p, static_cast<QPaintEvent*>(event)->rect(),
                        table_->viewport()->mapTo(this, QPoint(0, 0)));
    }
    if (table_ && watched == table_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            if (quickSharing_ && quickSharing_->isMenuVisible()) {
                quickSharing_->hideAnimated();
            }
            // A click on the messages closes an open panel; the collapsed bar stays as it is.
            if (!isShortMode(panel_->mode())) {
                closeEditPanels();
            }
        }
    }
    return BaseViewController::eventFilter(watched, event);
}

// Undoes one thing at a time: first the quick sharing menu, then an open panel. True means that
// the key was used; false lets it go on to leave the chat.
bool ChatViewController::handleEscape() {
    // The handler stays registered while another screen covers the chat, and must not take the key
    // from that screen.
    if (!isAppeared()) {
        return false;
    }
    if (quickSharing_ && quickSharing_->isMenuVisible()) {
        quickSharing_->hideAnimated();
        return true;
    }
    // Focus in the field is the desktop's keyboard, no panel: Esc goes on to leave the chat.
    if (!isShortMode(panel_->mode()) && panel_->mode() != InputPanelMode::Keyboard) {
        closeEditPanels();
        return true;
    }
    return false;
}

// Back closes an open menu or panel first, just as Escape does, and leaves the chat on the next
// request.
bool ChatViewController::goBack() {
    if (handleEscape()) {
        return true;
    }
    // The stack pops the chat itself, as the back button would.
    if (platform::ui::NavigationStack* stack = navigationStack();
        stack && stack->top() == this && stack->screens().size() > 1) {
        willGoBack();
    }
    return BaseViewController::goBack();
}

// Table

int ChatViewController::numberOfSections(TableView&) const {
    // Section 0 has no rows and carries the header with the button for earlier messages; section 1
    // holds the messages.
    return 2;
}

int ChatViewController::numberOfRows(TableView&, int section) const {
    if (section != 1 || !presenter_) {
        return 0;
    }
    // The table's first question is also the sign to scroll. The scroll waits for the next turn of
    // the event loop, as the table is still counting its rows here, and the flag is set at once so
    // that repeated questions do not schedule it again. The timer has the screen as its context
    // and is dropped if the screen goes.
    if (!onceAppeared_) {
        auto* self = const_cast<ChatViewController*>(this);
        self->onceAppeared_ = true;
        QTimer::singleShot(0, self, [self] {
            if (!self->presenter_) {
                return;
            }
            if (self->options_.scrollToMessage) {
                self->presenter_->scrollToMessage(self->options_.scrollToMessage);
                // Used up after one scroll, so the target is not kept any longer than it is
                // needed.
                self->options_.scrollToMessage.reset();
            } else {
                self->presenter_->scrollToSectionBottomWithoutAnimation();
            }
        });
    }
    return presenter_->rowCount();
}

// The presenter is used untested because numberOfRows() reports no rows without one.
platform::ui::TableCell* ChatViewController::cellForRow(TableView&, IndexPath index) {
    presenter_->onContextWillAppearCell();
    return presenter_->cellForRowAtIndex(index.row);
}

int ChatViewController::heightForRow(TableView&, IndexPath index) {
    return presenter_ ? presenter_->heightForRowAtIndex(index.row) : 0;
}

int ChatViewController::heightForHeader(TableView&, int section) {
    if (section != 0) {
        return 0;
    }
    // The extra height must follow the same condition as the button in viewForHeader(); if one
    // changes alone, the button is cut off or an empty gap remains.
    const bool inEdit = presenter_ && presenter_->isEdit();
    return kHeaderHeight +
           (!inEdit && presenter_ && presenter_->hasEarlierMessages() ? kLoadEarlierHeight : 0);
}

QWidget* ChatViewController::viewForHeader(TableView&, int section) {
    if (section != 0) {
        return nullptr;
    }
    auto* header = new QWidget;
    header->setAttribute(Qt::WA_TranslucentBackground);
    if (presenter_ && !presenter_->isEdit() && presenter_->hasEarlierMessages()) {
        auto* button = new LoadEarlierButton(header);
        button->setObjectName(QStringLiteral("loadEarlierButton"));
        button->setText(loc(QStringLiteral("Load Earlier Messages")));
        // 280 wide, centred, and narrower only where the row is.
        const int width = std::min(kLoadEarlierWidth, std::max(120, int(currentRowWidth()) - 40));
        button->setGeometry((int(currentRowWidth()) - width) / 2, 15, width, 34);
        connect(button, &QAbstractButton::clicked, this, &ChatViewController::loadEarlierClicked);
    }
    return header;
}

void ChatViewController::willDisplayCell(TableView&, platform::ui::TableCell* cell, IndexPath index) {
    if (presenter_ && index.section == 1) {
        presenter_->willDisplayCell(cell, index);
    }
}

void ChatViewController::didSelectRow(TableView&, IndexPath index) {
    if (presenter_ && index.section == 1) {
        presenter_->didSelectRowAtIndex(index.row);
    }
}

platform::ui::EditingStyle ChatViewController::editingStyleForRow(TableView&, IndexPath) {
    return platform::ui::EditingStyle::None;
}

void ChatViewController::didScroll(TableView&) {
    if (presenter_) {
        presenter_->onContextDidChangeContentOffset();
    }
}

// Adds older messages above the present ones without moving what the user is reading.
void ChatViewController::loadEarlierClicked() {
    if (!presenter_) {
        return;
    }
    // Offset and height are taken before the load, as the reload changes both.
    const QPoint before = table_->contentOffset();
    const int heightBefore = table_->contentHeight();
    presenter_->loadEarlierMessages();
    table_->reloadData();
    const int heightAfter = table_->contentHeight();
    // The rows that were on top stay where they were: the offset grows by what was added above them.
    if (heightAfter > heightBefore) {
        // With an offset of 20 and a height that grows from 1000 to 1600, the new offset is 620.
        // When nothing was added the offset is not touched.
        table_->setContentOffset(QPoint(before.x(), before.y() + (heightAfter - heightBefore)), false);
    }
}

} // namespace chatscreen
