/*
 * Drives the SMS registration screens and the SecurID code screen in a real window, with the
 * server's answers played by hand. The fixture seeds the saved phone numbers, makes its session
 * the default one and shows a navigation stack; the SMS tests push their screens onto it, while
 * the SecurID test presents its screen over the stack's root. A request that a screen starts lands
 * in the `started` list, and the test then answers it with a chosen status. Screens arrive by
 * animation, so the tests wait for widgets to be visible and wide enough before they check texts
 * or save pictures.
 */
#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/tables/touchabletable.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/uikit/widgets/smallviews.h"
#include "Classes/websession/screens/securidscreen.h"
#include "Classes/websession/screens/smsscreens.h"
#include "Classes/websession/sessiondelegate.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/baritem.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/websession/sessionsupport.h"
#include "tests/support/testsupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

using tivra::test::waitUntil;

namespace {

// Where the screens send the pages they open.
class PageRecorder : public uikit::LinkEnvironment {
public:
    // Both ways of opening a page append here in call order, so a test can compare the whole list
    // without caring which way was chosen.
    QStringList opened;
    bool canPlaceCalls() const override { return false; }
    void openExternally(const QUrl& url) override { opened << url.toString(); }
    void openInWebView(const QUrl& url, bool, bool) override { opened << url.toString(); }
    // The callback is dropped, so whatever waits for a confirmation never goes on. callAfter()
    // below likewise discards its work instead of running it late.
    void confirm(const QString&, const QString&, std::function<void(bool)>) override {}
    void handleAppUrl(const QUrl&) override {}
    std::optional<QUrl> wellKnownUrl(const QString&) const override { return std::nullopt; }
    void callAfter(std::int64_t, std::function<void()>) override {}
};

class SmsScreensTest : public wstest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        online();
        // The deleter does nothing because the base fixture keeps ownership of the session. With
        // an ordinary deleter, the last release of this pointer would delete the same object a
        // second time.
        shared = std::shared_ptr<VavSession>(session.get(), [](VavSession*) {});
        VavSession::setDefaultSession(shared);
        platform::UserDefaults::standard().setValue(QStringLiteral("imf_enabled"), true);
        // The first number has neither flag, the second is confirmed and enabled. With the row for
        // adding a number they make the three rows of section 1 that the first test counts.
        platform::UserDefaults::standard().setValue(
            QStringLiteral("imf_settings"),
            QVariantList{QVariantMap{{QStringLiteral("phone"), QStringLiteral("4155550100")}},
                         QVariantMap{{QStringLiteral("phone"), QStringLiteral("4155550101")},
                                     {QStringLiteral("confirmed"), true},
                                     {QStringLiteral("enabled"), true}}});
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
        root = new platform::ui::Screen;
        stack = new platform::ui::NavigationStack(root);
        window->setRootScreen(stack);
        window->show();
    }
    // The window goes first, while its screens still have a default session behind them. The
    // borrowed session is then withdrawn before the base class cleans up.
    void TearDown() override {
        window.reset();
        VavSession::setDefaultSession(nullptr);
        SessionFixture::TearDown();
    }
    // Every visible text fits its place and is Russian.
    QString textProblems() const {
        // Hidden widgets are skipped, since they may not have been laid out. The problems are
        // joined one to a line, so a failed comparison with the empty string prints them all.
        QStringList problems;
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isVisible()) {
                problems << platform::ui::LayoutAudit::problemsOf(widget);
            }
        }
        return problems.join(QLatin1Char('\n'));
    }
    // Gives null when the top screen is of another type, so one ASSERT_TRUE on the result checks
    // both that a screen was pushed and that it is the expected one.
    template <typename T>
    T* top() {
        return qobject_cast<T*>(stack->top());
    }
    std::shared_ptr<VavSession> shared;
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::Screen* root = nullptr;
    platform::ui::NavigationStack* stack = nullptr;
};

} // namespace

