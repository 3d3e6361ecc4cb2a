// The input panel's rules: text row growth, panel heights, visible controls by mode, the emoticon and
// action grids and the quick menu's fan.
#include "Classes/chat/screen/inputpanellayout.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace chatscreen;

// The row is the text view plus 6 units, so content 80 gives a view of 80 and a row of 86. The
// landscape minimum is the exception: a view of 35 would make a row of 41, which is raised to 46.
// Content shorter than the minimum view, such as 10, still gets 35.
TEST(InputPanelLayout, TextRowGrowsUpToItsLimitByOrientation) {
    struct Case {
        double content;
        bool portrait;
        double view;
        double row;
    };
    const Case cases[] = {
        {10, true, 35, 41},    // one short line: the minimum
        {80, true, 80, 86},    // grows with the text
        {500, true, 111, 117}, // stops at 111 in portrait
        {10, false, 35, 46},   // landscape rows are at least 46
        {500, false, 54, 60},  // and stop at 54 / 60
    };
    for (const Case& c : cases) {
        const TextRowSize s = textRowSize(c.content, c.portrait);
        EXPECT_EQ(s.textViewHeight, c.view) << c.content << " " << c.portrait;
        EXPECT_EQ(s.rowHeight, c.row) << c.content << " " << c.portrait;
        // A looser outer bound than the table's own limits: the tallest rows listed are 117 in
        // portrait and 60 in landscape.
        EXPECT_LE(s.rowHeight, c.portrait ? 131 : 74);
    }
}

// The heights are written as sums to show their parts: content or keyboard height, then the 44
// controls row, then the text row passed as the third argument. Smiles in portrait gives 216 + 44
// + 41 = 301. Text and Sms are collapsed to 44 and ignore the text row's height.
TEST(InputPanelLayout, ContentPanelsTakeThePhonesKeyboardPlaceButTheKeyboardItsRealHeight) {
    const InputPanelMetrics& phone = InputPanelMetrics::phone();
    EXPECT_EQ(panelHeight(InputPanelMode::Text, true, 41, phone, 0), 44);
    EXPECT_EQ(panelHeight(InputPanelMode::Sms, false, 41, phone, 0), 44);
    EXPECT_EQ(panelHeight(InputPanelMode::Smiles, true, 41, phone, 0), 216 + 44 + 41);
    EXPECT_EQ(panelHeight(InputPanelMode::Share, false, 46, phone, 0), 162 + 46); // no controls row
    EXPECT_EQ(panelHeight(InputPanelMode::Add, true, 41, phone, 0), 216 + 44 + 41);
    // A desktop has no keyboard to make room for: only the rows.
    EXPECT_EQ(panelHeight(InputPanelMode::Keyboard, true, 41, phone, 0), 44 + 41);
    // The last argument is the keyboard's real height. With 300 the panel is 385 tall, and the 216
    // of the content panels plays no part.
    EXPECT_EQ(panelHeight(InputPanelMode::Keyboard, true, 41, phone, 300), 300 + 44 + 41);
    EXPECT_EQ(InputPanelMetrics::tablet().contentHeight(true), 264);
    EXPECT_EQ(InputPanelMetrics::tablet().contentHeight(false), 352);
    // The table keeps its last row above the panel, less what a drag has pulled down.
    EXPECT_EQ(tableBottomSpace(InputPanelMode::Smiles, true, 41, phone, 0, 50), 216 + 44 + 41 - 50);
    // The collapsed Text mode ignores the drag: taking 50 from 44 would give a negative space, and
    // the result stays 44.
    EXPECT_EQ(tableBottomSpace(InputPanelMode::Text, true, 41, phone, 0, 50), 44);
}

// The call flag reaches two different buttons: quickCall in Text mode, and the call button in
// Keyboard and Add. Sms mode shows neither of them even with the flag on, which is why its row
// passes true.
TEST(InputPanelLayout, EachModeShowsItsControls) {
    struct Case {
        InputPanelMode mode;
        bool call;
        ControlsVisibility v; // smile, quickAttach, quickCall, send, share, call, sms, label
    };
    const Case cases[] = {
        {InputPanelMode::Text, true, {true, true, true, false, false, false, false, true}},
        {InputPanelMode::Text, false, {true, true, false, false, false, false, false, true}},
        {InputPanelMode::Sms, true, {false, false, false, false, false, false, true, true}},
        {InputPanelMode::Keyboard, true, {true, false, false, true, true, true, false, false}},
        {InputPanelMode::Smiles, false, {true, false, false, true, true, false, false, false}},
        {InputPanelMode::Add, true, {true, false, false, true, false, true, false, false}},
    };
    for (const Case& c : cases) {
        const ControlsVisibility v = controlsVisibility(c.mode, c.call);
        // The mode goes into the failure message as a number, because the fields are compared one
        // by one and the message has to tell which case broke.
        const int m = int(c.mode);
        EXPECT_EQ(v.smile, c.v.smile) << m;
        EXPECT_EQ(v.quickAttach, c.v.quickAttach) << m;
        EXPECT_EQ(v.quickCall, c.v.quickCall) << m;
        EXPECT_EQ(v.send, c.v.send) << m;
        EXPECT_EQ(v.share, c.v.share) << m;
        EXPECT_EQ(v.call, c.v.call) << m;
        EXPECT_EQ(v.sms, c.v.sms) << m;
        EXPECT_EQ(v.label, c.v.label) << m;
    }
    // In landscape Keyboard mode the buttons move into the text row, which goes with the missing
    // 44 in the landscape height above. The collapsed Text mode and a portrait panel keep them
    // apart.
    EXPECT_TRUE(buttonsInTextRow(InputPanelMode::Keyboard, false));
    EXPECT_FALSE(buttonsInTextRow(InputPanelMode::Text, false));
    EXPECT_FALSE(buttonsInTextRow(InputPanelMode::Smiles, true));
}

