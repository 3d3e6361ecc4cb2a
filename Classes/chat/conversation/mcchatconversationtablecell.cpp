/*
 * Draws one chat row as a reusable cell: the cell keeps the background, content area, check icon
 * and edit borders, and leaves the content to a presenter picked by the row's type.
 * adjustAfterGetForItem comes first, since it sets the edit look and geometry and binds the
 * presenter; adjustBeforeDisplayForItem and adjustForUpdate then have that presenter fit its
 * views. The last drawn edit state and the last laid-out width are shared between these steps and
 * resizeEvent, so that unchanged parts are skipped. Mouse events go to the bubble if they fall on
 * it, otherwise to the row's background as a tap.
 */
#include "Classes/chat/conversation/mcchatconversationtablecell.h"

#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/conversation/mcmessagecollectiondata.h"
#include "platform/ui/tableview.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {
// One flag for the whole process, without a lock, so guards belong on the UI thread.
bool g_animationsEnabled = true;
}

// The previous value is saved rather than assumed to be true, so guards can nest: an inner
// guard(false) inside an outer guard(false) restores false, and only the end of the outer one
// brings back true. Guards must therefore end in reverse order of creation, as stack objects do.
AnimationsEnabledGuard::AnimationsEnabledGuard(bool enabled) : saved_(g_animationsEnabled) {
    g_animationsEnabled = enabled;
}

AnimationsEnabledGuard::~AnimationsEnabledGuard() {
    g_animationsEnabled = saved_;
}

bool AnimationsEnabledGuard::areAnimationsEnabled() {
    return g_animationsEnabled;
}

MCChatConversationTableCell::MCChatConversationTableCell(QWidget* parent)
    : platform::ui::TableCell(platform::ui::CellStyle::Default, QString::fromLatin1(kReuseIdentifier),
                              parent) {
    setObjectName(QStringLiteral("conversationCell"));
    setSelectionStyle(platform::ui::SelectionStyle::None);
    setSeparatorVisible(false);
    setBackgroundColor(Qt::transparent);
    // The chat's background shows through every row; only a checked row is tinted.
    setAutoFillBackground(false);
    contentView()->setAutoFillBackground(false);
    // Siblings stack in creation order, so the tint made here lies beneath the content, and the
    // icon and borders made later lie above it. It must also exist before setBackgroundGrayed,
    // which uses it at once.
    backgroundSubview_ = new QWidget(contentView());
    backgroundSubview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setBackgroundGrayed(false);
    contentSubview_ = new QWidget(contentView());
    editCheckIcon_ = new QLabel(contentView());
    editCheckIcon_->setObjectName(QStringLiteral("editCheckIcon"));
    editCheckIcon_->hide();
    // Each border starts hidden; adjustAfterGetForItem shows it only in edit mode, and layoutAreas
    // gives it its one-pixel height.
    const auto border = [this] {
        auto* line = new QWidget(contentView());
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, QColor(0xC8, 0xC7, 0xCC));
        line->setPalette(pal);
        line->hide();
        return line;
    };
    topBorder_ = border();
    bottomBorder_ = border();
}

MCChatConversationTableCell::~MCChatConversationTableCell() {
    // The presenter is detached here, while the cell's child widgets still exist; they are
    // destroyed only later, by the QWidget base, after the members of this class.
    if (presenter_) {
        presenter_->cleanupCell();
        presenter_->releaseData();
        presenter_.reset();
    }
}

void MCChatConversationTableCell::assignCollectionPresenterDelegate(
    MIMessageCollectionPresenterDelegate* delegate, MIMessageCollectionPresenterContext* context,
    CustomImageViewDelegate* imageViewDelegate) {
    // The delegate is stored before bubbleImageView() is called, so a bubble created by that call
    // already gets the new one. The explicit setDelegate serves a bubble left from an earlier use
    // of the cell.
    delegate_ = delegate;
    context_ = context;
    imageViewDelegate_ = imageViewDelegate;
    bubbleImageView()->setDelegate(imageViewDelegate);
}

CustomImageView* MCChatConversationTableCell::bubbleImageView() {
    // Created on first use, so code that must not create a bubble, such as bubbleAt, reads the
    // pointer and checks it for null.
    if (!bubbleImageView_) {
        bubbleImageView_ = new CustomImageView(contentSubview_);
        bubbleImageView_->setDelegate(imageViewDelegate_);
    }
    return bubbleImageView_;
}

// Measures a row without needing a cell. A top margin of 8 adds 8 to the presenter's height, while
// a margin of -6 adds 0.
double MCChatConversationTableCell::rowHeightForItem(RowItemData& row, double contentWidth) {
    const int type = MCChatCellFactory::presenterTypeForItem(row);
    // Only spacing that moves a row's content down counts: a row pulled up into the row above would cut
    // off its own top (see MCChatItemCellPresenter::adjustCellForDisplay).
    return MCChatCellFactory::heightOfCellItem(type, row, contentWidth) +
           std::max(0.0, MCChatCellUICache::contentTopMarginForRowItemData(row));
}

