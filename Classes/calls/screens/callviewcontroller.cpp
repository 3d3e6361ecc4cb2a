/*
 * Shows one call from ringing to its end, as a view of CallControl that keeps hardly any call
 * state of its own. loadView() builds every widget once; onSessionStateChange() then decides which
 * are visible for the state, and relayout() places those that are not hidden, from the bottom edge
 * up. Clicks go to CallControl, and the marks and texts follow its answers and notifications. The
 * blurred background is made on a worker and handed back to the main thread. Leaving goes through
 * hideCallController(), which detaches the screen before the presenter dismisses it.
 */
#include "Classes/calls/screens/callviewcontroller.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/calls/screens/callcontrol.h"
#include "Classes/calls/screens/callstatepresenter.h"
#include "Classes/calls/screens/calltexts.h"
#include "Classes/calls/voipmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/services/proximity.h"
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVariantAnimation>
#include <cmath>

namespace calls {

namespace {

constexpr int kButtonHeight = 46;
constexpr int kGap = 12;
constexpr int kToggleSize = 56;
// Buttons and toggles keep to a centred column of at most this width, however wide the window is.
constexpr int kColumnWidth = 420;
// The toggles' row: icons over captions 96 wide at 60 points from its top, 18 high.
constexpr int kCaptionWidth = 96;
constexpr int kCaptionTop = 60;
// 60 + 18 = 78 points, the height relayout() takes off for the whole row of toggles.
constexpr int kControlsHeight = kCaptionTop + 18;
// The shadow of a label that names none: a point above, as the toolkit's labels have it.
constexpr QSizeF kDefaultShadow{0, -1};

// Losing the media is an error at once. An end is one when it follows lost media or a state
// numbered 5 or lower; a declined call is not. The numeric order of the state constants matters
// here.
bool isError(int newState, int oldState) {
    return newState == kVoipMediaLost ||
           (newState == kVoipEnded && (oldState == kVoipMediaLost || oldState <= 5));
}

// Also used by relayout() to measure the status text, so the measured font and the label's font
// stay the same.
QFont callFont(int pixels, bool bold = false) {
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A label of the call screen: centred, top-aligned text with a gradient from white to light grey and a
// black shadow. Its frame is the layout's (relayout() gives each label the frame it stands in).
uikit::GradLabel* labelWithFrame(QWidget* parent, int pixels, QSizeF shadow, bool bold = false) {
    auto* label = new uikit::GradLabel(parent);
    label->setLabelFont(callFont(pixels, bold));
    label->setTextAlignment(1);
    label->setGradient(Qt::white, QColor(219, 219, 219));
    label->setShadow(Qt::black, shadow, 2);
    label->setTruncation(uikit::GradLabel::Truncation::Tail);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Loads the artwork at the pixel ratio of the widget that will show it, or at 1.0 without a
// widget.
QPixmap picture(const QString& name, const QWidget* for_) {
    return QPixmap::fromImage(uikit::Artwork::image(name, for_ ? for_->devicePixelRatioF() : 1.0));
}

} // namespace

// One of the round toggles under the picture (chat, mute, loudspeaker): an icon in a circle, its caption
// a label of its own below it; a toggle that is on shows a green ring, its mark.
class CallToggle : public QAbstractButton {
public:
    // The caption is kept as the button's text but not painted here; loadView() copies it to the
    // label below and to the accessible name.
    CallToggle(const QString& icon, const QString& caption, bool checkable, QWidget* parent)
        : QAbstractButton(parent), icon_(icon) {
        setText(caption);
        setCheckable(checkable);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {kCaptionWidth, kToggleSize + 4}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The circle is 54 points across, one less than the toggle size on each side, which leaves
        // room for smooth edges. In a toggle 96 wide it starts at x = 20, y = 1.
        const QRectF circle((width() - kToggleSize) / 2.0, 1, kToggleSize - 2, kToggleSize - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? QColor(255, 255, 255, 235) : QColor(255, 255, 255, isDown() ? 90 : 45));
        p.drawEllipse(circle);
        if (isChecked()) {
            p.setPen(QPen(QColor(76, 175, 80), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
        }
        if (hasFocus()) {
            p.setPen(QPen(QColor(140, 200, 255), 2, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(-2, -2, 2, 2));
        }
        QImage image = uikit::Artwork::image(icon_, devicePixelRatioF());
        if (isChecked()) {
            // The white icon turns dark on the lit circle.
            QPainter ip(&image);
            // SourceIn keeps the icon's transparency and replaces just its colour. It is painted
            // on a local image, so the artwork itself is not altered.
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(image.rect(), QColor(40, 62, 88));
        }
        // The image's size is in device pixels; divided by its ratio it is in points, so 56 pixels
        // at ratio 2 are drawn 28 points wide.
        const QSizeF is = QSizeF(image.size()) / image.devicePixelRatio();
        p.drawImage(QRectF(circle.center() - QPointF(is.width() / 2, is.height() / 2), is), image);
    }

private:
    QString icon_;
};

// The video button beside hang up and back: the styled grey button with the camera drawn on it, dimmed
// while it is unavailable.
class CallVideoButton : public uikit::StyledButton {
public:
    using uikit::StyledButton::StyledButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The styled button paints itself first, so the camera lies on top and the opacity set
        // below dims the camera alone.
        uikit::StyledButton::paintEvent(event);
        QPainter p(this);
        const QImage image = uikit::Artwork::image(QStringLiteral("call.video"), devicePixelRatioF());
        const QSizeF is = QSizeF(image.size()) / image.devicePixelRatio();
        p.setOpacity(isEnabled() ? 1.0 : 0.4);
        p.drawImage(QRectF(QPointF((width() - is.width()) / 2, (height() - is.height()) / 2), is), image);
    }
};

// A picture stretched over the widget, its left and right caps drawn as they are.
class StretchedPicture : public QWidget {
public:
    StretchedPicture(QString name, int capWidth, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), cap_(capWidth) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage image = uikit::Artwork::image(name_, devicePixelRatioF());
        // The margins are set at the left and right only: those caps keep their width while the
        // middle stretches.
        uikit::drawStretched(p, rect(), image, QMargins(cap_, 0, cap_, 0));
    }

private:
    QString name_;
    int cap_;
};

// An unread count over the stretched "counter" picture: the picture inset by a point at the top and the
// bottom, with a black shadow a point below it; the count in 15-pixel type inset by two points.
class CounterBadge : public QLabel {
public:
    explicit CounterBadge(QWidget* parent) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        setFont(callFont(15));
        setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The width follows the text but does not go below the height: a digit 8 wide needs 22 and
    // gets 22, a count 30 wide gets 44. relayout() resizes the badge to this.
    QSize sizeHint() const override {
        return {std::max(kHeight, QFontMetrics(font()).horizontalAdvance(text()) + 14), kHeight};
    }
    static constexpr int kHeight = 22;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage image = uikit::Artwork::image(QStringLiteral("counter"), devicePixelRatioF());
        const QRect pictureRect = rect().adjusted(0, 1, 0, -1);
        QImage shadow = image;
        {
            // The inner block ends the painter before the shadow image is drawn with below.
            QPainter sp(&shadow);
            sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            sp.fillRect(shadow.rect(), Qt::black);
        }
        p.setOpacity(0.6);
        // The shadow is drawn first and the picture over it. At 22 points high the picture takes
        // rows 1 to 20 and the shadow rows 2 to 21, so nothing is cut off.
        uikit::drawStretched(p, pictureRect.translated(0, 1), shadow, QMargins(kCap, 0, kCap, 0));
        p.setOpacity(1);
        uikit::drawStretched(p, pictureRect, image, QMargins(kCap, 0, kCap, 0));
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(0, 2, 0, -2), Qt::AlignCenter, text());
    }

private:
    static constexpr int kCap = 10;
};

// The two picture observers are set here rather than in observe(), so hideCallController() does
// not remove them. Either may fire before the view is loaded; handleOriginalAvatar() ignores the
// image until its label exists.
CallViewController::CallViewController(CallControl& control) : control_(control) {
    setObjectName(QStringLiteral("callScreen"));
    setAccessibleName(uikit::loc(QStringLiteral("_voip_call_screen")));
    setHidesTabBar(true);
    setFocusPolicy(Qt::StrongFocus);
    auto& center = platform::NotificationCenter::instance();
    center.observe(kNewAvatarNotification, this, [this](const platform::Notification& n) {
        const QString key = n.userInfo.value(QStringLiteral("key")).toString();
        if (KVUserpicsController::pidForUserpicKey(key) == control_.buddyPid()) {
            updateBackgroundLogo();
        }
    });
    center.observe(kNotificationUserpicPrepared, this, [this](const platform::Notification& n) {
        const QImage image = n.userInfo.value(QStringLiteral("image")).value<QImage>();
        // Pictures whose shorter side is under 120 are passed over, since this one is also
        // enlarged into the background: 200 by 100 is refused, 120 by 300 is taken.
        if (n.userInfo.value(QStringLiteral("pid")).toString() == control_.buddyPid() && !image.isNull() &&
            std::min(image.width(), image.height()) >= 120) {
            handleOriginalAvatar(image);
        }
    });
}

CallViewController::~CallViewController() = default;

QAbstractButton* CallViewController::callButton() const {
    return call_;
}
QAbstractButton* CallViewController::stopButton() const {
    return stop_;
}
QAbstractButton* CallViewController::acceptButton() const {
    return accept_;
}
QAbstractButton* CallViewController::chatButton() const {
    return chat_;
}
QAbstractButton* CallViewController::backButton() const {
    return back_;
}
QAbstractButton* CallViewController::cancelButton() const {
    return cancel_;
}
QAbstractButton* CallViewController::videoButton() const {
    return video_;
}
QAbstractButton* CallViewController::closeButton() const {
    return close_;
}
QAbstractButton* CallViewController::muteButton() const {
    return muteToggle_;
}
QAbstractButton* CallViewController::speakerButton() const {
    return speakerToggle_;
}
QAbstractButton* CallViewController::chatToggle() const {
    return chatToggle_;
}
QWidget* CallViewController::errorImage() const {
    return errorImage_;
}
// Empty until loadView() has made the label; the text itself is set by relayout().
QString CallViewController::nameText() const {
    return name_ ? name_->text() : QString();
}
QString CallViewController::durationText() const {
    return duration_ ? duration_->text() : QString();
}
QString CallViewController::endDurationText() const {
    return endDuration_ ? endDuration_->text() : QString();
}
bool CallViewController::isMuteMarkShown() const {
    return muteToggle_ && muteToggle_->isChecked();
}
bool CallViewController::isSpeakerMarkShown() const {
    return speakerToggle_ && speakerToggle_->isChecked();
}

// Looked up afresh at each call, so a contact that has been renamed or removed is seen as it is
// now. Null without a pid, without the profiles manager, or for a pid it does not know.
std::shared_ptr<Buddy> CallViewController::buddy() const {
    const QString pid = control_.buddyPid();
    return !pid.isEmpty() && ProfilesManager::exists() ? ProfilesManager::shared()->buddyWithPid(pid)
                                                       : nullptr;
}

// Tries the contact's full name, then the name the manager holds for the call, then the pid from
// its third '|' field to the end: "a|b|c|d" gives "c|d". A pid with fewer separators gives an
// empty name.
QString CallViewController::peerName() const {
    if (const std::shared_ptr<Buddy> b = buddy()) {
        const QString full = b->getPresentationName().full;
        if (!full.isEmpty()) {
            return full;
        }
    }
    const QString name = control_.buddyDisplayName();
    return name.isEmpty() ? control_.buddyPid().section(QLatin1Char('|'), 2) : name;
}

// Order matters in here: the state step and relayout() near the end touch nearly all of these
// widgets without checking them, so they run last.
void CallViewController::loadView() {
    setAutoFillBackground(false);
    name_ = labelWithFrame(this, 29, {0, 2}, true);
    name_->setObjectName(QStringLiteral("callPeerName"));
    duration_ = labelWithFrame(this, 19, {0, 1});
    duration_->setObjectName(QStringLiteral("callStatus"));
    blink_ = new QLabel(this);
    blink_->setObjectName(QStringLiteral("callBlink"));
    // startBlinking() and stopBlinking() cast the label's effect to this class without a check, so
    // it must remain an opacity effect.
    blink_->setGraphicsEffect(new QGraphicsOpacityEffect(blink_));
    static_cast<QGraphicsOpacityEffect*>(blink_->graphicsEffect())->setOpacity(0);

    avatar_ = new QWidget(this);
    avatar_->setObjectName(QStringLiteral("callAvatar"));
    avatarImage_ = new QLabel(avatar_);
    // The picture is scaled to the label, whose size relayout() takes from the space that is left.
    avatarImage_->setScaledContents(true);
    errorImage_ = new QLabel(this);
    errorImage_->setObjectName(QStringLiteral("callErrorImage"));
    errorImage_->setScaledContents(true);
    errorImage_->hide();
    redLine_ = new StretchedPicture(QStringLiteral("info.line"), 4, this);
    redLine_->setObjectName(QStringLiteral("callRedLine"));
    userAgentImage_ = new QLabel(this);
    userAgentImage_->setObjectName(QStringLiteral("callUserAgent"));
    userAgentImage_->setAccessibleName(uikit::loc(QStringLiteral("_voip_peer_platform")));
    userAgentImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Needs errorImage_, made above, because the platform icon is shown only while the error
    // picture is not.
    updateUserAgent();

    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("callControls"));
    chatToggle_ = new CallToggle(QStringLiteral("call.chat"), uikit::loc(QStringLiteral("_voip_chat")), false,
                                 controls_);
    chatToggle_->setObjectName(QStringLiteral("callChatToggle"));
    muteToggle_ = new CallToggle(QStringLiteral("call.mute"),
                                 uikit::loc(QStringLiteral("_voip_without_a_sound")), true, controls_);
    muteToggle_->setObjectName(QStringLiteral("callMuteButton"));
    speakerToggle_ = new CallToggle(QStringLiteral("call.speaker"),
                                    uikit::loc(QStringLiteral("_voip_speaker")), true, controls_);
    speakerToggle_->setObjectName(QStringLiteral("callSpeakerButton"));
    chatCaption_ = labelWithFrame(controls_, 15, {0, 1});
    chatCaption_->setObjectName(QStringLiteral("callChatCaption"));
    muteCaption_ = labelWithFrame(controls_, 15, kDefaultShadow);
    muteCaption_->setObjectName(QStringLiteral("callMuteCaption"));
    speakerCaption_ = labelWithFrame(controls_, 15, kDefaultShadow);
    speakerCaption_->setObjectName(QStringLiteral("callSpeakerCaption"));
    // The visible caption and the name given to screen readers both come from the toggle's text.
    // The same pairs are walked again in relayout().
    for (auto [t, caption] : {std::pair{chatToggle_, chatCaption_}, std::pair{muteToggle_, muteCaption_},
                              std::pair{speakerToggle_, speakerCaption_}}) {
        t->setAccessibleName(t->text());
        caption->setText(t->text());
    }
    // The toggles show the call's real state, not their own: a click asks the manager.
    connect(chatToggle_, &QAbstractButton::clicked, this, &CallViewController::onChatWithoutStop);
    connect(muteToggle_, &QAbstractButton::clicked, this, &CallViewController::onMute);
    connect(speakerToggle_, &QAbstractButton::clicked, this, &CallViewController::onSpeak);