TEST(InputPanelLayout, EmoticonsFillSixByFourInPortraitAndEightByThreeInLandscape) {
    ASSERT_EQ(emoticonGrid().size(), kEmoticonCount);
    const InputPanelMetrics& m = InputPanelMetrics::phone();
    for (const bool portrait : {true, false}) {
        // Corners are collected in a set, so two emoticons at the same place leave it smaller than
        // the number of emoticons. The comparison after the loop finds an overlap without knowing
        // the grid's steps.
        QSet<QPair<int, int>> places;
        for (int i = 0; i < kEmoticonCount; ++i) {
            const QRectF f = emoticonFrame(i, portrait, m);
            places.insert({int(f.x()), int(f.y())});
            EXPECT_EQ(f.size(), QSizeF(32, 32));
        }
        EXPECT_EQ(places.size(), kEmoticonCount) << "two emoticons share a place";
    }
    // Index 23 is the last place. With six to a row 23 = 3 * 6 + 5, so column 5 and row 3, at x
    // 267 and y 163. With eight to a row 23 = 2 * 8 + 7, so column 7 and row 2, at x 423 and y
    // 110. Index 24 is past the end and gives an empty rectangle.
    EXPECT_EQ(emoticonFrame(23, true, m), QRectF(22 + 5 * 49, 19 + 3 * 48, 32, 32));
    EXPECT_EQ(emoticonFrame(23, false, m), QRectF(24 + 7 * 57, 14 + 2 * 48, 32, 32));
    EXPECT_TRUE(emoticonFrame(24, true, m).isEmpty());
    EXPECT_EQ(emoticonGrid().at(1).code, QStringLiteral(":-\\"));
}

TEST(InputPanelLayout, ActionGridIsThreeByTwoInPortraitOneRowInLandscapeAndPortraitOnATablet) {
    const QSizeF button(100, 60);
    const ActionGrid portrait = actionGrid({360, 216}, button, 6, true, false);
    ASSERT_EQ(portrait.centres.size(), 6);
    // Three columns over a width of 360 are 120 wide, so the first centre is at x 60. Index 4
    // falls in the second column of the second row, at x 180 and y 159.
    EXPECT_EQ(portrait.centres[0], QPointF(60, 30 + 31));
    EXPECT_EQ(portrait.centres[4], QPointF(180, 30 + 129));
    EXPECT_TRUE(portrait.separatorX.isEmpty());

    // Six buttons in one row over 600 get 100 each: the last centre is at 550, halfway down the
    // 162 height. Separators stand at the five inner borders and not at the outer edges.
    const ActionGrid landscape = actionGrid({600, 162}, button, 6, false, false);
    EXPECT_EQ(landscape.centres[5], QPointF(550, 81));
    EXPECT_EQ(landscape.separatorX, (QList<double>{100, 200, 300, 400, 500}));

    const ActionGrid tablet = actionGrid({768, 352}, button, 2, false, true);
    // The portrait flag is false, yet the tablet uses the portrait arrangement: a 320 by 216 block
    // centred in the 768 by 352 panel. Its corner is at (224, 68), and the first centre lies 320 /
    // 6 to the right and 61 below it.
    EXPECT_EQ(tablet.centres[0], QPointF((768 - 320) / 2.0 + 320 / 6.0, (352 - 216) / 2.0 + 30 + 31));
    EXPECT_TRUE(tablet.portraitSeparator);
}

TEST(InputPanelLayout, QuickMenuFansItsButtonsOverAQuarterCircle) {
    const FanPlace first = fanButtonPlace(0, 4);
    const FanPlace last = fanButtonPlace(3, 4);
    EXPECT_DOUBLE_EQ(first.degrees, 7);
    // Four buttons are 107 / 4 = 26.75 degrees apart, starting from 7, so the last one stands at
    // 87.25.
    EXPECT_DOUBLE_EQ(last.degrees, 7 + 3 * 107.0 / 4);
    // Left of and above the corner, 132 points away; borders at 105.
    EXPECT_LT(first.offset.x(), 0);
    EXPECT_LT(last.offset.y(), 0);
    EXPECT_NEAR(std::hypot(last.offset.x(), last.offset.y()), 132, 1e-9);
    const FanPlace border = fanBorderPlace(2, 4);
    EXPECT_NEAR(std::hypot(border.offset.x(), border.offset.y()), 105, 1e-9);
}
