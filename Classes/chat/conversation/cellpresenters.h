// The presenters that draw conversation rows inside the one table cell: the base with the presenter
// contract, the timed base of message rows (time label, avatar, nickname, error button), the text, SMS
// and date rows, photo rows, the service, authorization, wake-up, system and typing rows, the shared
// file and location rows, video rows and status posts, and the per-row data they keep (measured text,
// time text, thumbnail). A presenter lives with its cell while rows of its type pass through it.
// Main thread only.
#pragma once

#include "Classes/chat/conversation/mipresentation.h"

#include "Classes/chat/conversation/chatviews.h"

#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <memory>

#include "Classes/chat/conversation/mcmessagecollectiondata.h"

class MCChatConversationTableCell;
class CustomImageView;
class ChatMsgView;
class QLabel;
class QTextDocument;
class QWidget;
class MCClippedThumbnailView;
class MCSpinAnimButton;
class MCAnimatableImageView;
namespace uikit {
class MCAnimatedProgressBar;
}

// Edge insets of the phone's layout: top, left, bottom, right.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// ---- Per-row data ----

// The time text of a row, made once from its message (again with `reload`).
class MCRowTimeText {
public:
    QString prepare(const MCMsg& message, bool reload);
    QString text() const { return text_; }

private:
    QString text_;
    bool set_ = false;
};

// The measured text and the time text of a text, SMS or status post row.
class MCTextIMRowItemCustomData : public MCRowCustomData {
public:
    // A row shows at most this many characters of a text; a longer one ends in a link to the whole text
    // (what a screen shows at a glance, and laid out in a bounded time whatever a peer sends).
    static constexpr qsizetype kRowTextLimit = 2000;
    // Where a text's row part ends: the whole text when it is within the limit, else at the last space
    // or line break of the limit's final tenth, or at the limit, never inside a surrogate pair.
    static qsizetype rowTextEnd(const QString& text);
    static bool isCutInRow(const QString& text) { return text.size() > kRowTextLimit; }

    ~MCTextIMRowItemCustomData() override;
    // The XHTML that the row shows: the message's text made safe (escaped, emoticons, links), as much of
    // it as a row shows.
    virtual QString getPlainTextForMessage(const MCMsg& message) const;
    // Parses the text once (again with `reload`), wraps it at `maxWidth` and answers its height.
    double prepareStyledTextOfMessage(const MCMsg& message, double maxWidth, double fontSize, bool reload);
    QString prepareTimeStringOfMessage(const MCMsg& message, bool reload) {
        return time_.prepare(message, reload);
    }
    const std::shared_ptr<QTextDocument>& styledText() const { return styledText_; }
    QSizeF styledTextSize() const;
    QString timeString() const { return time_.text(); }

private:
    std::shared_ptr<QTextDocument> styledText_;
    MCRowTimeText time_;
};

// Service rows compose their text from the message's kind, direction and participants.
class ServiceTextIMRowCustomData : public MCTextIMRowItemCustomData {
public:
    QString getPlainTextForMessage(const MCMsg& message) const override;
    static QString composedText(const MCMsg& message);
    static QString nickNameForMsg(const MCMsg& message);
    static QString formatParticipantsNickNames(const QStringList& uids, const MCMsg& message);
    static QString formatStringForType(int type, int key);
};

// The time text and thumbnail of a photo, video, file or location row.
class MCSharingItemData : public MCRowCustomData {
public:
    QString prepareTimeStringOfMessage(const MCMsg& message, bool reload) {
        return time_.prepare(message, reload);
    }
    // The message's thumbnail, decoded from its file or taken from the chats' cache of recently shown
    // thumbnails. The row keeps no copy of its own: the view that shows it holds the one picture, and a
    // row scrolled back into sight after its picture has left the cache reads its file again.
    QImage prepareThumbnailImageOfMessage(const MCMsg& message);
    QString timeString() const { return time_.text(); }

private:
    MCRowTimeText time_;
};

class MCChatConversationPresenter;