    endView_ = new QWidget(this);
    endView_->setObjectName(QStringLiteral("callEndView"));
    endTitle_ = labelWithFrame(endView_, 15, {0, 1});
    endTitle_->setObjectName(QStringLiteral("callEndTitle"));
    endTitle_->setText(uikit::loc(QStringLiteral("_voip_duration")));
    endDuration_ = labelWithFrame(endView_, 29, {0, 1}, true);
    endDuration_->setObjectName(QStringLiteral("callEndDuration"));
    endDuration_->setText(QStringLiteral("00:00"));
    endView_->hide();

    // Makes a button of the screen itself, labelled from the string table and wired to its slot.
    // Visibility is not set here; it belongs to onSessionStateChange().
    const auto button = [this](const char* name, const char* key, int type,
                               void (CallViewController::*slot)()) {
        auto* b = new uikit::StyledButton(type, uikit::loc(QLatin1String(key)), this);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(b->text());
        b->setFocusPolicy(Qt::StrongFocus);
        connect(b, &QAbstractButton::clicked, this, slot);
        return b;
    };
    using uikit::StyledButton;
    const int green = StyledButton::Green | StyledButton::Big | StyledButton::DarkBackground;
    const int grey = StyledButton::Grey | StyledButton::Big | StyledButton::DarkBackground;
    const int red = StyledButton::Red | StyledButton::Big | StyledButton::DarkBackground;
    accept_ = button("callAcceptButton", "_voip_answer", green, &CallViewController::onAccept);
    cancel_ = button("callCancelButton", "_voip_decline", red, &CallViewController::onCancel);
    stop_ = button("callStopButton", "_voip_hang_up", red, &CallViewController::onStop);
    back_ = button("callBackButton", "_voip_back", grey, &CallViewController::onBack);
    // Replaces the accessible name the helper took from the caption with a fuller hint.
    back_->setAccessibleName(uikit::loc(QStringLiteral("_voip_back_hint")));
    call_ = button("callRecallButton", "_voip_recall", green, &CallViewController::onCall);
    chat_ = button("callChatButton", "_voip_chat", grey, &CallViewController::onChat);
    close_ = button("callCloseButton", "Close", grey, &CallViewController::onClose);
    // Calls carry voice only: the button stands beside hang up and back, unavailable, and says why.
    video_ = new CallVideoButton(grey, QString(), this);
    video_->setObjectName(QStringLiteral("callVideoButton"));
    video_->setAccessibleName(uikit::loc(QStringLiteral("_voip_video")));
    video_->setToolTip(video_->accessibleName());
    video_->setEnabled(false);
    video_->hide();

