/*
 * Draws and drives the pieces of a chat row: the stretched bubble with its pop-up menu, rich text
 * with links, clipped picture thumbnails, a progress bar, frame animations and small picture
 * buttons. The views keep their state in fields, rebuild what depends on it in setters and paint
 * from the result. User actions leave as delegate calls carrying a row, as Qt signals, or through
 * one link opener shared by the text views. Holds, animation frames and queued animations run on
 * one-shot timers from platform::Clock, so a step that must go on arms the next timer itself.
 */
#include "Classes/chat/conversation/chatviews.h"

#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/style.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QUrl>
#include <QWindow>

using uikit::Artwork;
using uikit::loc;

namespace {

// The bubble's menu in the app's look: a white rounded panel in the scheme's typeface, the entry under
// the pointer on denim blue. A pop-up cannot count on a compositor for transparent corners (plain X
// servers show them black), so the corners are cut with a mask that follows the painted outline.
class BubbleMenuView final : public QMenu {
public:
    // Used by both the style sheet and the mask; if the two radii differed, the mask would cut
    // into the border or leave square corners showing.
    static constexpr int kRadius = 10;

    explicit BubbleMenuView(QWidget* parent) : QMenu(parent) {
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        setFont(platform::ui::Style::current().font(platform::ui::StyleFont::AlertMessage));
        setStyleSheet(
            QStringLiteral(
                "QMenu { background: white; border: 1px solid #B7C7D8; border-radius: %1px; padding: 6px 0; }"
                "QMenu::item { color: #32352A; background: transparent; padding: 9px 32px 9px 18px;"
                " margin: 0 6px; border-radius: 6px; }"
                "QMenu::item:selected { color: white; background: #3B6FA2; }"
                "QMenu::item:pressed { color: white; background: #224C78; }"
                "QMenu::item:disabled { color: #949494; }")
                .arg(kRadius));
    }

protected:
    // The menu gets its final size only when it is laid out for showing, so the mask is rebuilt on
    // each resize instead of once in the constructor.
    void resizeEvent(QResizeEvent* event) override {
        QMenu::resizeEvent(event);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
};

} // namespace

// Picks the artwork variant for the widget's screen. Without a widget the scale is 1, and a ratio
// below 1 is raised to 1, while 1.5 or 2 passes through unchanged.
QImage chatPicture(const QString& name, const QWidget* forWidget) {
    const qreal scale = forWidget ? forWidget->devicePixelRatioF() : 1.0;
    return Artwork::image(name, scale < 1 ? 1 : scale);
}

// ---- CustomImageView ----

CustomImageView::CustomImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("messageBubble"));
}

CustomImageView::~CustomImageView() = default;

// An unknown type gives an empty name, which updateImage() turns into a null image, and then
// nothing is painted. Odd and even do not tell the side: 101 is left and 102 right, but 110 and
// 111 are both incoming and 112 and 113 both outgoing.
QString CustomImageView::imageNameForType(int type) {
    switch (type) {
    case 101:
        return QStringLiteral("leftBubble.png");
    case 102:
        return QStringLiteral("rightBubble.png");
    case 103:
        return QStringLiteral("leftBubble_extra.png");
    case 104:
        return QStringLiteral("rightBubble_extra.png");
    case 105:
        return QStringLiteral("messege_sms_incoming.png");
    case 106:
        return QStringLiteral("messege_sms_outgoing.png");
    case 107:
        return QStringLiteral("messege_sms_incoming_extra.png");
    case 108:
        return QStringLiteral("messege_sms_outgoing_extra.png");
    case 109:
        return QStringLiteral("errorBubble.png");
    case 110:
        return QStringLiteral("message_service_incoming.png");
    case 111:
        return QStringLiteral("message_service_incoming_extra.png");
    case 112:
        return QStringLiteral("message_service_outgoing.png");
    case 113:
        return QStringLiteral("message_service_outgoing_extra.png");
    default:
        return {};
    }
}

// The early return spares a picture load when a row is set up again with the same type.
void CustomImageView::setBubbleImageType(int type) {
    if (type == type_) {
        return;
    }
    type_ = type;
    updateImage();
}

