/*
 * Turns conversation rows into filled cells: it prepares each row's text, time and thumbnail,
 * measures row heights, and lays out text, date, service, typing, media, shared file and status
 * post rows. Heights are computed from the row data alone, while the presenters place widgets in a
 * cell, so both sides have to use the same widths, insets and gaps. Text is measured into a
 * document kept with the row and the same document is then shown. Bit masks say which elements a
 * row has and which must be redrawn, and dirty flags on the row ask for fresh data or layout.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/cells/messagetextview.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/text/peertext.h"
#include "Classes/uikit/text/xhtmlparsercontext.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/styledtext.h"
#include "platform/ui/tableview.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <cmath>
#include <optional>

using uikit::loc;
using uikit::MCAnimatedProgressBar;

namespace {

QString escaped(const QString& text) {
    return uikit::text::XHTMLParserContext::sanitizeEntities(text);
}

// The text is put in as markup, so callers escape anything that comes from a peer first.
QString bold(const QString& text) {
    return QStringLiteral("<b>%1</b>").arg(text);
}

QFont pixelFont(double size, bool isBold = false) {
    QFont font;
    font.setPixelSize(int(std::lround(size)));
    font.setBold(isBold);
    return font;
}

QLabel* makeShadowLabel(QWidget* parent, bool isBold, Qt::TextElideMode) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(12, isBold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0x3E, 0x55, 0x6E));
    label->setPalette(pal);
    // Lets taps reach the row under the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString elided(const QLabel* label, const QString& text, int width) {
    return QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, width);
}

void setFrame(QWidget* view, const QRectF& r) {
    if (view) {
        view->setGeometry(r.toAlignedRect().isEmpty()
                              ? QRect(int(r.x()), int(r.y()), 0, 0)
                              : QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height())));
    }
}

// Null when the message has no peer or the peer no account.
std::shared_ptr<OBJCIM_Profile> accountOf(const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    return peer ? peer->profile() : nullptr;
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
// the work; else the dirty values of its content type, and a new content type also takes its elements.
template <typename Presenter>
std::optional<unsigned> dirtyMaskForSameMessage(Presenter& presenter, unsigned& currentMask,
                                                unsigned timeBit) {
    // Asked first because it may do the whole update itself. Otherwise the caller's mask is
    // changed in place only when the content type is new, and the caller finds gone elements by
    // comparing it with its old copy.
    if (presenter.fastPrepareCellForDisplay()) {
        return std::nullopt;
    }
    unsigned dirty = 0;
    if (presenter.isSameContentType()) {
        dirty = presenter.dirtyValuesMaskForSameMessageAndContent();
    } else {
        currentMask = presenter.elemsMaskForCurrentContent();
        dirty = presenter.dirtyValuesMaskForSameMessageAndNewContent();
    }
    if (presenter.itemData()->timeUIDirty) {
        dirty |= timeBit;
    }
    return dirty;
}

QLocale preferredLocale() {
    const QStringList languages =
        platform::UserDefaults::standard().stringList(QStringLiteral("AppleLanguages"));
    // The first entry is the preferred language; without a list the application's default locale
    // is used.
    return languages.isEmpty() ? QLocale() : QLocale(languages.first());
}

} // namespace

// ---- Per-row data ----

MCTextIMRowItemCustomData::~MCTextIMRowItemCustomData() = default;

// Finds how much of a long text a row shows. It looks backwards for a space within the last tenth
// of the limit: were the limit 1000, from 1000 down to 901. Without a space there it cuts at the
// limit.
qsizetype MCTextIMRowItemCustomData::rowTextEnd(const QString& text) {
    if (!isCutInRow(text)) {
        return text.size();
    }
    for (qsizetype i = kRowTextLimit; i > kRowTextLimit - kRowTextLimit / 10; --i) {
        if (text.at(i).isSpace()) {
            return i;
        }
    }
    qsizetype end = kRowTextLimit;
    // A character outside the basic plane takes two code units; stepping back one keeps such a
    // pair whole.
    if (text.at(end).isLowSurrogate() && text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return end;
}

QString MCTextIMRowItemCustomData::getPlainTextForMessage(const MCMsg& message) const {
    // A peer's direction overrides would make one word read as another ("U+202E evil U+202C .exe" reads
    // "live.exe").
    const QString text = uikit::text::withoutBidiOverrides(message.text());
    if (text.isEmpty()) {
        return {};
    }
    const bool phone = uikit::Utils::doesSupportPhoneCalls();
    // The cut is made on the plain text before it becomes markup, so it cannot fall inside a tag
    // or an entity. Only a cut text gets the link that shows it all.
    if (!isCutInRow(text)) {
        return uikit::messageXhtml(text, phone);
    }
    return uikit::messageXhtml(text.left(rowTextEnd(text)), phone) +
           QStringLiteral("\u2026 <a href=\"%1\">%2</a>")
               .arg(QLatin1String(ChatMsgView::kWholeTextLink),
                    escaped(loc(QStringLiteral("_chat_text_show_all"))));
}

// Builds the document once and keeps it; later calls only lay it out again at their width. The
// font size counts only when the document is built, so a new size needs a reload. The answer is
// the height in whole points.
double MCTextIMRowItemCustomData::prepareStyledTextOfMessage(const MCMsg& message, double maxWidth,
                                                             double fontSize, bool reload) {
    if (reload) {
        styledText_.reset();
    }
    if (!styledText_) {
        auto doc = std::make_shared<platform::ui::BundleTextDocument>();
        doc->setDocumentMargin(0);
        doc->setDefaultFont(pixelFont(fontSize));
        doc->setDefaultStyleSheet(QStringLiteral("a { color: #1F5E9E; }"));
        doc->setHtml(ChatMsgView::convertBigSmiliesToSmall(getPlainTextForMessage(message)));
        styledText_ = std::move(doc);
    }
    // Wrap at the widest the row allows, then shrink to the longest line so that short texts get
    // short bubbles.
    styledText_->setTextWidth(std::max(1.0, maxWidth));
    const double ideal = std::ceil(styledText_->idealWidth());
    // With 240 allowed and a longest line of 87.3, the text gets a width of 88, and the bubble
    // shrinks with it.
    if (ideal < maxWidth) {
        styledText_->setTextWidth(std::max(1.0, ideal));
    }
    // An empty document still has the height of a line, so it is answered as 0 here.
    return styledText_->isEmpty() ? 0 : std::ceil(styledText_->size().height());
}

// The size left by the last layout, so prepareStyledTextOfMessage() has to run first for the width
// in question.
QSizeF MCTextIMRowItemCustomData::styledTextSize() const {
    if (!styledText_ || styledText_->isEmpty()) {
        return {0, 0};
    }
    return {std::ceil(styledText_->textWidth()), std::ceil(styledText_->size().height())};
}

// A flag, not the text, tells whether the time is there, so an empty time string is kept as well
// and not made again.
QString MCRowTimeText::prepare(const MCMsg& message, bool reload) {
    if (reload) {
        set_ = false;
    }
    if (!set_) {
        text_ = MCMessagePresentationUtils::messageTimeString(message);
        set_ = true;
    }
    return text_;
}

// A composed service text wins; an empty one means that the message's own text is shown.
QString ServiceTextIMRowCustomData::getPlainTextForMessage(const MCMsg& message) const {
    const QString composed = composedText(message);
    return composed.isEmpty() ? MCTextIMRowItemCustomData::getPlainTextForMessage(message) : composed;
}

// Answers markup: in a conference the participant's nickname, otherwise the peer's display name,
// and a general word when neither is known.
QString ServiceTextIMRowCustomData::nickNameForMsg(const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    QString name;
    if (peer && peer->isKVIMConference()) {
        if (const auto account = peer->profile()) {
            name = account->nickNameForConferenceParticipantWithUid(message.participantUid(), peer.get());
        }
    } else if (peer) {
        name = peer->displayName();
    }
    if (name.isEmpty()) {
        name = loc(QStringLiteral("_contact"));
    }
    // Names come from peers: they are text, never markup.
    return bold(escaped(name));
}

// Lists participants for the end of a sentence, each bold, with the uid where no nickname is
// known. Two uids give the plural word and then both names with a comma between.
QString ServiceTextIMRowCustomData::formatParticipantsNickNames(const QStringList& uids,
                                                                const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    const auto account = peer ? peer->profile() : nullptr;
    QStringList names;
    for (const QString& uid : uids) {
        const QString nick =
            account ? account->nickNameForConferenceParticipantWithUid(uid, peer.get()) : QString(uid);
        names << bold(escaped(nick.isEmpty() ? uid : nick));
    }
    // Both parts go into one arg() call, so a name that contains "%1" is not filled in again.
    return QStringLiteral("%1 %2").arg(
        loc(uids.size() < 2 ? QStringLiteral("_of_user") : QStringLiteral("_of_users")),
        names.join(QStringLiteral(", ")));
}

// Type 702 picks the wording for added participants, any other the one for removed. Key 1 is for
// somebody else's act, key 2 for the user's own and begins with the bold "you", and key 3 is the
// format for the user as the one concerned.
QString ServiceTextIMRowCustomData::formatStringForType(int type, int key) {
    const bool added = type == 702;
    switch (key) {
    case 1:
        return loc(added ? QStringLiteral("_added_to_conference")
                         : QStringLiteral("_deleted_from_conference"));
    case 2:
        return bold(loc(QStringLiteral("_you"))) + u' ' +
               loc(added ? QStringLiteral("_you_added_to_conference_suffix")
                         : QStringLiteral("_you_deleted_from_conference_suffix"));
    case 3:
        return loc(added ? QStringLiteral("_added_to_conference_format")
                         : QStringLiteral("_deleted_from_conference_format"));
    default:
        return {};
    }
}

// Writes the sentence for a service message from its type, direction and participants. An empty
// answer sends getPlainTextForMessage() back to the message's own text. Unknown account data
// leaves ownUid empty, and the checks below then match nobody.
QString ServiceTextIMRowCustomData::composedText(const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    const bool conference = peer && peer->isKVIMConference();
    const bool out = message.isOutgoing();
    const QString you = bold(loc(QStringLiteral("_you")));
    const auto account = accountOf(message);
    const QString ownUid = account ? account->uid() : QString();
    switch (MCMsgType(message.type())) {
    case MCMsgType::AuthRequest:
        if (out) {
            return loc(QStringLiteral("_auth_request_default_text"));
        }
        // The peer's text is cut before it is escaped, so no entity is split.
        return QStringLiteral("%1<br/>%2")
            .arg(nickNameForMsg(message), escaped(message.text().left(rowTextEnd(message.text()))));
    case MCMsgType::WakeUp:
        if (conference) {
            return out ? you + u' ' + loc(QStringLiteral("_you_tried_to_wake_up_conference_suffix"))
                       : loc(QStringLiteral("_user_tried_to_wake_up_conference"));
        }
        return out ? you + u' ' + loc(QStringLiteral("_you_trying_to_wake_up_user_suffix"))
                   : QStringLiteral("%1 %2").arg(nickNameForMsg(message),
                                                 loc(QStringLiteral("_user_trying_to_wake_you_up")));
    case MCMsgType::ParticipantAdd:
    case MCMsgType::ParticipantDelete: {
        const QStringList uids =
            message.operationInfo().value(QStringLiteral("conference_participants")).toStringList();
        if (uids.isEmpty()) {
            return {};
        }
        // One participant who is the user reads as "you" in place of a nickname. The "%@" in the
        // format marks where the word goes.
        if (!out && uids.size() == 1 && !ownUid.isEmpty() && uids.first() == ownUid) {
            return QString(formatStringForType(message.type(), 3))
                .replace(QStringLiteral("%@"), bold(loc(QStringLiteral("_of_you"))));
        }
        if (!out) {
            return formatStringForType(message.type(), 1) + u' ' + formatParticipantsNickNames(uids, message);
        }
        return QString(formatStringForType(message.type(), 2)).replace(QStringLiteral("%@"), you) + u' ' +
               formatParticipantsNickNames(uids, message);
    }
    case MCMsgType::ParticipantLeft:
        // The user's own leaving, perhaps made on another device, is told in the second person.
        if (!ownUid.isEmpty() && message.participantUid() == ownUid) {
            return you + u' ' + loc(QStringLiteral("_you_left_conference_suffix"));
        }
        return loc(QStringLiteral("_user_left_conference_suffix"));
    case MCMsgType::Typing:
        if (conference) {
            return escaped(peer->typingParticipantsAsString());
        }
        return {};
    default:
        return {};
    }
}

namespace {

// Decoded thumbnails of the rows shown lately, for all chats (main thread). Keeping every row's picture
// made a chat of 200 photos hold 18 MB of them with four in sight; this keeps a few screens' worth.
constexpr int kRecentThumbnailsKiB = 4096;

// Costs are counted in KiB, so the cache holds 4 MiB of pixels and drops the pictures used longest
// ago. It owns the images put in.
QCache<QString, QImage>& recentThumbnails() {
    static QCache<QString, QImage> cache(kRecentThumbnailsKiB);
    return cache;
}

} // namespace

// Finds the thumbnail by path, change time and size and decodes it only when it is not cached. A
// null image means there is no file path, the picture is too large or it cannot be read.
QImage MCSharingItemData::prepareThumbnailImageOfMessage(const MCMsg& message) {
    const QString path = MCMessagePresentationUtils::messageThumbnailFilePath(message);
    if (path.isEmpty()) {
        return {};
    }
    // A thumbnail written anew at the same path (a better one made later) is read anew.
    const QFileInfo file(path);
    const QString key = path + u'|' + QString::number(file.lastModified().toMSecsSinceEpoch()) + u'|' +
                        QString::number(file.size());
    if (const QImage* cached = recentThumbnails().object(key)) {
        // Answered as a copy that shares the pixels, since a later insert may drop the cached
        // object.
        return *cached;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Thumbnails are small; a file that claims a huge picture is not decoded.
    const QSize size = reader.size();
    // The limit is 16,777,216 pixels: 5000 by 3000 passes, 5000 by 4000 does not. The 64-bit
    // product keeps huge claimed sizes from overflowing. Formats that do not tell their size
    // beforehand go on to read().
    if (size.isValid() && qint64(size.width()) * size.height() > 4096LL * 4096LL) {
        return {};
    }
    const QImage image = reader.read();
    if (!image.isNull()) {
        // A copy goes into the cache because QCache deletes at once what costs more than its whole
        // limit; the local image is still good to return. The cost is at least 1: 160 by 120 at
        // four bytes a pixel costs 75, and 800 bytes cost 1, not 0.
        recentThumbnails().insert(key, new QImage(image),
                                  int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    }
    return image;
}

MCSharingItemDataWithPseudoProgress::~MCSharingItemDataWithPseudoProgress() {
    // The timer's callback uses this object, so it may not outlive it.
    timer_.cancel();
}

// Starts the timed run unless one is pending, so repeated calls while a row is redrawn do not
// begin it again. The message and the delegate are taken at the first call and kept until a reset
// or the end of the run.
void MCSharingItemDataWithPseudoProgress::runPseudoProgressForMessage(const MCMsgPtr& message,
                                                                      MCChatConversationPresenter* delegate) {
    if (timer_.isPending()) {
        return;
    }
    if (!message_) {
        message_ = message;
        delegate_ = delegate;
    }
    const double seconds =
        uikit::MCAnimatedProgressBar::timeForProgressAnimation(progress_.current, progress_.max, true);
    // Start time and start value are kept together, so the progress made since can be worked out.
    timerStartDate_ = platform::Clock::instance().now();
    startProgress_ = progress_.current;
    timer_ = platform::Clock::instance().callAfter(qint64(seconds * 1000), nullptr,
                                                   [this] { stopPseudoProgressAndRememberIt(); });
}

// Without a reset the progress stays, and the next run goes on from it. With one the message and
// the delegate are forgotten too, so the object can serve a new transfer.
void MCSharingItemDataWithPseudoProgress::stopPseudoProgressAndReset(bool reset) {
    timer_.cancel();
    if (reset) {
        progress_ = {};
        message_.reset();
        delegate_ = nullptr;
    }
}

void MCSharingItemDataWithPseudoProgress::onTick() {
    const double next = double(std::uint32_t(progress_.current + progress_.step));
    MCChatConversationPresenter* delegate = delegate_;
    const MCMsgPtr message = message_;
    if (progress_.max <= next) {
        const auto amount = std::uint32_t(progress_.max);
        // The state is cleared before the delegate is told, using the copies taken above, so a new
        // run begun from that call is not wiped out afterwards.
        timer_.cancel();
        message_.reset();
        delegate_ = nullptr;
        if (delegate) {
            delegate->onPseudoProgress(message, amount, true);
        }
        return;
    }
    progress_.current = next;
    if (delegate) {
        delegate->onPseudoProgress(message, std::uint32_t(next), false);
    }
}

// ---- Base presenter ----

MCChatItemCellPresenter::MCChatItemCellPresenter(MCChatConversationTableCell* cell) : cell_(cell) {}

MCChatItemCellPresenter::~MCChatItemCellPresenter() = default;

// Marks the cell as empty with content type 1, so that the reinit below loads a container. To
// change the row of a filled cell, reinitWithItemData() is enough.
void MCChatItemCellPresenter::initWithItemData(RowItemData* row, int contentType) {
    currentContentType_ = 1;
    reinitWithItemData(row, contentType);
}

void MCChatItemCellPresenter::reinitWithItemData(RowItemData* row, int contentType) {
    itemData_ = row;
    // The row is held by a plain pointer; this weak pointer lets others see whether the row still
    // exists without keeping it alive.
    itemLifetime_ = row ? row->lifetime() : std::weak_ptr<void>();
    message_ = row ? row->message() : nullptr;
    // The order matters: the old type has to be saved before the new one is stored, and
    // adjustCellForItem() reads both.
    prevContentType_ = currentContentType_;
    currentContentType_ = contentType;
    adjustCellForItem();
}

void MCChatItemCellPresenter::adjustCellForItem() {
    loadIfNeededContentContainer();
}

// Runs only when the type before was 1. If no container can be loaded, the cell is left as it was
// and the bubble is not moved.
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
    // A change of parent hides a Qt widget, so the bubble is shown again after it is put behind
    // the rest.
    bubble->setParent(container);
    bubble->lower();
    bubble->show();
    // Called last, when the container is in the cell and the presenter can find its views.
    containerViewDidLoad();
}

QWidget* MCChatItemCellPresenter::container() const {
    return cell_ ? cell_->contentContainer() : nullptr;
}

// The entry point for drawing. It runs the presenter's own layout, then sets the container's top
// and height. A margin of 7.6 is cut to 7 for both, so the container still ends at the cell's
// lower edge.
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
    // The next drawing treats the row as unchanged until somebody sets these again.
    // contentDataDirty is not touched: measuring the text clears it.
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
    // The base answers 0 whatever the row above is; a presenter with its own offset gets that row,
    // or null for the first one.
    return topOffsetFromItemData(itemData_ ? itemData_->previousItem() : nullptr, false);
}

QWidget* MCChatItemCellPresenter::hitTestContent(QPoint) {
    return nullptr;
}

QWidget* MCChatItemCellPresenter::hitTestBackground(QPoint) {
    return nullptr;
}

// Takes the container from the cell and forgets the cell. Presenters with widgets of their own
// remove them before they call this.
void MCChatItemCellPresenter::cleanupCell() {
    if (cell_) {
        cell_->setContentContainer(nullptr);
    }
    cell_ = nullptr;
}

void MCChatItemCellPresenter::cacheCurrentItem() {
    // The same row again needs no new note.
    if (isSameItem()) {
        return;
    }
    prevItem_ = itemData_ ? itemData_->itemIdentity() : nullptr;
    prevItemKeep_ = message_;
}

// Rows are compared by identity, not by content; without a remembered row the answer is false.
bool MCChatItemCellPresenter::isSameItem() const {
    return itemData_ && prevItem_ && itemData_->itemIdentity() == prevItem_;
}

bool MCChatItemCellPresenter::isSameContentWidth() const {
    // Subclasses note the width only after a layout, so this compares with the last one done.
    return contentWidth() == prevContentWidth_ && itemData_ && !itemData_->contentUIDirty;
}

double MCChatItemCellPresenter::contentWidth() const {
    return cell_ && cell_->contentSubview() ? cell_->contentSubview()->width() : 0;
}

// ---- Timed presenter ----

MCChatTimedItemCellPresenter::~MCChatTimedItemCellPresenter() = default;

// Forward is offered only for messages that can be forwarded; a row without a message has no menu.
int MCChatTimedItemCellPresenter::menuItemsForItemData(const RowItemData& row) {
    const MCMsgPtr m = row.message();
    return m && MCMessagePresentationUtils::isForwardableMessage(*m) ? BubbleMenu::Forward : 0;
}

int MCChatTimedItemCellPresenter::menuItems() const {
    return itemData_ ? menuItemsForItemData(*itemData_) : 0;
}

unsigned MCChatTimedItemCellPresenter::elemsMaskForCurrentContent() const {
    // The three elements come together: a row that names its sender with an avatar also shows the
    // nickname and the time.
    return itemData_ && itemData_->showAvatar()
               ? (CellElement::Time | CellElement::Avatar | CellElement::NickName)
               : 0;
}

void MCChatTimedItemCellPresenter::adjustCellForItem() {
    MCChatItemCellPresenter::adjustCellForItem();
    // The menu depends on the row, so it is set again each time the cell gets one.
    if (cell_) {
        cell_->bubbleImageView()->setMenuItems(menuItems());
    }
}

// Works out which elements to lay out, then lays out just those. The old mask is copied first,
// because the branches change currentMask_ and the difference is needed below.
void MCChatTimedItemCellPresenter::prepareCellForDisplay() {
    if (!itemData_ || !container()) {
        return;
    }
    unsigned old = currentMask_;
    unsigned dirty = 0;
    if (isSameItem() && isSameContentWidth()) {
        const std::optional<unsigned> again = dirtyMaskForSameMessage(*this, currentMask_, CellElement::Time);
        // The fast path has drawn what changed, so the container's offset and the bubble stay as
        // they are.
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
        // On the first drawing elements outside the row's mask count as changed, so their methods
        // hide them where they exist.
        old = allElemsMask_;
        currentMask_ = elemsMaskForCurrentContent();
        dirty = currentMask_;
    }
    // Bits set in just one of the masks are elements that came or went. Old time and error with
    // new time leave the error bit, and layoutErrorButton() then hides the mark.
    dirty |= old ^ currentMask_;
    if (dirty != 0) {
        if (dirty & CellElement::Avatar) {
            layoutAvatarImageView();
        }
        if (dirty & CellElement::NickName) {
            layoutNickName();
            // A new nickname changes its width and thereby the time's place, so the time is laid
            // out with it even when its own bit is clean.
            layoutTimeLabel(currentMask_ & CellElement::Time);
        }
        if (dirty & CellElement::Time) {
            layoutTimeLabel(currentMask_ & CellElement::Time);
        }
        if (dirty & CellElement::ErrorButton) {
            layoutErrorButton();
        }
    }
    container()->move(container()->x(), int(contentTopOffset()));
    // Type 100 is set here for the plain case; presenters that show another bubble set theirs
    // after this method.
    cell_->bubbleImageView()->setBubbleImageType(100);
}

// Takes the time from the row's cache where the row has one, else formats it. Data of another kind
// leaves the text null, and a null text gets no comma either.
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
    // Cleared after use, so the next drawing takes the kept text.
    itemData_->timeDataDirty = false;
    if ((currentMask_ & CellElement::NickName) && !text.isNull()) {
        return QStringLiteral(", ") + text;
    }
    return text;
}

// The text has to be set before the width is measured. With a nickname the label is at least 40
// wide, otherwise 34; a text 47 wide gets 48.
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
            // Reads the nickname's finished geometry, so layoutNickName() has to come first.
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

// The 40 is the time label's least width beside a nickname, so a long name still leaves place for
// it. Narrow cells give 0, not a negative width.
double MCChatTimedItemCellPresenter::maxNickNameLabelWidth() const {
    return std::max(0.0,
                    MCChatCellUICache::maxBubbleWidthForContentWidth(contentWidth(), *itemData_) - 40 - 9);
}

// Places the participant's name to the right of the avatar. A row that needs no name and has no
// label yet creates none.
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
            nick = account->nickNameForConferenceParticipantWithUid(message_->participantUid(), peer.get());
        }
    }
    // A nickname the account does not know falls back to the uid, so the sender is not left blank.
    if (nick.isEmpty()) {
        nick = message_->participantUid();
    }
    const int maxWidth = int(maxNickNameLabelWidth());
    // Peers choose their nicknames: shown as plain text, cut at the tail to the room there is.
    const QString shown = elided(nickNameLabel_, nick, maxWidth);
    platform::ui::StyledText::setPlainText(nickNameLabel_, shown);
    // The full name stays readable in the tooltip when the label is cut.
    nickNameLabel_->setToolTip(nick);
    const int width = std::min(maxWidth, QFontMetrics(nickNameLabel_->font()).horizontalAdvance(shown));
    nickNameLabel_->setGeometry(64, int(contentTopOffset()), width, 16);
}

// The button starts with the mono picture and gets the participant's one for each row, since a
// reused cell would otherwise show the sender before.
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
        // Raised so that it lies over the other children of the container.
        avatar_->raise();
        if (auto* button = qobject_cast<ImageButton*>(avatar_.data())) {
            button->setImage(KVUserpicsController::shared()->userpicForBuddyPID(
                participantPid(*message_), KVUserpicsController::userpicSizeSmall(), true, true));
        }
    }
}

// The pid is made by the account from the uid: the participant's in a conference, else the
// buddy's. Without an account or uid it is empty.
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
        // The place is found anew each time, because both the content width and the time label
        // above may have changed.
        errorButton_->move(int(contentWidth() - errorButton_->width() - 8),
                           int(currentContentOrigin().y() + 1));
        errorButton_->show();
        errorButton_->raise();
    } else if (errorButton_) {
        errorButton_->hide();
    }
}

// Gives the top left corner for incoming content, and for outgoing content the distance from the
// right edge. It reads the placed time label and error button, so it is right only after
// prepareCellForDisplay() of this class. An error button at 288 in a width of 320 gives x 32.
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
        // The avatar is 45 wide at x 10, so 55 starts the content at its right edge.
        x = 55;
    }
    return {x, y};
}

// The error mark goes before the avatar. Hidden widgets do not count, though they keep their
// geometry from earlier rows.
QWidget* MCChatTimedItemCellPresenter::hitTestContent(QPoint pos) {
    if (errorButton_ && errorButton_->isVisible() && errorButton_->geometry().contains(pos)) {
        return errorButton_;
    }
    if (avatar_ && avatar_->isVisible() && avatar_->geometry().contains(pos)) {
        return avatar_;
    }
    return nullptr;
}

namespace {

// The delegate needs a place that does not depend on the cell: the view is mapped into the cell
// and then moved by its row's top left corner. A view at y 5 in a row that starts at 400 comes out
// at 405.
QRect rectInTable(MCChatConversationTableCell* cell, QWidget* view) {
    if (!cell || !view) {
        return {};
    }
    const QRect inCell(view->mapTo(cell, QPoint(0, 0)), view->size());
    MIMessageCollectionPresenterContext* context = cell->sectionPresenterContext();
    platform::ui::TableView* table = context ? context->tableView() : nullptr;
    const auto index = table ? table->indexPathForCell(cell) : std::nullopt;
    if (!index) {
        return inCell;
    }
    // In the table's content coordinates, as its row rectangles are.
    return inCell.translated(table->rectForRow(*index).topLeft());
}

// The one way from a tap to the conversation screen. Cells without a delegate drop the tap.
void report(MCChatConversationTableCell* cell, MCUIAction action, const MCMsgPtr& message, QWidget* view) {
    if (!cell || !cell->collectionPresenterDelegate()) {
        return;
    }
    cell->collectionPresenterDelegate()->handleUIAction(action, message,
                                                        view ? rectInTable(cell, view) : QRect());
}

} // namespace

void MCChatTimedItemCellPresenter::errorButtonClicked() {
    report(cell_, MCUIAction::ErrorButton, message_, errorButton_);
}

void MCChatTimedItemCellPresenter::avatarClicked() {
    report(cell_, MCUIAction::ParticipantAvatar, message_, avatar_);
}

// These widgets are children of the container, so they go before the base class takes the
// container out of the cell.
void MCChatTimedItemCellPresenter::cleanupCell() {
    delete timeLabel_;
    delete nickNameLabel_;
    delete avatar_;
    delete errorButton_;
    MCChatItemCellPresenter::cleanupCell();
}

// Without a remembered item the next layout does not take the branch for a repeated row, even when
// the same row comes back.
void MCChatTimedItemCellPresenter::releaseData() {
    prevItem_ = nullptr;
    prevItemKeep_.reset();
}

// ---- Bubble rows ----

unsigned MCChatBubbleItemCellPresenter::elemsMaskForCurrentContent() const {
    // Adds to the base mask, so a time asked for by the avatar and one asked for by the row's
    // neighbours are the same bit.
    return MCChatTimedItemCellPresenter::elemsMaskForCurrentContent() | timeAndErrorBits(itemData_);
}

// The bubble answers only where no smaller target lies over it.
QWidget* MCChatBubbleItemCellPresenter::hitTestContent(QPoint pos) {
    if (QWidget* hit = MCChatTimedItemCellPresenter::hitTestContent(pos)) {
        return hit;
    }
    CustomImageView* bubble = cell_ ? cell_->bubbleImageView() : nullptr;
    return bubble && bubble->geometry().contains(pos) ? bubble : nullptr;
}

// ---- Text rows ----

namespace {

// Space between the bubble's edge and the text. Types 2 and 5 mirror types 3, 4, 6 and 7: 16 and
// 12 change places. An unlisted type gets the struct's default.
EdgeInsets textInsetsForPresenterType(int type) {
    switch (type) {
    case 2:
    case 5:
        return {6, 16, 6, 12};
    case 3:
    case 4:
    case 6:
    case 7:
        return {6, 12, 6, 16};
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        return {4, 14, 6, 12};
    case 25:
        return KVChatMicroPostCellPresenter::contentInsets();
    default:
        return {};
    }
}

// Small text for types 20 to 24, normal for the rest.
double textFontSizeForPresenterType(int type) {
    return type >= 20 && type <= 24 ? 13 : 16;
}

// Of the small-text types only 20, 23 and 24 reserve room for an icon; serviceHeight() takes it
// off the width before it measures.
double iconPlaceholderForPresenterType(int type) {
    return type == 20 || type == 23 || type == 24 ? 22 : 0;
}

// Null when the row has no data or data of another kind.
MCTextIMRowItemCustomData* textDataOf(RowItemData& row) {
    return dynamic_cast<MCTextIMRowItemCustomData*>(MCChatCellFactory::customDataForItemData(row));
}

// Measures the text with the document kept in the row, so that drawing the row later need not
// parse it again. The dirty flag is cleared only after a real measurement.
double preparedTextHeight(RowItemData& row, double maxWidth, double fontSize) {
    MCTextIMRowItemCustomData* data = textDataOf(row);
    const MCMsgPtr m = row.message();
    if (!data || !m) {
        return 0;
    }
    const double h = data->prepareStyledTextOfMessage(*m, maxWidth, fontSize, row.contentDataDirty);
    row.contentDataDirty = false;
    return h;
}

} // namespace

double MCTextIMChatCellPresenter::textFontSizeFor(const RowItemData& row) {
    return textFontSizeForPresenterType(MCChatCellFactory::presenterTypeForItem(row));
}

EdgeInsets MCTextIMChatCellPresenter::edgeInsetsForContentOfRow(const RowItemData& row) {
    return textInsetsForPresenterType(MCChatCellFactory::presenterTypeForItem(row));
}

// The row's height without a cell: text, time label if shown, and insets. A text of 40 with insets
// of 6 above and below needs 52 plus the label. It must use the width and font that the drawing
// uses, or the bubble would not fit the row.
double MCTextIMChatCellPresenter::heightOfCellItem(RowItemData& row, double contentWidth) {
    const double maxWidth = MCChatCellUICache::maxStyledTextWidthForContentWidth(contentWidth, row);
    double h = preparedTextHeight(row, maxWidth, textFontSizeFor(row));
    if (MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        h += requiredHeightForTimeLabel();
    }
    const EdgeInsets insets = edgeInsetsForContentOfRow(row);
    return h + insets.top + insets.bottom;
}

// Service rows have no menu, and messages of a phone contact can be copied but not quoted.
int MCTextIMChatCellPresenter::menuItemsForItemData(const RowItemData& row) {
    if (MCChatCellFactory::cellItemTypeForItem(row) == CellItemType::Service) {
        return 0;
    }
    const MCMsgPtr m = row.message();
    const std::shared_ptr<Buddy> peer = m ? m->peerBuddy() : nullptr;
    if (peer && peer->phoneContact()) {
        return BubbleMenu::Copy;
    }
    return BubbleMenu::Copy | BubbleMenu::Quote;
}

int MCTextIMChatCellPresenter::menuItems() const {
    return itemData_ ? menuItemsForItemData(*itemData_) : 0;
}

MCTextIMRowItemCustomData* MCTextIMChatCellPresenter::customData() const {
    return itemData_ ? textDataOf(*itemData_) : nullptr;
}

// Measures for drawing, at the width left by realContentWidth(), which the service rows reduce by
// their icon. It also notes the full width, so checks against prevContentWidth_ have to come
// before this call.
QSizeF MCTextIMChatCellPresenter::styledTextSizeForContentWidth(double width) {
    MCTextIMRowItemCustomData* data = customData();
    if (!data || !message_) {
        return {0, 0};
    }
    const double maxWidth =
        MCChatCellUICache::maxStyledTextWidthForContentWidth(realContentWidth(width), *itemData_);
    data->prepareStyledTextOfMessage(*message_, maxWidth, textFontSize(), itemData_->contentDataDirty);
    itemData_->contentDataDirty = false;
    prevContentWidth_ = width;
    return data->styledTextSize();
}

// Taken from where the bubble stands now, so the bubble has to be placed first.
QPointF MCTextIMChatCellPresenter::styledTextOrigin() const {
    const EdgeInsets insets = edgeInsetsForContent();
    const QPoint origin = cell_->bubbleImageView()->pos();
    return {origin.x() + insets.left, origin.y() + insets.top};
}

// The reverse of the insets: a text 88 wide with 16 and 12 at its sides needs a bubble 116 wide.
QSizeF MCTextIMChatCellPresenter::bubbleSizeForStyledTextSize(QSizeF size) const {
    const EdgeInsets insets = edgeInsetsForContent();
    return {size.width() + insets.left + insets.right, size.height() + insets.top + insets.bottom};
}

ChatMsgView* MCTextIMChatCellPresenter::textView() const {
    return qobject_cast<ChatMsgView*>(viewWithTag(container(), ChatMsgView::kTag));
}

// Lays out the bubble and the text inside it. The base class goes first, since the time label and
// error button decide where the content starts.
void MCTextIMChatCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    if (!itemData_ || !container()) {
        return;
    }
    CustomImageView* bubble = cell_->bubbleImageView();
    bubble->setBubbleImageType(bubbleImageType());
    bubble->setIsRightImage(itemData_->isOutgoing());
    bubble->show();
    const double w = contentWidth();
    // Nothing that affects the layout has changed, so the text and the bubble keep their places.
    if (isSameItem() && w == prevContentWidth_ && !itemData_->contentUIDirty && !itemData_->timeUIDirty) {
        return;
    }
    const bool dirty = itemData_->contentUIDirty;
    const QSizeF textSize = styledTextSizeForContentWidth(w);
    const EdgeInsets bubbleInsets = getInsetsForContentBubble();
    const QPointF origin = currentContentOrigin();
    const QSizeF bubbleSize = bubbleSizeForStyledTextSize(textSize);
    // Outgoing bubbles hang from the right edge. With a width of 320, a bubble of 100, 32 kept for
    // the error button and an inset of 5, x is 320 - 100 - 32 - 5 = 183.
    const double x = itemData_->isOutgoing() ? w - bubbleSize.width() - origin.x() - bubbleInsets.right
                                             : bubbleInsets.left + origin.x();
    setFrame(bubble, QRectF(QPointF(x, origin.y()), bubbleSize));
    if (ChatMsgView* text = textView()) {
        setFrame(text, QRectF(styledTextOrigin(), textSize));
        // Comparing the documents also catches one that was built again while the row's height was
        // measured, when neither the item nor its flag tells of it.
        if (!isSameItem() || dirty || text->styledText() != customData()->styledText()) {
            text->setStyledText(customData()->styledText());
        }
        text->raise();
        text->update();
    }
    prevContentWidth_ = w;
    // Only now, because isSameItem() above has to speak of the row drawn before.
    cacheCurrentItem();
}

int MCSimpleTextIMChatCellPresenter::bubbleImageType() const {
    // The bubble with the time label has another number than the one without: 101 against 103. The
    // three presenters below follow the same pattern with their own pairs.
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 101 : 103;
}

int MCSentTextIMWithStateIconChatCellPresenter::bubbleImageType() const {
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 102 : 104;
}

int MCIncomingSmsChatCellPresenter::bubbleImageType() const {
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 105 : 107;
}

int MCOutgoingSMSChatCellPresenter::bubbleImageType() const {
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 106 : 108;
}

// ---- Date rows ----

double MCDateChatCellPresenter::heightOfCellItem(RowItemData&, double) {
    // Fixed, whatever the date's text is.
    return 28;
}

// Writes the date into the two labels: the day's number and the month's name, or just the word for
// today. Both dates are taken in local time, so a message near midnight is headed by the day the
// user saw. The labels are sized here; prepareCellForDisplay() places them.
void MCDateChatCellPresenter::setDate(const QDateTime& date, QLabel* dayLabel, QLabel* monthLabel) {
    const QDate day = date.toLocalTime().date();
    const QDate today = platform::Clock::instance().now().toLocalTime().date();
    if (day == today) {
        // Today's messages after yesterday's are headed by the word, as the call log says it.
        dayLabel->setText(loc(QStringLiteral("Today")));
        // A reused cell would otherwise keep the month of the date it showed before.
        monthLabel->clear();
        monthLabel->adjustSize();
        dayLabel->adjustSize();
        return;
    }
    QString month = preferredLocale().monthName(day.month(), QLocale::LongFormat);
    // History of another year (an imported one, years back) says which year: "17 мая 2013".
    if (day.year() != today.year()) {
        month += QLatin1Char(' ') + QString::number(day.year());
    }
    monthLabel->setText(month);
    dayLabel->setText(QString::number(day.day()));
    monthLabel->adjustSize();
    dayLabel->adjustSize();
}

// Fills the labels as soon as the row is given, and notes it, so giving the same row again does
// nothing.
void MCDateChatCellPresenter::adjustCellForItem() {
    if (isSameItem()) {
        return;
    }
    MCChatItemCellPresenter::adjustCellForItem();
    if (!cell_ || !container()) {
        return;
    }
    // A date has no bubble. The view belongs to the cell, which is why cleanupCell() shows it
    // again.
    cell_->bubbleImageView()->hide();
    auto* day = qobject_cast<QLabel*>(viewWithTag(container(), 15));
    auto* month = qobject_cast<QLabel*>(viewWithTag(container(), 16));
    if (day && month && itemData_) {
        setDate(itemData_->date(), day, month);
    }
    cacheCurrentItem();
}

// Places the pill in the middle and its parts inside it. All five views have to exist, else
// nothing is moved.
void MCDateChatCellPresenter::prepareCellForDisplay() {
    QWidget* c = container();
    auto* day = qobject_cast<QLabel*>(viewWithTag(c, 15));
    auto* month = qobject_cast<QLabel*>(viewWithTag(c, 16));
    QWidget* pill = viewWithTag(c, 2);
    QWidget* icon = viewWithTag(c, 3);
    if (!c || !day || !month || !pill || !icon) {
        return;
    }
    c->resize(cell_->contentSubview()->size());
    const QSize d = QFontMetrics(day->font()).size(0, day->text());
    const QSize m = QFontMetrics(month->font()).size(0, month->text());
    // The sum of what stands in a line: 6, the icon, 5, the day, 4, the month, 9. With an icon of
    // 16, a day of 12 and a month of 40 that is 92, so in a width of 320 the pill starts at 114.
    const int p = m.width() + icon->width() + 6 + d.width() + 5 + 9 + 4;
    pill->setGeometry((c->width() - p) / 2, 0, p, pill->height());
    icon->move(pill->x() + 6, pill->y() + 4);
    day->setGeometry(icon->x() + icon->width() + 5, 5, d.width(), d.height());
    month->setGeometry(day->x() + d.width() + 4, 4, m.width(), m.height());
}

void MCDateChatCellPresenter::cleanupCell() {
    if (cell_) {
        cell_->setContentContainer(nullptr);
        // Has to come before the base call, after which cell_ is null.
        cell_->bubbleImageView()->show();
    }
    MCChatItemCellPresenter::cleanupCell();
}

// ---- Service rows ----

namespace {

// Measures a service row at the width that remains beside the icon. The text's height already
// includes the time label, so the label is added to the least bubble as well before the two are
// compared: a text of 25 without a time gives 30.
double serviceHeight(RowItemData& row, double contentWidth) {
    const int type = MCChatCellFactory::presenterTypeForItem(row);
    const double real = std::max(0.0, contentWidth - iconPlaceholderForPresenterType(type));
    const double text = MCTextIMChatCellPresenter::heightOfCellItem(row, real);
    // The bubble is at least 30 high below its time label, so the row is too.
    const double time = MCChatCellUICache::shouldDisplayTimeForItemData(row)
                            ? MCChatTimedItemCellPresenter::requiredHeightForTimeLabel()
                            : 0;
    return std::max(MCChatServiceMessagePresenter::kMinBubbleHeight + time, text);
}

} // namespace

double MCChatServiceMessagePresenter::heightOfCellItem(RowItemData& row, double contentWidth) {
    return serviceHeight(row, contentWidth);
}

// An empty name means no picture for this message type; adjustImageView() then gives the icon no
// size.
QString MCChatServiceMessagePresenter::iconImageNameForMessage(const MCMsg& message) {
    switch (MCMsgType(message.type())) {
    case MCMsgType::WakeUp:
        return QStringLiteral("msg_service_alarm.png");
    case MCMsgType::ParticipantAdd:
        return QStringLiteral("msg_service_user_added.png");
    case MCMsgType::ParticipantDelete:
    case MCMsgType::ParticipantLeft:
        return QStringLiteral("msg_service_user_removed.png");
    default:
        return {};
    }
}

// Four pictures, by direction and by whether the time is shown: 112 and 113 outgoing, 110 and 111
// incoming, the lower of each pair with the time.
int MCChatServiceMessagePresenter::bubbleImageType() const {
    const bool time = itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_);
    const bool out = itemData_ && itemData_->isOutgoing();
    if (time) {
        return out ? 112 : 110;
    }
    return out ? 113 : 111;
}

// Keeps the text out of the icon's room, as serviceHeight() does when it measures.
double MCChatServiceMessagePresenter::realContentWidth(double width) const {
    return std::max(0.0, width - iconPlaceholderWidth());
}

// Moves the text past the icon. With a placeholder of 22 it moves 22 to the right, and 18 in an
// outgoing bubble.
QPointF MCChatServiceMessagePresenter::styledTextOrigin() const {
    QPointF origin = MCTextIMChatCellPresenter::styledTextOrigin();
    origin.rx() += iconPlaceholderWidth() - (itemData_ && itemData_->isOutgoing() ? 4 : 0);
    return origin;
}

// The bubble grows by the placeholder less 5: by 17 for one of 22.
QSizeF MCChatServiceMessagePresenter::bubbleSizeForStyledTextSize(QSizeF size) const {
    QSizeF s = MCTextIMChatCellPresenter::bubbleSizeForStyledTextSize(size);
    s.rwidth() += iconPlaceholderWidth() - 5;
    return s;
}

void MCChatServiceMessagePresenter::adjustCellForItem() {
    MCTextIMChatCellPresenter::adjustCellForItem();
    if (ChatMsgView* text = textView()) {
        // Set when the row is given, before the layout draws the text.
        text->setTextColor(Qt::white);
    }
    if (hasIcon()) {
        adjustImageView();
    }
}

// Makes the icon label once and changes its picture for each row. A type without a picture gets an
// empty pixmap and size, and prepareImageViewForDisplay() hides the label by that.
void MCChatServiceMessagePresenter::adjustImageView() {
    if (!container() || !message_) {
        return;
    }
    if (!icon_) {
        icon_ = new QLabel(container());
        icon_->setObjectName(QStringLiteral("serviceIcon"));
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString name = iconImageNameForMessage(*message_);
    const QImage image = name.isEmpty() ? QImage() : chatPicture(name, icon_);
    icon_->setPixmap(QPixmap::fromImage(image));
    icon_->resize(image.deviceIndependentSize().toSize());
}

// Lets the text presenter place everything, then raises low bubbles to the least height. A bubble
// of 24 grows by 6 to 30 and its text goes down 3, so it stays in the middle.
void MCChatServiceMessagePresenter::prepareCellForDisplay() {
    MCTextIMChatCellPresenter::prepareCellForDisplay();
    CustomImageView* bubble = cell_ ? cell_->bubbleImageView() : nullptr;
    if (!bubble || !itemData_) {
        return;
    }
    if (bubble->height() < kMinBubbleHeight) {
        const int grow = int(kMinBubbleHeight) - bubble->height();
        bubble->resize(bubble->width(), int(kMinBubbleHeight));
        if (ChatMsgView* text = textView()) {
            text->move(text->x(), bubble->y() + int(edgeInsetsForContent().top) + grow / 2);
        }
    }
    if (hasIcon()) {
        // After the growth above, since the icon is placed by the bubble's final height.
        prepareImageViewForDisplay();
    }
}

void MCChatServiceMessagePresenter::prepareImageViewForDisplay() {
    if (!icon_) {
        return;
    }
    CustomImageView* bubble = cell_->bubbleImageView();
    const int x = bubble->x() + (itemData_->isOutgoing() ? 8 : 13);
    const QSize size = icon_->size();
    // Centred in a low bubble and at most 6 below the top of a tall one: an icon of 22 gets 4 in a
    // bubble of 30, and 6 in one of 60.
    const int y = bubble->y() + std::min(6, int(std::lround((bubble->height() - size.height()) / 2.0)));
    icon_->move(x, y);
    icon_->raise();
    icon_->setHidden(size.isEmpty());
}

void MCChatServiceMessagePresenter::cleanupCell() {
    // Goes first, while its container is still in the cell.
    delete icon_;
    MCTextIMChatCellPresenter::cleanupCell();
}

int MCChatSystemServiceMessageCellPresenter::bubbleImageType() const {
    // Incoming system rows keep picture 111 whether or not they show the time.
    return itemData_ && itemData_->isOutgoing() ? MCChatServiceMessagePresenter::bubbleImageType() : 111;
}

double KVChatTypingCellPresenter::heightOfCellItem(RowItemData& row, double contentWidth) {
    // Who is typing changes while the row stands: measured anew each time.
    row.contentDataDirty = true;
    return serviceHeight(row, contentWidth);
}

int KVChatTypingCellPresenter::bubbleImageType() const {
    // Incoming typing rows keep 110 with and without the time.
    return itemData_ && itemData_->isOutgoing() ? MCChatServiceMessagePresenter::bubbleImageType() : 110;
}

QSizeF KVChatTypingCellPresenter::bubbleSizeForStyledTextSize(QSizeF size) const {
    QSizeF s = MCChatServiceMessagePresenter::bubbleSizeForStyledTextSize(size);
    const std::shared_ptr<Buddy> peer = message_ ? message_->peerBuddy() : nullptr;
    if (peer && peer->isKVIMConference()) {
        // In a conference the text lists the names, and the bubble is 2 wider for it.
        s.rwidth() += 2;
    }
    return s;
}

// Who types changes without a new row, so the text is parsed again and laid out again each time
// the row is given, even if it is the same one.
void KVChatTypingCellPresenter::adjustCellForItem() {
    MCChatServiceMessagePresenter::adjustCellForItem();
    if (itemData_) {
        itemData_->contentDataDirty = true;
        itemData_->contentUIDirty = true;
    }
}

// Puts an animated view in the place of the still icon. Sharing icon_ lets the service presenter
// place, raise and delete it. It is made once and kept for later rows.
void KVChatTypingCellPresenter::adjustImageView() {
    if (typing_ || !container()) {
        return;
    }
    typing_ = new MCAnimatableImageView(container());
    typing_->setObjectName(QStringLiteral("typingAnimation"));
    typing_->assignName(QStringLiteral("typing"), 4);
    icon_ = typing_;
}

void KVChatTypingCellPresenter::prepareImageViewForDisplay() {
    if (!typing_) {
        return;
    }
    // The size is set only when the animation starts; a running one is not begun again by a
    // redraw.
    if (!typing_->isAnimating()) {
        const QSize size = uikit::Artwork::pointSize(QStringLiteral("typing_1"));
        typing_->resize(size);
        typing_->animateInfiniteLoopDuration(0.68);
    }
    MCChatServiceMessagePresenter::prepareImageViewForDisplay();
}

void KVChatTypingCellPresenter::cleanupCell() {
    if (typing_) {
        // Stopped before the service presenter deletes it through icon_.
        typing_->stop();
    }
    MCChatServiceMessagePresenter::cleanupCell();
}

// ---- Photo and video rows ----

void MCChatMediaCellPresenter::placeFrame(QWidget* frame, const EdgeInsets& gap) {
    // Reads the content origin, so the labels have to be laid out already. The gap above counts
    // only below a time label, and the row heights count it the same way.
    const QPointF o = currentContentOrigin();
    const double w = contentWidth();
    const double fw = frame->width();
    double y = o.y();
    if (currentMask_ & CellElement::Time) {
        y += gap.top;
    }
    const double x =
        itemData_->isOutgoing() ? std::min(w - fw, w - fw - o.x() - gap.right) : o.x() + gap.left;
    frame->move(int(std::lround(std::max(0.0, x))), int(std::lround(y)));
}

// Sets the bar and the text from the message's amounts and puts the panel on top. The caller has
// to have shown and placed the panel.
void MCChatMediaCellPresenter::showProgressPanel(QWidget* panel, MCAnimatedProgressBar* bar, bool animated) {
    if (QWidget* dim = viewWithTag(panel, 22)) {
        dim->hide();
    }
    bar->setProgressValue(MCMessagePresentationUtils::messageProgressPercents(*message_), animated);
    bar->startAnimation();
    if (auto* label = qobject_cast<QLabel*>(viewWithTag(panel, 23))) {
        label->setText(
            MCMessagePresentationUtils::progressLabelTextForAmount(message_->amount(), message_->total()));
    }
    // The bubble is raised over the frame during layout, so the panel has to be raised after it.
    panel->raise();
}

// 167 for the frame, plus the time label and the gap under it when the time is shown. The outgoing
// gap is counted for both directions.
double MCChatPhotoCellPresenter::heightOfCellItem(RowItemData& row, double) {
    if (!MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        return 167;
    }
    return 167 + requiredHeightForTimeLabel() + placeholderOutgoingGap().top;
}

void MCChatPhotoCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    if (!cell_ || !container()) {
        return;
    }
    cell_->bubbleImageView()->setBubbleImageType(100);
    updateThumbnailImageView();
}

// Called while a transfer runs: only the panel changes, with an animated bar, and the thumbnail is
// not laid out again.
void MCChatPhotoCellPresenter::updateMessageProgress() {
    if (itemData_) {
        updateProgressBar(MCChatCellUICache::shouldDisplayProgressBarForItemData(*itemData_), true);
    }
}

// Places the frame first, since the overlay, the picture, the bubble and the panel are all
// measured from it. A reused cell hides the old picture when the row has none.
void MCChatPhotoCellPresenter::updateThumbnailImageView() {
    QWidget* c = container();
    QWidget* frame = viewWithTag(c, 11);
    auto* thumb = qobject_cast<QLabel*>(viewWithTag(c, 12));
    QWidget* over = viewWithTag(c, 13);
    if (!frame || !thumb || !over || !itemData_ || !message_) {
        return;
    }
    over->show();
    placeFrame(frame, itemData_->isOutgoing() ? placeholderOutgoingGap() : placeholderIncomingGap());
    const EdgeInsets t = thumbnailGap();
    const double fw = frame->width();
    const double fh = frame->height();
    over->setGeometry(frame->geometry());
    auto* data = dynamic_cast<MCSharingItemData*>(MCChatCellFactory::customDataForItemData(*itemData_));
    const QImage image = data ? data->prepareThumbnailImageOfMessage(*message_) : QImage();
    if (!image.isNull()) {
        const QSizeF box(fw - t.left - t.right, fh - t.top - t.bottom);
        const QSizeF size = MCMessagePresentationUtils::compatibleImageViewSizeForImageSize(
            image.deviceIndependentSize(), box);
        // Shares the free space in the ratio of the gaps. A picture that fills the box leaves
        // exactly both gaps and starts at the left one; with gaps of 12 and 8 and 50 free it
        // starts at 30.
        const double tx = std::round(frame->x() + t.left * (fw - size.width()) / (t.left + t.right));
        const double ty = std::round(frame->y() + t.top * (fh - size.height()) / (t.top + t.bottom));
        thumb->setPixmap(QPixmap::fromImage(image));
        setFrame(thumb, QRectF(tx, ty, size.width(), size.height()));
        thumb->show();
    } else {
        thumb->hide();
    }
    // The bubble covers the frame and lies above the picture, so a tap on the photo falls on the
    // bubble.
    cell_->bubbleImageView()->setGeometry(frame->geometry());
    cell_->bubbleImageView()->raise();
    updateProgressBar(MCChatCellUICache::shouldDisplayProgressBarForItemData(*itemData_), false);
}

// Swaps the overlay for the progress panel and back. The panel is centred by the same ratio of
// gaps as the picture.
void MCChatPhotoCellPresenter::updateProgressBar(bool show, bool animated) {
    QWidget* c = container();
    QWidget* panel = viewWithTag(c, 20);
    QWidget* over = viewWithTag(c, 13);
    QWidget* frame = viewWithTag(c, 11);
    auto* bar = qobject_cast<MCAnimatedProgressBar*>(viewWithTag(c, 21));
    if (!panel || !over || !frame || !bar) {
        return;
    }
    panel->setHidden(!show);
    over->setHidden(show);
    if (!show) {
        bar->stopAnimation();
        // The next transfer in this cell begins from zero, not from the value left by the last
        // one.
        bar->resetProgress();
        return;
    }
    const EdgeInsets t = thumbnailGap();
    const double fw = frame->width();
    const double fh = frame->height();
    panel->move(int(std::round(frame->x() + t.left * (fw - panel->width()) / (t.left + t.right))),
                int(std::round(frame->y() + t.top * (fh - panel->height()) / (t.top + t.bottom))));
    showProgressPanel(panel, bar, animated);
}

// As for photos, with 170 for the frame and the video's own gap.
double MCChatVideoCellPresenter::heightOfCellItem(RowItemData& row, double) {
    if (!MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        return 170;
    }
    return requiredHeightForTimeLabel() + 170 + placeholderGap().top;
}

// Fits the picture into the smaller of the chat's thumbnail size and the frame less its insets,
// then centres it, moved by the gap. With gaps of 0, a picture of 100 by 80 in a frame of 180 by
// 140 starts at (40, 30).
QRectF MCChatVideoCellPresenter::thumbnailFrame(QSizeF image, QSizeF frame) {
    // The picture keeps inside the bubble's border: a wide clip is scaled down to the bubble's inner
    // width rather than drawn over its edges.
    const QSizeF room(std::min<double>(MCMessagePresentationUtils::kChatThumbnailSize.width(),
                                       frame.width() - 2 * kThumbnailInset),
                      std::min<double>(MCMessagePresentationUtils::kChatThumbnailSize.height(),
                                       frame.height() - 2 * kThumbnailInset));
    const QSizeF size = MCMessagePresentationUtils::compatibleImageViewSizeForImageSize(image, room);
    const EdgeInsets t = thumbnailGap();
    const QPointF centre(frame.width() / 2 + t.left, frame.height() / 2 + t.top);
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

// The picture, clip length and progress panel are children of the frame, so their places are
// relative to it and only the frame moves with the row.
void MCChatVideoCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    QWidget* c = container();
    QWidget* frame = viewWithTag(c, 10);
    if (!cell_ || !frame || !itemData_ || !message_) {
        return;
    }
    cell_->bubbleImageView()->setBubbleImageType(100);
    placeFrame(frame, placeholderGap());
    const double fw = frame->width();
    const double fh = frame->height();
    auto* thumb = qobject_cast<QLabel*>(viewWithTag(frame, 15));
    auto* data = dynamic_cast<MCSharingItemData*>(MCChatCellFactory::customDataForItemData(*itemData_));
    const QImage image = data ? data->prepareThumbnailImageOfMessage(*message_) : QImage();
    if (thumb) {
        if (!image.isNull()) {
            thumb->setPixmap(QPixmap::fromImage(image));
            setFrame(thumb, thumbnailFrame(image.deviceIndependentSize(), QSizeF(fw, fh)));
            thumb->show();
        } else {
            thumb->hide();
        }
    }
    cell_->bubbleImageView()->setGeometry(frame->geometry());
    cell_->bubbleImageView()->raise();
    auto* label = qobject_cast<QLabel*>(viewWithTag(frame, 14));
    QWidget* bg = viewWithTag(frame, 16);
    if (label && bg) {
        const QString text = MCMessagePresentationUtils::messageClipLengthString(*message_);
        label->setText(text);
        label->setHidden(text.isEmpty());
        bg->setHidden(text.isEmpty());
        if (!text.isEmpty()) {
            const EdgeInsets g = movieLengthGap();
            const QSize ts = QFontMetrics(label->font()).size(0, text);
            bg->resize(int(ts.width() + g.left + g.right), int(ts.height() + g.top + g.bottom));
            // The length stands 12 from the left and lower edges: in a frame 140 high, a
            // background of 18 starts at 110.
            bg->move(12, int(fh - bg->height() - 12));
            label->setGeometry(int(bg->x() + g.left), int(bg->y() + g.top), ts.width(), ts.height());
            bg->setAutoFillBackground(true);
            QPalette pal = bg->palette();
            pal.setColor(QPalette::Window, QColor(0, 0, 0, 150));
            bg->setPalette(pal);
            label->raise();
        }
    }
    // Last, because a running transfer hides the length and the play button that the lines above
    // may have shown.
    updateProgressBar(message_->state() == MCMsgState::InProgress);
}

void MCChatVideoCellPresenter::updateMessageProgress() {
    if (message_) {
        updateProgressBar(message_->state() == MCMsgState::InProgress);
    }
}

// While the panel shows, the clip length (14 and 16) and the play mark (13) give way to it.
// Afterwards only the play mark is brought back here; prepareCellForDisplay() decides about the
// length.
void MCChatVideoCellPresenter::updateProgressBar(bool show) {
    QWidget* frame = viewWithTag(container(), 10);
    QWidget* panel = viewWithTag(frame, 20);
    auto* bar = qobject_cast<MCAnimatedProgressBar*>(viewWithTag(panel, 21));
    if (!frame || !panel || !bar) {
        return;
    }
    panel->setHidden(!show);
    if (show) {
        for (int tag : {14, 16, 13}) {
            if (QWidget* v = viewWithTag(frame, tag)) {
                v->hide();
            }
        }
    } else if (QWidget* play = viewWithTag(frame, 13)) {
        play->show();
    }
    if (!show) {
        bar->stopAnimation();
        return;
    }
    const int fw = frame->width();
    const int fh = frame->height();
    // The panel's middle is one right of and one above the frame's: a panel of 100 in a frame of
    // 200 starts at 51.
    panel->move(int(std::round(fw / 2.0 + 1)) - panel->width() / 2,
                int(std::round(fh / 2.0 - 1)) - panel->height() / 2);
    showProgressPanel(panel, bar, true);
}

// ---- Shared file and location rows ----

double MCSharingChatCellPresenter::heightOfCellItem(RowItemData&, double) {
    // One height for all these rows, with or without the time label.
    return 106;
}

namespace {

using namespace SharingElement;

// The thumbnail takes taps and is not drawn dimmed.
constexpr SharingThumbnailState kClickable{true, false};

// Files and locations that leave: a location shows its address once the map is there.
SharingContent sendFileSimple(int t) {
    const unsigned located = (t == 14 || t == 16 || t == 17) ? LocationAddress : 0u;
    return {Time | StateImage | Thumbnail | located, Thumbnail, Thumbnail | StateImage, kClickable};
}

// Content type 27 has no percentage text yet.
SharingContent sendFileProgress(int t) {
    if (t == 27) {
        return {Time | StateImage | Progress | Thumbnail, Progress | Thumbnail, 0, kClickable};
    }
    return {Time | StateImage | Progress | ProgressLabel | Thumbnail | PlayButton,
            Progress | ProgressLabel | Thumbnail, 0, kClickable};
}

// A file that could not be sent is drawn dimmed.
SharingContent sendFileError(int t) {
    const unsigned located = t == 15 ? LocationAddress : 0u;
    return {Time | ErrorButton | Thumbnail | located, Thumbnail, Thumbnail, {true, true}};
}

SharingContent sendVideoSimple(int) {
    return {Time | StateImage | Thumbnail | PlayButton | ClipLength, Thumbnail, Thumbnail | StateImage,
            kClickable};
}

SharingContent sendVideoError(int) {
    return {Time | ErrorButton | Thumbnail | PlayButton | ClipLength, Thumbnail, Thumbnail, kClickable};
}

// Content type 43 also shows the file's size.
SharingContent receiveVideoSimple(int t) {
    const unsigned size = t == 43 ? FileSize : 0u;
    return {Time | Thumbnail | PlayButton | ClipLength | size, Thumbnail, Thumbnail | FileSize, kClickable};
}

// Content type 22 has no thumbnail yet; 33 no percentage text; 44 a playable thumbnail.
SharingContent receiveFileProgress(int t) {
    // Without a picture, as in type 22, there is nothing to open, so it is not clickable.
    const SharingThumbnailState thumbnail{t != 22, false};
    if (t == 33) {
        return {Time | Progress | Thumbnail, Progress | Thumbnail, 0, thumbnail};
    }
    if (t == 44) {
        return {Time | Progress | ProgressLabel | Thumbnail | PlayButton,
                Progress | ProgressLabel | Thumbnail, 0, thumbnail};
    }
    return {Time | Progress | ProgressLabel, Progress | ProgressLabel, 0, thumbnail};
}

// Content types 19, 23 and 24 have no thumbnail to show.
SharingContent receiveFileError(int t) {
    // Type 19 differs from 23 and 24 in one point: its last mask keeps the thumbnail bit.
    const unsigned thumbnail = (t == 19 || t == 23 || t == 24) ? 0u : Thumbnail;
    return {Time | ErrorButton | thumbnail, thumbnail, (t == 23 || t == 24) ? 0u : Thumbnail, {}};
}

} // namespace

namespace SharingRowKinds {
// Each kind pairs a mask of the elements it can have with the function that picks from them by
// content type. A bit that the function adds has to be in the mask too: the address of types 14,
// 16 and 17 is the reason for LocationAddress here.
const SharingRowKind SendFileSimple{5, Time | StateImage | Thumbnail | LocationAddress, &sendFileSimple};
const SharingRowKind SendFileProgress{
    6, Time | StateImage | Progress | ProgressLabel | Thumbnail | PlayButton, &sendFileProgress};
const SharingRowKind SendFileError{7, Time | ErrorButton | Thumbnail | LocationAddress, &sendFileError};
const SharingRowKind SendVideoSimple{8, Time | StateImage | Thumbnail | PlayButton | ClipLength,
                                     &sendVideoSimple};
const SharingRowKind SendVideoError{9, Time | ErrorButton | Thumbnail | PlayButton | ClipLength,
                                    &sendVideoError};
// Only loads its container.
const SharingRowKind ReceiveFileSpin{12, 0, nullptr};
const SharingRowKind ReceiveVideoSimple{12, Time | Thumbnail | PlayButton | FileSize | ClipLength,
                                        &receiveVideoSimple};
const SharingRowKind ReceiveFileProgress{13, Time | Progress | ProgressLabel | Thumbnail | PlayButton,
                                         &receiveFileProgress};
const SharingRowKind ReceiveFileError{14, Time | ErrorButton | Thumbnail, &receiveFileError};
} // namespace SharingRowKinds

// Rounds the corners of the labels once, when the container is loaded.
void MCSharingChatCellPresenter::containerViewDidLoad() {
    for (int tag : {25, 23, 19, 20}) {
        if (QWidget* v = viewWithTag(container(), tag)) {
            v->setStyleSheet(QStringLiteral("border-radius: 4px;"));
        }
    }
}

// Loads the container itself when the type before was 1, and otherwise keeps it. Unlike the timed
// rows it leaves the bubble's menu alone, except for types 500, 501 and 600, which get none.
void MCSharingChatCellPresenter::adjustCellForItem() {
    if (prevContentType_ == 1 && cell_) {
        QWidget* c = MCChatCellFactory::uiCache().loadNibOfType(getContainerNibType());
        if (c) {
            cell_->setContentContainer(c);
            // The bubble stays where the cell keeps it, behind the container.
            CustomImageView* bubble = cell_->bubbleImageView();
            bubble->setParent(c);
            bubble->lower();
            bubble->show();
            containerViewDidLoad();
        }
    }
    const int t = message_ ? message_->type() : 0;
    if (cell_ && (t == 600 || t == 500 || t == 501)) {
        cell_->bubbleImageView()->setMenuItems(0);
    }
}

// Places the views from the thumbnail outwards, then works out which elements changed and fills
// those. The same message is recognised by prevMessage_ here.
void MCSharingChatCellPresenter::prepareCellForDisplay() {
    if (!itemData_ || !message_ || !container()) {
        return;
    }
    unsigned old = currentMask_;
    unsigned dirty = 0;
    // Place the thumbnail on the message's side.
    if (QWidget* thumb = viewWithTag(container(), 11)) {
        // In a width of 320 a thumbnail of 90 stands at 218 for an outgoing message and at 12 for
        // an incoming one. All the other places follow from this x.
        const int x = message_->isOutgoing() ? int(contentWidth()) - thumb->width() - 12 : 12;
        thumb->move(x, 8);
        if (QWidget* ph = viewWithTag(container(), 17)) {
            ph->setGeometry(thumb->geometry());
        }
        // Texts stand beside the thumbnail toward the middle: at 218 - 162 = 56 outgoing, at 12 +
        // 90 + 12 = 114 incoming.
        const int textX = message_->isOutgoing() ? x - 162 : x + thumb->width() + 12;
        for (int tag : {19, 20}) {
            if (QWidget* l = viewWithTag(container(), tag)) {
                l->move(textX, l->y());
            }
        }
        if (QWidget* bar = viewWithTag(container(), 15)) {
            bar->move(textX, bar->y());
        }
        if (QWidget* cancel = viewWithTag(container(), 16)) {
            // For outgoing rows this is the same x as the error button's: 56 + 126 equals 218 -
            // 36. No kind has both elements.
            cancel->move(textX + 126, 34);
        }
        if (QWidget* error = viewWithTag(container(), 13)) {
            error->move(message_->isOutgoing() ? x - 36 : x + thumb->width() + 8, 38);
        }
        if (QWidget* play = viewWithTag(container(), 18)) {
            play->move(thumb->x() + (thumb->width() - play->width()) / 2,
                       thumb->y() + (thumb->height() - play->height()) / 2);
        }
        for (int tag : {23, 25}) {
            if (QWidget* l = viewWithTag(container(), tag)) {
                // The name takes 16 from 50 down and the address the next 18 from 66, so they do
                // not overlap.
                l->setGeometry(thumb->x() + 6, tag == 25 ? thumb->y() + 50 : thumb->y() + 66,
                               thumb->width() - 12, tag == 25 ? 16 : 18);
            }
        }
    }
    if (prevMessage_ && prevMessage_ == message_) {
        const std::optional<unsigned> again =
            dirtyMaskForSameMessage(*this, currentMask_, SharingElement::Time);
        if (!again) {
            return;
        }
        dirty = *again;
    } else if (prevMessage_) {
        // A cell reused for another message has to load its picture; updateContent() skips that
        // while the flag is set.
        thumbnailImageSet_ = false;
        currentMask_ = elemsMaskForCurrentContent();
        dirty = currentMask_;
    } else {
        // The first message in this cell. The full mask as the old one makes absent elements count
        // as changed, so their setters hide them.
        allElemsMask_ = presenterAllElemsMask();
        old = allElemsMask_;
        currentMask_ = elemsMaskForCurrentContent();
        dirty = currentMask_;
        // Connected only in this branch, once per cell. Doing it for every message would report
        // one tap several times.
        if (allElemsMask_ & SharingElement::ErrorButton) {
            if (auto* error = qobject_cast<MCSpinAnimButton*>(viewWithTag(container(), 13))) {
                QObject::connect(error, &MCSpinAnimButton::clicked, error, [this] { errorButtonClicked(); });
            }
        }
        if (allElemsMask_ & SharingElement::Progress) {
            if (auto* cancel = qobject_cast<ImageButton*>(viewWithTag(container(), 16))) {
                QObject::connect(cancel, &ImageButton::clicked, cancel, [this] { cancelButtonClicked(); });
            }
        }
        if (QWidget* play = viewWithTag(container(), 18)) {
            // A tap on the play mark goes through to what lies under it.
            play->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    updateContent(old, dirty);
    placeBubble();
    // Elements the kind cannot show stay hidden.
    const auto hideUnless = [this](unsigned bit, std::initializer_list<int> tags) {
        if (!(allElemsMask_ & bit)) {
            for (int tag : tags) {
                if (QWidget* v = viewWithTag(container(), tag)) {
                    v->hide();
                }
            }
        }
    };
    hideUnless(SharingElement::ErrorButton, {13});
    hideUnless(SharingElement::Progress, {15, 16});
    hideUnless(SharingElement::ProgressLabel, {19});
    hideUnless(SharingElement::PlayButton, {18});
    hideUnless(SharingElement::FileSize, {20});
    hideUnless(SharingElement::ClipLength, {21, 22});
    hideUnless(SharingElement::LocationAddress, {23, 25});
    if (QWidget* error = viewWithTag(container(), 13)) {
        // updateContent() has no step for the error button, so its visibility is set here.
        error->setVisible(currentMask_ & SharingElement::ErrorButton);
    }
    if (message_ != prevMessage_) {
        // After all comparisons with the message drawn before.
        prevMessage_ = message_;
    }
}

// Looks up the reason the cell was adjusted for. A listed reason counts as done even if the row
// does not show the element, as there is nothing to redraw then; any other reason answers false
// and leads to the full path.
bool MCSharingChatCellPresenter::fastPrepareCellForDisplay() {
    // Updates that touch one element only, redrawn when the row shows it.
    struct FastUpdate {
        MCRowUpdateReason reason;
        unsigned element;
        void (MCSharingChatCellPresenter::*redraw)();
    };
    static constexpr FastUpdate kFastUpdates[] = {
        {MCRowUpdateReason::ThumbnailReady, SharingElement::Thumbnail,
         &MCSharingChatCellPresenter::setThumbnailImage},
        {MCRowUpdateReason::Progress, SharingElement::Progress, &MCSharingChatCellPresenter::setProgress},
        {MCRowUpdateReason::TimeChanged, SharingElement::Time, &MCSharingChatCellPresenter::setTime},
        {MCRowUpdateReason::RetryOfFailed, SharingElement::ErrorButton,
         &MCSharingChatCellPresenter::processSynchRetryFailure},
    };
    const MCRowUpdateReason reason =
        cell_ ? MCRowUpdateReason(cell_->adjustReason()) : MCRowUpdateReason::None;
    for (const FastUpdate& update : kFastUpdates) {
        if (update.reason == reason) {
            if (currentMask_ & update.element) {
                (this->*update.redraw)();
            }
            return true;
        }
    }
    return false;
}

// Runs the setter of each element that came, went or has new values. A setter reads currentMask_
// itself and hides what is no longer in it.
void MCSharingChatCellPresenter::updateContent(unsigned old, unsigned dirty) {
    const unsigned changed = (old ^ currentMask_) | dirty;
    if (changed == 0) {
        return;
    }
    if (changed & SharingElement::Time) {
        setTime();
    }
    if (changed & SharingElement::StateImage) {
        setStateImage();
    }
    // Taken before the thumbnail is set, because setThumbnailImage() draws it dimmed or not by
    // thumbnailCloudy_.
    const SharingThumbnailState state = thumbnailStateForCurrentContent();
    thumbnailClickable_ = state.clickable;
    thumbnailCloudy_ = state.cloudy;
    if (changed & (SharingElement::Thumbnail | SharingElement::PlayButton)) {
        if (currentMask_ & SharingElement::Thumbnail) {
            // A picture already shown for this message stays; a better one comes through the fast
            // path.
            if (!thumbnailImageSet_) {
                setThumbnailImage();
            }
        } else {
            setThumbnailPlaceholderImage();
        }
        if (changed & SharingElement::LocationAddress) {
            setLocationAddress();
        }
    }
    if (changed & (SharingElement::Progress | SharingElement::ProgressLabel)) {
        setProgress();
    }
    if (changed & SharingElement::FileSize) {
        setFileSize();
    }
    if (changed & SharingElement::ClipLength) {
        setClipLength();
    }
}

// Shows the message's picture, or the placeholder when there is none or it cannot be read.
void MCSharingChatCellPresenter::setThumbnailImage() {
    auto* data = dynamic_cast<MCSharingItemData*>(MCChatCellFactory::customDataForItemData(*itemData_));
    const QImage image = data ? data->prepareThumbnailImageOfMessage(*message_) : QImage();
    auto* thumb = qobject_cast<MCClippedThumbnailView*>(viewWithTag(container(), 11));
    if (image.isNull() || !thumb) {
        setThumbnailPlaceholderImage();
        return;
    }
    if (QWidget* ph = viewWithTag(container(), 17)) {
        ph->hide();
    }
    thumb->show();
    thumb->setIsRightImage(message_->isOutgoing());
    thumb->setIsDisabled(thumbnailCloudy_);
    thumb->setThumbnailImage(image);
    // Must be set before setLocationAddress() below, which shows the address only over a loaded
    // map.
    thumbnailImageSet_ = true;
    if (allElemsMask_ & SharingElement::PlayButton) {
        if (QWidget* play = viewWithTag(container(), 18)) {
            play->setVisible(currentMask_ & SharingElement::PlayButton);
        }
    }
    if (currentMask_ & SharingElement::LocationAddress) {
        setLocationAddress();
    }
}

// Picks the placeholder by message type. The thumbnail and the play mark are hidden, since there
// is nothing to play or open yet.
void MCSharingChatCellPresenter::setThumbnailPlaceholderImage() {
    if (QWidget* thumb = viewWithTag(container(), 11)) {
        thumb->hide();
    }
    QString name;
    switch (MCMsgType(message_->type())) {
    case MCMsgType::Photo:
        name = QStringLiteral("thumb-ph-photo.png");
        break;
    case MCMsgType::Video:
        name = QStringLiteral("thumb-ph-video.png");
        break;
    case MCMsgType::File:
        name = QStringLiteral("thumb-ph-file.png");
        break;
    case MCMsgType::Location:
        name = QStringLiteral("thumb-ph-location.png");
        break;
    default:
        break;
    }
    if (QWidget* ph = viewWithTag(container(), 17)) {
        // The name is also kept as a property, so it can be read from the widget.
        ph->setProperty("placeholder", name);
        ph->show();
        ph->setObjectName(name.isEmpty() ? QStringLiteral("placeholder") : name);
        if (auto* label = qobject_cast<QLabel*>(ph)) {
            label->setPixmap(QPixmap::fromImage(chatPicture(name, ph)));
        } else {
            ph->setStyleSheet(QString());
            ph->update();
        }
    }
    if (allElemsMask_ & SharingElement::PlayButton) {
        if (QWidget* play = viewWithTag(container(), 18)) {
            play->hide();
        }
    }
}

// Shows the transfer's state: 50 of 200 is 25 percent and sets the bar to 0.25. An amount or total
// of 0 counts as 0 percent, which also avoids dividing by zero. From 100 on the bar and the cancel
// button are hidden.
void MCSharingChatCellPresenter::setProgress() {
    const double amount = message_->amount();
    const double total = message_->total();
    const double percent = (amount != 0 && total != 0) ? amount * 100 / total : 0;
    auto* bar = qobject_cast<MCAnimatedProgressBar*>(viewWithTag(container(), 15));
    QWidget* cancel = viewWithTag(container(), 16);
    const bool done = percent >= 100;
    if (bar) {
        bar->setHidden(done);
        if (done) {
            bar->stopAnimation();
        } else {
            bar->startAnimation();
            bar->setProgressValue(percent / 100, true);
        }
    }
    if (cancel) {
        cancel->setHidden(done);
    }
    if (allElemsMask_ & SharingElement::ProgressLabel) {
        if (auto* label = qobject_cast<QLabel*>(viewWithTag(container(), 19))) {
            const bool show = currentMask_ & SharingElement::ProgressLabel;
            // True when the label's state differs from the wanted one, so it is touched only on a
            // change. The other labels use the same test.
            if (label->isHidden() == show) {
                label->setHidden(!show);
            }
            if (show) {
                label->setText(MCMessagePresentationUtils::progressLabelTextForAmount(message_->amount(),
                                                                                      message_->total()));
            }
        }
    }
}

void MCSharingChatCellPresenter::setFileSize() {
    auto* label = qobject_cast<QLabel*>(viewWithTag(container(), 20));
    if (!label) {
        return;
    }
    const bool show = currentMask_ & SharingElement::FileSize;
    if (label->isHidden() == show) {
        label->setHidden(!show);
    }
    if (show) {
        label->setText(MCMessagePresentationUtils::messageFileSizeString(*message_));
    }
}

// The text is empty when the row does not show the element or the length is unknown; both cases
// hide the label and its background.
void MCSharingChatCellPresenter::setClipLength() {
    QWidget* bg = viewWithTag(container(), 21);
    auto* label = qobject_cast<QLabel*>(viewWithTag(container(), 22));
    if (!bg || !label) {
        return;
    }
    const QString text = (currentMask_ & SharingElement::ClipLength)
                             ? MCMessagePresentationUtils::messageClipLengthString(*message_)
                             : QString();
    const bool hide = text.isEmpty();
    if (bg->isHidden() != hide) {
        bg->setHidden(hide);
        label->setHidden(hide);
    }
    if (!hide) {
        label->setText(text);
        label->adjustSize();
    }
}

// Needs the loaded map as well as the mask bit: over a placeholder the texts stay hidden.
void MCSharingChatCellPresenter::setLocationAddress() {
    auto* address = qobject_cast<QLabel*>(viewWithTag(container(), 23));
    auto* name = qobject_cast<QLabel*>(viewWithTag(container(), 25));
    if (!address || !name) {
        return;
    }
    const bool show = (currentMask_ & SharingElement::LocationAddress) && thumbnailImageSet_;
    if (address->isHidden() == show) {
        address->setHidden(!show);
        name->setHidden(!show);
    }
    if (show) {
        const MCAttachmentInfo info = MCAttachmentInfo::ofMessage(*message_);
        // Over the map there is room for one short line each: longer texts end in an ellipsis.
        const auto fitted = [](const QLabel* label, const QString& text) {
            // Shortened to 2 less than the label's width: 98 for a label of 100.
            return QFontMetrics(label->font())
                .elidedText(text, Qt::ElideRight, std::max(0, label->width() - 2));
        };
        platform::ui::StyledText::setPlainText(address, fitted(address, info.formattedAddress));
        platform::ui::StyledText::setPlainText(name, fitted(name, info.placeName));
        address->raise();
        name->raise();
    }
}

// Frames the thumbnail: one of 90 by 90 at (12, 8) gets a bubble of 95 by 94, at (10, 7) for an
// incoming message and one further left for an outgoing one.
void MCSharingChatCellPresenter::placeBubble() {
    QWidget* thumb = viewWithTag(container(), 11);
    if (!thumb || !cell_) {
        return;
    }
    const QRect r = thumb->geometry();
    CustomImageView* bubble = cell_->bubbleImageView();
    if (message_->isOutgoing()) {
        bubble->setGeometry(r.x() - 3, r.y() - 1, r.width() + 5, r.height() + 4);
        bubble->setIsRightImage(true);
    } else {
        bubble->setGeometry(r.x() - 2, r.y() - 1, r.width() + 5, r.height() + 4);
        bubble->setIsRightImage(false);
    }
}

// Asks the small targets only when the mask says the row has them. The address counts only without
// a play button. The thumbnail itself is left to hitTestBackground().
QWidget* MCSharingChatCellPresenter::hitTestContent(QPoint pos) {
    if (currentMask_ & SharingElement::Progress) {
        QWidget* cancel = viewWithTag(container(), 16);
        if (cancel && cancel->isVisible() && cancel->geometry().contains(pos)) {
            return cancel;
        }
    }
    if (currentMask_ & SharingElement::ErrorButton) {
        QWidget* error = viewWithTag(container(), 13);
        if (error && error->geometry().contains(pos)) {
            return error;
        }
    }
    if ((currentMask_ & SharingElement::LocationAddress) && !(currentMask_ & SharingElement::PlayButton)) {
        QWidget* address = viewWithTag(container(), 23);
        if (address && address->isVisible() && address->geometry().contains(pos)) {
            return address;
        }
    }
    return nullptr;
}

// The bubble surrounds the thumbnail, so it stands for a tap on it, and only if the content type
// lets the thumbnail be opened.
QWidget* MCSharingChatCellPresenter::hitTestBackground(QPoint pos) {
    CustomImageView* bubble = cell_ ? cell_->bubbleImageView() : nullptr;
    return thumbnailClickable_ && bubble && bubble->geometry().contains(pos) ? bubble : nullptr;
}

// Shows that a retry has failed at once: the mark spins, and nothing else in the row changes.
void MCSharingChatCellPresenter::processSynchRetryFailure() {
    if (auto* error = qobject_cast<MCSpinAnimButton*>(viewWithTag(container(), 13))) {
        error->showAnimatingSpinDuration(2);
    }
}

void MCSharingChatCellPresenter::cancelButtonClicked() {
    report(cell_, MCUIAction::CancelTransfer, message_, nullptr);
}

void MCSharingChatCellPresenter::errorButtonClicked() {
    // The button goes along so that the screen learns its place in the table; cancelling above
    // sends no place.
    report(cell_, MCUIAction::ErrorButton, message_, viewWithTag(container(), 13));
}

void MCSharingChatCellPresenter::playButtonClicked() {
    // Handled as a tap on the row itself, without an action of its own.
    report(cell_, MCUIAction::Tap, message_, nullptr);
}

void MCSharingChatCellPresenter::cleanupCell() {
    if (cell_) {
        cell_->setContentContainer(nullptr);
    }
    MCChatItemCellPresenter::cleanupCell();
}

// ---- Status posts ----

namespace {

double imageHeight(const QString& name) {
    return uikit::Artwork::pointSize(name).height();
}

// A label without a parent, made at the first call and kept to the end of the process, so heights
// can be measured without a cell. It has to have the font and text of the caption in the panel.
QLabel* measuringCaption() {
    static QLabel* label = [] {
        auto* l = new QLabel;
        l->setFont(pixelFont(12));
        l->setText(loc(QStringLiteral("_micropost_label_text")));
        l->adjustSize();
        return l;
    }();
    return label;
}

} // namespace

// The height around the text: an icon of 20 gives 30 for an outgoing post, one of 18 gives 44 for
// an incoming post, which has the row of buttons below.
double KVChatMicroPostCellPresenter::minPostContentHeight(bool outgoing) {
    return outgoing ? imageHeight(QStringLiteral("micropost_quote_icon.png")) + 10
                    : imageHeight(QStringLiteral("micropost_comment_sent.png")) + 26;
}

double KVChatMicroPostCellPresenter::micropostLabelRequiredHeight() {
    return measuringCaption()->height();
}

// Adds the text and, for incoming posts, the caption with a gap of 10 to the least height and the
// insets. Both the row's height and the panel in prepareCellForDisplay() come from here, so they
// agree.
double KVChatMicroPostCellPresenter::fullPostHeightForItemData(RowItemData& row) {
    const bool out = row.isOutgoing();
    double h = minPostContentHeight(out) + preparedTextHeight(row, styledTextMaxWidth(), 16);
    if (!out) {
        h += micropostLabelRequiredHeight() + 10;
    }
    return h + contentInsets().top + contentInsets().bottom;
}

double KVChatMicroPostCellPresenter::heightOfCellItem(RowItemData& row, double) {
    double h = fullPostHeightForItemData(row);
    if (MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        h += requiredHeightForTimeLabel();
    }
    // The 3 is the distance at which the panel is placed below the content's top.
    return h + 3 + 0;
}

// A post without comments shows the invitation to answer in place of a number.
QString KVChatMicroPostCellPresenter::commentsButtonTitlte() const {
    const int n = message_ && message_->row().micropost ? message_->row().micropost->commentsCount : 0;
    return n >= 1 ? QString::number(n) : loc(QStringLiteral("_micropost_answer_to_comment"));
}

QString KVChatMicroPostCellPresenter::commentsButtonImage() const {
    const bool mine = message_ && message_->row().micropost && message_->row().micropost->isCommented;
    return mine ? QStringLiteral("micropost_comment_sent.png") : QStringLiteral("micropost_comment_none.png");
}

QString KVChatMicroPostCellPresenter::likesButtonTitle() const {
    return QString::number(message_ && message_->row().micropost ? message_->row().micropost->likesCount : 0);
}

QString KVChatMicroPostCellPresenter::likesButtonImage() const {
    const bool liked = message_ && message_->row().micropost && message_->row().micropost->isLiked;
    return liked ? QStringLiteral("micropost_liked.png") : QStringLiteral("micropost_unliked.png");
}

// The post being answered, as sender and text. Empty when the message carries no post data.
QString KVChatMicroPostCellPresenter::quoteButtonTitle() const {
    if (!message_ || !message_->row().micropost) {
        return {};
    }
    const KVMicropostMessage& post = *message_->row().micropost;
    return QStringLiteral("%1: %2").arg(post.replyPostSenderNickName, post.replyPostText);
}

// The text's room comes from the panel, not from the cell, so the width given is only noted for
// the check of the next layout.
QSizeF KVChatMicroPostCellPresenter::styledTextSizeForContentWidth(double width) {
    MCTextIMRowItemCustomData* data = customData();
    if (!data || !message_) {
        return {0, 0};
    }
    data->prepareStyledTextOfMessage(*message_, styledTextMaxWidth(), 16, itemData_->contentDataDirty);
    itemData_->contentDataDirty = false;
    prevContentWidth_ = width;
    return data->styledTextSize();
}

QPointF KVChatMicroPostCellPresenter::styledTextOrigin() const {
    const QPoint o = cell_->bubbleImageView()->pos();
    return {o.x() + 17.0, o.y() + 16.0};
}

// Runs once per loaded container, which is why the buttons are connected here and not in the
// layout. The panel's size is a first one; prepareCellForDisplay() sets the final height.
void KVChatMicroPostCellPresenter::containerViewDidLoad() {
    QWidget* panel = viewWithTag(container(), 9);
    if (!panel) {
        return;
    }
    panel->resize(int(kPanelWidth),
                  int(16 + minPostContentHeight(itemData_ && itemData_->isOutgoing()) + 15));
    if (QWidget* bg = viewWithTag(panel, 11)) {
        bg->setGeometry(panel->rect());
        bg->setAutoFillBackground(true);
        bg->setStyleSheet(
            QStringLiteral("background: #F4F7FA; border: 1px solid #C9D3DE; border-radius: 8px;"));
    }
    if (auto* answer = qobject_cast<QPushButton*>(viewWithTag(panel, 15))) {
        QObject::connect(answer, &QPushButton::clicked, answer, [this] { onAnswerButtonClicked(); });
    }
    if (auto* web = qobject_cast<ImageButton*>(viewWithTag(panel, 17))) {
        QObject::connect(web, &ImageButton::clicked, web, [this] { onZelvoButtonClicked(); });
    }
    if (QWidget* caption = viewWithTag(panel, 10)) {
        // Hidden until layoutMicropostLabel() decides by the row's direction.
        caption->hide();
    }
    layoutQuote();
    layoutPostMenu();
}

// Only outgoing posts quote the one they answer; incoming ones have the caption at the same place.
void KVChatMicroPostCellPresenter::layoutQuote() {
    QWidget* panel = viewWithTag(container(), 9);
    auto* quote = qobject_cast<QPushButton*>(viewWithTag(panel, 16));
    if (!quote || !itemData_) {
        return;
    }
    if (!itemData_->isOutgoing()) {
        quote->hide();
        return;
    }
    // The title is the post this row answers: set for every row, so a reused cell never quotes the
    // post of the row it showed before.
    const QSize icon = uikit::Artwork::pointSize(QStringLiteral("micropost_quote_icon.png"));
    quote->setIcon(QIcon(QPixmap::fromImage(chatPicture(QStringLiteral("micropost_quote_icon.png"), quote))));
    quote->setIconSize(icon);
    quote->setFont(pixelFont(12, true));
    const int maxWidth = int(kPanelWidth - 34);
    // The quote has the height of one line: a longer one ends in an ellipsis within the panel, past the
    // icon and the button's own margins.
    const int margins = icon.width() + 5 + 12;
    const QString title =
        QFontMetrics(quote->font()).elidedText(quoteButtonTitle(), Qt::ElideRight, maxWidth - margins);
    quote->setText(title);
    quote->setToolTip(quoteButtonTitle());
    quote->setStyleSheet(QStringLiteral("text-align: left; color: #224C78; border: none;"));
    const int fitted = QFontMetrics(quote->font()).horizontalAdvance(title);
    // A short title keeps the button short: 80 plus 29 gives 109.
    quote->setGeometry(17, 16, std::min(fitted + margins, maxWidth), std::max(icon.height(), 16));
    quote->show();
}

// The counterpart of the quote, for incoming posts. Its height is the one counted in
// fullPostHeightForItemData().
void KVChatMicroPostCellPresenter::layoutMicropostLabel() {
    QWidget* panel = viewWithTag(container(), 9);
    auto* caption = qobject_cast<QLabel*>(viewWithTag(panel, 10));
    if (!caption || !itemData_) {
        return;
    }
    if (itemData_->isOutgoing()) {
        caption->hide();
        return;
    }
    caption->setText(loc(QStringLiteral("_micropost_label_text")));
    caption->adjustSize();
    caption->setGeometry(17, 16, std::min(caption->width(), int(kPanelWidth - 34)),
                         int(micropostLabelRequiredHeight()));
    caption->show();
    caption->raise();
}

// Buttons and line are for incoming posts only. They are placed from the panel's right and lower
// edges, so the panel needs its final size before this runs.
void KVChatMicroPostCellPresenter::layoutPostMenu() {
    QWidget* panel = viewWithTag(container(), 9);
    if (!panel || !itemData_) {
        return;
    }
    const bool incoming = !itemData_->isOutgoing();
    for (int tag : {17, 13, 15, 12}) {
        if (QWidget* v = viewWithTag(panel, tag)) {
            v->setVisible(incoming);
        }
    }
    if (!incoming) {
        return;
    }
    const int W = panel->width();
    const int H = panel->height();
    if (auto* web = qobject_cast<ImageButton*>(viewWithTag(panel, 17))) {
        web->move(W - 17 - web->width(), H - 15 - web->height());
    }
    const double hc = imageHeight(QStringLiteral("micropost_comment_sent.png"));
    if (auto* answer = qobject_cast<QPushButton*>(viewWithTag(panel, 15))) {
        const QString image = commentsButtonImage();
        const QSize icon = uikit::Artwork::pointSize(image);
        answer->setIcon(QIcon(QPixmap::fromImage(chatPicture(image, answer))));
        answer->setIconSize(icon);
        answer->setFont(pixelFont(12));
        answer->setText(commentsButtonTitlte());
        answer->setStyleSheet(QStringLiteral("text-align: left; color: #3B6FA2; border: none;"));
        const int fitted = QFontMetrics(answer->font()).horizontalAdvance(answer->text());
        // Sized to fit: the title, the icon beside it and the button's own margins.
        answer->setGeometry(17, int(H - 15 - hc), fitted + icon.width() + 16, int(hc));
    }
    if (QWidget* line = viewWithTag(panel, 12)) {
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, QColor(0xC9, 0xD3, 0xDE));
        line->setPalette(pal);
        line->setGeometry(17, int(H - hc - 15 - 10), W - 34, 1);
        line->raise();
    }
}

// Lays out the whole post: panel, quote or caption, text, then buttons. The panel gets its height
// first, since the buttons hang from its lower edge and the bubble copies its geometry.
void KVChatMicroPostCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    QWidget* panel = viewWithTag(container(), 9);
    if (!panel || !itemData_ || !message_) {
        return;
    }
    CustomImageView* bubble = cell_->bubbleImageView();
    bubble->setBubbleImageType(100);
    bubble->show();
    const double full = fullPostHeightForItemData(*itemData_);
    // At the right edge less 8 for outgoing posts, but not beyond the left edge of a narrow cell.
    const int x = itemData_->isOutgoing() ? std::max(0, int(container()->width() - kPanelWidth - 8)) : 8;
    panel->setGeometry(x, int(currentContentOrigin().y() + 3), int(kPanelWidth), int(full));
    bubble->setGeometry(panel->geometry());
    // The layout pass runs whenever the row or its content changed (a reused cell always lays out).
    const bool skip = isSameItem() && contentWidth() == prevContentWidth_ && isSameContentType() &&
                      !itemData_->contentUIDirty;
    const bool dirty = itemData_->contentUIDirty;
    auto* text = qobject_cast<ChatMsgView*>(viewWithTag(panel, ChatMsgView::kTag));
    if (!skip) {
        layoutQuote();
        layoutMicropostLabel();
        // Shown or hidden as the row asks, whether or not the cell itself is on screen yet.
        QWidget* top = nullptr;
        if (auto* quote = viewWithTag(panel, 16); quote && !quote->isHidden()) {
            top = quote;
        } else if (auto* caption = viewWithTag(panel, 10); caption && !caption->isHidden()) {
            top = caption;
        }
        // The text starts 10 below the quote or the caption: with one at 16 that is 15 high, at
        // 41. Without either it takes their place.
        const QPointF origin = top ? QPointF(top->x(), top->y() + top->height() + 10) : QPointF(17, 16);
        const QSizeF size = styledTextSizeForContentWidth(contentWidth());
        if (text) {
            setFrame(text, QRectF(origin, size));
        }
        if (QWidget* bg = viewWithTag(panel, 11)) {
            bg->setGeometry(panel->rect());
            bg->lower();
        }
        layoutPostMenu();
    }
    // Outside the layout block, so a document built again by a height measurement reaches the view
    // even when the layout is skipped.
    if (text && (!isSameItem() || dirty || text->styledText() != customData()->styledText())) {
        text->setStyledText(customData()->styledText());
    }
    if (text) {
        text->raise();
        text->update();
    }
    prevContentWidth_ = contentWidth();
    cacheCurrentItem();
}

// The buttons are children of the panel, so the position is moved into it first: (50, 120) with
// the panel at (8, 20) becomes (42, 100). Anything else falls through to the error mark, avatar
// and bubble.
QWidget* KVChatMicroPostCellPresenter::hitTestContent(QPoint pos) {
    QWidget* panel = viewWithTag(container(), 9);
    if (panel) {
        const QPoint p = pos - panel->pos();
        QWidget* answer = viewWithTag(panel, 15);
        if (answer && answer->isVisible() && answer->geometry().contains(p)) {
            return answer;
        }
        QWidget* web = viewWithTag(panel, 17);
        if (web && web->isVisible() && web->geometry().contains(p)) {
            return web;
        }
    }
    return MCTextIMChatCellPresenter::hitTestContent(pos);
}

void KVChatMicroPostCellPresenter::reportButton(MCUIAction action, QWidget* button) {
    report(cell_, action, message_, button);
}

void KVChatMicroPostCellPresenter::onAnswerButtonClicked() {
    // The button is looked up again inside the panel so that the report carries its place.
    reportButton(MCUIAction::MicropostAnswer, viewWithTag(viewWithTag(container(), 9), 15));
}

void KVChatMicroPostCellPresenter::onZelvoButtonClicked() {
    reportButton(MCUIAction::MicropostWebPage, viewWithTag(viewWithTag(container(), 9), 17));
}

void KVChatMicroPostCellPresenter::cleanupCell() {
    MCTextIMChatCellPresenter::cleanupCell();
}