    const auto badge = [](const char* name, const char* key, QWidget* parent) {
        auto* l = new CounterBadge(parent);
        l->setObjectName(QLatin1String(name));
        l->setAccessibleName(uikit::loc(QLatin1String(key)));
        // Hidden until configureUnreadView() finds a count above 0 in a state that shows it.
        l->hide();
        return l;
    };
    buddyBadge_ = badge("callPeerUnread", "_voip_peer_unread", controls_);
    allBadge_ = badge("callAllUnread", "_voip_all_chats_unread", this);

    updateBackgroundLogo();
    // Switched on only while the manager says so: a new screen shows the call as it is.
    muteToggle_->setChecked(control_.state() > kVoipOutgoing && control_.isMute());
    speakerToggle_->setChecked(control_.isSpeak());
    // Applies the present state as if it had just been reached from idle. If the manager is
    // already idle, the delayed closing is what gets started.
    onSessionStateChange(control_.state(), kVoipIdle);
    updateUnreadCounters();
    onCallTimer();
    // paintEvent() covers the whole rectangle itself, so Qt need not clear it first.
    setAttribute(Qt::WA_NoSystemBackground);
    relayout();
}

// The flag keeps a second appearance from registering the observers twice; hideCallController()
// clears it when the screen leaves.
void CallViewController::observe() {
    if (observing_) {
        return;
    }
    observing_ = true;
    auto& center = platform::NotificationCenter::instance();
    // The marks show the devices as the engine left them, once it has answered.
    center.observe(kVoipManagerAudioChangedNotification, this, [this](const platform::Notification&) {
        muteToggle_->setChecked(control_.state() > kVoipOutgoing && control_.isMute());
        speakerToggle_->setChecked(control_.isSpeak());
    });
    center.observe(kVoipManagerStateChangedNotification, this, [this](const platform::Notification& n) {
        onSessionStateChange(n.userInfo.value(kVoipNewStateKey).toInt(),
                             n.userInfo.value(kVoipOldStateKey).toInt());
    });
    center.observe(kUpdateUnreadMessageCountsNotification, this,
                   [this](const platform::Notification&) { updateUnreadCounters(); });
    center.observe(kVoipManagerPeerInfoNotification, this,
                   [this](const platform::Notification&) { updateUserAgent(); });
}

void CallViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    observe();
    // A state that changed while the screen was away.
    if (control_.state() != state_) {
        // state_ still holds the last state this screen handled, so it serves as the former one.
        onSessionStateChange(control_.state(), state_);
    }
    // The handler is there only while the screen is shown: viewWillDisappear() and
    // hideCallController() both take it off.
    if (platform::ui::Window* w = hostWindow()) {
        w->pushEscapeHandler(this, [this] { return escape(); });
    }
}

