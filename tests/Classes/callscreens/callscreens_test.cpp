// The presenter, the call screen and the return bar over a fake call: tones for every state, the screen
// shown once and its texts, buttons, timer, keys and closing, the notification of a call that comes
// while the window is not in front, and the bar in the tabs.
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/calls/screens/callstatepresenter.h"
#include "Classes/calls/screens/callviewcontroller.h"
#include "Classes/calls/screens/returntocallbar.h"
#include "Classes/services/notifications/localnotifications.h"
#include "Classes/services/settings/settings.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/proximitycover.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "tests/Classes/callscreens/fakecall.h"
#include "tests/support/fakeproximity.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using calls::CallViewController;
using calls::VOIPBarViewController;
using calls::VOIPController;
using tivra::test::waitUntil;

// Players that say what plays now.
struct Tones {
    std::map<QString, bool> playing;
    QStringList started;
};

class TonePlayer : public services::SoundPlayer {
public:
    TonePlayer(QString name, Tones* tones) : name_(std::move(name)), tones_(tones) {}
    bool isPlaying() const override { return tones_->playing[name_]; }
    void play() override {
        tones_->playing[name_] = true;
        tones_->started << name_;
    }
    void stop() override { tones_->playing[name_] = false; }

private:
    QString name_;
    Tones* tones_;
};

class ToneBackend : public services::SoundBackend {
public:
    explicit ToneBackend(Tones* tones) : tones_(tones) {}
    std::unique_ptr<services::SoundPlayer> makePlayer(const QString& name, int, double) override {
        return std::make_unique<TonePlayer>(name, tones_);
    }
    void vibrate(std::function<void()> completed) override { completed(); }

private:
    Tones* tones_;
};

class CallScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::Artwork::install();
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("preferences.dat")));
        defaults->setValue(services::kPrefSoundsKey, true);
        sounds = std::make_unique<services::SoundManager>(
            *defaults, [this] { return std::make_unique<ToneBackend>(&tones); });
        auto backend = std::make_unique<services::RecordingNotificationBackend>();
        recorder = backend.get();
        notifications = std::make_unique<services::LocalNotificationCenter>(std::move(backend));

        window = std::make_unique<platform::ui::Window>();
        tabs = new platform::ui::TabContainer;
        // Each tab is a navigation controller with its own bar back to the call.
        for (const char* tab : {"contacts", "chats", "calls"}) {
            auto* stack = new VOIPBarViewController(call, new platform::ui::Screen);
            bars.push_back(stack);
            tabs->addTab(stack, QLatin1String(tab), QIcon());
        }
        bar = bars.front();
        window->setRootScreen(tabs);
        window->resize(360, 640);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        VOIPController::Environment env;
        env.sounds = sounds.get();
        env.notifications = notifications.get();
        env.isAppActive = [this] { return active; };
        env.window = [this] { return window.get(); };
        presenter = std::make_unique<VOIPController>(call, env);
    }
    void TearDown() override {
        presenter.reset();
        window.reset();
    }
    CallViewController* screen() const { return presenter->callScreen(); }
    bool screenShown() const { return screen() && screen()->isAppeared(); }
    int modalCount() const { return window->modalLayer()->count(); }
    // Moves the fake clock past the tones' delays.
    void settleTones() { clock.clock.advance(500); }

    platform::FakeClockScope clock;
    QTemporaryDir dir;
    FakeCall call;
    Tones tones;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<services::SoundManager> sounds;
    services::RecordingNotificationBackend* recorder = nullptr;
    std::unique_ptr<services::LocalNotificationCenter> notifications;
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::TabContainer* tabs = nullptr;
    std::unique_ptr<VOIPController> presenter;
    std::vector<VOIPBarViewController*> bars;
    VOIPBarViewController* bar = nullptr; // the first tab's
    bool active = true;
};

