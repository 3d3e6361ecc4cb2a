/*
 * Drives the auto-download settings screen inside a shown window and navigation stack, as a user
 * would meet it. The setting and the table run opposite ways: row 0 stands for mode 3, row 1 for
 * mode 2 and row 2 for mode 1. One loop writes the setting and then reads the check marks of a new
 * screen, the other picks rows and then reads the setting back through the file agent. Both push
 * onto the same root, so each round has to leave the stack as it found it.
 */
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/screens/autodownloadscreen.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/window.h"
#include "tests/Classes/filesharing/support.h"
#include "tests/support/testsupport.h"

#include <QLabel>
#include <gtest/gtest.h>

using platform::ui::IndexPath;

TEST(AutoDownloadScreen, TheStoredChoiceIsCheckedAndAPickIsStoredAndClosesTheScreen) {
    sharingtest::AppFolder folder;
    platform::ui::InstantAnimations instant;
    platform::ui::Window window;
    window.resize(360, 640);
    auto* root = new platform::ui::Screen;
    auto* stack = new platform::ui::NavigationStack(root);
    window.setRootScreen(stack);
    window.show();
    // Nothing stored, or a number out of range: "Wi-Fi only", the middle row.
    for (const QVariant& stored : {QVariant(), QVariant(0), QVariant(4)}) {
        // The setting is written before the screen is made, so the new screen meets this round's
        // value; 0 and 4 lie just outside the modes 1 to 3.
        platform::UserDefaults::standard().setValue(kAutoDownloadModeKey, stored);
        auto* screen = new AutoDownloadFileViewController;
        stack->push(screen, false);
        // Waits for the cell of the last row, because the checks below dereference the cells
        // without a null test.
        ASSERT_TRUE(tivra::test::waitUntil([&] {
            return screen->table() && screen->table()->cellForRow(IndexPath{0, 2});
        }));
        for (int row = 0; row < 3; ++row) {
            // Comparing with row == 1 asks for a mark on the middle row and for none on the other
            // two.
            EXPECT_EQ(screen->table()->cellForRow(IndexPath{0, row})->accessoryWidget() != nullptr, row == 1);
        }
        EXPECT_EQ(screen->table()->cellForRow(IndexPath{0, 0})->textLabel()->text(),
                  QStringLiteral("Никогда"));
        EXPECT_EQ(screen->table()->cellForRow(IndexPath{0, 2})->textLabel()->text(),
                  QStringLiteral("Всегда"));
        stack->pop(false);
    }
    // Each pick is stored and closes the screen, also the one already checked.
    const int picks[][2] = {{0, 3}, {2, 1}, {1, 2}, {1, 2}};
    for (const auto& [row, mode] : picks) {
        auto* screen = new AutoDownloadFileViewController;
        stack->push(screen, false);
        ASSERT_TRUE(tivra::test::waitUntil([&] { return screen->table() != nullptr; }));
        // Calls the selection handler directly, so the pick does not depend on where the row is
        // drawn.
        screen->didSelectRow(*screen->table(), IndexPath{0, row});
        EXPECT_EQ(MCFileAgent::autoDownloadOption(), mode);
        EXPECT_TRUE(tivra::test::waitUntil([&] { return stack->top() == root; }));
    }
}