void CallViewController::viewDidAppear(bool animated) {
    Screen::viewDidAppear(animated);
    focusMainButton();
}

void CallViewController::viewWillDisappear(bool animated) {
    Screen::viewWillDisappear(animated);
    if (platform::ui::Window* w = hostWindow()) {
        w->removeEscapeHandler(this);
    }
}

// Recomputes the visibility of the buttons and panels from the two states, instead of adjusting
// what was shown before. The former state matters for telling errors from ordinary ends and for
// choosing the error picture.
void CallViewController::onSessionStateChange(int newState, int oldState) {
    // Remembered even when the view is not loaded, so that viewWillAppear() compares with the
    // right state.
    state_ = newState;
    if (!isViewLoaded()) {
        return;
    }
    if (newState == kVoipIdle) {
        timer_.cancel();
        // Idle leaves the widgets as they are, so the end of the call can still be read until the
        // delay is over. The state is checked again when the delay fires, and any other state
        // arriving earlier cancels the closing.
        closeLater_ = platform::Clock::instance().callAfter(kCloseDelayMs, this, [this] {
            if (control_.state() == kVoipIdle) {
                hideCallController(false);
            }
        });
        return;
    }
    closeLater_.cancel();
    const bool error = isError(newState, oldState);
    const bool ended = newState == kVoipDeclined || newState == kVoipEnded;
    const bool running = newState == kVoipInCall || newState == kVoipMediaLost;
    // A state that is an error but not an end can only be kVoipMediaLost, so the recall button
    // belongs to lost media alone.
    call_->setVisible(error && !ended);
    stop_->setVisible(running);
    back_->setVisible(running);
    video_->setVisible(running);
    accept_->setVisible(newState == kVoipIncoming);
    chat_->setVisible(newState == kVoipIncoming || (error && !ended));
    // A range over the numeric order of the constants; idle itself has already returned above. For
    // an incoming call the same button reads as decline and shares its row with answer.
    cancel_->setVisible(newState >= kVoipIdle && newState <= kVoipIncoming);
    cancel_->setText(uikit::loc(newState == kVoipIncoming ? QStringLiteral("_voip_decline")
                                                          : QStringLiteral("_voip_cancel")));
    cancel_->setAccessibleName(cancel_->text());
    // Seen in the two ended states, and it stays through the idle delay because idle changes no
    // visibility.
    close_->setVisible(ended);
    endView_->setVisible(ended);
    controls_->setVisible(newState == kVoipOutgoing || newState == kVoipWaitingAnswer ||
                          newState == kVoipAccepted || newState == kVoipInCall);
    // The picture and the error image occupy the same place, so exactly one of them is visible.
    avatar_->setVisible(!error);
    errorImage_->setVisible(error);
    userAgentImage_->setVisible(!error && !userAgentName_.isEmpty());

    if (newState == kVoipInCall) {
        // The mark starts from the manager's state (so a screen shown again from the bar keeps the
        // loudspeaker as it was); if the two still differ, the mark the user set wins.
        if (speakerToggle_->isChecked() != control_.isSpeak()) {
            control_.speak();
            speakerToggle_->setChecked(control_.isSpeak());
        }
        startBlinking(false);
        // The old chain of ticks is dropped before a new one begins, so a return from lost media
        // does not leave two running. onCallTimer() then fills in the duration at once instead of
        // after the first interval.
        timer_.cancel();
        scheduleTimer();
        onCallTimer();
    } else {
        // In a call the duration stands in this label; in the other states it is the status text.
        duration_->setText(callStatusForState(newState));
    }
    if (newState == kVoipMediaLost) {
        startBlinking(true);
        const platform::NetworkState& net = platform::NetworkState::instance();
        errorName_ = !net.isReachable()                              ? QStringLiteral("error.status.offline")
                     : net.kind() == platform::NetworkKind::Cellular ? QStringLiteral("error.status.celluar")
                                                                     : QStringLiteral("error.status.wifi");
    } else if (ended) {
        // These are the two conditions isError() uses for an ended call, so an end shown as an
        // error has its picture chosen here. Otherwise errorName_ keeps its former value, and the
        // image is hidden.
        if (oldState == kVoipMediaLost) {
            errorName_ = QStringLiteral("error.status.timelimit");
        } else if (oldState <= 5) {
            errorName_ = QStringLiteral("error.status.hungup");
        }
        stopBlinking();
        timer_.cancel();
        // The end panel takes the manager's duration at this moment, after the ticks have stopped.
        fillEndDurationLabel();
        platform::services::ProximityMonitor::setMonitoringEnabled(false);
    } else if (newState >= kVoipOutgoing && newState <= kVoipAccepted) {
        timer_.cancel();
    }
    if (!errorName_.isEmpty()) {
        errorImage_->setPixmap(picture(errorName_, this));
    }
    updateUnreadCounters();
    relayout();
    // Before the screen has appeared the focus is left alone; viewDidAppear() sets it then.
    if (isAppeared()) {
        focusMainButton();
    }
}

