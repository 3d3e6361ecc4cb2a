/*
 * Works out sizes, positions and visibility for the input panel from plain values such as mode,
 * orientation and measured heights. The heights build on one another: textRowSize gives the row,
 * contentAreaHeight the part below it, panelHeight adds them up, and tableBottomSpace takes the
 * drag off that sum. Emoticon frames, the action grid and the sharing fan are separate
 * calculations. Between calls nothing is kept but constant tables and the device choice, each
 * built on first use.
 */
#include "Classes/chat/screen/inputpanellayout.h"

#include "platform/ui/alert.h"

#include "Classes/uikit/utils/systeminfo.h"

#include <QtMath>
#include <algorithm>

namespace chatscreen {

// The values are matched to the struct's fields by position, so reordering the fields in the
// header silently changes the layout. Here the portrait grid starts at (22, 19) with steps of 49
// across and 48 down.
const InputPanelMetrics& InputPanelMetrics::phone() {
    static const InputPanelMetrics m{216, 162, 22, 19, 49, 48, 24, 14, 57, 48, 32, 32};
    return m;
}

const InputPanelMetrics& InputPanelMetrics::tablet() {
    static const InputPanelMetrics m{264, 352, 50, 19, 126, 64, 52, 35, 127, 125, 32, 32};
    return m;
}

const InputPanelMetrics& InputPanelMetrics::current() {
    // Asked once, at the first call; the answer then holds until the process ends.
    static const bool tablet = uikit::MCSystemInfo::instance().isIPad();
    return tablet ? InputPanelMetrics::tablet() : InputPanelMetrics::phone();
}

// The numbers after each code are portrait row and column, then landscape row and column. Portrait
// runs down columns of four, so index 5 is row 1, column 1. Landscape has three rows of eight in
// an order that does not follow from the index, which is why both places are stored.
const QList<EmoticonCell>& emoticonGrid() {
    static const QList<EmoticonCell> grid = {
        {QStringLiteral(":)"), 0, 0, 0, 0},      {QStringLiteral(":-\\"), 1, 0, 1, 0},
        {QStringLiteral("*DRINK*"), 2, 0, 2, 0}, {QStringLiteral("8)"), 3, 0, 2, 1},
        {QStringLiteral(":-|"), 0, 1, 0, 1},     {QStringLiteral("[:-}"), 1, 1, 1, 1},
        {QStringLiteral(":-O"), 2, 1, 1, 2},     {QStringLiteral(":-{}"), 3, 1, 2, 2},
        {QStringLiteral(":("), 0, 2, 0, 2},      {QStringLiteral("*THUMBS UP*"), 1, 2, 0, 3},
        {QStringLiteral(":X"), 2, 2, 1, 3},      {QStringLiteral(":-["), 3, 2, 2, 3},
        {QStringLiteral(":P"), 0, 3, 0, 4},      {QStringLiteral("@}->--"), 1, 3, 1, 4},
        {QStringLiteral(":D"), 2, 3, 2, 4},      {QStringLiteral("*TIRED*"), 3, 3, 2, 5},
        {QStringLiteral(":'("), 0, 4, 0, 5},     {QStringLiteral("@="), 1, 4, 1, 5},
        {QStringLiteral(";)"), 2, 4, 1, 6},      {QStringLiteral("*IN LOVE*"), 3, 4, 2, 6},
        {QStringLiteral("]:->"), 0, 5, 0, 6},    {QStringLiteral("O-)"), 1, 5, 0, 7},
        {QStringLiteral(":-!"), 2, 5, 1, 7},     {QStringLiteral(">:o"), 3, 5, 2, 7},
    };
    return grid;
}

// Index 19 in portrait on a phone is row 3, column 4, giving x = 22 + 4 * 49 = 218 and y = 19 + 3
// * 48 = 163.
QRectF emoticonFrame(int index, bool portrait, const InputPanelMetrics& m) {
    if (index < 0 || index >= emoticonGrid().size()) {
        return {};
    }
    const EmoticonCell& cell = emoticonGrid().at(index);
    if (portrait) {
        return {m.gridPortraitX0 + cell.portraitColumn * m.gridPortraitColumnStep,
                m.gridPortraitY0 + cell.portraitRow * m.gridPortraitRowStep, m.emoticonWidth,
                m.emoticonHeight};
    }
    return {m.gridLandscapeX0 + cell.landscapeColumn * m.gridLandscapeColumnStep,
            m.gridLandscapeY0 + cell.landscapeRow * m.gridLandscapeRowStep, m.emoticonWidth,
            m.emoticonHeight};
}

TextRowSize textRowSize(double contentHeight, bool portrait) {
    TextRowSize size;
    // The text view stops growing at 111 or 54 points. Content of 80 gives a view of 80 and a row
    // of 86 in portrait, but 54 and 60 in landscape.
    size.textViewHeight = std::clamp(contentHeight, 35.0, textViewMaxHeight(portrait));
    // The row is the view plus 6 points. An empty text gives a view of 35, hence a row of 41 in
    // portrait, lifted to the minimum of 46 in landscape.
    size.rowHeight = portrait ? std::clamp(size.textViewHeight + 6, 35.0, 131.0)
                              : std::clamp(size.textViewHeight + 6, 46.0, 74.0);
    return size;
}

double contentAreaHeight(InputPanelMode mode, bool portrait, const InputPanelMetrics& metrics,
                         double keyboardHeight) {
    if (isShortMode(mode)) {
        return 0;
    }
    if (mode == InputPanelMode::Keyboard) {
        return std::max(0.0, keyboardHeight);
    }
    return metrics.contentHeight(portrait);
}

// Short modes ignore the text row's height. With phone metrics, smiles in portrait and a row of 41
// give 216 + 44 + 41 = 301; in landscape the controls row drops out, so a row of 46 gives 162 + 46
// = 208.
double panelHeight(InputPanelMode mode, bool portrait, double textRowHeight, const InputPanelMetrics& metrics,
                   double keyboardHeight) {
    if (isShortMode(mode)) {
        return kShortPanelHeight;
    }
    return contentAreaHeight(mode, portrait, metrics, keyboardHeight) + (portrait ? kControlsRowHeight : 0) +
           textRowHeight;
}

double tableBottomSpace(InputPanelMode mode, bool portrait, double textRowHeight,
                        const InputPanelMetrics& metrics, double keyboardHeight, double deltaY) {
    // The drag does not count for a collapsed bar.
    if (isShortMode(mode)) {
        return kShortPanelHeight;
    }
    return panelHeight(mode, portrait, textRowHeight, metrics, keyboardHeight) - deltaY;
}

ControlsVisibility controlsVisibility(InputPanelMode mode, bool callAvailable) {
    const bool s = isShortMode(mode);
    const bool m = mode == InputPanelMode::Sms;
    ControlsVisibility v;
    v.smile = !m;
    // True for Text alone, the one short mode that is not Sms.
    v.quickAttach = s && !m;
    v.quickCall = s && !m && callAvailable;
    v.send = !s;
    // Add is neither short nor full, so it shows send but not share.
    v.share = isFullMode(mode);
    v.call = callAvailable && !s;
    v.sms = m;
    v.label = s;
    return v;
}

double topMarginForRow(int row) {
    switch (row) {
    case 0:
        return 31;
    case 1:
        return 129;
    default:
        return 0;
    }
}

// A tablet panel of 768 x 264 centres its 320 x 216 area at offset (224, 24). With buttons 60
// high, button 4 falls in row 1, column 1, and its centre is x = 224 + 160 = 384, y = 24 + 30 +
// 129 = 183.
ActionGrid actionGrid(QSizeF panel, QSizeF button, int count, bool portrait, bool tablet) {
    ActionGrid grid;
    if (tablet) {
        portrait = true;
    }
    const double areaW = tablet ? std::min(panel.width(), 320.0) : panel.width();
    const double areaH = tablet ? std::min(panel.height(), 216.0) : panel.height();
    const double xOffset = (panel.width() - areaW) / 2;
    const double yOffset = (panel.height() - areaH) / 2;
    const int columns = portrait ? 3 : 6;
    const int rows = portrait ? 2 : 1;
    const double columnWidth = areaW / columns;
    const double rowHeight = areaH / rows;
    for (int i = 0; i < count; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        const double cx = columnWidth * (column + 0.5);
        if (portrait) {
            // The row margin leads to the button's top edge, so half its height is added to reach
            // the centre.
            grid.centres.append({xOffset + cx, yOffset + button.height() / 2 + topMarginForRow(row)});
        } else {
            // No offset is needed, since outside tablets the area is the whole panel. Six buttons
            // in 480 points have centres at 40, 120 and so on, with five separators from 80 to
            // 400.
            grid.centres.append({cx, rowHeight / 2});
            if (i > 0) {
                grid.separatorX.append(columnWidth * column);
            }
        }
    }
    grid.portraitSeparator = portrait;
    return grid;
}

namespace {
constexpr double kButtonRadius = 132;
constexpr double kBorderRadius = 105;

// Angles start at 7 degrees and advance by 107 / count, so five buttons stand at 7, 28.4, 49.8,
// 71.2 and 92.6. The lower bound of 1 avoids dividing by zero.
double fanDegrees(int index, int count) {
    return 7 + index * 107.0 / std::max(1, count);
}
} // namespace

FanPlace fanButtonPlace(int index, int count) {
    const double a = fanDegrees(index, count);
    // Zero degrees points left and growing angles turn upwards, hence both minus signs with y
    // running down. At 7 degrees the offset is about (-131, -16).
    return {{-kButtonRadius * qCos(qDegreesToRadians(a)), -kButtonRadius * qSin(qDegreesToRadians(a))}, a};
}

FanPlace fanBorderPlace(int index, int count) {
    const double a = fanDegrees(index, count);
    return {{-kBorderRadius * qCos(qDegreesToRadians(a)), -kBorderRadius * qSin(qDegreesToRadians(a))}, a};
}

} // namespace chatscreen