// Changing the side also drops the highlight. The bubble picture itself is chosen by the type, so
// the picture is reloaded here only if the view was highlighted.
void CustomImageView::setIsRightImage(bool right) {
    right_ = right;
    setImageSelected(false);
}

void CustomImageView::setImageSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    updateImage();
}

// Counts each rebuild in updates_ and fetches the picture again for the widget's current pixel
// ratio. The highlight is not part of image_; paintEvent() adds it on top.
void CustomImageView::updateImage() {
    ++updates_;
    const QString name = imageNameForType(type_);
    image_ = name.isEmpty() ? QImage() : chatPicture(name, this);
    update();
}

void CustomImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    // The caps are in points, so they come from the point size and not from the pixel size of
    // image_. For a picture of 40 by 35 points the margins are 12, 20, 27 and 14, which leaves one
    // column and one row to stretch.
    const QSize pts = Artwork::pointSize(imageNameForType(type_));
    // Stretchable with a left cap of 12 and a top cap of 20: only the column and row after them grow.
    const QMargins caps(12, 20, std::max(0, pts.width() - 13), std::max(0, pts.height() - 21));
    uikit::drawStretched(p, rect(), image_, caps);
    if (selected_) {
        p.setOpacity(0.25);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(rect(), Qt::black);
    }
}

// The order here must match the entries array in openMenu(), which takes these titles by position.
// A new entry has to go in the same place in both, or actions will carry the wrong labels.
QStringList CustomImageView::menuTitles() const {
    QStringList titles;
    if (menuItems_ & BubbleMenu::Copy) {
        titles << loc(QStringLiteral("_chat_option_copy"));
    }
    if (menuItems_ & BubbleMenu::Quote) {
        titles << loc(QStringLiteral("_chat_option_quote"));
    }
    if (menuItems_ & BubbleMenu::Delete) {
        titles << loc(QStringLiteral("Delete"));
    }
    if (menuItems_ & BubbleMenu::Forward) {
        titles << loc(QStringLiteral("Forward"));
    }
    if (menuItems_ & BubbleMenu::Search) {
        titles << loc(QStringLiteral("Search"));
    }
    return titles;
}

// Expects a single flag, not a combination: a value with two flags set matches no case and does
// nothing.
void CustomImageView::triggerMenuEntry(int entry) {
    if (!delegate_) {
        return;
    }
    switch (entry) {
    case BubbleMenu::Copy:
        delegate_->copyClicked(row_);
        break;
    case BubbleMenu::Quote:
        delegate_->quoteClicked(row_);
        break;
    case BubbleMenu::Delete:
        delegate_->deleteClicked(row_);
        break;
    case BubbleMenu::Forward:
        delegate_->forwardClicked(row_);
        break;
    case BubbleMenu::Search:
        delegate_->searchClicked(row_);
        break;
    default:
        break;
    }
}

// The highlight doubles as the sign that a menu is up: selected_ stays true until menuWillHide(),
// so a hold, a double click and a context menu request cannot stack menus on one bubble.
void CustomImageView::openMenu(QPoint globalPos) {
    if (menuItems_ == 0 || selected_) {
        return;
    }
    if (delegate_ && delegate_->firstResponderExist()) {
        // The input keeps the keyboard: the menu's action runs through it.
        delegate_->setClickedRow(row_);
        delegate_->setEditActionOwner(false);
    }
    setImageSelected(true);
    auto* menu = new BubbleMenuView(this);
    menu->setObjectName(QStringLiteral("bubbleMenu"));
    // popup() returns at once while the menu stays open, so the menu lives on the heap and deletes
    // itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    static constexpr int entries[] = {BubbleMenu::Copy, BubbleMenu::Quote, BubbleMenu::Delete,
                                      BubbleMenu::Forward, BubbleMenu::Search};
    const QStringList titles = menuTitles();
    // Advances only for flags that are set. With Copy and Delete enabled there are two titles, and
    // Delete takes index 1 although it is third in entries.
    int title = 0;
    for (int entry : entries) {
        if (menuItems_ & entry) {
            QAction* action = menu->addAction(titles.value(title++));
            connect(action, &QAction::triggered, this, [this, entry] { triggerMenuEntry(entry); });
        }
    }
    // aboutToHide comes whether or not an entry was chosen, so the highlight and the edit
    // ownership are restored on a dismissal too.
    connect(menu, &QMenu::aboutToHide, this, &CustomImageView::menuWillHide);
    menu->popup(globalPos);
}