// The text for the states without a running duration. A declined call of length 0 was turned down,
// while one with a length had been talked in and reads as ended. kVoipInCall falls to the default
// and gives an empty text, as the duration takes its place.
QString CallViewController::callStatusForState(int state) const {
    switch (state) {
    case kVoipIdle:
    case kVoipOutgoing:
    case kVoipWaitingAnswer:
        return uikit::loc(QStringLiteral("_voip_outgoing_call"));
    case kVoipAccepted:
        return uikit::loc(QStringLiteral("_voip_establishing_a_connection"));
    case kVoipIncoming:
        return uikit::loc(QStringLiteral("_voip_incoming_call"));
    case kVoipDeclined:
        return uikit::loc(control_.callDuration() == 0 ? QStringLiteral("_voip_the_call_is_declined")
                                                       : QStringLiteral("_voip_the_call_is_ended"));
    case kVoipEnded:
        return uikit::loc(QStringLiteral("_voip_the_call_is_ended"));
    case kVoipMediaLost:
        return uikit::loc(QStringLiteral("_voip_lack_of_bond"));
    default:
        return {};
    }
}

// Each tick arms the next, so cancelling timer_ once ends the whole chain.
void CallViewController::scheduleTimer() {
    timer_ = platform::Clock::instance().callAfter(kTimerMs, this, [this] {
        onCallTimer();
        scheduleTimer();
    });
}

void CallViewController::onCallTimer() {
    // Asks the manager rather than state_, so a late tick cannot write a duration over a status
    // text.
    if (duration_ && control_.state() == kVoipInCall) {
        duration_->setText(callDurationText(control_.callDuration()));
    }
}

void CallViewController::fillEndDurationLabel() {
    endDuration_->setText(callDurationText(control_.callDuration()));
}

void CallViewController::updateUnreadCounters() {
    // Does nothing before loadView(), where the badges are made.
    if (!buddyBadge_) {
        return;
    }
    const MCConversationModelHelper* counts = MCConversationModelHelper::shared();
    // Without the conversation model or a pid the count is 0, which hides the badge.
    const int peer = counts && !control_.buddyPid().isEmpty()
                         ? int(counts->unreadMessagesCountForPid(control_.buddyPid()))
                         : 0;
    const int all = counts ? int(counts->totalUnreadCount()) : 0;
    const int s = control_.state();
    const bool controlsShown =
        s == kVoipOutgoing || s == kVoipWaitingAnswer || s == kVoipAccepted || s == kVoipInCall;
    configureUnreadView(buddyBadge_, peer, controlsShown);
    // The total count sits on the back button, so it is limited to the two states in which that
    // button is shown.
    configureUnreadView(allBadge_, all, s == kVoipInCall || s == kVoipMediaLost);
    // A badge's width depends on its digits and its place on that width, so new counts need a new
    // layout.
    relayout();
}

void CallViewController::configureUnreadView(QLabel* badge, int count, bool inThisState) {
    // A count of 0 is never shown.
    badge->setText(count > 0 ? QString::number(count) : QString());
    // Both conditions are needed: a count that remains above 0 still disappears when the call
    // enters a state without its place.
    badge->setVisible(count > 0 && inThisState);
}

void CallViewController::updateBackgroundLogo() {
    QImage image;
    if (KVUserpicsController* userpics = KVUserpicsController::shared();
        userpics && !control_.buddyPid().isEmpty()) {
        image = userpics->userpicForBuddyPID(control_.buddyPid(), KVUserpicsController::userpicSizeBig(),
                                             false, true);
    }
    // A peer without a picture gets the stock one, which then also serves for the blurred
    // background.
    if (image.isNull()) {
        image = uikit::Artwork::image(QStringLiteral("ava_mono"), devicePixelRatioF());
    }
    handleOriginalAvatar(image);
}

void CallViewController::handleOriginalAvatar(const QImage& image) {
    if (image.isNull() || !avatarImage_) {
        return;
    }
    avatarImage_->setPixmap(QPixmap::fromImage(image));
    original_ = image;
    // Forgets the size last asked for. Otherwise makeBackground() would see the same size and keep
    // the blur of the former picture.
    backgroundAsked_ = 0;
    makeBackground();
}

// Holds each name that userAgent() can return; a platform added there needs its name here and its
// artwork.
const QStringList& CallViewController::userAgentNames() {
    static const QStringList names{
        QStringLiteral("useragent.android"), QStringLiteral("useragent.ios"),
        QStringLiteral("useragent.j2me"),    QStringLiteral("useragent.mac"),
        QStringLiteral("useragent.qt"),      QStringLiteral("useragent.web"),
        QStringLiteral("useragent.win"),     QStringLiteral("useragent.wp7"),
    };
    return names;
}

