#include "Classes/bridge/screens/connectionstatus.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/queues.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

// ---- Observer -------------------------------------------------------------------------------------------

KVConnectionStatusObserver* KVConnectionStatusObserver::defaultObserver() {
    static auto* observer = new KVConnectionStatusObserver();
    return observer;
}

void KVConnectionStatusObserver::startListening() {
    if (subscription_.isActive())
        return;
    subscription_ = platform::NotificationCenter::instance().subscribe(
        kProfileProtocolStatusChangedNotification, this,
        [this](const platform::Notification&) { processStatusNotification(); });
}

void KVConnectionStatusObserver::stopListening() {
    subscription_.reset();
}

void KVConnectionStatusObserver::registerView(KVConnectionStatusView* view) {
    if (view)
        views_.insert(view);
}

void KVConnectionStatusObserver::unregisterView(KVConnectionStatusView* view) {
    views_.remove(view);
}

int KVConnectionStatusObserver::calculateCurrentConnectionStatus() {
    if (!ProfilesManager::exists())
        return Connected;
    for (const AccountPtr& a : ProfilesManager::shared()->profilesList())
        if (a->isConnecting())
            return Connecting;
    return Connected;
}

void KVConnectionStatusObserver::processStatusNotification() {
    const int next = calculateCurrentConnectionStatus();
    if (next != status_) {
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
        v->setStatusDisplayMode(status_, true);
        v->setStatusText(text);
    }
}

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
    const QString key = textKeyForStatus(status_);
    return key.isEmpty() ? QString() : uikit::loc(key);
}

bool KVConnectionStatusObserver::isOnlineStatus(int state) {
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
        return Label | Spinner | TopBlurred | Background;
    default:
        break;
    }
    return shortMode && mask ? int(Blink) : mask;
}

void KVConnectionStatusObserver::makeReconnect() {
    ProfilesStatus::shared()->connectProfilesFromAppStart();
}

// ---- Banner ---------------------------------------------------------------------------------------------

KVConnectionStatusView::KVConnectionStatusView(QWidget* parent, bool searchMode)
    : QWidget(parent), searchMode_(searchMode) {
    setObjectName(QStringLiteral("connectionStatusBanner"));
    setAccessibleName(uikit::loc(QStringLiteral("_connection_status_name")));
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
    changeDisplayModeTo(0, false);
    KVConnectionStatusObserver::defaultObserver()->registerView(this);
}

KVConnectionStatusView::~KVConnectionStatusView() {
    KVConnectionStatusObserver::defaultObserver()->unregisterView(this);
}

void KVConnectionStatusView::setStatusDisplayMode(int state, bool animated) {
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
        self->label_->setText(text);
        self->label_->raise();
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
    setStatusDisplayMode(displayMode_, true);
}

bool KVConnectionStatusView::isShortMode() const {
    return !searchMode_ && KVConnectionStatusObserver::defaultObserver()->isShortMode();
}

double KVConnectionStatusView::backgroundScale() const {
    return isShortMode() || displayMode_ == KVConnectionStatusObserver::FailedAll ? 0.4 : 1.0;
}

int KVConnectionStatusView::bannerHeight() const {
    if (currentMask_ & KVConnectionStatusObserver::Background)
        return int(kBackgroundHeight * backgroundScale());
    if (currentMask_ & KVConnectionStatusObserver::Blink)
        return kBlinkHeight;
    return 0;
}

void KVConnectionStatusView::changeDisplayModeTo(int state, bool animated) {
    if (searchMode_)
        state =
            searchInProgress_ ? KVConnectionStatusObserver::Searching : KVConnectionStatusObserver::Connected;
    setAttribute(Qt::WA_TransparentForMouseEvents, searchMode_ || isShortMode());
    const int mask =
        KVConnectionStatusObserver::visibilityMaskForStatus(state, !searchMode_ && isShortMode());
    if ((mask & KVConnectionStatusObserver::Buttons) && !reconnect_) {
        reconnect_ = new QPushButton(uikit::loc(QStringLiteral("Connect")), this);
        reconnect_->setObjectName(QStringLiteral("reconnectButton"));
        connect(reconnect_, &QPushButton::clicked, this,
                [] { KVConnectionStatusObserver::defaultObserver()->makeReconnect(); });
    }
    displayMode_ = state;
    currentMask_ = mask;
    Q_UNUSED(animated);
    fixOpacityForCurrentMask();
}

void KVConnectionStatusView::fixOpacityForCurrentMask() {
    label_->setVisible(currentMask_ & KVConnectionStatusObserver::Label);
    if (reconnect_)
        reconnect_->setVisible(currentMask_ & KVConnectionStatusObserver::Buttons);
    const bool spin = currentMask_ & KVConnectionStatusObserver::Spinner;
    spinner_->setVisible(spin);
    if (spin)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    setVisible(currentMask_ != 0);
    layoutItems();
    update();
}

void KVConnectionStatusView::layoutItems() {
    if (parentWidget() && width() != parentWidget()->width())
        setGeometry(0, 0, parentWidget()->width(), bannerHeight());
    else
        resize(width(), bannerHeight());
    if (searchMode_)
        label_->setText(uikit::loc(QStringLiteral("_search_in_progress")));
    const int textWidth = label_->fontMetrics().horizontalAdvance(label_->text());
    if (spinner_->isVisible()) {
        const int sw = 20;
        const int x = std::max(20, (width() - textWidth - sw - 10) / 2);
        spinner_->setGeometry(x, 12, sw, sw);
        spinner_->raise();
        label_->setGeometry(x + sw + 10, 10, textWidth + 4, 24);
    } else {
        label_->setGeometry(0, 10, width(), 24);
    }
    if (reconnect_)
        reconnect_->setGeometry((width() - 200) / 2, height() - 34, 200, 30);
}

void KVConnectionStatusView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool online = KVConnectionStatusObserver::isOnlineStatus(displayMode_);
    const QColor main = online ? QColor(0x2f, 0x5f, 0x9e) : QColor(0xb8, 0x32, 0x32);
    if (currentMask_ & KVConnectionStatusObserver::Background) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, main.lighter(130));
        g.setColorAt(1, main);
        p.setOpacity(isShortMode() ? 0.15 : 1.0);
        p.fillRect(rect(), g);
        p.setOpacity(1.0);
    }
    if (currentMask_ & KVConnectionStatusObserver::Blink)
        p.fillRect(QRect(0, 0, width(), kBlinkHeight), online ? QColor(0x6a, 0xc2, 0x4a) : main);
}

void KVConnectionStatusView::mousePressEvent(QMouseEvent* event) {
    // A touch on the banner outside its button folds every banner to its strip.
    KVConnectionStatusObserver::defaultObserver()->setIsShortMode(true);
    QWidget::mousePressEvent(event);
}

void KVConnectionStatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (reconnect_)
        reconnect_->setGeometry((width() - 200) / 2, height() - 34, 200, 30);
}