TEST_F(CallScreensTest, EveryStatePlaysItsToneAndStopsTheOthers) {
    struct Case {
        std::initializer_list<int> states;
        QStringList started; // in order
        QStringList stillPlaying;
    };
    const Case cases[] = {
        // Waiting, then the callee declines: busy.
        {{1, 2, 7, 0}, {"call_waiting", "busy"}, {"busy"}},
        // An established call hung up by the peer: the end tone.
        {{1, 2, 3, 6, 7, 0}, {"call_waiting", "end_call"}, {"end_call"}},
        // Ringing here, the caller gives up: the ring stops, nothing more.
        {{4, 7, 0}, {"call_in_short"}, {}},
        // Hung up here.
        {{4, 3, 6, 8, 0}, {"call_in_short", "end_call"}, {"end_call"}},
        // No answer from the server: straight from 1 to 0 stops the waiting tone.
        {{1, 0}, {"call_waiting"}, {}},
    };
    for (const Case& c : cases) {
        tones = {};
        for (int s : c.states) {
            call.setState(s);
            settleTones();
        }
        QStringList playing;
        for (const auto& [name, on] : tones.playing) {
            if (on) {
                playing << name;
            }
        }
        EXPECT_EQ(tones.started, c.started) << *c.states.begin();
        EXPECT_EQ(playing, c.stillPlaying) << *c.states.begin();
        // End tones are one-shot; the test's players keep them "on".
        for (auto& [name, on] : tones.playing) {
            on = false;
        }
    }
}

TEST_F(CallScreensTest, ACallIsShownOnceAndFollowsItsStates) {
    call.setState(1);
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    CallViewController* s = screen();
    EXPECT_EQ(s->nameText(), call.name); // shown as it is, never as markup
    EXPECT_EQ(s->durationText(), QStringLiteral("Исходящий звонок"));
    EXPECT_TRUE(s->cancelButton()->isVisible());
    EXPECT_TRUE(s->callControls()->isVisible());
    EXPECT_FALSE(s->acceptButton()->isVisible());
    call.pass({2, 3});
    EXPECT_EQ(modalCount(), 1); // the same screen, none over it
    EXPECT_EQ(screen(), s);
    EXPECT_EQ(s->durationText(), QStringLiteral("Устанавливается соединение"));

    // Media: the timer counts minutes past the hour.
    call.setState(6);
    EXPECT_TRUE(s->stopButton()->isVisible());
    EXPECT_TRUE(s->backButton()->isVisible());
    EXPECT_FALSE(s->cancelButton()->isVisible());
    call.duration = 75 * 60 + 3;
    clock.clock.advance(CallViewController::kTimerMs);
    EXPECT_EQ(s->durationText(), QStringLiteral("75:03"));
    const int pending = clock.clock.pendingCount();
    // Lost and back: one timer, the call button offered while lost.
    call.setState(11);
    EXPECT_EQ(s->durationText(), QStringLiteral("Нет связи"));
    EXPECT_TRUE(s->callButton()->isVisible());
    EXPECT_TRUE(s->errorImage()->isVisible());
    call.setState(6);
    call.setState(6);
    EXPECT_TRUE(s->isTimerRunning());
    EXPECT_EQ(clock.clock.pendingCount(), pending); // still the one timer

    // The peer hangs up: the end panel with the length, closed 2 s after idle.
    call.setState(7);
    EXPECT_EQ(s->durationText(), QStringLiteral("Звонок завершён"));
    EXPECT_TRUE(s->endCallView()->isVisible());
    EXPECT_EQ(s->endDurationText(), QStringLiteral("75:03"));
    EXPECT_FALSE(s->isTimerRunning());
    call.setState(0);
    clock.clock.advance(CallViewController::kCloseDelayMs - 10);
    EXPECT_EQ(modalCount(), 1);
    clock.clock.advance(10);
    EXPECT_TRUE(waitUntil([&] { return modalCount() == 0; }));
}

