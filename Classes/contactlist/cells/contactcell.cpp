/*
 * Lays out and paints a contact row and the header of a contact section. The row's labels and
 * image slots are made when first asked for, and most setters only store a value and queue one
 * layout. layoutNow() then places everything from the row's size, the compactness and what is
 * shown, and recomputes the highlight marks, which depend on the final label positions.
 * paintEvent() draws those marks, the unread pill and the separator on the row itself.
 * prepareForReuse() empties the parts but keeps them for the next contact.
 */
#include "Classes/contactlist/cells/contactcell.h"

#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/style.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace {

// One source serves all rows. Until setUnreadCountSource() replaces it, it asks the conversation
// helper and gives 0 when there is none.
std::function<int(const QString&)>& unreadSource() {
    static std::function<int(const QString&)> source = [](const QString& pid) {
        MCConversationModelHelper* helper = MCConversationModelHelper::shared();
        return helper ? int(helper->unreadMessagesCountForPid(pid)) : 0;
    };
    return source;
}

// A label's whole text width; the row's own labels keep theirs.
int advanceOf(const QLabel* label) {
    if (const auto* eliding = qobject_cast<const ElidingLabel*>(label))
        return eliding->textAdvance();
    return QFontMetrics(label->font()).horizontalAdvance(label->text());
}

QFont appearanceFont(const char* key, int pixelSize, bool bold) {
    // A font from the appearance keeps its own weight; only its size is overridden, and the bold
    // argument counts for the fallback alone.
    if (auto f = uikit::AppearanceManager::sharedManager().fontForKey(QLatin1String(key))) {
        QFont font = *f;
        font.setPixelSize(pixelSize);
        return font;
    }
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

int ElidingLabel::textAdvance() const {
    const QString shown = text();
    // Layout and painting ask for this width again and again, so it is measured only when the text
    // or the font has changed.
    if (advance_ < 0 || shown != measuredText_ || font() != measuredFont_) {
        measuredText_ = shown;
        measuredFont_ = font();
        advance_ = QFontMetrics(measuredFont_).horizontalAdvance(shown);
    }
    return advance_;
}

bool ElidingLabel::isElided() const {
    // In a label 100 wide, an advance of 101 is drawn whole and 102 is elided.
    return textAdvance() > contentsRect().width() + 1;
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    // Takes the colour from the current foreground role, which is how updateLitLabels() recolours
    // the text.
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    // Fractional advances may exceed the whole-pixel width by a fraction: elide only real overflow.
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               isElided() ? fontMetrics().elidedText(text(), Qt::ElideRight, r.width()) : text());
}

KVContactCell::KVContactCell(const QString& reuseIdentifier, QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier, parent) {
    setBackgroundColor(Qt::white);
    // The base class's separator is turned off because paintEvent() draws its own line.
    setSeparatorVisible(false);
}

KVContactCell::~KVContactCell() = default;

int KVContactCell::heightForCompactness(double compactness) {
    const double t = std::clamp(compactness, 0.0, 1.0);
    // Runs from 65 at compactness 0 to 45 at 1; 0.5 gives 55. Values outside that range are
    // clamped first.
    return int(std::lround(45 * t + 65 * (1 - t)));
}

void KVContactCell::setUnreadCountSource(std::function<int(const QString&)> source) {
    unreadSource() = std::move(source);
}

KVContactCell::ImageSlot* KVContactCell::slot(QPointer<ImageSlot>& s, int) {
    if (!s) {
        s = new ImageSlot(contentView());
        // Starts with no size, so that nothing shows at a wrong place before the queued layout
        // runs.
        s->setGeometry(0, 0, 0, 0);
        s->setOpaque(true);
        // Clicks pass through to the row, which handles selection.
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        s->show();
        scheduleLayout();
    }
    return s;
}