// Walks the whole path: the list in a tall and a wide window, then the add row, a typed number,
// the confirmation code and the way back to the list.
TEST_F(SmsScreensTest, TheNumbersShowAndANewOneIsRegisteredAndConfirmed) {
    for (const QSize size : {QSize(360, 640), QSize(900, 600)}) {
        window->resize(size);
        auto* settings = new SMSNotifications;
        stack->push(settings, false);
        ASSERT_TRUE(waitUntil([&] { return settings->tableView() && settings->isVisible(); }));
        EXPECT_EQ(settings->tableView()->numberOfSections(), 3);
        EXPECT_EQ(settings->tableView()->numberOfRows(1), 3);
        EXPECT_EQ(textProblems(), QString());
        stack->pop(false);
        // Without this wait the next round could push its screen while the old one is still
        // leaving.
        ASSERT_TRUE(waitUntil([&] { return stack->top() == root; }));
    }

    auto* settings = new SMSNotifications;
    stack->push(settings, false);
    ASSERT_TRUE(waitUntil([&] { return settings->tableView() && settings->isVisible(); }));
    // Section 1, row 2 is the row after the two seeded numbers. Calling the handler directly keeps
    // the test independent of where the row is drawn.
    settings->didSelectRow(*settings->tableView(), {1, 2});
    auto* add = top<SMSNotificationsAddPhoneNumber>();
    ASSERT_TRUE(add);
    ASSERT_TRUE(waitUntil([&] { return add->phoneNumber() && !stack->isTransitioning(); }));
    // Its table ends the number's editing when a section's footer is clicked.
    auto* touchable = qobject_cast<uikit::JEQTouchableTableView*>(add->tableView());
    ASSERT_TRUE(touchable);
    EXPECT_EQ(touchable->registeredCount(), 1);
    // This text is ten characters long but holds only eight digits, so it cannot be saved. The
    // next one has ten digits and can; the hyphens do not count, and the request below carries the
    // number without them.
    add->phoneNumber()->setText(QStringLiteral("415-555-01"));
    EXPECT_FALSE(add->saveButton()->isEnabled());
    add->phoneNumber()->setText(QStringLiteral("415-555-0102"));
    ASSERT_TRUE(add->saveButton()->isEnabled());
    // A field more than 100 pixels wide shows that the layout has been done; measuring texts
    // earlier would report problems that the user never sees.
    ASSERT_TRUE(
        waitUntil([&] { return add->phoneNumber()->isVisible() && add->phoneNumber()->width() > 100; }));
    EXPECT_EQ(textProblems(), QString());
    // The request is started within trigger(), so its address can be read without waiting. The
    // played 200 then puts the code screen on top, again within the call.
    add->saveButton()->trigger();
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("phone=4155550102")));
    answer(started.last(), reply(200));
    auto* confirm = top<SMSNotificationsConfCode>();
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(waitUntil([&] { return confirm->confCode() && !stack->isTransitioning(); }));
    // Two digits leave the button off and four turn it on.
    confirm->confCode()->setText(QStringLiteral("12"));
    EXPECT_FALSE(confirm->doneButton()->isEnabled());
    confirm->confCode()->setText(QStringLiteral("1234"));
    ASSERT_TRUE(
        waitUntil([&] { return confirm->confCode()->isVisible() && confirm->confCode()->width() > 100; }));
    EXPECT_EQ(textProblems(), QString());
    confirm->doneButton()->trigger();
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("confirmDevice?yavsid=sid&confCode=1234")));
    answer(started.last(), reply(200));
    // Success removes both the code screen and the add screen. Comparing with `settings` makes
    // sure that the same list screen is back, not a new one.
    EXPECT_TRUE(waitUntil([&] { return stack->top() == settings; }));
}

// Runs the add screen and a failed registration twice, first without the two pages and then with
// them, and records which pages get opened.
TEST_F(SmsScreensTest, TheTermsRowAndTheMobilePageButtonAreThereOnlyWithTheirPages) {
    auto pages = std::make_shared<PageRecorder>();
    uikit::URLDisptacher::sharedDispatcher().setEnvironment(pages);
    struct Case {
        QString terms;
        QString mobile;
    } const cases[] = {{QString(), QString()},
                       {QStringLiteral("https://uvo.test/jeqproducts/terms-of-service"),
                        QStringLiteral("https://uvo.test/en-us/mobile")}};
    for (const Case& c : cases) {
        // The addresses are set before the screen is built. Without them its table has one
        // section; with them a second section holds the terms row.
        VavEndpoints::current().termsPageURL = c.terms;
        VavEndpoints::current().mobilePageURL = c.mobile;
        pages->opened.clear();
        auto* add = new SMSNotificationsAddPhoneNumber;
        stack->push(add, false);
        ASSERT_TRUE(waitUntil([&] { return add->tableView() && add->isVisible(); }));
        const bool configured = !c.terms.isEmpty();
        EXPECT_EQ(add->tableView()->numberOfSections(), configured ? 2 : 1);
        if (configured) {
            add->didSelectRow(*add->tableView(), {1, 0});
            EXPECT_EQ(pages->opened, QStringList{c.terms});
            ASSERT_TRUE(waitUntil(
                [&] { return add->phoneNumber()->isVisible() && add->phoneNumber()->width() > 100; }));
            // Pictures are saved only when the variable names a folder; an ordinary run skips this
            // step.
            if (const QString folder = qEnvironmentVariable("TIVRA_TEST_SHOTS"); !folder.isEmpty()) {
                window->grab().save(folder + QStringLiteral("/sms-terms-360x640.png"));
            }
            EXPECT_EQ(textProblems(), QString());
        }

        add->phoneNumber()->setText(QStringLiteral("4155550102"));
        add->saveButton()->trigger();
        // The failed registration raises the alert and leaves the screen usable: the checks below
        // find the button still enabled and the number still in its field.
        answer(started.last(), reply(500));
        platform::ui::AlertView* alert = nullptr;
        // An alert from the earlier round may still be a child of the window, so the name alone is
        // not enough. Only one that is shown counts, and the pointer stays null if there is none.
        for (auto* shown :
             window->findChildren<platform::ui::AlertView*>(QStringLiteral("smsRegistrationFailed"))) {
            alert = shown->isShown() ? shown : alert;
        }
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->buttonCount(), configured ? 2 : 1);
        if (const QString folder = qEnvironmentVariable("TIVRA_TEST_SHOTS"); !folder.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return platform::ui::Animator::opacityOf(alert) == 1.0; }));
            // The button count keeps the two rounds' pictures apart: sms-failed-1.png and
            // sms-failed-2.png.
            window->grab().save(folder + QStringLiteral("/sms-failed-%1.png").arg(alert->buttonCount()));
        }
        EXPECT_TRUE(add->saveButton()->isEnabled());
        EXPECT_EQ(add->phoneNumber()->text(), QStringLiteral("4155550102"));
        bool dismissed = false;
        // Connected before dismiss(), so the signal cannot be missed. The lambda refers to a local
        // of this round, which is one more reason to wait for the signal before going on.
        QObject::connect(alert, &platform::ui::Popup::didDismiss, [&dismissed](int) { dismissed = true; });
        // The last button is pressed. In the first round that is index 0, which opens nothing; in
        // the second it is index 1, which opens the mobile page after the terms page already
        // recorded.
        alert->dismiss(alert->buttonCount() - 1, false);
        ASSERT_TRUE(waitUntil([&] { return dismissed; }));
        EXPECT_EQ(pages->opened, configured ? (QStringList{c.terms, c.mobile}) : QStringList());
        stack->pop(false);
        ASSERT_TRUE(waitUntil([&] { return stack->top() == root; }));
    }
    // The dispatcher is shared and outlives this test, so the recorder is taken out again.
    uikit::URLDisptacher::sharedDispatcher().setEnvironment(nullptr);
}