// A simulated transfer progress for rows whose real progress is not reported (no message kind uses it
// today: the presentation utilities choose it for none).
class MCSharingItemDataWithPseudoProgress : public MCSharingItemData {
public:
    struct Progress {
        double current = 0;
        double step = 0;
        double max = 0;
    };
    ~MCSharingItemDataWithPseudoProgress() override;
    void runPseudoProgressForMessage(const MCMsgPtr& message, MCChatConversationPresenter* delegate);
    void stopPseudoProgressAndRememberIt() { stopPseudoProgressAndReset(false); }
    void stopPseudoProgressAndReset(bool reset);
    void onTick();
    bool pseudoProgressRunning() const { return timer_.isPending(); }
    double currentPseudoProgress() const { return progress_.current; }
    double maxPseudoProgress() const { return 0; }
    Progress& progress() { return progress_; }

private:
    MCChatConversationPresenter* delegate_ = nullptr;
    MCMsgPtr message_;
    platform::ScopedDelayedCall timer_;
    Progress progress_;
    QDateTime timerStartDate_;
    double startProgress_ = 0;
};

// ---- Base presenter ----

class MCChatItemCellPresenter {
public:
    explicit MCChatItemCellPresenter(MCChatConversationTableCell* cell);
    virtual ~MCChatItemCellPresenter();
    MCChatItemCellPresenter(const MCChatItemCellPresenter&) = delete;
    MCChatItemCellPresenter& operator=(const MCChatItemCellPresenter&) = delete;

    // First row of a new presenter: the current content type becomes 1 (nothing loaded yet).
    void initWithItemData(RowItemData* row, int contentType);
    void reinitWithItemData(RowItemData* row, int contentType);
    virtual void adjustCellForItem();
    void loadIfNeededContentContainer();
    virtual int getContainerNibType() const { return -1; }
    virtual void containerViewDidLoad() {}
    void adjustCellForDisplay();
    virtual void prepareCellForDisplay() {}
    virtual double topOffsetFromItemData(const RowItemData* row, bool onSameSide) const;
    double contentTopOffset() const;
    virtual QWidget* hitTestContent(QPoint pos);
    virtual QWidget* hitTestBackground(QPoint pos);
    virtual void updateMessageProgress() {}
    virtual void cleanupCell();
    virtual void releaseData() {}

    MCChatConversationTableCell* cell() const { return cell_; }
    RowItemData* itemData() const { return itemData_; }
    // The row is still one of the chat's rows (rows are rebuilt; a cell keeps its last one).
    bool hasLiveItemData() const { return itemData_ && !itemLifetime_.expired(); }
    // The message the presenter shows (kept, so actions still name it after its row went away).
    MCMsgPtr message() const { return message_; }
    int currentContentType() const { return currentContentType_; }
    QWidget* container() const;

    void cacheCurrentItem();
    bool isSameItem() const;
    bool isSameContentType() const { return prevContentType_ == currentContentType_; }
    bool isSameContentWidth() const;
    double contentWidth() const;

protected:
    MCChatConversationTableCell* cell_;
    RowItemData* itemData_ = nullptr;
    std::weak_ptr<void> itemLifetime_;
    MCMsgPtr message_;
    int currentContentType_ = 1;
    int prevContentType_ = 1;
    const void* prevItem_ = nullptr;
    MCMsgPtr prevItemKeep_;
    double prevContentWidth_ = -1;
};

// ---- Message rows ----

namespace CellElement {
inline constexpr unsigned Time = 1;
inline constexpr unsigned Avatar = 2;
inline constexpr unsigned NickName = 4;
inline constexpr unsigned ErrorButton = 16;
} // namespace CellElement

class MCChatTimedItemCellPresenter : public MCChatItemCellPresenter {
public:
    using MCChatItemCellPresenter::MCChatItemCellPresenter;
    ~MCChatTimedItemCellPresenter() override;

    static constexpr double kTimeLabelHeight = 16;
    static double requiredHeightForTimeLabel() { return kTimeLabelHeight; }
    static int menuItemsForItemData(const RowItemData& row);

    virtual unsigned presenterAllElemsMask() const { return CellElement::Time; }
    virtual unsigned elemsMaskForCurrentContent() const;
    virtual unsigned dirtyValuesMaskForSameMessageAndContent() const { return CellElement::NickName; }
    virtual unsigned dirtyValuesMaskForSameMessageAndNewContent() const { return CellElement::NickName; }
    virtual bool fastPrepareCellForDisplay() { return false; }
    // The bubble menu of the class's rows.
    virtual int menuItems() const;

