// The sign-in and profile screens at the three window sizes of the desktop: no label or button text is
// cut. With TIVRA_SHOT_DIR set, each screen is also saved there as a picture.
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/newuser.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/profiles/account/profilescreens.h"
#include "Classes/profiles/myinfo/myinfo.h"
#include "Classes/profiles/status/statuspicker.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/navigationstack.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

using namespace profiles;
using tivra::test::waitUntil;

namespace {

// Texts of visible labels and buttons that do not fit their widgets.
QStringList clippedTexts(QWidget* root) {
    QStringList clipped;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Hidden pages and widgets without a width are passed over, since their geometry says
        // nothing about what the user sees. isVisibleTo() looks at the parents up to root, so a
        // label inside a hidden page is skipped too.
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->width() <= 0) {
            continue;
        }
        const QRect r = label->contentsRect();
        const QFontMetrics fm(label->font());
        // Wrapped text is judged by the height it needs at the label's width, other text by the
        // width of its first line. One pixel of rounding is allowed: in a rectangle 100 pixels
        // wide a text of 101 passes and one of 102 is reported.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(r.width()) <= r.height() + 1
                              : fm.horizontalAdvance(label->text().split(u'\n').first()) <= r.width() + 1;
        if (!fits) {
            clipped << label->text();
        }
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty() || button->width() <= 0) {
            continue;
        }
        // The text must leave 8 pixels of the button's width free: on a button 100 wide, 92 passes
        // and 93 is reported.
        if (QFontMetrics(button->font()).horizontalAdvance(button->text()) > button->width() - 8) {
            clipped << button->text();
        }
    }
    return clipped;
}

class LookTest : public signintest::SignInFixture {
protected:
    void SetUp() override {
        // This override replaces the base fixture's set-up, so it has to call it itself. Artwork
        // and style follow before a test builds its screens, as the measured sizes depend on them.
        SignInFixture::SetUp();
        uikit::Artwork::install();
        uikit::JeansStyle::install();
    }
    void check(const QString& name, QSize size) {
        window->resize(size);
        QCoreApplication::processEvents();
        // Laying out after a resize can post further events; the second pass takes up what the
        // first one left, so that the labels are measured at their final size.
        QCoreApplication::processEvents();
        const QStringList clipped = clippedTexts(window.get());
        // A failure here does not stop the test: the picture is still saved and the remaining
        // sizes are still checked, with the cut texts listed in the message.
        EXPECT_TRUE(clipped.isEmpty()) << name.toStdString() << " " << size.width() << "x" << size.height()
                                       << ": " << clipped.join(QStringLiteral(" | ")).toStdString();
        const QString dir = qEnvironmentVariable("TIVRA_SHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            // Gives names such as welcome-320x480.png; a later run into the same folder overwrites
            // them.
            window->grab().save(
                QStringLiteral("%1/%2-%3x%4.png").arg(dir, name).arg(size.width()).arg(size.height()));
        }
    }
    void eachSize(const QString& name) {
        // The window stays at 900x600 afterwards, so the next screen is opened wide and then
        // squeezed to 320x480 by its first check.
        for (QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
            check(name, size);
        }
    }
};

} // namespace

// Walks through the app in the order a user would: the sign-in forms before there is an account,
// then two connected accounts, then the tab with the profile and status screens on top of it.
TEST_F(LookTest, SignInAndProfileScreensFitEverySize) {
    start();
    showWindow();
    accounts::LoginManager* manager = accounts::LoginManager::sharedInstance();
    eachSize(QStringLiteral("welcome"));
    platform::ui::NavigationStack* stack = manager->newUserNavigationController();
    stack->push(new accounts::AccountKVIMViewController, false);
    // Measuring has to wait until the pushed screen has appeared.
    ASSERT_TRUE(waitUntil([&] { return stack->top()->isAppeared(); }));
    eachSize(QStringLiteral("kvim-form"));
    stack->pop(false);
    stack->push(new accounts::AccountUVOViewController, false);
    ASSERT_TRUE(waitUntil([&] { return stack->top()->isAppeared(); }));
    eachSize(QStringLiteral("uvo-form"));

    ProfilesManager* m = ProfilesManager::shared();
    // The order matters: kvim becomes profile 0 and uvo profile 1, and the screens below pick
    // their account by that index.
    for (const auto& [service, login, password] :
         {std::tuple{"kvim", "ivan@example.test", "ivan-demo"}, std::tuple{"uvo", "alice", "alice-pass"}}) {
        QVariantMap details{{ProfilesManager::kScreenName, QString::fromLatin1(login)},
                            {ProfilesManager::kPassword, QString::fromLatin1(password)},
                            {ProfilesManager::kService, QString::fromLatin1(service)}};
        AccountPtr a = m->initProfile(details);
        ProfilesStatus::shared()->connectProfileFromProfileCreator(a);
        m->saveOrUpdateProfile(details);
    }
    // Both accounts must be connected before the screens that show them are opened.
    ASSERT_TRUE(waitUntil(
        [&] { return m->profileAtIndex(0)->isConnected() && m->profileAtIndex(1)->isConnected(); }, 10000));
    // Filled in by the function below, when the manager asks for its tabs. It is captured by
    // reference, so it must outlive that call, and it turns null if the screen is deleted.
    QPointer<MyInfoViewController> tab;
    manager->setHost(window.get(), [&tab] {
        auto* tabs = new platform::ui::TabContainer;
        tab = new MyInfoViewController;
        tabs->addTab(new platform::ui::NavigationStack(tab), QStringLiteral("Профиль"), QIcon());
        return tabs;
    });
    manager->showTabBarController();
    // The pointer is tested first because the tab may not have been made yet.
    ASSERT_TRUE(waitUntil([&] { return tab && tab->isAppeared(); }));
    eachSize(QStringLiteral("profile-tab"));
    tab->navigationStack()->push(ProfileViewController::viewControllerForProfile(m->profileAtIndex(0)),
                                 false);
    ASSERT_TRUE(waitUntil([&] { return tab->navigationStack()->top()->isAppeared(); }));
    eachSize(QStringLiteral("own-kvim"));
    // Pushed over the profile screen without a pop; tab stays at the bottom of the stack, so its
    // navigationStack() still leads to the top screen.
    tab->navigationStack()->push(new StatusViewController(m->profileAtIndex(1), false), false);
    ASSERT_TRUE(waitUntil([&] { return tab->navigationStack()->top()->isAppeared(); }));
    eachSize(QStringLiteral("status-uvo"));
}
