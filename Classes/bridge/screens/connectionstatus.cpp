/*
 * Turns the accounts' connecting state into a banner at the top of a screen. One shared observer
 * listens for account status notifications, reduces the accounts to a single state and hands state
 * and text to the registered banners, which apply them on the main queue. A banner maps the state
 * to a bit mask of items, compares it with the mask it showed before and fades the difference,
 * then settles opacities, blinking and visibility in one closing step. Short mode belongs to the
 * observer, so a touch folds the connection banners together; a search banner ignores both that
 * and the accounts' state.
 */
#include "Classes/bridge/screens/connectionstatus.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/queues.h"
#include "platform/ui/animation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

// ---- Observer -------------------------------------------------------------------------------------------

KVConnectionStatusObserver* KVConnectionStatusObserver::defaultObserver() {
    // Made on first use and not deleted here, so a banner destroyed late in shutdown still finds
    // an observer to unregister from.
    static auto* observer = new KVConnectionStatusObserver();
    return observer;
}

void KVConnectionStatusObserver::startListening() {
    // A second call keeps the running subscription, so one status change is not processed twice.
    if (subscription_.isActive())
        return;
    // The notification's content is ignored: the handler reads the state afresh from the account
    // list, so several notifications in a row end in the same result as one.
    subscription_ = platform::NotificationCenter::instance().subscribe(
        kProfileProtocolStatusChangedNotification, this,
        [this](const platform::Notification&) { processStatusNotification(); });
}

void KVConnectionStatusObserver::stopListening() {
    subscription_.reset();
}

void KVConnectionStatusObserver::registerView(KVConnectionStatusView* view) {
    if (!view)
        return;
    // The first banner's touch filter: a touch that no button of a banner takes folds them all.
    if (views_.isEmpty() && qApp)
        qApp->installEventFilter(this);
    // Inserted after the emptiness test above, which must see the set as it was, or the filter
    // would never be installed. The observer holds plain pointers, so a view has to leave through
    // unregisterView() before it dies.
    views_.insert(view);
}

bool KVConnectionStatusObserver::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application and sees the events of all its objects, so the cheap
    // tests come first. Once short mode is on, further presses change nothing until the status
    // does.
    if (event->type() != QEvent::MouseButtonPress || shortMode_ || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A banner's own button keeps its touch; so does everything while only search banners are shown.
    for (KVConnectionStatusView* v : std::as_const(views_)) {
        // The button exists only after a state has asked for it, hence the null test. The ancestor
        // test covers a press that lands on a child widget of the button.
        if (v->reconnectButton() &&
            (widget == v->reconnectButton() || v->reconnectButton()->isAncestorOf(widget)))
            return false;
    }
    const bool anyConnectionBanner = std::any_of(
        views_.cbegin(), views_.cend(), [](const KVConnectionStatusView* v) { return !v->searchMode(); });
    if (anyConnectionBanner)
        setIsShortMode(true);
    return false; // the touch goes on to what it was for
}

void KVConnectionStatusObserver::unregisterView(KVConnectionStatusView* view) {
    // Removed before the test, so that the last view to leave takes the touch filter with it.
    views_.remove(view);
    if (views_.isEmpty() && qApp)
        qApp->removeEventFilter(this);
}

int KVConnectionStatusObserver::calculateCurrentConnectionStatus() {
    // Asked before shared(), which would otherwise create the manager, and with it run the whole
    // account start-up, just to answer a status question.
    if (!ProfilesManager::exists())
        return Connected;
    // One connecting account is enough: with three accounts of which one is connecting the result
    // is Connecting; with none connecting, or no accounts at all, it is Connected.
    for (const AccountPtr& a : ProfilesManager::shared()->profilesList())
        if (a->isConnecting())
            return Connecting;
    return Connected;
}

