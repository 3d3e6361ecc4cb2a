/*
 * Supplies the colours, fonts and image names of the app's look. Colours and fonts share one
 * string-keyed table, filled when the manager is built, and every lookup checks the stored type
 * before handing a value out. The image methods work out a file name and leave loading to the
 * function in images_, without which the result is a null image. Separately, the manager keeps the
 * locked screen orientations as bits of one mask, which the lock and unlock methods set and clear.
 */
#include "Classes/uikit/appearance/appearancemanager.h"

#include <QFontDatabase>
#include <optional>

namespace uikit {

namespace {

// Channels run from 0 to 255 but alpha from 0 to 1, so rgb(9, 36, 56, 0.5) is half transparent.
QColor rgb(int r, int g, int b, double a = 1) {
    return QColor::fromRgbF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
                            static_cast<float>(b / 255.0), static_cast<float>(a));
}

// A grey whose level runs from 0, black, to 1, white: 0.757 is about 193 of 255.
QColor white(double level, double a = 1) {
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level),
                            static_cast<float>(a));
}

// Indexed by the button type's number in navigationButtonImageName(), so the order must follow the
// values of KVNavigationBarButtonType.
const char* const kTails[] = {".back", ".cancel", ".check", ".gear",     ".newmessage",
                              ".plus", ".side",   ".trash", ".chatmenu", ".confmenu"};

} // namespace

