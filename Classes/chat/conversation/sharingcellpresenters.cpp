/*
 * Draws the rows for files, photos, videos and locations, treating each row as a set of elements
 * held in a bit mask. A table of kinds and small functions turns a content type into the elements
 * to show and the state of the thumbnail. prepareCellForDisplay() places the widgets, compares the
 * previous mask with the current one and lets updateContent() call the setters of the elements
 * that changed. Updates that concern a single element take the shorter way through
 * fastPrepareCellForDisplay(). Widgets are found by tag in the loaded container, so the tags used
 * here must match those set there. Taps come back through the hit tests and button handlers, and
 * are reported as actions.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/chat/conversation/cellpresenterhelpers.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/ui/styledtext.h"

#include <QFontMetrics>
#include <QLabel>
#include <cmath>
#include <optional>

using chatcells::dirtyMaskForSameMessage;
using chatcells::report;
using uikit::MCAnimatedProgressBar;

// ---- Shared file and location rows ----

double MCSharingChatCellPresenter::heightOfCellItem(RowItemData&, double) {
    // The same for each such row, whatever its content or width, so rows need no measuring.
    return 106;
}

namespace {

using namespace SharingElement;

constexpr SharingThumbnailState kClickable{true, false};

// Files and locations that leave: a location shows its address once the map is there.
SharingContent sendFileSimple(int t) {
    // Type 14, for example, shows its time, state image, thumbnail and address, whereas a type
    // outside these three lacks the address.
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

// The content type makes no difference here: each video row of this kind shows the same elements.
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
    // Type 22 alone ignores taps. Types other than 33 and 44 leave the Thumbnail bit out, so
    // updateContent() draws the placeholder for them.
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
    const unsigned thumbnail = (t == 19 || t == 23 || t == 24) ? 0u : Thumbnail;
    // The empty state at the end means neither clickable nor dimmed, so hitTestBackground() finds
    // nothing to tap in these rows.
    return {Time | ErrorButton | thumbnail, thumbnail, (t == 23 || t == 24) ? 0u : Thumbnail, {}};
}

} // namespace

namespace SharingRowKinds {
// The mask of each kind that has a function covers every element the function can return. Keep the
// two in step: an element missing from presenterAllElemsMask() gets no click handler and is hidden
// at the end of prepareCellForDisplay().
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

// The tags of the container are 11 for the thumbnail, 17 its placeholder, 18 the play button, 13
// the error mark, 15 the progress bar, 16 the cancel button, 19 the progress text, 20 the file
// size, 21 and 22 the clip length with its background, 23 the address and 25 the place name. A
// container need not have them all, so each lookup is tested for null.
void MCSharingChatCellPresenter::containerViewDidLoad() {
    for (int tag : {25, 23, 19, 20}) {
        if (QWidget* v = viewWithTag(container(), tag)) {
            v->setStyleSheet(QStringLiteral("border-radius: 4px;"));
        }
    }
}

// Loads a new container only while prevContentType_ is 1; otherwise the cell keeps the one it has.
// If loading fails, the cell is left as it was.
void MCSharingChatCellPresenter::adjustCellForItem() {
    if (prevContentType_ == 1 && cell_) {
        QWidget* c = MCChatCellFactory::uiCache().loadNibOfType(getContainerNibType());
        if (c) {
            cell_->setContentContainer(c);
            // The bubble stays where the cell keeps it, behind the container.
            CustomImageView* bubble = cell_->bubbleImageView();
            bubble->setParent(c);
            bubble->lower();
            // Giving a widget a new parent hides it, so it has to be shown again explicitly.
            bubble->show();
            containerViewDidLoad();
        }
    }
    const int t = message_ ? message_->type() : 0;
    // Rows of these three message types offer no entries in the bubble menu.
    if (cell_ && (t == 600 || t == 500 || t == 501)) {
        cell_->bubbleImageView()->setMenuItems(0);
    }
}

// Places the widgets, works out which elements are out of date, redraws those and puts the bubble
// around the thumbnail. It tells three cases apart by prevMessage_: the same message again,
// another message in a reused cell, and the first use, when the buttons are also connected.
void MCSharingChatCellPresenter::prepareCellForDisplay() {
    if (!itemData_ || !message_ || !container()) {
        return;
    }
    // Taken before currentMask_ changes below, since updateContent() compares the two to find
    // elements that came or went.
    unsigned old = currentMask_;
    unsigned dirty = 0;
    // Place the thumbnail on the message's side.
    if (QWidget* thumb = viewWithTag(container(), 11)) {
        // With a content width of 320 and a thumbnail 100 wide, an outgoing row has the thumbnail
        // at 208, its texts at 46 and both cancel button and error mark at 172; no kind shows
        // those two together. An incoming row has the thumbnail at 12, texts at 124, the error
        // mark at 120 and the cancel button at 250.
        const int x = message_->isOutgoing() ? int(contentWidth()) - thumb->width() - 12 : 12;
        thumb->move(x, 8);
        if (QWidget* ph = viewWithTag(container(), 17)) {
            ph->setGeometry(thumb->geometry());
        }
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
            cancel->move(textX + 126, 34);
        }
        if (QWidget* error = viewWithTag(container(), 13)) {
            error->move(message_->isOutgoing() ? x - 36 : x + thumb->width() + 8, 38);
        }
        if (QWidget* play = viewWithTag(container(), 18)) {
            play->move(thumb->x() + (thumb->width() - play->width()) / 2,
                       thumb->y() + (thumb->height() - play->height()) / 2);
        }
        // Two lines over the lower part of the map: the place name from 50 to 66 below the
        // thumbnail's top and the address from 66 to 84, each with a margin of 6 at the sides.
        for (int tag : {23, 25}) {
            if (QWidget* l = viewWithTag(container(), tag)) {
                l->setGeometry(thumb->x() + 6, tag == 25 ? thumb->y() + 50 : thumb->y() + 66,
                               thumb->width() - 12, tag == 25 ? 16 : 18);
            }
        }
    }
    if (prevMessage_ && prevMessage_ == message_) {
        const std::optional<unsigned> again =
            dirtyMaskForSameMessage(*this, currentMask_, SharingElement::Time);
        // No mask at all means that nothing needs redrawing, which differs from a mask of 0.
        if (!again) {
            return;
        }
        dirty = *again;
    } else if (prevMessage_) {
        // The picture still belongs to the previous message. Without clearing the flag,
        // updateContent() would take it as already set and leave it in the row.
        thumbnailImageSet_ = false;
        currentMask_ = elemsMaskForCurrentContent();
        dirty = currentMask_;
    } else {
        allElemsMask_ = presenterAllElemsMask();
        // Pretending that every possible element was shown before makes those the content lacks
        // count as changed, so their setters run and hide them.
        old = allElemsMask_;
        currentMask_ = elemsMaskForCurrentContent();
        dirty = currentMask_;
        if (allElemsMask_ & SharingElement::ErrorButton) {
            if (auto* error = qobject_cast<MCSpinAnimButton*>(viewWithTag(container(), 13))) {
                // Connected on first use only, as a second connection would report each click
                // twice. The button is the context object, so the connection ends when it is
                // destroyed.
                QObject::connect(error, &MCSpinAnimButton::clicked, error, [this] { errorButtonClicked(); });
            }
        }
        if (allElemsMask_ & SharingElement::Progress) {
            if (auto* cancel = qobject_cast<ImageButton*>(viewWithTag(container(), 16))) {
                QObject::connect(cancel, &ImageButton::clicked, cancel, [this] { cancelButtonClicked(); });
            }
        }
        if (QWidget* play = viewWithTag(container(), 18)) {
            // A tap on the play mark thus goes through to the bubble below and counts as a tap on
            // the row.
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
    // updateContent() looks only at elements in the old or the current mask, so whatever else the
    // container holds would otherwise stay as it was loaded.
    hideUnless(SharingElement::ErrorButton, {13});
    hideUnless(SharingElement::Progress, {15, 16});
    hideUnless(SharingElement::ProgressLabel, {19});
    hideUnless(SharingElement::PlayButton, {18});
    hideUnless(SharingElement::FileSize, {20});
    hideUnless(SharingElement::ClipLength, {21, 22});
    hideUnless(SharingElement::LocationAddress, {23, 25});
    if (QWidget* error = viewWithTag(container(), 13)) {
        // updateContent() has no setter for the error mark, so its visibility is settled here on
        // each full pass.
        error->setVisible(currentMask_ & SharingElement::ErrorButton);
    }
    if (message_ != prevMessage_) {
        prevMessage_ = message_;
    }
}

// Returns true when the reason is in the table, even if the row does not show that element and
// nothing was drawn: a progress update on a row without a progress bar is simply finished. False,
// as for StateChanged, means the row was not touched and needs the full pass.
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

void MCSharingChatCellPresenter::updateContent(unsigned old, unsigned dirty) {
    // An element is redrawn if it appeared, vanished or was marked dirty. If FileSize was shown
    // before and is not now, its bit is set by the XOR and setFileSize() runs in order to hide the
    // label.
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
    const SharingThumbnailState state = thumbnailStateForCurrentContent();
    // Set before the thumbnail is drawn, because setThumbnailImage() reads the dimmed state.
    thumbnailClickable_ = state.clickable;
    thumbnailCloudy_ = state.cloudy;
    if (changed & (SharingElement::Thumbnail | SharingElement::PlayButton)) {
        if (currentMask_ & SharingElement::Thumbnail) {
            // A picture already drawn for this message is not fetched again. A newer one comes in
            // through the ThumbnailReady update, which calls setThumbnailImage() directly.
            if (!thumbnailImageSet_) {
                setThumbnailImage();
            }
        } else {
            setThumbnailPlaceholderImage();
        }
        // Comes after the thumbnail, since the address stays hidden until thumbnailImageSet_ is
        // true.
        if (changed & SharingElement::LocationAddress) {
            setLocationAddress();
        }
    }
    // One setter serves both bits, as the bar, the cancel button and the percentage text depend on
    // the same two amounts.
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

// Shows the picture, or the placeholder when the row has no sharing data or the image cannot be
// had. In that case thumbnailImageSet_ is not set, so a row still waiting for its picture tries
// again on the next redraw of the thumbnail.
void MCSharingChatCellPresenter::setThumbnailImage() {
    auto* data = dynamic_cast<MCSharingItemData*>(MCChatCellFactory::customDataForItemData(*itemData_));
    const QImage image = data ? data->prepareThumbnailImageOfMessage(*message_) : QImage();
    auto* thumb = qobject_cast<MCClippedThumbnailView*>(viewWithTag(container(), 11));
    if (image.isNull() || !thumb) {
        setThumbnailPlaceholderImage();
        return;
    }
    // The placeholder occupies the same rectangle, so one of the two is hidden whenever the other
    // is shown.
    if (QWidget* ph = viewWithTag(container(), 17)) {
        ph->hide();
    }
    thumb->show();
    thumb->setIsRightImage(message_->isOutgoing());
    thumb->setIsDisabled(thumbnailCloudy_);
    thumb->setThumbnailImage(image);
    thumbnailImageSet_ = true;
    // The play mark is drawn over a real picture only; the placeholder hides it.
    if (allElemsMask_ & SharingElement::PlayButton) {
        if (QWidget* play = viewWithTag(container(), 18)) {
            play->setVisible(currentMask_ & SharingElement::PlayButton);
        }
    }
    // The flag was set just above, so the address can now appear over the map.
    if (currentMask_ & SharingElement::LocationAddress) {
        setLocationAddress();
    }
}

// A message type without a picture of its own gives an empty name, and the view is then simply
// called "placeholder". The name is also stored as a property and as the object name, so a change
// of message type updates all of these.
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

// Sets the bar, the cancel button and the text from the amounts in the message, so it can be
// called for each progress update.
void MCSharingChatCellPresenter::setProgress() {
    const double amount = message_->amount();
    const double total = message_->total();
    // With either value at 0 the progress is 0, which also avoids dividing by zero when the total
    // is not known yet. 512 of 2048 gives 25, which the bar receives as 0.25.
    const double percent = (amount != 0 && total != 0) ? amount * 100 / total : 0;
    auto* bar = qobject_cast<MCAnimatedProgressBar*>(viewWithTag(container(), 15));
    QWidget* cancel = viewWithTag(container(), 16);
    // At 100 or beyond, the bar is stopped and hidden, and so is the cancel button, as there is
    // nothing left to cancel.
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
            // The two values are equal exactly when the label is in the wrong state, so its
            // visibility is touched only when it has to change.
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

// Also runs when the size is no longer to be shown, and then just hides the label.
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

void MCSharingChatCellPresenter::setClipLength() {
    QWidget* bg = viewWithTag(container(), 21);
    auto* label = qobject_cast<QLabel*>(viewWithTag(container(), 22));
    if (!bg || !label) {
        return;
    }
    const QString text = (currentMask_ & SharingElement::ClipLength)
                             ? MCMessagePresentationUtils::messageClipLengthString(*message_)
                             : QString();
    // An empty text covers both cases, an element not wanted and a clip whose length is not known,
    // so no bare background is left on the thumbnail.
    const bool hide = text.isEmpty();
    // The background's state stands for both widgets, so they must always be shown and hidden
    // together.
    if (bg->isHidden() != hide) {
        bg->setHidden(hide);
        label->setHidden(hide);
    }
    if (!hide) {
        label->setText(text);
        // Lengths differ in width, so the label is fitted to its new text.
        label->adjustSize();
    }
}

void MCSharingChatCellPresenter::setLocationAddress() {
    auto* address = qobject_cast<QLabel*>(viewWithTag(container(), 23));
    auto* name = qobject_cast<QLabel*>(viewWithTag(container(), 25));
    if (!address || !name) {
        return;
    }
    // The two lines lie on the map picture and make no sense over a placeholder, so both the bit
    // and a drawn thumbnail are required.
    const bool show = (currentMask_ & SharingElement::LocationAddress) && thumbnailImageSet_;
    if (address->isHidden() == show) {
        address->setHidden(!show);
        name->setHidden(!show);
    }
    if (show) {
        const MCAttachmentInfo info = MCAttachmentInfo::ofMessage(*message_);
        // Over the map there is room for one short line each: longer texts end in an ellipsis.
        const auto fitted = [](const QLabel* label, const QString& text) {
            return QFontMetrics(label->font())
                .elidedText(text, Qt::ElideRight, std::max(0, label->width() - 2));
        };
        platform::ui::StyledText::setPlainText(address, fitted(address, info.formattedAddress));
        platform::ui::StyledText::setPlainText(name, fitted(name, info.placeName));
        // Brought to the front, as the thumbnail occupies the same area and could cover them.
        address->raise();
        name->raise();
    }
}

// Puts the bubble around the thumbnail as a frame, and so has to run after the thumbnail was
// placed. The side towards the middle of the row gets 3 and the outer side 2. An incoming
// thumbnail of 100 by 90 at (12, 8) gives a bubble of 105 by 94 at (10, 7).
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

// Finds the button or address under a point given in the container's coordinates, or null. The
// mask is tested first, so an element the content does not show cannot be hit.
QWidget* MCSharingChatCellPresenter::hitTestContent(QPoint pos) {
    if (currentMask_ & SharingElement::Progress) {
        QWidget* cancel = viewWithTag(container(), 16);
        // The button is hidden once the transfer reaches 100 percent while the Progress bit may
        // still be set, hence the extra test for visibility.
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

// The bubble takes taps for the whole thumbnail, the play mark included, but only when the content
// type is clickable.
QWidget* MCSharingChatCellPresenter::hitTestBackground(QPoint pos) {
    CustomImageView* bubble = cell_ ? cell_->bubbleImageView() : nullptr;
    return thumbnailClickable_ && bubble && bubble->geometry().contains(pos) ? bubble : nullptr;
}

// Spins the error mark for a message whose retry failed, as the row otherwise looks the same as
// before.
void MCSharingChatCellPresenter::processSynchRetryFailure() {
    if (auto* error = qobject_cast<MCSpinAnimButton*>(viewWithTag(container(), 13))) {
        error->showAnimatingSpinDuration(2);
    }
}

void MCSharingChatCellPresenter::cancelButtonClicked() {
    report(cell_, MCUIAction::CancelTransfer, message_, nullptr);
}

void MCSharingChatCellPresenter::errorButtonClicked() {
    // The button is passed along because the screen's handler takes the rectangle of the button
    // involved; cancelling and playing pass none.
    report(cell_, MCUIAction::ErrorButton, message_, viewWithTag(container(), 13));
}

void MCSharingChatCellPresenter::playButtonClicked() {
    report(cell_, MCUIAction::Tap, message_, nullptr);
}

// The container is taken out while cell_ is still at hand, before the base class does its own
// cleanup.
void MCSharingChatCellPresenter::cleanupCell() {
    if (cell_) {
        cell_->setContentContainer(nullptr);
    }
    MCChatItemCellPresenter::cleanupCell();
}