// On a 320-point column the labels stand where their frames say; the light comes on ("blink.start")
// and then breathes ("blink"); an unread badge is the red counter with its number.
TEST_F(CallScreensTest, TheLabelsStandInTheirFramesTheLightComesOnThenBreathesAndBadgesAreCounters) {
    window->resize(320, 640);
    call.setState(1);
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    CallViewController* s = screen();
    ASSERT_TRUE(waitUntil([&] { return s->width() == 320; })) << s->width() << " " << window->width();
    const auto frame = [&](const char* name) {
        auto* w = s->findChild<QWidget*>(QLatin1String(name));
        return w ? w->geometry() : QRect();
    };
    EXPECT_EQ(frame("callPeerName"), QRect(0, 20, 320, 35));
    EXPECT_EQ(frame("callStatus"), QRect(0, 50, 320, 25));
    EXPECT_EQ(frame("callChatCaption"), QRect(5, 60, 96, 18));
    EXPECT_EQ(frame("callMuteCaption"), QRect(112, 60, 96, 18));
    EXPECT_EQ(frame("callSpeakerCaption"), QRect(218, 60, 96, 18));
    EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("callChatCaption"))->parentWidget(), s->callControls());
    EXPECT_TRUE(s->blinkAnimationName().isEmpty());

    call.setState(6);
    EXPECT_EQ(s->blinkAnimationName(), QStringLiteral("blink.start"));
    EXPECT_TRUE(waitUntil([&] { return s->blinkAnimationName() == QStringLiteral("blink"); }, 3000));
    EXPECT_TRUE(s->isBlinking());

    QLabel* badge = s->buddyChatBadge();
    badge->setText(QStringLiteral("3"));
    badge->show();
    badge->resize(badge->sizeHint());
    const QImage drawn = badge->grab().toImage();
    const QColor middle = drawn.pixelColor(drawn.width() / 4, drawn.height() / 2);
    EXPECT_GT(middle.red(), 150);
    EXPECT_LT(middle.green(), 120);

    call.setState(8);
    EXPECT_EQ(frame("callEndTitle"), QRect(0, 10, 320, 18));
    EXPECT_EQ(frame("callEndDuration"), QRect(0, 30, 320, 30));
    EXPECT_FALSE(s->isBlinking());
}

TEST_F(CallScreensTest, ADeclineBeforeMediaSaysSoAndANewCallKeepsTheScreen) {
    call.pass({1, 2});
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    CallViewController* s = screen();
    call.setState(7);
    EXPECT_EQ(s->durationText(), QStringLiteral("Звонок отклонён"));
    EXPECT_EQ(s->errorImageName(), QStringLiteral("error.status.hungup"));
    call.setState(0);
    // A new call within the 2 s keeps the screen.
    clock.clock.advance(1000);
    call.setState(1);
    clock.clock.advance(2000);
    EXPECT_EQ(modalCount(), 1);
    EXPECT_EQ(screen(), s);
    EXPECT_EQ(s->durationText(), QStringLiteral("Исходящий звонок"));
}

TEST_F(CallScreensTest, KeysAnswerMuteAndHangUp) {
    call.setState(4);
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    CallViewController* s = screen();
    EXPECT_TRUE(s->acceptButton()->isVisible());
    EXPECT_EQ(s->cancelButton()->text(), QStringLiteral("Отклонить"));
    QTest::keyClick(s, Qt::Key_Return);
    EXPECT_EQ(call.asked, QStringList{QStringLiteral("accept")});
    call.pass({3, 6});
    QTest::keyClick(s, Qt::Key_M);
    EXPECT_TRUE(s->isMuteMarkShown());
    QTest::keyClick(s, Qt::Key_M);
    EXPECT_FALSE(s->isMuteMarkShown());
    // Esc and Alt+Left go back to the app as the back button does; the call goes on.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_Left, Qt::AltModifier}}) {
        call.asked.clear();
        VOIPController::showCallController();
        ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
        QTest::keyClick(window.get(), key, modifiers);
        EXPECT_TRUE(waitUntil([&] { return modalCount() == 0; })) << key;
        EXPECT_TRUE(call.asked.isEmpty()) << call.asked.join(' ').toStdString();
        EXPECT_EQ(call.state(), 6);
        // The bar above the tab's screens leads back to the call.
        clock.clock.advance(VOIPBarViewController::kShowDelayMs);
        EXPECT_TRUE(waitUntil([&] {
            return bar->topInset() == VOIPBarViewController::kHeight && bar->callView()->isVisible();
        })) << key;
    }
}

// The marks show what the engine did, not what was asked: until it answers they stay as they were, and a
// refusal leaves them so.
TEST_F(CallScreensTest, MuteAndLoudspeakerMarksFollowTheEnginesAnswer) {
    call.pass({1, 2, 3, 6});
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    CallViewController* s = screen();
    call.answerLater = true;
    const struct {
        QAbstractButton* button;
        std::function<bool()> mark;
        bool* device;
    } toggles[] = {{s->muteButton(), [s] { return s->isMuteMarkShown(); }, &call.muted},
                   {s->speakerButton(), [s] { return s->isSpeakerMarkShown(); }, &call.speaker}};
    for (const auto& t : toggles) {
        t.button->click();
        EXPECT_FALSE(t.mark()) << "not before the engine's answer";
        call.answer();
        EXPECT_TRUE(waitUntil([&] { return t.mark(); }));
        EXPECT_TRUE(*t.device);
        t.button->click();
        call.answer(true);
        QCoreApplication::processEvents();
        EXPECT_TRUE(t.mark()) << "a refused change leaves the mark as the device is";
        t.button->click();
        call.answer();
        EXPECT_TRUE(waitUntil([&] { return !t.mark(); }));
    }
}

