/*
 * Builds several small screens and views from plain widgets and places their parts by fixed
 * distances. The offline screen stores its texts and picture so that they can be set before its
 * view is loaded, and the feedback screen keeps its Send button in step with the comment field and
 * the form it was given. The feedback link adds the language to an address and hands it to the URL
 * dispatcher. The message strip stays in the window and comes and goes by opacity alone, with a
 * counter that tells an outdated hide timer from the current one.
 */
#include "Classes/uikit/screens/infoscreens.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/services/feedbackform.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/clock.h"
#include "platform/ui/animation.h"
#include "platform/ui/baritem.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QUrlQuery>

namespace uikit {

namespace {

// Plain text format keeps markup in a text from being interpreted; it is shown as typed.
QLabel* textLabel(QWidget* parent, const QFont& font, const QColor& colour, bool wrap) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    // HexArgb writes alpha first, so a colour's transparency survives: the opaque grey 53, 53, 53
    // becomes #ff353535.
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    return label;
}

} // namespace

OfflineViewController::OfflineViewController(QWidget* parent) : Screen(parent) {
    setHidesBackButton(true);
}

void OfflineViewController::loadView() {
    image_ = new QLabel(this);
    label_ = textLabel(this, schemeFont(QStringLiteral("HelveticaNeue-Bold"), 19), QColor(53, 53, 53), true);
    text_ = textLabel(this, schemeFont(QStringLiteral("HelveticaNeue"), 15), QColor(82, 82, 82), true);
    for (QWidget* w :
         {static_cast<QWidget*>(image_), static_cast<QWidget*>(label_), static_cast<QWidget*>(text_)}) {
        w->show();
    }
    // Passing the stored values through the setters again fills the new labels with whatever was
    // set before loading.
    setLabelText(labelText_);
    setMessageText(messageText_);
    setImage(imageImage_);
}

// Works before and after loadView(): the copy is always stored, and the label is updated once it
// exists.
void OfflineViewController::setLabelText(const QString& text) {
    labelText_ = text;
    if (label_) {
        label_->setText(text);
    }
}

void OfflineViewController::setMessageText(const QString& text) {
    messageText_ = text;
    if (text_) {
        text_->setText(text);
    }
}

void OfflineViewController::setImage(const QImage& image) {
    imageImage_ = image;
    if (image_) {
        image_->setPixmap(QPixmap::fromImage(image));
    }
}

QRect OfflineViewController::imageFrame() const {
    return image_ ? image_->geometry() : QRect();
}

void OfflineViewController::updateLayout() {
    // A resize can arrive before loadView() has made the labels; image_ stands for all three,
    // which are created together.
    if (!image_) {
        return;
    }
    // A square window counts as portrait.
    landscape_ = width() > height();
    const int W = width(), H = height();
    // Uses the size in points, so a picture of 240 pixels at ratio 2 takes 120. Without a picture,
    // 120 by 120 is kept free and the texts hold their places.
    const QSize img = imageImage_.isNull() ? QSize(120, 120) : imageImage_.deviceIndependentSize().toSize();
    if (landscape_) {
        // Picture at the left, texts beside it.
        image_->setGeometry(20, (H - img.height()) / 2, img.width(), img.height());
        // In a 480 by 320 window with a 120 picture, x is 160: the heading takes 300 points from y
        // 100, level with the picture's top, and the message starts at 144.
        const int x = 40 + img.width();
        label_->setGeometry(x, H / 2 - 60, W - x - 20, 40);
        text_->setGeometry(x, H / 2 - 16, W - x - 20, 80);
    } else {
        // At a width of 320 a 120 picture sits at x 100 and ends at y 160; the heading follows at
        // 180 and the message at 224.
        image_->setGeometry((W - img.width()) / 2, 40, img.width(), img.height());
        label_->setGeometry(20, 60 + img.height(), W - 40, 40);
        text_->setGeometry(20, 104 + img.height(), W - 40, 100);
    }
}

void OfflineViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    updateLayout();
}

NoNetworkViewController::NoNetworkViewController(QWidget* parent) : Screen(parent) {
    // Made in the constructor and not in loadView(), so resizeEvent() can use it without a check.
    label_ = textLabel(this, schemeFont(QStringLiteral("HelveticaNeue"), 17), QColor(82, 82, 82), true);
    label_->setObjectName(QStringLiteral("noConnectionLabel"));
    label_->setText(loc(QStringLiteral("No Connection")));
}

void NoNetworkViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    label_->setGeometry(rect());
}

// The buttons are only created here; what they do is connected by the user of the view through the
// accessors.
MailAppPromoView::MailAppPromoView(QWidget* parent) : QWidget(parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    title_ = textLabel(
        this, am.fontForKey(QStringLiteral("kAppearance_Scheme_MailAppPromoTitleFont")).value_or(font()),
        Qt::white, false);
    title_->setText(loc(QStringLiteral("Korvel Mail App")));
    details_ = textLabel(
        this, am.fontForKey(QStringLiteral("kAppearance_Scheme_MailAppPromoTextFont")).value_or(font()),
        Qt::white, true);
    details_->setText(loc(QStringLiteral("Your mails are always with you! Just download a new mail app")));
    suffix_ = textLabel(
        this, am.fontForKey(QStringLiteral("kAppearance_Scheme_MailAppPromoBoldTextFont")).value_or(font()),
        Qt::white, false);
    suffix_->setText(loc(QStringLiteral("Mail@Korvel")));
    download_ = new StyledButton(276, loc(QStringLiteral("Download App")), this);
    open_ = new StyledButton(276, loc(QStringLiteral("Open")), this);
    cancel_ = new StyledButton(274, loc(QStringLiteral("Cancel")), this);
    resize(320, 460);
}

void MailAppPromoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    title_->setGeometry(0, 25, w, title_->sizeHint().height());
    // The wrapped text's height depends on the width and the translation, so it is asked for at
    // the width it will get.
    details_->setGeometry(10, 197, w - 20, details_->heightForWidth(w - 20));
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // text.
    suffix_->setGeometry(0, details_->geometry().bottom() + 1, w, suffix_->sizeHint().height());
    download_->setGeometry(10, 308, w - 20, 60);
    // The two buttons share the row with 10 at each side and 10 between: at 320 both are 145 wide,
    // starting at 10 and 165.
    const int half = (w - 30) / 2;
    open_->setGeometry(10, 383, half, 60);
    cancel_->setGeometry(w - 10 - half, 383, half, 60);
}

void MailAppPromoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString bg = QStringLiteral("mail_app_promo_background.png");
    drawStretched(p, rect(), Artwork::image(bg, devicePixelRatioF()), centreCaps(Artwork::image(bg)));
    const QImage icon = Artwork::image(QStringLiteral("mail_app_icon.png"), devicePixelRatioF());
    // Centred by the size in points; the pixel width would push the icon to the left on a
    // high-density screen.
    p.drawImage(QPointF((width() - icon.deviceIndependentSize().width()) / 2, 100), icon);
}

// The form is held by a plain pointer and used without a null check, so it must exist and outlive
// the screen's use of it.
FeedbackViewController::FeedbackViewController(FeedbackForm* form, QWidget* parent)
    : Screen(parent), form_(form) {
    setTitle(loc(QStringLiteral("Product Feedback")));
    auto* cancel = new platform::ui::BarItem(loc(QStringLiteral("Cancel")), this);
    auto* sendItem = new platform::ui::BarItem(loc(QStringLiteral("Send")), this);
    sendItem->setKind(platform::ui::BarItem::Kind::Done);
    // The comment field starts empty, and updateSend() enables the button once there is text.
    sendItem->setEnabled(false);
    setLeftItem(cancel);
    setRightItem(sendItem);
    connect(cancel, &platform::ui::BarItem::triggered, this, [this] {
        form_->cancel();
        dismiss(true);
    });
    connect(sendItem, &platform::ui::BarItem::triggered, this, &FeedbackViewController::send);
    // The screen leaves whichever value the signal carries.
    connect(form_, &FeedbackForm::closed, this, [this](bool) { dismiss(true); });
    // After a failure the text is still in the field, so the button comes back for another try.
    connect(form_, &FeedbackForm::failed, this, &FeedbackViewController::updateSend);
}