void KVConnectionStatusObserver::processStatusNotification() {
    const int next = calculateCurrentConnectionStatus();
    if (next != status_) {
        // A new state unfolds the banners, while a repeated notification of the same state leaves
        // them folded. The flag is written directly because updateGlobalStatus() below makes the
        // views read it anyway; setIsShortMode() would start a second change for the old state.
        shortMode_ = false;
        status_ = next;
    }
    updateGlobalStatus();
}

void KVConnectionStatusObserver::setIsShortMode(bool shortMode) {
    if (shortMode == shortMode_)
        return;
    shortMode_ = shortMode;
    for (KVConnectionStatusView* v : std::as_const(views_))
        v->updateShortModeAnimated(true);
}

void KVConnectionStatusObserver::updateGlobalStatus() {
    const QString text = getTextForCurrentStatus();
    for (KVConnectionStatusView* v : std::as_const(views_)) {
        // The mode goes before the text, so that the layout done for the text already works with
        // the new item mask.
        v->setStatusDisplayMode(status_, true);
        v->setStatusText(text);
    }
}

// Brings a single view up to date, since registering alone sends it nothing: a new banner keeps
// its initial mode until this call or the next notification.
void KVConnectionStatusObserver::updateView(KVConnectionStatusView* view, bool animated) {
    if (!view)
        return;
    view->setStatusDisplayMode(status_, animated);
    view->setStatusText(getTextForCurrentStatus());
}

QString KVConnectionStatusObserver::textKeyForStatus(int state) {
    switch (state) {
    case Connecting:
        return QStringLiteral("Connecting");
    case FailedAll:
        return QStringLiteral("You are offline");
    case RetryConnect:
        return QStringLiteral("Some of the profiles are still not connected. You can try to reconnect.");
    default:
        return {};
    }
}

QString KVConnectionStatusObserver::getTextForCurrentStatus() const {
    // A state without a text gives an empty key, which is answered here and not passed to the
    // string lookup.
    const QString key = textKeyForStatus(status_);
    return key.isEmpty() ? QString() : uikit::loc(key);
}

bool KVConnectionStatusObserver::isOnlineStatus(int state) {
    // Decides between the blue and the red pictures and whether the blink pulses. ConnectedFew
    // counts as not online here, although its mask is empty and so shows nothing.
    return state == Connected || state == Connecting || state == Searching;
}

QString KVConnectionStatusObserver::statusDescription(int state) {
    switch (state) {
    case Connected:
        return QStringLiteral("CONNECTED");
    case Connecting:
        return QStringLiteral("CONNECTING...");
    case ConnectedFew:
        return QStringLiteral("CONNECTED FEW");
    case FailedAll:
        return QStringLiteral("FAILED ALL");
    case RetryConnect:
        return QStringLiteral("RETRY CONNECT");
    default:
        return {};
    }
}

// Gives the items a state shows, as bits that can be combined. Short mode cuts a non-empty mask to
// the blink alone: FailedAll goes from label, shadow, background and blink to just the blink,
// while Connected stays at 0 and does not gain one.
int KVConnectionStatusObserver::visibilityMaskForStatus(int state, bool shortMode) {
    int mask = 0;
    switch (state) {
    case Connecting:
        mask = Blink;
        break;
    case FailedAll:
        mask = Label | TopBlurred | Background | Blink;
        break;
    case RetryConnect:
        mask = Label | Buttons | TopBlurred | Background | Blink;
        break;
    case Searching:
        // Returns at once, past the short mode rule at the end, so a search always keeps its label
        // and spinner.
        return Label | Spinner | TopBlurred | Background;
    default:
        break;
    }
    return shortMode && mask ? int(Blink) : mask;
}

QString KVConnectionStatusObserver::backgroundImageForStatus(int state) {
    return isOnlineStatus(state) ? QStringLiteral("blue_gradient.png") : QStringLiteral("red_gradient.png");
}

