// Small helpers of the screens: the checkmark view, the grey section header with its white title, alpha
// masks of named pictures, the portrait-only screen's entry and exit, whether a list row is on screen,
// and a piece cut out of a picture. Main thread only.
#pragma once

#include "platform/ui/tableview.h"

#include <QImage>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace platform::ui {
class Screen;
}

namespace uikit {

struct UVOUIUtils {
    // A label showing the picture "checkmark".
    static QLabel* createCheckmarkImageView(QWidget* parent = nullptr);
    // A 22-point header drawn with the "greyStrip" picture; a non-empty text stands at (14, 0, 306, 22)
    // in bold white 18 points with an olive shadow below it.
    static QWidget* createTableSectionHeaderWithText(const QString& text, QWidget* parent = nullptr);
    static QLabel* sectionHeaderLabel(QWidget* header);
    // The alpha of the named picture; null for an unknown name.
    static QImage maskNamed(const QString& name);
    // Portrait-only screens: a desktop window is not turned by the app, so both ask the window's
    // orientation service again for its present shape with the screen's own answer among the policies.
    static void onEnterPortraitOnlyController(platform::ui::Screen* screen);
    static void onExitPortraitOnlyController(platform::ui::Screen* screen);
    static bool isVisibleTableCellIndex(platform::ui::IndexPath index, const platform::ui::TableView* table);
    // The rectangle (in pixels) of the picture at scale 1; the part inside the picture only.
    static QImage getCroppedImageFromImage(const QImage& image, const QRect& pixels);
};

} // namespace uikit
