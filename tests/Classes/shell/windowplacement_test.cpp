// The main window comes back where it was and as large, across a restart of the settings; a damaged or
// absurd stored value leaves the window as it starts.
#include "Classes/shell/app/windowplacement.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

class WindowPlacementTest : public shell::test::DataFolderTest {};

} // namespace

TEST_F(WindowPlacementTest, SizeAndPlaceComeBackAfterARestart) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place = screen.topLeft() + QPoint(40, 30);
    {
        platform::ui::Window window;
        window.resize(800, 600);
        window.move(place);
        shell::WindowPlacement::save(window);
    }
    platform::UserDefaults::standard().synchronize();
    platform::UserDefaults::resetStandard();

    platform::ui::Window again;
    EXPECT_EQ(again.size(), platform::ui::Window::kInitialSize);
    shell::WindowPlacement::restore(again);
    EXPECT_EQ(again.size(), QSize(800, 600));
    EXPECT_EQ(again.pos(), place);
}

TEST_F(WindowPlacementTest, ADamagedOrStrayValueLeavesTheStartingWindow) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        QVariant stored;
        QSize size;
        bool moved;
    } cases[] = {
        {QVariant(QStringLiteral("800x600")), platform::ui::Window::kInitialSize, false},
        {QVariantList{10, 10, 800}, platform::ui::Window::kInitialSize, false},
        {QVariantList{10, 10, -5, 600, 0}, platform::ui::Window::kInitialSize, false},
        {QVariantList{10, 10, 900000, 600, 0}, platform::ui::Window::kInitialSize, false},
        {QVariantList{10, 10, QStringLiteral("wide"), 600, 0}, platform::ui::Window::kInitialSize, false},
        // Smaller than the window allows: its smallest size.
        {QVariantList{screen.x() + 10, screen.y() + 10, 10, 10, 0}, platform::ui::Window::kMinimumSize, true},
        // Off every screen (a monitor gone): the size only.
        {QVariantList{screen.right() + 5000, 10, 700, 500, 0}, QSize(700, 500), false},
    };
    for (const auto& c : cases) {
        platform::UserDefaults::standard().setValue(QLatin1String(shell::WindowPlacement::kKey), c.stored);
        platform::ui::Window window;
        const QPoint before = window.pos();
        shell::WindowPlacement::restore(window);
        EXPECT_EQ(window.size(), c.size) << c.stored.toString().toStdString();
        EXPECT_EQ(window.pos() != before, c.moved) << c.stored.toString().toStdString();
    }
}