void MCChatConversationTableCell::adjustAfterGetForItem(RowItemData* row, int rowIndex, RowNeighbourType top,
                                                        RowNeighbourType bottom) {
    AnimationsEnabledGuard guard(false);
    rowIndex_ = rowIndex;
    bubbleImageView()->setRowNumber(rowIndex);
    // Edit states are 0 for no edit mode, 1 for unchecked and 2 for checked. Only differences from
    // the last drawn state are applied: 0 to 2 shows the icon, tints the row and sets the checked
    // picture; 1 to 2 leaves the icon's visibility alone; 2 to 0 hides the icon and clears the
    // tint without loading a picture.
    const int e = int(row->editState);
    const int last = lastDrawEditState_;
    if (e != last) {
        if ((e == 0) != (last == 0)) {
            editCheckIcon_->setVisible(e != 0);
        }
        if ((e == 2) != (last == 2)) {
            setBackgroundGrayed(e == 2);
        }
        if (e != 0) {
            setEditIconChecked(e == 2);
        }
        lastDrawEditState_ = e;
    }
    // In edit mode the whole row takes the click, which checks it; its bubble and buttons take none.
    contentSubview_->setAttribute(Qt::WA_TransparentForMouseEvents, e != 0);
    // Each row in edit mode draws its own bottom line, so a top line is needed only where no row
    // lies above. The bottom line is dropped before a date row.
    const bool hideTop = e == 0 || top != RowNeighbourType::None;
    const bool hideBottom = e == 0 || bottom == RowNeighbourType::Date;
    if (topBorder_->isHidden() != hideTop) {
        topBorder_->setHidden(hideTop);
    }
    if (bottomBorder_->isHidden() != hideBottom) {
        bottomBorder_->setHidden(hideBottom);
    }
    layoutAreas();
    // The cell's own size counts: its content view follows it only once the resize has been delivered.
    const QRect bounds(QPoint(0, 0), contentRect().size());
    const int w = bounds.width();
    const int h = bounds.height();
    QRect content;
    // Edit mode and outgoing rows start after the check column; incoming messages start at 0 but
    // leave the same width free on the right; other incoming rows take the full width. With a
    // column of width c, a 320-wide row gives x = c, width 320 - c in the first case and x = 0,
    // width 320 - c in the second. resizeEvent repeats this choice and must stay in step with it.
    if (e != 0 || row->isOutgoing()) {
        content = QRect(kEditColumnWidth, 0, std::max(0, w - kEditColumnWidth), h);
    } else if (row->itemType() == RowItemType::Message) {
        content = QRect(0, 0, std::max(0, w - kEditColumnWidth), h);
    } else {
        content = QRect(0, 0, w, h);
    }
    if (content != contentSubview_->geometry()) {
        contentSubview_->setGeometry(content);
        backgroundSubview_->setGeometry(content);
    }
    contentRect_ = content;
    contentWidthLaidOut_ = w;
    // Comes after the geometry is set, because setContentContainer sizes a new container from
    // contentSubview_. This only binds the data; fitting the views is left to
    // adjustBeforeDisplayForItem.
    reinitPresenterIfNeeded(row);
}

void MCChatConversationTableCell::adjustBeforeDisplayForItem(RowItemData* row) {
    Q_UNUSED(row);
    AnimationsEnabledGuard guard(false);
    // The reason is held only while the presenter adjusts and goes back to 0 afterwards.
    adjustReason_ = 1;
    if (presenter_) {
        presenter_->adjustCellForDisplay();
    }
    adjustReason_ = 0;
}

void MCChatConversationTableCell::adjustForUpdate(MCRowUpdateReason reason, RowItemData* row) {
    AnimationsEnabledGuard guard(false);
    // Only these two reasons bind the row again, which may also replace the presenter. For other
    // reasons the row argument is not used and the presenter adjusts with the data it already
    // holds.
    if (reason == MCRowUpdateReason::AdjustBeforeDisplay || reason == MCRowUpdateReason::StateChanged) {
        reinitPresenterIfNeeded(row);
    }
    adjustReason_ = int(reason);
    if (presenter_) {
        presenter_->adjustCellForDisplay();
    }
    adjustReason_ = 0;
}

