/*
 * Builds the widget trees that chat rows are filled into, and holds the rules for widths, time
 * labels, avatars and spacing between a row and the row above it. loadNibOfType returns a
 * container without a parent, and its views carry integer tags through which viewWithTag finds
 * them again. The tag numbers are therefore the contract with whoever fills the container, and one
 * number can mean different views in different containers: 20 is the progress panel in a photo row
 * but a text label in a sharing row. The rule functions are static and keep no state; the two
 * thumbnail masks are the data an instance caches.
 */
#include "Classes/chat/conversation/mcchatcelluicache.h"

#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcmessagecollectiondata.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/widgets/alerts.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

using uikit::MCAnimatedProgressBar;

namespace {

// Key of the dynamic property that holds a view's tag. setViewTag and viewTag must use the same
// key, or lookups would read 0.
const char* const kTagProperty = "tivraTag";

// A picture drawn stretched between caps (the pill of a date row, backgrounds of labels).
class StretchedImageView : public QWidget {
public:
    StretchedImageView(QWidget* parent, QString name = {}, QMargins caps = {})
        : QWidget(parent), caps_(caps) {
        // The picture is decoration, so the mouse goes to what lies beneath it. addProgressPanel
        // switches this off again for its panel.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setImage(std::move(name), caps);
    }
    void setImage(QString name, QMargins caps) {
        name_ = std::move(name);
        caps_ = caps;
        // An empty name gives a null image, which paintEvent skips. The backgrounds of the video
        // and micropost containers start this way and paint nothing until setImage gets a name.
        image_ = name_.isEmpty() ? QImage() : chatPicture(name_, this);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) {
            return;
        }
        QPainter p(this);
        uikit::drawStretched(p, rect(), image_, caps_);
    }

private:
    QString name_;
    QMargins caps_;
    QImage image_;
};

// The white frame of a photo or video with a soft shadow.
class MediaFrameView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 6 pixels on each side leave room for the shadow, which lies 2 pixels lower. In the
        // 212 by 166 photo frame the white plate is 200 by 154, and the grey field inside it 184
        // by 138.
        const QRectF outer = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        // Painted first, so the plate covers the shadow except for the strip that sticks out
        // below.
        p.drawRoundedRect(outer.translated(0, 2), 10, 10);
        p.setBrush(QColor(0xFD, 0xFD, 0xFB));
        p.setPen(QPen(QColor(0xC9, 0xD3, 0xDE), 1));
        p.drawRoundedRect(outer, 10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE4, 0xEA, 0xF1));
        p.drawRoundedRect(outer.adjusted(8, 8, -8, -8), 6, 6);
    }
};

// Plain text format matters because QLabel would otherwise guess, and show a text that contains
// markup as rich text. The colour sits in the palette, so a style sheet that sets a colour wins
// over it; addProgressPanel has to set its own rule for that reason.
QLabel* makeLabel(QWidget* parent, int tag, int pixelSize, bool bold, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setViewTag(label, tag);
    return label;
}

QWidget* makePicture(QWidget* parent, int tag, const QString& name) {
    auto* view = new StretchedImageView(parent, name);
    const QSize size = uikit::Artwork::pointSize(name);
    // A picture without a size still gives a 1 by 1 view, so callers can tag, move and centre it
    // without a check.
    view->resize(size.isEmpty() ? QSize(1, 1) : size);
    setViewTag(view, tag);
    return view;
}

