#include "Classes/uikit/widgets/controls.h"
#include "Classes/websession/screens/smsscreens.h"
#include "platform/ui/baritem.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/websession/sessionsupport.h"
#include "tests/support/testsupport.h"

#include <QLineEdit>
#include <QWidget>

using tivra::test::waitUntil;

namespace {

class SmsScreensTest : public wstest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        online();
        shared = std::shared_ptr<VavSession>(session.get(), [](VavSession*) {});
        VavSession::setDefaultSession(shared);
        platform::UserDefaults::standard().setValue(QStringLiteral("imf_enabled"), true);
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
    void TearDown() override {
        window.reset();
        VavSession::setDefaultSession(nullptr);
        SessionFixture::TearDown();
    }
    // Every visible text fits its place and is Russian.
    QString textProblems() const {
        QStringList problems;
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isVisible()) {
                problems << platform::ui::LayoutAudit::problemsOf(widget);
            }
        }
        return problems.join(QLatin1Char('\n'));
    }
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
        ASSERT_TRUE(waitUntil([&] { return stack->top() == root; }));
    }

    auto* settings = new SMSNotifications;
    stack->push(settings, false);
    ASSERT_TRUE(waitUntil([&] { return settings->tableView() && settings->isVisible(); }));
    settings->didSelectRow(*settings->tableView(), {1, 2});
    auto* add = top<SMSNotificationsAddPhoneNumber>();
    ASSERT_TRUE(add);
    ASSERT_TRUE(waitUntil([&] { return add->phoneNumber() && !stack->isTransitioning(); }));
    add->phoneNumber()->setText(QStringLiteral("415-555-01"));
    EXPECT_FALSE(add->saveButton()->isEnabled());
    add->phoneNumber()->setText(QStringLiteral("415-555-0102"));
    ASSERT_TRUE(add->saveButton()->isEnabled());
    ASSERT_TRUE(
        waitUntil([&] { return add->phoneNumber()->isVisible() && add->phoneNumber()->width() > 100; }));
    EXPECT_EQ(textProblems(), QString());
    add->saveButton()->trigger();
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("phone=4155550102")));
    answer(started.last(), reply(200));
    auto* confirm = top<SMSNotificationsConfCode>();
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(waitUntil([&] { return confirm->confCode() && !stack->isTransitioning(); }));
    confirm->confCode()->setText(QStringLiteral("12"));
    EXPECT_FALSE(confirm->doneButton()->isEnabled());
    confirm->confCode()->setText(QStringLiteral("1234"));
    ASSERT_TRUE(
        waitUntil([&] { return confirm->confCode()->isVisible() && confirm->confCode()->width() > 100; }));
    EXPECT_EQ(textProblems(), QString());
    confirm->doneButton()->trigger();
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("confirmDevice?yavsid=sid&confCode=1234")));
    answer(started.last(), reply(200));
    EXPECT_TRUE(waitUntil([&] { return stack->top() == settings; }));
}