    void adjustCellForItem() override;
    void prepareCellForDisplay() override;
    void layoutTimeLabel(bool show);
    void layoutNickName();
    void layoutAvatarImageView();
    void layoutErrorButton();
    QString timeString();
    QPointF currentContentOrigin() const;
    virtual double contentTopMarginFromTimeLabel() const { return 0; }
    virtual bool useAvatarOffsetInConference() const { return true; }
    double maxNickNameLabelWidth() const;
    QWidget* hitTestContent(QPoint pos) override;
    void errorButtonClicked();
    void avatarClicked();
    void cleanupCell() override;
    void releaseData() override;

    QLabel* timeLabel() const { return timeLabel_; }
    QLabel* nickNameLabel() const { return nickNameLabel_; }
    QWidget* avatarImageView() const { return avatar_; }
    // The pid of the conference participant who wrote the message (its account's pid of the
    // participant's uid, else of the message's contact uid); empty when there is none.
    static QString participantPid(const MCMsg& message);
    QWidget* errorButton() const { return errorButton_; }
    unsigned currentContentElemsMask() const { return currentMask_; }

protected:
    unsigned allElemsMask_ = 0;
    unsigned currentMask_ = 0;
    QPointer<QLabel> timeLabel_;
    QPointer<QLabel> nickNameLabel_;
    QPointer<QWidget> avatar_;
    QPointer<QWidget> errorButton_;
};

// A message row drawn in a bubble, with the time label above it and the error mark beside it: the text,
// photo and video rows. A tap anywhere on the bubble is a tap on the row.
class MCChatBubbleItemCellPresenter : public MCChatTimedItemCellPresenter {
public:
    using MCChatTimedItemCellPresenter::MCChatTimedItemCellPresenter;

    unsigned presenterAllElemsMask() const override { return CellElement::Time | CellElement::ErrorButton; }
    unsigned elemsMaskForCurrentContent() const override;
    unsigned dirtyValuesMaskForSameMessageAndNewContent() const override {
        return elemsMaskForCurrentContent();
    }
    QWidget* hitTestContent(QPoint pos) override;
    QWidget* hitTestBackground(QPoint pos) override { return hitTestContent(pos); }
};

class MCTextIMChatCellPresenter : public MCChatBubbleItemCellPresenter {
public:
    using MCChatBubbleItemCellPresenter::MCChatBubbleItemCellPresenter;

    // The class-level values of a row, by presenter type (the row's own type decides).
    static double textFontSizeFor(const RowItemData& row);
    static double heightOfCellItem(RowItemData& row, double contentWidth);
    static EdgeInsets edgeInsetsForContentOfRow(const RowItemData& row);
    static int menuItemsForItemData(const RowItemData& row);

    virtual int bubbleImageType() const { return 100; }
    virtual EdgeInsets edgeInsetsForContent() const { return {}; }
    virtual double textFontSize() const { return 16; }
    EdgeInsets getInsetsForContentBubble() const { return {0, 3, 0, 3}; }
    int menuItems() const override;
    int getContainerNibType() const override { return 2; }

    virtual QSizeF styledTextSizeForContentWidth(double width);
    virtual double realContentWidth(double width) const { return width; }
    virtual QPointF styledTextOrigin() const;
    virtual QSizeF bubbleSizeForStyledTextSize(QSizeF size) const;
    void prepareCellForDisplay() override;
    ChatMsgView* textView() const;

protected:
    MCTextIMRowItemCustomData* customData() const;
};

class MCSimpleTextIMChatCellPresenter : public MCTextIMChatCellPresenter {
public:
    using MCTextIMChatCellPresenter::MCTextIMChatCellPresenter;
    int bubbleImageType() const override;
    EdgeInsets edgeInsetsForContent() const override { return {6, 16, 6, 12}; }
};

class MCSentTextIMWithStateIconChatCellPresenter : public MCTextIMChatCellPresenter {
public:
    using MCTextIMChatCellPresenter::MCTextIMChatCellPresenter;
    int bubbleImageType() const override;
    EdgeInsets edgeInsetsForContent() const override { return {6, 12, 6, 16}; }
};

class MCErrorTextIMChatCellPresenter : public MCTextIMChatCellPresenter {
public:
    using MCTextIMChatCellPresenter::MCTextIMChatCellPresenter;
    int bubbleImageType() const override { return 109; }
    EdgeInsets edgeInsetsForContent() const override { return {6, 12, 6, 16}; }
};