void CustomImageView::menuWillHide() {
    setImageSelected(false);
    if (delegate_) {
        delegate_->setEditActionOwner(true);
    }
}

// Acts while the button is still down: the hold timer passes false for ended, and a call for the
// end of the gesture is ignored.
void CustomImageView::longPressDetected(bool ended, QPoint globalPos) {
    if (ended) {
        return;
    }
    openMenu(globalPos);
}

void CustomImageView::singleTapDetected(QPoint posInView) {
    if (delegate_) {
        delegate_->singleTapDetected(posInView, row_);
    }
}

// Arms the long press. The menu position is captured now, so the menu opens where the press began
// even if the pointer moves during the hold.
void CustomImageView::handlePress(QPoint posInView, QPoint globalPos) {
    pressPos_ = posInView;
    holdFired_ = false;
    hold_ = platform::Clock::instance().callAfter(kLongPressMs, this, [this, globalPos] {
        holdFired_ = true;
        longPressDetected(false, globalPos);
    });
}

// Ends the press as a tap unless the hold has already fired; without that check a long press would
// open the menu and then count as a tap as well. A release outside the bubble does nothing.
void CustomImageView::handleRelease(QPoint posInView) {
    hold_.cancel();
    if (holdFired_) {
        return;
    }
    if (rect().contains(posInView)) {
        singleTapDetected(posInView);
    }
}

void CustomImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Ignoring the event lets other buttons reach the parent widget; the context menu arrives
        // separately through contextMenuEvent().
        event->ignore();
        return;
    }
    handlePress(event->pos(), event->globalPosition().toPoint());
}

void CustomImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    handleRelease(event->pos());
}

// Qt sends this in place of the second press, so handlePress() does not run for it and the menu
// opens without waiting for a hold.
void CustomImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    hold_.cancel();
    openMenu(event->globalPosition().toPoint());
}

void CustomImageView::contextMenuEvent(QContextMenuEvent* event) {
    openMenu(event->globalPos());
}

// ---- ChatMsgView ----

namespace {
// Function-local so that it is built on first use. There is one opener for the whole process, and
// replacing it affects all text views at once.
std::function<void(const QString&)>& linkOpener() {
    static std::function<void(const QString&)> opener = [](const QString& href) {
        uikit::URLDisptacher::sharedDispatcher().dispatch(href);
    };
    return opener;
}
} // namespace

ChatMsgView::ChatMsgView(QWidget* parent) : QWidget(parent) {
    setViewTag(this, kTag);
    setObjectName(QStringLiteral("messageText"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is down, and the hand cursor could not
    // appear when hovering over a link.
    setMouseTracking(true);
}

// An empty function restores the default dispatcher, so the stored opener is never empty and
// singleTapRecognized() can call it unchecked.
void ChatMsgView::setLinkOpener(std::function<void(const QString&)> opener) {
    linkOpener() = opener ? std::move(opener) : [](const QString& href) {
        uikit::URLDisptacher::sharedDispatcher().dispatch(href);
    };
}

// The document is shared, not copied. Painting and hit testing both read its layout, so a link is
// found where it is drawn.
void ChatMsgView::setStyledText(std::shared_ptr<QTextDocument> document) {
    document_ = std::move(document);
    update();
}

void ChatMsgView::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

QString ChatMsgView::plainText() const {
    return document_ ? document_->toPlainText() : QString();
}

// Widget coordinates serve directly as document coordinates because paintEvent() draws the
// document at the origin. An offset or a scale added there must be undone here.
QString ChatMsgView::linkAt(QPoint pos) const {
    if (!document_) {
        return {};
    }
    return document_->documentLayout()->anchorAt(QPointF(pos));
}

// Turns the target of a link into an address that may be opened, or an empty string. Only the
// listed schemes pass: tel:112 is kept and file:notes is refused. Text without a scheme is taken
// as http, and the scheme is compared in lower case.
QString ChatMsgView::openableLink(const QString& href) {
    const QString trimmed = href.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    QUrl url(trimmed);
    QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) {
        url = QUrl(QStringLiteral("http://") + trimmed);
        scheme = QStringLiteral("http");
    }
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("sms")};
    if (!allowed.contains(scheme) || !url.isValid()) {
        return {};
    }
    // Only web addresses need a host; mailto, tel and sms carry their target in the path and would
    // be wrongly refused by this check.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty()) {
        return {};
    }
    return url.toString(QUrl::FullyEncoded);
}