QString KVConnectionStatusObserver::blinkImageForStatus(int state) {
    return isOnlineStatus(state) ? QStringLiteral("videocall.blink.png") : QStringLiteral("error.blink.png");
}

QString KVConnectionStatusObserver::topBluredImageForStatus(int state) {
    return isOnlineStatus(state) ? QStringLiteral("blue_textshadow.png")
                                 : QStringLiteral("red_textshadow.png");
}

KVConnectionStatusObserver::BackgroundMode
KVConnectionStatusObserver::backgroundImageModeForStatus(int state, bool shortMode) {
    // Positional values, so their order must match the fields of BackgroundMode. RetryConnect
    // unfolded gives 1.0 and 1.0, FailedAll unfolded 1.0 and 0.4, and any state in short mode 0.15
    // and 0.4.
    return {shortMode ? 0.15 : 1.0, shortMode || state == FailedAll ? 0.4 : 1.0};
}

void KVConnectionStatusObserver::makeReconnect() {
    ProfilesStatus::shared()->connectProfilesFromAppStart();
}

// ---- Banner ---------------------------------------------------------------------------------------------

namespace {

using Observer = KVConnectionStatusObserver;
// Animations are started and stopped by view and name, so both sides must use the same constant.
// The pulse and the final fade-out of the blink share kBlinkAnimation, while the first fade-in has
// a name of its own.
const QByteArray kMainAnimation = "main.animation";
const QByteArray kBlinkStartAnimation = "blink.start.animation";
const QByteArray kBlinkAnimation = "blink.animaiton";
constexpr int kModeChangeMs = 300;
constexpr int kBlinkMs = 1000;

// The banner's reconnect button: the scheme's big green rounded pictures, its bold white title with a
// shadow one point down.
class ReconnectButton : public QAbstractButton {
public:
    explicit ReconnectButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("reconnectButton"));
        setText(uikit::loc(QStringLiteral("Connect")));
        setFocusPolicy(Qt::StrongFocus);
    }
    // Static so that layoutItems() can ask for the picture's height without going through a button
    // object.
    static QString picture(bool pressed) {
        return uikit::AppearanceManager::sharedManager().imageNameForKey(
            pressed ? QStringLiteral(".rounded.green.pressed.big.button.png")
                    : QStringLiteral(".rounded.green.darkback.big.button.png"));
    }
    QSize sizeHint() const override {
        // Measured on the unpressed picture, so the size does not change while the button is held
        // down.
        return {KVConnectionStatusView::kButtonWidth, uikit::Artwork::pointSize(picture(false)).height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage image = uikit::Artwork::image(picture(isDown()), devicePixelRatioF());
        uikit::drawStretched(p, rect(), image, uikit::centreCaps(image));
        const uikit::AppearanceManager& am = uikit::AppearanceManager::sharedManager();
        QFont font = uikit::schemeFont(QStringLiteral("HelveticaNeue-Bold"), 14);
        p.setFont(font);
        p.setPen(am.colorForKey(QStringLiteral("kAppearance_Scheme_MailAppPromoButtonShadownColor")));
        // The shadow is drawn first and the title over it; the other way round the shadow would
        // cover the title.
        p.drawText(rect().translated(0, 1), Qt::AlignCenter, text());
        p.setPen(am.colorForKey(QStringLiteral("kAppearance_Scheme_MailAppPromoButtonTextColor")));
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus())
            uikit::drawFocusRing(p, rect());
    }
};

} // namespace

