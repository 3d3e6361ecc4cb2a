// The about screen: the build text from the values written at start, and a long about text that grows
// downwards while the company line keeps its place.
#include "Classes/shell/screens/about.h"

#include "Classes/bridge/bridgenotifications.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QLabel>

using namespace shell;

namespace {

class About : public shell::test::DataFolderTest {};

TEST_F(About, ShowsTheRunningVersionAndKeepsTheCompanyLineInPlace) {
    platform::UserDefaults::standard().setValue(kAppShortVersionKey, QStringLiteral("2.5"));
    platform::UserDefaults::standard().setValue(kAppBuildNumberKey, QStringLiteral("417"));
    EXPECT_EQ(AboutViewController::getBuildInfo(), QStringLiteral("Версия 2.5 (сборка 417)"));

    AboutViewController about;
    about.resize(360, 600);
    about.loadViewIfNeeded();
    EXPECT_EQ(about.versionLabel()->text(), QStringLiteral("Версия 2.5 (сборка 417)"));
    EXPECT_EQ(about.versionLabel()->y(), AboutViewController::kVersionTop);
    EXPECT_EQ(about.aboutLabel()->y(), about.logoView()->height());
    const int shortHeight = about.aboutLabel()->height();
    about.aboutLabel()->setText(about.aboutLabel()->text().repeated(8));
    about.show();
    about.resize(361, 600); // relayout
    EXPECT_GT(about.aboutLabel()->height(), 4 * shortHeight);
    EXPECT_EQ(about.companyLabel()->y(), AboutViewController::kCompanyTop);
}

} // namespace
