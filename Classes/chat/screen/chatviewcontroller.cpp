#include "Classes/chat/screen/chatviewcontroller.h"
#include "Classes/chat/camera/chatcamera.h"
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/screen/cameracapturescreen.h"
#include "Classes/chat/screen/wholetextscreen.h"

#include "Classes/accounts/websession/mpopcookierequest.h"
#include "Classes/bridge/screens/modifycl.h"

#include "Classes/messages/message/mcmicropostmsg.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/screen/chatbackground.h"
#include "Classes/chat/screen/chatcontactport.h"
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/chat/screen/quicksharingview.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/filerecords.h"
#include "Classes/filesharing/media/mediatools.h"
#include "Classes/filesharing/screens/fileviewers.h"
#include "Classes/filesharing/screens/pickerpreview.h"
#include "Classes/location/chatlocations.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/screens/uvoscreens.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/filedialogs.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/forms.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <utility>

using platform::ui::ActionSheet;
using platform::ui::AlertView;
using platform::ui::IndexPath;
using platform::ui::TableView;
using uikit::loc;

namespace chatscreen {

// A page view for the usage reports.
void reportPageView(const QString& page);
void reportLabeledEvent(const QString& category, const QString& action, const QString& label);
void reportFileSharingEvent(const QString& type, const QString& subType, const QVariantMap& info);

} // namespace chatscreen

namespace chatscreen {

namespace {
// The usage reports of the chat (defined with the contact action hooks below).
void reportHit(const QString& hit);
void reportChatEvent(const QString& subType, const QVariantMap& info);
// Whether the app gave the chat a conference member picker.
bool offersAddParticipants();
} // namespace

namespace {
// The settings screen's switch: Return sends (off unless the user turned it on).
const QString kEnterToSendKey = QStringLiteral("kPrefEnterToSendKey");
// The settings screen's switch: the contact's avatar behind the chat (on unless turned off).
const QString kBackgroundUserpicKey = QStringLiteral("kPrefBackgroundUserpicKey");
// The avatar is blurred only from a picture big enough not to show its pixels.
constexpr int kMinAvatarSide = 60;
constexpr double kTableBottomSpace = 10;

class LoadEarlierButton : public uikit::UVOModestButton {
public:
    explicit LoadEarlierButton(QWidget* parent) : UVOModestButton(parent) {}
};

MessageFacts factsOf(const MCMsgPtr& m) {
    MessageFacts f;
    f.outgoing = m->isOutgoing();
    f.state = int(m->state());
    f.type = m->type();
    f.result = m->result();
    f.fileMessageState = int(m->fileMessageState());
    return f;
}
} // namespace

ChatViewController::ChatViewController(std::shared_ptr<Buddy> buddy, Options options)
    : buddy_(std::move(buddy)), port_(std::make_unique<BuddyChatPort>(buddy_)) {
    init(std::move(options));
}

ChatViewController::ChatViewController(std::shared_ptr<Buddy> buddy, std::unique_ptr<ChatContactPort> port,
                                       Options options)
    : buddy_(std::move(buddy)), port_(std::move(port)) {
    init(std::move(options));
}

void ChatViewController::init(Options options) {
    options_ = std::move(options);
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
        model->setIsFreshConversation(false);
    }
    sender_ = std::make_unique<ChatSendController>(*port_, *this);
    sender_->setOtherActionHandler([this](ChatAction action) { doActionWithType(action); });
    presenceSubscription_ = platform::NotificationCenter::instance().subscribe(
        kBuddyPresenceChangedNotification, this, [this](const platform::Notification& n) {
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
            if (KVUserpicsController::pidForUserpicKey(n.userInfo.value(QStringLiteral("key")).toString()) ==
                port_->pid()) {
                setAvatar(false);
            }
        });
    avatarSource_ = [this](bool download) {
        return KVUserpicsController::shared()->userpicForBuddyPID(
            port_->pid(), KVUserpicsController::userpicSizeSmall(), false, false, download);
    };
    updateTitleText();
}

ChatViewController::~ChatViewController() {
    openParticipantCall_.cancel();
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
    if (presenter_) {
        presenter_->unload();
        presenter_.reset();
    }
    // Only a chat with nothing stored and nothing typed goes: an empty first page does not prove that.
    const std::shared_ptr<ConversationModel> model = modelForChatBuddy();
    if (model && port_->lastEnteredText().trimmed().isEmpty() && model->isEmpty()) {
        ConversationModelCollection::collection()->removeModelForBuddy(buddy_);
    }
}

std::shared_ptr<ConversationModel> ChatViewController::modelForChatBuddy() const {
    return ConversationModelCollection::collection()->modelForBuddy(buddy_);
}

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
    connect(panel_, &ChatInputPanel::dragMoved, this, [this](int dy) {
        dragDelta_ = dy;
        layoutContent();
    });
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
    connect(panel_, &ChatInputPanel::actionClicked, this, [this](ChatAction a) {
        if (a == ChatAction::Sms) {
            moveInputPanelToMode(panel_->defaultMode());
        }
        sender_->doAction(a);
    });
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
    if (data->hasUrls() && std::ranges::any_of(data->urls(), &QUrl::isLocalFile)) {
        filesDropped(data->urls());
    } else if (data->hasImage()) {
        imagePasted(qvariant_cast<QImage>(data->imageData()));
    }
}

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

void ChatViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->setVisibleConversationPid(port_->pid());
    }
    if (navigationStack() && navigationStack()->top() != this) {
        return;
    }
    readReturnSetting();
    skipFocusChanges_ = true;
    panel_->textView()->setText(port_->lastEnteredText());
    skipFocusChanges_ = false;
    appears_ = true;
    if (onceAppeared_) {
        if (presenter_) {
            presenter_->onContextWillAppearIsFirstTime(false);
        }
    } else {
        presenter_ = MCMessagePresentationFactory::messageCollectionPresenterForContext(this);
        if (presenter_) {
            if (options_.scrollToMessage) {
                presenter_->loadMessagesTillMessage(options_.scrollToMessage);
            } else {
                presenter_->loadEarlierMessages();
            }
            presenter_->onContextWillAppearIsFirstTime(true);
            panel_->textView()->setMenuDelegate(presenter_.get());
        }
        table_->reloadData();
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
    if (presenter_ && port_->isConference()) {
        presenter_->reloadChatUserpics();
    } else if (isAvatarAsBackgroundEnabled() &&
               !KVUserpicsController::shared()->checkUserpicForBuddyPID(
                   port_->pid(), KVUserpicsController::userpicSizeSmall(), false)) {
        setAvatar(true);
    }
}