class MCIncomingSmsChatCellPresenter : public MCSimpleTextIMChatCellPresenter {
public:
    using MCSimpleTextIMChatCellPresenter::MCSimpleTextIMChatCellPresenter;
    int bubbleImageType() const override;
};

class MCOutgoingSMSChatCellPresenter : public MCSentTextIMWithStateIconChatCellPresenter {
public:
    using MCSentTextIMWithStateIconChatCellPresenter::MCSentTextIMWithStateIconChatCellPresenter;
    int bubbleImageType() const override;
};

class MCDateChatCellPresenter : public MCChatItemCellPresenter {
public:
    using MCChatItemCellPresenter::MCChatItemCellPresenter;
    static double heightOfCellItem(RowItemData& row, double contentWidth);
    // The month's name in the interface's language and the day of the month.
    static void setDate(const QDateTime& date, QLabel* dayLabel, QLabel* monthLabel);
    int getContainerNibType() const override { return 1; }
    void adjustCellForItem() override;
    void prepareCellForDisplay() override;
    void cleanupCell() override;
};

// ---- Service rows ----

class MCChatServiceMessagePresenter : public MCTextIMChatCellPresenter {
public:
    using MCTextIMChatCellPresenter::MCTextIMChatCellPresenter;
    static constexpr double kMinBubbleHeight = 30;
    static double heightOfCellItem(RowItemData& row, double contentWidth);
    static QString iconImageNameForMessage(const MCMsg& message);

    virtual bool hasIcon() const { return true; }
    double iconPlaceholderWidth() const { return hasIcon() ? 22 : 0; }
    double textFontSize() const override { return 13; }
    EdgeInsets edgeInsetsForContent() const override { return {4, 14, 6, 12}; }
    int bubbleImageType() const override;
    double realContentWidth(double width) const override;
    QPointF styledTextOrigin() const override;
    QSizeF bubbleSizeForStyledTextSize(QSizeF size) const override;
    void adjustCellForItem() override;
    virtual void adjustImageView();
    void prepareCellForDisplay() override;
    virtual void prepareImageViewForDisplay();
    void cleanupCell() override;
    QLabel* iconImageView() const { return icon_; }

protected:
    QPointer<QLabel> icon_;
};

class MCChatWakeUpCellPresenter : public MCChatServiceMessagePresenter {
public:
    using MCChatServiceMessagePresenter::MCChatServiceMessagePresenter;
};

class MCChatAuthRequestCellPresenter : public MCChatServiceMessagePresenter {
public:
    using MCChatServiceMessagePresenter::MCChatServiceMessagePresenter;
    bool hasIcon() const override { return false; }
};

class MCChatSystemServiceMessageCellPresenter : public MCChatServiceMessagePresenter {
public:
    using MCChatServiceMessagePresenter::MCChatServiceMessagePresenter;
    bool hasIcon() const override { return false; }
    int bubbleImageType() const override;
    bool useAvatarOffsetInConference() const override { return false; }
};

class KVChatTypingCellPresenter : public MCChatServiceMessagePresenter {
public:
    using MCChatServiceMessagePresenter::MCChatServiceMessagePresenter;
    static double heightOfCellItem(RowItemData& row, double contentWidth);
    int bubbleImageType() const override;
    bool useAvatarOffsetInConference() const override { return false; }
    unsigned presenterAllElemsMask() const override { return 0; }
    unsigned elemsMaskForCurrentContent() const override { return 0; }
    unsigned dirtyValuesMaskForSameMessageAndContent() const override { return 0; }
    QSizeF bubbleSizeForStyledTextSize(QSizeF size) const override;
    void adjustCellForItem() override;
    void adjustImageView() override;
    void prepareImageViewForDisplay() override;
    void cleanupCell() override;
    MCAnimatableImageView* typingAnimation() const { return typing_; }

private:
    QPointer<MCAnimatableImageView> typing_;
};

// ---- Photo and video rows ----

