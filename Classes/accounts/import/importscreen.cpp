#include "Classes/accounts/import/importscreen.h"

#include "Classes/accounts/import/profilesnatcher.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/navigationstack.h"

namespace accounts {

namespace {
KVImportViewController* liveScreen = nullptr;
bool shownThisRun = false;
constexpr int kPollMs = 1000;
} // namespace

KVImportViewController::KVImportViewController() {
    setObjectName(QStringLiteral("importProgress"));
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
        !KVTivraProfileSnatcher::hadFinishImport() && KVTivraProfileSnatcher::currentProgress() < 1.0;
    return running || liveScreen != nullptr;
}

bool KVImportViewController::shouldShow() {
    return !shownThisRun && !KVTivraProfileSnatcher::hadFinishImport();
}

void KVImportViewController::loadView() {
    setStyleSheet(QStringLiteral("#importProgress { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                                 " stop:0 rgb(52,92,150), stop:1 rgb(28,52,92)); }"));
    setAttribute(Qt::WA_StyledBackground);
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
    const double p = KVTivraProfileSnatcher::currentProgress();
    if (p >= 1.0) {
        // The end is shown as it is, without a last slow crawl of the bar.
        if (bar_) {
            bar_->setProgressValue(1.0, false);
        }
        finish();
        return;
    }
    if (bar_) {
        bar_->setProgressValue(p, true, true);
    }
}

void KVImportViewController::finish() {
    if (finishing_) {
        return;
    }
    finishing_ = true;
    timer_.stop();
    // After the transition that brought the screen in has ended.
    QTimer::singleShot(0, this, [this] {
        if (navigationStack() && navigationStack()->top() == this) {
            navigationStack()->pop(false);
        }
    });
}

} // namespace accounts