// The bar, the dimming view and the label are children of the panel, so showing or hiding the
// panel handles them together; it starts hidden. It claims tags 20 to 23. sharingContainer uses
// the same numbers for views of its own, so one container cannot hold both without making
// viewWithTag ambiguous.
void addProgressPanel(QWidget* container, QSize size) {
    // The 16-point picture keeps a middle of its own to stretch: with caps of 8 only its corners showed.
    auto* panel =
        new StretchedImageView(container, QStringLiteral("video_time_bg.png"), QMargins(7, 7, 7, 7));
    // Undoes what the constructor set: in Qt that attribute keeps mouse events from a widget and
    // from its children as well.
    panel->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setViewTag(panel, 20);
    panel->resize(size);
    auto* bar = new MCAnimatedProgressBar(panel);
    setViewTag(bar, 21);
    bar->setGeometry(10, 5, size.width() - 20, 10);
    auto* dim = new QWidget(panel);
    setViewTag(dim, 22);
    dim->setGeometry(0, 0, 1, 1);
    QLabel* label = makeLabel(panel, 23, 11, false, Qt::white);
    // Its own rule: the chat's style sheets would otherwise draw it in their dark text colour.
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setAlignment(Qt::AlignCenter);
    // Below the bar as it lays itself out (taller than asked for).
    const int top = bar->geometry().bottom() + 1;
    // A QRect's bottom() is top + height - 1. If the bar kept the asked height of 10 it would end
    // at 14, and in a panel 40 high the label would start at 15 and be 40 - 15 - 2 = 23 high.
    label->setGeometry(4, top, size.width() - 8, size.height() - top - 2);
    panel->hide();
}

// One layout serves the ten file and video sharing types; the type does not change what is built,
// and nothing is hidden here. Whoever fills the container decides which views a type shows.
QWidget* sharingContainer(ContainerType type) {
    auto* c = new QWidget;
    c->resize(320, 106);
    auto* thumb = new MCClippedThumbnailView(c);
    setViewTag(thumb, 11);
    thumb->move(12, 8);
    auto* placeholder = new QLabel(c);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    setViewTag(placeholder, 17);
    // Copies the thumbnail's place once. The two are siblings, so moving or resizing the thumbnail
    // later does not carry the placeholder along.
    placeholder->setGeometry(thumb->geometry());
    auto* error = new MCSpinAnimButton(c);
    setViewTag(error, 13);
    error->setImage(chatPicture(QStringLiteral("messageError.png")));
    error->resize(28, 28);
    auto* bar = new MCAnimatedProgressBar(c);
    setViewTag(bar, 15);
    bar->setGeometry(116, 40, 120, 10);
    auto* cancel = new ImageButton(QStringLiteral("message_cancel.png"), c);
    setViewTag(cancel, 16);
    auto* play = makePicture(c, 18, QStringLiteral("video_play.png"));
    Q_UNUSED(play);
    const QColor text(0x22, 0x4C, 0x78);
    makeLabel(c, 19, 11, false, text)->setGeometry(116, 54, 150, 16);
    makeLabel(c, 20, 11, false, text)->setGeometry(116, 20, 150, 16);
    auto* clipBg = makePicture(c, 21, QStringLiteral("video_time_bg.png"));
    Q_UNUSED(clipBg);
    makeLabel(c, 22, 11, true, Qt::white);
    // The two labels differ in font: 23 is 11 pixels and regular, 25 is 12 pixels and bold. Both
    // fill their background with a partly transparent blue, so white text stays readable over a
    // picture.
    for (int tag : {23, 25}) {
        QLabel* l = makeLabel(c, tag, tag == 25 ? 12 : 11, tag == 25, Qt::white);
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, QColor(0x22, 0x4C, 0x78, 200));
        l->setPalette(pal);
        l->setWordWrap(true);
    }
    Q_UNUSED(type);
    return c;
}

} // namespace

// The root itself is tested before its descendants. A view without a tag reports 0, so asking for
// tag 0 returns the first untagged view, often the root. A null root is accepted and gives null.
QWidget* viewWithTag(QWidget* root, int tag) {
    if (!root) {
        return nullptr;
    }
    if (viewTag(root) == tag) {
        return root;
    }
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (viewTag(child) == tag) {
            return child;
        }
    }
    return nullptr;
}

void setViewTag(QWidget* view, int tag) {
    view->setProperty(kTagProperty, tag);
}

int viewTag(const QWidget* view) {
    const QVariant v = view->property(kTagProperty);
    return v.isValid() ? v.toInt() : 0;
}

