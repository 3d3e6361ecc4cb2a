// The rules of the conversation screen's input panel that need no widget: its modes, the per-device
// metrics, the emoticon grid, the height of the text row as the text grows, the panel's height, which
// controls each mode shows, the grid of action buttons and the fan of the quick sharing menu. Pure
// functions; any thread.
#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

namespace chatscreen {

// What fills the panel below its text row; the numbers are the ones the screen stores.
enum class InputPanelMode : int {
    Text = 0,     // collapsed bar
    Keyboard = 1, // the keyboard
    Smiles = 2,   // the smiles panel
    Share = 3,    // the share panel
    Add = 4,      // the add panel
    Sms = 5,      // collapsed bar of a phone contact
};

// Short modes show only the collapsed bar.
constexpr bool isShortMode(InputPanelMode m) {
    return m == InputPanelMode::Text || m == InputPanelMode::Sms;
}
constexpr bool isFullMode(InputPanelMode m) {
    return m == InputPanelMode::Keyboard || m == InputPanelMode::Smiles || m == InputPanelMode::Share;
}
// Modes that show one of the three content panels.
constexpr bool isContentMode(InputPanelMode m) {
    return m == InputPanelMode::Smiles || m == InputPanelMode::Share || m == InputPanelMode::Add;
}

// The chat's actions; the same numbers on the action buttons, the quick sharing menu and the SMS button.
enum class ChatAction : int {
    Sms = 1,
    WakeUp = 2,
    ShareLocation = 3,
    TakePhoto = 4,
    RecordVideo = 5,
    Library = 6,
};

struct InputPanelMetrics {
    double contentHeightPortrait;
    double contentHeightLandscape;
    double gridPortraitX0, gridPortraitY0, gridPortraitColumnStep, gridPortraitRowStep;
    double gridLandscapeX0, gridLandscapeY0, gridLandscapeColumnStep, gridLandscapeRowStep;
    double emoticonWidth, emoticonHeight;

    static const InputPanelMetrics& phone();
    static const InputPanelMetrics& tablet();
    // The set in force for this process (phone unless the device is a tablet).
    static const InputPanelMetrics& current();

    double contentHeight(bool portrait) const {
        return portrait ? contentHeightPortrait : contentHeightLandscape;
    }
};

// One emoticon of the smiles panel: its code and its place in the two grids.
struct EmoticonCell {
    QString code;
    int portraitRow, portraitColumn;
    int landscapeRow, landscapeColumn;
};
inline constexpr int kEmoticonCount = 24;
const QList<EmoticonCell>& emoticonGrid();
// The frame of emoticon button `index` (an empty rectangle for an index outside the grid).
QRectF emoticonFrame(int index, bool portrait, const InputPanelMetrics& metrics);

// Heights of the rows, in points.
inline constexpr double kControlsRowHeight = 44;
inline constexpr double kShortPanelHeight = 44;
inline constexpr double kTableBottomGap = 10;

// At most 6 lines in portrait, 2 in landscape.
constexpr int maxNumberOfLines(bool portrait) {
    return portrait ? 6 : 2;
}
constexpr double textViewMaxHeight(bool portrait) {
    return portrait ? 111 : 54;
}

struct TextRowSize {
    double textViewHeight = 0;
    double rowHeight = 0;
};
// The text view and its row for text whose content is `contentHeight` high.
TextRowSize textRowSize(double contentHeight, bool portrait);

// The area below the text row: the content panels take what the phone's keyboard took; the keyboard
// itself takes its real height (none on a desktop).
double contentAreaHeight(InputPanelMode mode, bool portrait, const InputPanelMetrics& metrics,
                         double keyboardHeight);
// The whole panel's height.
double panelHeight(InputPanelMode mode, bool portrait, double textRowHeight, const InputPanelMetrics& metrics,
                   double keyboardHeight);
// The table's bottom inset that keeps the last message above the panel, given a drag of `deltaY`.
double tableBottomSpace(InputPanelMode mode, bool portrait, double textRowHeight,
                        const InputPanelMetrics& metrics, double keyboardHeight, double deltaY);

// Which controls a mode shows.
struct ControlsVisibility {
    bool smile = false;
    bool quickAttach = false;
    bool quickCall = false;
    bool send = false;
    bool share = false;
    bool call = false;
    bool sms = false;
    bool label = false;
};
ControlsVisibility controlsVisibility(InputPanelMode mode, bool callAvailable);

// Whether the smile, share, call and send buttons sit in the text row (landscape with an open panel)
// rather than in the controls row.
constexpr bool buttonsInTextRow(InputPanelMode mode, bool portrait) {
    return !portrait && !isShortMode(mode);
}

// The grid of action buttons in a panel of `panel` size: button centres and, in landscape, the x of
// each separator between neighbours. On a tablet the grid is the portrait one in a 320 x 216 area.
struct ActionGrid {
    QList<QPointF> centres;
    QList<double> separatorX; // landscape: between button i and i+1
    bool portraitSeparator = false;
};
ActionGrid actionGrid(QSizeF panel, QSizeF button, int count, bool portrait, bool tablet);
// Rows of the portrait grid lie 31 and 129 points below the area's top.
double topMarginForRow(int row);

// The quick sharing menu's fan: where button or border `index` of `count` goes from the corner, as
// (dx, dy) from the close button's centre, and the border's rotation in degrees.
struct FanPlace {
    QPointF offset;
    double degrees = 0;
};
FanPlace fanButtonPlace(int index, int count);
FanPlace fanBorderPlace(int index, int count);

} // namespace chatscreen
