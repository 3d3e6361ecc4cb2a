/*
 * Paints the bar that leads back to a call and uncovers it by sliding the navigation stack down.
 * Call state notifications drive it: a starting or ringing call arms a delayed show, while an
 * idle, declined or ended one cancels that and slides the bar out. The flag shown_ holds the
 * wanted position and changes before each slide begins, because the slide's finish handler reads
 * it to choose between starting the light and hiding the view.
 */
#include "Classes/calls/screens/returntocallbar.h"

#include "Classes/calls/screens/callcontrol.h"
#include "Classes/calls/screens/callstatepresenter.h"
#include "Classes/calls/voipmanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"

#include <QPainter>
#include <QVariantAnimation>

namespace calls {

namespace {

constexpr int kIconTitleGap = 12;

QFont titleFont() {
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(19);
    f.setBold(true);
    return f;
}

} // namespace

ReturnToCallView::ReturnToCallView(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("returnToCallBar"));
    setText(uikit::loc(QStringLiteral("_voip_return_to_call")));
    // Copies the text, so it has to follow setText.
    setAccessibleName(text());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ReturnToCallView::startBlinking() {
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(2000);
    // The light falls from 1 to 0 in the first second and climbs back in the next, so at 500 ms it
    // is 0.5. Equal end values let the loop wrap without a jump.
    animation->setKeyValueAt(0, 1.0);
    animation->setKeyValueAt(0.5, 0.0);
    animation->setKeyValueAt(1, 1.0);
    animation->setLoopCount(-1);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        blink_ = v.toDouble();
        update();
    });
    animation_ = animation;
    animation->start();
}

void ReturnToCallView::stopBlinking() {
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    // The stopped animation leaves its last value behind; without this reset the bar could stay
    // partly lit.
    blink_ = 0;
    update();
}