// Each call builds a new tree and keeps no pointer to it: the caller owns the container, and Qt's
// parent links delete the inner views with it. A new view needs a tag that is free within its own
// container.
QWidget* MCChatCellUICache::loadNibOfType(int type) {
    const QColor white = Qt::white;
    switch (ContainerType(type)) {
    case ContainerType::Date: {
        auto* c = new QWidget;
        c->resize(320, 28);
        auto* pill =
            new StretchedImageView(c, QStringLiteral("message_notification.png"), QMargins(6, 14, 6, 13));
        setViewTag(pill, 2);
        pill->resize(100, 24);
        makePicture(c, 3, QStringLiteral("date_calendar_icon.png"));
        makeLabel(c, 15, 13, true, white);
        makeLabel(c, 16, 13, false, white);
        return c;
    }
    case ContainerType::SimpleText:
    case ContainerType::SimpleText3:
    case ContainerType::SimpleText4: {
        auto* c = new QWidget;
        c->resize(320, 40);
        // The container owns this view through the parent argument. It gets no tag here, unlike
        // the views around it in other containers.
        new ChatMsgView(c);
        return c;
    }
    case ContainerType::ChatPhoto: {
        auto* c = new QWidget;
        c->resize(320, 170);
        auto* frame = new MediaFrameView(c);
        setViewTag(frame, 11);
        frame->resize(212, 166);
        auto* thumb = new QLabel(c);
        thumb->setScaledContents(true);
        setViewTag(thumb, 12);
        auto* over = new QWidget(c);
        setViewTag(over, 13);
        over->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Siblings stack in the order they are made, so the panel, made last, lies over the frame
        // and the picture. Here it is a child of the container, while in a video row it is a child
        // of the frame and moves with it.
        addProgressPanel(c, QSize(150, 40));
        return c;
    }
    case ContainerType::ChatVideo: {
        auto* c = new QWidget;
        c->resize(320, 170);
        auto* frame = new MediaFrameView(c);
        setViewTag(frame, 10);
        frame->resize(190, 164);
        auto* thumb = new QLabel(frame);
        thumb->setScaledContents(true);
        setViewTag(thumb, 15);
        auto* play = makePicture(frame, 13, QStringLiteral("video_play.png"));
        // Centres the sign with the frame's size written out again, so these numbers must change
        // together with the resize above. A 40 by 40 picture lands at (75, 62).
        play->move((190 - play->width()) / 2, (164 - play->height()) / 2);
        auto* bg = new StretchedImageView(frame, {}, {});
        setViewTag(bg, 16);
        bg->move(20, 124);
        makeLabel(frame, 14, 11, true, white);
        addProgressPanel(frame, QSize(150, 40));
        return c;
    }
    case ContainerType::MicroPost: {
        auto* c = new QWidget;
        c->resize(320, 120);
        auto* panel = new QWidget(c);
        setViewTag(panel, 9);
        panel->resize(250, 100);
        auto* bg = new StretchedImageView(panel, {}, {});
        setViewTag(bg, 11);
        makeLabel(panel, 10, 12, false, QColor(0x5C, 0x6F, 0x84));
        auto* line = new QWidget(panel);
        setViewTag(line, 12);
        line->setAutoFillBackground(true);
        auto* menu = new QWidget(panel);
        setViewTag(menu, 13);
        auto* answer = new QPushButton(panel);
        answer->setFlat(true);
        answer->setObjectName(QStringLiteral("micropostAnswer"));
        setViewTag(answer, 15);
        auto* quote = new QPushButton(panel);
        quote->setFlat(true);
        quote->setObjectName(QStringLiteral("micropostQuote"));
        setViewTag(quote, 16);
        auto* web = new ImageButton(QStringLiteral("micropost_zelvo_icon.png"), panel);
        web->setObjectName(QStringLiteral("micropostWeb"));
        setViewTag(web, 17);
        new ChatMsgView(panel);
        return c;
    }
    case ContainerType::SendFileSimple:
    case ContainerType::SendFileProgress:
    case ContainerType::SendFileError:
    case ContainerType::SendVideoError:
    case ContainerType::IncomingSharedFile:
    case ContainerType::ReceiveFileSimple:
    case ContainerType::ReceiveFileSpin:
    case ContainerType::ReceiveFileProgress:
    case ContainerType::ReceiveFileError:
    case ContainerType::ReceiveVideoSimple:
        return sharingContainer(ContainerType(type));
    // This type has no container. A number outside the enum matches no case either, and both end
    // in the null below.
    case ContainerType::TableCell:
        break;
    }
    return nullptr;
}