// Video stands beside hang up and back while the call runs or is lost, and does nothing: calls carry
// voice only. Every picture the screen names is drawn, and the background is the peer's picture scaled
// to the view's larger side, made again when the window changes.
TEST_F(CallScreensTest, VideoStandsWithHangUpAndBackAndTheScreensPicturesAreThere) {
    call.setState(4);
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    CallViewController* s = screen();
    for (int state : {4, 3, 6, 11, 6, 8}) {
        call.setState(state);
        const bool running = state == 6 || state == 11;
        EXPECT_EQ(s->videoButton()->isVisible(), running) << state;
        EXPECT_EQ(s->stopButton()->isVisible(), running) << state;
        EXPECT_EQ(s->backButton()->isVisible(), running) << state;
        if (state == 6) {
            EXPECT_FALSE(s->videoButton()->isEnabled());
            EXPECT_FALSE(s->videoButton()->accessibleName().isEmpty());
            call.asked.clear();
            QTest::mouseClick(s->videoButton(), Qt::LeftButton);
            EXPECT_TRUE(call.asked.isEmpty());
            EXPECT_TRUE(screenShown());
            const QRect v = s->videoButton()->geometry();
            EXPECT_FALSE(v.intersects(s->stopButton()->geometry()));
            EXPECT_FALSE(v.intersects(s->backButton()->geometry()));
            for (QAbstractButton* b : {s->stopButton(), s->backButton()}) {
                const QFontMetrics fm(b->property("textFont").value<QFont>());
                EXPECT_LE(fm.horizontalAdvance(b->text()) + 8, b->width()) << "title clipped";
            }
        }
    }

    // The peer's platform picture shows what the peer said of itself, and nothing before it has.
    QStringList names = CallViewController::userAgentNames();
    EXPECT_EQ(names.size(), 8);
    EXPECT_TRUE(s->userAgentName().isEmpty());
    EXPECT_FALSE(s->userAgentImage()->isVisible());
    call.peerClient = QStringLiteral("voip ios release version:1.6.1.19");
    platform::NotificationCenter::instance().post(kVoipManagerPeerInfoNotification);
    EXPECT_TRUE(waitUntil([&] { return s->userAgentImage()->isVisible(); }));
    EXPECT_EQ(s->userAgentName(), QStringLiteral("useragent.ios"));
    EXPECT_FALSE(s->userAgentImage()->pixmap().isNull());
    names << QStringLiteral("info.line") << QStringLiteral("bg.shadow.call") << QStringLiteral("call.video");
    for (const QString& name : names) {
        EXPECT_FALSE(uikit::Artwork::image(name).isNull()) << name.toStdString();
    }
    EXPECT_GT(s->redLineImage()->width(), 8);

    QImage picture(240, 120, QImage::Format_RGB32);
    picture.fill(QColor(200, 80, 40));
    platform::NotificationCenter::instance().post(
        kNotificationUserpicPrepared, nullptr,
        {{QStringLiteral("pid"), call.pid}, {QStringLiteral("image"), QVariant::fromValue(picture)}});
    const int side = std::max(s->width(), s->height());
    const QSize expected(2 * side, side);
    EXPECT_TRUE(waitUntil([&] { return s->backgroundImage().size() == expected; }))
        << s->backgroundImage().width() << "x" << s->backgroundImage().height();
    window->resize(900, 500);
    EXPECT_TRUE(
        waitUntil([&] { return s->backgroundImage().height() == std::max(s->width(), s->height()); }));
    window->resize(360, 640);

    // A very wide picture is scaled less, so that no side passes the bound.
    const struct {
        QSize picture, view, background;
    } cases[] = {{{100, 100}, {360, 640}, {640, 640}},
                 {{300, 200}, {1000, 600}, {1500, 1000}},
                 {{2000, 100}, {360, 640}, {4096, 205}}};
    for (const auto& c : cases) {
        QImage p(c.picture, QImage::Format_RGB32);
        p.fill(Qt::gray);
        EXPECT_EQ(CallViewController::backgroundFor(p, c.view).size(), c.background) << c.picture.width();
    }
}

