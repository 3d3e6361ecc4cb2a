/*
 * Holds the common behaviour of the presenters that fill a conversation cell from a row's data. A
 * row comes in through initWithItemData() or reinitWithItemData(), which load the cell's container
 * when needed; adjustCellForDisplay() then lays it out through prepareCellForDisplay(). The timed
 * presenter adds time, nickname, avatar and error mark, each a bit in currentMask_, and lays out
 * only the bits that changed. What was drawn before is remembered by item identity, content width
 * and content type. cleanupCell() ends the work with a cell.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/chat/conversation/cellpresenterhelpers.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/ui/styledtext.h"

#include <QFontMetrics>
#include <QLabel>
#include <cmath>
#include <optional>

using chatcells::dirtyMaskForSameMessage;
using chatcells::elided;
using chatcells::pixelFont;
using chatcells::report;

namespace {

// Taps pass through the label to what lies under it. The elide mode is not used here: callers
// shorten the text themselves.
QLabel* makeShadowLabel(QWidget* parent, bool isBold, Qt::TextElideMode) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(12, isBold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0x3E, 0x55, 0x6E));
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The time label and the error mark of a message row, as its neighbours and state ask.
unsigned timeAndErrorBits(const RowItemData* row) {
    unsigned mask = 0;
    if (row && MCChatCellUICache::shouldDisplayTimeForItemData(*row)) {
        mask |= CellElement::Time;
    }
    if (row && MCChatCellFactory::shouldShowErrorForItemData(*row)) {
        mask |= CellElement::ErrorButton;
    }
    return mask;
}

// The elements to refresh for a row that shows the same message again: none when the fast path has done

} // namespace

// ---- Base presenter ----

MCChatItemCellPresenter::MCChatItemCellPresenter(MCChatConversationTableCell* cell) : cell_(cell) {}

MCChatItemCellPresenter::~MCChatItemCellPresenter() = default;

// Content type 1 stands for "nothing loaded yet". Reinit moves it into prevContentType_, and that
// makes loadIfNeededContentContainer() fetch a container.
void MCChatItemCellPresenter::initWithItemData(RowItemData* row, int contentType) {
    currentContentType_ = 1;
    reinitWithItemData(row, contentType);
}

// Shows another row in the same cell. The container stays unless the type before was 1, because
// the old current type becomes the previous one before adjustCellForItem() runs.
void MCChatItemCellPresenter::reinitWithItemData(RowItemData* row, int contentType) {
    itemData_ = row;
    itemLifetime_ = row ? row->lifetime() : std::weak_ptr<void>();
    message_ = row ? row->message() : nullptr;
    prevContentType_ = currentContentType_;
    currentContentType_ = contentType;
    adjustCellForItem();
}

void MCChatItemCellPresenter::adjustCellForItem() {
    loadIfNeededContentContainer();
}

// Gives the cell a fresh container and moves the cell's bubble into it.
void MCChatItemCellPresenter::loadIfNeededContentContainer() {
    if (prevContentType_ != 1 || !cell_) {
        return;
    }
    QWidget* container = MCChatCellFactory::uiCache().loadNibOfType(getContainerNibType());
    if (!container) {
        return;
    }
    cell_->setContentContainer(container);
    CustomImageView* bubble = cell_->bubbleImageView();
    // Qt hides a widget when its parent changes, hence the show() below; lower() puts the bubble
    // behind the container's other children.
    bubble->setParent(container);
    bubble->lower();
    bubble->show();
    containerViewDidLoad();
}

QWidget* MCChatItemCellPresenter::container() const {
    return cell_ ? cell_->contentContainer() : nullptr;
}

// Lays the row out, then settles the container's place and clears the flags that asked for it. The
// flags may be cleared only after prepareCellForDisplay(), which reads them. With a margin of 6 in
// a cell 80 high, the container sits at y 6 and is 74 high.
void MCChatItemCellPresenter::adjustCellForDisplay() {
    prepareCellForDisplay();
    if (!itemData_ || !container()) {
        return;
    }
    // Rows pulled up toward the row above would cut off their own top here: only the spacing that
    // moves content down is applied (the row's height counts the same).
    const double margin = std::max(0.0, MCChatCellUICache::contentTopMarginForRowItemData(*itemData_));
    QWidget* c = container();
    if (margin != 0) {
        c->move(c->x(), int(margin));
    } else if (c->y() != 0) {
        c->move(c->x(), 0);
    }
    c->resize(cell_->contentSubview()->width(), std::max(0, cell_->contentSubview()->height() - int(margin)));
    itemData_->timeUIDirty = false;
    itemData_->contentUIDirty = false;
    prevContentType_ = currentContentType_;
}

double MCChatItemCellPresenter::topOffsetFromItemData(const RowItemData* row, bool onSameSide) const {
    Q_UNUSED(row);
    Q_UNUSED(onSameSide);
    return 0;
}

double MCChatItemCellPresenter::contentTopOffset() const {
    return topOffsetFromItemData(itemData_ ? itemData_->previousItem() : nullptr, false);
}

QWidget* MCChatItemCellPresenter::hitTestContent(QPoint) {
    return nullptr;
}

QWidget* MCChatItemCellPresenter::hitTestBackground(QPoint) {
    return nullptr;
}

// After this container() is null, so the display methods return early.
void MCChatItemCellPresenter::cleanupCell() {
    if (cell_) {
        cell_->setContentContainer(nullptr);
    }
    cell_ = nullptr;
}

// Remembers the row just drawn. The message is held next to the identity until the next row is
// cached or releaseData() lets both go.
void MCChatItemCellPresenter::cacheCurrentItem() {
    if (isSameItem()) {
        return;
    }
    prevItem_ = itemData_ ? itemData_->itemIdentity() : nullptr;
    prevItemKeep_ = message_;
}

bool MCChatItemCellPresenter::isSameItem() const {
    return itemData_ && prevItem_ && itemData_->itemIdentity() == prevItem_;
}

// Despite the equal width, a row whose content is marked dirty counts as changed, so that it is
// laid out again.
bool MCChatItemCellPresenter::isSameContentWidth() const {
    return contentWidth() == prevContentWidth_ && itemData_ && !itemData_->contentUIDirty;
}

double MCChatItemCellPresenter::contentWidth() const {
    return cell_ && cell_->contentSubview() ? cell_->contentSubview()->width() : 0;
}

// ---- Timed presenter ----

MCChatTimedItemCellPresenter::~MCChatTimedItemCellPresenter() = default;

int MCChatTimedItemCellPresenter::menuItemsForItemData(const RowItemData& row) {
    const MCMsgPtr m = row.message();
    return m && MCMessagePresentationUtils::isForwardableMessage(*m) ? BubbleMenu::Forward : 0;
}

int MCChatTimedItemCellPresenter::menuItems() const {
    return itemData_ ? menuItemsForItemData(*itemData_) : 0;
}

unsigned MCChatTimedItemCellPresenter::elemsMaskForCurrentContent() const {
    return itemData_ && itemData_->showAvatar()
               ? (CellElement::Time | CellElement::Avatar | CellElement::NickName)
               : 0;
}

void MCChatTimedItemCellPresenter::adjustCellForItem() {
    MCChatItemCellPresenter::adjustCellForItem();
    if (cell_) {
        cell_->bubbleImageView()->setMenuItems(menuItems());
    }
}

// Chooses what to redraw from what the cell showed before: the same row takes the fast path or its
// dirty values, another row takes all of its elements, a forgotten row of the same type takes the
// dirty values, and a first drawing takes everything.
void MCChatTimedItemCellPresenter::prepareCellForDisplay() {
    if (!itemData_ || !container()) {
        return;
    }
    unsigned old = currentMask_;
    unsigned dirty = 0;
    if (isSameItem() && isSameContentWidth()) {
        const std::optional<unsigned> again = dirtyMaskForSameMessage(*this, currentMask_, CellElement::Time);
        if (!again) {
            return;
        }
        dirty = *again;
    } else if (prevItem_) {
        currentMask_ = elemsMaskForCurrentContent();
        dirty = currentMask_;
    } else if (isSameContentType()) {
        currentMask_ = elemsMaskForCurrentContent();
        dirty = dirtyValuesMaskForSameMessageAndContent();
    } else {
        allElemsMask_ = presenterAllElemsMask();
        // Starting from the full mask makes the elements this row does not show differ below, so
        // they are laid out once and thereby hidden.
        old = allElemsMask_;
        currentMask_ = elemsMaskForCurrentContent();
        dirty = currentMask_;
    }
    // Adds elements that appeared or went. Going from time and avatar to time alone leaves the
    // avatar bit, and its layout method hides it.
    dirty |= old ^ currentMask_;
    if (dirty != 0) {
        if (dirty & CellElement::Avatar) {
            layoutAvatarImageView();
        }
        if (dirty & CellElement::NickName) {
            // The nickname comes before the time: the time label starts at the nickname's right
            // edge.
            layoutNickName();
            layoutTimeLabel(currentMask_ & CellElement::Time);
        }
        if (dirty & CellElement::Time) {
            layoutTimeLabel(currentMask_ & CellElement::Time);
        }
        if (dirty & CellElement::ErrorButton) {
            // Last, because its place is measured from the time label.
            layoutErrorButton();
        }
    }
    container()->move(container()->x(), int(contentTopOffset()));
    cell_->bubbleImageView()->setBubbleImageType(100);
}

// Text rows and shared files keep their formatted time in the row's data, and timeDataDirty has it
// made anew. Next to a nickname the text gets a comma in front, so the two labels read as one
// line.
QString MCChatTimedItemCellPresenter::timeString() {
    QString text;
    if (MCRowCustomData* data = MCChatCellFactory::customDataForItemData(*itemData_)) {
        if (auto* textData = dynamic_cast<MCTextIMRowItemCustomData*>(data)) {
            text = textData->prepareTimeStringOfMessage(*message_, itemData_->timeDataDirty);
        } else if (auto* sharing = dynamic_cast<MCSharingItemData*>(data)) {
            text = sharing->prepareTimeStringOfMessage(*message_, itemData_->timeDataDirty);
        }
    } else if (message_) {
        text = MCMessagePresentationUtils::messageTimeString(*message_);
    }
    itemData_->timeDataDirty = false;
    if ((currentMask_ & CellElement::NickName) && !text.isNull()) {
        return QStringLiteral(", ") + text;
    }
    return text;
}

// Places the time at the right for outgoing rows, else after the nickname or at x 9. In a content
// width of 320 an outgoing label 34 wide stands at 320 - 8 - 34 = 278.
void MCChatTimedItemCellPresenter::layoutTimeLabel(bool show) {
    if (!timeLabel_) {
        timeLabel_ = makeShadowLabel(container(), false, Qt::ElideNone);
        timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    }
    if (!show) {
        timeLabel_->hide();
        return;
    }
    timeLabel_->setText(timeString());
    timeLabel_->adjustSize();
    const bool nick = currentMask_ & CellElement::NickName;
    // At least the phone's widths, wider where this font needs it: the time is never cut.
    const int width =
        std::max(nick ? 40 : 34, timeLabel_->fontMetrics().horizontalAdvance(timeLabel_->text()) + 1);
    double x = 0;
    if (message_) {
        if (message_->isOutgoing()) {
            x = contentWidth() - 8 - width;
        } else if (nick && nickNameLabel_) {
            x = nickNameLabel_->x() + nickNameLabel_->width();
        } else {
            x = 9;
        }
    }
    timeLabel_->setGeometry(int(x), int(contentTopOffset()), width, int(kTimeLabelHeight));
    timeLabel_->setAlignment(message_ && message_->isOutgoing() ? Qt::AlignRight | Qt::AlignVCenter
                                                                : Qt::AlignLeft | Qt::AlignVCenter);
    timeLabel_->show();
}

// Leaves room for the time beside the nickname: a widest bubble of 249 gives 249 - 40 - 9 = 200.
double MCChatTimedItemCellPresenter::maxNickNameLabelWidth() const {
    return std::max(0.0,
                    MCChatCellUICache::maxBubbleWidthForContentWidth(contentWidth(), *itemData_) - 40 - 9);
}

// Shows the account's name for the participant and falls back to the uid when there is no peer,
// account or name. The label is only as wide as the shortened text, so the time can follow
// directly: a text 60 wide at x 64 puts the time at 124.
void MCChatTimedItemCellPresenter::layoutNickName() {
    const bool show = currentMask_ & CellElement::NickName;
    if (!show && !nickNameLabel_) {
        return;
    }
    if (!nickNameLabel_) {
        nickNameLabel_ = makeShadowLabel(container(), true, Qt::ElideRight);
        nickNameLabel_->setObjectName(QStringLiteral("nickNameLabel"));
    }
    nickNameLabel_->setHidden(!show);
    if (!show || !message_) {
        return;
    }
    const std::shared_ptr<Buddy> peer = message_->peerBuddy();
    QString nick = message_->participantUid();
    if (peer) {
        if (const auto account = peer->profile()) {
            // The user's own login (another device of the account) is the user.
            nick = !nick.isEmpty() && nick == account->loginUid()
                       ? uikit::loc(QStringLiteral("_you"))
                       : account->nickNameForConferenceParticipantWithUid(message_->participantUid(),
                                                                          peer.get());
        }
    }
    if (nick.isEmpty()) {
        nick = message_->participantUid();
    }
    const int maxWidth = int(maxNickNameLabelWidth());
    // Peers choose their nicknames: shown as plain text, cut at the tail to the room there is.
    const QString shown = elided(nickNameLabel_, nick, maxWidth);
    platform::ui::StyledText::setPlainText(nickNameLabel_, shown);
    nickNameLabel_->setToolTip(nick);
    const int width = std::min(maxWidth, QFontMetrics(nickNameLabel_->font()).horizontalAdvance(shown));
    nickNameLabel_->setGeometry(64, int(contentTopOffset()), width, 16);
}

// The button is made at the first row that needs it and then kept; other rows only hide it.
void MCChatTimedItemCellPresenter::layoutAvatarImageView() {
    const bool show = currentMask_ & CellElement::Avatar;
    if (!show && !avatar_) {
        return;
    }
    if (!avatar_) {
        auto* button = new ImageButton(QStringLiteral("ava_mono.png"), container());
        button->setObjectName(QStringLiteral("participantAvatar"));
        button->resize(45, 45);
        QObject::connect(button, &ImageButton::clicked, button, [this] { avatarClicked(); });
        avatar_ = button;
    }
    avatar_->setHidden(!show);
    if (show && message_) {
        avatar_->move(10, 3);
        avatar_->raise();
        if (auto* button = qobject_cast<ImageButton*>(avatar_.data())) {
            button->setImage(KVUserpicsController::shared()->userpicForBuddyPID(
                participantPid(*message_), KVUserpicsController::userpicSizeSmall(), true, true));
        }
    }
}

// One-to-one messages have no participant, so the buddy's uid is used. Empty without an account or
// uid.
QString MCChatTimedItemCellPresenter::participantPid(const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    const auto account = peer ? peer->profile() : nullptr;
    const QString uid = message.participantUid().isEmpty() ? message.buddyUid() : message.participantUid();
    return account && !uid.isEmpty() ? account->pidWithUid(uid) : QString();
}

void MCChatTimedItemCellPresenter::layoutErrorButton() {
    const bool show = (currentMask_ & CellElement::ErrorButton) != 0;
    if (show) {
        if (!errorButton_) {
            auto* button = new ImageButton(QStringLiteral("messageError.png"), container());
            button->setObjectName(QStringLiteral("errorButton"));
            QObject::connect(button, &ImageButton::clicked, button, [this] { errorButtonClicked(); });
            errorButton_ = button;
        }
        // Ends 8 short of the right edge and starts one below the content's top.
        errorButton_->move(int(contentWidth() - errorButton_->width() - 8),
                           int(currentContentOrigin().y() + 1));
        errorButton_->show();
        errorButton_->raise();
    } else if (errorButton_) {
        errorButton_->hide();
    }
}

// Where the content starts, below the time label if there is one. For outgoing rows x is the
// distance from the right edge: an error button 24 wide stands at 288 of 320, so the content keeps
// 32 away. For conference rows 55 is the avatar's right edge, 10 + 45.
QPointF MCChatTimedItemCellPresenter::currentContentOrigin() const {
    double y = contentTopOffset();
    if ((currentMask_ & CellElement::Time) && timeLabel_) {
        y = timeLabel_->y() + timeLabel_->height() + contentTopMarginFromTimeLabel();
    }
    double x = 0;
    if (itemData_ && itemData_->isOutgoing()) {
        if ((currentMask_ & CellElement::ErrorButton) && errorButton_) {
            x = contentWidth() - errorButton_->x();
        }
    } else if (itemData_ && itemData_->isKVIMConferenceItem() && useAvatarOffsetInConference()) {
        x = 55;
    }
    return {x, y};
}

// The position is in the container's coordinates, as the geometry of its children is.
QWidget* MCChatTimedItemCellPresenter::hitTestContent(QPoint pos) {
    if (errorButton_ && errorButton_->isVisible() && errorButton_->geometry().contains(pos)) {
        return errorButton_;
    }
    if (avatar_ && avatar_->isVisible() && avatar_->geometry().contains(pos)) {
        return avatar_;
    }
    return nullptr;
}
void MCChatTimedItemCellPresenter::errorButtonClicked() {
    report(cell_, MCUIAction::ErrorButton, message_, errorButton_);
}

void MCChatTimedItemCellPresenter::avatarClicked() {
    report(cell_, MCUIAction::ParticipantAvatar, message_, avatar_);
}

// The widgets belong to the container, so they are deleted before the base class gives it up.
void MCChatTimedItemCellPresenter::cleanupCell() {
    delete timeLabel_;
    delete nickNameLabel_;
    delete avatar_;
    delete errorButton_;
    MCChatItemCellPresenter::cleanupCell();
}

// Forgets the last row, so the next drawing is not taken for a repeat.
void MCChatTimedItemCellPresenter::releaseData() {
    prevItem_ = nullptr;
    prevItemKeep_.reset();
}

// ---- Bubble rows ----

unsigned MCChatBubbleItemCellPresenter::elemsMaskForCurrentContent() const {
    return MCChatTimedItemCellPresenter::elemsMaskForCurrentContent() | timeAndErrorBits(itemData_);
}

// The bubble is asked last, since the error mark and the avatar take precedence where they overlap
// it.
QWidget* MCChatBubbleItemCellPresenter::hitTestContent(QPoint pos) {
    if (QWidget* hit = MCChatTimedItemCellPresenter::hitTestContent(pos)) {
        return hit;
    }
    CustomImageView* bubble = cell_ ? cell_->bubbleImageView() : nullptr;
    return bubble && bubble->geometry().contains(pos) ? bubble : nullptr;
}
