// A window that closes while a sheet is open: whatever the window's other children do with the sheet as
// they go, the sheet never calls back into a window that is half destroyed.
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// A panel over the window that keeps the sheet it opened and dismisses it when it goes, as screens and
// panels with an action sheet helper do.
class PanelWithSheet : public QWidget {
public:
    explicit PanelWithSheet(bool* sheetStillOpen) : sheetStillOpen_(sheetStillOpen) {}
    ~PanelWithSheet() override { *sheetStillOpen_ = helper.currentActionSheet() != nullptr; }
    MCiPadActionSheetHelper helper;

private:
    bool* sheetStillOpen_;
};

} // namespace

TEST(PopupLifetime, ASheetOpenWhenItsWindowClosesGoesBeforeTheWindowsOtherChildren) {
    InstantAnimations instant;
    auto window = std::make_unique<Window>();
    window->setRootScreen(new Screen);
    window->show();
    QApplication::processEvents();

    // The panel is made before the sheet, so it would be the first child to go.
    bool sheetStillOpen = false;
    auto* panel = new PanelWithSheet(&sheetStillOpen);
    window->addToLayer(panel, Window::Layer::Panel, true);
    auto* sheet = new ActionSheet(QStringLiteral("Фото"));
    sheet->addButton(QStringLiteral("Сохранить"));
    sheet->setCancelButtonIndex(sheet->addButton(QStringLiteral("Отмена")));
    sheet->show(window.get());
    panel->helper.handleOpenActionSheet(sheet);
    QPointer<ActionSheet> guard(sheet);

    window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(sheetStillOpen) << "the sheet went while the window was still whole";
}

TEST(PopupLifetime, AFocusedAlertGoesWithItsWindow) {
    InstantAnimations instant;
    auto window = std::make_unique<Window>();
    window->setRootScreen(new Screen);
    window->show();
    window->activateWindow();
    QApplication::processEvents();
    auto* alert = new AlertView(QStringLiteral("Ошибка"), QStringLiteral("Нет связи"), QStringLiteral("OK"));
    alert->show(window.get());
    if (QWidget* button = alert->button(0)) {
        button->setFocus();
    }
    QPointer<AlertView> guard(alert);
    window.reset();
    QApplication::processEvents();
    EXPECT_TRUE(guard.isNull());
}