QString CallViewController::userAgent(const QString& clientVersion) {
    // In the order of the names' precedence: "windows phone" before "win", "ipad" before "mac".
    static const std::pair<const char*, const char*> platforms[] = {
        {"wp7|windows ?phone", "useragent.wp7"}, {"android", "useragent.android"},
        {"ios|iphone|ipad", "useragent.ios"},    {"j2me|midp", "useragent.j2me"},
        {"mac|macos|osx", "useragent.mac"},      {"win|windows|win32|win64", "useragent.win"},
        {"web|browser", "useragent.web"},        {"qt|linux", "useragent.qt"},
    };
    const QString text = clientVersion.toLower();
    for (const auto& [words, name] : platforms) {
        // A word must be bounded by something other than a letter or a digit: "client-win 2"
        // matches win, "darwin" does not, and "ios7" does not match ios. The brackets around the
        // alternatives make the bounds apply to each of them. The first platform that matches
        // wins.
        const QRegularExpression word(
            QStringLiteral("(^|[^a-z0-9])(%1)([^a-z0-9]|$)").arg(QLatin1String(words)));
        if (text.contains(word)) {
            return QLatin1String(name);
        }
    }
    // No match gives an empty name, and updateUserAgent() then hides the icon.
    return {};
}

void CallViewController::updateUserAgent() {
    userAgentName_ = userAgent(control_.peerClientVersion());
    userAgentImage_->setPixmap(userAgentName_.isEmpty() ? QPixmap() : picture(userAgentName_, this));
    // isVisibleTo() gives the right answer even in loadView(), before the screen itself is
    // visible, where isVisible() would be false.
    userAgentImage_->setVisible(!userAgentName_.isEmpty() && !errorImage_->isVisibleTo(this));
}

// Scales the picture to the view and blurs it. It runs on the worker, so it uses its arguments and
// no member of the screen.
QImage CallViewController::backgroundFor(const QImage& picture, QSize view) {
    const int side = std::max(view.width(), view.height());
    if (picture.isNull() || side <= 0) {
        return {};
    }
    // Its height becomes the larger side of the view; the width follows.
    double w = double(picture.width()) * side / picture.height();
    // A picture of 300 by 200 for a view of 400 by 600 becomes 900 by 600. A narrow one may end up
    // less wide than the view; paintEvent() fills the colour beneath it.
    double h = side;
    // Both sides shrink by the same factor, so the longest one equals the limit and the
    // proportions stay.
    if (const double longest = std::max(w, h); longest > kMaxBackgroundSide) {
        w = w * kMaxBackgroundSide / longest;
        h = h * kMaxBackgroundSide / longest;
    }
    // A very narrow picture could round to a width of 0, so each side is at least 1.
    const QSize size(std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h))));
    const QImage scaled =
        uikit::normalizedImage(picture).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return uikit::stackBlurred(scaled, 2);
}

// The blur of a window-sized picture takes some milliseconds: it is made on the screen's own worker,
// the latest request winning, and shown when it is ready.
void CallViewController::makeBackground() {
    // Only the larger side affects the result, so resizing from 480 by 800 to 500 by 800 asks for
    // nothing new.
    const int side = std::max(width(), height());
    if (original_.isNull() || side <= 0 || side == backgroundAsked_) {
        return;
    }
    backgroundAsked_ = side;
    if (!backgroundQueue_) {
        backgroundQueue_ = std::make_unique<platform::OperationQueue>(QStringLiteral("CallBackground"), 1);
    }
    // Cancelling drops work that is out of date; the generation number catches a result that was
    // already on its way to the main queue.
    backgroundQueue_->cancelAll();
    const quint64 generation = ++backgroundGeneration_;
    // The worker gets its own copies of the picture and the size, so the main thread may change
    // the members meanwhile.
    const QImage picture = original_;
    const QSize view = size();
    // The screen may be destroyed while the blur is being made. The worker just passes this
    // pointer on; it is tested and used on the main queue.
    QPointer<CallViewController> self(this);
    backgroundQueue_->add(
        [self, picture, view, generation](const platform::OperationHandle& op) {
            QImage made = backgroundFor(picture, view);
            if (op.isCancelled()) {
                return;
            }
            platform::runOnMainQueue(
                [self, made = std::move(made), generation, side = std::max(view.width(), view.height())] {
                    if (self && self->backgroundGeneration_ == generation) {
                        // The image and the side it was made for change together, because
                        // paintEvent() derives its scale from both.
                        self->background_ = made;
                        self->backgroundSide_ = side;
                        self->update();
                    }
                });
        },
        platform::OperationPriority::High);
}