// Loaded on first use and then kept; QImage shares its pixels, so returning it by value is cheap.
// If loading gives a null image, the next call tries again.
QImage MCChatCellUICache::imageThumbnailRightMask() {
    if (rightMask_.isNull()) {
        rightMask_ = uikit::Artwork::image(QStringLiteral("thumb-mask-right.png"), 2);
    }
    return rightMask_;
}

QImage MCChatCellUICache::imageThumbnailLeftMask() {
    if (leftMask_.isNull()) {
        leftMask_ = uikit::Artwork::image(QStringLiteral("thumb-mask-left.png"), 2);
    }
    return leftMask_;
}

// At a content width of 320 a text may take 258, or 236 in an incoming conference row, where 22
// more are held back. A width smaller than the deduction gives 0, not a negative number.
double MCChatCellUICache::maxStyledTextWidthForContentWidth(double contentWidth, const RowItemData& row) {
    double w = contentWidth - 62;
    if (!row.isOutgoing() && row.isKVIMConferenceItem()) {
        w -= 22;
    }
    return std::max(0.0, w);
}

// Adds 28 to the text width: 258 becomes 286, and 236 becomes 264. The text width is at least 0,
// so the result is at least 28.
double MCChatCellUICache::maxBubbleWidthForContentWidth(double contentWidth, const RowItemData& row) {
    return std::max(0.0, maxStyledTextWidthForContentWidth(contentWidth, row) + 28);
}

// A missing row, or a row without a message, gives false, so callers treat it like a change of
// side.
bool MCChatCellUICache::isSameSideForRowItemData(const RowItemData* row, const RowItemData* prev) {
    if (!row || !prev || !row->message() || !prev->message()) {
        return false;
    }
    return row->message()->isOutgoing() == prev->message()->isOutgoing();
}

bool MCChatCellUICache::shouldDisplayTimeForItemData(const RowItemData& row) {
    const MCMsgPtr m = row.message();
    if (m && m->isFake()) {
        return false;
    }
    if (!m) {
        return true;
    }
    // A label opens a new run: no message above, the other side, or another owner.
    const RowItemData* prev = row.previousItem();
    if (!prev || !prev->message() || !isSameSideForRowItemData(&row, prev) || !row.isSameOwner(prev)) {
        return true;
    }
    // Compares whole minutes, not the time passed. Seconds 59 and 61 fall into minutes 0 and 1 and
    // give a label, while 60 and 119 share minute 1 and give none.
    const auto minute = [](const MCMsg& msg) { return int(msg.time().toSecsSinceEpoch() / 60); };
    return minute(*m) != minute(*prev->message());
}

// Both conditions must hold: the message is in progress, and its file is in one of the listed
// stages. Any other file state shows no bar even while the message is in progress.
bool MCChatCellUICache::shouldDisplayProgressBarForItemData(const RowItemData& row) {
    const MCMsgPtr m = row.message();
    if (!m || m->state() != MCMsgState::InProgress) {
        return false;
    }
    switch (m->fileMessageState()) {
    case MCFileMessageState::Thumbnail:
    case MCFileMessageState::Download:
    case MCFileMessageState::PrepareUpload:
    case MCFileMessageState::Upload:
    case MCFileMessageState::CheckAvailability:
    case MCFileMessageState::SendFileUrl:
        return true;
    default:
        return false;
    }
}

bool MCChatCellUICache::showAvatarWithNickNameForItemData(const RowItemData& row) {
    const MCMsgPtr m = row.message();
    if (!m || m->isFake() || m->isOutgoing() || !row.isKVIMConferenceItem() ||
        m->type() == std::int32_t(MCMsgType::LocalNotice)) {
        return false;
    }
    // The avatar goes with the time label, so a new minute shows the picture again even when the
    // same person keeps writing.
    if (shouldDisplayTimeForItemData(row)) {
        return true;
    }
    const RowItemData* prev = row.previousItem();
    if (prev && prev->message() && isSameSideForRowItemData(&row, prev)) {
        return !row.isSameOwner(prev);
    }
    return true;
}