KVConnectionStatusView::KVConnectionStatusView(QWidget* parent, bool searchMode)
    : QWidget(parent), searchMode_(searchMode) {
    setObjectName(QStringLiteral("connectionStatusBanner"));
    setAccessibleName(uikit::loc(QStringLiteral("_connection_status_name")));
    // A search banner lets touches through to what lies under it. changeDisplayModeTo() sets this
    // again at each change, because short mode matters there too.
    setAttribute(Qt::WA_TransparentForMouseEvents, searchMode_);
    spinner_ = new uikit::RotatingImageView(
        uikit::Artwork::image(QStringLiteral("connecting_spinner"), devicePixelRatioF()), 0.8, this);
    spinner_->hide();
    label_ = new QLabel(this);
    // Texts here are our own, but a search screen may pass a peer's words: never rich text.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    label_->hide();
    // Needs the label and the spinner made above, as it reads and sets their opacity. Registering
    // comes last, so the observer only gets to know a view that is ready to take a state.
    changeDisplayModeTo(0, false);
    registerForObserving();
}

KVConnectionStatusView::~KVConnectionStatusView() {
    // The observer's set holds a plain pointer to this view; leaving it there would make the next
    // status change call into a destroyed object.
    unregisterFromObserving();
}

void KVConnectionStatusView::registerForObserving() {
    KVConnectionStatusObserver::defaultObserver()->registerView(this);
}

void KVConnectionStatusView::unregisterFromObserving() {
    KVConnectionStatusObserver::defaultObserver()->unregisterView(this);
}

QAbstractButton* KVConnectionStatusView::reconnectButton() const {
    return reconnect_;
}

void KVConnectionStatusView::setStatusDisplayMode(int state, bool animated) {
    // The block may run after the view is gone, so it holds a guarded pointer and does nothing
    // once that is null. The same pattern protects the animation callbacks below.
    QPointer<KVConnectionStatusView> self(this);
    platform::runOnMainQueue([self, state, animated] {
        if (self)
            self->changeDisplayModeTo(state, animated);
    });
}

void KVConnectionStatusView::setStatusText(const QString& text) {
    QPointer<KVConnectionStatusView> self(this);
    platform::runOnMainQueue([self, text] {
        if (!self)
            return;
        self->label_->raise();
        // The label's own text may be cut to fit, so the full text is kept in this property and
        // each layout cuts it anew. Reading the label instead would lose the tail for good after
        // one narrow layout.
        self->label_->setProperty("wholeText", text);
        self->label_->setAccessibleName(text);
        self->label_->setText(text);
        self->layoutItems();
    });
}

void KVConnectionStatusView::synchronizeWithObserver(bool animated) {
    layoutItems();
    KVConnectionStatusObserver::defaultObserver()->updateView(this, animated);
}

void KVConnectionStatusView::setSearchInProgress(bool inProgress) {
    if (inProgress == searchInProgress_)
        return;
    searchInProgress_ = inProgress;
    // The state passed here does not matter to a search banner: changeDisplayModeTo() replaces it
    // with Searching or Connected according to the flag, which is why the flag is set first.
    setStatusDisplayMode(displayMode_, true);
}

bool KVConnectionStatusView::isShortMode() const {
    // A search banner never folds, even while the connection banners do.
    return !searchMode_ && KVConnectionStatusObserver::defaultObserver()->isShortMode();
}

// Gives the opacity an item has on screen now, used as the start of a fade. A widget counts as
// visible only when its parents are too, so the label, button and spinner of a hidden banner read
// 0 and fade in from nothing.
qreal KVConnectionStatusView::itemOpacity(int item) const {
    switch (item) {
    case Observer::Label:
        return label_->isVisible() ? platform::ui::Animator::opacityOf(label_) : 0;
    case Observer::Buttons:
        return reconnect_ && reconnect_->isVisible() ? platform::ui::Animator::opacityOf(reconnect_) : 0;
    case Observer::Spinner:
        return spinner_->isVisible() ? platform::ui::Animator::opacityOf(spinner_) : 0;
    case Observer::TopBlurred:
        return topBlurredOpacity_;
    case Observer::Background:
        return backgroundOpacity_;
    case Observer::Blink:
        return blinkOpacity_;
    default:
        return 0;
    }
}