void CallViewController::startBlinking(bool error) {
    blink_->setPixmap(picture(error ? QStringLiteral("error.blink") : QStringLiteral("call.blink"), this));
    auto* effect = static_cast<QGraphicsOpacityEffect*>(blink_->graphicsEffect());
    // Whatever animation runs is stopped first, or two of them would set the same opacity in turn.
    if (blinkAnimation_) {
        blinkAnimation_->stop();
        blinkAnimation_->deleteLater();
    }
    // "blink.start": the light comes on in a second; then "blink" breathes between full and 0.4 for as
    // long as the call runs.
    auto* start = new QVariantAnimation(this);
    start->setObjectName(QStringLiteral("blink.start"));
    start->setDuration(1000);
    start->setStartValue(0.0);
    start->setEndValue(1.0);
    // The effect is the receiver of the connection, so the connection ends with it.
    connect(start, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
    connect(start, &QVariantAnimation::finished, this, [this, start, effect] {
        // An animation that has been replaced, or one that ends after stopBlinking(), must not
        // start the endless breathing.
        if (blinkAnimation_ != start || !blinking_) {
            return;
        }
        start->deleteLater();
        auto* breathe = new QVariantAnimation(this);
        breathe->setObjectName(QStringLiteral("blink"));
        // 1 to 0.4 in a second and back again, over and over.
        breathe->setDuration(2000);
        breathe->setKeyValueAt(0, 1.0);
        breathe->setKeyValueAt(0.5, 0.4);
        breathe->setKeyValueAt(1, 1.0);
        breathe->setLoopCount(-1);
        connect(breathe, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
        // Begins at full light, where the first animation ended and where the loop starts, so
        // there is no jump.
        effect->setOpacity(1);
        blinkAnimation_ = breathe;
        breathe->start();
    });
    effect->setOpacity(0);
    blinkAnimation_ = start;
    blinking_ = true;
    start->start();
}

// Empty when nothing is running. The fade-out of stopBlinking() bears the same name as the
// breathing, so "blink" covers both.
QString CallViewController::blinkAnimationName() const {
    return blinkAnimation_ && blinkAnimation_->state() == QAbstractAnimation::Running
               ? blinkAnimation_->objectName()
               : QString();
}

void CallViewController::stopBlinking() {
    // Cleared before the animation is stopped, so a finished signal from the first phase finds the
    // flag down.
    blinking_ = false;
    auto* effect = static_cast<QGraphicsOpacityEffect*>(blink_->graphicsEffect());
    if (blinkAnimation_) {
        blinkAnimation_->stop();
        blinkAnimation_->deleteLater();
    }
    // The light fades from what it shows now.
    auto* animation = new QVariantAnimation(this);
    animation->setObjectName(QStringLiteral("blink"));
    animation->setDuration(1000);
    // Interrupted at 0.7, the light goes from 0.7 to 0 in one second. If it had not blinked at all
    // it runs from 0 to 0 and nothing is seen.
    animation->setStartValue(effect->opacity());
    animation->setEndValue(0.0);
    connect(animation, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
    blinkAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- actions ---

void CallViewController::onCall() {
    // The peer is fetched before the call is stopped, since buddy() goes by the manager's current
    // pid and stopping may change that. Without a contact the old call still ends, but no new one
    // starts.
    const std::shared_ptr<Buddy> peer = buddy();
    control_.stopCall();
    if (peer) {
        control_.startCall(peer);
    }
}

void CallViewController::onStop() {
    // The screen stays: the state changes that follow show the end panel and later close it.
    control_.stopCall();
}

void CallViewController::onAccept() {
    control_.acceptCall();
}

void CallViewController::onCancel() {
    control_.cancelCall();
    // Leaves at once, without waiting for the ended state, so no end panel is seen.
    hideCallController(false);
}

void CallViewController::onBack() {
    hideCallController(false);
}

void CallViewController::onClose() {
    // Works once the manager is back at idle; before that a click changes nothing.
    if (control_.state() == kVoipIdle) {
        hideCallController(false);
    }
}

void CallViewController::onChat() {
    // Gives the call up and goes to the chat. The chat toggle, through onChatWithoutStop(), opens
    // it with the call still running.
    control_.stopCall();
    hideCallController(true);
}

void CallViewController::onChatWithoutStop() {
    hideCallController(true);
}

// The engine changes the device on its own thread: the click leaves the mark as it was until the engine
// has answered (kVoipManagerAudioChangedNotification).
void CallViewController::onMute() {
    control_.mute();
    // A checkable button flips itself on a click; this sets it back to what the manager reports.
    muteToggle_->setChecked(control_.state() > kVoipOutgoing && control_.isMute());
}

void CallViewController::onSpeak() {
    control_.speak();
    speakerToggle_->setChecked(control_.isSpeak());
}

// The way out for all the buttons, for Esc and for the delayed closing. The observers and timers
// go before the dismissal, so a state change during the closing animation does not rebuild the
// screen.
void CallViewController::hideCallController(bool toChat) {
    if (platform::ui::Window* w = hostWindow()) {
        w->removeEscapeHandler(this);
    }
    platform::NotificationCenter::instance().removeObserver(this, kVoipManagerStateChangedNotification);
    platform::NotificationCenter::instance().removeObserver(this, kVoipManagerAudioChangedNotification);
    platform::NotificationCenter::instance().removeObserver(this, kUpdateUnreadMessageCountsNotification);
    observing_ = false;
    if (blinkAnimation_) {
        blinkAnimation_->stop();
    }
    timer_.cancel();
    closeLater_.cancel();
    // The presenter opens the chat, if asked to, and then dismisses the screen.
    VOIPController::hideCallController(this, toChat);
}

bool CallViewController::escape() {
    // Esc means back here as everywhere: a running call goes on behind the bar. Only a call that rings
    // for an answer is declined, as a ringing call's window is on a desktop.
    if (control_.state() == kVoipIncoming) {
        onCancel();
        return true;
    }
    return goBack();
}

bool CallViewController::goBack() {
    const int s = control_.state();
    if (s == kVoipIdle || s == kVoipDeclined || s == kVoipEnded) {
        hideCallController(false);
    } else {
        onBack();
    }
    return true;
}

void CallViewController::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return answers a ringing call wherever the focus is. In other states it presses the
        // focused button, and with no button focused it does nothing.
        if (accept_ && accept_->isVisible()) {
            onAccept();
        } else if (auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
                   focused && focused->isVisible()) {
            focused->click();
        }
        return;
    case Qt::Key_M:
        // M works only where the mute toggle can be seen, and without modifiers, so that key
        // combinations do not mute the call.
        if (controls_ && controls_->isVisible() && event->modifiers() == Qt::NoModifier) {
            onMute();
        }
        return;
    default:
        Screen::keyPressEvent(event);
    }
}

void CallViewController::focusMainButton() {
    // The order is the priority: the first visible button of the list is the candidate, and the
    // search ends there.
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{accept_, stop_, call_, cancel_, close_}) {
        if (b && b->isVisibleTo(this)) {
            // Focus moves only if nothing visible has it, or just the screen itself. A user who
            // has tabbed to the mute toggle is not pulled away by a state change.
            if (!focusWidget() || !focusWidget()->isVisible() || focusWidget() == this) {
                b->setFocus(Qt::OtherFocusReason);
            }
            return;
        }
    }
}

// --- drawing ---

void CallViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    relayout();
    // Asked on each resize; it returns early unless the larger side has changed.
    makeBackground();
}

