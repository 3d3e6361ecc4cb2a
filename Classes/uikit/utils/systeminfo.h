// What screens ask about the device and the app's folders: tablet or phone, scale, supported
// orientations, the private Documents and Caches folders and per-account folders, the system version and
// a readable model line; one-button alerts by id; an object that keeps the one open action sheet of a
// screen; keyboard heights from input-slot transitions; and the first focused widget under a view.
// Main thread only.
#pragma once

#include "platform/ui/orientation.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

class QSettings;
class QWidget;

namespace platform::ui {
class ActionSheet;
struct KeyboardTransition;
} // namespace platform::ui
namespace platform {
class UserDefaults;
}

namespace uikit {

class MCSystemInfo {
public:
    static MCSystemInfo& instance();
    bool isIPad() const;
    qreal displayScale() const;
    bool isRetinaDisplay() const { return displayScale() == 2.0; }
    QRect screenBounds() const;
    bool isSupportedOrientation(platform::ui::Orientation o) const;
    bool isSupportedPortraitOrientation(platform::ui::Orientation o) const;
    QString userDocumentsDirectory() const;
    QString userCacheDirectory() const;
    // The per-user data folder of the web session; empty while there is none.
    std::function<QString()> appDataDir;
    // Kind 1 is "Location"; the folder is made. Empty for other kinds or without a data folder.
    QString userHistoryDirectory(int kind) const;
    QString getIOSVersion() const;
    // "machine ( name )" from the model table, "Unknown" for machines it lacks.
    static QString deviceModelFor(const QString& machine);
    QString getDeviceModel() const;

private:
    MCSystemInfo() = default;
};

// One-button alerts: type 0 "OK", 1 "Cancel", 2 "Dismiss", others no button.
bool showMessageAlert(const QString& title, const QString& message, int type);
// Shows an alert once per owner: the id is remembered in the owner's defaults.
bool showSuppressibleMessageAlert(platform::UserDefaults& ownerDefaults, const QString& title,
                                  const QString& message, const QString& alertId, int type);
// Id 0: no internet connection.
void showPredefinedMessageAlert(int id);

// Keeps the one action sheet a screen shows and closes it when the screen turns, unloads or goes.
class MCiPadActionSheetHelper {
public:
    ~MCiPadActionSheetHelper() { dismissCurrentActionSheet(); }
    platform::ui::ActionSheet* currentActionSheet() const { return current_; }
    // An open sheet is dismissed as cancelled first.
    void handleOpenActionSheet(platform::ui::ActionSheet* sheet);
    // Forgets the sheet when it is the current one; others are ignored.
    void handleCloseActionSheet(platform::ui::ActionSheet* sheet);
    void dismissCurrentActionSheet();
    void dismissCurrentActionSheetWithResult(int index);
    void handleContextRotation() { dismissCurrentActionSheet(); }
    void handleContextUnload() { dismissCurrentActionSheet(); }
    void handleContextDisappear() { dismissCurrentActionSheet(); }

private:
    QPointer<platform::ui::ActionSheet> current_;
};

// The height the input slot takes: its frame's height in portrait, its width in landscape.
int keyboardHeightForOrientation(platform::ui::Orientation o,
                                 const platform::ui::KeyboardTransition& transition);
// The view itself when it has focus, else the first focused widget below it, depth first.
QWidget* findFirstResponderUnderView(QWidget* view);

} // namespace uikit
