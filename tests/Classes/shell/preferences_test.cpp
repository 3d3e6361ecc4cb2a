// The settings screens against a private defaults file: what a fresh install shows, switches stored at
// once, the push switch as the one that is announced, the choice screen's checkmark and notification,
// and the sounds screen's section that follows the master switch.
#include "Classes/shell/screens/preferences.h"

#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace shell;
using namespace services;
using platform::ui::CellAccessory;
using platform::ui::IndexPath;

namespace {

// Gives each test the registered defaults and a log, posted_, of the three change notifications. A
// test shows a screen through show(), works its switches or rows, then compares the log and the
// stored values.
class Preferences : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        registerPreferenceDefaults();
        // Just these three names are logged, so an empty posted_ means that none of them was
        // posted, not that nothing was. A test for another notification has to add its name here.
        for (const QString& name : {kPushKeyChangedNotification, kAutoacceptFileChangedNotification,
                                    kPreferenceChangedNotification}) {
            platform::NotificationCenter::instance().observe(
                name, &context_, [this](const platform::Notification& n) { posted_.append(n.name); });
        }
    }
    // The window goes first, so the screens in it are taken down while what the base class set up
    // is still there.
    void TearDown() override {
        window_.reset();
        DataFolderTest::TearDown();
    }
    // Puts the screen at the root of a new stack in a new window, waits until it has appeared, and
    // hands the same pointer back. The wait uses EXPECT because gtest's ASSERT macros work only in
    // functions that return void.
    template <typename S>
    S* show(S* screen) {
        window_ = std::make_unique<platform::ui::Window>();
        stack_ = new platform::ui::NavigationStack(screen);
        window_->setRootScreen(stack_);
        window_->show();
        EXPECT_TRUE(tivra::test::waitUntil([&] { return screen->isAppeared(); }));
        return screen;
    }
    // Drops the shared defaults object before asking, so a value that was only held in that object
    // would not be found. Later reads go to the new object, so the calls to standard() that follow
    // also show what was stored. A reference taken before this call must not be used after it.
    static bool storedOnDisk(const QString& key) {
        platform::UserDefaults::resetStandard();
        return platform::UserDefaults::standard().contains(key);
    }

    QObject context_;
    QStringList posted_;
    std::unique_ptr<platform::ui::Window> window_;
    platform::ui::NavigationStack* stack_ = nullptr;
};

TEST_F(Preferences, AFreshInstallShowsTheRegisteredValues) {
    auto* prefs = show(new PreferencesViewController);
    // Ties each row to its key and registered value. Row {1, 3} is left out because it opens a
    // choice instead of carrying a switch, and it is checked on its own below. A row added or
    // moved on the screen has to be followed here.
    const struct {
        IndexPath index;
        QString key;
        bool on;
    } switches[] = {
        {{0, 0}, kPrefOnlineOnlyKey, false},  {{0, 1}, kPrefShowGroupsKey, false},
        {{0, 2}, kPrefCompactModeKey, false}, {{1, 0}, kPrefEnterToSendKey, false},
        {{1, 1}, kPrefTypingKey, true},       {{1, 2}, kPrefBackgroundUserpicKey, true},
        {{2, 0}, kPrefPushKey, true},         {{2, 1}, kPrefNotifyAboutMicroblogsKey, true},
        {{2, 3}, kPrefVibroKey, true},
    };
    for (const auto& s : switches) {
        // The row is brought into view before its cell is asked for. The null check then stops the
        // test with the name of the key, where a null cell would crash it.
        prefs->tableView()->scrollToRow(s.index, platform::ui::ScrollPosition::Middle);
        platform::ui::TableCell* cell = prefs->tableView()->cellForRow(s.index);
        ASSERT_NE(cell, nullptr) << s.key.toStdString();
        auto* sw = qobject_cast<uikit::KVSwitcher*>(cell->accessoryWidget());
        ASSERT_NE(sw, nullptr) << s.key.toStdString();
        EXPECT_EQ(sw->isOn(), s.on) << s.key.toStdString();
    }
    // The file choice is registered as true, which reads as option 1.
    EXPECT_EQ(platform::UserDefaults::standard().integer(kPrefAutoacceptFileKey), 1);
    prefs->tableView()->scrollToRow({1, 3}, platform::ui::ScrollPosition::Middle);
    platform::ui::TableCell* file = prefs->tableView()->cellForRow({1, 3});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->detailTextLabel()->text(), QStringLiteral("Только по Wi-Fi"));
    EXPECT_EQ(file->accessory(), CellAccessory::DisclosureIndicator);
}

