#include "Classes/uikit/screens/navigation.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/ui/baritem.h"
#include "platform/ui/window.h"

#include <QAbstractScrollArea>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>

namespace uikit {

using platform::ui::Orientation;
using platform::ui::Screen;

CustomBackButtonViewController::CustomBackButtonViewController(QWidget* parent) : Screen(parent) {}

void CustomBackButtonViewController::viewDidLoad() {
    Screen::viewDidLoad();
    setHidesBackButton(true);
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("backIconButton"));
    button->setFixedSize(42, 42);
    button->setAutoRaise(true);
    button->setIcon(
        QIcon(QPixmap::fromImage(Artwork::image(QStringLiteral("back_icon"), devicePixelRatioF()))));
    button->setIconSize(QSize(42, 42));
    button->setAccessibleName(loc(QStringLiteral("Back")));
    connect(button, &QToolButton::clicked, this, &CustomBackButtonViewController::onBack);
    setLeftItem(platform::ui::BarItem::withWidget(button, this));
}

void CustomBackButtonViewController::onBack() {
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->pop(true);
    }
}

bool CustomBackButtonViewController::shouldRotateTo(Orientation orientation) const {
    return Utils::shouldRotateTo(static_cast<InterfaceOrientation>(orientation));
}

ShadowScrollViewController::ShadowScrollViewController(QWidget* parent)
    : CustomBackButtonViewController(parent) {}

void ShadowScrollViewController::viewDidLoad() {
    CustomBackButtonViewController::viewDidLoad();
    // The bar is drawn above the screen, not over it, so the shadow starts at the screen's top.
    shadow_ = new QLabel(this);
    shadow_->setObjectName(QStringLiteral("hidingShadow"));
    shadow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    shadow_->setScaledContents(true);
    shadow_->setPixmap(
        QPixmap::fromImage(Artwork::image(QStringLiteral("hiding_shadow"), devicePixelRatioF())));
    auto* effect = new QGraphicsOpacityEffect(shadow_);
    effect->setOpacity(0);
    shadow_->setGraphicsEffect(effect);
    shadow_->setGeometry(0, 0, width(), 6);
    shadow_->raise();
}

void ShadowScrollViewController::resizeEvent(QResizeEvent* event) {
    CustomBackButtonViewController::resizeEvent(event);
    if (shadow_) {
        shadow_->setGeometry(0, 0, width(), 6);
        shadow_->raise();
    }
}

void ShadowScrollViewController::followScrollArea(QAbstractScrollArea* area) {
    if (!area) {
        return;
    }
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { scrollViewDidScroll(value); });
    scrollViewDidScroll(area->verticalScrollBar()->value());
}

void ShadowScrollViewController::scrollViewDidScroll(double contentOffsetY) {
    opacity_ = BaseViewController::shadowOpacityForOffset(contentOffsetY);
    if (shadow_) {
        static_cast<QGraphicsOpacityEffect*>(shadow_->graphicsEffect())->setOpacity(opacity_);
        shadow_->raise();
    }
}

namespace {

QColor& sharedTint() {
    static QColor colour;
    return colour;
}

} // namespace

TintedNavigationController::TintedNavigationController(Screen* root, QWidget* parent)
    : NavigationStack(root, parent) {
    // The tint lies under the bar's picture: it shows where the picture is translucent.
    if (sharedTint().isValid()) {
        QPalette p = navigationBar()->palette();
        p.setColor(QPalette::Window, sharedTint());
        p.setColor(QPalette::Button, sharedTint());
        navigationBar()->setPalette(p);
    }
}

QColor TintedNavigationController::color() {
    return sharedTint();
}

void TintedNavigationController::setColor(const QColor& colour) {
    sharedTint() = colour;
}

CustomRootNavigationController::CustomRootNavigationController(Screen* root, QWidget* parent)
    : TintedNavigationController(root, parent) {
    setTitle(loc(QStringLiteral("CustomRootNavigationController")));
    connect(this, &NavigationStack::willShow, this, &CustomRootNavigationController::willShowScreen);
}

void CustomRootNavigationController::willShowScreen(Screen* screen) {
    if (screen && root() && screen != root()) {
        screen->setPrompt(root()->prompt());
    }
}

void CustomRootNavigationController::setFakeRootViewController(Screen* screen) {
    if (fakeRoot_ && fakeRoot_ != screen && !screens().contains(fakeRoot_.data())) {
        fakeRoot_->deleteLater();
    }
    fakeRoot_ = screen;
    fakeRootIndex_ = screen ? int(screens().indexOf(screen)) : kNotFound;
}

bool CustomRootNavigationController::popToRootViewControllerAnimated(bool animated) {
    if (!fakeRoot_) {
        return popToRoot(animated);
    }
    const int top = depth() - 1;
    const int r = fakeRootIndex_;
    if (r != kNotFound && r < top && screens().value(r) == fakeRoot_.data()) {
        return popTo(fakeRoot_, animated);
    }
    if (r == top && screens().value(r) == fakeRoot_.data()) {
        return false;
    }
    push(fakeRoot_, animated);
    fakeRootIndex_ = depth() - 1;
    return true;
}

void CustomRootNavigationController::pushViewController(Screen* screen, bool animated, bool asPortrait) {
    if (asPortrait) {
        forcePortraitMode();
    }
    push(screen, animated);
}

void CustomRootNavigationController::forcePortraitMode() {
    if (platform::ui::Window* window = hostWindow()) {
        window->orientation()->windowResized(window->size());
    }
}

platform::ui::OrientationMask supportedInterfaceOrientations(const Screen* child, bool pad) {
    using platform::ui::maskOf;
    if (!child) {
        platform::ui::OrientationMask all = maskOf(Orientation::Portrait) |
                                            maskOf(Orientation::LandscapeLeft) |
                                            maskOf(Orientation::LandscapeRight);
        return pad ? all | maskOf(Orientation::PortraitUpsideDown) : all;
    }
    platform::ui::OrientationMask mask = 0;
    for (Orientation o : {Orientation::Portrait, Orientation::PortraitUpsideDown, Orientation::LandscapeLeft,
                          Orientation::LandscapeRight}) {
        if (child->shouldRotateTo(o) && (pad || o != Orientation::PortraitUpsideDown)) {
            mask |= maskOf(o);
        }
    }
    return mask;
}

StyledButton* kvButtonWithFrame(const QRect& frame, int type, QWidget* parent) {
    auto* button = new StyledButton(type, QString(), parent);
    button->setGeometry(frame);
    return button;
}

StyledButton* kvButtonWithCommonAttributesWithFrame(const QRect& frame, int type, QWidget* parent) {
    StyledButton* button = kvButtonWithFrame(frame, type, parent);
    setupCommonAttributes(button);
    return button;
}

void setupCommonAttributes(StyledButton* button) {
    if (!button) {
        return;
    }
    const AppearanceManager& am = AppearanceManager::sharedManager();
    button->setFont(am.fontForKey(QStringLiteral("kAppearance_RegButtonFont")).value_or(button->font()));
    auto* shadow = new QGraphicsDropShadowEffect(button);
    QColor colour = am.colorForKey(QStringLiteral("kAppearance_RegButtonTitleShadowColor"));
    colour.setAlphaF(0.4);
    shadow->setColor(colour);
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(0);
    button->setGraphicsEffect(shadow);
}

QString stringOrEmpty(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString(QLatin1String(""));
}

} // namespace uikit
