/*
 * Shows the feedback form, checks it while the user types and posts it with an optional
 * screenshot. The widgets come into being in loadView, so methods that can run earlier either load
 * the view or test a pointer first. sendFeedback gathers the fields, switches the screen to its
 * sending state and starts the request; finished then leaves the screen or returns it to editing,
 * and cancel gets there by aborting the reply. The send button's state is worked out in one place,
 * which the text fields and the sending state both call.
 */
#include "Classes/shell/feedback/feedbackscreen.h"

#include "Classes/bridge/profilesmanager.h"
#include "Classes/shell/app/startup.h"
#include "Classes/shell/feedback/feedbackform.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/filedialogs.h"
#include "platform/foundation/config.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell {

namespace {

QStringList bridgeLogins() {
    QStringList logins;
    // With no manager there are no accounts, and the list stays empty.
    if (ProfilesManager::exists()) {
        for (const AccountPtr& account : ProfilesManager::shared()->profilesList()) {
            logins.append(account->loginUid());
        }
    }
    return logins;
}

// Used for the size in the preview as well as for the upload, so the user sees the size of what is
// sent, at quality 50, and not that of the chosen file.
QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 50);
    return bytes;
}

QLabel* caption(const QString& key, QWidget* parent) {
    auto* label = new QLabel(uikit::loc(key), parent);
    // QLabel guesses the format by default; this shows a translated text literally even if it
    // looks like markup.
    label->setTextFormat(Qt::PlainText);
    // As the section titles of the settings.
    label->setFont(platform::ui::Style::makeFont(14, QFont::DemiBold));
    label->setContentsMargins(4, 0, 4, 0);
    platform::ui::Style::setTextColor(label, QColor(0x4C, 0x56, 0x60));
    return label;
}

QIcon cancelIcon(qreal ratio) {
    return QIcon(QPixmap::fromImage(uikit::Artwork::image(QStringLiteral("sending_cancel.png"), ratio)));
}

// The fields sit on white rounded boxes like the rows of the app's forms; the screenshot button is one
// more such box with a grey title.
QString formStyleSheet() {
    return QStringLiteral(
        "QLineEdit, QPlainTextEdit { background: #ffffff; color: #32352a; font-size: 16px;"
        " border: 1px solid #d4d4d4; border-radius: 8px; padding: 6px 8px;"
        " selection-background-color: #3b6fa2; selection-color: #ffffff; }"
        "QLineEdit:focus, QPlainTextEdit:focus { border-color: #3b6fa2; }"
        "QPushButton#feedbackScreenshotButton { background: #ffffff; color: #949494; font-size: 15px;"
        " border: 1px solid #d4d4d4; border-radius: 8px; padding: 8px 12px; text-align: center; }"
        "QPushButton#feedbackScreenshotButton:pressed { background: #e0ecf6; }"
        "QWidget#feedbackPreview { background: #ffffff; border: 1px solid #d4d4d4; border-radius: 8px; }"
        "QLabel#feedbackError { color: #b42828; font-size: 14px; }");
}

} // namespace

// The logins are handed over as a function and asked for at each use, so a change of accounts is
// noticed. The address, the model and the system version are read once, here.
KVFeedbackViewController::Hooks KVFeedbackViewController::appHooks() {
    Hooks hooks;
    hooks.logins = bridgeLogins;
    hooks.url = feedback::postUrl(
        platform::Config::instance().string(QStringLiteral("app"), QStringLiteral("feedback")));
    hooks.deviceModel = uikit::MCSystemInfo::instance().getDeviceModel();
    hooks.systemVersion = QSysInfo::prettyProductName();
    return hooks;
}