QLabel* KVContactCell::label(QPointer<QLabel>& l) {
    if (!l) {
        l = new ElidingLabel(contentView());
        l->setGeometry(0, 0, 0, 0);
        l->setTextFormat(Qt::PlainText);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->show();
        scheduleLayout();
        // A label made while the row is lit needs the lit colour at once. The member is already
        // set here, so the loop in updateLitLabels() finds it.
        updateLitLabels();
    }
    return l;
}

bool KVContactCell::isLit() const {
    return (isSelected() || isHighlighted()) && selectionStyle() == platform::ui::SelectionStyle::Highlight;
}

void KVContactCell::setSelected(bool selected, bool animated) {
    // The base class goes first, since isLit() reads the state it stores.
    TableCell::setSelected(selected, animated);
    updateLitLabels();
}

void KVContactCell::setHighlighted(bool highlighted, bool animated) {
    TableCell::setHighlighted(highlighted, animated);
    updateLitLabels();
}

// The list sets each label's normal colour; a lit row switches the labels to another palette role, so
// that the normal colours come back untouched when the row is let go.
void KVContactCell::updateLitLabels() {
    const QColor selectedText =
        platform::ui::Style::current().color(platform::ui::StyleColor::CellSelectedText);
    for (QLabel* l : {bold_.data(), regularText_.data(), brackets_.data(), additional_.data()}) {
        if (!l)
            continue;
        QPalette pal = l->palette();
        pal.setColor(QPalette::HighlightedText, selectedText);
        l->setPalette(pal);
        l->setForegroundRole(isLit() ? QPalette::HighlightedText : QPalette::WindowText);
    }
    update();
}

KVContactCell::ImageSlot* KVContactCell::mainImage() {
    return slot(main_);
}
KVContactCell::ImageSlot* KVContactCell::leftMarker() {
    return slot(left_);
}
KVContactCell::ImageSlot* KVContactCell::cornerMarker() {
    ImageSlot* s = slot(corner_);
    // A new child lies on top of its siblings. This and rightOuterMarker() keep the corner marker
    // below the right one, whichever is made first.
    if (rightOuter_)
        s->stackUnder(rightOuter_);
    return s;
}
KVContactCell::ImageSlot* KVContactCell::rightOuterMarker() {
    ImageSlot* s = slot(rightOuter_);
    if (corner_)
        corner_->stackUnder(s);
    return s;
}
KVContactCell::ImageSlot* KVContactCell::rightInnerMarker() {
    return slot(rightInner_);
}
KVContactCell::ImageSlot* KVContactCell::capabilityImage() {
    return slot(capability_);
}
KVContactCell::ImageSlot* KVContactCell::regularImage() {
    return slot(regular_);
}

QLabel* KVContactCell::boldLabel() {
    // Read before label() fills the pointer. The default font is set only on a new label, so a
    // font the caller chose later is not overwritten.
    const bool fresh = !bold_;
    QLabel* l = label(bold_);
    if (fresh)
        l->setFont(appearanceFont("kAppearance_ContactsFirstNameFont", 16, true));
    return l;
}
QLabel* KVContactCell::regularLabel() {
    const bool fresh = !regularText_;
    QLabel* l = label(regularText_);
    if (fresh)
        l->setFont(appearanceFont("kAppearance_ContactsLastNameFont", 16, false));
    return l;
}
QLabel* KVContactCell::bracketsLabel() {
    const bool fresh = !brackets_;
    QLabel* l = label(brackets_);
    if (fresh)
        l->setFont(appearanceFont("kAppearance_ContactsLastNameFont", 14, false));
    return l;
}
QLabel* KVContactCell::additionalLabel() {
    const bool fresh = !additional_;
    QLabel* l = label(additional_);
    if (fresh) {
        l->setFont(appearanceFont("kAppearance_ContactsStatusFont", 13, false));
        // A label made in a fully compact row starts hidden, as setCompactness() would have left
        // it.
        l->setVisible(compactness_ < 1);
    }
    return l;
}

void KVContactCell::setRelatedBuddy(const std::shared_ptr<Buddy>& buddy) {
    // Layout is needed because the unread count, and with it the room for text, depends on the
    // contact.
    buddy_ = buddy;
    scheduleLayout();
}