void MCChatConversationTableCell::reinitPresenterIfNeeded(RowItemData* row) {
    const int contentType = MCChatCellFactory::contentTypeOfItem(*row);
    const int type = MCChatCellFactory::presenterTypeForContentType(contentType);
    // A presenter of the same type is kept and given the new row, which spares rebuilding it when
    // a cell is reused. The null check matters because a failed creation leaves the type at 0 with
    // no presenter.
    if (type == currentPresenterType_ && presenter_) {
        presenter_->reinitWithItemData(row, contentType);
        return;
    }
    // The old presenter must clean up before the new one is created, as both work on this same
    // cell.
    if (presenter_) {
        presenter_->cleanupCell();
        presenter_->releaseData();
        presenter_.reset();
    }
    currentPresenterType_ = 0;
    // A row kind without a presenter (a message type the app does not know) is shown empty.
    presenter_ = MCChatCellFactory::createPresenter(type, this);
    if (presenter_) {
        currentPresenterType_ = type;
        presenter_->initWithItemData(row, contentType);
    }
}

void MCChatConversationTableCell::handleEditCheckedStateChanged(bool checked) {
    // Recording the state here keeps the next adjustAfterGetForItem from drawing the same change
    // again. Icon visibility, borders and geometry are not touched, so the row must already be
    // laid out for edit mode.
    lastDrawEditState_ = checked ? 2 : 1;
    contentSubview_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setBackgroundGrayed(checked);
    setEditIconChecked(checked);
}

void MCChatConversationTableCell::setBackgroundGrayed(bool grayed) {
    QPalette pal = backgroundSubview_->palette();
    pal.setColor(QPalette::Window, grayed ? QColor::fromRgbF(238 / 255.0, 236 / 255.0, 232 / 255.0, 0.7)
                                          : QColor(Qt::transparent));
    backgroundSubview_->setPalette(pal);
    backgroundSubview_->setAutoFillBackground(grayed);
    backgroundSubview_->setProperty("grayed", grayed);
}

void MCChatConversationTableCell::setEditIconChecked(bool checked) {
    const QImage image = chatPicture(
        checked ? QStringLiteral("message-selected.png") : QStringLiteral("message-not-selected.png"), this);
    editCheckIcon_->setPixmap(QPixmap::fromImage(image));
    // The label takes the picture's logical size, so a 44-pixel picture with a device ratio of 2
    // gives a 22-wide label. Since the size may change, layoutAreas then centres the icon again.
    editCheckIcon_->resize(image.deviceIndependentSize().toSize());
    editCheckIcon_->setProperty("checked", checked);
    layoutAreas();
}

void MCChatConversationTableCell::setContentContainer(QWidget* container) {
    // Setting the same container again must stop here: going on would delete the container in use
    // and connect its text a second time.
    if (container == contentContainer_) {
        return;
    }
    if (contentContainer_) {
        contentContainer_->hide();
        contentContainer_->setParent(nullptr);
        // Deletion is deferred, so a container can be replaced even while one of its own widgets
        // is still handling an event.
        contentContainer_->deleteLater();
    }
    contentContainer_ = container;
    if (container) {
        container->setParent(contentSubview_);
        container->setGeometry(QRect(QPoint(0, 0), contentSubview_->size()));
        // Qt hides a widget when its parent changes, so it has to be shown explicitly.
        container->show();
        // The end of a text shown in part opens the whole text, as a tap on the row does.
        if (auto* text = qobject_cast<ChatMsgView*>(viewWithTag(container, ChatMsgView::kTag))) {
            connect(text, &ChatMsgView::wholeTextTapped, this, [this] {
                if (delegate_ && presenter_ && !inEdit()) {
                    delegate_->handleUIAction(MCUIAction::Tap, presenter_->message(), QRect());
                }
            });
        }
    }
}

void MCChatConversationTableCell::handleTapOnBackground(QPoint posInCell) {
    // A visible text view gets the tap first, in its own coordinates, and decides what it means.
    // Without one the tap is reported for the whole message, with an empty rectangle.
    if (auto* text = qobject_cast<ChatMsgView*>(viewWithTag(contentContainer_, ChatMsgView::kTag))) {
        if (text->isVisible()) {
            text->singleTapRecognized(text->mapFrom(this, posInCell));
            return;
        }
    }
    if (delegate_ && presenter_) {
        delegate_->handleUIAction(MCUIAction::Tap, presenter_->message(), QRect());
    }
}

QWidget* MCChatConversationTableCell::hitTest(QPoint posInCell) {
    // In edit mode the cell itself is the target everywhere. Otherwise the presenter's content is
    // asked before its background, and null means that nothing was hit.
    if (inEdit()) {
        return this;
    }
    if (!presenter_ || !contentContainer_) {
        return nullptr;
    }
    const QPoint p = contentContainer_->mapFrom(this, posInCell);
    if (QWidget* hit = presenter_->hitTestContent(p)) {
        return hit;
    }
    return presenter_->hitTestBackground(p);
}

