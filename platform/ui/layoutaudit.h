// A check of what the window shows, for scripted walks through the screens: with TIVRA_UI_AUDIT=DIR set,
// the app looks at its visible widgets a few times a second and writes into DIR
//   widgets.txt  every visible named widget as "name x y width height" in its window's coordinates
//                (also under its accessible name), so that a script can click it at any window size;
//   problems.txt each label or button whose text does not fit its place ("clipped"), each button whose
//                text touches its edges ("tight"), and each text with a Latin word ("latin"), once seen
//                in a few scans in a row;
//   scans.txt    the number of scans so far.
// Without the variable nothing runs. Main thread only.
#pragma once

#include <QFont>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace platform::ui {

class LayoutAudit {
public:
    // Starts the audit when TIVRA_UI_AUDIT names a folder; once, after the application exists.
    static void startFromEnvironment();

    // What is wrong with one widget's text, as problem lines; empty when it fits. A widget that paints
    // its text in another font than its own names that font in its "textFont" property.
    static QStringList problemsOf(const QWidget* widget);
    // The words of `text` in Latin letters that an interface in Russian should not show: names of the
    // networks, addresses, logins and hosts are no words.
    static QStringList latinWords(const QString& text);
    // A button's text needs this much room beside it on each side.
    static constexpr int kButtonPadding = 6;
};

} // namespace platform::ui
