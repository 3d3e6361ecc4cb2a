/*
 * Supplies the platform's style with the scheme's colours, fonts and painted parts. Colour and
 * font roles are mapped to appearance table keys and read on each call, while bars, tabs and
 * badges are stretched from artwork named here directly. Roles without a key fall through to the
 * base Style. install() connects all this to the application, and has to run after the
 * QApplication is created if the application font is to change.
 */
#include "Classes/uikit/appearance/jeansstyle.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/links/desktoplinkenvironment.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/text/xhtmlparsercontext.h"
#include "platform/ui/styledtext.h"

#include <QApplication>
#include <QPainter>

namespace uikit {

using platform::ui::StyleColor;
using platform::ui::StyleFont;

namespace {

// A painter that is not active has no device, and then counts as ratio 1.
qreal ratioOf(const QPainter& p) {
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

// The picture is fetched at the device's pixel ratio so that it stays sharp, and its caps mark the
// margins that drawStretched() is given along with the image.
void drawArt(QPainter& p, const QRect& rect, const QString& name) {
    drawStretched(p, rect, Artwork::image(name, ratioOf(p)), Artwork::stretchCaps(name));
}

} // namespace

// Only roles not listed reach Style::color(). A listed role whose key is absent, or holds a font,
// returns an invalid colour with no fallback, so each key named here needs a colour in the table.
QColor JeansStyle::color(StyleColor role) const {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    switch (role) {
    case StyleColor::WindowBackground:
        return am.colorForKey(QStringLiteral("kAppearance_UIViewBackgroundColor"));
    case StyleColor::BarTint:
        return am.colorForKey(QStringLiteral("kAppearance_UINavigationBarColor"));
    case StyleColor::TitleTop:
        return am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientStartColor"));
    case StyleColor::TitleBottom:
        return am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientEndColor"));
    case StyleColor::TitleShadow:
        return am.colorForKey(QStringLiteral("kAppearance_TextShadowColor"));
    case StyleColor::TabLabelShadow:
        return am.colorForKey(QStringLiteral("kAppearance_Scheme_TabbarTextShadowColor"));
    case StyleColor::Separator:
        return am.colorForKey(QStringLiteral("kAppearance_ContactsCellSeparatorColor"));
    case StyleColor::SeparatorLight:
        return am.colorForKey(QStringLiteral("kAppearance_Scheme_ContactsCellSeparatorColor"));
    case StyleColor::SectionHeaderText:
        return am.colorForKey(QStringLiteral("kAppearance_Scheme_SectionHeaderTextColor"));
    case StyleColor::SectionHeaderShadow:
        return am.colorForKey(QStringLiteral("kAppearance_Scheme_SectionHeaderTextShadowColor"));
    case StyleColor::PrimaryText:
        return am.colorForKey(QStringLiteral("kAppearance_ContactsUsernameColor"));
    case StyleColor::SecondaryText:
        return am.colorForKey(QStringLiteral("kAppearanceManager_ContactsStatusColor"));
    case StyleColor::Link:
        return am.colorForKey(QStringLiteral("kAppearance_Scheme_RegOptionInfoColor"));
    case StyleColor::Accent:
        return am.colorForKey(QStringLiteral("kAppearance_ProfileButtonGreenColor"));
    case StyleColor::Destructive:
        return am.colorForKey(QStringLiteral("kAppearance_ContactsMissedColor"));
    default:
        return Style::color(role);
    }
}

// Unlike colours, a listed font that is absent from the table falls back to the base style's font
// for the same role.
QFont JeansStyle::font(StyleFont role) const {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    switch (role) {
    case StyleFont::NavigationTitle:
        return am.fontForKey(QStringLiteral("kAppearance_NabbarTitleFont")).value_or(Style::font(role));
    case StyleFont::TabLabel:
        return am.fontForKey(QStringLiteral("kAppearance_TabbarFont")).value_or(Style::font(role));
    case StyleFont::SectionHeader:
        return am.fontForKey(QStringLiteral("kAppearance_ContactsSectionHeaderFont"))
            .value_or(Style::font(role));
    case StyleFont::Badge:
        return am.fontForKey(QStringLiteral("kAppearance_SearchHintBoldFont")).value_or(Style::font(role));
    default:
        return Style::font(role);
    }
}

void JeansStyle::paintNavigationBar(QPainter& p, const QRect& rect, bool landscape) const {
    drawArt(p, rect,
            landscape ? QStringLiteral("jeans.navbar.landscape.png") : QStringLiteral("jeans.navbar.png"));
}

void JeansStyle::paintTabBar(QPainter& p, const QRect& rect) const {
    drawArt(p, rect, QStringLiteral("jeans.tabbar.png"));
}

void JeansStyle::paintSelectedTab(QPainter& p, const QRect& rect) const {
    drawArt(p, rect, QStringLiteral("jeans.tabbar.selection.png"));
}

void JeansStyle::paintBadge(QPainter& p, const QRect& rect, const QString& text) const {
    // The background is drawn larger than the given rect, by 2 on the left, top and right and 3 at
    // the bottom: 20 by 20 becomes 24 by 25. Callers need to leave that margin unclipped.
    QRect box = rect.adjusted(-2, -2, 2, 3);
    drawArt(p, box, QStringLiteral("jeans.badge_button_background.png"));
    p.save();
    p.setFont(font(StyleFont::Badge));
    // Taking 2 off the bottom moves the centred text up by 1, so in a box 25 high it is centred
    // within the upper 23.
    const QRect textRect = box.adjusted(0, 0, 0, -2);
    p.setPen(AppearanceManager::sharedManager().colorForKey(
        QStringLiteral("kAppearance_Scheme_BadgeButtonTitleShadowColor")));
    // The shadow goes first, one unit right and down, so that the white text covers it where they
    // overlap.
    p.drawText(textRect.translated(1, 1), Qt::AlignCenter, text);
    p.setPen(Qt::white);
    p.drawText(textRect, Qt::AlignCenter, text);
    p.restore();
}

QString JeansStyle::text(const QString& key) const {
    return loc(key);
}

void JeansStyle::install() {
    // From here on the appearance manager's image lookups reach the same artwork that the paint
    // methods above use directly.
    Artwork::install();
    // Widgets that set no font of their own (form fields, plain labels, dialogs) take the scheme's
    // typeface too, at the size they had.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Working on a copy of the current font and replacing only its families keeps its size and
        // weight.
        QFont font = QApplication::font();
        font.setFamilies(schemeTextFont().families());
        QApplication::setFont(font);
    }
    platform::ui::Style::setCurrent(std::make_shared<JeansStyle>());
    // A name the artwork does not know yields a null image.
    platform::ui::StyledText::setBundleImageResolver(
        [](const QString& name, qreal ratio) { return Artwork::image(name, ratio); });
    // Links open on this desktop unless the app installed its own environment (with the web session).
    URLDisptacher& router = URLDisptacher::sharedDispatcher();
    // An environment set before install() is kept, so an app with its own may set it first.
    if (!router.environment()) {
        router.setEnvironment(std::make_shared<DesktopLinkEnvironment>());
    }
}

} // namespace uikit
