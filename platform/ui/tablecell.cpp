/*
 * Draws one table row and arranges its labels, image, accessory and editing controls. State lives
 * in plain fields; a setter stores the value, then calls relayout if geometry depends on it and
 * update if painting does. The rect methods work out the delete control, delete button, accessory
 * and content areas from that state on demand, and layout, painting and mouse handling share them,
 * so what is drawn and what can be tapped agree. Labels and image are child widgets inside
 * content_, while the background, separators and controls are painted by the cell itself.
 */
#include "platform/ui/tablecell.h"

#include "platform/ui/style.h"
#include "platform/ui/tableview.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace platform::ui {

namespace {

// Plain text format keeps a label from guessing markup in row text. Mouse events pass through to
// the widgets beneath, so a press on a label still reaches the cell. The explicit show is needed
// because a child added to a parent already visible stays hidden.
QLabel* makeLabel(QWidget* parent, StyleFont font, StyleColor color) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::current().font(font));
    Style::setTextColor(label, Style::current().color(color));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->show();
    return label;
}

} // namespace

TableCell::TableCell(CellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), style_(style), reuseIdentifier_(reuseIdentifier), content_(new QWidget(this)) {
    background_ = Style::current().color(StyleColor::CellBackground);
    // The cell does not promise to fill its whole rectangle: the rounded corners of grouped rows
    // leave pixels that must show what lies behind.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    if (!reuseIdentifier.isEmpty()) {
        setObjectName(reuseIdentifier);
    }
}

TableCell::~TableCell() = default;

// Created on first use, so a row that never asks for a label has none and the layout and colour
// code must allow for null. The same holds for the detail label and the image.
QLabel* TableCell::textLabel() {
    if (!text_) {
        text_ = makeLabel(content_, StyleFont::CellTitle, StyleColor::PrimaryText);
        text_->setObjectName(QStringLiteral("cellText"));
        // The cell may already be selected or highlighted when the label is made, so the normal
        // colour given above may have to change at once.
        updateLabelColors();
        relayout();
    }
    return text_;
}

QLabel* TableCell::detailTextLabel() {
    if (!detail_) {
        const bool value2 = style_ == CellStyle::Value2;
        detail_ = makeLabel(content_, StyleFont::CellDetail,
                            value2 ? StyleColor::SectionHeaderText : StyleColor::SecondaryText);
        detail_->setObjectName(QStringLiteral("cellDetail"));
        if (style_ == CellStyle::Value1 || style_ == CellStyle::Value2) {
            detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        updateLabelColors();
        relayout();
    }
    return detail_;
}

QLabel* TableCell::imageView() {
    if (!image_) {
        image_ = new QLabel(content_);
        image_->setObjectName(QStringLiteral("cellImage"));
        image_->setAlignment(Qt::AlignCenter);
        image_->setAttribute(Qt::WA_TransparentForMouseEvents);
        image_->show();
        relayout();
    }
    return image_;
}

void TableCell::setAccessory(CellAccessory accessory) {
    if (accessory == accessory_) {
        return;
    }
    accessory_ = accessory;
    relayout();
    update();
}

void TableCell::setAccessoryWidget(QWidget* widget) {
    // Without this test, setting the same widget again would schedule it for deletion while still
    // in use.
    if (widget == accessoryWidget_) {
        return;
    }
    if (accessoryWidget_) {
        // Deferred deletion lets the old widget finish a handler it may be running when it is
        // replaced.
        accessoryWidget_->deleteLater();
    }
    accessoryWidget_ = widget;
    if (widget) {
        widget->setParent(this);
        // setParent hides the widget, hence the show; relayout then hides it again if the cell is
        // editing or confirming a delete.
        widget->show();
    }
    relayout();
}

void TableCell::setEditingAccessory(CellAccessory accessory) {
    editingAccessory_ = accessory;
    relayout();
    update();
}

void TableCell::setSelectionStyle(SelectionStyle style) {
    selectionStyle_ = style;
    updateLabelColors();
    update();
}

// Selection and highlight are separate flags, and either one lights the cell. The animated
// argument has no effect here: the new look comes with the next paint.
void TableCell::setSelected(bool selected, bool animated) {
    Q_UNUSED(animated);
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    updateLabelColors();
    update();
}

void TableCell::setHighlighted(bool highlighted, bool animated) {
    Q_UNUSED(animated);
    if (highlighted == highlighted_) {
        return;
    }
    highlighted_ = highlighted;
    updateLabelColors();
    update();
}

void TableCell::setEditing(bool editing, bool animated) {
    Q_UNUSED(animated);
    if (editing == editing_) {
        return;
    }
    editing_ = editing;
    // Leaving editing also withdraws the delete button. This must precede relayout, since the
    // button and content areas depend on confirming_.
    if (!editing) {
        confirming_ = false;
    }
    relayout();
    update();
}

void TableCell::setEditingStyle(EditingStyle style) {
    editingStyle_ = style;
    relayout();
    update();
}

void TableCell::setShouldIndentWhileEditing(bool indent) {
    indentWhileEditing_ = indent;
    relayout();
}

// Works outside editing too: the delete button depends on this flag alone, so it can show on a row
// that has no delete control.
void TableCell::setShowingDeleteConfirmation(bool showing) {
    if (showing == confirming_) {
        return;
    }
    confirming_ = showing;
    relayout();
    update();
}

QString TableCell::deleteTitle() const {
    return deleteTitle_.isEmpty() ? Style::current().text(QStringLiteral("Delete")) : deleteTitle_;
}

void TableCell::setDeleteTitle(const QString& title) {
    deleteTitle_ = title;
    update();
}

void TableCell::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void TableCell::setGroupPosition(GroupPosition position) {
    if (position == groupPosition_) {
        return;
    }
    groupPosition_ = position;
    update();
}

void TableCell::setSeparatorInset(int inset) {
    separatorInset_ = inset;
    update();
}

void TableCell::setSeparatorVisible(bool visible) {
    separatorVisible_ = visible;
    update();
}

// Clears only the passing states. Texts, image, accessory, editing state and group position stay
// as the last row left them, so the code that fills the cell must set whatever can differ between
// rows.
void TableCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setShowingDeleteConfirmation(false);
}