void KVConnectionStatusView::setItemOpacity(int item, qreal opacity) {
    // Label, button and spinner are child widgets; the other items are only numbers that
    // paintEvent() uses. Before the button exists its pointer is null, no branch below matches and
    // the call merely repaints.
    QWidget* widget = item == Observer::Label     ? static_cast<QWidget*>(label_)
                      : item == Observer::Buttons ? static_cast<QWidget*>(reconnect_.data())
                      : item == Observer::Spinner ? static_cast<QWidget*>(spinner_)
                                                  : nullptr;
    if (widget) {
        // Opacity 0 also hides the widget, so an invisible button takes no touches and adds
        // nothing to the banner's extent.
        widget->setVisible(opacity > 0);
        platform::ui::Animator::setOpacity(widget, opacity);
    } else if (item == Observer::TopBlurred) {
        topBlurredOpacity_ = opacity;
    } else if (item == Observer::Background) {
        backgroundOpacity_ = opacity;
    } else if (item == Observer::Blink) {
        blinkOpacity_ = opacity;
    }
    update();
}

void KVConnectionStatusView::createButtons() {
    // Made once, when a state first needs it, and kept from then on; later states only fade it in
    // and out.
    if (reconnect_)
        return;
    auto* button = new ReconnectButton(this);
    connect(button, &QAbstractButton::clicked, this,
            [] { KVConnectionStatusObserver::defaultObserver()->makeReconnect(); });
    reconnect_ = button;
    // Starts hidden at 0, so the change that asked for the button fades it in instead of showing
    // it at once.
    setItemOpacity(Observer::Buttons, 0);
    layoutItems();
}

void KVConnectionStatusView::changeDisplayModeTo(int state, bool animated) {
    inChangingModeAnimation_ = true;
    // Touches reach the banner only outside search and short mode (and then only its button takes any).
    setAttribute(Qt::WA_TransparentForMouseEvents, searchMode_ || isShortMode());
    // The caller's state is dropped for a search banner, so account notifications sent to all
    // views cannot change what it shows.
    if (searchMode_)
        state = searchInProgress_ ? Observer::Searching : Observer::Connected;
    const bool shortMode = !searchMode_ && isShortMode();
    const int mask = Observer::visibilityMaskForStatus(state, shortMode);
    // Must come before the fades are worked out below, which read the button's opacity and show
    // it; without a button its fade would have nothing to act on.
    if (mask & Observer::Buttons)
        createButtons();
    // The XOR leaves the items that differ, and the AND sorts them by side. From FailedAll to
    // RetryConnect only the button appears, nothing disappears, and label, shadow, background and
    // blink are kept.
    const int appearing = (currentMask_ ^ mask) & mask;
    const int disappearing = (currentMask_ ^ mask) & currentMask_;
    const int kept = currentMask_ & mask;
    const Observer::BackgroundMode mode =
        Observer::backgroundImageModeForStatus(searchMode_ ? Observer::Searching : state, shortMode);
    // Takes effect at once and is not animated: when the banner folds, the background fades out
    // while already drawn at 0.15 of its height.
    backgroundScale_ = mode.heightScale;
    // The banner's own height: what stays visible decides it.
    if (mask == 0)
        frameHeight_ = 0;
    else if (kept & Observer::Background)
        frameHeight_ = int(kBackgroundHeight * backgroundScale_);
    else if (kept & Observer::Blink)
        frameHeight_ = uikit::Artwork::pointSize(Observer::blinkImageForStatus(state)).height();
    else
        frameHeight_ = 0;
    displayMode_ = state;
    previousMask_ = currentMask_;
    currentMask_ = mask;
    // Each item from where it stands to its end: 1 appearing, 0 disappearing, kept as it is.
    const int items[] = {Observer::Label,      Observer::Buttons,    Observer::Spinner,
                         Observer::TopBlurred, Observer::Background, Observer::Blink};
    QList<std::pair<int, std::pair<qreal, qreal>>> moves;
    for (const int item : items) {
        // Read before the widget is shown further down, so an item that was hidden starts from 0.
        // A change begun in the middle of a fade goes on from the opacity reached so far. A kept
        // background still moves when its target differs, as from 0.4 in FailedAll to 1.0 in
        // RetryConnect.
        const qreal from = itemOpacity(item);
        qreal to = from;
        if (appearing & item)
            to = item == Observer::Background ? mode.opacity : 1;
        else if (disappearing & item)
            to = 0;
        else if ((kept & item) && item == Observer::Background)
            to = mode.opacity;
        if (to > 0 && (item == Observer::Label || item == Observer::Buttons || item == Observer::Spinner)) {
            QWidget* w = item == Observer::Label     ? static_cast<QWidget*>(label_)
                         : item == Observer::Buttons ? static_cast<QWidget*>(reconnect_.data())
                                                     : static_cast<QWidget*>(spinner_);
            if (w && !w->isVisible()) {
                // Made transparent before it is shown, so it does not flash at an old opacity
                // ahead of the first animation step.
                platform::ui::Animator::setOpacity(w, 0);
                w->show();
            }
        }
        moves.append({item, {from, to}});
    }
    // Only showing is done here. With an empty mask the banner stays up until the closing step, so
    // its items can be seen fading out.
    if (mask != 0)
        show();
    layoutItems();
    if (!animated || platform::ui::Animator::isInstant()) {
        // A fade still running would go on writing its own opacities over the final ones set next.
        platform::ui::Animator::stop(this, kMainAnimation);
        fixOpacityForCurrentMask();
        return;
    }
    QPointer<KVConnectionStatusView> self(this);
    platform::ui::AnimationOptions options;
    options.durationMs = kModeChangeMs;
    platform::ui::Animator::run(
        this, kMainAnimation, options,
        [self, moves](qreal progress) {
            if (!self)
                return;
            // Linear between start and end: a background going from 0.4 to 1.0 stands at 0.7 when
            // progress is 0.5.
            for (const auto& [item, fromTo] : moves)
                self->setItemOpacity(item, fromTo.first + (fromTo.second - fromTo.first) * progress);
        },
        [self](bool finished) {
            // A fade that did not finish leaves the end state alone, as the mask and mode may by
            // then belong to a newer change.
            if (self && finished)
                self->fixOpacityForCurrentMask();
        });
}