void MCChatConversationTableCell::layoutAreas() {
    const QRect bounds(QPoint(0, 0), contentRect().size());
    const QSize icon = editCheckIcon_->size();
    editCheckIcon_->move((kEditColumnWidth - icon.width()) / 2, (bounds.height() - icon.height()) / 2);
    topBorder_->setGeometry(0, 0, bounds.width(), 1);
    bottomBorder_->setGeometry(0, bounds.height() - 1, bounds.width(), 1);
}

void MCChatConversationTableCell::layoutContent() {
    layoutAreas();
}

void MCChatConversationTableCell::resizeEvent(QResizeEvent* event) {
    platform::ui::TableCell::resizeEvent(event);
    layoutAreas();
    // A row given another width than it was laid out for lays itself out again.
    const QSize content = contentRect().size();
    // The live-data check comes before itemData() is used, since the presenter does not own up to
    // a row that is gone. A change of height alone moves just the icon and borders here.
    if (presenter_ && presenter_->hasLiveItemData() && content.width() != contentWidthLaidOut_) {
        RowItemData* row = presenter_->itemData();
        QRect area = contentSubview_->geometry();
        const bool wide =
            lastDrawEditState_ == 0 && !row->isOutgoing() && row->itemType() != RowItemType::Message;
        const int left = area.x();
        area.setWidth(std::max(0, wide ? content.width() : content.width() - kEditColumnWidth));
        area.moveLeft(left);
        area.setHeight(content.height());
        contentSubview_->setGeometry(area);
        backgroundSubview_->setGeometry(area);
        // The width is recorded before the presenter adjusts, so a nested resize to the same width
        // does not start another layout.
        contentWidthLaidOut_ = content.width();
        AnimationsEnabledGuard guard(false);
        presenter_->adjustCellForDisplay();
    }
}

CustomImageView* MCChatConversationTableCell::bubbleAt(QPoint posInCell) const {
    if (!bubbleImageView_ || !bubbleImageView_->isVisible() || inEdit()) {
        return nullptr;
    }
    return bubbleImageView_->rect().contains(bubbleImageView_->mapFrom(this, posInCell)) ? bubbleImageView_
                                                                                         : nullptr;
}

// Clicks that reach the cell fell on no control: over the bubble (its text, say) they are the bubble's,
// elsewhere they are a click on the row's background.
void MCChatConversationTableCell::mousePressEvent(QMouseEvent* event) {
    pressed_ = false;
    pressedBubble_ = nullptr;
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPos_ = event->pos();
        if (CustomImageView* bubble = bubbleAt(event->pos())) {
            pressedBubble_ = bubble;
            bubble->handlePress(bubble->mapFrom(this, event->pos()), event->globalPosition().toPoint());
        }
    }
    platform::ui::TableCell::mousePressEvent(event);
}

void MCChatConversationTableCell::mouseReleaseEvent(QMouseEvent* event) {
    // A tap allows less than 8 pixels of movement, counted as |dx| + |dy|: a move of (3, 4) is 7
    // and still a tap, (4, 4) is 8 and is not.
    const bool tap =
        pressed_ && event->button() == Qt::LeftButton && (event->pos() - pressPos_).manhattanLength() < 8;
    pressed_ = false;
    if (pressedBubble_) {
        CustomImageView* bubble = pressedBubble_;
        // Cleared before the bubble is called, so an event arriving during its handler finds no
        // press in progress.
        pressedBubble_ = nullptr;
        if (tap) {
            bubble->handleRelease(bubble->mapFrom(this, event->pos()));
        } else {
            // A bubble that got a press also gets a release. The point (-1, -1) lies outside its
            // rectangle and stands for a press that ended as no tap, after a drag or the release
            // of another button.
            bubble->handleRelease(QPoint(-1, -1));
        }
    } else if (tap && !inEdit()) {
        handleTapOnBackground(event->pos());
    }
    platform::ui::TableCell::mouseReleaseEvent(event);
}

void MCChatConversationTableCell::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click's release has already cleared pressed_, and returning here starts no new
    // press, so the second release does not count as another tap.
    if (CustomImageView* bubble = bubbleAt(event->pos())) {
        bubble->openMenu(event->globalPosition().toPoint());
        return;
    }
    platform::ui::TableCell::mouseDoubleClickEvent(event);
}

void MCChatConversationTableCell::contextMenuEvent(QContextMenuEvent* event) {
    if (CustomImageView* bubble = bubbleAt(event->pos())) {
        bubble->openMenu(event->globalPos());
        return;
    }
    // Ignoring the event lets Qt offer it to the parent widget. This also happens over a bubble in
    // edit mode, because bubbleAt then returns null.
    event->ignore();
}