TEST_F(SmsScreensTest, TheSecurIdCodeTakesSixDigitsAndItsAnswerOrCancelGoesToTheDelegate) {
    VavSessionDelegate delegate;
    // The flag is static and its value is checked at the end, so it has to start out cleared.
    VavSession::setUserSignedOff(false);
    SecurIDChallengeController* screen = SecurIDChallengeController::present(root, session.get(), &delegate);
    ASSERT_TRUE(waitUntil([&] { return screen->securIDField() && screen->securIDField()->isVisible(); }));
    QLineEdit* field = screen->securIDField();
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    // Real key events are sent because the field's handling of typed input is what is being
    // tested.
    QTest::keyClicks(field, QStringLiteral("12345"));
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_6);
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    QTest::keyClicks(field, QStringLiteral("7a"));
    EXPECT_EQ(field->text(), QStringLiteral("123456")); // a seventh digit and a letter are refused
    // The screen has slid up over the window.
    ASSERT_TRUE(waitUntil([&] {
        // The slide is over when the stack's top left corner maps to the window's own (0, 0).
        return field->width() > 150 &&
               screen->navigationStack()->mapTo(window.get(), QPoint(0, 0)) == QPoint(0, 0);
    }));
    if (const QString folder = qEnvironmentVariable("TIVRA_TEST_SHOTS"); !folder.isEmpty()) {
        window->grab().save(folder + QStringLiteral("/securid-360x640.png"));
    }
    EXPECT_EQ(textProblems(), QString());
    // The button follows every edit, so dropping from six digits to five turns it off again.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(screen->saveButton()->isEnabled());

    // A pasted run of ascending digits is one edit; any other paste is refused, as is a paste past six.
    field->clear();
    // Traced from the empty field: 3456 ascends by one and is taken; 35 skips a digit; 789 would
    // make seven digits and is refused whole, not cut to fit; 78 makes exactly six.
    for (const auto& [pasted, shown] :
         {std::pair{"3456", "3456"}, {"35", "3456"}, {"789", "3456"}, {"78", "345678"}}) {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(pasted));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QString::fromLatin1(shown)) << pasted;
    }
    EXPECT_TRUE(screen->saveButton()->isEnabled());

    // Send hands the code to the default session, which signs in with it, and the screen goes.
    QPointer<SecurIDChallengeController> guard(screen);
    screen->saveButton()->trigger();
    EXPECT_EQ(session->password(), QStringLiteral("345678"));
    // The guard becomes null when the screen object is destroyed, so this waits for its deletion
    // and not merely for it to be hidden.
    ASSERT_TRUE(waitUntil([&] { return !guard; }));

    // Cancel says so, and once the screen has gone the user is signed off.
    screen = SecurIDChallengeController::present(root, session.get(), &delegate);
    guard = screen;
    ASSERT_TRUE(waitUntil([&] { return screen->securIDField() && screen->securIDField()->isVisible(); }));
    screen->cancelButton()->trigger();
    // Read straight after the click, while the screen still exists.
    EXPECT_EQ(screen->progressView()->labelText(), QStringLiteral("Вход отменён"));
    ASSERT_TRUE(waitUntil([&] { return !guard; }));
    EXPECT_TRUE(VavSession::userSignedOff());
    // Cleared so that later tests in the same process do not begin signed off.
    VavSession::setUserSignedOff(false);
}