// Sets the end state outright from the current mask and mode, whether a fade led here or not. It
// does not rely on the last animation step, and it is where blink and spinner start or stop and
// where an empty banner is hidden.
void KVConnectionStatusView::fixOpacityForCurrentMask() {
    const Observer::BackgroundMode mode = Observer::backgroundImageModeForStatus(displayMode_, isShortMode());
    for (const int item : {int(Observer::Label), int(Observer::Buttons), int(Observer::Spinner),
                           int(Observer::TopBlurred), int(Observer::Background)}) {
        const bool shown = currentMask_ & item;
        setItemOpacity(item, shown ? (item == Observer::Background ? mode.opacity : 1.0) : 0.0);
    }
    // A blink shows steadily in an offline state, and blinks while the app counts as online.
    if (currentMask_ & Observer::Blink) {
        if (Observer::isOnlineStatus(displayMode_))
            startBlinkImageAnimation();
        else {
            // Both the fade-in and the pulse must end before the opacity is set to 1, or their
            // next step would overwrite it.
            platform::ui::Animator::stop(this, kBlinkStartAnimation);
            platform::ui::Animator::stop(this, kBlinkAnimation);
            blinking_ = false;
            setItemOpacity(Observer::Blink, 1);
        }
    } else {
        stopBlinkImageAnimation();
    }
    if (currentMask_ & Observer::Spinner)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    setVisible(currentMask_ != 0);
    // Laid out after the visibility is settled, because the extent counts only what is still
    // visible or in the mask.
    layoutItems();
    inChangingModeAnimation_ = false;
}