TEST_F(CallScreensTest, EscDeclinesARingingCallAndClosesTheScreen) {
    call.setState(4);
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(call.asked, QStringList{QStringLiteral("cancel")});
    EXPECT_TRUE(waitUntil([&] { return modalCount() == 0; }));
}

TEST_F(CallScreensTest, AScreenShownAgainKeepsTheLoudspeakerOn) {
    call.pass({1, 2, 3});
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    screen()->speakerButton()->click();
    EXPECT_TRUE(call.speaker);
    call.setState(6);
    screen()->backButton()->click();
    ASSERT_TRUE(waitUntil([&] { return modalCount() == 0; }));
    // From the bar: a new screen, whose mark starts from the call.
    VOIPController::showCallController();
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    EXPECT_TRUE(screen()->isSpeakerMarkShown());
    call.setState(11);
    call.setState(6);
    EXPECT_TRUE(call.speaker);
    EXPECT_EQ(call.asked.count(QStringLiteral("speak")), 1);
}

TEST_F(CallScreensTest, ACallWhileTheWindowIsAwayIsAnnouncedWithAnswerAndDecline) {
    // In front: no notification.
    call.setState(4);
    EXPECT_TRUE(recorder->shown().isEmpty());
    call.pass({8, 0});

    active = false;
    call.setState(4);
    ASSERT_EQ(recorder->shown().size(), 1);
    const services::LocalNotification n = recorder->shown().first();
    // The caller's name from the contact list, escaped (the fake call has no contact list: no name).
    EXPECT_EQ(n.body, QStringLiteral("Входящий звонок: "));
    ASSERT_EQ(n.actions.size(), 2);
    EXPECT_EQ(n.actions[0].second, QStringLiteral("Ответить"));
    EXPECT_EQ(n.actions[1].second, QStringLiteral("Отклонить"));
    recorder->choose(n.id, QLatin1String(VOIPController::kAcceptAction));
    EXPECT_EQ(call.asked, QStringList{QStringLiteral("accept")});

    // Declined from the desktop; a call that went away takes its notification with it.
    call.pass({8, 0, 4});
    const quint32 second = presenter->incomingNotificationId();
    recorder->choose(second, QLatin1String(VOIPController::kDeclineAction));
    EXPECT_EQ(call.asked.last(), QStringLiteral("stop"));
    call.pass({8, 0, 4});
    const quint32 third = presenter->incomingNotificationId();
    EXPECT_TRUE(recorder->open().contains(third));
    call.setState(7);
    EXPECT_FALSE(recorder->open().contains(third));
}

TEST_F(CallScreensTest, TheBarComesTwoSecondsIntoACallAndBringsItsScreenBack) {
    // A call over within 2 s never shows the bar.
    call.setState(1);
    clock.clock.advance(1000);
    call.pass({8, 0});
    clock.clock.advance(2000);
    for (VOIPBarViewController* b : bars)
        EXPECT_FALSE(b->isBarShown());

    call.setState(1);
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    clock.clock.advance(VOIPBarViewController::kShowDelayMs);
    for (VOIPBarViewController* b : bars)
        EXPECT_TRUE(b->isBarShown());
    call.pass({2, 3, 6});
    screen()->backButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return modalCount() == 0 && bar->topInset() == VOIPBarViewController::kHeight; }));
    EXPECT_TRUE(bar->callView()->isVisible());
    // The tab's bar and screens lie below it.
    EXPECT_EQ(bar->callView()->geometry(), QRect(0, 0, bar->width(), VOIPBarViewController::kHeight));
    EXPECT_EQ(bar->navigationBar()->y(), VOIPBarViewController::kHeight);
    EXPECT_GE(bar->top()->mapTo(bar, QPoint()).y(), VOIPBarViewController::kHeight);
    // Every tab shows its own.
    tabs->setSelectedIndex(1);
    VOIPBarViewController* second = bars[1];
    ASSERT_TRUE(waitUntil([&] { return second->topInset() == VOIPBarViewController::kHeight; }));
    EXPECT_TRUE(second->callView()->isVisible());
    EXPECT_NE(second->callView(), bar->callView());
    ASSERT_TRUE(waitUntil([&] { return second->callView()->isBlinking(); }));
    // It takes the tab's new width and keeps its height.
    window->resize(500, 640);
    ASSERT_TRUE(
        waitUntil([&] { return second->callView()->width() == second->width() && second->width() == 500; }));
    EXPECT_EQ(second->callView()->height(), VOIPBarViewController::kHeight);
    window->resize(360, 640);

    // By keyboard: Space on the focused bar.
    second->callView()->setFocus();
    QTest::keyClick(second->callView(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
    EXPECT_FALSE(second->callView()->isBlinking());
    EXPECT_TRUE(second->isBarShown());

    call.setState(8);
    for (VOIPBarViewController* b : bars)
        EXPECT_FALSE(b->isBarShown());
    ASSERT_TRUE(waitUntil([&] { return second->topInset() == 0 && !second->callView()->isVisible(); }));
    EXPECT_EQ(second->navigationBar()->y(), 0);
    call.setState(0); // a second end state leaves the hidden bar alone
    EXPECT_FALSE(bar->isBarShown());

    // The navigation bar is hidden or shown only when that changes it.
    bar->setNavigationBarHidden(true, true);
    EXPECT_TRUE(bar->isBarHidden());
    bar->setNavigationBarHidden(true, false);
    EXPECT_TRUE(bar->isBarHidden());
    bar->setNavigationBarHidden(false, true);
    EXPECT_FALSE(bar->isBarHidden());
}

} // namespace

