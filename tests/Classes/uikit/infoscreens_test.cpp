// The offline screen's layouts, the status strip and the feedback link.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/links/desktoplinkenvironment.h"
#include "Classes/uikit/screens/infoscreens.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/foundation/clock.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

// Drives three pieces that need no network. The offline screen is resized and laid out again by an
// explicit call, and its image frame is compared between the two shapes. The strip runs on a fake
// clock, so its fade is reached by advancing time and not by waiting. The feedback link goes
// through the shared dispatcher to a recorder in place of the desktop.
TEST(InfoScreens, OfflineScreenSwapsLayoutWithTheWindowShape) {
    JeansStyle::install();
    OfflineViewController screen;
    screen.setLabelText(QStringLiteral("Нет сети"));
    screen.loadViewIfNeeded();
    screen.resize(320, 480);
    screen.updateLayout();
    EXPECT_FALSE(screen.usingLandscapeLayout());
    const QRect portrait = screen.imageFrame();
    screen.resize(480, 320);
    screen.updateLayout();
    EXPECT_TRUE(screen.usingLandscapeLayout());
    EXPECT_NE(screen.imageFrame(), portrait);
    screen.resize(320, 480);
    screen.updateLayout();
    EXPECT_EQ(screen.imageFrame(), portrait);
}

TEST(InfoScreens, StatusStripFadesAfterTheLastMessage) {
    platform::FakeClockScope clock;
    InstantAnimations instant;
    Window window;
    window.show();
    MessageStatusBar strip(&window);
    strip.showWithMessage(QStringLiteral("Сообщение отправлено"));
    EXPECT_DOUBLE_EQ(Animator::opacityOf(&strip), 0.6);
    clock.clock.advance(3000);
    // The second message restarts the wait: at 4000 ms only 1000 have passed since it, so the
    // strip still stands at 0.6, and at 6600 ms, 3600 after it, the strip is gone.
    strip.showWithMessage(QStringLiteral("Второе"));
    clock.clock.advance(1000);
    EXPECT_DOUBLE_EQ(Animator::opacityOf(&strip), 0.6);
    EXPECT_EQ(strip.message(), QStringLiteral("Второе"));
    clock.clock.advance(2600);
    EXPECT_DOUBLE_EQ(Animator::opacityOf(&strip), 0.0);
}

TEST(InfoScreens, TheFeedbackLinkOpensOnTheDesktopInTheInterfaceLanguage) {
    auto env = std::make_shared<DesktopLinkEnvironment>();
    QList<QUrl> opened;
    env->desktopOpener = [&](const QUrl& url) { opened.append(url); };
    URLDisptacher::sharedDispatcher().setEnvironment(env);
    openSendFeedbackView();
    // The opener captures a local list, so the shared dispatcher must drop it before the test can
    // return, even through the ASSERT below.
    URLDisptacher::sharedDispatcher().setEnvironment(nullptr);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("lang")), Utils::getLocale());
    EXPECT_TRUE(Utils::getLocale().startsWith(QLatin1String("ru-")));
}