void KVConnectionStatusView::startBlinkImageAnimation() {
    // Each start begins anew from 0: a linear fade-in of one second, then the endless pulse. A
    // pulse left running would write the same opacity as the fade-in.
    platform::ui::Animator::stop(this, kBlinkAnimation);
    blinking_ = true;
    QPointer<KVConnectionStatusView> self(this);
    platform::ui::AnimationOptions fadeIn;
    fadeIn.durationMs = kBlinkMs;
    fadeIn.easing = QEasingCurve::Linear;
    setItemOpacity(Observer::Blink, 0);
    platform::ui::Animator::run(
        this, kBlinkStartAnimation, fadeIn,
        [self](qreal progress) {
            if (self)
                self->setItemOpacity(Observer::Blink, progress);
        },
        [self](bool finished) {
            // If the fade-in was stopped, the pulse must not start, or the blink would go on after
            // it was switched off.
            if (!self || !finished)
                return;
            // Then between full and 0.4, back and forth, until stopped.
            self->setItemOpacity(Observer::Blink, 1);
            platform::ui::AnimationOptions pulse;
            pulse.durationMs = kBlinkMs;
            pulse.easing = QEasingCurve::Linear;
            pulse.loops = -1;
            pulse.autoreverse = true;
            platform::ui::Animator::run(self, kBlinkAnimation, pulse, [self](qreal progress) {
                // Progress 0 gives 1.0, 0.5 gives 0.7 and 1 gives 0.4; the reversed run then
                // climbs back, so there is no jump between loops.
                if (self)
                    self->setItemOpacity(Observer::Blink, 1.0 - 0.6 * progress);
            });
        });
}

void KVConnectionStatusView::stopBlinkImageAnimation() {
    // Stopped first, as its completion would otherwise start the pulse again.
    platform::ui::Animator::stop(this, kBlinkStartAnimation);
    blinking_ = false;
    const qreal from = blinkOpacity_;
    // With nothing visible there is nothing to fade, so only the pulse is stopped.
    if (from <= 0) {
        platform::ui::Animator::stop(this, kBlinkAnimation);
        return;
    }
    QPointer<KVConnectionStatusView> self(this);
    platform::ui::AnimationOptions fadeOut;
    fadeOut.durationMs = kBlinkMs;
    platform::ui::Animator::run(this, kBlinkAnimation, fadeOut, [self, from](qreal progress) {
        // Fades from the opacity the blink had when stopped: from 0.4 it is at 0.2 half way, with
        // no jump back to full.
        if (self)
            self->setItemOpacity(Observer::Blink, from * (1.0 - progress));
    });
}

int KVConnectionStatusView::blinkHeight() const {
    return uikit::Artwork::pointSize(Observer::blinkImageForStatus(displayMode_)).height();
}

// The height needed for what is drawn. An item counts when it still has opacity, for one fading
// out that has left the mask, or when it is in the mask, for one fading in from 0; with only one
// of the tests the banner would clip a fade.
int KVConnectionStatusView::extentOfVisibleItems() const {
    int extent = 0;
    if (blinkOpacity_ > 0 || (currentMask_ & Observer::Blink))
        extent = std::max(extent, blinkHeight());
    if (backgroundOpacity_ > 0 || (currentMask_ & Observer::Background))
        extent = std::max(extent, int(kBackgroundHeight * backgroundScale_));
    if (topBlurredOpacity_ > 0 || (currentMask_ & Observer::TopBlurred))
        extent = std::max(extent, kBackgroundHeight);
    if (label_->isVisible())
        extent = std::max(extent, label_->geometry().bottom() + 1);
    if (reconnect_ && reconnect_->isVisible())
        extent = std::max(extent, reconnect_->geometry().bottom() + 1);
    return extent;
}

