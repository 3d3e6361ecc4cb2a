// The calls tab over a real call log: rows, counts and marks, the badge of missed calls, clearing with
// the confirmation, calling back from a row, and the times of recent calls that move on.
#include "Classes/calls/calllogmanager.h"
#include "Classes/calls/screens/calllogviewcontroller.h"
#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/store/messagedatabase.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using calls::CallLogViewController;

const QString kAccount = QStringLiteral("alice@example.test|mmp");
const QString kBob = QStringLiteral("bob@example.test");
const QString kCarol = QStringLiteral("carol@example.test");

class CallLogScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::Artwork::install();
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        ASSERT_EQ(store->open(), StoreStatus::Ok);
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("preferences.dat")));
        log = std::make_unique<CallLogManager>(store, *defaults,
                                               [](const QString&, const QString&) { return QString(); });
        addBuddy(kBob, QStringLiteral("Боб Петров"));
        CallLogViewController::setBuddyLookup([this](const QString& pid) { return buddies.value(pid); });
        CallLogViewController::setCallHandler([this](const std::shared_ptr<Buddy>& buddy) {
            called << buddy->pid();
            return true;
        });
    }
    void TearDown() override {
        window.reset();
        CallLogViewController::setBuddyLookup({});
        CallLogViewController::setCallHandler({});
    }
    void addBuddy(const QString& uid, const QString& name) {
        const QString pid = kAccount + QLatin1Char('|') + uid;
        auto buddy = std::make_shared<Buddy>(uid, IMContactHandle{});
        buddy->updateInfo({{QStringLiteral("pid"), pid}, {QStringLiteral("friendly"), name}});
        buddies.insert(pid, buddy);
    }
    // The tab bar with the calls tab third, as in the app, on the contacts tab at first.
    void show(QSize size = {360, 640}) {
        window = std::make_unique<platform::ui::Window>();
        tabs = new platform::ui::TabContainer;
        tabs->addTab(new platform::ui::Screen, QStringLiteral("contacts"), QIcon());
        tabs->addTab(new platform::ui::Screen, QStringLiteral("chats"), QIcon());
        screen = new CallLogViewController(*log);
        tabs->addTab(new platform::ui::NavigationStack(screen), QStringLiteral("calls"), QIcon());
        window->setRootScreen(tabs);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void openCalls() {
        tabs->setSelectedIndex(2);
        ASSERT_TRUE(tivra::test::waitUntil([&] { return screen->isAppeared() && screen->table(); }));
    }
    KVContactCell* cellAt(int row) const {
        return qobject_cast<KVContactCell*>(screen->table()->cellForRow({0, row}));
    }
    QDateTime minutesAgo(int minutes) const { return clock.clock.now().addSecs(-60 * minutes); }

    platform::FakeClockScope clock;
    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<CallLogManager> log;
    QHash<QString, std::shared_ptr<Buddy>> buddies;
    QStringList called;
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::TabContainer* tabs = nullptr;
    CallLogViewController* screen = nullptr;
};

TEST_F(CallLogScreenTest, RowsShowNamesCountsTimesAndMarks) {
    log->addCallEventFrom(kAccount, kBob, minutesAgo(30), 0, true, true);
    log->addCallEventFrom(kAccount, kBob, minutesAgo(10), 0, true, true);
    log->addCallEventFrom(kAccount, kCarol, minutesAgo(5), 61, false, false);
    show();
    openCalls();

    ASSERT_EQ(screen->table()->numberOfRows(0), 2);
    KVContactCell* carol = cellAt(0);
    KVContactCell* bob = cellAt(1);
    ASSERT_TRUE(carol && bob);
    // A peer outside the contact list keeps her address; one call shows no count.
    EXPECT_EQ(carol->boldLabel()->text(), kCarol);
    EXPECT_TRUE(carol->bracketsLabel()->text().isEmpty());
    EXPECT_EQ(carol->additionalLabel()->text(), QStringLiteral("5 минут назад"));
    EXPECT_EQ(bob->boldLabel()->text() + bob->regularLabel()->text(), QStringLiteral("Боб Петров"));
    EXPECT_EQ(bob->bracketsLabel()->text(), QStringLiteral("(2)"));
    EXPECT_EQ(bob->additionalLabel()->text(), QStringLiteral("10 минут назад"));
    EXPECT_EQ(bob->boldLabel()->textFormat(), Qt::PlainText);
    // The marks differ by kind, and every one is drawn.
    const QImage missed = bob->rightOuterMarker()->shownImage();
    const QImage outgoing = carol->rightOuterMarker()->shownImage();
    EXPECT_FALSE(missed.isNull());
    EXPECT_FALSE(outgoing.isNull());
    EXPECT_NE(missed, outgoing);
    EXPECT_NE(bob->boldLabel()->palette().color(QPalette::WindowText),
              carol->boldLabel()->palette().color(QPalette::WindowText));
    EXPECT_EQ(screen->leftItem(), screen->trashItem());

    // Recent times move on by themselves.
    clock.clock.advance(CallLogViewController::kRefreshMs);
    clock.clock.advance(CallLogViewController::kRefreshMs);
    EXPECT_EQ(cellAt(0)->additionalLabel()->text(), QStringLiteral("6 минут назад"));
}

