/*
 * Device questions are answered by asking Qt, the platform folders and Utils anew on each call;
 * MCSystemInfo itself stores nothing but the appDataDir hook. The alert functions all end in
 * showMessageAlert, with the suppressible one first checking and setting a flag in the owner's
 * defaults. The action sheet helper tracks a single sheet through a guarded pointer: opening
 * another one, or the helper's destruction, dismisses the sheet still held. Two free functions
 * find the keyboard's height and the focused widget.
 */
#include "Classes/uikit/utils/systeminfo.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/strings/stringutils.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/bottomslot.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QWidget>

namespace uikit {

// The constructor is private, so this is the one instance, and an appDataDir set on it is seen by
// every caller.
MCSystemInfo& MCSystemInfo::instance() {
    static MCSystemInfo info;
    return info;
}

bool MCSystemInfo::isIPad() const {
    return Utils::isIPad();
}

// There may be no primary screen, for example with no display attached; the scale is then 1.0, and
// screenBounds gives a null rectangle.
qreal MCSystemInfo::displayScale() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QRect MCSystemInfo::screenBounds() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// Phones accept everything but upside-down portrait; tablets accept every orientation.
bool MCSystemInfo::isSupportedOrientation(platform::ui::Orientation o) const {
    return o != platform::ui::Orientation::PortraitUpsideDown || isIPad();
}

// Landscape gives false on any device; upside-down portrait counts on tablets only.
bool MCSystemInfo::isSupportedPortraitOrientation(platform::ui::Orientation o) const {
    return o == platform::ui::Orientation::Portrait ||
           (o == platform::ui::Orientation::PortraitUpsideDown && isIPad());
}

QString MCSystemInfo::userDocumentsDirectory() const {
    return platform::AppFolders::documents();
}

QString MCSystemInfo::userCacheDirectory() const {
    return platform::AppFolders::caches();
}

// The data folder is asked for on every call, so the path follows a change of user. Do not cache
// the result across accounts.
QString MCSystemInfo::userHistoryDirectory(int kind) const {
    const QString data = appDataDir ? appDataDir() : QString();
    if (kind != 1 || data.isEmpty()) {
        return {};
    }
    const QString path = QDir(data).filePath(QStringLiteral("Location"));
    // mkpath also succeeds when the folder already exists; an empty result here means that it
    // could not be made.
    return QDir().mkpath(path) ? path : QString();
}

QString MCSystemInfo::getIOSVersion() const {
    return str::operatingSystemVersion();
}

// The table is built once, on the first call. "iPhone3,1" gives "iPhone3,1 ( iPhone-4 )", while a
// machine not listed, say "iPhone9,9", gives "iPhone9,9 ( Unknown )".
QString MCSystemInfo::deviceModelFor(const QString& machine) {
    static const QHash<QString, QString> names{
        {QStringLiteral("iPhone1,1"), QStringLiteral("iPhone-1G")},
        {QStringLiteral("iPhone1,2"), QStringLiteral("iPhone-3G")},
        {QStringLiteral("iPhone2,1"), QStringLiteral("iPhone-3GS")},
        {QStringLiteral("iPhone3,1"), QStringLiteral("iPhone-4")},
        {QStringLiteral("iPhone3,2"), QStringLiteral("iPhone-CDMA")},
        {QStringLiteral("iPhone3,3"), QStringLiteral("Verizon iPhone-4")},
        {QStringLiteral("iPhone4,1"), QStringLiteral("iPhone-4S")},
        {QStringLiteral("iPad1,1"), QStringLiteral("iPad-WiFi")},
        {QStringLiteral("iPad1,2"), QStringLiteral("iPad-3G")},
        {QStringLiteral("iPad2,1"), QStringLiteral("iPad 2 (WiFi)")},
        {QStringLiteral("iPad2,2"), QStringLiteral("iPad 2 (GSM)")},
        {QStringLiteral("iPad2,3"), QStringLiteral("iPad 2 (CDMA)")},
        {QStringLiteral("iPod1,1"), QStringLiteral("iPodTouch-1G")},
        {QStringLiteral("iPod2,1"), QStringLiteral("iPodTouch-2G")},
        {QStringLiteral("iPod3,1"), QStringLiteral("iPodTouch-3G")},
        {QStringLiteral("iPod4,1"), QStringLiteral("iPodTouch-4G")},
        {QStringLiteral("i386"), QStringLiteral("Simulator-i386")},
        {QStringLiteral("x86_64"), QStringLiteral("Simulator-x86_64")},
    };
    return QStringLiteral("%1 ( %2 )").arg(machine, names.value(machine, QStringLiteral("Unknown")));
}

QString MCSystemInfo::getDeviceModel() const {
    // A desktop has no model of the phone table: the machine is named as its system names itself.
    const QString machine = QSysInfo::currentCpuArchitecture();
    const QString system = QSysInfo::prettyProductName();
    // Without a system name the architecture itself is looked up in the table: "arm64" is not
    // there and gives "arm64 ( Unknown )".
    return system.isEmpty() ? deviceModelFor(machine) : QStringLiteral("%1 ( %2 )").arg(machine, system);
}

// The result is always true; it lets showSuppressibleMessageAlert pass on "shown" as opposed to
// its own false for "suppressed".
bool showMessageAlert(const QString& title, const QString& message, int type) {
    static const char* const buttons[] = {"OK", "Cancel", "Dismiss"};
    // The range test has to precede the array access. Any other type leaves the button text empty.
    const QString button = type >= 0 && type <= 2 ? loc(QString::fromLatin1(buttons[type])) : QString();
    auto* alert = new platform::ui::AlertView(title, message, button);
    alert->show();
    return true;
}

bool showSuppressibleMessageAlert(platform::UserDefaults& ownerDefaults, const QString& title,
                                  const QString& message, const QString& alertId, int type) {
    // Only the id forms the key, so a later alert with the same id but another text or type is
    // suppressed as well. Give each distinct alert its own id.
    const QString key = QStringLiteral("suppressed_alert_") + alertId;
    if (ownerDefaults.boolean(key)) {
        return false;
    }
    // Remembered before the alert is shown, so a second request with this id is already refused
    // while the first alert is still open.
    ownerDefaults.setValue(key, true);
    return showMessageAlert(title, message, type);
}

void showPredefinedMessageAlert(int id) {
    if (id == 0) {
        showMessageAlert(
            loc(QStringLiteral("No internet connection")),
            loc(QStringLiteral("Please make sure your Internet connection is working properly.")), 0);
        return;
    }
    showMessageAlert(QString(), QString(), 0);
}

void MCiPadActionSheetHelper::handleOpenActionSheet(platform::ui::ActionSheet* sheet) {
    // The old sheet must go before the new one is stored; in the other order this call would
    // dismiss the sheet just opened.
    dismissCurrentActionSheet();
    current_ = sheet;
}

void MCiPadActionSheetHelper::handleCloseActionSheet(platform::ui::ActionSheet* sheet) {
    // A close notice from an older sheet may arrive after a newer one was stored; the comparison
    // keeps the newer one tracked.
    if (sheet == current_) {
        current_ = nullptr;
    }
}

// current_ is a QPointer and turns null when the sheet is deleted elsewhere, so the test also
// covers a sheet that no longer exists.
void MCiPadActionSheetHelper::dismissCurrentActionSheet() {
    if (current_) {
        dismissCurrentActionSheetWithResult(current_->cancelButtonIndex());
    }
}

void MCiPadActionSheetHelper::dismissCurrentActionSheetWithResult(int index) {
    if (current_) {
        platform::ui::ActionSheet* sheet = current_;
        // Cleared before dismiss(), so that if dismissing leads back into this helper, it finds no
        // current sheet and does not dismiss the same one twice.
        current_ = nullptr;
        sheet->dismiss(index, false);
    }
}

// Reads the frame at the end of the transition, so the answer is the size once the movement is
// over. A frame 162 wide and 480 high gives 162 in landscape and 480 in portrait.
int keyboardHeightForOrientation(platform::ui::Orientation o,
                                 const platform::ui::KeyboardTransition& transition) {
    return platform::ui::isLandscape(o) ? transition.endFrame.width() : transition.endFrame.height();
}

// The view is tested before its children, and the search stops at the first hit. A null view gives
// null, so callers need no check of their own.
QWidget* findFirstResponderUnderView(QWidget* view) {
    if (!view) {
        return nullptr;
    }
    if (view->hasFocus()) {
        return view;
    }
    for (QObject* child : view->children()) {
        // children() also lists objects that are not widgets, such as layouts; the cast skips
        // them. Dialogs parented to the view are among the children too, so focus inside one is
        // found.
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            if (QWidget* found = findFirstResponderUnderView(widget)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace uikit
