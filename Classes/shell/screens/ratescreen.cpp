/*
 * Builds the rating request, lays it out by hand and carries out its three answers. loadView
 * creates the widgets, viewDidLoad fills in the texts and then calls layout(), and later resizes
 * call layout() again. The rate and feedback buttons close the screen, run the matching function
 * from Actions and record an event, while the cancel button turns the question off through
 * MCRateUVOService. The service's openRateUVOViewController presents the screen over a given tab.
 */
#include "Classes/shell/screens/ratescreen.h"

#include "Classes/services/analytics/analytics.h"
#include "Classes/services/analytics/vocabulary.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/shell/app/appdelegate.h"
#include "Classes/shell/prefs/preferenceservice.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/screens/infoscreens.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/style.h"
#include "platform/ui/tabcontainer.h"

#include <QLabel>

namespace shell {

namespace {

// Names both the image that is drawn and the size that layout() reserves for it, so the two stay
// in step.
const QString kPicture = QStringLiteral("RateUs");

// Word wrapping matters to layout(), which asks these labels for the height their text takes at
// the available width.
QLabel* makeLabel(QWidget* parent, const QString& name, int pixelSize, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font = platform::ui::Style::makeFont(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

void track(const QString& action) {
    services::analytics::UVOGANManager::trackEvent(services::analytics::kCategoryViral, action, QString());
}

} // namespace

// The preferences are held by reference and must outlive the screen. The actions are passed in, so
// a caller can replace what the two outward buttons open.
MCRateUVOViewController::MCRateUVOViewController(MCPreferenceService& prefs, Actions actions)
    : prefs_(prefs), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("rateUs"));
}

MCRateUVOViewController::Actions MCRateUVOViewController::defaultActions() {
    return {[] { uikit::WebPages::openAppleStoreRateAppView(); }, [] { uikit::openSendFeedbackView(); }};
}

// Creates and names the widgets but gives them no text or position; viewDidLoad and layout() do
// that.
void MCRateUVOViewController::loadView() {
    imageView_ = new QLabel(this);
    imageView_->setObjectName(QStringLiteral("rateUsPicture"));
    imageView_->setAlignment(Qt::AlignCenter);
    titleLabel_ = makeLabel(this, QStringLiteral("rateUsTitle"), 18, true);
    textLabel_ = makeLabel(this, QStringLiteral("rateUsText"), 14, false);
    feedbackLabel_ = new uikit::UVOLabel(QString(), this);
    feedbackLabel_->setObjectName(QStringLiteral("rateUsFeedbackText"));
    feedbackLabel_->setAlignment(Qt::AlignCenter);
    rateusButton_ = new uikit::UVONotableButton(this);
    rateusButton_->setObjectName(QStringLiteral("rateUsButton"));
    cancelButton_ = new uikit::UVOModestButton(this);
    cancelButton_->setObjectName(QStringLiteral("rateUsCancelButton"));
    sendFeedbackButton_ = new uikit::UVOLinkButton(this);
    sendFeedbackButton_->setObjectName(QStringLiteral("rateUsFeedbackButton"));
    connect(rateusButton_, &QAbstractButton::clicked, this, [this] { onRateUsButtonClicked(); });
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { onCancel(); });
    connect(sendFeedbackButton_, &QAbstractButton::clicked, this, [this] { onSendFeedbackButtonClicked(); });
}

void MCRateUVOViewController::viewDidLoad() {
    UVOViewController::viewDidLoad();
    // A missing picture leaves the place empty.
    imageView_->setPixmap(QPixmap::fromImage(uikit::Artwork::image(kPicture, devicePixelRatioF())));
    titleLabel_->setText(uikit::loc(QStringLiteral("If you like this app, please rate it!")));
    textLabel_->setText(uikit::loc(QStringLiteral("Appstore's ratings reset\nwith every new version")));
    feedbackLabel_->setText(uikit::loc(QStringLiteral("Something went wrong?")));
    rateusButton_->setText(uikit::loc(QStringLiteral("Rate Us")));
    cancelButton_->setText(uikit::loc(QStringLiteral("No, thanks")));
    sendFeedbackButton_->setText(uikit::loc(QStringLiteral("Send feedback")));
    // Copies the translated captions into the accessible names, so this has to come after the
    // texts are set.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(rateusButton_), static_cast<QAbstractButton*>(cancelButton_),
          static_cast<QAbstractButton*>(sendFeedbackButton_)}) {
        b->setAccessibleName(b->text());
    }
    // The label heights depend on their texts, so the layout is computed once the texts are in
    // place.
    layout();
    // Counted when the view is loaded, not on each appearance.
    track(services::analytics::kActionRateUsViewed);
}