// Only the bar item and the network manager exist after this. The send item starts disabled
// because there is no form yet to judge.
KVFeedbackViewController::KVFeedbackViewController(Hooks hooks) : hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("feedbackScreen"));
    setTitle(uikit::loc(QStringLiteral("_feedback_title")));
    setHidesTabBar(true);
    sendItem_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("_button_send")), this);
    sendItem_->setObjectName(QStringLiteral("feedbackSend"));
    sendItem_->setEnabled(false);
    connect(sendItem_, &platform::ui::BarItem::triggered, this, &KVFeedbackViewController::sendFeedback);
    setRightItem(sendItem_);
    network_ = new QNetworkAccessManager(this);
}

KVFeedbackViewController::~KVFeedbackViewController() {
    // Aborting makes the reply report its end, which can run finished() from here. That works
    // because Qt deletes the child widgets only after this body.
    if (reply_) {
        reply_->abort();
    }
}

// Serves both as the hint in the message field and as the text that canSend refuses as a message.
QString KVFeedbackViewController::placeholder() const {
    return uikit::loc(QStringLiteral("_comment_placeholder"));
}

// Builds a progress panel above a scrolling form, then a cover that lies over both. The panel, the
// preview and the error text start hidden and later methods only show or hide them, so each must
// exist once this returns.
void KVFeedbackViewController::loadView() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(241, 241, 240));
    setPalette(pal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The panel shares the outer layout with the form, so showing it pushes the form down instead
    // of hiding its top.
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("feedbackProgress"));
    auto* panelLayout = new QHBoxLayout(panel_);
    panelLayout->setContentsMargins(10, 20, 10, 20);
    bar_ = new uikit::MCAnimatedProgressBar(panel_);
    panelLayout->addWidget(bar_, 1);
    auto* cancel = new QToolButton(panel_);
    cancel->setObjectName(QStringLiteral("feedbackCancel"));
    cancel->setIcon(cancelIcon(devicePixelRatioF()));
    cancel->setIconSize(uikit::Artwork::pointSize(QStringLiteral("sending_cancel.png")));
    cancel->setAccessibleName(uikit::loc(QStringLiteral("Cancel")));
    cancel->setAutoRaise(true);
    connect(cancel, &QToolButton::clicked, this, &KVFeedbackViewController::cancel);
    panelLayout->addWidget(cancel);
    panel_->hide();
    outer->addWidget(panel_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("feedbackForm"));
    form->setStyleSheet(formStyleSheet());
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(10, 14, 10, 14);
    layout->setSpacing(6);

    layout->addWidget(caption(QStringLiteral("_email_label"), form));
    email_ = new QLineEdit(form);
    email_->setObjectName(QStringLiteral("feedbackEmail"));
    email_->setPlaceholderText(uikit::loc(QStringLiteral("_email_placeholder")));
    layout->addWidget(email_);

    layout->addSpacing(8);
    layout->addWidget(caption(QStringLiteral("_your_message_label"), form));
    message_ = new QPlainTextEdit(form);
    message_->setObjectName(QStringLiteral("feedbackMessage"));
    message_->setPlaceholderText(placeholder());
    message_->setMinimumHeight(120);
    layout->addWidget(message_, 1);

    layout->addSpacing(8);
    chooseButton_ = new QPushButton(uikit::loc(QStringLiteral("_upload_screenshot")), form);
    chooseButton_->setObjectName(QStringLiteral("feedbackScreenshotButton"));
    chooseButton_->setIcon(QIcon(QPixmap::fromImage(
        uikit::Artwork::image(QStringLiteral("add_image_icon.png"), devicePixelRatioF()))));
    chooseButton_->setIconSize(uikit::Artwork::pointSize(QStringLiteral("add_image_icon.png")));
    chooseButton_->setCursor(Qt::PointingHandCursor);
    connect(chooseButton_, &QPushButton::clicked, this, &KVFeedbackViewController::openImagePicker);
    layout->addWidget(chooseButton_);

    preview_ = new QWidget(form);
    preview_->setObjectName(QStringLiteral("feedbackPreview"));
    // Makes a plain QWidget draw the box that the style sheet gives it.
    preview_->setAttribute(Qt::WA_StyledBackground);
    auto* previewLayout = new QHBoxLayout(preview_);
    previewLayout->setContentsMargins(10, 4, 10, 4);
    previewImage_ = new QLabel(preview_);
    previewSize_ = new QLabel(preview_);
    previewSize_->setTextFormat(Qt::PlainText);
    previewSize_->setStyleSheet(QStringLiteral("color: #949494; font-size: 14px; border: none;"));
    auto* remove = new QToolButton(preview_);
    remove->setObjectName(QStringLiteral("feedbackRemoveScreenshot"));
    remove->setIcon(cancelIcon(devicePixelRatioF()));
    remove->setIconSize(uikit::Artwork::pointSize(QStringLiteral("sending_cancel.png")));
    remove->setAccessibleName(uikit::loc(QStringLiteral("_remove_screenshot")));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, &KVFeedbackViewController::removeScreenshot);
    previewLayout->addWidget(previewImage_);
    previewLayout->addSpacing(15);
    previewLayout->addWidget(previewSize_, 1);
    previewLayout->addWidget(remove);
    preview_->hide();
    layout->addWidget(preview_);

    error_ = new QLabel(uikit::loc(QStringLiteral("_feedback_not_sent")), form);
    error_->setObjectName(QStringLiteral("feedbackError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    // In no layout: layoutCover gives it its size. While visible it lets the form show through at
    // about half strength and keeps mouse clicks from reaching it.
    cover_ = new QWidget(this);
    cover_->setStyleSheet(QStringLiteral("background: rgba(241,241,240,128)"));
    cover_->hide();

    // The address typed last time, else the first account whose login is an address.
    const QString stored = platform::UserDefaults::standard().string(feedback::kFeedbackEmailKey);
    // Set before the signals are connected, so filling the field triggers nothing; the call at the
    // end of this method sets the button once.
    email_->setText(!stored.isEmpty()
                        ? stored
                        : feedback::firstEmailLogin(hooks_.logins ? hooks_.logins() : QStringList()));
    connect(email_, &QLineEdit::textChanged, this, &KVFeedbackViewController::updateSendEnabled);
    connect(email_, &QLineEdit::returnPressed, message_, [this] { message_->setFocus(); });
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = message_->toPlainText();
        const QString limited = feedback::limitMessage(text);
        // A paste of 3000 characters is cut to 2047 here. setPlainText raises textChanged again,
        // and that inner pass finds the text within the limit, so the recursion ends there.
        // Setting the text also moves the cursor to the start, hence the move to the end.
        if (limited != text) {
            message_->setPlainText(limited);
            message_->moveCursor(QTextCursor::End);
        } else if (text.size() > feedback::kMessageLimit) {
            // Typing at the limit is refused: the last character typed goes again.
            QTextCursor cursor = message_->textCursor();
            // Deletes at the cursor, not at the end of the text, so a character typed in the
            // middle of a full message is the one that goes.
            cursor.deletePreviousChar();
        }
        updateSendEnabled();
    });
    setTabOrder(email_, message_);
    setTabOrder(message_, chooseButton_);
    updateSendEnabled();
}

void KVFeedbackViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    updateSendEnabled();
}

void KVFeedbackViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutCover();
}

// The order matters: the cover rises above the form, then the panel above the cover. The other way
// round, the cover would take the clicks meant for the cancel button.
void KVFeedbackViewController::layoutCover() {
    if (cover_) {
        cover_->setGeometry(rect());
        cover_->raise();
        if (panel_) {
            panel_->raise();
        }
    }
}

void KVFeedbackViewController::updateSendEnabled() {
    // viewWillAppear can come here before the form is built.
    if (!email_) {
        return;
    }
    // The same check as in sendFeedback, so an enabled button and an accepted send follow one
    // rule.
    sendEnabled_ = !isSending() && feedback::canSend(email_->text(), message_->toPlainText(), placeholder());
    sendItem_->setEnabled(sendEnabled_);
}

void KVFeedbackViewController::openImagePicker() {
    QFileDialog* dialog = uikit::makeFilePicker(this, uikit::loc(QStringLiteral("_feedback_choose_picture")));
    QStringList patterns;
    // The filter lists what the image plugins present can read, in the form "*.png *.jpg".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    dialog->setNameFilter(uikit::loc(QStringLiteral("_feedback_pictures")) + QStringLiteral(" (") +
                          patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QImageReader reader(path);
        // Applies the orientation stored in the file, so a photo taken sideways is shown and sent
        // upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        // A file that cannot be read leaves the form, and a picture chosen earlier, as they were.
        if (!image.isNull()) {
            sendSelectedPhoto(image);
        }
    });
    // Returns at once; the choice arrives through the signal connected above, and closing the
    // dialog without one changes nothing.
    dialog->open();
}