// Places everything from the current size and from which widgets are hidden, so it can be called
// again after any change. isHidden() is used rather than isVisible() because the latter is false
// for all children until the screen is shown.
void CallViewController::relayout() {
    // A resize can come before loadView() has made the widgets.
    if (!name_) {
        return;
    }
    const int W = width();
    const int H = height();
    const int cw = std::min(W, kColumnWidth);
    const int x0 = (W - cw) / 2;
    name_->setText(peerName());
    name_->setGeometry(0, 20, W, 35);
    duration_->setGeometry(0, 50, W, 25);
    const QFontMetrics fm(callFont(19));
    const int textW = std::min(W, fm.horizontalAdvance(duration_->text()));
    // The light stands left of the centred text: in a width of 400 with text 100 wide it takes 130
    // to 142, and the text starts at 150.
    blink_->setGeometry(W / 2 - textW / 2 - 20, 56, 12, 12);

    // From the bottom up: the rows of buttons, then the toggles or the end panel, then the picture.
    int y = H - 24;
    // Two buttons share the column with three gaps: (420 - 36) / 2 = 192 each. A button that is
    // alone in its row gets the full 396.
    const int half = (cw - 3 * kGap) / 2;
    const auto row = [&](QWidget* left, QWidget* right) {
        const bool l = left && !left->isHidden();
        const bool r = right && !right->isHidden();
        // An empty row takes no height, so the rows above it move down.
        if (!l && !r) {
            return;
        }
        y -= kButtonHeight;
        if (l && r) {
            left->setGeometry(x0 + kGap, y, half, kButtonHeight);
            right->setGeometry(x0 + 2 * kGap + half, y, half, kButtonHeight);
        } else {
            (l ? left : right)->setGeometry(x0 + kGap, y, cw - 2 * kGap, kButtonHeight);
        }
        y -= kGap;
    };
    row(cancel_, accept_);
    if (!video_->isHidden() && !stop_->isHidden() && !back_->isHidden()) {
        // Video as a square button at the left, hang up and back sharing the rest.
        y -= kButtonHeight;
        // Four gaps and the square come off first: 420 - 48 - 46 = 326, or 163 for each of the
        // two. Back takes the remainder, so an odd point is not lost.
        const int rest = (cw - 4 * kGap - kButtonHeight) / 2;
        video_->setGeometry(x0 + kGap, y, kButtonHeight, kButtonHeight);
        stop_->setGeometry(x0 + 2 * kGap + kButtonHeight, y, rest, kButtonHeight);
        back_->setGeometry(x0 + 3 * kGap + kButtonHeight + rest, y, cw - 4 * kGap - kButtonHeight - rest,
                           kButtonHeight);
        y -= kGap;
    } else {
        row(stop_, back_);
    }
    row(chat_, call_);
    row(close_, nullptr);
    y -= 8;
    if (!controls_->isHidden()) {
        y -= kControlsHeight;
        controls_->setGeometry(x0, y, cw, kControlsHeight);
        // Three columns as on a 320-point column (captions at 5, 112 and 218), spread over a wider one.
        int i = 0;
        for (auto [t, caption] : {std::pair{chatToggle_, chatCaption_}, std::pair{muteToggle_, muteCaption_},
                                  std::pair{speakerToggle_, speakerCaption_}}) {
            // In a column of 420 the steps are 156.5, which puts the toggles at 5, 162 and 318;
            // the last ends at 414.
            const int x = int(std::lround(5 + i++ * (cw - 107) / 2.0));
            t->setGeometry(x, 0, kCaptionWidth, kCaptionTop);
            caption->setGeometry(x, kCaptionTop, kCaptionWidth, 18);
        }
        buddyBadge_->resize(buddyBadge_->sizeHint());
        // Centres the badge on the right edge of the chat circle: with the toggle at 5 and a badge
        // 22 wide it starts at 68 and its middle is at 79, where the circle ends.
        buddyBadge_->move(
            chatToggle_->x() + kCaptionWidth / 2 + kToggleSize / 2 - buddyBadge_->width() / 2 - 2, 0);
        buddyBadge_->raise();
        y -= kGap;
    }
    if (!endView_->isHidden()) {
        y -= 70;
        endView_->setGeometry(x0, y, cw, 64);
        endTitle_->setGeometry(0, 10, cw, 18);
        endDuration_->setGeometry(0, 30, cw, 30);
        y -= kGap;
    }
    if (!allBadge_->isHidden() && back_) {
        allBadge_->resize(allBadge_->sizeHint());
        // Reads the back button's place, so it has to follow the rows above.
        allBadge_->move(back_->geometry().right() - allBadge_->width() + 6, back_->y() - 8);
        allBadge_->raise();
    }
    // The picture fills what is left between the status and the controls, up to 160 points.
    const int top = 100;
    // With y at 400 there would be 292 points, so the limit of 160 applies; at 200 the side is 92;
    // at 108 or less it is 0 and the picture vanishes instead of running over the controls.
    const int side = std::max(0, std::min({160, y - top - 8, cw - 80}));
    const QRect pictureRect(W / 2 - side / 2, top + std::max(0, (y - top - side) / 2), side, side);
    avatar_->setGeometry(pictureRect);
    avatarImage_->setGeometry(avatar_->rect());
    // Inset by an eighth on each side: a square of 160 leaves the error image 120.
    errorImage_->setGeometry(pictureRect.adjusted(side / 8, side / 8, -side / 8, -side / 8));
    // The divider under the status, and the peer's platform at the picture's lower right corner.
    redLine_->setGeometry(x0 + 40, 90, cw - 80, 2);
    const QSize ua = uikit::Artwork::pointSize(userAgentName_);
    // The icon is centred on the corner, so half of it hangs over the picture's edge; raise()
    // keeps it on top.
    userAgentImage_->setGeometry(pictureRect.right() - ua.width() / 2, pictureRect.bottom() - ua.height() / 2,
                                 ua.width(), ua.height());
    userAgentImage_->raise();
    // Rounded corners on the picture.
    QPainterPath path;
    path.addRoundedRect(QRectF(avatar_->rect()), 8, 8);
    // A widget's mask clips its children too, which is how the label inside gets round corners. It
    // is made from the new geometry and must follow it.
    avatar_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CallViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Seen until the first background is ready, and beside one that is narrower than the view.
    p.fillRect(rect(), QColor(27, 42, 58));
    if (!background_.isNull()) {
        // At its own size, centred across the view, its top at the view's top. While the view is being
        // resized the one made for the former size is drawn scaled until the new one is ready.
        const int side = std::max(width(), height());
        // A background made for a side of 800 in a view whose side is now 1000 is drawn 1.25 times
        // larger. At exactly 1 the smoothing below is off, as nothing is scaled.
        const double k = backgroundSide_ > 0 ? double(side) / backgroundSide_ : 1.0;
        const QSizeF s = QSizeF(background_.size()) * k;
        p.setRenderHint(QPainter::SmoothPixmapTransform, k != 1.0);
        p.drawImage(QRectF(QPointF((width() - s.width()) / 2, 0), s), background_);
    }
    // The shadow over it that keeps white text readable on any picture.
    uikit::Artwork::paint(p, QStringLiteral("bg.shadow.call"), QRectF(rect()));
}

} // namespace calls