// Returns whether the tap was used. The whole-text marker is compared in its raw form first,
// because it is a signal to the owner and must not go through the address check or the opener.
bool ChatMsgView::singleTapRecognized(QPoint pos) {
    if (linkAt(pos) == QLatin1String(kWholeTextLink)) {
        Q_EMIT wholeTextTapped();
        return true;
    }
    const QString link = openableLink(linkAt(pos));
    if (link.isEmpty()) {
        return false;
    }
    linkOpener()(link);
    return true;
}

// Removes every "_big" in its input, so the caller must pass just the image tag and no message
// text.
QString ChatMsgView::tagWithSmallSmilies(const QString& text) {
    QString out = text;
    out.remove(QStringLiteral("_big"));
    return out;
}

QString ChatMsgView::convertBigSmiliesToSmall(const QString& xhtml) {
    const QString separator = QStringLiteral("<img src=\"bundle://");
    QStringList pieces = xhtml.split(separator);
    for (int i = 1; i < pieces.size(); ++i) {
        const int end = pieces[i].indexOf(u'>');
        // A tag that never closes has no known end, so its piece is left as it was.
        if (end < 0) {
            continue;
        }
        pieces[i] = tagWithSmallSmilies(pieces[i].left(end + 1)) + pieces[i].mid(end + 1);
    }
    return pieces.join(separator);
}

void ChatMsgView::paintEvent(QPaintEvent*) {
    if (!document_) {
        return;
    }
    QPainter p(this);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // An invalid colour leaves the palette's default text colour. A valid one replaces that
    // default, while parts of the document with a colour of their own keep it.
    if (color_.isValid()) {
        ctx.palette.setColor(QPalette::Text, color_);
    }
    document_->documentLayout()->draw(&p, ctx);
}

// A press away from links is ignored so that it goes on to the parent widget, which can treat it
// as its own press. The release is ignored for the same reason when it opens nothing.
void ChatMsgView::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(event->pos()) : QString();
    if (pressedLink_.isEmpty()) {
        event->ignore();
    }
}

void ChatMsgView::mouseReleaseEvent(QMouseEvent* event) {
    // A link opens on release, once, when the press began on it too.
    const QString link = linkAt(event->pos());
    if (!pressedLink_.isEmpty() && link == pressedLink_) {
        singleTapRecognized(event->pos());
    } else {
        event->ignore();
    }
    pressedLink_.clear();
}