double MCChatCellUICache::contentTopMarginForRowItemData(const RowItemData& row) {
    const RowItemData* top = row.previousItem();
    return top ? contentTopMarginForRowItemData(row, top) : 0;
}

// p is the row being placed and n the row above it, as the one-argument overload passes them. The
// result can be negative, down to -18, which lets a row reach up into the one above. The tests run
// in order, so an earlier one overrides those below it.
double MCChatCellUICache::contentTopMarginForRowItemData(const RowItemData& p, const RowItemData* n) {
    if (!n) {
        return 0;
    }
    const int pc = MCChatCellFactory::contentTypeOfItem(p);
    const int nc = MCChatCellFactory::contentTypeOfItem(*n);
    const int pp = MCChatCellFactory::presenterTypeForContentType(pc);
    const int np = MCChatCellFactory::presenterTypeForContentType(nc);
    const bool nText = isTextContentType(nc);
    const bool nPhoto = isPhotoPresenterType(np);
    const bool nVideo = isVideoPresenterType(np);
    const bool nMicro = isMicroPostPresenterType(np);

    // Comes before the date tests: a row with an avatar gets 8 under text and 0 under anything
    // else, a date row included.
    if (p.showAvatar()) {
        return nText ? 8 : 0;
    }
    if (nc == MCChatCellFactory::kDateContentType) {
        return 0;
    }
    if (pc == MCChatCellFactory::kDateContentType) {
        return (nPhoto || nVideo) ? 0 : 10;
    }
    // True when the row shows an error or its time; many of the distances below depend on it.
    const bool g = MCChatCellFactory::shouldShowErrorForItemData(p) || shouldDisplayTimeForItemData(p);
    const bool same = isSameSideForRowItemData(&p, n);
    const bool conf = p.isKVIMConferenceItem();
    const bool outConf = p.isOutgoing() && conf;
    // Both helpers replace the overlap with 0: oc for outgoing conference rows, cf for conference
    // rows of either side. An incoming conference row thus keeps -18 through oc but gets 0 through
    // cf.
    const auto oc = [outConf](double v) { return outConf ? 0.0 : v; };
    const auto cf = [conf](double v) { return conf ? 0.0 : v; };

    if (isTextContentType(pc)) {
        if (nText) {
            // Text under text of the same side gets 4 with a time or error and 2 without. After a
            // change of side it gets 0 without them; with them, 7 in an outgoing conference row
            // and -10 otherwise.
            return same ? (g ? 4 : 2) : (!g ? 0 : (outConf ? 7 : -10));
        }
        if (nPhoto || nVideo) {
            return same ? 0 : oc(-18);
        }
        if (nMicro) {
            return same ? 2 : oc(-14);
        }
        return 0;
    }
    if (isPhotoPresenterType(pp)) {
        if (nPhoto || nVideo) {
            return same ? (g ? 0 : -10) : (!g ? 0 : oc(-18));
        }
        if (nText) {
            return same ? 4 : oc(-12);
        }
        if (nMicro) {
            return same ? 2 : oc(-14);
        }
        return 0;
    }
    if (isVideoPresenterType(pp) || isMicroPostPresenterType(pp)) {
        const bool micro = isMicroPostPresenterType(pp);
        if (nPhoto) {
            return same ? (g ? 0 : -10) : (!g ? 0 : cf(-18));
        }
        if (nVideo) {
            // A video or micropost under a video gets -8 without a time or error, whichever side
            // the two are on. With one, it gets 0 on the same side, and on the other side -18, or
            // 0 in a conference.
            return same ? (g ? 0 : -8) : (!g ? -8 : cf(-18));
        }
        if (nText) {
            return same ? (micro ? 2 : 4) : -12;
        }
        if (nMicro) {
            if (micro) {
                return same ? (g ? 4 : 0) : 0;
            }
            return same ? 2 : oc(-18);
        }
        return 0;
    }
    return 0;
}
