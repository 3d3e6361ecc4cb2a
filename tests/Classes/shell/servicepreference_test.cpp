// The service screen against a recording session: requests computed from the session's value, the
// screen following changes only while shown, and rows rebuilt from the session after a memory warning.
#include "Classes/shell/screens/servicepreference.h"

#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QMap>
#include <QPushButton>

using namespace shell;
using Flag = ServiceSession::Flag;

namespace {

// Stands in for the session without answering. A request is only written down and leaves the flags
// as they are, so the screen sees a new value only when the test calls change(). This lets a test
// look at the time between a request and its answer.
class FakeSession : public ServiceSession {
public:
    // Keyed by the service's name and the flag's number. A pair that was never set reads as false,
    // which is how an unknown service looks.
    QMap<std::pair<QString, int>, bool> flags;
    QStringList requests;
    QMap<int, Observer> observers;
    int next = 0;

    bool serviceFlag(const QString& service, Flag flag) const override {
        return flags.value({service, int(flag)}, false);
    }
    void setServiceAutoLogin(const QString& service, bool on) override {
        requests.append(QStringLiteral("autoLogin %1 %2").arg(service).arg(on));
    }
    void setServiceConnection(const QString& service, bool on) override {
        requests.append(QStringLiteral("connection %1 %2").arg(service).arg(on));
    }
    int addObserver(Observer o) override {
        observers.insert(next, std::move(o));
        // Numbers count up and are not used again after a removal, so an old number cannot remove
        // a newer observer.
        return next++;
    }
    void removeObserver(int id) override { observers.remove(id); }
    // The old value is read before it is overwritten, and the new one is stored before anyone is
    // told, so an observer that asks the session back gets the new value. Observers are told even
    // if the value stays the same.
    void change(const QString& service, Flag flag, bool value) {
        const bool old = serviceFlag(service, flag);
        flags[{service, int(flag)}] = value;
        for (const Observer& o : std::as_const(observers)) {
            o(service, flag, old, value);
        }
    }
};

class ServiceScreen : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        session_ = std::make_shared<FakeSession>();
        screen_ = new ServicePreferenceViewController(QStringLiteral("mail"), session_);
        root_ = new platform::ui::Screen;
        stack_ = new platform::ui::NavigationStack(root_);
        window_.setRootScreen(stack_);
        window_.show();
        stack_->push(screen_, false);
        ASSERT_TRUE(tivra::test::waitUntil([&] { return screen_->isAppeared(); }));
    }

    std::shared_ptr<FakeSession> session_;
    platform::ui::Window window_;
    QPointer<ServicePreferenceViewController> screen_;
    platform::ui::Screen* root_ = nullptr;
    platform::ui::NavigationStack* stack_ = nullptr;
};

// The button's text changes at the press, but the request is worked out from the session, which
// still says offline because nothing has answered. So both presses ask for "connection mail 1",
// and the second does not ask to disconnect.
TEST_F(ServiceScreen, AnUnknownServiceOffersToGoOnlineAndTwoPressesAskTwice) {
    EXPECT_EQ(screen_->onlineButton()->text(), QStringLiteral("Подключиться"));
    ASSERT_NE(screen_->autoLoginSwitch(), nullptr);
    EXPECT_FALSE(screen_->autoLoginSwitch()->isOn());
    screen_->onlineButton()->click();
    EXPECT_EQ(screen_->onlineButton()->text(), QStringLiteral("Отключиться")); // before the answer
    screen_->onlineButton()->click();
    EXPECT_EQ(session_->requests, QStringList(2, QStringLiteral("connection mail 1")));
    screen_->autoLoginSwitch()->click();
    EXPECT_EQ(session_->requests.last(), QStringLiteral("autoLogin mail 1"));
}

TEST_F(ServiceScreen, FollowsTheSessionOnlyWhileShown) {
    session_->change(QStringLiteral("mail"), Flag::Online, true);
    session_->change(QStringLiteral("mail"), Flag::AutoLogin, true);
    // A change for another service. If the screen did not compare names, this one would turn the
    // button back to "Подключиться".
    session_->change(QStringLiteral("other"), Flag::Online, false);
    EXPECT_EQ(screen_->onlineButton()->text(), QStringLiteral("Отключиться"));
    EXPECT_TRUE(screen_->autoLoginSwitch()->isOn());
    EXPECT_TRUE(session_->requests.isEmpty()); // a change from the session is not sent back

    // Covering the screen ends its observation, so the change to auto login that follows passes it
    // by and the switch still shows the old value.
    auto* above = new platform::ui::Screen;
    stack_->push(above, false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return above->isAppeared(); }));
    EXPECT_FALSE(screen_->isObserving());
    session_->change(QStringLiteral("mail"), Flag::AutoLogin, false);
    EXPECT_TRUE(screen_->autoLoginSwitch()->isOn());

    // Rebuilt from the session after a memory warning.
    screen_->didReceiveMemoryWarning();
    EXPECT_FALSE(screen_->autoLoginSwitch()->isOn());
    stack_->pop(false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return screen_->isAppeared(); }));
    // Coming back into view starts the observation again.
    EXPECT_TRUE(screen_->isObserving());
}

} // namespace