void ChatMsgView::mouseMoveEvent(QMouseEvent* event) {
    setCursor(linkAt(event->pos()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    event->ignore();
}

// ---- MCClippedThumbnailView ----

MCClippedThumbnailView::MCClippedThumbnailView(QWidget* parent) : QWidget(parent) {
    resize(int(kAreaWidth), int(kAreaHeight));
}

// Places a picture of the given point size in the thumbnail area. One up to 90 wide and under 90
// high keeps its size and is centred at x 45 on the right or 52 on the left: 40 by 30 lands at
// (25, 30) or (32, 30). Others are scaled by the smaller of the two ratios, so the whole picture
// fits and spare room is left on the other axis. If just one side is zero and the other too large
// for the first branch, the result is an empty rectangle.
QRectF MCClippedThumbnailView::destinationRect(QSizeF size, bool right, bool* stroke) {
    const double w = size.width();
    const double h = size.height();
    QRectF r;
    if (w <= 90 && h < 90) {
        const QPointF centre(right ? 45 : 52, 45);
        r = QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h).intersected(QRectF(0, 0, 90, 90));
    } else if (w > 0 && h > 0) {
        if (kAreaWidth / w <= kAreaHeight / h) {
            const double s = kAreaWidth / w;
            r = QRectF(0, 45 - h * s / 2, kAreaWidth, h * s);
        } else {
            const double s = kAreaHeight / h;
            r = QRectF(48.5 - w * s / 2, 0, w * s, kAreaHeight);
        }
        r = r.intersected(QRectF(0, 0, kAreaWidth, kAreaHeight));
    }
    // The outline is wanted when some edge of the picture falls inside the area, where the bubble
    // shape alone would not bound it. Callers may pass null if they do not need the answer.
    if (stroke) {
        *stroke = r.x() > 0 || r.y() > 0 || r.right() < kAreaWidth || r.bottom() < kAreaHeight;
    }
    return r;
}

void MCClippedThumbnailView::computeDestination() {
    // A picture made for another screen scale is measured in this screen's points.
    QSizeF size = image_.deviceIndependentSize();
    const qreal display = devicePixelRatioF();
    if (display > 0 && image_.devicePixelRatio() != display) {
        // For example, a picture 200 pixels wide with ratio 1 counts as 100 points wide on a
        // display with ratio 2.
        size = QSizeF(image_.size()) / display;
    }
    dst_ = destinationRect(size, right_, &stroke_);
}

void MCClippedThumbnailView::setThumbnailImage(const QImage& image) {
    // Equal cache keys mean the same image data, so the work is skipped. A null image always goes
    // on, which clears the view.
    if (image.cacheKey() == image_.cacheKey() && !image.isNull()) {
        return;
    }
    image_ = image;
    if (!image_.isNull()) {
        computeDestination();
    }
    update();
}

// The side shifts small pictures as well as choosing the mask and overlay, so the destination has
// to be worked out again.
void MCClippedThumbnailView::setIsRightImage(bool right) {
    if (right == right_) {
        return;
    }
    right_ = right;
    if (!image_.isNull()) {
        computeDestination();
        update();
    }
}

// Only the overlay depends on this flag, so a repaint is enough and the destination stays.
void MCClippedThumbnailView::setIsDisabled(bool disabled) {
    if (disabled == disabled_) {
        return;
    }
    disabled_ = disabled;
    if (!image_.isNull()) {
        update();
    }
}

void MCClippedThumbnailView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(0, 0, kAreaWidth, kAreaHeight);
    MCChatCellUICache& cache = MCChatCellFactory::uiCache();
    const QImage mask = right_ ? cache.imageThumbnailRightMask() : cache.imageThumbnailLeftMask();
    // Draw into a layer, then keep it only where the mask is opaque.
    QImage layer(QSize(int(kAreaWidth * devicePixelRatioF()), int(kAreaHeight * devicePixelRatioF())),
                 QImage::Format_ARGB32_Premultiplied);
    // The layer is sized in device pixels; with the ratio set before the painter opens, the
    // drawing below can go on using points.
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished with the layer before the
        // layer is drawn to the widget.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        lp.drawImage(dst_, image_);
        if (stroke_) {
            lp.setPen(QPen(Qt::darkGray, 1));
            // Half a point inwards on each side keeps the one-point pen within the picture's
            // rectangle.
            lp.drawRect(dst_.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        // Multiplies what is already in the layer by the mask's alpha, so it must come after both
        // the picture and the outline or they would stick out of the bubble shape.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(area, mask);
    }
    p.drawImage(area, layer);
    // The overlay goes directly on the widget after the masked layer, so it is not cut by the
    // mask.
    const QString over =
        disabled_ ? (right_ ? QStringLiteral("thumb-over-dis-right.png")
                            : QStringLiteral("thumb-over-dis-left.png"))
                  : (right_ ? QStringLiteral("thumb-over-right.png") : QStringLiteral("thumb-over-left.png"));
    p.drawImage(area, chatPicture(over, this));
}

// ---- MCLoadingProgressView ----

MCLoadingProgressView::MCLoadingProgressView(QWidget* parent) : QWidget(parent) {}

// The amount is a percentage, not a fraction: 50 in a view 120 wide gives a bar of 60. Fractions
// of a point are dropped.
void MCLoadingProgressView::setAmount(double percent) {
    if (percent == amount_) {
        return;
    }
    amount_ = percent;
    bar_ = QRect(0, 0, int(width() * amount_ / 100), height());
    update();
}

// setAmount() returns early for an unchanged value, so a new width has to be applied to the bar
// here.
void MCLoadingProgressView::resizeEvent(QResizeEvent*) {
    bar_ = QRect(0, 0, int(width() * amount_ / 100), height());
}

void MCLoadingProgressView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    uikit::drawStretched(p, rect(), chatPicture(QStringLiteral("progress-bar-bg.png"), this),
                         QMargins(5, 0, 5, 0));
    if (bar_.width() > 0) {
        uikit::drawStretched(p, bar_, chatPicture(QStringLiteral("progress-bar.png"), this),
                             QMargins(5, 0, 5, 0));
    }
}