void KVContactCell::setCompactness(double compactness) {
    const double c = std::clamp(compactness, 0.0, 1.0);
    if (c == compactness_)
        return;
    compactness_ = c;
    if (additional_)
        additional_->setVisible(c < 1);
    scheduleLayout();
}

void KVContactCell::setShowUnreadCount(bool show) {
    showUnread_ = show;
    scheduleLayout();
}

void KVContactCell::setCapabilityImageAtRightEdge(bool atEdge) {
    capabilityAtEdge_ = atEdge;
    scheduleLayout();
}

void KVContactCell::setRelatedLabelsDistance(double distance) {
    labelsDistance_ = distance;
    scheduleLayout();
}

void KVContactCell::setStringToHighlight(const QString& text) {
    if (text == highlight_)
        return;
    highlight_ = text;
    // Marks do not move any label, so no layout is queued.
    updateHighlights();
}

void KVContactCell::setHideSeparator(bool hide) {
    if (hide == hideSeparator_)
        return;
    hideSeparator_ = hide;
    update();
}

void KVContactCell::setSeparatorColor(const QColor& color) {
    if (color == separatorColor_)
        return;
    separatorColor_ = color;
    update();
}

bool KVContactCell::shown(const QWidget* w) {
    // Asks for visibility relative to the parent, so that the answer is also right while the row
    // is not on screen.
    if (!w || !w->isVisibleTo(w->parentWidget()))
        return false;
    // A slot without a picture counts as not shown and takes no width from the text.
    if (auto* s = qobject_cast<const ImageSlot*>(w))
        return !s->shownImage().isNull();
    return true;
}

void KVContactCell::scheduleLayout() {
    // Filling a row calls many setters; they share one layout at the next turn of the event loop.
    // If layoutContent() runs before that, it clears the flag and the timer does nothing.
    if (layoutQueued_)
        return;
    layoutQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (layoutQueued_)
            layoutNow();
    });
}

void KVContactCell::layoutContent() {
    layoutNow();
}