// Resizes and reloads make the table lay out its cells again, and a switch could be lost or end up
// on another cell on the way. The sizes go from wide to narrow and back to the first one, so both
// directions are covered.
TEST_F(Preferences, EverySwitchStaysOnItsRowThroughResizesAndReloads) {
    auto* prefs = show(new PreferencesViewController);
    const IndexPath rows[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 3}};
    for (const QSize size : {QSize(900, 600), QSize(360, 640), QSize(320, 480), QSize(900, 600)}) {
        window_->resize(size);
        prefs->tableView()->reloadData();
        // Objects given to deleteLater() are destroyed here and not at some later turn of the
        // event loop. A switch that was about to go with its old cell is therefore gone before the
        // rows are looked at. The same is done after each scroll, which can replace cells too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const IndexPath index : rows) {
            prefs->tableView()->scrollToRow(index, platform::ui::ScrollPosition::Middle);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            platform::ui::TableCell* cell = prefs->tableView()->cellForRow(index);
            ASSERT_NE(cell, nullptr) << index.section << "/" << index.row;
            const QWidget* sw = cell->accessoryWidget();
            ASSERT_NE(sw, nullptr) << index.section << "/" << index.row << " at " << size.width();
            // isVisibleTo asks whether the switch would show if its cell did, so a switch that was
            // hidden fails here even though it still exists.
            EXPECT_TRUE(sw->isVisibleTo(cell)) << index.section << "/" << index.row;
        }
    }
}

// Compact mode goes from off to on and typing from on to off, both without a notification. Push is
// clicked twice, on to off to on, so it posts twice and ends on its first value.
TEST_F(Preferences, SwitchesAreStoredAtOnceAndOnlyPushIsAnnounced) {
    auto* prefs = show(new PreferencesViewController);
    prefs->switcherForPrefKey(kPrefCompactModeKey)->click();
    prefs->switcherForPrefKey(kPrefTypingKey)->click();
    EXPECT_TRUE(posted_.isEmpty());
    prefs->switcherForPrefKey(kPrefPushKey)->click();
    prefs->switcherForPrefKey(kPrefPushKey)->click();
    EXPECT_EQ(posted_, QStringList(2, kPushKeyChangedNotification));
    // This call also renews the shared defaults, so the three reads below see the stored values
    // and not those left in memory by the clicks.
    EXPECT_TRUE(storedOnDisk(kPrefCompactModeKey));
    EXPECT_TRUE(platform::UserDefaults::standard().boolean(kPrefCompactModeKey));
    EXPECT_FALSE(platform::UserDefaults::standard().boolean(kPrefTypingKey));
    EXPECT_TRUE(platform::UserDefaults::standard().boolean(kPrefPushKey));
}

TEST_F(Preferences, TheChoiceScreenMovesItsCheckmarkAndTheSettingsShowItOnReturn) {
    auto* prefs = show(new PreferencesViewController);
    prefs->tableView()->scrollToRow({1, 3}, platform::ui::ScrollPosition::Middle);
    // Selecting the row pushes the choice screen, which is why it is then found on top of the
    // stack.
    prefs->didSelectRow(*prefs->tableView(), {1, 3});
    auto* choose = qobject_cast<PreferencesChooseViewController*>(stack_->top());
    ASSERT_NE(choose, nullptr);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return choose->isAppeared(); }));
    // Returns every checked row, so a missing check mark and a second one both fail the
    // comparison: {1} holds only if row 1 alone is checked. It captures choose by reference and so
    // follows the pointer when it is set to a new screen further down.
    const auto checks = [&] {
        QList<int> rows;
        for (int r = 0; r < 3; ++r) {
            platform::ui::TableCell* cell = choose->tableView()->cellForRow({0, r});
            if (cell && cell->accessory() == CellAccessory::Checkmark) {
                rows.append(r);
            }
        }
        return rows;
    };
    EXPECT_EQ(checks(), QList<int>{1});
    choose->didSelectRow(*choose->tableView(), {0, 2});
    // Choosing the checked row again still posts, so two choices of row 2 give two notifications.
    // PreferencesHelper::setBool differs here, since it posts only when the value changes.
    choose->didSelectRow(*choose->tableView(), {0, 2});
    EXPECT_EQ(checks(), QList<int>{2});
    EXPECT_EQ(posted_, QStringList(2, kAutoacceptFileChangedNotification));
    EXPECT_TRUE(storedOnDisk(kPrefAutoacceptFileKey));
    EXPECT_EQ(platform::UserDefaults::standard().integer(kPrefAutoacceptFileKey), 2);

    stack_->pop(false);
    // The settings show the new choice once they have appeared again. The stored value went from 1
    // to 2, so the text moves on from "Только по Wi-Fi".
    ASSERT_TRUE(tivra::test::waitUntil([&] { return prefs->isAppeared(); }));
    prefs->tableView()->scrollToRow({1, 3}, platform::ui::ScrollPosition::Middle);
    EXPECT_EQ(prefs->tableView()->cellForRow({1, 3})->detailTextLabel()->text(), QStringLiteral("Всегда"));

    // A value outside the options bears no checkmark.
    platform::UserDefaults::standard().setValue(kPrefAutoacceptFileKey, 5);
    choose = new PreferencesChooseViewController(QStringLiteral("_pref_autoaccept_file"),
                                                 kPrefAutoacceptFileKey, 3);
    stack_->push(choose, false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return choose->isAppeared(); }));
    EXPECT_TRUE(checks().isEmpty());
}