// A photo or video row: a thumbnail frame on the message's side, with a progress panel over it while the
// file travels.
class MCChatMediaCellPresenter : public MCChatBubbleItemCellPresenter {
public:
    using MCChatBubbleItemCellPresenter::MCChatBubbleItemCellPresenter;
    int menuItems() const override { return 0; }

protected:
    // Moves the frame below the time label, to the message's side, `gap` away from the content's edges;
    // it may reach into the row's margin, never past the row.
    void placeFrame(QWidget* frame, const EdgeInsets& gap);
    // Fills the progress panel with the transfer's share and amounts and raises it.
    void showProgressPanel(QWidget* panel, uikit::MCAnimatedProgressBar* bar, bool animated);
};

class MCChatPhotoCellPresenter : public MCChatMediaCellPresenter {
public:
    using MCChatMediaCellPresenter::MCChatMediaCellPresenter;
    static double heightOfCellItem(RowItemData& row, double contentWidth);
    static EdgeInsets thumbnailGap() { return {18, 19.5, 18, 17}; }
    static EdgeInsets placeholderOutgoingGap() { return {-6, 0, 0, -2}; }
    static EdgeInsets placeholderIncomingGap() { return {-6, -4, 0, 0}; }

    int getContainerNibType() const override { return 16; }
    void prepareCellForDisplay() override;
    void updateMessageProgress() override;
    void updateThumbnailImageView();
    void updateProgressBar(bool show, bool animated);
};

class MCChatVideoCellPresenter : public MCChatMediaCellPresenter {
public:
    using MCChatMediaCellPresenter::MCChatMediaCellPresenter;
    static double heightOfCellItem(RowItemData& row, double contentWidth);
    static EdgeInsets thumbnailGap() { return {-1, 1, 0, 0}; }
    static EdgeInsets placeholderGap() { return {-6, -5, 0, -3}; }
    static EdgeInsets movieLengthGap() { return {3, 6, 2.5, 6}; }
    // The bubble's border and shadow take this much of the frame on each side.
    static constexpr double kThumbnailInset = 11;
    // Where the clip's picture of `image` points lies in a frame of `frame` points.
    static QRectF thumbnailFrame(QSizeF image, QSizeF frame);

    int getContainerNibType() const override { return 8; }
    void prepareCellForDisplay() override;
    void updateMessageProgress() override;
    void updateProgressBar(bool show);
};

// ---- Shared file and location rows ----

namespace SharingElement {
inline constexpr unsigned Time = 0x001;
inline constexpr unsigned StateImage = 0x002;
inline constexpr unsigned ErrorButton = 0x004;
inline constexpr unsigned Progress = 0x008;
inline constexpr unsigned ProgressLabel = 0x010;
inline constexpr unsigned Thumbnail = 0x020;
inline constexpr unsigned PlayButton = 0x040;
inline constexpr unsigned FileSize = 0x080;
inline constexpr unsigned ClipLength = 0x100;
inline constexpr unsigned LocationAddress = 0x200;
} // namespace SharingElement

// How a shared-file row's thumbnail answers taps and whether it is drawn dimmed.
struct SharingThumbnailState {
    bool clickable = false;
    bool cloudy = false;
};

// What a kind of shared-file row shows for one content type: its elements, the elements to refresh when
// the same message comes back with the same content type or with a new one, and its thumbnail.
struct SharingContent {
    unsigned elems = 0;
    unsigned dirtySame = 0;
    unsigned dirtyNew = 0;
    SharingThumbnailState thumbnail;
};

// A kind of shared-file or location row: its container, every element it can show, and what it shows for
// each content type (nothing without a function).
struct SharingRowKind {
    int nibType = -1;
    unsigned allElems = 0;
    SharingContent (*content)(int contentType) = nullptr;
};

// The kinds of shared-file and location rows.
namespace SharingRowKinds {
extern const SharingRowKind SendFileSimple;
extern const SharingRowKind SendFileProgress;
extern const SharingRowKind SendFileError;
extern const SharingRowKind SendVideoSimple;
extern const SharingRowKind SendVideoError;
extern const SharingRowKind ReceiveFileSpin;
extern const SharingRowKind ReceiveVideoSimple;
extern const SharingRowKind ReceiveFileProgress;
extern const SharingRowKind ReceiveFileError;
} // namespace SharingRowKinds

// A shared-file, video or location row of one kind: a thumbnail beside the name, size, progress and state
// elements that the kind shows for the message's content type.
class MCSharingChatCellPresenter : public MCChatItemCellPresenter {
public:
    MCSharingChatCellPresenter(MCChatConversationTableCell* cell, const SharingRowKind& kind)
        : MCChatItemCellPresenter(cell), kind_(kind) {}
    static double heightOfCellItem(RowItemData& row, double contentWidth);

