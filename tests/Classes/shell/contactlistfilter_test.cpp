// The contact-list filter sheet: each switch stored and announced at once, the sheet closing by its
// button or Esc, and the filter event with the final states only when something changed.
#include "Classes/shell/screens/contactlistfilter.h"

#include "Classes/services/analytics/eventlog.h"
#include "Classes/shell/screens/preferences.h"
#include "Classes/shell/screens/walkthrough.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace shell;
using namespace services;

namespace {

// Runs the filter sheet in a shown window and watches it from two sides: an observer counts the
// change notifications, and a sink collects the logged events. A test presents the sheet, works
// its switches or resizes the window, then closes the sheet and waits for its deletion before it
// reads the events. Each test starts with fresh user defaults, so a switch shows only what that
// test has stored.
class FilterSheet : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // The sink holds a pointer to this fixture, so TearDown has to replace it before the
        // fixture is destroyed.
        EventLog::setSink([this](const QString& type, const QString& sub, const QVariantMap& info) {
            events_.append({type + u'/' + sub, info});
        });
        platform::NotificationCenter::instance().observe(
            kContactListFilterChangedNotification, &context_,
            [this](const platform::Notification&) { ++changes_; });
        window_ = std::make_unique<platform::ui::Window>();
        window_->setRootScreen(new platform::ui::Screen);
        window_->show();
    }
    void TearDown() override {
        // The window goes first, while the sink and the data folder are still in place for
        // whatever its screens do as they are destroyed.
        window_.reset();
        EventLog::setSink({});
        DataFolderTest::TearDown();
    }
    // A deleteLater() waits for the event loop, so the pending deletions are delivered here by
    // hand. The QPointer turns null once the sheet is really gone.
    bool closed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sheet_.isNull();
    }

    QObject context_;
    int changes_ = 0;
    QList<std::pair<QString, QVariantMap>> events_;
    std::unique_ptr<platform::ui::Window> window_;
    QPointer<ContactListFilterViewController> sheet_;
};

TEST_F(FilterSheet, SwitchesTakeEffectAtOnceAndTheFinalStatesAreLoggedOnClosing) {
    sheet_ = ContactListFilterViewController::presentModalWithUrlString(window_.get());
    ASSERT_NE(sheet_, nullptr);
    EXPECT_EQ(sheet_->geometry().top(), 0);
    EXPECT_EQ(sheet_->tableSize().height(), 3 * ContactListFilterViewController::kRowHeight + 30);
    sheet_->onlineCell()->switcher()->click();
    // Checked with no wait in between: the notification must arrive within the click itself.
    EXPECT_EQ(changes_, 1);
    EXPECT_TRUE(platform::UserDefaults::standard().boolean(kPrefOnlineOnlyKey));
    // Back to where it was still counts as a change.
    sheet_->groupsCell()->switcher()->click();
    sheet_->groupsCell()->switcher()->click();
    EXPECT_EQ(changes_, 3);
    EXPECT_TRUE(events_.isEmpty());

    QTest::mouseClick(sheet_->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return closed(); }));
    ASSERT_EQ(events_.size(), 1);
    EXPECT_EQ(events_[0].first, QStringLiteral("ContactList/Filters"));
    // The whole map is compared, so an extra key would fail too. Online was clicked once and ends
    // On; groups was clicked twice and ends Off.
    EXPECT_EQ(events_[0].second, (QVariantMap{{QStringLiteral("OnlineState"), QStringLiteral("On")},
                                              {QStringLiteral("GroupsState"), QStringLiteral("Off")},
                                              {QStringLiteral("CompactModeState"), QStringLiteral("Off")}}));
    EXPECT_EQ(window_->findChild<QWidget*>(QStringLiteral("filterOverlay")), nullptr);
}

// On a window wider than the screens' column the sheet covers the column, where the list is.
TEST_F(FilterSheet, TheSheetAndItsSwitchesFollowTheWindowsColumn) {
    sheet_ = ContactListFilterViewController::presentModalWithUrlString(window_.get());
    ASSERT_NE(sheet_, nullptr);
    for (const QSize size : {QSize(320, 480), QSize(900, 600), QSize(1200, 800)}) {
        window_->resize(size);
        const QRect column = window_->contentRect();
        // The position is mapped to the window, the coordinates contentRect() is compared in, and
        // awaited because the layout may follow the resize later.
        ASSERT_TRUE(tivra::test::waitUntil([&] {
            const QRect at(sheet_->mapTo(window_.get(), QPoint()), sheet_->size());
            return at.x() == column.x() && at.width() == column.width();
        })) << size.width();
        const QWidget* knob = sheet_->compactnessCell()->switcher();
        EXPECT_LE(knob->mapTo(sheet_.data(), QPoint(knob->width(), 0)).x(), sheet_->width()) << size.width();
        // One pixel of tolerance for integer rounding: a button 40 wide at x 140 has its centre at
        // 159, while half of a 320 sheet is 160.
        EXPECT_NEAR(sheet_->closeButton()->geometry().center().x(), sheet_->width() / 2, 1) << size.width();
    }
}

TEST_F(FilterSheet, EscClosesAnUntouchedSheetWithoutAnEventAndTheNextShowsStoredValues) {
    sheet_ = ContactListFilterViewController::presentModalWithUrlString(window_.get());
    EXPECT_TRUE(window_->handleEscape());
    ASSERT_TRUE(tivra::test::waitUntil([&] { return closed(); }));
    EXPECT_TRUE(events_.isEmpty());

    // Written while no sheet exists, so the next one can know it only by reading the defaults as
    // it opens.
    platform::UserDefaults::standard().setValue(kPrefCompactModeKey, true); // as from the settings screen
    sheet_ = ContactListFilterViewController::presentModalWithUrlString(window_.get());
    EXPECT_TRUE(sheet_->compactnessCell()->switcher()->isOn());
    EXPECT_FALSE(sheet_->onlineCell()->switcher()->isOn());
}

} // namespace