// Walks up the parents because the table need not be the direct parent; null if the cell is in no
// table.
TableView* TableCell::tableView() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* t = qobject_cast<TableView*>(w)) {
            return t;
        }
    }
    return nullptr;
}

// A null rectangle means the control is absent. Layout, painting and hit testing rely on this, as
// they do for the other rect methods.
QRect TableCell::deleteControlRect() const {
    const bool shown = editing_ && editingStyle_ != EditingStyle::None && indentWhileEditing_;
    return shown ? QRect(0, 0, kEditControlWidth, height()) : QRect();
}

QRect TableCell::deleteButtonRect() const {
    if (!confirming_) {
        return {};
    }
    const QFontMetrics fm(Style::current().font(StyleFont::BarButton));
    const int w = fm.horizontalAdvance(deleteTitle()) + 24;
    // Six pixels stay free above and below in low rows, with 30 as the limit. In a 320 by 44 cell
    // with a title 50 wide, the button is 74 by 30 at (238, 7).
    const int h = qMin(height() - 12, 30);
    return QRect(width() - w - 8, (height() - h) / 2, w, h);
}

QRect TableCell::accessoryRect() const {
    // The delete button takes the accessory's place at the right edge, so the two never show
    // together.
    if (confirming_) {
        return {};
    }
    const CellAccessory shown = editing_ ? editingAccessory_ : accessory_;
    // A custom widget wins over accessory_, but only outside editing. With a size hint of 60 by 24
    // in a 320 by 44 cell it sits at (250, 10).
    if (accessoryWidget_ && !editing_) {
        const QSize s = accessoryWidget_->sizeHint();
        return QRect(width() - s.width() - 10, (height() - s.height()) / 2, s.width(), s.height());
    }
    if (shown == CellAccessory::None) {
        return {};
    }
    return QRect(width() - kAccessoryWidth, 0, kAccessoryWidth, height());
}

QRect TableCell::contentRect() const {
    QRect r = rect();
    const QRect control = deleteControlRect();
    if (!control.isNull()) {
        // QRect::right() is the last column inside the rectangle, so the content starts one
        // further on.
        r.setLeft(control.right() + 1);
    }
    const QRect button = deleteButtonRect();
    const QRect acc = accessoryRect();
    if (!button.isNull()) {
        // A button starting at 238 ends the content at column 234, leaving three columns free
        // between them. An accessory gets no such gap.
        r.setRight(button.left() - 4);
    } else if (!acc.isNull()) {
        r.setRight(acc.left() - 1);
    }
    return r;
}