    int getContainerNibType() const override { return kind_.nibType; }
    unsigned presenterAllElemsMask() const { return kind_.allElems; }
    unsigned elemsMaskForCurrentContent() const { return currentContent().elems; }
    unsigned dirtyValuesMaskForSameMessageAndContent() const { return currentContent().dirtySame; }
    unsigned dirtyValuesMaskForSameMessageAndNewContent() const { return currentContent().dirtyNew; }
    SharingThumbnailState thumbnailStateForCurrentContent() const { return currentContent().thumbnail; }

    void adjustCellForItem() override;
    void containerViewDidLoad() override;
    void prepareCellForDisplay() override;
    bool fastPrepareCellForDisplay();
    void updateContent(unsigned old, unsigned dirty);
    QWidget* hitTestContent(QPoint pos) override;
    QWidget* hitTestBackground(QPoint pos) override;
    void cleanupCell() override;
    void releaseData() override { prevMessage_.reset(); }

    void setTime() {}
    void setStateImage() {}
    void setThumbnailImage();
    void setThumbnailPlaceholderImage();
    void setProgress();
    void setFileSize();
    void setClipLength();
    void setLocationAddress();
    void placeBubble();
    void processSynchRetryFailure();
    void cancelButtonClicked();
    void errorButtonClicked();
    void playButtonClicked();

    unsigned currentContentElemsMask() const { return currentMask_; }
    bool thumbnailImageSet() const { return thumbnailImageSet_; }
    bool thumbnailClickable() const { return thumbnailClickable_; }

protected:
    SharingContent currentContent() const {
        return kind_.content ? kind_.content(currentContentType_) : SharingContent{};
    }

    const SharingRowKind& kind_;
    MCMsgPtr prevMessage_;
    unsigned allElemsMask_ = 0;
    unsigned currentMask_ = 0;
    bool thumbnailImageSet_ = false;
    bool thumbnailClickable_ = false;
    bool thumbnailCloudy_ = false;
};

// A kind that only loads its container; the factory never picks it.
class MCReceiveFileSimpleCellPresenter : public MCChatItemCellPresenter {
public:
    using MCChatItemCellPresenter::MCChatItemCellPresenter;
    int getContainerNibType() const override { return 11; }
    unsigned presenterAllElemsMask() const {
        return SharingElement::Time | SharingElement::Thumbnail | SharingElement::FileSize |
               SharingElement::LocationAddress;
    }
};

// ---- Status posts ----

class KVChatMicroPostCellPresenter : public MCTextIMChatCellPresenter {
public:
    using MCTextIMChatCellPresenter::MCTextIMChatCellPresenter;
    static constexpr double kPanelWidth = 250;
    static EdgeInsets contentInsets() { return {16, 17, 15, 17}; }
    static double styledTextMaxWidth() { return kPanelWidth - 17 - 17; }
    static double minPostContentHeight(bool outgoing);
    static double micropostLabelRequiredHeight();
    static double fullPostHeightForItemData(RowItemData& row);
    static double heightOfCellItem(RowItemData& row, double contentWidth);
    static int menuItemsForItemData(const RowItemData& row) {
        return MCTextIMChatCellPresenter::menuItemsForItemData(row);
    }

    int getContainerNibType() const override { return 17; }
    int bubbleImageType() const override { return 100; }
    EdgeInsets edgeInsetsForContent() const override { return contentInsets(); }
    double textFontSize() const override { return 16; }
    QSizeF styledTextSizeForContentWidth(double width) override;
    QPointF styledTextOrigin() const override;
    void containerViewDidLoad() override;
    void prepareCellForDisplay() override;
    QWidget* hitTestContent(QPoint pos) override;
    void cleanupCell() override;

    void layoutQuote();
    void layoutMicropostLabel();
    void layoutPostMenu();
    QString commentsButtonTitlte() const;
    QString commentsButtonImage() const;
    QString likesButtonTitle() const;
    QString likesButtonImage() const;
    QString quoteButtonTitle() const;
    void onAnswerButtonClicked();
    void onZelvoButtonClicked();

private:
    void reportButton(MCUIAction action, QWidget* button);
};
