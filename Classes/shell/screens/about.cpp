/*
 * Builds a plain screen from a picture and three text labels and places them by hand. loadView()
 * creates the widgets and fills in their texts, then layout() positions them; each later resize
 * runs layout() again. The version label is a child of the picture view, while the other two
 * labels belong to the screen itself.
 */
#include "Classes/shell/screens/about.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/style.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>

namespace shell {

namespace {

const QString kPicture = QStringLiteral("about_pict");

// The picture centred at the top, drawn sharp at the screen's scale.
class LogoView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // The size is in points and the image is fetched for the device pixel ratio, so the target
        // rectangle stays the same on every display. In a view 320 wide, a picture 200 wide starts
        // at x = (320 - 200) / 2 = 60.
        const QSize size = uikit::Artwork::pointSize(kPicture);
        QPainter(this).drawImage(QRect(QPoint((width() - size.width()) / 2, 0), size),
                                 uikit::Artwork::image(kPicture, devicePixelRatioF()));
    }
};

QLabel* makeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(platform::ui::Style::makeFont(12));
    platform::ui::Style::setTextColor(label, QColor(150, 150, 150));
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(Qt::white);
    shadow->setOffset(0.7, 0.9);
    // With no blur the shadow is a crisp white copy of the text, shifted slightly right and down.
    // The label takes ownership of the effect.
    shadow->setBlurRadius(0);
    label->setGraphicsEffect(shadow);
    return label;
}

} // namespace

AboutViewController::AboutViewController() {
    setObjectName(QStringLiteral("about"));
    setTitle(uikit::loc(QStringLiteral("_about_title")));
}

QString AboutViewController::getBuildInfo() {
    const auto& d = platform::UserDefaults::standard();
    // Both values go into one arg() call, so a percent sign followed by a digit inside the first
    // is not taken for a placeholder.
    return uikit::loc(QStringLiteral("_about_build_format"))
        .arg(d.string(kAppShortVersionKey), d.string(kAppBuildNumberKey));
}

void AboutViewController::loadView() {
    logo_ = new LogoView(this);
    logo_->setObjectName(QStringLiteral("aboutLogo"));
    version_ = makeLabel(logo_);
    version_->setObjectName(QStringLiteral("aboutVersion"));
    version_->setText(getBuildInfo());
    about_ = makeLabel(this);
    about_->setObjectName(QStringLiteral("aboutText"));
    about_->setWordWrap(true);
    about_->setText(uikit::loc(QStringLiteral("_about_message")));
    company_ = makeLabel(this);
    company_->setObjectName(QStringLiteral("aboutCompany"));
    company_->setText(uikit::loc(QStringLiteral("_about_company")));
    layout();
}

void AboutViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layout();
}

void AboutViewController::layout() {
    // A resize can arrive before loadView() has created the widgets.
    if (!logo_) {
        return;
    }
    const int w = width();
    const int pictureHeight = uikit::Artwork::pointSize(kPicture).height();
    logo_->setGeometry(0, 0, w, pictureHeight);
    // These coordinates are relative to the picture view, which also clips the label: the line
    // shows only as far as it lies within the picture's height.
    version_->setGeometry(0, kVersionTop, w, version_->fontMetrics().height());
    // The about text grows downwards as far as it needs; the company line keeps its place.
    about_->setGeometry(0, pictureHeight, w, about_->heightForWidth(w));
    company_->setGeometry(0, kCompanyTop, w, company_->fontMetrics().height());
}

void AboutViewController::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0.94f, 0.94f, 0.94f));
}

} // namespace shell
