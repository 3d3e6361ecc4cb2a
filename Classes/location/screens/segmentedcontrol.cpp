/*
 * Lays the titles out in equal integer widths and uses that one layout for both painting and hit
 * testing, so a click selects the segment drawn under it. Mouse and arrow keys go through the same
 * setter as program code, which checks the index, asks for a repaint and then reports the change
 * through the callback.
 */
#include "Classes/location/screens/segmentedcontrol.h"

#include "platform/ui/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

MCSegmentedControl::MCSegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), titles_(titles) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(titles.join(QLatin1Char('/')));
}

void MCSegmentedControl::setSelectedSegment(int index) {
    // The arrow keys rely on this range check: with segment 0 selected, Left asks for -1 and
    // nothing happens. An unchanged index returns too, so the callback runs only for a real
    // change, including one made by program code.
    if (index < 0 || index >= titles_.size() || index == selected_) {
        return;
    }
    selected_ = index;
    update();
    if (onValueChanged) {
        onValueChanged(index);
    }
}

QSize MCSegmentedControl::sizeHint() const {
    const QFontMetrics metrics(platform::ui::Style::makeFont(13, QFont::Bold));
    int widest = 0;
    for (const QString& title : titles_) {
        widest = std::max(widest, metrics.horizontalAdvance(title));
    }
    // Segments share one width, so the widest title sets it for all: with three titles and a
    // widest of 50, the hint is 3 * 74 = 222.
    return QSize(int(titles_.size()) * (widest + 24), 30);
}

QRect MCSegmentedControl::segmentRect(int index) const {
    // At least 1, so an empty title list does not divide by zero.
    const int n = std::max(1, int(titles_.size()));
    const int w = width() / n;
    // The last segment takes the rounding remainder: a width of 100 with three segments gives 33,
    // 33 and 34, leaving no gap at the right edge.
    return QRect(index * w, 0, index == n - 1 ? width() - index * w : w, height());
}

void MCSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setClipPath(outline);
    p.fillRect(rect(), QColor(255, 255, 255, 235));
    const QFont font = platform::ui::Style::makeFont(13, QFont::Bold);
    p.setFont(font);
    for (int i = 0; i < titles_.size(); ++i) {
        const QRect r = segmentRect(i);
        if (i == selected_) {
            p.fillRect(r, tint_.darker(135));
        }
        if (i > 0) {
            p.setPen(tint_.darker(150));
            p.drawLine(r.topLeft(), r.bottomLeft());
        }
        p.setPen(i == selected_ ? Qt::white : QColor(0x32, 0x35, 0x2A));
        p.drawText(r, Qt::AlignCenter,
                   QFontMetrics(font).elidedText(titles_[i], Qt::ElideRight, r.width() - 6));
    }
    // The outline is stroked without the clip, which follows the same path and would cut off the
    // outer half of the line.
    p.setClipping(false);
    p.setPen(QPen(tint_.darker(150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void MCSegmentedControl::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < titles_.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            setSelectedSegment(i);
            return;
        }
    }
}

void MCSegmentedControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) {
        setSelectedSegment(selected_ - 1);
    } else if (event->key() == Qt::Key_Right) {
        setSelectedSegment(selected_ + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}