void FeedbackViewController::loadView() {
    email_ = new QLineEdit(this);
    email_->setObjectName(QStringLiteral("feedbackEmail"));
    email_->setPlaceholderText(loc(QStringLiteral("E-mail")));
    email_->setAccessibleName(loc(QStringLiteral("E-mail")));
    comments_ = new QPlainTextEdit(this);
    comments_->setObjectName(QStringLiteral("feedbackComments"));
    comments_->setPlaceholderText(loc(QStringLiteral("Comments")));
    comments_->setAccessibleName(loc(QStringLiteral("Comments")));
    // Tab moves on to the next field instead of putting a tab character into the comment.
    comments_->setTabChangesFocus(true);
    version_ = textLabel(this, schemeFont(QStringLiteral("HelveticaNeue"), 12), QColor(148, 148, 148), false);
    version_->setText(QCoreApplication::applicationVersion());
    connect(comments_, &QPlainTextEdit::textChanged, this, &FeedbackViewController::updateSend);
    for (QWidget* w :
         {static_cast<QWidget*>(email_), static_cast<QWidget*>(comments_), static_cast<QWidget*>(version_)}) {
        w->show();
    }
}

void FeedbackViewController::updateSend() {
    // The form may report a failure before loadView() has made the comment field. The e-mail
    // address plays no part in the condition, so it may stay empty.
    if (rightItem() && comments_) {
        rightItem()->setEnabled(!comments_->toPlainText().isEmpty() && !form_->isSending());
    }
}

// Reads the fields directly, so the view must be loaded before a call.
void FeedbackViewController::send() {
    if (rightItem()) {
        // Switched off before the form is asked, so a second tap cannot send twice. If the form
        // refuses, updateSend() works the state out afresh; otherwise the button waits for the
        // failed signal or a text change after sending ends.
        rightItem()->setEnabled(false);
    }
    if (!form_->send(email_->text(), comments_->toPlainText())) {
        updateSend();
    }
}

void FeedbackViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (email_) {
        email_->setGeometry(10, 10, width() - 20, 36);
        // At a height of 460 the comments take 364, from 56 to 420, and the version line starts at
        // 430. The floor of 80 keeps the field usable in a low window.
        comments_->setGeometry(10, 56, width() - 20, std::max(80, height() - 96));
        version_->setGeometry(10, height() - 30, width() - 20, 20);
    }
}

void openSendFeedbackView(const QString& formAddress) {
    // The address itself goes through the string lookup, so a translation can lead to a form of
    // its own.
    QUrl url(loc(formAddress));
    QUrlQuery query(url);
    // Starting from the address's own query keeps its items; lang is added behind them.
    query.addQueryItem(QStringLiteral("lang"), Utils::getLocale());
    url.setQuery(query);
    URLDisptacher::sharedDispatcher().dispatchURL(url, true);
}

MessageStatusBar::MessageStatusBar(platform::ui::Window* window) : QWidget(window) {
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label_->setFont(schemeFont(QStringLiteral("HelveticaNeue"), 12));
    // Without a window the strip gets neither a layer nor its height of 20.
    if (window) {
        window->addToLayer(this, platform::ui::Window::Layer::Alert);
        setGeometry(0, 0, window->width(), 20);
    }
    // Made transparent before show(), so that no empty black strip flashes up.
    platform::ui::Animator::setOpacity(this, 0);
    show();
}

QString MessageStatusBar::message() const {
    return label_->text();
}

void MessageStatusBar::showWithMessage(const QString& message, bool autoHide) {
    label_->setText(message);
    label_->setGeometry(rect().adjusted(2, 1, -2, -1));
    raise();
    // A fade still running from the previous message would otherwise carry the new one down to 0.
    platform::ui::Animator::stop(this, "opacity");
    platform::ui::Animator::setOpacity(this, 0.6);
    // Counted up for kept messages too, so that the timer of an earlier message cannot hide them.
    // With messages at 0 and 2 seconds, the first timer fires at 3.5, finds 2 instead of 1 and
    // stops; the second starts the fade at 5.5.
    const int generation = ++generation_;
    if (!autoHide) {
        return;
    }
    // The guarded pointer turns null if the strip is destroyed during the wait.
    QPointer<MessageStatusBar> self(this);
    platform::Clock::instance().callAfter(kHideAfterMs, this, [self, generation] {
        // A newer message restarted the wait.
        if (!self || self->generation_ != generation) {
            return;
        }
        platform::ui::AnimationOptions options;
        // The fade runs from 0.6 to 0, so an undisturbed message is gone 4.3 seconds after it
        // appeared.
        options.durationMs = 800;
        platform::ui::Animator::opacity(self, 0, options);
    });
}

void MessageStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill is solid black; the strip looks translucent through the opacity of 0.6 set on the
    // whole widget.
    p.fillRect(rect(), Qt::black);
}

} // namespace uikit