void KVContactCell::layoutNow() {
    layoutQueued_ = false;
    // Without its contact such a row keeps its old geometry; setRelatedBuddy() queues the layout
    // that catches up.
    if (needBuddy_ && !buddy_)
        return;
    const int W = contentView()->width();
    const int H = contentView()->height();
    const double c = compactness_;
    if (main_)
        main_->setGeometry(10, 10, std::max(0, H - 20), std::max(0, H - 20));
    if (left_)
        left_->setGeometry(H, 10, 25, 25);
    if (corner_)
        corner_->setGeometry(W - 25, 0, 25, 25);
    const int midY = (H - 25) / 2;

    // The unread badge takes the right marker's place.
    const int unread = showUnread_ && buddy_ ? unreadSource()(buddy_->pid()) : 0;
    if (unread > 0) {
        if (!unread_) {
            unread_ = new ImageSlot(contentView());
            unread_->setOpaque(true);
            unread_->setAttribute(Qt::WA_TransparentForMouseEvents);
            unread_->setObjectName(QStringLiteral("unreadBadge"));
            unreadText_ = new QLabel(unread_);
            unreadText_->setAlignment(Qt::AlignCenter);
            unreadText_->setTextFormat(Qt::PlainText);
            QFont f;
            f.setPixelSize(14);
            f.setBold(true);
            unreadText_->setFont(f);
            unreadText_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        }
        const QString title = uikit::AppearanceManager::badgeTitleForNumber(unread);
        const QImage badge = QImage(); // drawn below when the picture is missing
        // At least 26 wide, so that one digit still gives a pill: text 8 wide gives 26, text 20
        // wide gives 34. The right edge stays 10 from the row's edge, or 5 when fully compact.
        const int w = std::max(26, QFontMetrics(unreadText_->font()).horizontalAdvance(title) + 14);
        unread_->setGeometry(W - w - 10 + int(5 * c), midY, w, 25);
        unreadText_->setGeometry(0, 0, w, 25);
        unreadText_->setText(title);
        unread_->setOpaqueImage(badge);
        unread_->show();
        unread_->update();
        if (rightOuter_)
            rightOuter_->hide();
        if (capability_)
            capability_->hide();
    } else {
        // The text label is a child of the badge and is deleted with it; both are made anew when a
        // count returns.
        delete unread_;
        unread_ = nullptr;
        if (rightOuter_)
            rightOuter_->show();
        if (capability_ && showUnread_ && buddy_)
            capability_->show();
    }
    // Has to follow the branches above, which may just have shown the right marker or the badge.
    if (isShowingDeleteConfirmation() || isEditing()) {
        if (rightOuter_)
            rightOuter_->hide();
        if (capability_)
            capability_->hide();
        if (unread_)
            unread_->hide();
    }
    if (rightOuter_)
        rightOuter_->setGeometry(W - 35 + int(5 * c), midY, 25, 25);
    // The inner marker stands just left of the outer one.
    if (rightInner_)
        rightInner_->setGeometry(W - 65 + int(10 * c), midY, 25, 25);
    if (capability_) {
        // Shown only in a row of full height; the slightest compactness hides it.
        if (c == 0) {
            capability_->setGeometry(capabilityAtEdge_ ? W - 35 : W - 70, midY, 25, 25);
            if (!unread_ && !isEditing())
                capability_->show();
        } else {
            capability_->hide();
        }
    }

    // Text column.
    const int x0 = main_ && !main_->shownImage().isNull() && main_->isVisibleTo(this) ? H - 10 : 0;
    const int tx = x0 + 10;
    const int r1 = unread_ ? int(40 - 5 * c) : shown(rightOuter_) ? int(30 - 5 * c) : 0;
    const int r2 = shown(rightInner_) ? int(30 - 5 * c) : 0;
    const int r3 = shown(capability_) ? int(30 - 5 * c) : 0;
    // With W = 320, H = 65, a main picture and only the outer marker, x0 is 55 and r1 is 30, so
    // the text starts at 65, is 215 wide and ends at 280, 5 before the marker.
    const int tw = std::max(0, (W - 20) - x0 - (r1 + r2 + r3));

    int y2 = H;
    const bool secondLine = additional_ && !additional_->text().isEmpty() && c < 1;
    if (additional_) {
        const int g = QFontMetrics(additional_->font()).height();
        y2 = H - 10 - g - 2;
        additional_->setGeometry(tx, y2, tw, g + 2);
    }
    const int shift = shown(left_) && c < 0.9 ? 30 : 0;
    // Without a second line the name, 22 high, is centred: at 21 in a row of 65, at 11 in one of
    // 45.
    int nameY = secondLine ? 10 : (H - 22) / 2;
    const int nameW = std::max(0, tw - shift);
    const QString boldText = bold_ ? bold_->text() : QString();
    // The bold text takes what it needs first; the regular label gets only the rest, possibly
    // nothing.
    const int boldW = bold_ ? std::min(advanceOf(bold_) + 1, nameW) : 0;
    if (secondLine && c == 0 && labelsDistance_ > 0) {
        const double d = 8 * labelsDistance_;
        const int gap = y2 - 32;
        // Both lines move apart by half of d. With y2 = 37 the gap is 5; a distance of 1 gives d =
        // 8, so the name goes from 10 to 6 and the second line to 41.
        if (d > gap) {
            nameY -= int(d / 2);
            y2 += int(d / 2);
            additional_->move(tx, y2);
        }
    }
    if (regular_ && !regular_->shownImage().isNull() && additional_) {
        regular_->setGeometry(tx, y2 + 2, 16, 16);
        // The text steps aside by the picture's 16 plus a space of 5.
        additional_->setGeometry(tx + 21, y2, std::max(0, tw - 21), additional_->height());
    }
    if (bold_)
        bold_->setGeometry(tx + shift, nameY, boldW, 22);
    if (regularText_)
        regularText_->setGeometry(tx + shift + boldW, nameY, std::max(0, nameW - boldW), 22);
    if (brackets_) {
        if (brackets_->text().isEmpty()) {
            brackets_->hide();
        } else {
            const int regularW = regularText_ ? advanceOf(regularText_) : 0;
            int x = tx + shift + boldW + std::min(regularW, std::max(0, nameW - boldW)) + 5;
            const int w = advanceOf(brackets_);
            const int over = x + w - W;
            // Brackets that pass the row's edge move back until they end 5 before it, and a name
            // label gives up the same width. In a row of 320, a start of 270 and a width of 70
            // give over = 20: the start becomes 245 and the label loses 25.
            if (over > 0) {
                x -= over + 5;
                QLabel* narrowed = boldText.isEmpty() ? regularText_.data() : bold_.data();
                if (narrowed)
                    narrowed->resize(std::max(0, narrowed->width() - over - 5), narrowed->height());
                if (regularText_ && narrowed == bold_.data())
                    regularText_->move(bold_->geometry().right() + 1, regularText_->y());
            }
            brackets_->setGeometry(x, nameY, w, 22);
            brackets_->show();
        }
    }
    // Comes after all labels are placed, as the marks are cut to their widths and positions.
    updateHighlights();
    update();
}