// The window goes dark while something is near the sensor during a call, from the first screen to the
// end of the call, also when the call ends with its screen away behind the bar.
TEST_F(CallScreensTest, TheSensorIsWatchedFromTheCallScreenUntilTheCallEnds) {
    struct Case {
        const char* name;
        std::initializer_list<int> during, ending;
        bool goBack; // the screen is left for the bar once media flows
    };
    const Case cases[] = {
        {"declined while waiting", {1, 2}, {7, 0}, false},
        {"hung up here", {4, 3, 6}, {8, 0}, false},
        {"hung up by the peer behind the bar", {1, 2, 3, 6}, {7, 0}, true},
        {"no answer from the server", {1}, {0}, false},
    };
    auto& monitor = platform::services::ProximityMonitor::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tivra::test::FakeProximitySensor* sensor = tivra::test::installFakeProximitySensor();
        call.pass(c.during);
        ASSERT_TRUE(waitUntil([&] { return screenShown(); }));
        if (c.goBack) {
            screen()->backButton()->click();
            ASSERT_TRUE(waitUntil([&] { return modalCount() == 0; }));
        }
        ASSERT_TRUE(monitor.isEnabled());
        EXPECT_EQ(sensor->claims, 1);
        auto* cover = window->findChild<platform::ui::ProximityCover*>();
        ASSERT_NE(cover, nullptr);
        sensor->read(true);
        EXPECT_TRUE(cover->isVisible());
        EXPECT_EQ(window->childAt(180, 320), cover);

        call.pass(c.ending);
        EXPECT_FALSE(monitor.isEnabled());
        EXPECT_FALSE(cover->isVisible());
        EXPECT_EQ(sensor->releases, 1);
        clock.clock.advance(CallViewController::kCloseDelayMs);
        ASSERT_TRUE(waitUntil([&] { return modalCount() == 0; }));
    }
}

// The same texts give the same picture in every call; texts that name no platform give none.
TEST(CallScreenTest, PlatformPictureFollowsWhatThePeerSays) {
    const std::pair<const char*, const char*> cases[] = {
        {"voip ios release version:1.6.1.19", "useragent.ios"},
        {"Agent 5.2 (Android 4.1) voip android release version:1.6", "useragent.android"},
        {"Windows Phone 7.5", "useragent.wp7"},
        {"Agent for Windows 6.0", "useragent.win"},
        {"Mac OS X client", "useragent.mac"},
        {"j2me 3.1", "useragent.j2me"},
        {"web agent", "useragent.web"},
        {"Tivra (Linux) Qt 6.4", "useragent.qt"},
        {"", ""},
        {"voip release version:1.6.1.19", ""},
        {"Darwinian twins", ""}, // "win" only inside a word
    };
    for (const auto& [text, picture] : cases) {
        EXPECT_EQ(CallViewController::userAgent(QLatin1String(text)), QLatin1String(picture)) << text;
    }
}
