/*
 * Shows a file message's transfer while it runs, and its failure with a way to try again. Two
 * paths feed it: the message reports amounts through messageProgress while this screen is its
 * progress delegate, and a notification about its state leads to onMsgStateChanged.
 * setViewForFailure switches between the loading and the failure view, which share the same area.
 * When the file is done the screen removes itself and asks the one below to present it. The
 * widgets are made in loadView, so methods that may run earlier test msgLabel_ first.
 */
#include "Classes/filesharing/screens/downloadscreen.h"

#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/filestates.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/navigationstack.h"

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace filesharing {

namespace {

constexpr int kIconSize = 96;
constexpr int kFailureLift = 30; // the failure text stands this much higher than the loading text

// Asks for the picture at the screen's pixel scale and marks the pixmap with it, so that it is
// sharp but keeps its logical size.
QLabel* pictureLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    const qreal scale = std::max<qreal>(1, parent->devicePixelRatioF());
    QPixmap picture = QPixmap::fromImage(uikit::Artwork::image(name, scale));
    picture.setDevicePixelRatio(scale);
    label->setPixmap(picture);
    label->setAlignment(Qt::AlignCenter);
    label->resize(kIconSize, kIconSize);
    return label;
}

} // namespace

// `progressText` may be empty; the text then shows no amounts. Without a message the type name
// stays empty.
FileDownloadPreviewViewController::FileDownloadPreviewViewController(
    const MCMsgPtr& message, std::function<QString(const MCMsg&)> progressText)
    : message_(message), progressText_(std::move(progressText)) {
    setObjectName(QStringLiteral("fileDownloadPreview"));
    if (message_) {
        fileType_ = fileTypeText(message_->type());
    }
}

FileDownloadPreviewViewController::~FileDownloadPreviewViewController() {
    // The message can outlive this screen and must not keep a pointer to it. It is cleared only
    // when it is still ours, as another object may have become the delegate since.
    if (message_ && message_->progressDelegate() == this) {
        message_->setProgressDelegate(nullptr);
    }
}

QString FileDownloadPreviewViewController::fileTypeText(std::int32_t messageType) {
    switch (MCMsgType(messageType)) {
    case MCMsgType::Photo:
        return uikit::loc(QStringLiteral("Photo"));
    case MCMsgType::Video:
        return uikit::loc(QStringLiteral("Video"));
    case MCMsgType::File:
        return uikit::loc(QStringLiteral("File"));
    default:
        return {};
    }
}

QString FileDownloadPreviewViewController::iconName(std::int32_t messageType) {
    switch (MCMsgType(messageType)) {
    case MCMsgType::Photo:
        return QStringLiteral("thumb-ph-photo.png");
    case MCMsgType::Video:
        return QStringLiteral("thumb-ph-video.png");
    default:
        return QStringLiteral("thumb-ph-file.png");
    }
}

QString FileDownloadPreviewViewController::loadingText() const {
    // The translated text holds "%@" where the name of the file type goes.
    return QString(uikit::loc(QStringLiteral("Loading Image"))).replace(QStringLiteral("%@"), fileType_);
}

void FileDownloadPreviewViewController::loadView() {
    BaseViewController::loadView();
    const std::int32_t type = message_ ? message_->type() : 0;
    iconImageView_ = pictureLabel(iconName(type), this);
    iconImageView_->setObjectName(QStringLiteral("downloadIcon"));
    errorImageView_ = pictureLabel(QStringLiteral("messageError.png"), this);
    errorImageView_->setObjectName(QStringLiteral("downloadError"));
    msgLabel_ = new QLabel(this);
    msgLabel_->setObjectName(QStringLiteral("downloadText"));
    msgLabel_->setTextFormat(Qt::PlainText);
    msgLabel_->setAlignment(Qt::AlignCenter);
    msgLabel_->setWordWrap(true);
    QPalette grey = msgLabel_->palette();
    grey.setColor(QPalette::WindowText, QColor(179, 179, 179));
    msgLabel_->setPalette(grey);
    customProgressBar_ = new uikit::MCAnimatedProgressBar(this);
    customProgressBar_->setObjectName(QStringLiteral("downloadProgress"));
    tryAgainButton_ = new uikit::StyledButton(uikit::StyledButton::Blue | uikit::StyledButton::Big,
                                              uikit::loc(QStringLiteral("Try Again")), this);
    tryAgainButton_->setObjectName(QStringLiteral("downloadTryAgain"));
    tryAgainButton_->setAccessibleName(tryAgainButton_->text());
    connect(tryAgainButton_, &QAbstractButton::clicked, this, [this] { tryAgainClicked(); });
    cancelButton_ = new uikit::StyledButton(uikit::StyledButton::Grey | uikit::StyledButton::Big,
                                            uikit::loc(QStringLiteral("Cancel")), this);
    cancelButton_->setObjectName(QStringLiteral("downloadCancel"));
    cancelButton_->setAccessibleName(cancelButton_->text());
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancelClicked(); });
}

void FileDownloadPreviewViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setNavbarTitle(fileType_);
    // Bound to this one message, so state changes of others do not arrive here.
    stateChanged_ = platform::NotificationCenter::instance().subscribe(
        kMsgStateChangedNotification, this, [this](const platform::Notification&) { onMsgStateChanged(); },
        message_.get());
    msgLabel_->setText(loadingText());
    // The transfer may have failed before the screen opened, and no notification would come for
    // that, so the first view is chosen from the present state.
    setViewForFailure(message_ && message_->state() == MCMsgState::Failed);
}

void FileDownloadPreviewViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (message_) {
        // Set on each appearance, because viewDidDisappear gives the place up when another screen
        // covers this one.
        message_->setProgressDelegate(this);
    }
}

void FileDownloadPreviewViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    if (message_ && message_->progressDelegate() == this) {
        message_->setProgressDelegate(nullptr);
    }
}

void FileDownloadPreviewViewController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    layoutViews();
}

// Places hidden widgets too, so switching views needs no other positions than the text's. At a
// height of 600 the centre is 300: the pictures take 144 to 240, the loading text 260 to 300, and
// the bar or Try Again starts at 310. A failure's text starts at 230 and may grow to 80, which
// again ends at 310.
void FileDownloadPreviewViewController::layoutViews() {
    // The other widgets come from the same loadView, so this one stands for them all.
    if (!msgLabel_) {
        return;
    }
    const int w = width();
    const int centre = height() / 2;
    const int side = 30;
    iconImageView_->move((w - kIconSize) / 2, centre - kIconSize - 60);
    errorImageView_->move((w - kIconSize) / 2, centre - kIconSize - 60);
    const int textTop = centre - 40 - (failure_ ? kFailureLift : 0);
    // A failure's reason takes a line or two more, down to the Try Again button.
    msgLabel_->setGeometry(side, textTop, w - 2 * side,
                           std::clamp(msgLabel_->heightForWidth(w - 2 * side), 40, 80 - (failure_ ? 0 : 40)));
    customProgressBar_->setGeometry(side, centre + 10, w - 2 * side, customProgressBar_->progressBarHeight());
    const QSize button(std::min(w - 2 * side, 240), std::max(44, tryAgainButton_->sizeHint().height()));
    tryAgainButton_->setGeometry((w - button.width()) / 2, centre + 10, button.width(), button.height());
    cancelButton_->setGeometry((w - button.width()) / 2, centre + 60, button.width(), button.height());
}

void FileDownloadPreviewViewController::tryAgainClicked() {
    if (message_) {
        // The view is not changed here; it follows when the message announces its new state.
        message_->retry();
    }
}

void FileDownloadPreviewViewController::cancelClicked() {
    if (message_) {
        // Cancelled before the pop, while the screen and its message are certainly still there.
        message_->cancel();
    }
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->pop(true);
    }
}

void FileDownloadPreviewViewController::popViewController() {
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->pop(false);
    }
}

void FileDownloadPreviewViewController::messageProgress(MCMsg* message, std::uint32_t amount,
                                                        std::uint32_t total) {
    if (message != message_.get() || !msgLabel_) {
        return;
    }
    // A total of 0 says nothing of the share: the bar stays where it was.
    if (total > 0) {
        // Held at 1 when more bytes are reported than the total; 50 of 200 gives 0.25.
        fraction_ = std::min(1.0, double(amount) / double(total));
        customProgressBar_->setProgressValue(fraction_, true);
    }
    // The function gets the message, not the two amounts, so what it prints comes from its own
    // source.
    const QString amounts = progressText_ ? progressText_(*message_) : QString();
    msgLabel_->setText(amounts.isEmpty() ? loadingText()
                                         : QStringLiteral("%1 %2").arg(loadingText(), amounts));
}

void FileDownloadPreviewViewController::onMsgStateChanged() {
    if (!message_ || !msgLabel_) {
        return;
    }
    switch (message_->state()) {
    case MCMsgState::New:
        // Takes away only the signs of a failure; the text, the bar and Cancel return with the
        // Received state.
        tryAgainButton_->hide();
        errorImageView_->hide();
        break;
    case MCMsgState::Received:
        // Received alone means the message is there but its file is still on the way, so the
        // loading view is shown, also after a failed try.
        if (message_->fileMessageState() != MCFileMessageState::Done) {
            setViewForFailure(false);
            break;
        }
        // Done: this screen goes and the one below shows the file.
        if (platform::ui::NavigationStack* stack = navigationStack()) {
            const QList<platform::ui::Screen*> screens = stack->screens();
            const qsizetype at = screens.indexOf(this);
            // Found before the pop, since afterwards this screen is no longer in the list. It is
            // null when nothing lies below, when this screen is not on the stack (at is -1) or
            // when the one below presents no files.
            auto* below = at > 0 ? dynamic_cast<FileViewerPresenter*>(screens[at - 1]) : nullptr;
            // Copied because the pop may end this screen's life; after it only local values are
            // used.
            const std::int32_t type = message_->type();
            stack->pop(false);
            if (below) {
                below->presentFileViewer(type);
            }
        }
        break;
    case MCMsgState::Failed:
        setViewForFailure(true);
        break;
    default:
        break;
    }
}

void FileDownloadPreviewViewController::setViewForFailure(bool failure) {
    if (!msgLabel_) {
        return;
    }
    // Set before layoutViews runs at the end, which reads it for the text's place and greatest
    // height.
    failure_ = failure;
    tryAgainButton_->setVisible(failure);
    errorImageView_->setVisible(failure);
    iconImageView_->setVisible(!failure);
    customProgressBar_->setVisible(!failure);
    cancelButton_->setVisible(!failure);
    QString failed = QString(uikit::loc(QStringLiteral("Image could not be loaded")))
                         .replace(QStringLiteral("%@"), fileType_);
    // Why, when the transfer's end tells it.
    if (const QString reason = message_ ? MCFileAgent::failureReasonText(message_->result()) : QString();
        failure && !reason.isEmpty()) {
        // The reason goes on a line of its own, and only when there is one; it is never added to
        // the loading text.
        failed += QLatin1Char('\n') + reason;
    }
    // The text has to be in place before the layout, which measures its height for the given
    // width.
    msgLabel_->setText(failure ? failed : loadingText());
    layoutViews();
}

} // namespace filesharing