void TableCell::relayout() {
    // Must come first: layoutContent measures content_ and would otherwise work with the old size.
    content_->setGeometry(contentRect());
    if (accessoryWidget_) {
        accessoryWidget_->setVisible(!editing_ && !confirming_);
        accessoryWidget_->setGeometry(accessoryRect());
    }
    layoutContent();
}

// Places the children in content_ coordinates. Text starts at 15, or 10 past the image, and ends
// 10 before the right edge. Children without a role in the current style are given an empty
// rectangle instead of being hidden.
void TableCell::layoutContent() {
    const QRect r = content_->rect();
    int x = 15;
    if (image_ && image_->pixmap().isNull() == false) {
        // The size is in device independent units, so an 88 pixel image at ratio 2 counts as 44.
        // Each side is limited to the row height separately, without scaling: 60 by 30 in a 44
        // high row gives a 44 by 30 area, and text then starts at 64.
        const QSize s =
            image_->pixmap().deviceIndependentSize().toSize().boundedTo(QSize(r.height(), r.height()));
        image_->setGeometry(10, (r.height() - s.height()) / 2, s.width(), s.height());
        x = 10 + s.width() + 10;
    } else if (image_) {
        image_->setGeometry(0, 0, 0, 0);
    }
    const int right = r.width() - 10;
    const int w = qMax(0, right - x);
    switch (style_) {
    case CellStyle::Default:
        if (text_) {
            text_->setGeometry(x, 0, w, r.height());
        }
        if (detail_) {
            detail_->setGeometry(0, 0, 0, 0);
        }
        break;
    case CellStyle::Value1: {
        // The detail gets its natural width up to half the space, the title the rest less a gap of
        // 8. With content 300 wide and no image, w is 275; a detail hint of 90 puts the title at
        // 15 to 192 and the detail at 200 to 290.
        const int detailW = detail_ ? qMin(w / 2, detail_->sizeHint().width()) : 0;
        if (text_) {
            text_->setGeometry(x, 0, w - detailW - (detailW ? 8 : 0), r.height());
        }
        if (detail_) {
            detail_->setGeometry(right - detailW, 0, detailW, r.height());
        }
        break;
    }
    case CellStyle::Value2: {
        // Here the detail label stands on the left as a narrow caption, with the text label as the
        // value after it. With w at 275 the caption is 80 wide and the value starts at 103.
        const int labelW = qMin(w / 3, 80);
        if (detail_) {
            detail_->setGeometry(x, 0, labelW, r.height());
        }
        if (text_) {
            text_->setGeometry(x + labelW + 8, 0, qMax(0, w - labelW - 8), r.height());
        }
        break;
    }
    case CellStyle::Subtitle: {
        // An empty detail counts as no line, so the title alone is centred. In a 44 high row a
        // title of 20 then sits at 12; with a detail of 16 the pair starts at 4 and the detail at
        // 24.
        const bool both = detail_ && !detail_->text().isEmpty();
        const int th = text_ ? text_->sizeHint().height() : 0;
        const int dh = both ? detail_->sizeHint().height() : 0;
        const int top = (r.height() - th - dh) / 2;
        if (text_) {
            text_->setGeometry(x, top, w, th);
        }
        if (detail_) {
            detail_->setGeometry(x, top + th, w, dh);
        }
        break;
    }
    }
}

void TableCell::updateLabelColors() {
    const Style& style = Style::current();
    // Narrower than the test in paintEvent: the Gray style changes the fill but keeps the normal
    // text colours, and only Highlight switches them.
    const bool lit = (selected_ || highlighted_) && selectionStyle_ == SelectionStyle::Highlight;
    auto apply = [&](QLabel* label, StyleColor normal) {
        if (!label) {
            return;
        }
        Style::setTextColor(label, lit ? style.color(StyleColor::CellSelectedText) : style.color(normal));
    };
    apply(text_, StyleColor::PrimaryText);
    apply(detail_, style_ == CellStyle::Value2 ? StyleColor::SectionHeaderText : StyleColor::SecondaryText);
}

void TableCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void TableCell::paintAccessory(QPainter& p, CellAccessory accessory, const QRect& r) const {
    const Style& style = Style::current();
    const bool lit = (selected_ || highlighted_) && selectionStyle_ == SelectionStyle::Highlight;
    // Save and restore keep the pen, brush and antialiasing set here from leaking into the
    // caller's painting.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(r).center();
    switch (accessory) {
    case CellAccessory::None:
        break;
    case CellAccessory::DisclosureIndicator: {
        p.setPen(QPen(lit ? QColor(Qt::white) : QColor(0x8E, 0x8E, 0x93), 2.2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(c.x() - 3, c.y() - 6);
        path.lineTo(c.x() + 3, c.y());
        path.lineTo(c.x() - 3, c.y() + 6);
        p.drawPath(path);
        break;
    }
    case CellAccessory::Checkmark: {
        p.setPen(QPen(lit ? QColor(Qt::white) : style.color(StyleColor::Accent), 2.5, Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(c.x() - 6, c.y());
        path.lineTo(c.x() - 2, c.y() + 5);
        path.lineTo(c.x() + 6, c.y() - 6);
        p.drawPath(path);
        break;
    }
    case CellAccessory::DetailDisclosureButton: {
        p.setPen(Qt::NoPen);
        p.setBrush(style.color(StyleColor::Link));
        p.drawEllipse(c, 11, 11);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(c.x() - 2, c.y() - 5);
        path.lineTo(c.x() + 3, c.y());
        path.lineTo(c.x() - 2, c.y() + 5);
        p.drawPath(path);
        break;
    }
    }
    p.restore();
}

// Paints from back to front: fill and separator, delete control, delete button, accessory. The
// child widgets are painted by Qt after this, on top.
void TableCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Style& style = Style::current();
    const bool lit = (selected_ || highlighted_) && selectionStyle_ != SelectionStyle::None;
    QColor fill = background_;
    if (lit) {
        fill = selectionStyle_ == SelectionStyle::Gray ? QColor(0xD9, 0xD9, 0xD9)
                                                       : style.color(StyleColor::CellSelected);
    }
    const QColor separator = style.color(StyleColor::Separator);
    if (groupPosition_ == GroupPosition::None) {
        p.fillRect(rect(), fill);
        if (separatorVisible_) {
            p.setPen(separator);
            // The last pixel row of the cell carries the line, so it belongs to the row above the
            // boundary.
            p.drawLine(separatorInset_, height() - 1, width(), height() - 1);
        }
    } else {
        // Grouped rows: one rounded box per section, drawn piece by piece.
        p.setRenderHint(QPainter::Antialiasing);
        const bool roundTop = groupPosition_ == GroupPosition::Top || groupPosition_ == GroupPosition::Single;
        const bool roundBottom =
            groupPosition_ == GroupPosition::Bottom || groupPosition_ == GroupPosition::Single;
        // The half pixel inset centres the one pixel outline on whole pixels: a 300 wide row gets
        // sides at 0.5 and 299.5. Edges that meet a neighbouring row are not inset, so the sides
        // run on without a break.
        const QRectF box = QRectF(rect()).adjusted(0.5, roundTop ? 0.5 : 0, -0.5, roundBottom ? -0.5 : 0);
        // A radius of 0 makes the corner arcs empty, and the straight lines then meet in a square
        // corner. One path thus serves all four positions.
        const qreal rt = roundTop ? 8 : 0;
        const qreal rb = roundBottom ? 8 : 0;
        QPainterPath path;
        path.moveTo(box.left(), box.top() + rt);
        // Qt measures angles counterclockwise, so the sweep of -90 runs clockwise, here from the
        // left side up to the top edge. The other corners follow in the same direction.
        path.arcTo(QRectF(box.left(), box.top(), 2 * rt, 2 * rt), 180, -90);
        path.lineTo(box.right() - rt, box.top());
        path.arcTo(QRectF(box.right() - 2 * rt, box.top(), 2 * rt, 2 * rt), 90, -90);
        path.lineTo(box.right(), box.bottom() - rb);
        path.arcTo(QRectF(box.right() - 2 * rb, box.bottom() - 2 * rb, 2 * rb, 2 * rb), 0, -90);
        path.lineTo(box.left() + rb, box.bottom());
        path.arcTo(QRectF(box.left(), box.bottom() - 2 * rb, 2 * rb, 2 * rb), 270, -90);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(path);
        // The outline: the sides always, the top and bottom only where the box begins and ends.
        QPainterPath outline;
        outline.moveTo(box.left(), box.bottom() - rb);
        outline.lineTo(box.left(), box.top() + rt);
        if (roundTop) {
            outline.arcTo(QRectF(box.left(), box.top(), 2 * rt, 2 * rt), 180, -90);
            outline.lineTo(box.right() - rt, box.top());
            outline.arcTo(QRectF(box.right() - 2 * rt, box.top(), 2 * rt, 2 * rt), 90, -90);
        } else {
            // Lifting the pen to the right side leaves the top edge undrawn, since the row above
            // already has a separator there.
            outline.moveTo(box.right(), box.top());
        }
        outline.lineTo(box.right(), box.bottom() - rb);
        if (roundBottom) {
            outline.arcTo(QRectF(box.right() - 2 * rb, box.bottom() - 2 * rb, 2 * rb, 2 * rb), 0, -90);
            outline.lineTo(box.left() + rb, box.bottom());
            outline.arcTo(QRectF(box.left(), box.bottom() - 2 * rb, 2 * rb, 2 * rb), 270, -90);
        }
        p.setPen(QPen(separator, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
        if (!roundBottom && separatorVisible_) {
            // Antialiasing is off so the line fills exactly one pixel row; it stops one pixel
            // short at both ends, where the side outlines run.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.drawLine(QPoint(1, height() - 1), QPoint(width() - 2, height() - 1));
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    const QRect control = deleteControlRect();
    if (!control.isNull()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(control.center().x() + 4, control.center().y());
        const bool insert = editingStyle_ == EditingStyle::Insert;
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(insert ? style.color(StyleColor::Accent) : style.color(StyleColor::Destructive));
        p.drawEllipse(c, 10, 10);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // The minus turns upright while the delete waits for confirmation. An insert control keeps
        // its plus, made of both strokes.
        if (confirming_ && !insert) {
            p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
        } else {
            p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
            if (insert) {
                p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
            }
        }
        p.restore();
    }
    const QRect button = deleteButtonRect();
    if (!button.isNull()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(button.topLeft(), button.bottomLeft());
        g.setColorAt(0, style.color(StyleColor::Destructive).lighter(120));
        g.setColorAt(1, style.color(StyleColor::Destructive));
        p.setPen(QPen(style.color(StyleColor::Destructive).darker(130), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setPen(Qt::white);
        p.setFont(style.font(StyleFont::BarButton));
        p.drawText(button, Qt::AlignCenter, deleteTitle());
        p.restore();
    }
    // A custom widget shows itself, so nothing is painted for it. While editing it is hidden, and
    // the editing accessory is painted in its place.
    if (!accessoryWidget_ || editing_) {
        const QRect acc = accessoryRect();
        if (!acc.isNull()) {
            paintAccessory(p, editing_ ? editingAccessory_ : accessory_, acc);
        }
    }
}

// Claims the press only over the delete button, the delete control or a detail disclosure button.
// Any other press is ignored, so it goes on to the parent widget.
void TableCell::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (deleteButtonRect().contains(pos) || deleteControlRect().contains(pos) ||
        (accessory_ == CellAccessory::DetailDisclosureButton && !editing_ && accessoryRect().contains(pos))) {
        pressAt_ = pos;
        event->accept();
        return;
    }
    // (-1, -1) marks that no press is held; a claimed press lies inside the cell and cannot have
    // this value.
    pressAt_ = QPoint(-1, -1);
    event->ignore();
}

void TableCell::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (pressAt_ == QPoint(-1, -1)) {
        event->ignore();
        return;
    }
    event->accept();
    // Press and release must fall in the same area, so sliding off before letting go cancels the
    // tap. The delete button is tested first, and at most one signal is sent for a release.
    if (deleteButtonRect().contains(pos) && deleteButtonRect().contains(pressAt_)) {
        Q_EMIT deleteConfirmed();
    } else if (deleteControlRect().contains(pos) && deleteControlRect().contains(pressAt_)) {
        Q_EMIT deleteControlTapped();
    } else if (accessoryRect().contains(pos) && accessoryRect().contains(pressAt_)) {
        Q_EMIT accessoryTapped();
    }
    pressAt_ = QPoint(-1, -1);
}

} // namespace platform::ui
