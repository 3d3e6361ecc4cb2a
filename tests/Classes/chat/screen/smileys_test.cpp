// The scrolling emoticon grid: its rows for five and seven to a row, the remainder and the extra empty
// row, the pictures of the app's list, and the code that a press hands on.
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/smileyscontroller.h"
#include "Classes/uikit/artwork/artwork.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace chatscreen;

namespace {

struct Recorder : SmileysControllerDelegate {
    QStringList added;
    void smileyAdded(const QString& code) override { added.append(code); }
};

TEST(Smileys, TheListNamesAPictureAndACodeForEveryEmoticon) {
    const QVariantList smileys = SmileysController::loadSmileys();
    ASSERT_EQ(smileys.size(), 24);
    for (const QVariant& s : smileys) {
        const QVariantMap entry = s.toMap();
        EXPECT_FALSE(entry.value(QStringLiteral("string")).toString().isEmpty());
        EXPECT_TRUE(uikit::Artwork::contains(entry.value(QStringLiteral("image")).toString() + ".png"))
            << entry.value(QStringLiteral("image")).toString().toStdString();
    }
}

TEST(Smileys, RowsHoldTheirShareAndTheLastTheRemainder) {
    SmileysController grid;
    grid.resize(360, 400);
    grid.show();
    grid.loadViewIfNeeded();
    EXPECT_EQ(grid.numberOfIconsInARow(), SmileysController::kIconsInAPortraitRow);
    platform::ui::TableView& table = *grid.tableView();
    struct Case {
        int perRow;
        int rows;
        int enabledInLastRow;
    };
    // 24 emoticons; a count that divides them leaves one empty row of disabled buttons.
    for (const Case& c : {Case{5, 5, 4}, Case{7, 4, 3}, Case{6, 5, 0}}) {
        SCOPED_TRACE(c.perRow);
        grid.setNumberOfIconsInARow(c.perRow);
        ASSERT_EQ(grid.numberOfRows(table, 0), c.rows);
        auto* cell = qobject_cast<SmileysCell*>(grid.cellForRow(table, {0, c.rows - 1}));
        ASSERT_NE(cell, nullptr);
        int enabled = 0;
        for (int i = 0; i < SmileysCell::kButtonCount; ++i) {
            PictureButton* button = cell->arrBtns().at(i);
            if (i >= c.perRow) {
                EXPECT_TRUE(button->isHidden()) << i;
                continue;
            }
            enabled += button->isEnabled() ? 1 : 0;
            EXPECT_EQ(button->normalPicture().isEmpty(), !button->isEnabled()) << i;
        }
        EXPECT_EQ(enabled, c.enabledInLastRow);
        delete cell;
    }
}

TEST(Smileys, APressGivesTheDelegateTheEmoticonsCode) {
    SmileysController grid;
    grid.resize(360, 400);
    grid.show();
    grid.loadViewIfNeeded();
    Recorder recorder;
    grid.buttonClicked(0); // without a delegate nothing happens
    grid.setDelegate(&recorder);
    auto* cell = qobject_cast<SmileysCell*>(grid.cellForRow(*grid.tableView(), {0, 1}));
    ASSERT_NE(cell, nullptr);
    cell->arrBtns().at(1)->click(); // index 6 with five to a row
    grid.buttonClicked(99);
    EXPECT_EQ(recorder.added,
              QStringList{grid.arrSmileys().at(6).toMap().value(QStringLiteral("string")).toString()});
    EXPECT_EQ(recorder.added.value(0), QStringLiteral(":-O"));
    delete cell;
}

} // namespace