TEST_F(Preferences, TheSoundsSectionFollowsTheMasterSwitch) {
    // Switched off before the screen is built, so the screen starts with the master switch's
    // section alone and the click below has to add the other one.
    platform::UserDefaults::standard().setValue(kPrefSoundsKey, false);
    auto* sounds = show(new PreferencesSoundsViewController);
    EXPECT_EQ(sounds->numberOfSections(*sounds->tableView()), 1);
    sounds->mainSwitcher()->click();
    EXPECT_TRUE(platform::UserDefaults::standard().boolean(kPrefSoundsKey));
    ASSERT_EQ(sounds->numberOfSections(*sounds->tableView()), 2);
    // The registered values in row order: of the five switches only the one in row 3 starts off.
    const bool expected[] = {true, true, true, false, true};
    for (int r = 0; r < 5; ++r) {
        sounds->tableView()->scrollToRow({1, r}, platform::ui::ScrollPosition::Middle);
        platform::ui::TableCell* cell = sounds->tableView()->cellForRow({1, r});
        ASSERT_NE(cell, nullptr);
        auto* sw = qobject_cast<uikit::KVSwitcher*>(cell->accessoryWidget());
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->isOn(), expected[r]) << r;
    }
    // Hidden switches keep their values.
    sounds->switcherForPrefKey(kPrefSoundOutgoingKey)->click();
    sounds->mainSwitcher()->click();
    EXPECT_EQ(sounds->numberOfSections(*sounds->tableView()), 1);
    EXPECT_FALSE(platform::UserDefaults::standard().boolean(kPrefSoundOutgoingKey));
}

TEST_F(Preferences, TheHelperAnnouncesRealChangesOnly) {
    // A key made up of blanks reads as false.
    EXPECT_FALSE(PreferencesHelper::boolForKey(QStringLiteral("  ")));
    EXPECT_TRUE(PreferencesHelper::isPushNotificationOptionEnabled());
    // Push is registered as on, so setting it to true changes nothing and posts nothing. Setting
    // it to false posts kPreferenceChangedNotification, not the kPushKeyChangedNotification that
    // the switch on the settings screen posts.
    PreferencesHelper::setBool(true, kPrefPushKey);
    EXPECT_TRUE(posted_.isEmpty());
    PreferencesHelper::setBool(false, kPrefPushKey);
    EXPECT_EQ(posted_, QStringList{kPreferenceChangedNotification});
    EXPECT_FALSE(PreferencesHelper::isPushNotificationOptionEnabled());
}

} // namespace

namespace {

// Ctrl+Alt+Shift+G on the settings runs the hidden action the app set (the previous version's sample
// data), and nothing without one.
TEST_F(Preferences, TheHiddenShortcutRunsTheSampleDataAction) {
    auto* screen = show(new PreferencesViewController);
    // Keyboard focus belongs to the active window, so the window has to be active before
    // setFocus() can take effect and the key can find its way.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    screen->setFocus();
    // The key is sent to the widget that has the focus, or to the screen if none has. The shortcut
    // therefore has to work from there, and processEvents() handles whatever the key press has
    // queued before the count is read.
    const auto press = [&] {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen, Qt::Key_G,
                        Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
    };
    press(); // no action set: nothing happens
    int runs = 0;
    PreferencesViewController::setSampleDataAction([&] { ++runs; });
    press();
    EXPECT_EQ(runs, 1);
    // G with Control alone must not run the action, so the count stays at 1.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen, Qt::Key_G,
                    Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    // The action belongs to the class and not to one screen, and it refers to the local runs. It
    // has to be cleared before the test returns, or the shortcut in a later test would write to a
    // variable that no longer exists.
    PreferencesViewController::setSampleDataAction({});
}

} // namespace