void MCRateUVOViewController::resizeEvent(QResizeEvent* event) {
    UVOViewController::resizeEvent(event);
    layout();
}

// Stacks the widgets from the top, each starting below the one before, at the full width less a
// margin on both sides: a screen 320 wide gives widgets of 320 - 2 * 20 = 280.
void MCRateUVOViewController::layout() {
    // A resize can arrive before loadView has made the widgets. The picture label is the first one
    // created, so a null here means there is nothing to place yet.
    if (!imageView_) {
        return;
    }
    const int w = width() - 2 * kMargin;
    int y = kPictureTop;
    // The height comes from the artwork's point size, not from the label's pixmap, so the spacing
    // does not depend on the pixel density the image was fetched for.
    const QSize picture = uikit::Artwork::pointSize(kPicture);
    imageView_->setGeometry(kMargin, y, w, picture.height());
    y += picture.height() + 16;
    titleLabel_->setGeometry(kMargin, y, w, titleLabel_->heightForWidth(w));
    y += titleLabel_->height() + 10;
    textLabel_->setGeometry(kMargin, y, w, textLabel_->heightForWidth(w));
    y += textLabel_->height() + 24;
    rateusButton_->setGeometry(kMargin, y, w, kButtonHeight);
    y += kButtonHeight + 12;
    cancelButton_->setGeometry(kMargin, y, w, kButtonHeight);
    // The feedback line keeps to the bottom while there is room, else follows the buttons.
    const int line = feedbackLabel_->sizeHint().height();
    // Two line heights are kept free at the bottom for the text and the link under it. With a
    // height of 480 and a line of 16 the bottom place is 480 - 20 - 32 - 8 = 420. A cancel button
    // at 300 needs only 364, so 420 is used; one at 380 needs 444, so the line moves down to that.
    const int bottom = std::max(y + kButtonHeight + 20, height() - kMargin - 2 * line - 8);
    feedbackLabel_->setGeometry(kMargin, bottom, w, line);
    sendFeedbackButton_->setGeometry(kMargin, bottom + line + 4, w, sendFeedbackButton_->sizeHint().height());
}

void MCRateUVOViewController::onRateUsButtonClicked() {
    dimiss();
    // Either action may be left empty; the press then just closes the screen and is counted.
    if (actions_.openRatePage) {
        actions_.openRatePage();
    }
    track(services::analytics::kActionRateUsClicked);
}

void MCRateUVOViewController::onSendFeedbackButtonClicked() {
    dimiss();
    if (actions_.openFeedbackForm) {
        actions_.openFeedbackForm();
    }
    track(services::analytics::kActionRateUsFeedback);
}

// Of the three button handlers, this is the one that turns the question off, and it records no
// analytics event.
void MCRateUVOViewController::onCancel() {
    MCRateUVOService::disable(prefs_);
    dimiss();
}

// A presented screen is closed through its presenter; one without a presenter is asked to dismiss
// itself.
void MCRateUVOViewController::dimiss() {
    if (Screen* parent = presentingScreen()) {
        parent->dismiss(true);
    } else {
        dismiss(true);
    }
}

// Presents the request over the screen of the given tab. Nothing is shown when there is no app
// delegate, no tab container or no screen at that index.
bool MCRateUVOService::openRateUVOViewController(int tabIndex) {
    ZorrimAppDelegate* delegate = ZorrimAppDelegate::sharedInstance();
    platform::ui::TabContainer* tabs = delegate ? delegate->tabBarController() : nullptr;
    if (!tabs) {
        return true;
    }
    if (platform::ui::Screen* parent = tabs->screenAt(tabIndex)) {
        parent->present(new MCRateUVOViewController(prefs_), true);
    }
    return true;
}

} // namespace shell