bool ReturnToCallView::isBlinking() const {
    // A stopped animation stays reachable until its deferred deletion, so the pointer alone does
    // not prove blinking.
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void ReturnToCallView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A light green bar, brighter while the light is on.
    QLinearGradient base(0, 0, 0, height());
    base.setColorAt(0, QColor(206, 245, 190));
    base.setColorAt(1, QColor(150, 222, 128));
    p.fillRect(rect(), base);
    // White over the base, stronger at the top: at 0.5 the alpha is 75 there and 20 at the bottom.
    if (blink_ > 0) {
        QLinearGradient light(0, 0, 0, height());
        light.setColorAt(0, QColor(255, 255, 255, int(150 * blink_)));
        light.setColorAt(1, QColor(255, 255, 255, int(40 * blink_)));
        p.fillRect(rect(), light);
    }
    p.setPen(QColor(110, 170, 90));
    p.drawLine(0, height() - 1, width(), height() - 1);

    // The icon and the title form one group in the middle.
    const QImage icon = uikit::Artwork::image(QStringLiteral("back2call.icon"), devicePixelRatioF());
    const QSize iconSize(22, 18);
    const QFont font = titleFont();
    const QFontMetrics fm(font);
    // A 320 pixel bar leaves the title 320 - 22 - 12 - 16 = 270; a very narrow one gives 0, not a
    // negative width.
    const int room = std::max(0, width() - iconSize.width() - kIconTitleGap - 16);
    const QString title = fm.elidedText(text(), Qt::ElideRight, room);
    const int titleW = fm.horizontalAdvance(title);
    // Uses the elided width, so a cut title stays centred too. With a width of 320 and a title of
    // 100, x is (320 - 134) / 2 = 93.
    const int x = (width() - (iconSize.width() + titleW + kIconTitleGap)) / 2;
    p.drawImage(QRect(QPoint(x, (height() - iconSize.height()) / 2), iconSize), icon);
    p.setFont(font);
    const QRect titleRect(x + iconSize.width() + kIconTitleGap, 0, titleW + 2, height());
    // The pale copy, one pixel lower, goes first so that the dark title lies on top of it.
    p.setPen(QColor(176, 241, 161));
    p.drawText(titleRect.translated(0, 1), Qt::AlignVCenter | Qt::AlignLeft, title);
    p.setPen(QColor(28, 114, 0));
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, title);
    if (hasFocus()) {
        p.setPen(QPen(QColor(28, 114, 0), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

VOIPBarViewController::VOIPBarViewController(CallControl& control, platform::ui::Screen* root,
                                             QWidget* parent)
    : uikit::CustomRootNavigationController(root, parent), control_(control) {
    // Observed for the controller's whole life. The call's state is not asked here: that would make the
    // call manager at launch, which waits for the first call.
    platform::NotificationCenter::instance().observe(
        kVoipManagerStateChangedNotification, this, [this](const platform::Notification& n) {
            sessionStateChange(n.userInfo.value(kVoipNewStateKey).toInt());
        });
}

VOIPBarViewController::~VOIPBarViewController() = default;

ReturnToCallView* VOIPBarViewController::callView() {
    if (!view_) {
        view_ = new ReturnToCallView(this);
        view_->setGeometry(0, 0, width(), kHeight);
        // Under the stack's own bar and screens, which slide down to uncover it.
        view_->lower();
        // Without an explicit hide, a child made before its parent is shown would appear along
        // with it.
        view_->hide();
        connect(view_, &QAbstractButton::clicked, this, &VOIPBarViewController::onReturnToCall);
    }
    return view_;
}

void VOIPBarViewController::sessionStateChange(int newState) {
    switch (newState) {
    case kVoipIdle:
    case kVoipDeclined:
    case kVoipEnded:
        showLater_.cancel();
        hideCallControlOnTabBar();
        break;
    case kVoipOutgoing:
    case kVoipIncoming:
        showLater_ =
            platform::Clock::instance().callAfter(kShowDelayMs, this, [this] { addCallControlOnTabBar(); });
        break;
    // Other states leave a pending show armed: a call accepted after 1 s still gets its bar.
    default:
        break;
    }
}

void VOIPBarViewController::addCallControlOnTabBar() {
    const int s = control_.state();
    // The state is read afresh because the call may have moved on during the delay. The shown_
    // test keeps a repeated request from restarting the slide.
    if (s == kVoipIdle || s == kVoipDeclined || s == kVoipEnded || shown_) {
        return;
    }
    shown_ = true;
    callView()->show();
    animateTo(kHeight, kShowMs);
}

void VOIPBarViewController::hideCallControlOnTabBar() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    stopBlinking();
    animateTo(0, kHideMs);
}

void VOIPBarViewController::startBlinking() {
    callView()->startBlinking();
}

void VOIPBarViewController::stopBlinking() {
    // Stopping does not create the view, unlike starting.
    if (view_) {
        view_->stopBlinking();
    }
}

void VOIPBarViewController::setNavigationBarHidden(bool hidden, bool animated) {
    Q_UNUSED(animated);
    if (isBarHidden() == hidden) {
        return;
    }
    setBarHidden(hidden);
}

void VOIPBarViewController::resizeEvent(QResizeEvent* event) {
    uikit::CustomRootNavigationController::resizeEvent(event);
    // The bar keeps its place and height and takes the new width.
    if (view_) {
        view_->setGeometry(0, 0, width(), kHeight);
    }
}

void VOIPBarViewController::animateTo(int inset, int ms) {
    if (slide_) {
        // Stopping early does not emit finished, so the replaced slide's end handler cannot act on
        // the new one.
        slide_->stop();
        slide_->deleteLater();
    }
    auto* slide = new QVariantAnimation(this);
    slide->setDuration(ms);
    // Starts from the present inset, so a call ending mid-slide at 30 goes from 30 to 0 without a
    // jump.
    slide->setStartValue(topInset());
    slide->setEndValue(inset);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setTopInset(v.toInt()); });
    connect(slide, &QVariantAnimation::finished, this, [this, inset] {
        setTopInset(inset);
        // The light starts once the bar is fully uncovered, and the view is hidden only once it is
        // covered again; hiding it earlier would leave an empty gap during the slide.
        if (inset > 0 && shown_) {
            startBlinking();
        } else if (inset == 0 && !shown_ && view_) {
            view_->hide();
        }
    });
    slide_ = slide;
    slide->start();
}

void VOIPBarViewController::onReturnToCall() {
    // Only the light goes off here; shown_ and the inset stay, so the bar keeps its place.
    stopBlinking();
    VOIPController::showCallController();
}

} // namespace calls