// Keeps the full image for sending and shows a small square with the size it will have as JPEG.
// Loads the view first, because a call may come before the widgets exist. A null image counts as
// removing the picture.
void KVFeedbackViewController::sendSelectedPhoto(const QImage& image) {
    loadViewIfNeeded();
    if (image.isNull()) {
        removeScreenshot();
        return;
    }
    screenshot_ = image;
    previewSize_->setText(feedback::byteCountText(jpegOf(image).size()));
    const int side = 40;
    // The shorter side becomes 40 and the rest is cut off: a picture of 400 by 200 is scaled to 80
    // by 40, of which the left 40 by 40 are kept.
    const QImage square = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                              .copy(QRect(0, 0, side, side));
    previewImage_->setPixmap(QPixmap::fromImage(square));
    // The button and the preview take turns: one picture at most, and it must be removed before
    // another can be picked.
    chooseButton_->hide();
    preview_->show();
}

void KVFeedbackViewController::removeScreenshot() {
    // A removed picture is not sent.
    screenshot_ = QImage();
    // Before the view is built there is nothing to switch, and forgetting the image is enough.
    if (preview_) {
        preview_->hide();
        chooseButton_->show();
    }
}

// Switches the whole form between editing and sending, and may be called twice with the same
// value. It uses the widgets without testing them, so the view must be loaded.
void KVFeedbackViewController::setSending(bool sending) {
    panel_->setVisible(sending);
    cover_->setVisible(sending);
    // Read-only and not disabled, so the texts keep their look and can still be selected.
    email_->setReadOnly(sending);
    message_->setReadOnly(sending);
    chooseButton_->setEnabled(!sending);
    if (sending) {
        bar_->resetProgress();
        bar_->startAnimation();
        error_->hide();
        // Raises the cover and the panel again, in their right order, now that both are visible.
        layoutCover();
    } else {
        bar_->stopAnimation();
    }
    updateSendEnabled();
}

