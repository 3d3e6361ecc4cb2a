// Device answers, folders, alerts by id and the keeper of a screen's open action sheet.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLineEdit>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

TEST(SystemInfo, ModelsFoldersAndOrientations) {
    EXPECT_EQ(MCSystemInfo::deviceModelFor(QStringLiteral("iPhone4,1")),
              QStringLiteral("iPhone4,1 ( iPhone-4S )"));
    EXPECT_EQ(MCSystemInfo::deviceModelFor(QStringLiteral("riscv64")), QStringLiteral("riscv64 ( Unknown )"));
    // This machine, as its system names itself: no phone simulator.
    EXPECT_EQ(
        MCSystemInfo::instance().getDeviceModel(),
        QStringLiteral("%1 ( %2 )").arg(QSysInfo::currentCpuArchitecture(), QSysInfo::prettyProductName()));
    EXPECT_FALSE(MCSystemInfo::instance().getDeviceModel().contains(QLatin1String("Simulator")));
    QTemporaryDir data;
    MCSystemInfo& info = MCSystemInfo::instance();
    info.appDataDir = [&] { return data.path(); };
    EXPECT_TRUE(info.userHistoryDirectory(0).isEmpty());
    EXPECT_TRUE(QDir(info.userHistoryDirectory(1)).exists());
    info.appDataDir = {};
    EXPECT_TRUE(info.userHistoryDirectory(1).isEmpty());
    EXPECT_FALSE(info.isSupportedOrientation(Orientation::PortraitUpsideDown));
    EXPECT_TRUE(info.isSupportedOrientation(Orientation::LandscapeLeft));
    EXPECT_FALSE(info.isSupportedPortraitOrientation(Orientation::LandscapeLeft));
    KeyboardTransition t{QRect(), QRect(0, 384, 320, 256), 250};
    EXPECT_EQ(keyboardHeightForOrientation(Orientation::Portrait, t), 256);
    EXPECT_EQ(keyboardHeightForOrientation(Orientation::LandscapeLeft, t), 320);
}

TEST(SystemInfo, SheetsAlertsAndFocus) {
    JeansStyle::install();
    InstantAnimations instant;
    Window window;
    window.show();
    int firstAnswer = -2;
    auto* first = new ActionSheet;
    first->addButton(QStringLiteral("Один"));
    first->setCancelButtonIndex(first->addButton(QStringLiteral("Отмена")));
    QObject::connect(first, &Popup::didDismiss, [&](int i) { firstAnswer = i; });
    first->show(&window);
    auto* second = new ActionSheet;
    second->setCancelButtonIndex(second->addButton(QStringLiteral("Отмена")));
    MCiPadActionSheetHelper helper;
    helper.handleOpenActionSheet(first);
    helper.handleCloseActionSheet(second); // not the current one
    EXPECT_EQ(helper.currentActionSheet(), first);
    helper.handleOpenActionSheet(second);
    EXPECT_EQ(firstAnswer, 1);
    EXPECT_EQ(helper.currentActionSheet(), second);
    delete second;

    QTemporaryDir dir;
    platform::UserDefaults owner(dir.filePath(QStringLiteral("owner.dat")));
    EXPECT_TRUE(showSuppressibleMessageAlert(owner, QStringLiteral("Совет"), QStringLiteral("Текст"),
                                             QStringLiteral("tip"), 0));
    EXPECT_FALSE(showSuppressibleMessageAlert(owner, QStringLiteral("Совет"), QStringLiteral("Текст"),
                                              QStringLiteral("tip"), 0));
    for (AlertView* alert : window.findChildren<AlertView*>()) {
        alert->dismiss(0, false);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QWidget box(&window);
    auto* edit = new QLineEdit(&box);
    box.show();
    EXPECT_EQ(findFirstResponderUnderView(&box), nullptr);
    edit->setFocus();
    QApplication::processEvents();
    if (edit->hasFocus()) {
        EXPECT_EQ(findFirstResponderUnderView(&box), edit);
    }
}