void KVConnectionStatusView::adjustSpinerWithStatusLabelForMask(int mask) {
    const QFontMetrics metrics = label_->fontMetrics();
    const QString whole = label_->property("wholeText").toString();
    const int textHeight = std::max(metrics.height(), 17);
    if ((mask & Observer::Spinner) || searchMode_) {
        const int sw = spinner_->sizeHint().isValid() ? std::max(20, spinner_->sizeHint().width()) : 20;
        // The text gets at most the width less the spinner and 50. At width 320 with a spinner of
        // 20 and a text of 100, all 100 fit, x is (320 - 100 - 20 - 10) / 2 = 95 and the label
        // starts at 125. At width 200 a text of 300 is held to 130 and x is 20.
        const int textWidth = std::min(metrics.horizontalAdvance(whole), std::max(0, width() - sw - 50));
        const int x = std::max(20, (width() - textWidth - sw - 10) / 2);
        spinner_->setGeometry(x, 18 - (sw - 16) / 2 - 3, sw, sw);
        spinner_->raise();
        // The label is 8 wider than the text and the cut below allows its width less 4, so a text
        // that fits is not shortened by a rounding difference.
        label_->setGeometry(x + sw + 10, 17 - 3, textWidth + 8, textHeight);
    } else {
        label_->setGeometry(0, 17 - 3, width(), textHeight);
    }
    // Cut at the tail where the banner is narrower than the text; the whole text stays its name.
    label_->setText(metrics.elidedText(whole, Qt::ElideRight, std::max(0, label_->width() - 4)));
}

void KVConnectionStatusView::layoutItems() {
    if (searchMode_) {
        // Set at each layout, so in a search banner this text replaces whatever setStatusText()
        // put there.
        label_->setProperty("wholeText", uikit::loc(QStringLiteral("_search_in_progress")));
        label_->setText(label_->property("wholeText").toString());
    }
    // Width comes from the parent, so each layout spans it again. Without a parent the view's own
    // width is used and its geometry is left as it is.
    const int w = parentWidget() ? parentWidget()->width() : width();
    if (reconnect_)
        reconnect_->setGeometry((w - kButtonWidth) / 2, kButtonTop, kButtonWidth,
                                uikit::Artwork::pointSize(ReconnectButton::picture(false)).height());
    // The widget takes the room its visible items are drawn in, which may reach below its own height.
    if (parentWidget())
        setGeometry(0, 0, w, std::max(0, extentOfVisibleItems()));
    // Called even though resizeEvent() does the same: when the size stays equal there is no resize
    // event, yet the mask or the text may have changed.
    adjustSpinerWithStatusLabelForMask(currentMask_);
}

void KVConnectionStatusView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const auto draw = [&](const QString& name, qreal opacity, int height) {
        // The opacity set below stays on the painter, so each picture sets its own. Later pictures
        // cover earlier ones: background, blink, then the text's shadow, with the child widgets
        // above them all.
        if (opacity <= 0 || height <= 0)
            return;
        p.setOpacity(opacity);
        const QImage image = uikit::Artwork::image(name, dpr);
        p.drawImage(QRectF(0, 0, width(), height), image);
    };
    const int state = displayMode_;
    draw(Observer::backgroundImageForStatus(searchMode_ ? int(Observer::Searching) : state),
         backgroundOpacity_, int(kBackgroundHeight * backgroundScale_));
    const QString blink = Observer::blinkImageForStatus(state);
    draw(blink, blinkOpacity_, uikit::Artwork::pointSize(blink).height());
    draw(Observer::topBluredImageForStatus(state), topBlurredOpacity_, kBackgroundHeight);
    p.setOpacity(1);
}

void KVConnectionStatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (reconnect_)
        reconnect_->move((width() - kButtonWidth) / 2, kButtonTop);
    // Only the parts inside are placed again here. Calling layoutItems() would set the geometry
    // from within the resize that setting it caused.
    adjustSpinerWithStatusLabelForMask(currentMask_);
}
