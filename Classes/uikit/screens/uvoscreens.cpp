#include "Classes/uikit/screens/uvoscreens.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"

#include <QLabel>
#include <QPainter>

namespace uikit {

QSize UVOBaseButton::sizeHint() const {
    const Look l = look();
    // Measured in the font the title is painted in, not the widget's own.
    const QFontMetrics metrics(schemeFont(
        l.link ? QStringLiteral("HelveticaNeue") : QStringLiteral("HelveticaNeue-Bold"), l.pixelSize));
    return {std::max(60, metrics.horizontalAdvance(text()) + 24), l.link ? 24 : 36};
}

void UVOBaseButton::paintEvent(QPaintEvent*) {
    const Look l = look();
    QPainter p(this);
    const QString picture = isDown() ? l.highlighted : l.normal;
    if (!picture.isEmpty()) {
        drawStretched(p, rect(), Artwork::image(picture, devicePixelRatioF()), Artwork::stretchCaps(picture));
    }
    p.setFont(schemeFont(l.link ? QStringLiteral("HelveticaNeue") : QStringLiteral("HelveticaNeue-Bold"),
                         l.pixelSize));
    if (l.shadow.isValid()) {
        const QRect shadowRect = rect().marginsRemoved(l.insets).translated(l.shadowOffset);
        p.setPen(l.shadow);
        p.drawText(shadowRect, Qt::AlignCenter,
                   l.elide ? p.fontMetrics().elidedText(text(), Qt::ElideRight, shadowRect.width()) : text());
    }
    const QRect titleRect = rect().marginsRemoved(l.insets);
    const QString title =
        l.elide ? p.fontMetrics().elidedText(text(), Qt::ElideRight, titleRect.width()) : text();
    p.setPen(!isEnabled() && l.titleDisabled.isValid() ? l.titleDisabled
                                                       : (isDown() ? l.titleHighlighted : l.title));
    p.drawText(titleRect, Qt::AlignCenter, title);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

UVOBaseButton::Look UVOModestButton::look() const {
    return {QStringLiteral("greyButton"),
            QStringLiteral("greyButton_selected"),
            Qt::black,
            Qt::black,
            QColor(163, 160, 151),
            QColor(247, 247, 245)};
}

UVOBaseButton::Look UVONotableButton::look() const {
    return {QStringLiteral("greenButton"),
            QStringLiteral("greenButton_selected"),
            Qt::white,
            Qt::white,
            {},
            QColor(80, 128, 36)};
}

UVOBaseButton::Look UVORiskyActionButton::look() const {
    return {QStringLiteral("redButton"), QStringLiteral("redButton_selected"), Qt::white, Qt::white, {},
            QColor(80, 128, 36)};
}

UVOBaseButton::Look UVOSmallGreenButton::look() const {
    return {QStringLiteral("smallGreenButton"),
            QStringLiteral("smallGreenButton_selected"),
            Qt::white,
            QColor(136, 136, 136),
            QColor(200, 216, 190),
            QColor(20, 31, 15),
            13};
}

UVOBaseButton::Look UVOSmallRedButton::look() const {
    return {QStringLiteral("smallRedButton"),
            QStringLiteral("smallRedButton_selected"),
            Qt::white,
            QColor(136, 136, 136),
            QColor(237, 202, 204),
            QColor(57, 27, 29),
            13};
}

UVOBaseButton::Look UVOSmallModestButton::look() const {
    return {QStringLiteral("smallGreyButton"),
            QStringLiteral("smallGreyButton_selected"),
            Qt::black,
            Qt::black,
            QColor(163, 160, 151),
            QColor(247, 247, 245),
            13};
}

UVOBaseButton::Look UVOLinkButton::look() const {
    return {QString(), QString(), QColor(0, 81, 203), QColor(0, 57, 144), {}, {}, 15, true};
}

int UVOGreenBackButton::calcButtonWidthForText(const QString& text) {
    if (text.isEmpty()) {
        return 24;
    }
    return QFontMetrics(schemeFont(QStringLiteral("HelveticaNeue-Bold"), 13)).horizontalAdvance(text) + 18 +
           6;
}

UVOBaseButton::Look UVOGreenBackButton::look() const {
    Look l{QStringLiteral("back_headerButton"),
           QStringLiteral("back_headerButton_selected"),
           Qt::white,
           Qt::white,
           QColor(206, 214, 203),
           QColor(0, 0, 0, 115),
           13};
    l.insets = QMargins(12, 0, 6, 0);
    l.elide = true;
    l.shadowOffset = QPoint(0, -1);
    return l;
}

UVOBaseButton::Look UVOGreenPlainButton::look() const {
    return {QStringLiteral("headerButton"), QStringLiteral("headerButton_selected"), Qt::white, Qt::white,
            QColor(206, 214, 203)};
}

UVOViewController::UVOViewController(QWidget* parent) : Screen(parent) {}

std::optional<int> UVOViewController::backButtonWidth(int options, const QString& ownText,
                                                      const QString& previousTitle,
                                                      const std::function<int(const QString&)>& textWidth) {
    if (!(options & (OwnBackText | PreviousTitleBack))) {
        return std::nullopt;
    }
    const QString title = (options & OwnBackText) ? ownText : previousTitle;
    if (title.isNull()) {
        return std::nullopt;
    }
    const int width = textWidth(title);
    if ((options & PreviousTitleBack) && width > kLongTitle) {
        return kLongTitle;
    }
    if (options & OwnBackText) {
        return width;
    }
    return std::nullopt;
}

bool UVOViewController::shouldRotateTo(platform::ui::Orientation orientation) const {
    if (options_ & PortraitOnly) {
        return orientation == platform::ui::Orientation::Portrait;
    }
    return Screen::shouldRotateTo(orientation);
}

void UVOViewController::viewDidLoad() {
    options_ = getOptions();
    Screen::viewDidLoad();
    if (options_ & RightButton) {
        const QString picture = getRightButtonImage();
        auto* item =
            new platform::ui::BarItem(QIcon(QPixmap::fromImage(Artwork::image(picture, 2))), picture, this);
        item->setKind(platform::ui::BarItem::Kind::Done);
        const QString landscape = Artwork::baseName(picture) + QStringLiteral("_landscape");
        if (Artwork::contains(landscape)) {
            item->setLandscapeIcon(QIcon(QPixmap::fromImage(Artwork::image(landscape, 2))));
        }
        connect(item, &platform::ui::BarItem::triggered, this, [this] { rightButtonClicked(); });
        setRightItem(item);
    }
}

void UVOViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    platform::ui::NavigationStack* stack = navigationStack();
    if (backMade_ || !stack || stack->screens().size() < 2) {
        return;
    }
    const QList<platform::ui::Screen*> screens = stack->screens();
    const qsizetype me = screens.indexOf(this);
    const QString previous = me > 0 ? screens[me - 1]->title() : QString();
    const QFont font = schemeFont(QStringLiteral("HelveticaNeue-Bold"), 13);
    const auto width = backButtonWidth(options_, getBackButtonText(), previous, [](const QString& t) {
        return UVOGreenBackButton::calcButtonWidthForText(t);
    });
    if (!width) {
        return;
    }
    QString text = (options_ & OwnBackText) ? getBackButtonText() : previous;
    text = QFontMetrics(font).elidedText(text, Qt::ElideRight, *width - 24);
    auto* back = new platform::ui::BarItem(text, this);
    back->setKind(platform::ui::BarItem::Kind::Back);
    connect(back, &platform::ui::BarItem::triggered, this, [this] {
        if (platform::ui::NavigationStack* s = navigationStack()) {
            s->pop(true);
        }
    });
    setLeftItem(back);
    backMade_ = true;
}

void UVOViewController::paintEvent(QPaintEvent* event) {
    if (options_ & Pattern) {
        QPainter p(this);
        p.fillRect(rect(), QBrush(Artwork::image(QStringLiteral("bgPattern"), devicePixelRatioF())));
        return;
    }
    Screen::paintEvent(event);
}

NoBuddiesViewController::NoBuddiesViewController(QWidget* parent) : UVOViewController(parent) {}

void NoBuddiesViewController::loadView() {
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("noContactsLabel"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(schemeFont(QStringLiteral("HelveticaNeue"), 17));
    label_->setStyleSheet(QStringLiteral("color: rgb(82, 82, 82);"));
    label_->setText(loc(QStringLiteral("No contacts")));
    label_->show();
}

void NoBuddiesViewController::resizeEvent(QResizeEvent* event) {
    UVOViewController::resizeEvent(event);
    if (label_) {
        label_->setGeometry(rect());
    }
}

} // namespace uikit
