/*
 * Draws the row's tail as two labels stacked on one point, the normal picture below and the blue
 * one above, so that a highlight only has to change the opacity of the upper one. The labels start
 * without a parent; event() hands each change of parent, place, size or visibility to
 * placeTails(), which puts them under the row's own parent and moves them along.
 */
#include "Classes/profiles/account/writeblogcell.h"

#include "Classes/uikit/artwork/artwork.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace profiles {

namespace {

QLabel* makeTail(const QString& picture, qreal scale) {
    auto* tail = new QLabel;
    QPixmap pixmap = QPixmap::fromImage(uikit::Artwork::image(picture, scale));
    pixmap.setDevicePixelRatio(scale);
    tail->setPixmap(pixmap);
    // A pixmap 40 pixels wide at scale 2 gives a label 20 wide.
    tail->setFixedSize(pixmap.deviceIndependentSize().toSize());
    tail->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tail;
}

} // namespace

WriteBlogTableCell::WriteBlogTableCell(QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, QString(), parent) {
    const qreal scale = devicePixelRatioF();
    tailNormal_ = makeTail(QStringLiteral("bubble_part"), scale);
    tailNormal_->setObjectName(QStringLiteral("micropostTail"));
    tailPressed_ = makeTail(QStringLiteral("bubble_part_blue_pressed"), scale);
    tailPressed_->setObjectName(QStringLiteral("micropostTailPressed"));
    auto* opacity = new QGraphicsOpacityEffect(tailPressed_);
    opacity->setOpacity(0);
    tailPressed_->setGraphicsEffect(opacity);
}

WriteBlogTableCell::~WriteBlogTableCell() {
    // The table is the tails' parent, not the row, so they would outlive the row. If the table has
    // already deleted them, the guarded pointers are null and delete does nothing.
    delete tailNormal_.data();
    delete tailPressed_.data();
}

void WriteBlogTableCell::setTailOffset(qreal offset) {
    tailOffset_ = offset;
    placeTails();
}

qreal WriteBlogTableCell::pressedOpacity() const {
    const auto* effect =
        tailPressed_ ? qobject_cast<QGraphicsOpacityEffect*>(tailPressed_->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 0;
}

void WriteBlogTableCell::setHighlighted(bool highlighted, bool animated) {
    // A row that can't be selected keeps its tail dark.
    const bool lit = highlighted && selectionStyle() != platform::ui::SelectionStyle::None;
    if (auto* effect =
            tailPressed_ ? qobject_cast<QGraphicsOpacityEffect*>(tailPressed_->graphicsEffect()) : nullptr) {
        if (animated) {
            // With no start value the fade begins at the present opacity, so a press let go
            // halfway darkens from there.
            auto* fade = new QPropertyAnimation(effect, "opacity", effect);
            fade->setDuration(kHighlightMs);
            fade->setEndValue(lit ? 1.0 : 0.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            effect->setOpacity(lit ? 1.0 : 0.0);
        }
    }
    TableCell::setHighlighted(lit, animated);
}

bool WriteBlogTableCell::event(QEvent* event) {
    const bool handled = TableCell::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        placeTails();
        break;
    default:
        break;
    }
    return handled;
}

// Both tails centred on one point: 1.5 below the row's top, at the offset plus half the tail (or the
// row's middle less 5).
void WriteBlogTableCell::placeTails() {
    QWidget* table = parentWidget();
    for (QLabel* tail : {tailNormal_.data(), tailPressed_.data()}) {
        if (!tail) {
            continue;
        }
        // setParent() hides a widget, so the visibility is set again below.
        if (tail->parentWidget() != table) {
            tail->setParent(table);
        }
        if (!table) {
            continue;
        }
        // Offset 150 with a tail 20 wide gives 160 for the centre, so the tail's left edge stands
        // 150 from the row's.
        const qreal x = tailOffset_ != 0 ? tailOffset_ + tail->width() / 2.0 : width() / 2.0 - 5;
        const QPointF centre = QPointF(pos()) + QPointF(x, 1.5);
        tail->move(qRound(centre.x() - tail->width() / 2.0), qRound(centre.y() - tail->height() / 2.0));
        tail->setVisible(isVisible());
        tail->raise();
    }
}

} // namespace profiles
