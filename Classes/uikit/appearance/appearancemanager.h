// The single source of the app's look: colours and fonts by key from the "jeans" table, scheme pictures
// by key, the names of the navigation-bar button pictures, badge texts and the app-wide rotation locks.
// Main thread; the table is set once at start and read-only afterwards.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVariant>

namespace uikit {

enum class KVNavigationBarButtonType : int {
    Back = 0,
    Cancel = 1,
    Check = 2,
    Gear = 3,
    NewMessage = 4,
    Plus = 5,
    Side = 6,
    Trash = 7,
    ChatMenu = 8,
    ConfMenu = 9,
    Send = 10,
};

using AppearanceTable = QHash<QString, QVariant>; // key -> QColor or QFont

// The built-in table of the "jeans" scheme.
AppearanceTable makeJeansAppearanceTable();

class AppearanceManager {
public:
    static AppearanceManager& sharedManager();

    static bool isSupportedKVNavigationBarButtonType(int type) { return type >= 0 && type <= 10; }
    // The lock bit of an interface orientation (1 portrait, 2 upside down, 4 landscape left, 8 the rest).
    static int AMInterfaceOrientationForUIInterfaceOrientation(int orientation);
    static QList<int> allInterfaceOrientations() { return {4, 3, 1, 2}; }

    const AppearanceTable& appearance() const { return table_; }
    void setAppearance(const AppearanceTable& table) { table_ = table; }
    QString colorScheme() const { return scheme_; }
    void setColorScheme(const QString& scheme) { scheme_ = scheme; }

    // Scheme keys (with "_Scheme_") are looked up with the scheme's name appended. Invalid when absent or
    // when the key holds a font.
    QColor colorForKey(const QString& key) const;
    // Fonts are looked up as given; nothing when absent or when the key holds a colour.
    std::optional<QFont> fontForKey(const QString& key) const;
    // The picture named by the scheme followed by the key ("jeans" + ".navbar.png").
    QImage imageForKey(const QString& key, qreal scale = 1) const;
    QString imageNameForKey(const QString& key) const { return scheme_ + key; }

    // The picture name of a bar button ("jeans.check.green.pressed.landscape.png"; "send_button_land.png").
    // Empty for an unknown type.
    QString navigationButtonImageName(int type, bool green, bool pressed, bool landscape) const;
    QImage navigationButtonImage(int type, bool green, bool pressed, bool landscape, qreal scale = 1) const;
    // The send button's picture; empty for every other type.
    QString sendButtonImageName(int type, bool pressed, bool landscape) const;

    QStringList tabImageNames(const QString& tabName) const; // unselected, selected
    static QString tabTitleKey(const QString& tabName) { return QStringLiteral("tabbar.") + tabName; }

    void lockRotationToInterfaceOrientation(int orientation);
    void unlockRotationToInterfaceOrientation(int orientation);
    bool isInterfaceOrientationLocked(int orientation) const;
    void lockRotationToPortraitInterfaceOrientations();
    void lockRotationToLandscapeInterfaceOrientations();
    void unlockRotationToPortraitInterfaceOrientations();
    void unlockRotationToLandscapeInterfaceOrientations();
    void unlockRotationToAllInterfaceOrientations();
    void allowRotationToSingleInterfaceOrientation(int orientation);

    static QString badgeTitleForNumber(int number);

    // Image lookup, installed by the artwork catalogue: picture name to image at a scale.
    using ImageProvider = std::function<QImage(const QString& name, qreal scale)>;
    void setImageProvider(ImageProvider provider) { images_ = std::move(provider); }
    QImage imageNamed(const QString& name, qreal scale = 1) const;

private:
    AppearanceManager();
    AppearanceTable table_;
    QString scheme_ = QStringLiteral("jeans");
    int locked_ = 0;
    ImageProvider images_;
};

// The font of a table entry: the family and weight of the name, the size in pixels.
QFont schemeFont(const QString& name, double size);

// The scheme's plain text face, which widgets without a font of their own take.
QFont schemeTextFont();

} // namespace uikit
