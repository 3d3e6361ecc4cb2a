// The option-list kit: sections and items without titles skipped without shifting the rest, the
// checked option found regardless of case, actions only for a newly checked option, and the location
// options reported on the tap and on leaving.
#include "Classes/shell/screens/optionlists.h"

#include "Classes/uikit/cells/cells.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QLabel>

using namespace shell;
using platform::ui::CellAccessory;

namespace {

// Tests in this suite build a GenericPreferences from a tree of GenericNode and call its table
// methods directly, without a window. Each action writes to a list owned by the test, so what a
// tap did is read from that list, and where the check mark stands from the cells.
class OptionLists : public shell::test::DataFolderTest {};

// The location options, opened with a choice that is not among them, on top of a stack.
class LocationOptions : public shell::test::DataFolderTest {
protected:
    // The options, the unmatched choice and the callback are set before the push, so they are in
    // place when the screen first appears. The wait at the end means a test starts from a screen
    // that has appeared, which matters because leaving it is one of the things tested.
    void SetUp() override {
        DataFolderTest::SetUp();
        options_ = new LocationOptionController;
        options_->validOptions = {QStringLiteral("Everyone"), QStringLiteral("Friends")};
        options_->setShareOption(QStringLiteral("Nobody at all"));
        // Every report is appended, repeats included, so the tests can check how often the screen
        // reports as well as what.
        options_->onSelection = [this](const QString& o) { reported_.append(o); };
        // A plain screen lies under the options so that they can be popped. The tests take
        // stack_->top() == root_ as the sign that the options were left.
        root_ = new platform::ui::Screen;
        stack_ = new platform::ui::NavigationStack(root_);
        window_.setRootScreen(stack_);
        window_.show();
        stack_->push(options_, false);
        ASSERT_TRUE(tivra::test::waitUntil([&] { return options_->isAppeared(); }));
    }

