/*
 * Three custom-painted segments sit side by side, and a click on one becomes a delegate call with
 * its index. A click does not move the selection, which lives in each segment's dynamic property
 * "selected": setCurrentGlobalStatus writes it, and currentGlobalStatus and the segment's painting
 * read it. The delegate or its owner must therefore call setCurrentGlobalStatus once the choice
 * has taken effect, or the old segment stays highlighted. applyGlobalStatusChoice can serve as the
 * delegate and forwards the index to the shared ProfilesStatus.
 */
#include "Classes/bridge/screens/globalstatusswitch.h"

#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/uikit/strings/localization.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kSeparator = QColor::fromRgbF(0.84, 0.84, 0.84);
const QColor kLabel = QColor::fromRgbF(0.4, 0.4, 0.4);
} // namespace

GlobalStatusButton::GlobalStatusButton(int status, QWidget* parent)
    : QAbstractButton(parent), status_(status) {
    setCheckable(false);
    static const char* names[] = {"globalStatusOnline", "globalStatusInvisible", "globalStatusOffline"};
    // The clamp keeps the lookup inside the array: a status of 7 takes the last name. status_
    // itself keeps the raw value.
    setObjectName(QLatin1String(names[qBound(0, status, 2)]));
    setAccessibleName(title());
    setText(title());
}

QString GlobalStatusButton::title() const {
    static const char* keys[] = {"Online", "Invisible", "Offline"};
    return uikit::loc(QLatin1String(keys[qBound(0, status_, 2)]));
}

void GlobalStatusButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pressed and selected looks only; the normal segment has no background of its own.
    if (isDown() || property("selected").toBool())
        p.fillRect(rect(), QColor(0xdc, 0xe6, 0xf2));
    // Centred horizontally: at a width of 100 the icon spans 39 to 61.
    const QRectF icon((width() - 22) / 2.0, 10, 22, 22);
    switch (status_) {
    case 0:
        p.setBrush(QColor(0x4c, 0xb0, 0x3c));
        p.setPen(Qt::NoPen);
        p.drawEllipse(icon);
        break;
    case 1:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x4c, 0xb0, 0x3c), 2.5));
        // The pen straddles the outline by 1.25 on each side, so the inset of 2 keeps the ring
        // inside the icon's box.
        p.drawEllipse(icon.adjusted(2, 2, -2, -2));
        break;
    default:
        p.setBrush(QColor(0xa0, 0xa0, 0xa0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(icon);
        break;
    }
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(kLabel);
    p.drawText(QRect(0, 50, width(), 14), Qt::AlignHCenter | Qt::AlignTop, title());
}

GlobalStatusMetaSwitcher::GlobalStatusMetaSwitcher(Delegate delegate, QWidget* parent)
    : QWidget(parent), delegate_(std::move(delegate)) {
    setObjectName(QStringLiteral("globalStatusSwitcher"));
    for (int s = 0; s < 3; ++s) {
        segments_[s] = new GlobalStatusButton(s, this);
        connect(segments_[s], &QAbstractButton::clicked, this, [this, s] {
            if (delegate_)
                delegate_(s);
        });
    }
    setMinimumHeight(kHeight);
}

void GlobalStatusMetaSwitcher::setCurrentGlobalStatus(int status) {
    for (int s = 0; s < 3; ++s) {
        segments_[s]->setProperty("selected", s == status);
        // Changing a dynamic property does not repaint a widget, so the new look has to be
        // requested.
        segments_[s]->update();
    }
}

int GlobalStatusMetaSwitcher::currentGlobalStatus() const {
    for (int s = 0; s < 3; ++s)
        if (segments_[s]->property("selected").toBool())
            return s;
    return -1;
}

GlobalStatusButton* GlobalStatusMetaSwitcher::segment(int status) const {
    return status >= 0 && status < 3 ? segments_[status] : nullptr;
}

void GlobalStatusMetaSwitcher::resizeEvent(QResizeEvent*) {
    // The segments reach one point past each side, so the outer borders fall outside.
    const double third = (width() + 2) / 3.0;
    // Qualified because this class's own height() hides QWidget's and returns the constant
    // kHeight, not the laid-out height.
    const int h = QWidget::height();
    // At a width of 320 a third is 107.33, so before rounding the segments start at -1, 106.33 and
    // 213.67, and the last ends at 321.
    segments_[0]->setGeometry(QRectF(-1, -1, third, h).toRect());
    segments_[1]->setGeometry(QRectF(-1 + third, -1, third + 0.5, h).toRect());
    segments_[2]->setGeometry(QRectF(-1 + 2 * third, -1, third, h).toRect());
}

// Child widgets paint over their parent, so the separators show through normal segments, which
// fill no background, while a highlighted segment can cover them.
void GlobalStatusMetaSwitcher::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double third = (width() + 2) / 3.0;
    p.fillRect(QRectF(-1 + third, 0, 1, QWidget::height()), kSeparator);
    p.fillRect(QRectF(-1 + 2 * third - 0.5, 0, 1, QWidget::height()), kSeparator);
}

void applyGlobalStatusChoice(int status) {
    switch (status) {
    case 0:
        ProfilesStatus::shared()->allOnlineClicked();
        break;
    case 1:
        ProfilesStatus::shared()->allInvisibleClicked();
        break;
    case 2:
        ProfilesStatus::shared()->allOfflineClicked();
        break;
    // Other values, such as the -1 of currentGlobalStatus, change nothing.
    default:
        break;
    }
}