QFont schemeFont(const QString& name, double size) {
    // The table names the phone's system faces; Inter is our typeface, Liberation Sans its fallback.
    QFont font(QStringLiteral("Inter"));
    // Replaces the single family given to the constructor with the whole fallback list, tried in
    // order.
    font.setFamilies(
        {QStringLiteral("Inter"), QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    // Pixels rather than points, so the size does not depend on the screen's DPI setting. A
    // fraction is cut off, not rounded: 14.9 becomes 14.
    font.setPixelSize(static_cast<int>(size));
    // Only the ending of the name counts: "HelveticaNeue-Bold" gives bold, and a name without a
    // known ending gives the normal weight.
    if (name.endsWith(QLatin1String("-Bold"))) {
        font.setWeight(QFont::Bold);
    } else if (name.endsWith(QLatin1String("-Medium"))) {
        font.setWeight(QFont::Medium);
    } else {
        font.setWeight(QFont::Normal);
    }
    return font;
}

QFont schemeTextFont() {
    return schemeFont(QStringLiteral("HelveticaNeue"), 15);
}

AppearanceTable makeJeansAppearanceTable() {
    AppearanceTable t;
    const QString scheme = QStringLiteral("jeans");
    const auto color = [&](const char* key, const QColor& c) { t.insert(QString::fromLatin1(key), c); };
    // The scheme name is joined to the key without a separator, so the form label colour is stored
    // under "kAppearance_Scheme_FormLabelColorjeans". colorForKey() builds the same string from
    // scheme_, and the two must agree or the colour is not found.
    const auto schemeColor = [&](const char* key, const QColor& c) {
        t.insert(QString::fromLatin1(key) + scheme, c);
    };
    const auto font = [&](const char* key, const char* name, double size) {
        t.insert(QString::fromLatin1(key), schemeFont(QString::fromLatin1(name), size));
    };

    color("kAppearanceManager_PhoneContactsStatusColor", white(0.757));
    color("kAppearanceManager_PhoneContactsUsernameColor", white(0.604));
    // Given as hue, saturation and value, unlike its neighbours: 53 / 255 is about 0.21 in each,
    // which comes out near rgb(50, 53, 42).
    color("kAppearance_ContactsUsernameColor", QColor::fromHsvF(53 / 255.0f, 53 / 255.0f, 53 / 255.0f));
    color("kAppearance_ContactsBracketsColor", rgb(204, 204, 204));
    color("kAppearanceManager_ContactsStatusColor", rgb(148, 148, 148));
    color("kAppearance_ContactsMissedColor", rgb(203, 65, 37));
    color("kAppearance_ContactsDateColor", rgb(84, 84, 84));
    color("kAppearance_TextShadowColor", rgb(0, 43, 71));
    color("kAppearance_ContactsCellSeparatorColor", rgb(212, 212, 212));
    color("kAppearance_SearchBarPlaceholderColor", white(1, 0.5));
    color("kAppearance_SearchBarTextShadowColor", rgb(9, 36, 56));
    color("kAppearance_SearchBarPlaceholderShadowColor", rgb(9, 36, 56, 0.5));
    color("kAppearance_SelectCityTableShadowColor", rgb(11, 60, 114, 0.5));
    color("kAppearance_RegButtonTitleShadowColor", rgb(17, 49, 49));

    schemeColor("kAppearance_Scheme_LightTextGradientStartColor", rgb(255, 255, 255));
    schemeColor("kAppearance_Scheme_LightTextGradientEndColor", rgb(199, 235, 241));
    schemeColor("kAppearance_Scheme_TabbarTextShadowColor", rgb(0, 21, 37));
    schemeColor("kAppearance_Scheme_TabbarTextShadowSelectedColor", rgb(0, 21, 37));
    schemeColor("kAppearance_Scheme_SectionHeaderTextColor", rgb(242, 250, 252));
    schemeColor("kAppearance_Scheme_SectionHeaderTextShadowColor", rgb(54, 112, 142));
    schemeColor("kAppearance_Scheme_SwipeBackgroundColor", rgb(56, 124, 169, 0.85));
    schemeColor("kAppearance_Scheme_ContactsCellSeparatorColor", rgb(224, 242, 252));
    schemeColor("kAppearance_Scheme_FormLabelColor", rgb(52, 117, 180));
    schemeColor("kAppearance_Scheme_FormValueColor", rgb(53, 53, 53));
    schemeColor("kAppearance_Scheme_FormValueEmptyColor", rgb(179, 179, 179));
    schemeColor("kAppearance_Scheme_RegOptionInfoColor", rgb(95, 150, 242));
    schemeColor("kAppearance_Scheme_RegFreeCallsColor", rgb(3, 36, 72));
    schemeColor("kAppearance_Scheme_RegFreeCallsShadowColor", rgb(189, 239, 255));
    schemeColor("kAppearance_Scheme_RegAlreadyHasAccountShadowColor", rgb(124, 180, 205));
    schemeColor("kAppearance_Scheme_BadgeButtonTitleShadowColor", rgb(77, 14, 14));
    schemeColor("kAppearance_Scheme_RegFormSectionColor", rgb(0, 29, 61));
    schemeColor("kAppearance_Scheme_SearchHintGrey", rgb(129, 129, 129));
    schemeColor("kAppearance_Scheme_MailAppPromoButtonTextColor", rgb(255, 255, 255));
    schemeColor("kAppearance_Scheme_MailAppPromoButtonShadownColor", rgb(0, 0, 0));

    font("kAppearance_SearchBarFont", "HelveticaNeue", 15);
    font("kAppearance_ContactsSectionHeaderFont", "HelveticaNeue", 15);
    font("kAppearance_ContactsFirstNameFont", "HelveticaNeue-Bold", 19);
    font("kAppearance_ContactsLastNameFont", "HelveticaNeue", 19);
    font("kAppearance_ContactsBracketsFont", "HelveticaNeue", 19);
    font("kAppearance_ContactsStatusFont", "HelveticaNeue", 14);
    font("kAppearance_ContactsDateFont", "HelveticaNeue", 12);
    font("kAppearance_ProfileStatusFont", "HelveticaNeue", 12);
    font("kAppearance_NabbarTitleFont", "HelveticaNeue-Medium", 22);
    font("kAppearance_TabbarFont", "HelveticaNeue", 12);
    font("kAppearance_FormLabelFont", "HelveticaNeue", 18);
    font("kAppearance_RegButtonFont", "HelveticaNeue-Bold", 18);
    font("kAppearance_RegBlackTextFieldFont", "HelveticaNeue", 18);
    font("kAppearance_RegOptionInfoFont", "HelveticaNeue", 12);
    font("kAppearance_RegFreeCallsFont", "HelveticaNeue", 19);
    font("kAppearance_RegFormSectionFont", "HelveticaNeue", 18);
    font("kAppearance_RegFormSectionSmallFont", "HelveticaNeue", 13);
    font("kAppearance_SearchHintFont", "HelveticaNeue", 12);
    font("kAppearance_SearchHintBoldFont", "HelveticaNeue-Bold", 15);
    // This key and the three below contain "_Scheme_" but are stored without the scheme name. That
    // suits fontForKey(), which looks a key up exactly as given, unlike colorForKey().
    font("kAppearance_Scheme_MailAppPromoTitleFont", "HelveticaNeue-Bold", 29);
    font("kAppearance_Scheme_MailAppPromoTextFont", "HelveticaNeue", 19);
    font("kAppearance_Scheme_MailAppPromoBoldTextFont", "HelveticaNeue-Bold", 19);
    font("kAppearance_Scheme_MailAppPromoButtonFont", "HelveticaNeue-Bold", 20);

    color("kAppearance_UINavigationBarColor", rgb(105, 158, 48));
    color("kAppearance_UILabelTextColor", QColor(Qt::black));
    color("kAppearance_UIViewBackgroundColor", rgb(236, 236, 236));
    color("kAppearance_UITableViewBackgroundColor", rgb(236, 236, 236));
    color("kAppearance_UITableViewLabelColor", rgb(136, 136, 170));
    color("kAppearance_UIScrollViewBackgroundColor", white(1.0 / 3));
    // Listed twice when the table was first drawn up; the later entry, white, is the one kept.
    color("kAppearance_HistoryViewBackgroundColor", white(1));
    color("kAppearance_UITableViewSectionHeaderBackgroundColor", white(2.0 / 3));
    color("kAppearance_ProfileHeaderViewGradientStartColor", rgb(255, 255, 255));
    color("kAppearance_ProfileHeaderViewGradientStopColor", rgb(244, 244, 244));
    color("kAppearance_ProfileHeaderViewTopBorderColor", rgb(153, 153, 153));
    color("kAppearance_ProfileHeaderViewBottomBorderColor", rgb(255, 255, 255));
    color("kAppearance_ProfileButtonGreenColor", rgb(94, 166, 55));
    color("kAppearance_ProfileTableViewBackroundColor", rgb(228, 229, 218));
    color("kAppearance_MicroPostSeparatorLineColor", rgb(188, 219, 237));
    font("kAppearance_MicroPostCommentsLabelFont", "HelveticaNeue", 15);
    color("kAppearance_MicroPostCommentsLabelTextColor", rgb(92, 92, 92));
    font("kAppearance_MicroPostQuoteButtonFont", "HelveticaNeue", 12);
    color("kAppearance_MicroPostQuoteButtonTextColor", rgb(38, 125, 168));
    return t;
}

AppearanceManager& AppearanceManager::sharedManager() {
    // Built on the first call and kept until the program ends. Building it fills the table with
    // fonts, and QFont needs the application object, so the first call must come after that
    // exists.
    static AppearanceManager manager;
    return manager;
}

AppearanceManager::AppearanceManager() : table_(makeJeansAppearanceTable()) {}

// Gives each orientation its own bit, so that a set of them fits in one int: 1, 2 and 4 stay as
// they are, while 3 would overlap 1 and 2 and becomes 8 through the default. Any other number ends
// up as 8 too.
int AppearanceManager::AMInterfaceOrientationForUIInterfaceOrientation(int orientation) {
    switch (orientation) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 4;
    default:
        return 8;
    }
}

QColor AppearanceManager::colorForKey(const QString& key) const {
    // Callers pass the key without the scheme name; it is added here only for keys with "_Scheme_"
    // in them.
    const QString full = key.contains(QLatin1String("_Scheme_")) ? key + scheme_ : key;
    const QVariant v = table_.value(full);
    // A missing key, or one that holds a font, gives an invalid colour, which isValid() can tell
    // from a real one.
    return v.typeId() == QMetaType::QColor ? v.value<QColor>() : QColor();
}

std::optional<QFont> AppearanceManager::fontForKey(const QString& key) const {
    const QVariant v = table_.value(key);
    // An empty optional rather than a default QFont, because a default font looks like any other
    // and would hide a mistyped key.
    if (v.typeId() != QMetaType::QFont) {
        return std::nullopt;
    }
    return v.value<QFont>();
}

QImage AppearanceManager::imageNamed(const QString& name, qreal scale) const {
    return images_ ? images_(name, scale) : QImage();
}

QImage AppearanceManager::imageForKey(const QString& key, qreal scale) const {
    return imageNamed(imageNameForKey(key), scale);
}

// These names carry neither the scheme nor a green variant: pressed in landscape gives
// "send_button_land_pressed.png". Other button types get an empty string.
QString AppearanceManager::sendButtonImageName(int type, bool pressed, bool landscape) const {
    if (type != static_cast<int>(KVNavigationBarButtonType::Send)) {
        return {};
    }
    return QStringLiteral("send_button") + (landscape ? QStringLiteral("_land") : QString()) +
           (pressed ? QStringLiteral("_pressed") : QString()) + QStringLiteral(".png");
}

QString AppearanceManager::navigationButtonImageName(int type, bool green, bool pressed,
                                                     bool landscape) const {
    // Must come before kTails is indexed, since type is a plain int and could point outside the
    // array.
    if (!isSupportedKVNavigationBarButtonType(type)) {
        return {};
    }
    // Send is handled apart from the table of tails, and green has no effect on it.
    if (type == static_cast<int>(KVNavigationBarButtonType::Send)) {
        return sendButtonImageName(type, pressed, landscape);
    }
    // The parts are joined in a fixed order that the image keys have to follow, for example
    // ".back.green.pressed.landscape.png".
    return imageNameForKey(QString::fromLatin1(kTails[type]) +
                           (green ? QStringLiteral(".green") : QString()) +
                           (pressed ? QStringLiteral(".pressed") : QString()) +
                           (landscape ? QStringLiteral(".landscape") : QString()) + QStringLiteral(".png"));
}

QImage AppearanceManager::navigationButtonImage(int type, bool green, bool pressed, bool landscape,
                                                qreal scale) const {
    const QString name = navigationButtonImageName(type, green, pressed, landscape);
    // An unsupported type yields an empty name and so a null image, without calling the loader.
    return name.isEmpty() ? QImage() : imageNamed(name, scale);
}

// The order is part of the result: the normal image first, the selected one second. Scheme "jeans"
// and tab "chats" give "jeans.tabbar.chats.png" and "jeans.tabbar.chats.selected.png".
QStringList AppearanceManager::tabImageNames(const QString& tabName) const {
    return {scheme_ + QStringLiteral(".tabbar.") + tabName + QStringLiteral(".png"),
            scheme_ + QStringLiteral(".tabbar.") + tabName + QStringLiteral(".selected") +
                QStringLiteral(".png")};
}

void AppearanceManager::lockRotationToInterfaceOrientation(int orientation) {
    // Locks are bits, not counts: locking an orientation twice is the same as once, and a single
    // unlock releases it whoever locked it.
    locked_ |= AMInterfaceOrientationForUIInterfaceOrientation(orientation);
}

void AppearanceManager::unlockRotationToInterfaceOrientation(int orientation) {
    // The inverted bit clears this orientation and leaves the other locks as they were.
    locked_ &= ~AMInterfaceOrientationForUIInterfaceOrientation(orientation);
}

bool AppearanceManager::isInterfaceOrientationLocked(int orientation) const {
    return locked_ & AMInterfaceOrientationForUIInterfaceOrientation(orientation);
}

// Sets bits 1 and 2, together 3.
void AppearanceManager::lockRotationToPortraitInterfaceOrientations() {
    lockRotationToInterfaceOrientation(1);
    lockRotationToInterfaceOrientation(2);
}

// Orientation 4 keeps its bit and 3 maps to 8, so the two add 12 to the mask; with both portrait
// locks it reaches 15.
void AppearanceManager::lockRotationToLandscapeInterfaceOrientations() {
    lockRotationToInterfaceOrientation(4);
    lockRotationToInterfaceOrientation(3);
}

void AppearanceManager::unlockRotationToPortraitInterfaceOrientations() {
    unlockRotationToInterfaceOrientation(1);
    unlockRotationToInterfaceOrientation(2);
}

void AppearanceManager::unlockRotationToLandscapeInterfaceOrientations() {
    unlockRotationToInterfaceOrientation(4);
    unlockRotationToInterfaceOrientation(3);
}

void AppearanceManager::unlockRotationToAllInterfaceOrientations() {
    unlockRotationToLandscapeInterfaceOrientations();
    unlockRotationToPortraitInterfaceOrientations();
}

// Existing locks are added to, not replaced. The wanted orientation is skipped in the loop and
// unlocked at the end, so a lock it already had is lifted as well.
void AppearanceManager::allowRotationToSingleInterfaceOrientation(int orientation) {
    for (int o : allInterfaceOrientations()) {
        if (o != orientation) {
            lockRotationToInterfaceOrientation(o);
        }
    }
    unlockRotationToInterfaceOrientation(orientation);
}

QString AppearanceManager::badgeTitleForNumber(int number) {
    // 99 is shown as it is and 100 becomes "99+". Zero gives "0" and a negative number keeps its
    // sign, so hiding an empty badge is up to the caller.
    return number < 100 ? QString::number(number) : QStringLiteral("99+");
}

} // namespace uikit