    platform::ui::Window window_;
    LocationOptionController* options_ = nullptr;
    platform::ui::Screen* root_ = nullptr;
    platform::ui::NavigationStack* stack_ = nullptr;
    QStringList reported_;
};

// Builds a titled item whose action appends "title/key" to the given list, so running the one
// titled alpha adds "alpha/k". The list is held by pointer and has to outlive every node that may
// still run the action.
GenericNode item(const QString& title, QStringList* performed) {
    GenericNode n;
    n.title = title;
    n.action = std::make_shared<GenericSelectActionWithKey>(
        QStringLiteral("test"),
        [performed](const QVariant& v, const QVariant& k) {
            performed->append(v.toString() + u'/' + k.toString());
        },
        title, QStringLiteral("k"));
    return n;
}

// Table positions and node positions differ here on purpose. The empty section gets no table
// section, and the untitled nodes get no rows, so each tap has to be mapped back to the right
// node.
TEST_F(OptionLists, SkippedSectionsAndUntitledItemsKeepEachRowOnItsOwnItem) {
    QStringList performed;
    GenericNode empty;
    empty.title = QStringLiteral("Empty");
    empty.items = QList<GenericNode>{};
    GenericNode first;
    first.title = QStringLiteral("First");
    first.header = QStringLiteral("Header one");
    // Written in capitals while the item is "beta", so the check mark is found only if case is
    // ignored.
    first.selectedItemName = QStringLiteral("BETA");
    // The untitled node at index 1 has no row, so "beta", at index 2, is expected at row 1.
    first.items = QList<GenericNode>{item(QStringLiteral("alpha"), &performed), GenericNode{},
                                     item(QStringLiteral("beta"), &performed)};
    GenericNode second;
    second.title = QStringLiteral("Second");
    // The untitled node comes first here, so "gamma" is at index 1 but row 0. Using the row as a
    // plain index would hit the node without an action.
    second.items = QList<GenericNode>{GenericNode{}, item(QStringLiteral("gamma"), &performed)};
    GenericNode root;
    root.title = QStringLiteral("Options");
    root.sections = QList<GenericNode>{empty, first, second};

    bool completed = false;
    auto* screen = new GenericPreferences(root, [&](GenericPreferences*) { completed = true; });
    screen->loadViewIfNeeded();
    platform::ui::TableView& table = *screen->tableView();
    // Three sections go in and two come out, so table section 0 is First and table section 1 is
    // Second.
    ASSERT_EQ(screen->numberOfSections(table), 2);
    EXPECT_EQ(screen->titleForHeader(table, 0), QStringLiteral("Header one"));
    // Second has no header of its own, so its title stands in for it.
    EXPECT_EQ(screen->titleForHeader(table, 1), QStringLiteral("Second"));
    ASSERT_EQ(screen->numberOfRows(table, 0), 2);
    EXPECT_EQ(screen->cellForRow(table, {0, 1})->accessory(), CellAccessory::Checkmark);

    screen->didSelectRow(table, {0, 1}); // already checked: nothing to do
    EXPECT_TRUE(performed.isEmpty());
    screen->didSelectRow(table, {0, 0});
    // Table section 1, row 0 has to reach "gamma", the third section's second node.
    screen->didSelectRow(table, {1, 0});
    EXPECT_EQ(performed, (QStringList{QStringLiteral("alpha/k"), QStringLiteral("gamma/k")}));
    // The tap on alpha moved the check mark within its section, from row 1 to row 0.
    EXPECT_EQ(screen->cellForRow(table, {0, 0})->accessory(), CellAccessory::Checkmark);
    EXPECT_EQ(screen->cellForRow(table, {0, 1})->accessory(), CellAccessory::None);
    // The screen was never put on a stack or in a window, so the test deletes it. The completion
    // callback must have run by the time the delete returns, and it writes to a local variable, so
    // the delete has to come before the test ends.
    delete screen;
    EXPECT_TRUE(completed);
}

// The root has items but no sections. "plain" has a title and an action but no items of its own,
// so it makes no section and the table stays empty.
TEST_F(OptionLists, RootItemsStandForSectionsOnlyWithItemsOfTheirOwn) {
    QStringList performed;
    GenericNode root;
    root.items = QList<GenericNode>{item(QStringLiteral("plain"), &performed)};
    GenericPreferences screen(root);
    screen.loadViewIfNeeded();
    EXPECT_EQ(screen.numberOfSections(*screen.tableView()), 0);
}

TEST_F(LocationOptions, AreReportedOnTapAndOnLeaving) {
    // The choice made in SetUp is not in validOptions, so it counts as no selection and checks no
    // row.
    EXPECT_FALSE(options_->selectedOption().has_value());
    EXPECT_EQ(options_->cellForRow(*options_->tableView(), {0, 0})->accessory(), CellAccessory::None);
    EXPECT_NE(options_->rightItem(), nullptr);
    // Each option is a name cell as wide as the row but its check mark; an option the strings lack
    // reads "Location".
    auto* cell = qobject_cast<uikit::UICell*>(options_->cellForRow(*options_->tableView(), {0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->labelWidth, options_->tableView()->width() - 45);
    EXPECT_FALSE(cell->nameLabel()->text().isEmpty());

    options_->didSelectRow(*options_->tableView(), {0, 1});
    ASSERT_TRUE(tivra::test::waitUntil([&] { return stack_->top() == root_; }));
    // One tap gives two equal reports, the first for the tap itself and the second when the screen
    // leaves the stack. A receiver has to cope with the repeat.
    EXPECT_EQ(reported_, (QStringList{QStringLiteral("Friends"), QStringLiteral("Friends")}));
}

// Without a tap there is still no valid selection when the screen leaves. The report then falls
// back to the first of validOptions, "Everyone", and is made once.
TEST_F(LocationOptions, AnUnknownChoiceReportsTheFirstOnLeaving) {
    stack_->pop(false);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return stack_->top() == root_; }));
    EXPECT_EQ(reported_, QStringList{QStringLiteral("Everyone")});
}

} // namespace