void KVContactCell::updateHighlights() {
    marks_.clear();
    // An empty search text must not reach markIn(): it matches everywhere with length 0, and the
    // search there would never move on.
    if (!highlight_.isEmpty()) {
        markIn(bold_);
        markIn(regularText_);
    }
    update();
}

void KVContactCell::markIn(QLabel* l) {
    if (!l)
        return;
    const QString text = l->text();
    const QFontMetrics fm(l->font());
    int from = 0;
    while (true) {
        const int at = text.indexOf(highlight_, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const int p = fm.horizontalAdvance(text.left(at));
        // Cuts the mark at the label's edge: a match 30 wide starting at 80 in a label of 100 gets
        // 20. One that starts beyond the edge gets no mark.
        const int m =
            std::min(fm.horizontalAdvance(text.mid(at, highlight_.size())), std::max(0, l->width() - p));
        if (m > 0)
            marks_ << QRect(l->mapTo(this, QPoint(p, 0)), QSize(m, l->height()));
        // Goes on behind the match, so matches do not overlap: "an" in "Banana" is found at 1 and
        // at 3.
        from = at + int(highlight_.size());
    }
}

void KVContactCell::paintEvent(QPaintEvent* event) {
    TableCell::paintEvent(event);
    QPainter p(this);
    if (isLit()) {
        // On the selected colour the light mark would hide the letters: underline them instead.
        const QColor selectedText =
            platform::ui::Style::current().color(platform::ui::StyleColor::CellSelectedText);
        for (const QRect& r : std::as_const(marks_))
            p.fillRect(QRect(r.left(), r.bottom() - 2, r.width(), 2), selectedText);
    } else {
        for (const QRect& r : std::as_const(marks_))
            p.fillRect(r, highlightColor_);
    }
    if (unread_ && unread_->isVisible()) {
        // The badge: a red pill with a white rim.
        p.setRenderHint(QPainter::Antialiasing);
        // The badge's geometry is relative to the content view while the painter works on the row,
        // so the view's position is added. Shrinking by 1 keeps the rim, 2 wide and centred on the
        // outline, inside the badge.
        const QRectF r = QRectF(unread_->geometry().translated(contentView()->pos())).adjusted(1, 1, -1, -1);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(0xD9, 0x3A, 0x2F));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    if (!hideSeparator_)
        p.fillRect(QRect(0, height() - 1, width(), 1), separatorColor_);
}

void KVContactCell::prepareForReuse() {
    TableCell::prepareForReuse();
    buddy_.reset();
    // A reused row draws no separator until setHideSeparator(false) is called again.
    hideSeparator_ = true;
    for (ImageSlot* s : {main_.data(), left_.data(), corner_.data(), rightOuter_.data(), rightInner_.data(),
                         capability_.data(), regular_.data()})
        if (s) {
            // The slots stay for the next contact, but without pictures shown() is false and they
            // take no room.
            s->setOpaqueImage({});
            s->setTransparentImage({});
        }
    capabilityAtEdge_ = false;
    showUnread_ = false;
    labelsDistance_ = 0;
    highlight_.clear();
    // Marks belong to the former text and are dropped here, since nothing in this method
    // recomputes them.
    marks_.clear();
    for (QLabel* l : {bold_.data(), regularText_.data(), brackets_.data(), additional_.data()})
        if (l)
            l->clear();
}

// ---------------------------------------------------------------------------------------------------

KVContactsSectionHeader::KVContactsSectionHeader(QWidget* parent) : QWidget(parent) {
    title_ = new ElidingLabel(this);
    online_ = new QLabel(this);
    const QFont font = appearanceFont("kAppearance_ContactsSectionHeaderFont", 14, true);
    for (QLabel* l : {title_, online_}) {
        l->setTextFormat(Qt::PlainText);
        l->setFont(font);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = l->palette();
        QColor text = uikit::AppearanceManager::sharedManager().colorForKey(
            QStringLiteral("kAppearance_Scheme_SectionHeaderTextColor"));
        // An appearance without this colour gets a near-white that reads on the blue bar painted
        // as the fallback.
        pal.setColor(QPalette::WindowText, text.isValid() ? text : QColor(0xF2, 0xFA, 0xFC));
        l->setPalette(pal);
    }
    online_->hide();
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(uikit::loc(QStringLiteral("_contacts_group_header")));
}

void KVContactsSectionHeader::setFolded(bool folded) {
    if (folded == folded_)
        return;
    folded_ = folded;
    // The online text stands in for the contacts that a folded section hides, so an open section
    // does not show it.
    online_->setVisible(folded);
    update();
}

void KVContactsSectionHeader::setTitleText(const QString& text) {
    title_->setText(text);
    setAccessibleName(text);
    relayout();
}

void KVContactsSectionHeader::setOnlineText(const QString& text) {
    online_->setText(text);
    relayout();
}

void KVContactsSectionHeader::relayout() {
    const int h = height();
    const int onlineW =
        online_->text().isEmpty() ? 0 : online_->fontMetrics().horizontalAdvance(online_->text()) + 2;
    // The 25 at the right leave room for the arrow. With a width of 320 and onlineW = 22 the
    // online text starts at 273 and the title, from 10, gets at most 253, so it ends 10 before.
    // That room is kept even while the online text is hidden.
    online_->setGeometry(width() - 25 - onlineW, 0, onlineW, h);
    const int titleW =
        title_->text().isEmpty() ? 0 : title_->fontMetrics().horizontalAdvance(title_->text()) + 2;
    title_->setGeometry(10, 0, std::min(titleW, std::max(0, width() - 45 - onlineW)), h);
}

void KVContactsSectionHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void KVContactsSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage bar = uikit::AppearanceManager::sharedManager().imageForKey(
        QStringLiteral(".contacts.header.png"), devicePixelRatioF());
    if (!bar.isNull())
        p.drawImage(rect(), bar);
    else
        p.fillRect(rect(), QColor(0x3B, 0x6F, 0xA2));
    const QString folder = folded_ ? QStringLiteral(".contacts.header.folder.turned.png")
                                   : QStringLiteral(".contacts.header.folder.png");
    const QImage arrow = uikit::AppearanceManager::sharedManager().imageForKey(folder, devicePixelRatioF());
    if (!arrow.isNull()) {
        // The size is taken in logical units, otherwise an arrow made for a dense screen would be
        // placed as if it were larger.
        const QSizeF s = arrow.deviceIndependentSize();
        p.drawImage(QPointF(width() - 10 - s.width(), (height() - s.height()) / 2), arrow);
    }
}

void KVContactsSectionHeader::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the header cancels the tap. Folding is left to the receiver of the
    // signal, which calls setFolded().
    if (rect().contains(event->position().toPoint()))
        Q_EMIT tapped(this);
}
