#include "Classes/accounts/import/importscreen.h"

#include "Classes/accounts/import/profilesnatcher.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

namespace accounts {

namespace {
KVImportViewController* liveScreen = nullptr;
bool shownThisRun = false;
constexpr int kPollMs = 1000;
constexpr int kFadeMs = 250;

// The backdrop: the import's blue, from light at the top to dark at the bottom, over the whole screen.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("importBackdrop"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(52, 92, 150));
        g.setColorAt(1, QColor(28, 52, 92));
        p.fillRect(rect(), g);
    }
};
} // namespace

KVImportViewController::KVImportViewController(QWidget* background) {
    setObjectName(QStringLiteral("importProgress"));
    if (background) {
        // On white, as the covered screen shows where nothing of its own is drawn.
        QImage picture(background->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        QPainter p(&picture);
        background->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        backImage_ = picture;
    }
    setHidesTabBar(true);
    liveScreen = this;
    shownThisRun = true;
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &KVImportViewController::updateProgressBar);
}

KVImportViewController::~KVImportViewController() {
    if (liveScreen == this) {
        liveScreen = nullptr;
    }
}

bool KVImportViewController::isImportInProgress() {
    // An import that has ended, also one that found nothing to bring and so kept its empty folder, is
    // over: the accounts' alerts are held back only while it may still run.
    const bool running =
        !KVTivraProfileSnatcher::hadFinishImport() && !KVTivraProfileSnatcher::hasImportEnded();
    return running || liveScreen != nullptr;
}

bool KVImportViewController::shouldShow() {
    // Also when this run's import is already over: the user learns where the accounts signing in came
    // from.
    return !shownThisRun &&
           (!KVTivraProfileSnatcher::hadFinishImport() || KVTivraProfileSnatcher::foundAccountsThisRun());
}

void KVImportViewController::loadView() {
    setStyleSheet(QStringLiteral("#importProgress { background: white; }"));
    setAttribute(Qt::WA_StyledBackground);
    backImageView_ = new QLabel(this);
    backImageView_->setObjectName(QStringLiteral("importBackImage"));
    backImageView_->setScaledContents(true);
    backImageView_->setPixmap(QPixmap::fromImage(backImage_));
    gradView_ = new Backdrop(this);
    auto* opacity = new QGraphicsOpacityEffect(gradView_);
    opacity->setOpacity(1.0);
    gradView_->setGraphicsEffect(opacity);
    title_ = new QLabel(uikit::loc(QStringLiteral("_import_title")), this);
    title_->setObjectName(QStringLiteral("importTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setStyleSheet(
        QStringLiteral("color: white; font-weight: bold; font-size: 18px; background: transparent;"));
    bar_ = new uikit::MCAnimatedProgressBar(this);
    bar_->setObjectName(QStringLiteral("importProgressBar"));
    bar_->setAccessibleName(uikit::loc(QStringLiteral("_import_title")));
    message_ = new QLabel(uikit::loc(QStringLiteral("_import_message")), this);
    message_->setObjectName(QStringLiteral("importMessage"));
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: white; font-size: 15px; background: transparent;"));
    relayout();
}

void KVImportViewController::resizeEvent(QResizeEvent* event) {
    uikit::BaseViewController::resizeEvent(event);
    relayout();
}

void KVImportViewController::relayout() {
    if (!title_) {
        return;
    }
    const int w = width();
    // No status bar over the window: the picture stays where the covered screen was.
    backImageView_->setGeometry(rect());
    gradView_->setGeometry(rect());
    int y = int(height() * 0.35);
    const int titleHeight = title_->heightForWidth(w - 40);
    title_->setGeometry(20, y, w - 40, titleHeight);
    y += titleHeight + 20;
    bar_->setGeometry((w - 240) / 2, y, 240, 13);
    y += 13 + 20;
    message_->setGeometry(20, y, w - 40, message_->heightForWidth(w - 40) * 2);
}

void KVImportViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    if (navigationStack()) {
        navigationStack()->setBarHidden(true);
    }
}

void KVImportViewController::viewDidAppear(bool animated) {
    uikit::BaseViewController::viewDidAppear(animated);
    KVTivraProfileSnatcher::startImport();
    timer_.start();
    updateProgressBar();
}

void KVImportViewController::viewWillDisappear(bool animated) {
    uikit::BaseViewController::viewWillDisappear(animated);
    if (navigationStack()) {
        navigationStack()->setBarHidden(false);
    }
}

void KVImportViewController::updateProgressBar() {
    if (!bar_ || finishing_) {
        return;
    }
    // Under a screen presented over the window (the first start's tour) nobody sees the progress: its
    // first look waits until the window shows it.
    const platform::ui::Window* window = hostWindow();
    const platform::ui::Screen* root = window ? window->rootScreen() : nullptr;
    if (root && root->presentedScreen()) {
        return;
    }
    const double p = KVTivraProfileSnatcher::currentProgress();
    // An import over before the screen's first look is shown as it is when it had nothing to bring; one
    // that brought accounts fills its bar in sight, so the user learns where they came from.
    const bool animated = looked_ || !KVTivraProfileSnatcher::hasImportEnded() ||
                          KVTivraProfileSnatcher::foundAccountsThisRun();
    looked_ = true;
    bar_->setProgressValue(p, animated, true);
    // Each account fills the bar once; the screen goes when the import has ended and the bar shows it.
    if (!bar_->isAnimating() && p >= 1.0 && KVTivraProfileSnatcher::hasImportEnded()) {
        dismiss();
    }
}

double KVImportViewController::gradOpacity() const {
    const auto* effect =
        gradView_ ? qobject_cast<QGraphicsOpacityEffect*>(gradView_->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

void KVImportViewController::dismiss() {
    if (finishing_) {
        return;
    }
    finishing_ = true;
    timer_.stop();
    auto* fade = new QPropertyAnimation(gradView_->graphicsEffect(), "opacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        if (navigationStack() && navigationStack()->top() == this) {
            navigationStack()->pop(false);
        }
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace accounts