void ChatViewController::showUnreadBadge() {
    uikit::KVBarButton* back = uikit::barButtonOf(leftItem());
    platform::ui::NavigationStack* stack = navigationStack();
    if (!back || back->badge() || !stack)
        return;
    const QList<platform::ui::Screen*> screens = stack->screens();
    const qsizetype at = screens.indexOf(this);
    if (at < 1)
        return;
    const platform::ui::Screen* below = screens.at(at - 1);
    if (below->inherits("ChatsRootViewController") || below->inherits("ContactListViewController") ||
        qobject_cast<const ChatViewController*>(below))
        back->setBadge(new uikit::KVUnreadMessageBadge);
}

void ChatViewController::viewWillDisappear(bool animated) {
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        if (counters->visibleConversationPid() == port_->pid()) {
            counters->setVisibleConversationPid({});
        }
    }
    sender_->saveUnsentText();
    sender_->sendTypingIndication(false);
    if (popup_) {
        popup_->dismiss(popup_->cancelButtonIndex(), false);
    }
    const bool leaving = !navigationStack() || !navigationStack()->screens().contains(this);
    if (presenter_) {
        presenter_->onContextWillDisappearIsBeforeDestroy(leaving);
    }
    if (!leaving) {
        appears_ = false;
    }
    BaseViewController::viewWillDisappear(animated);
}

void ChatViewController::updateTitleText() {
    const bool typing = buddy_ && !port_->isConference() && buddy_->isTyping();
    setNavbarTitle(port_->displayName(), typing ? loc(QStringLiteral("typing...")) : port_->statusTitle());
}

void ChatViewController::layoutContent() {
    if (!table_ || !panel_) {
        return;
    }
    // Wider than high is landscape, as the window's orientation says.
    const bool portrait = hostWindow() ? int(interfaceOrientation()) <= 2 : width() <= height();
    panel_->setPortrait(portrait);
    const int P = panel_->preferredHeight();
    panel_->setGeometry(0, height() - P + dragDelta_, width(), P);
    panel_->raise();
    // A chat read at its end stays at its end when the panel or the window changes height: the last
    // message never goes behind the panel.
    QScrollBar* scroll = table_->verticalScrollBar();
    const bool atEnd = scroll->value() >= scroll->maximum();
    table_->setGeometry(0, 0, width(), height());
    const double bottom =
        tableBottomSpace(panel_->mode(), portrait, panel_->textRowHeight(), panel_->metrics(), 0, dragDelta_);
    table_->setContentInsets(QMargins(0, 0, 0, int(bottom + kTableBottomSpace)));
    if (atEnd && scroll->value() < scroll->maximum()) {
        scroll->setValue(scroll->maximum());
    }
    if (!table_->isVisible()) {
        endOnShow_ = endOnShow_ || atEnd;
    }
    if (quickSharing_) {
        quickSharing_->move(width() - quickSharing_->width(), height() - quickSharing_->height());
        quickSharing_->raise();
    }
}

void ChatViewController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    layoutContent();
}

void ChatViewController::showEvent(QShowEvent* event) {
    BaseViewController::showEvent(event);
    if (std::exchange(endOnShow_, false) && table_) {
        QScrollBar* scroll = table_->verticalScrollBar();
        scroll->setValue(scroll->maximum());
    }
}