// ---- MCAnimatableImageView ----

MCAnimatableImageView::MCAnimatableImageView(QWidget* parent) : QLabel(parent) {
    // Clicks pass through to the widget underneath; the spinner inside MCSpinAnimButton relies on
    // this to leave the button clickable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

MCAnimatableImageView::~MCAnimatableImageView() = default;

// Switches to another frame series. The same name changes nothing, not even the count. A different
// one drops the frames and resets the mode to Stopped; otherwise the mode checks in the start
// methods would take the new series for one already playing. An empty name just clears the view.
void MCAnimatableImageView::assignName(const QString& name, int count) {
    if (!name_.isEmpty() && name_ == name) {
        return;
    }
    if (!name_.isEmpty()) {
        stopAnimating();
        clear();
        lastFrame_ = QImage();
        frames_.clear();
        name_.clear();
        count_ = 0;
        mode_ = Stopped;
    }
    if (!name.isEmpty()) {
        name_ = name;
        count_ = count;
    }
}

// Frames are numbered from 1, so a count of 12 loads suffixes _1 to _11 in the loop and _12
// separately. The last one is kept apart because showLastFrame() may have loaded it already.
void MCAnimatableImageView::loadFrames() {
    if (!frames_.isEmpty() || count_ <= 0) {
        return;
    }
    for (int i = 1; i < count_; ++i) {
        frames_.append(chatPicture(QStringLiteral("%1_%2").arg(name_).arg(i), this));
    }
    if (lastFrame_.isNull()) {
        lastFrame_ = chatPicture(QStringLiteral("%1_%2").arg(name_).arg(count_), this);
    }
    frames_.append(lastFrame_);
}

// An index outside the loaded frames falls back to the last frame.
void MCAnimatableImageView::showFrame(int index) {
    frame_ = index;
    const QImage& img = index >= 0 && index < frames_.size() ? frames_[index] : lastFrame_;
    setPixmap(QPixmap::fromImage(img));
}

// Halts the ticking but leaves the picture and mode_ alone; stop() is the one that also clears a
// loop.
void MCAnimatableImageView::stopAnimating() {
    animating_ = false;
    tick_.cancel();
}

void MCAnimatableImageView::startAnimating(double seconds, bool repeat) {
    stopAnimating();
    if (frames_.isEmpty()) {
        return;
    }
    animating_ = true;
    repeat_ = repeat;
    duration_ = seconds;
    showFrame(0);
    // Twelve frames in one second give steps of 83 ms. The floor of 16 ms can stretch a fast
    // series: 60 frames in 0.5 seconds would need 8 ms each and take 960 ms instead.
    const qint64 step = std::max<qint64>(16, qint64(seconds * 1000 / frames_.size()));
    tick_ = platform::Clock::instance().callAfter(step, this, [this] { advanceFrame(); });
}

// Shows one frame and arms the timer for the next. In a single pass the last frame also gets a
// full step before animating_ drops, and mode_ stays OnePass, so asking for the same pass again
// does nothing.
void MCAnimatableImageView::advanceFrame() {
    if (!animating_ || frames_.isEmpty()) {
        return;
    }
    int next = frame_ + 1;
    if (next >= frames_.size()) {
        if (!repeat_) {
            animating_ = false;
            showFrame(int(frames_.size()) - 1);
            return;
        }
        next = 0;
    }
    showFrame(next);
    const qint64 step = std::max<qint64>(16, qint64(duration_ * 1000 / frames_.size()));
    tick_ = platform::Clock::instance().callAfter(step, this, [this] { advanceFrame(); });
}

// Loads just the final picture, so a finished state can be shown without reading the whole series.
void MCAnimatableImageView::showLastFrame() {
    if (mode_ == LastFrame) {
        return;
    }
    if (lastFrame_.isNull() && count_ > 0) {
        lastFrame_ = chatPicture(QStringLiteral("%1_%2").arg(name_).arg(count_), this);
    }
    stopAnimating();
    setPixmap(QPixmap::fromImage(lastFrame_));
    mode_ = LastFrame;
    update();
}

void MCAnimatableImageView::stopOnLastFrameAfterAnimationLoopDuration(double seconds) {
    if (mode_ == OnePass) {
        return;
    }
    loadFrames();
    mode_ = OnePass;
    startAnimating(seconds, false);
}

void MCAnimatableImageView::animateInfiniteLoopDuration(double seconds) {
    if (mode_ == Loop) {
        return;
    }
    loadFrames();
    mode_ = Loop;
    startAnimating(seconds, true);
}

// Affects loops only: a single pass runs on to its end, and a shown last frame stays visible.
void MCAnimatableImageView::stop() {
    if (mode_ != Loop) {
        return;
    }
    stopAnimating();
    clear();
    mode_ = Stopped;
}

// A running loop starts over from its first frame with the same duration; a single pass is not
// disturbed.
void MCAnimatableImageView::setGeometry(const QRect& rect) {
    QLabel::setGeometry(rect);
    if (mode_ == Loop && animating_) {
        startAnimating(duration_, true);
    }
}

// ---- MCQueueableAnimationImageView ----

MCQueueableAnimationImageView::~MCQueueableAnimationImageView() {
    taskEnd_.cancel();
}

// The running task stays at the head of the queue until it ends, so a size of 1 after appending
// means that nothing was in progress and the new task must be started here. An empty task is
// ignored even when stopCurrent is set.
void MCQueueableAnimationImageView::enqueueAnimationTask(const std::optional<AnimationTaskData>& task,
                                                         bool stopCurrent) {
    if (!task) {
        return;
    }
    if (stopCurrent && (mode_ != Stopped || !queue_.isEmpty())) {
        stop();
    }
    queue_.append(*task);
    if (queue_.size() == 1) {
        startNextTask();
    }
}

// Starts the head without removing it. The explicit base class calls avoid this class's own
// versions, which are meant for direct requests. If the image name matches the previous task's,
// frames and mode are kept, so a loop followed by the same loop plays on unbroken.
void MCQueueableAnimationImageView::startNextTask() {
    if (queue_.isEmpty()) {
        return;
    }
    const AnimationTaskData task = queue_.first();
    assignName(task.imageNameBase, task.frameCount);
    inTaskStarting_ = true;
    double length = 0;
    switch (task.animMode) {
    case LastFrame:
        MCAnimatableImageView::showLastFrame();
        length = task.freezeDuration;
        break;
    case OnePass:
        MCAnimatableImageView::stopOnLastFrameAfterAnimationLoopDuration(task.animDuration);
        length = task.freezeDuration + task.animDuration;
        break;
    case Loop:
        MCAnimatableImageView::animateInfiniteLoopDuration(task.animDuration);
        length = task.freezeDuration + task.animDuration;
        break;
    default:
        inTaskStarting_ = false;
        onCurrentTaskEnded();
        return;
    }
    if (length <= 0) {
        // Ended as it started: the next task follows without waiting for this one's frames.
        onCurrentTaskEnded();
        inTaskStarting_ = false;
        return;
    }
    // A pass of 1.0 second with a freeze of 0.5 ends after 1500 ms.
    taskEnd_ =
        platform::Clock::instance().callAfter(qint64(length * 1000), this, [this] { onCurrentTaskEnded(); });
    inTaskStarting_ = false;
}

void MCQueueableAnimationImageView::onCurrentTaskEnded() {
    if (queue_.isEmpty()) {
        return;
    }
    const AnimationTaskData head = queue_.first();
    if (!inTaskStarting_ && animating_ && head.animMode != Loop) {
        taskEnd_ = platform::Clock::instance().callAfter(qint64((head.freezeDuration + 0.1) * 1000), this,
                                                         [this] { onCurrentTaskEnded(); });
        return;
    }
    queue_.removeFirst();
    if (!queue_.isEmpty()) {
        startNextTask();
    }
}

// The end timer goes first, so that it cannot advance a queue that has just been emptied.
void MCQueueableAnimationImageView::stop() {
    taskEnd_.cancel();
    MCAnimatableImageView::stop();
    queue_.clear();
}

// A direct request takes over from the queue and discards what is waiting. While a task is being
// started the flag holds this back, so the queue does not cancel itself.
void MCQueueableAnimationImageView::showLastFrame() {
    if (!inTaskStarting_ && !queue_.isEmpty()) {
        stop();
    }
    MCAnimatableImageView::showLastFrame();
}

void MCQueueableAnimationImageView::stopOnLastFrameAfterAnimationLoopDuration(double seconds) {
    if (!inTaskStarting_ && !queue_.isEmpty()) {
        stop();
    }
    MCAnimatableImageView::stopOnLastFrameAfterAnimationLoopDuration(seconds);
}

void MCQueueableAnimationImageView::animateInfiniteLoopDuration(double seconds) {
    if (!inTaskStarting_ && !queue_.isEmpty()) {
        stop();
    } else if (mode_ == Loop) {
        // Already looping: start again from the first frame.
        mode_ = Stopped;
    }
    MCAnimatableImageView::animateInfiniteLoopDuration(seconds);
}

// ---- MCSpinAnimButton ----

MCSpinAnimButton::MCSpinAnimButton(QWidget* parent) : QWidget(parent) {}

MCSpinAnimButton::~MCSpinAnimButton() {
    stop_.cancel();
}

void MCSpinAnimButton::setImage(const QImage& image) {
    image_ = image;
    update();
}

// Replaces the picture with a centred 18 by 18 spinner for the given time; in a button 40 wide it
// starts at x 11. A call during a spin is ignored and does not extend it. The geometry is set
// before the loop starts because setting it later would restart the loop.
void MCSpinAnimButton::showAnimatingSpinDuration(double seconds) {
    if (animating_) {
        return;
    }
    spinner_ = new MCAnimatableImageView(this);
    setViewTag(spinner_, 1);
    spinner_->setGeometry(QRect((width() - 18) / 2, (height() - 18) / 2, 18, 18));
    spinner_->setScaledContents(true);
    spinner_->assignName(QStringLiteral("sending-ani"), 12);
    spinner_->animateInfiniteLoopDuration(1.0);
    spinner_->show();
    // Saved before image_ is emptied, since stopAnimatingSpin() puts the picture back from this
    // copy.
    imageBeforeSpin_ = image_;
    image_ = QImage();
    animating_ = true;
    update();
    stop_ =
        platform::Clock::instance().callAfter(qint64(seconds * 1000), this, [this] { stopAnimatingSpin(); });
}

// Undoes the spin; a call when none is running must not go further, or it would replace the
// picture with the empty saved one.
void MCSpinAnimButton::stopAnimatingSpin() {
    if (!animating_) {
        return;
    }
    image_ = imageBeforeSpin_;
    imageBeforeSpin_ = QImage();
    delete spinner_;
    animating_ = false;
    update();
}

void MCSpinAnimButton::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    const QSizeF size = image_.deviceIndependentSize();
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
}

// Accepting the press keeps it from reaching the parent, so a click on the button is not also
// taken as a press on what lies behind it.
void MCSpinAnimButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

// Letting go outside the button abandons the click.
void MCSpinAnimButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        Q_EMIT clicked();
    }
}

// ---- ImageButton ----

ImageButton::ImageButton(const QString& imageName, QWidget* parent) : QWidget(parent) {
    setImageName(imageName);
    setCursor(Qt::PointingHandCursor);
}

// The button takes the picture's size in points. If that size is empty, the current size is kept
// so the button does not collapse.
void ImageButton::setImageName(const QString& name) {
    name_ = name;
    image_ = chatPicture(name, this);
    const QSize size = Artwork::pointSize(name);
    if (!size.isEmpty()) {
        resize(size);
    }
    update();
}

// The picture no longer comes from named artwork, so the name is cleared. Unlike setImageName(),
// this leaves the size to the caller, and the picture is centred in it unscaled.
void ImageButton::setImage(const QImage& image) {
    name_.clear();
    image_ = image;
    update();
}

void ImageButton::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    const QSizeF size = image_.deviceIndependentSize();
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
}

void ImageButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        Q_EMIT clicked();
    }
}