TEST_F(CallLogScreenTest, MissedCallsBadgeTheTabUntilTheLogIsLookedAt) {
    show();
    log->addCallEventFrom(kAccount, kBob, minutesAgo(2), 0, true, true);
    log->addCallEventFrom(kAccount, kBob, minutesAgo(1), 0, true, true);
    log->addCallEventFrom(kAccount, kCarol, minutesAgo(1), 20, true, false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return tabs->badge(2) == QStringLiteral("2"); }));

    openCalls();
    EXPECT_TRUE(tabs->badge(2).isEmpty());
    EXPECT_EQ(log->lostCount(), 0);
    // A call missed while the log is on screen leaves no badge, and its row comes in.
    log->addCallEventFrom(kAccount, kCarol, minutesAgo(0), 0, true, true);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return screen->table()->numberOfRows(0) == 3; }));
    EXPECT_TRUE(tabs->badge(2).isEmpty());

    // Once the user has gone to another tab, a missed call badges the tab again.
    tabs->setSelectedIndex(0);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !screen->isAppeared(); }));
    log->addCallEventFrom(kAccount, kBob, minutesAgo(0), 0, true, true);
    EXPECT_TRUE(tivra::test::waitUntil([&] { return tabs->badge(2) == QStringLiteral("1"); }));

    // The count survives a restart of the screens and shows at once.
    window.reset();
    show();
    EXPECT_TRUE(tivra::test::waitUntil([&] { return tabs->badge(2) == QStringLiteral("1"); }));
}

TEST_F(CallLogScreenTest, TheTrashAsksThenClearsEveryAccountsRows) {
    log->addCallEventFrom(kAccount, kBob, minutesAgo(30), 0, true, false);
    log->addCallEventFrom(QStringLiteral("bob|vav"), kCarol, minutesAgo(20), 0, false, false);
    show();
    openCalls();
    ASSERT_EQ(screen->table()->numberOfRows(0), 2);

    // Cancel keeps the log.
    screen->doClear();
    ASSERT_TRUE(screen->clearSheet() && screen->clearSheet()->sheet());
    platform::ui::ActionSheet* sheet = screen->clearSheet()->sheet();
    EXPECT_EQ(sheet->title(), QStringLiteral("Очистить историю звонков?"));
    QTest::mouseClick(sheet->button(sheet->cancelButtonIndex()), Qt::LeftButton);
    ASSERT_TRUE(
        tivra::test::waitUntil([&] { return !screen->clearSheet() || !screen->clearSheet()->isShown(); }));
    EXPECT_EQ(log->entries().size(), 2);

    screen->doClear();
    ASSERT_TRUE(screen->clearSheet());
    sheet = screen->clearSheet()->sheet();
    EXPECT_EQ(sheet->buttonTitle(0), QStringLiteral("Очистить"));
    QTest::mouseClick(sheet->button(0), Qt::LeftButton);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return screen->table()->numberOfRows(0) == 0; }));
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_TRUE(screen->table()->isShowingPlaceholder());
    EXPECT_EQ(screen->leftItem(), nullptr);
}

TEST_F(CallLogScreenTest, ARowCallsItsPeerBackAndAStrangerDoesNothing) {
    log->addCallEventFrom(kAccount, kCarol, minutesAgo(3), 0, true, true);
    log->addCallEventFrom(kAccount, kBob, minutesAgo(2), 0, false, false);
    show();
    openCalls();
    // By keyboard: Down selects the first row, Return activates it.
    screen->table()->setFocus();
    QTest::keyClick(screen->table(), Qt::Key_Down);
    QTest::keyClick(screen->table(), Qt::Key_Return);
    EXPECT_EQ(called, QStringList{kAccount + QStringLiteral("|") + kBob});
    // Carol left the contact list: nothing to call.
    QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, {},
                      screen->table()->rectForRow({0, 1}).center() -
                          QPoint(0, screen->table()->contentOffset().y()));
    EXPECT_EQ(called.size(), 1);
}

// Qt shows a screen's children from a copy of their list, so nothing may free one of them until that
// walk is over. The tab opened over recent calls used to: laying out its rows as the table showed asked
// anew for the timer that moves their times on, and the screen's old timer went under the walk.
TEST_F(CallLogScreenTest, OpensOverRecentCallsWithoutFreeingAChildWhileQtShowsIt) {
    platform::Clock::setInstance(nullptr); // real timers: the fake clock has none
    const QDateTime now = QDateTime::currentDateTimeUtc();
    log->addCallEventFrom(kAccount, kBob, now.addSecs(-120), 0, true, true);
    log->addCallEventFrom(kAccount, kCarol, now.addSecs(-60), 0, true, false);
    show();
    screen->loadViewIfNeeded();
    QList<QPointer<QObject>> walked;
    for (QObject* child : screen->children())
        walked << child;
    struct ShowWatch : QObject {
        QList<QPointer<QObject>>* walked = nullptr;
        int shows = 0;
        int freed = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) {
                ++shows; // Qt sends it once the children are shown
                freed = int(std::count(walked->begin(), walked->end(), nullptr));
            }
            return false;
        }
    } watch;
    watch.walked = &walked;
    screen->installEventFilter(&watch);
    openCalls();
    screen->removeEventFilter(&watch);
    EXPECT_EQ(watch.shows, 1);
    EXPECT_EQ(watch.freed, 0);
    ASSERT_EQ(screen->table()->numberOfRows(0), 2);
    EXPECT_EQ(cellAt(0)->additionalLabel()->text(), QStringLiteral("1 минуту назад"));
    window.reset();
    platform::Clock::setInstance(&clock.clock);
}

} // namespace