// Checks, collects, then posts. Everything the request needs is read before the form is locked,
// and the outcome arrives later in finished(), except when the address is refused, which ends the
// attempt here.
void KVFeedbackViewController::sendFeedback() {
    loadViewIfNeeded();
    // Asked again although the button is disabled in these cases, so a call from elsewhere cannot
    // start a second request or send an incomplete form.
    if (isSending() || !feedback::canSend(email_->text(), message_->toPlainText(), placeholder())) {
        return;
    }
    const QString message = message_->toPlainText().trimmed();
    const QStringList logins = hooks_.logins ? hooks_.logins() : QStringList();
    auto& defaults = platform::UserDefaults::standard();
    const QString accountEmail = feedback::firstEmailLogin(logins);
    if (!accountEmail.isEmpty() && email_->text() != accountEmail) {
        defaults.setValue(feedback::kFeedbackEmailKey, email_->text());
    }
    defaults.synchronize();
    // The line carries every login: it goes to the support address only, never to a log.
    const QString deviceLine =
        QStringLiteral("%1 %2 %3 %4 %5")
            .arg(hooks_.systemVersion, hooks_.deviceModel, QCoreApplication::applicationName(),
                 defaults.string(kAppFullVersionKey), feedback::accountsLine(logins));
    // Without a screen the rectangle is empty and the field reads "{{0, 0}, {0, 0}}".
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    // A primary screen of 1920 by 1080 at the origin gives "{{0, 0}, {1920, 1080}}".
    const QString resolution = QStringLiteral("{{%1, %2}, {%3, %4}}")
                                   .arg(screen.x())
                                   .arg(screen.y())
                                   .arg(screen.width())
                                   .arg(screen.height());
    feedback::Form form =
        feedback::makeForm(resolution, message, email_->text(), deviceLine, hasScreenshot());
    // The same test as the one behind the picture count passed to makeForm, so the count and the
    // attached part go together.
    if (hasScreenshot()) {
        form.jpeg = jpegOf(screenshot_);
    }
    // multipartBody may have had to pick another boundary than the usual one, so the header below
    // takes the one reported here.
    QByteArray boundary;
    const QByteArray body = feedback::multipartBody(form, &boundary);

    // Comes before the check of the address so that an error left from the last attempt is hidden
    // first.
    setSending(true);
    if (!platform::mayCarryCredentials(hooks_.url)) {
        // No support address that may carry the logins and the address: nothing leaves the machine, and
        // the form says so rather than blame the connection.
        setSending(false);
        error_->setText(uikit::loc(QStringLiteral("_feedback_no_address")));
        error_->show();
        // Zero stands for an attempt without any HTTP status.
        Q_EMIT feedbackFinished(0);
        return;
    }
    QNetworkRequest request(hooks_.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray(QByteArray("multipart/form-data; boundary=") + boundary));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A redirect is not followed, so the logins and the message go to the configured host alone.
    // finished() sees the 3xx status and treats it as a refusal.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // In milliseconds: a minute in which no bytes move aborts the request.
    request.setTransferTimeout(60000);
    reply_ = network_->post(request, body);
    connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // The total is -1 while Qt does not know it, and zero would divide by nothing. With 512 of
        // 2048 bytes sent, the bar goes to 0.25.
        if (total > 0) {
            bar_->setProgressValue(double(sent) / double(total), true);
        }
    });
    connect(reply_, &QNetworkReply::finished, this, &KVFeedbackViewController::finished);
    // setSending(true) ran before the reply existed, so the button's state is worked out again now
    // that it does.
    updateSendEnabled();
}

// Ends a request however it went: answered, failed or aborted. The reply is taken out of reply_
// first, so the calls below, and whoever listens to the signal, no longer find a request in
// progress.
void KVFeedbackViewController::finished() {
    QNetworkReply* reply = reply_;
    if (!reply) {
        return;
    }
    reply_.clear();
    // Deleted later and not at once, because this runs inside the reply's own signal and the lines
    // below still read from it.
    reply->deleteLater();
    // Without an answer the attribute is invalid and toInt() gives 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both tests are needed: a redirect that is not followed carries no network error, yet its
    // status of 302 lies outside 200 to 299.
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    Q_EMIT feedbackFinished(status);
    if (accepted) {
        // The form is not unlocked after success, since the screen is about to leave.
        if (navigationStack()) {
            navigationStack()->pop();
        }
        return;
    }
    // Not taken: back to editing, with everything the user wrote still there.
    setSending(false);
    // An aborted request needs no error text; the form simply becomes editable again.
    if (reply->error() != QNetworkReply::OperationCanceledError) {
        // A server that answered refused; one that did not answer is the connection's fault.
        error_->setText(status > 0 ? uikit::loc(QStringLiteral("_feedback_refused")).arg(status)
                                   : uikit::loc(QStringLiteral("_feedback_not_sent")));
        error_->show();
    }
}

// Aborting normally leads through finished(), which already unlocks the form. The call below
// repeats that harmlessly and also covers the case without a running request.
void KVFeedbackViewController::cancel() {
    if (reply_) {
        reply_->abort();
    }
    setSending(false);
}

} // namespace shell