void ChatViewController::paintBackground(QPainter& p, const QRect& area, QPoint origin) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect full(-origin, size());
    const QImage fallback = uikit::Artwork::image(QStringLiteral("chat_background.png"), devicePixelRatioF());
    if (blurredAvatar_.isNull() || avatarOpacity_ < 1) {
        p.drawImage(full, fallback);
    }
    if (!blurredAvatar_.isNull()) {
        // The blurred picture fills the screen, cut to its shape, under the shadow.
        const QSizeF fill = uikit::sizeToFill(blurredAvatar_.size(), size(), false);
        const QRectF target(full.x() + (width() - fill.width()) / 2,
                            full.y() + (height() - fill.height()) / 2, fill.width(), fill.height());
        p.setOpacity(avatarOpacity_);
        p.drawImage(target, blurredAvatar_);
        p.drawImage(full, avatarOverlay_);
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

void ChatViewController::setAvatar(bool download) {
    if (!isAvatarAsBackgroundEnabled() || port_->isConference() || !avatarSource_) {
        handleAvatarImage({});
        return;
    }
    handleAvatarImage(avatarSource_(download));
}

void ChatViewController::handleAvatarImage(const QImage& avatar) {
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
    QPointer<ChatViewController> self(this);
    QThreadPool::globalInstance()->start([self, avatar] {
        const QImage blurred = ChatViewBackgroundCache::shared().newBackgroundImageWithImage(avatar);
        QMetaObject::invokeMethod(
            qApp,
            [self, blurred] {
                if (!self || blurred.isNull()) {
                    return;
                }
                self->blurredAvatar_ = blurred;
                self->avatarOverlay_ = ChatViewBackgroundCache::shared().maskImage();
                if (self->fadeAvatarIn_) {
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

bool ChatViewController::eventFilter(QObject* watched, QEvent* event) {
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Paint) {
        // The messages scroll over the chat's background, drawn where the screen stands.
        QPainter p(table_->viewport());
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

bool ChatViewController::handleEscape() {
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
    return 2;
}

int ChatViewController::numberOfRows(TableView&, int section) const {
    if (section != 1 || !presenter_) {
        return 0;
    }
    if (!onceAppeared_) {
        auto* self = const_cast<ChatViewController*>(this);
        self->onceAppeared_ = true;
        QTimer::singleShot(0, self, [self] {
            if (!self->presenter_) {
                return;
            }
            if (self->options_.scrollToMessage) {
                self->presenter_->scrollToMessage(self->options_.scrollToMessage);
                self->options_.scrollToMessage.reset();
            } else {
                self->presenter_->scrollToSectionBottomWithoutAnimation();
            }
        });
    }
    return presenter_->rowCount();
}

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

void ChatViewController::loadEarlierClicked() {
    if (!presenter_) {
        return;
    }
    const QPoint before = table_->contentOffset();
    const int heightBefore = table_->contentHeight();
    presenter_->loadEarlierMessages();
    table_->reloadData();
    const int heightAfter = table_->contentHeight();
    // The rows that were on top stay where they were: the offset grows by what was added above them.
    if (heightAfter > heightBefore) {
        table_->setContentOffset(QPoint(before.x(), before.y() + (heightAfter - heightBefore)), false);
    }
}

// Input panel

void ChatViewController::moveInputPanelToMode(InputPanelMode mode) {
    if (!panel_) {
        return;
    }
    if (quickSharing_) {
        quickSharing_->hideAnimated();
    }
    const InputPanelMode was = panel_->mode();
    if (isShortMode(mode) && !isShortMode(was)) {
        sender_->saveUnsentText();
        sender_->saveInputState();
        panel_->setCollapsedText(panel_->textView()->text());
    } else if (isShortMode(was) && !isShortMode(mode)) {
        sender_->loadInputState();
    }
    panel_->moveToMode(mode);
    layoutContent();
    if (isShortMode(was) && !isShortMode(mode) && presenter_) {
        presenter_->scrollToSectionBottomUsingOffset();
    }
}

void ChatViewController::readReturnSetting() {
    panel_->textView()->setReturnSends(platform::UserDefaults::standard().boolean(kEnterToSendKey, false));
}

void ChatViewController::showKeyboard() {
    readReturnSetting();
    skipFocusChanges_ = true;
    moveInputPanelToMode(InputPanelMode::Keyboard);
    panel_->textView()->setFocus(Qt::OtherFocusReason);
    skipFocusChanges_ = false;
}

void ChatViewController::closeEditPanels() {
    skipFocusChanges_ = true;
    if (panel_->textView()->hasFocus()) {
        panel_->textView()->clearFocus();
        setFocus(Qt::OtherFocusReason);
    }
    moveInputPanelToMode(panel_->defaultMode());
    skipFocusChanges_ = false;
}

void ChatViewController::onSmileButtonClicked() {
    if (panel_->mode() == InputPanelMode::Smiles) {
        showKeyboard();
        return;
    }
    skipFocusChanges_ = true;
    moveInputPanelToMode(InputPanelMode::Smiles);
    skipFocusChanges_ = false;
}

void ChatViewController::onShareButtonClicked() {
    if (panel_->mode() == InputPanelMode::Share) {
        showKeyboard();
        return;
    }
    skipFocusChanges_ = true;
    moveInputPanelToMode(InputPanelMode::Share);
    skipFocusChanges_ = false;
}

void ChatViewController::emoticonClicked(int index) {
    if (index < 0 || index >= emoticonGrid().size()) {
        return;
    }
    ChatTextView* tv = panel_->textView();
    tv->setText(tv->text() + QStringLiteral(" ") + emoticonGrid().at(index).code);
    sender_->textWillChange(emoticonGrid().at(index).code);
}

void ChatViewController::onQuickAttachButtonClicked() {
    if (!quickSharing_) {
        quickSharing_ = new QuickSharingView(this);
        const bool conference = port_->isConference();
        quickSharing_->setButtonPictures({QStringLiteral("quick_sharing_icon_new_photo.png"),
                                          QStringLiteral("quick_sharing_icon_new_video.png"),
                                          QStringLiteral("quick_sharing_icon_media_from_gallery.png"),
                                          conference ? QStringLiteral("quick_sharing_icon_alarm.png")
                                                     : QStringLiteral("quick_sharing_icon_send_sms.png")});
        connect(quickSharing_, &QuickSharingView::buttonClicked, this, [this, conference](int index) {
            static const ChatAction actions[] = {ChatAction::TakePhoto, ChatAction::RecordVideo,
                                                 ChatAction::Library};
            quickSharing_->hideAnimated();
            sender_->doAction(index < 3 ? actions[index]
                                        : (conference ? ChatAction::WakeUp : ChatAction::Sms));
        });
        layoutContent();
    }
    quickSharing_->showAnimated();
}

void ChatViewController::doActionWithType(ChatAction action) {
    switch (action) {
    case ChatAction::TakePhoto:
    case ChatAction::RecordVideo:
        openCamera(action == ChatAction::TakePhoto ? CameraCaptureScreen::Mode::Photo
                                                   : CameraCaptureScreen::Mode::Video);
        break;
    case ChatAction::Library: {
        // The album: the app's Pictures and Videos folders (the user's own, or those of a data folder given
        // on the command line, beside which the user's own stay at hand).
        QFileDialog* dialog = uikit::makeFilePicker(this, loc(QStringLiteral("_chat_share_library")));
        dialog->setObjectName(QStringLiteral("photoPicker"));
        const QString pictures = filegallery::picturesDirPath();
        const QString videos = filegallery::videosDirPath();
        QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
        for (const QString& folder :
             {pictures, videos, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
              QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)}) {
            if (QFileInfo(folder).isDir() && !places.contains(QUrl::fromLocalFile(folder))) {
                places.append(QUrl::fromLocalFile(folder));
            }
        }
        dialog->setSidebarUrls(places);
        dialog->setDirectory(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
        dialog->setNameFilters(
            {loc(QStringLiteral("_chat_library_filter_media")) +
                 QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.mp4 *.m4v *.mov "
                                "*.mkv *.webm *.avi *.3gp)"),
             loc(QStringLiteral("_chat_library_filter_all")) + QStringLiteral(" (*)")});
        connect(dialog, &QFileDialog::fileSelected, this, &ChatViewController::mediaPicked);
        dialog->open();
        break;
    }
    case ChatAction::ShareLocation:
        if (location::shareLocationFromChat(chatBuddy(), this)) {
            reportPageView(QStringLiteral("location message menu share location"));
        } else {
            // The text names the network of the chat's account.
            const std::shared_ptr<Buddy> buddy = chatBuddy();
            const bool kvim =
                buddy && IMProfilesManager::protocolNameFromPid(buddy->pid()) == ProtocolType::kMmp;
            showPopup(new AlertView(
                QString(),
                loc(kvim
                        ? QStringLiteral("Turn on location service to allow KVIM to determine your location")
                        : QStringLiteral("Turn on location service to allow UVO to determine your location")),
                loc(QStringLiteral("OK"))));
        }
        break;
    default:
        // The text actions are the send controller's.
        break;
    }
}

void ChatViewController::openCamera(CameraCaptureScreen::Mode mode) {
    std::unique_ptr<chatcamera::Camera> camera =
        chatcamera::cameraAvailable() ? chatcamera::openCamera() : nullptr;
    if (!camera) {
        showPopup(new AlertView(loc(QStringLiteral("Sorry")),
                                loc(QStringLiteral("Could not find camera on this device")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    if (capture_) {
        return;
    }
    // Taken now, so saved to the album as well.
    const QString videoPath =
        QDir(MCFileSharingFolders::tempFilesDirPath())
            .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"));
    QPointer<ChatViewController> self(this);
    CameraCaptureScreen::Callbacks callbacks;
    callbacks.photoTaken = [self](const QImage& photo) {
        if (!self) {
            return;
        }
        MCFileAgent* agent = self->chatFileAgent();
        const bool sent = agent && agent->sendPhoto(photo, self->chatBuddy(), true);
        self->endCapture();
        if (!sent) {
            self->showPopup(new AlertView(loc(QStringLiteral("actionSheetTitle_PhotoNotSent")), QString(),
                                          loc(QStringLiteral("OK"))));
        }
    };
    callbacks.videoRecorded = [self](const QString& path, int seconds) {
        if (!self) {
            return;
        }
        self->endCapture();
        if (seconds <= 0) {
            // The recording was interrupted: nothing is sent.
            QFile::remove(path);
            self->showPopup(new AlertView(loc(QStringLiteral("actionSheetTitle_VideoNotSent")),
                                          loc(QStringLiteral("videoTrimmingInterrupted")),
                                          loc(QStringLiteral("OK"))));
            return;
        }
        MCFileAgent* agent = self->chatFileAgent();
        if (!agent || !agent->sendVideo(path, std::uint64_t(seconds), self->chatBuddy(), true)) {
            self->showPopup(new AlertView(loc(QStringLiteral("actionSheetTitle_VideoNotSent")), QString(),
                                          loc(QStringLiteral("OK"))));
        }
    };
    callbacks.cancelled = [self, videoPath] {
        QFile::remove(videoPath);
        if (self) {
            self->endCapture();
        }
    };
    capture_ = new CameraCaptureScreen(mode, std::move(camera), videoPath, std::move(callbacks));
    present(capture_, true);
}

void ChatViewController::endCapture() {
    if (capture_) {
        capture_->dismiss(true);
    }
    capture_.clear();
    // The panel as it was, without animation.
    moveInputPanelToMode(panel_->mode());
}

MCFileAgent* ChatViewController::chatFileAgent() const {
    const std::shared_ptr<Buddy> buddy = chatBuddy();
    const std::shared_ptr<OBJCIM_Profile> account = buddy ? buddy->profile() : nullptr;
    return account ? dynamic_cast<MCFileAgent*>(account->fileAgent()) : nullptr;
}

ChatViewController::MediaKind ChatViewController::mediaKindOf(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (!QFileInfo(path).isFile()) {
        return MediaKind::Other;
    }
    if (type.name().startsWith(QLatin1String("image/"))) {
        return MediaKind::Photo;
    }
    if (type.name().startsWith(QLatin1String("video/"))) {
        return MediaKind::Video;
    }
    return MediaKind::Other;
}

void ChatViewController::mediaPicked(const QString& path) {
    switch (mediaKindOf(path)) {
    case MediaKind::Photo:
        photoPicked(path);
        break;
    case MediaKind::Video:
        videoPicked(path);
        break;
    case MediaKind::Other:
        showPopup(new AlertView(loc(QStringLiteral("_chat_media_unsupported_title")),
                                loc(QStringLiteral("_chat_media_unsupported_message")),
                                loc(QStringLiteral("OK"))));
        break;
    }
}

void ChatViewController::loadPhotoThen(const QString& path, std::function<void(const QImage&)> then) {
    // A camera's photo takes a while to decode, and a received one is outside input: both are read off
    // the main thread, and the result comes back only to a screen that still exists.
    QPointer<ChatViewController> self(this);
    QThreadPool::globalInstance()->start([self, path, then = std::move(then)] {
        const QImage photo = filesharing::PickerPreviewViewController::loadPhoto(path);
        QMetaObject::invokeMethod(
            qApp,
            [self, photo, then] {
                if (self) {
                    then(photo);
                }
            },
            Qt::QueuedConnection);
    });
}

void ChatViewController::photoPicked(const QString& path) {
    loadPhotoThen(path, [this, path](const QImage& photo) {
        if (photo.isNull()) {
            showPopup(new AlertView(loc(QStringLiteral("_chat_photo_unreadable_title")),
                                    loc(QStringLiteral("_chat_photo_unreadable_message")),
                                    loc(QStringLiteral("OK"))));
            return;
        }
        // The picked file itself goes (copied first, so the user's file stays as it is).
        showPhotoPreview(photo, [this, path] {
            MCFileAgent* agent = chatFileAgent();
            return agent && agent->sendPhoto(path, chatBuddy(), false);
        });
    });
}

void ChatViewController::imagePasted(const QImage& image) {
    if (image.isNull()) {
        return;
    }
    showPhotoPreview(image, [this, image] {
        MCFileAgent* agent = chatFileAgent();
        return agent && agent->sendPhoto(image, chatBuddy(), false);
    });
}

void ChatViewController::showPhotoPreview(const QImage& photo, std::function<bool()> send) {
    auto* preview = new filesharing::PickerPreviewViewController([this, send](const QImage&) {
        if (preview_) {
            preview_->dismiss(true);
        }
        if (!send()) {
            // The picked file went away before Send, or the account takes no photo now.
            showPopup(new AlertView(loc(QStringLiteral("_chat_photo_not_sent_title")),
                                    loc(QStringLiteral("_chat_photo_not_sent_message")),
                                    loc(QStringLiteral("OK"))));
        }
    });
    preview->setImagePreview(photo);
    preview_ = preview;
    present(preview, true);
}

bool ChatViewController::sendVideo(const QString& path) {
    filesharing::MediaTools* tools = filesharing::mediatools();
    const qint64 seconds = tools ? tools->durationSeconds(path) : 0;
    MCFileAgent* agent = chatFileAgent();
    return seconds > 0 && agent && agent->sendVideo(path, std::uint64_t(seconds), chatBuddy(), false);
}

void ChatViewController::videoPicked(const QString& path) {
    // A picked clip goes at once, as it is: no editor cuts it here.
    if (!sendVideo(path)) {
        showPopup(new AlertView(loc(QStringLiteral("_chat_video_unreadable_title")),
                                loc(QStringLiteral("_chat_video_unreadable_message")),
                                loc(QStringLiteral("OK"))));
    }
}

void ChatViewController::filesDropped(const QList<QUrl>& files) {
    QStringList paths;
    for (const QUrl& url : files) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    // One file is taken as if picked (a photo shows its preview first); several go at once.
    if (paths.size() == 1) {
        mediaPicked(paths.first());
        return;
    }
    int refused = 0;
    for (const QString& path : std::as_const(paths)) {
        MCFileAgent* agent = chatFileAgent();
        switch (mediaKindOf(path)) {
        case MediaKind::Photo:
            refused += filesharing::PickerPreviewViewController::loadPhoto(path).isNull() || !agent ||
                               !agent->sendPhoto(path, chatBuddy(), false)
                           ? 1
                           : 0;
            break;
        case MediaKind::Video:
            refused += sendVideo(path) ? 0 : 1;
            break;
        case MediaKind::Other:
            ++refused;
            break;
        }
    }
    if (refused > 0) {
        showPopup(new AlertView(loc(QStringLiteral("_chat_media_unsupported_title")),
                                loc(QStringLiteral("_chat_media_some_unsent_message")).arg(refused),
                                loc(QStringLiteral("OK"))));
    }
}

void ChatViewController::onTextChanged() {
    if (const std::shared_ptr<ConversationModel> model = modelForChatBuddy()) {
        model->setLeaveOpened(true);
    }
    panel_->setSendEnabled(!ChatSendController::trimmed(panel_->textView()->text()).isEmpty());
}

// ChatSendView

QString ChatViewController::enteredText() const {
    return panel_ ? panel_->textView()->text() : QString();
}

int ChatViewController::historyRowCount() const {
    return presenter_ ? presenter_->rowCount() : 0;
}

int ChatViewController::historyMessageCount() const {
    return presenter_ ? presenter_->messageCount() : 0;
}

void ChatViewController::setEnteredText(const QString& text) {
    if (!panel_) {
        return;
    }
    panel_->textView()->setText(text);
    panel_->setCollapsedText(text);
}

void ChatViewController::showSendAlert(const ChatAlertRequest& request) {
    auto* alert = new AlertView(request.title, request.message, request.cancelTitle, request.others);
    alert->setTag(int(request.tag));
    const SendAlert tag = request.tag;
    // The cancel button of an alert that asks something of the user is reported.
    const bool asks = !request.others.isEmpty();
    connect(alert, &platform::ui::Popup::clicked, this, [this, tag, asks](int index) {
        if (asks && index == 0) {
            reportHit(QStringLiteral("Cancel"));
        }
        sender_->alertAnswered(tag, index);
    });
    showPopup(alert);
}

void ChatViewController::openSmsEntry(const QString& number, int maxLength) {
    auto* entry = new uikit::KVModalTextInputController;
    entry->setObjectName(QStringLiteral("smsEntry"));
    entry->setTag(50);
    entry->setDoneButtonTitle(loc(QStringLiteral("Send")), 1);
    entry->setCancelButtonTitle(loc(QStringLiteral("Cancel")));
    entry->setIcon(uikit::Artwork::image(QStringLiteral("sms_icon.png"), devicePixelRatioF()));
    entry->setMaxLength(maxLength);
    const int loginLength = int(port_->accountLogin().size());
    entry->maxLengthForText = [loginLength](const QString& text) { return smsMaxLength(text, loginLength); };
    // A number that already has its "+" keeps a single one.
    const QString to = number.startsWith(u'+') ? number : QStringLiteral("+") + number;
    entry->setSubject(loc(QStringLiteral("SMS to %1")).arg(to));
    entry->textView()->setAccessibleName(entry->subjectLabel()->text());
    QPointer<uikit::KVModalTextInputController> guard(entry);
    connect(entry, &uikit::KVModalTextInputController::doneWithText, this,
            [this, to, guard](const QString& text) {
                sender_->sendSmsWithText(text, to);
                if (guard) {
                    guard->dismiss();
                }
            });
    connect(entry, &uikit::KVModalBaseViewController::didCancel, this, [this] { sender_->resetSmsState(); });
    smsEntry_ = entry;
    entry->presentAt(uikit::KVModalBaseViewController::Position::Top, hostWindow());
}

void ChatViewController::openFileMessage(const MCMsgPtr& message) {
    const auto descriptor = filerecords::descriptorOf(*message);
    const QString path = descriptor ? descriptor->filePath() : QString();
    const bool here = QFileInfo(path).isFile() &&
                      (message->isOutgoing() || message->fileMessageState() == MCFileMessageState::Done);
    if (!here) {
        // A file that waits for the user, or whose download failed, is fetched now.
        if (!message->isOutgoing() && (message->fileMessageState() == MCFileMessageState::WaitForAccept ||
                                       message->state() == MCMsgState::Failed)) {
            if (const std::shared_ptr<MCMsgAgent> agent = message->agent()) {
                agent->reAcceptMsg(message);
            }
        }
        return;
    }
    presentFileViewer(message->type(), path);
    if (message->type() == std::int32_t(MCMsgType::Photo)) {
        // How long after its download a photo was first looked at, and how often.
        QVariantMap info = message->operationInfo();
        info.insert(QStringLiteral("InteractionCount"),
                    info.value(QStringLiteral("InteractionCount")).toInt());
        const QDateTime ready = info.value(QStringLiteral("readyTime")).toDateTime();
        info.insert(QStringLiteral("TimeAfterDownload"),
                    ready.isValid() ? double(ready.msecsTo(platform::Clock::instance().now())) / 1000.0
                                    : 0.0);
        message->setOperationInfo(info);
        reportFileSharingEvent(QStringLiteral("FileDownload"), QStringLiteral("ContentOpened"), info);
    }
}

void ChatViewController::presentFileViewer(std::int32_t type, const QString& path) {
    if (type == std::int32_t(MCMsgType::Photo)) {
        loadPhotoThen(path, [this, path](const QImage& image) {
            if (image.isNull()) {
                showPopup(new AlertView(loc(QStringLiteral("_chat_photo_unreadable_title")),
                                        loc(QStringLiteral("_chat_photo_unreadable_message")),
                                        loc(QStringLiteral("OK"))));
                return;
            }
            auto* viewer = new filesharing::PickerPreviewViewController;
            viewer->setImagePreview(image);
            viewer->setSourcePath(path);
            viewer->playAnimation(path);
            viewer->setCloseButtonTitle(port_->displayName());
            present(viewer, true);
        });
        return;
    }
    if (type == std::int32_t(MCMsgType::Video)) {
        present(
            new platform::ui::NavigationStack(new filesharing::VideoPlayerScreen(path, port_->displayName())),
            true);
        return;
    } else if (filesharing::maySystemOpen(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    showPopup(new AlertView(loc(QStringLiteral("_chat_photo_unreadable_title")),
                            loc(QStringLiteral("_chat_photo_unreadable_message")),
                            loc(QStringLiteral("OK"))));
}

namespace {
// The editor of an answer to a status post: the app gives the one with the "as my status" box.
std::function<uikit::KVModalTextInputController*()>& micropostEntryMaker() {
    static std::function<uikit::KVModalTextInputController*()> maker;
    return maker;
}
} // namespace

void ChatViewController::setMicropostEntryMaker(std::function<uikit::KVModalTextInputController*()> maker) {
    micropostEntryMaker() = std::move(maker);
}

void ChatViewController::openMicropostReplyEntry(const MCMsgPtr& post) {
    micropostReplyTo_ = post;
    sender_->openMicropostReplyInput();
}

void ChatViewController::openMicropostEntry() {
    const MCMsgPtr post = micropostReplyTo_;
    if (!post) {
        sender_->resetSmsState();
        return;
    }
    auto* entry = micropostEntryMaker() ? micropostEntryMaker()() : new uikit::KVModalTextInputController;
    entry->setObjectName(QStringLiteral("micropostEntry"));
    entry->setTag(51);
    entry->setDoneButtonTitle(loc(QStringLiteral("_micropost_answer_to_comment")), 1);
    entry->setCancelButtonTitle(loc(QStringLiteral("_profile_micropost_cancel")));
    entry->setIcon(uikit::Artwork::image(QStringLiteral("micropost_comment_sent.png"), devicePixelRatioF()));
    entry->setMaxLength(500);
    QPointer<uikit::KVModalTextInputController> guard(entry);
    connect(entry, &uikit::KVModalTextInputController::doneWithText, this,
            [this, post, guard](const QString& text) {
                const bool asStatus =
                    guard && guard->optionBoolForKey(
                                 QStringLiteral("kModalTextInputControllerOptionUserMicroPostAsStatusKey"));
                port_->replyToMicropost(post, text, asStatus);
                sender_->resetSmsState();
                if (guard) {
                    guard->dismiss();
                }
            });
    connect(entry, &uikit::KVModalBaseViewController::didCancel, this, [this, guard] {
        sender_->resetSmsState();
        const bool asStatus = guard && guard->optionBoolForKey(QStringLiteral(
                                           "kModalTextInputControllerOptionUserMicroPostAsStatusKey"));
        reportChatEvent(QStringLiteral("MicropostCancelSend"),
                        {{QStringLiteral("Type"),
                          asStatus ? QStringLiteral("ReplyWithUpdate") : QStringLiteral("Reply")}});
    });
    entry->presentAt(uikit::KVModalBaseViewController::Position::Top, hostWindow());
}

namespace {
ChatViewController::PhoneNumberChooser& phoneNumberChooser() {
    static ChatViewController::PhoneNumberChooser chooser;
    return chooser;
}
} // namespace

void ChatViewController::setPhoneNumberChooser(PhoneNumberChooser chooser) {
    phoneNumberChooser() = std::move(chooser);
}

bool ChatViewController::addsPhoneNumbers() const {
    return bool(phoneNumberChooser());
}

void ChatViewController::choosePhoneNumber(const QStringList& numbers) {
    if (phoneNumberChooser()) {
        QPointer<ChatViewController> self(this);
        phoneNumberChooser()(buddy_, this, [self](const QString& number) {
            if (self) {
                // The entry comes once the choice has gone.
                self->smsChoice_ = platform::Clock::instance().callAfter(
                    200, self, [self, number] { self->sender_->phoneNumberChosen(number); });
            }
        });
        return;
    }
    auto* sheet = new ActionSheet(QString());
    sheet->setObjectName(QStringLiteral("smsNumberChoice"));
    for (const QString& number : numbers) {
        sheet->addButton(number);
    }
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    connect(sheet, &platform::ui::Popup::clicked, this, [this, numbers](int index) {
        if (index >= 0 && index < numbers.size()) {
            const QString number = numbers[index];
            // The entry comes once the sheet has gone.
            smsChoice_ = platform::Clock::instance().callAfter(
                200, this, [this, number] { sender_->phoneNumberChosen(number); });
        }
    });
    showPopup(sheet);
}

void ChatViewController::showPopup(platform::ui::Popup* popup) {
    popup_ = popup;
    popup->show(hostWindow());
}

// Menu

ContactFacts ChatViewController::contactFacts() const {
    ContactFacts f;
    const quint32 flags = port_->coreFlags();
    f.conference = port_->isConference();
    f.phone = flags & 0x10;
    f.temporary = flags & 0x100;
    f.authAwaited = port_->isKvim() && (flags & 0x2000);
    f.blocked = port_->isBlocked();
    f.callAvailable = callAvailable();
    f.hasMessages = presenter_ && presenter_->messageCount() > 0;
    f.canAddParticipants = f.conference && offersAddParticipants();
    return f;
}

namespace {
struct ContactActionHooks {
    ChatViewController::ContactActionHandler info;
    ChatViewController::ContactActionHandler add;
    ChatViewController::ContactActionHandler addParticipants;
    std::function<void(const std::shared_ptr<Buddy>&)> call;
    ChatViewController::UsageReporter usage;
};
ContactActionHooks& contactActionHooks() {
    static ContactActionHooks hooks;
    return hooks;
}
bool offersAddParticipants() {
    return bool(contactActionHooks().addParticipants);
}
void reportChatEvent(const QString& subType, const QVariantMap& info) {
    if (const auto& log = contactActionHooks().usage.logEvent) {
        log(QStringLiteral("Chat"), subType, info);
    }
}
// What the user hit in the menu or in one of its confirmations.
void reportHit(const QString& hit) {
    if (const auto& log = contactActionHooks().usage.logEvent) {
        log(QStringLiteral("Chat"), QStringLiteral("MenuButton"), {{QStringLiteral("Hit"), hit}});
    }
}
void reportChatAction(const QString& action) {
    if (const auto& track = contactActionHooks().usage.trackEvent) {
        track(QStringLiteral("Chat Actions"), action);
    }
}
} // namespace

void reportPageView(const QString& page) {
    if (const auto& track = contactActionHooks().usage.trackPageView) {
        track(page);
    }
}

void reportLabeledEvent(const QString& category, const QString& action, const QString& label) {
    if (const auto& track = contactActionHooks().usage.trackLabeledEvent) {
        track(category, action, label);
    }
}

void reportFileSharingEvent(const QString& type, const QString& subType, const QVariantMap& info) {
    if (const auto& log = contactActionHooks().usage.logFileSharingEvent) {
        log(type, subType, info);
    }
}

void ChatViewController::willGoBack() {
    if (const auto& log = contactActionHooks().usage.logEvent) {
        log(QStringLiteral("Chat"), QStringLiteral("ChatButton"), {});
    }
}

void ChatViewController::setUsageReporter(UsageReporter reporter) {
    contactActionHooks().usage = std::move(reporter);
}

void ChatViewController::showChatMenu() {
    if (!port_->hasCoreContact()) {
        return;
    }
    auto* sheet = new ActionSheet(loc(QStringLiteral("Options")));
    sheet->setObjectName(QStringLiteral("chatMenu"));
    const QList<MenuCommand> commands = chatMenuCommands(contactFacts());
    for (MenuCommand c : commands) {
        sheet->addButton(loc(menuTitleKey(c)));
    }
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    connect(sheet, &platform::ui::Popup::clicked, this, [this, commands](int index) {
        if (index >= 0 && index < commands.size()) {
            runMenuCommand(commands[index]);
        } else {
            reportHit(QStringLiteral("Cancel"));
        }
    });
    showPopup(sheet);
}

bool ChatViewController::callAvailable() const {
    return contactActionHooks().call && port_->isCallAvailable();
}

void ChatViewController::startCall() {
    // The menu offers the call only when one can be made.
    if (callAvailable()) {
        contactActionHooks().call(buddy_);
    }
}

void ChatViewController::setCallHandler(std::function<void(const std::shared_ptr<Buddy>&)> handler) {
    contactActionHooks().call = std::move(handler);
}

void ChatViewController::setContactInfoHandler(ContactActionHandler handler) {
    contactActionHooks().info = std::move(handler);
}

void ChatViewController::setAddContactHandler(ContactActionHandler handler) {
    contactActionHooks().add = std::move(handler);
}

void ChatViewController::setAddParticipantsHandler(ContactActionHandler handler) {
    contactActionHooks().addParticipants = std::move(handler);
}

void ChatViewController::runMenuCommand(MenuCommand command) {
    switch (command) {
    case MenuCommand::ContactInfo:
        reportHit(QStringLiteral("Anketa"));
        if (contactActionHooks().info) {
            contactActionHooks().info(buddy_, this);
        }
        break;
    case MenuCommand::AddToList:
        // The contact's own account adds it, so that account must be connected.
        if (!port_->isAccountConnected()) {
            showPopup(new AlertView({}, loc(QStringLiteral("_add_buddy_need_connection")),
                                    loc(QStringLiteral("OK"))));
            break;
        }
        if (contactActionHooks().add) {
            contactActionHooks().add(buddy_, this);
        }
        break;
    case MenuCommand::Call:
        startCall();
        reportHit(QStringLiteral("Call"));
        break;
    case MenuCommand::RequestAuth:
        port_->requestAuth(loc(QStringLiteral("_auth_request_default_text")));
        break;
    case MenuCommand::Ignore:
        confirmIgnore();
        reportChatAction(QStringLiteral("Block Buddy"));
        break;
    case MenuCommand::Unblock:
        // The report keeps its old spelling: the reports already received use it.
        reportChatAction(QStringLiteral("Unbloak Buddy"));
        unblock();
        break;
    case MenuCommand::AddParticipants:
        if (contactActionHooks().addParticipants) {
            contactActionHooks().addParticipants(buddy_, this);
        }
        break;
    case MenuCommand::RemoveParticipant: {
        // The member sheet lives with its editor, which this screen owns while the sheet is open.
        delete memberEditor_;
        memberEditor_ = new ModifyCL(this);
        memberEditor_->initForRemoveContactFromConference(buddy_, this);
        break;
    }
    case MenuCommand::ExitConference:
        confirmExitConference();
        break;
    case MenuCommand::Delete:
        confirmDelete();
        break;
    case MenuCommand::ClearHistory:
        showClearHistoryConfirmation();
        break;
    }
}

void ChatViewController::confirmIgnore() {
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_ignore_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    auto* alert =
        new AlertView(loc(QStringLiteral("_ignore_warning_title")),
                      fillPlaces(loc(QStringLiteral("_ignore_warning_message")), {port_->displayName()}),
                      loc(QStringLiteral("Cancel")), {loc(QStringLiteral("_ignore"))});
    alert->setDestructiveButtonIndex(1);
    alert->setTag(32);
    connect(alert, &platform::ui::Popup::clicked, this, [this](int index) {
        if (index == 1) {
            port_->ignore();
            closeChat();
        } else {
            reportHit(QStringLiteral("Cancel"));
        }
    });
    showPopup(alert);
}

void ChatViewController::unblock() {
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_unblock_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    port_->unblock();
}

void ChatViewController::confirmDelete() {
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_remove_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    auto* alert =
        new AlertView(loc(QStringLiteral("_delete_warning_title")),
                      fillPlaces(loc(QStringLiteral("_delete_warning_message")), {port_->displayName()}),
                      loc(QStringLiteral("Cancel")), {loc(QStringLiteral("_delete"))});
    alert->setDestructiveButtonIndex(1);
    alert->setTag(31);
    connect(alert, &platform::ui::Popup::clicked, this, [this](int index) {
        if (index == 1) {
            port_->removeContact();
            closeChat();
            reportHit(QStringLiteral("Delete"));
        } else {
            reportHit(QStringLiteral("Cancel"));
        }
    });
    showPopup(alert);
}

void ChatViewController::confirmExitConference() {
    if (exitConferenceSheet_) {
        return;
    }
    // Leaving removes the conference with its history on the server's side too: refused offline.
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_remove_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    auto* sheet =
        new ActionSheet(loc(QStringLiteral("Exit from conference mind delete conf from cl.continue?")));
    const int exit = sheet->addButton(loc(QStringLiteral("Exit")));
    sheet->setDestructiveButtonIndex(exit);
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    connect(sheet, &platform::ui::Popup::clicked, this, [this, exit](int index) {
        if (index == exit && port_->isAccountConnected()) {
            port_->leaveConference();
            closeChat();
        }
    });
    exitConferenceSheet_ = sheet;
    showPopup(sheet);
}

void ChatViewController::showClearHistoryConfirmation() {
    auto* sheet = new ActionSheet(
        loc(QStringLiteral("Deleting the history will clear all messages between you and this contact")));
    const int del = sheet->addButton(loc(QStringLiteral("Delete History")));
    sheet->setDestructiveButtonIndex(del);
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    sheet->setTag(79);
    connect(sheet, &platform::ui::Popup::clicked, this, [this, del](int index) {
        if (index == del) {
            clearHistory();
            reportHit(QStringLiteral("ClearHistory"));
        }
    });
    showPopup(sheet);
}

void ChatViewController::clearHistory() {
    reportChatAction(QStringLiteral("delete history"));
    if (presenter_) {
        presenter_->clearDataAndReloadSection(true);
    }
    table_->reloadData();
}

void ChatViewController::closeChat() {
    sender_->sendTypingIndication(false);
    onBack();
}

// Message actions

void ChatViewController::handleUIAction(MCUIAction action, const MCMsgPtr& message, const QRect& rect) {
    if (!message) {
        return;
    }
    // The end of a text that its row shows in part: the whole text, whatever the message's state.
    if (action == MCUIAction::Tap && !msgkinds::isFileType(message->type()) &&
        message->type() != std::int32_t(MCMsgType::Location) &&
        MCTextIMRowItemCustomData::isCutInRow(message->text())) {
        openWholeText(message);
        return;
    }
    const MessageCommand command = commandForAction(int(action), factsOf(message));
    if (command == MessageCommand::None) {
        return;
    }
    actionMessage_ = message;
    if (command == MessageCommand::Retry) {
        Q_UNUSED(rect);
        // A file that did not come (or go) says why under its title.
        QString title = loc(retryTitleKey(message->isOutgoing(), message->type()));
        if (MCFileMessageStates::isFileSharingMsg(message.get())) {
            if (const QString reason = MCFileAgent::failureReasonText(message->result()); !reason.isEmpty()) {
                title += QLatin1Char('\n') + reason;
            }
        }
        auto* sheet = new ActionSheet(title);
        sheet->setObjectName(QStringLiteral("retrySheet"));
        const int again = sheet->addButton(loc(QStringLiteral("Try Again")));
        sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
        sheet->setTag(77);
        connect(sheet, &platform::ui::Popup::clicked, this, [this, again](int index) {
            if (index == again && actionMessage_) {
                performCommand(MessageCommand::Retry, actionMessage_);
            }
            actionMessage_.reset();
        });
        showPopup(sheet);
        return;
    }
    if (command == MessageCommand::OpenParticipantChat) {
        if (!port_->isConference() || message->participantUid().isEmpty()) {
            return;
        }
        bool known = false;
        const QString pid = port_->participantPid(message->participantUid(), &known);
        if (known) {
            tryOpenChatForPid(pid);
        } else {
            openParticipantCall_ = platform::Clock::instance().callAfter(
                kTemporaryContactDelayMs, this, [this, pid] { tryOpenChatForPid(pid); });
        }
        return;
    }
    performCommand(command, message);
}

void ChatViewController::performCommand(MessageCommand command, const MCMsgPtr& m) {
    if (!m || m->state() == MCMsgState::Removed || !isPerformableCommand(command)) {
        return;
    }
    switch (command) {
    case MessageCommand::CancelTransfer:
        m->cancel();
        break;
    case MessageCommand::Quote:
        quoteMessage(m);
        break;
    case MessageCommand::Retry: {
        const std::int32_t result = m->retry();
        if ((result < 200 || result > 230) && presenter_) {
            presenter_->onSynchFailRetryMessage(m);
        }
        break;
    }
    case MessageCommand::Open:
        if (m->type() != std::int32_t(MCMsgType::Location)) {
            reportLabeledEvent(QStringLiteral("FileTransfer"), QStringLiteral("UI"),
                               m->isOutgoing() ? QStringLiteral("press view on upload file")
                                               : QStringLiteral("press view on download file"));
        }
        if (msgkinds::isFileType(m->type())) {
            openFileMessage(m);
        } else if (m->type() == std::int32_t(MCMsgType::Location)) {
            // A failed place, or one without a position, is not opened.
            location::openLocationMessage(m, port_->displayName(), this);
        } else if (MCTextIMRowItemCustomData::isCutInRow(m->text())) {
            openWholeText(m);
        }
        break;
    case MessageCommand::AnswerMicropost:
        openMicropostReplyEntry(m);
        break;
    case MessageCommand::OpenMicropostPage:
        openMicroPostUrlWithCurrentActionMessage();
        break;
    default:
        break;
    }
}

void ChatViewController::openWholeText(const MCMsgPtr& m) {
    auto* screen = new WholeTextScreen(m->text(), port_->displayName());
    present(new platform::ui::NavigationStack(screen), true);
}

void ChatViewController::quoteMessage(const MCMsgPtr& m) {
    const QString text = MCChatConversationPresenter::textFromMessage(m);
    if (text.isEmpty()) {
        return;
    }
    const QString author =
        m->isOutgoing() ? port_->ownDisplayId() : port_->participantNick(m->participantUid());
    const QString quote = quoteText(author, m->time(), text);
    showKeyboard();
    panel_->textView()->setText(textWithQuote(panel_->textView()->text(), quote));
}

namespace {
bool isMicropost(const MCMsgPtr& m) {
    return m && m->type() == std::int32_t(MCMsgType::Micropost);
}
} // namespace

void ChatViewController::openMicroPostUrlWithCurrentActionMessage() {
    if (!isMicropost(actionMessage_) || !port_->isKvim()) {
        return;
    }
    reportChatEvent(QStringLiteral("MicropostUserTapToShowInWebView"), {});
    QPointer<ChatViewController> self(this);
    port_->requestWebSessionKey(this, [self](const QString& key, const QString& loginUid) {
        if (self) {
            self->processMPOPSessionKey(key, loginUid);
        }
    });
}

void ChatViewController::processMPOPSessionKey(const QString& key, const QString& loginUid) {
    if (key.isEmpty()) {
        reportChatEvent(QStringLiteral("MicropostShowInWebView"),
                        {{QStringLiteral("State"), QStringLiteral("InvalidSessionKey")}});
        return;
    }
    if (!isMicropost(actionMessage_)) {
        return;
    }
    reportChatEvent(QStringLiteral("MicropostShowInWebView"),
                    {{QStringLiteral("State"), QStringLiteral("OK")}});
    const QString page = MCMicropostMsg::buidWebURL(*actionMessage_);
    const QUrl link(accounts::MPopCookieRequest::MPOPCookieRequestURLForUid(loginUid, key, page, false));
    actionMessage_.reset();
    accounts::MPopCookieRequest::removePreviousMPopCookieForURL(QUrl(ProfilesManager::zelvoOrigin() + u'/'));
    platform::ui::NavigationStack* stack = navigationStack();
    if (!stack) {
        return;
    }
    auto* web = new uikit::WebViewController;
    web->setObjectName(QStringLiteral("micropostPage"));
    web->setToolbarHidden(false);
    web->setCookiesToRemove({QStringLiteral("Mpop")}, link);
    web->setUrl(link);
    stack->push(web);
}

void ChatViewController::tryOpenChatForPid(const QString& pid) {
    reportChatEvent(QStringLiteral("AvatarClick"), {});
    if (openChat_) {
        openChat_(pid);
        return;
    }
    if (const BuddyPtr buddy =
            ProfilesManager::exists() ? ProfilesManager::shared()->buddyWithPid(pid) : nullptr) {
        openChatForBuddy(buddy);
    }
}

void ChatViewController::openChatForBuddy(const std::shared_ptr<Buddy>& buddy) {
    if (!buddy || !ConversationModelCollection::collection()->addModelForBuddy(buddy)) {
        return;
    }
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        Options o;
        o.openedFromChats = true;
        stack->push(new ChatViewController(buddy, o), isVisible());
    }
}

// Edit actions

void ChatViewController::handleEditStateCheckedMessagesCountChange(int, int) {
    // Selection mode is not offered by this screen's menu.
}

bool ChatViewController::firstResponderExist() const {
    return panel_ && panel_->textView()->hasFocus();
}

void ChatViewController::setEditActionOwner(bool owner) {
    if (panel_) {
        panel_->textView()->setEditActionOwner(owner);
    }
}

} // namespace chatscreen
