// The recycling table: rows in sight only, reuse, heights, sections, selection, editing and updates.
#include "platform/ui/animation.h"
#include "platform/ui/style.h"
#include "platform/ui/tableview.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace platform::ui {
// Placed in the type's own namespace because GoogleTest finds it by argument-dependent lookup. A
// failed comparison then prints "{0, 3}" instead of raw bytes.
void PrintTo(const IndexPath& p, std::ostream* os) {
    *os << "{" << p.section << ", " << p.row << "}";
}
} // namespace platform::ui

namespace {

// A model of sections of named rows; it counts the cells it made.
class Model : public TableDataSource, public TableDelegate {
public:
    QList<QStringList> sections;
    QStringList headers;
    // Goes up only when no reusable cell was available, so it measures how well reuse works.
    int made = 0;
    // Left empty by most tests; heightForRow then returns -1 and the rows get the default height.
    std::function<int(IndexPath)> height;
    QList<IndexPath> selected;
    QList<IndexPath> committed;

    int numberOfSections(TableView&) const override { return int(sections.size()); }
    int numberOfRows(TableView&, int s) const override { return int(sections[s].size()); }
    TableCell* cellForRow(TableView& table, IndexPath ip) override {
        TableCell* cell = table.dequeueReusableCell("row");
        if (!cell) {
            cell = new TableCell(CellStyle::Default, "row");
            ++made;
        }
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        return cell;
    }
    // value() returns an empty string beyond the end of the list, so tests without headers can
    // leave it empty.
    QString titleForHeader(TableView&, int s) const override { return headers.value(s); }
    void commitEditing(TableView& table, EditingStyle, IndexPath ip) override {
        committed.append(ip);
        // The model changes before the table is told. The table compares the announced change with
        // the model's new row count, so the order must not be turned round.
        sections[ip.section].removeAt(ip.row);
        table.deleteRows({ip});
    }
    int heightForRow(TableView&, IndexPath ip) override { return height ? height(ip) : -1; }
    void didSelectRow(TableView&, IndexPath ip) override { selected.append(ip); }
};

QStringList rows(int n, const QString& prefix = "row") {
    QStringList list;
    for (int i = 0; i < n; ++i) {
        list.append(QStringLiteral("%1 %2").arg(prefix).arg(i));
    }
    return list;
}

// A row out of sight has no cell and gives an empty string, so a wrong scroll position fails the
// comparison instead of crashing.
QString textOf(TableView& table, IndexPath ip) {
    TableCell* cell = table.cellForRow(ip);
    return cell ? cell->textLabel()->text() : QString();
}

// The table is declared after the model and so destroyed before it; the source and delegate
// pointers it holds stay valid to the end.
class TableTest : public ::testing::Test {
protected:
    InstantAnimations instant;
    Model model;
    TableView table;

    // The positions and counts in the tests are worked out from this size, 320 wide and 440 high.
    void SetUp() override { table.resize(320, 440); }
    // Not part of SetUp, so that a test can fill the model before the table first asks for its
    // rows.
    void show() {
        table.setDataSource(&model);
        table.setDelegate(&model);
        table.show();
    }
    void scrollTo(int y) { table.verticalScrollBar()->setValue(y); }
};

TEST_F(TableTest, TenThousandRowsKeepOnlyTheRowsInSightAndReuseThem) {
    model.sections = {rows(10000)};
    show();
    // The whole rows that fit, plus one, since a scrolled view can cut a row at either edge.
    const int perScreen = 440 / TableView::kDefaultRowHeight + 1;
    EXPECT_LE(table.visibleCells().size(), perScreen);
    EXPECT_EQ(table.contentHeight(), 10000 * TableView::kDefaultRowHeight);
    // 207 stops at steps that do not match the row height. Without reuse the number of cells made
    // would grow with the distance scrolled.
    for (int y = 0; y < 20000; y += 97) {
        scrollTo(y);
    }
    EXPECT_LE(model.made, perScreen + 2) << "cells leaving sight are reused";
    scrollTo(table.verticalScrollBar()->maximum());
    EXPECT_EQ(textOf(table, {0, 9999}), "row 9999");
    EXPECT_EQ(table.cellForRow({0, 0}), nullptr);
}

TEST_F(TableTest, RowsStandAtTheirHeightsAndPointsFindThem) {
    model.sections = {rows(5)};
    // The heights are 30, 40, 50, 60 and 70. Row 3 starts at 30 + 40 + 50 = 120 and ends before
    // 180, so y = 125 hits it. All rows end at 250, so y = 400 hits none.
    model.height = [](IndexPath ip) { return 30 + ip.row * 10; };
    show();
    EXPECT_EQ(table.rectForRow({0, 3}), QRect(0, 30 + 40 + 50, 320, 60));
    EXPECT_EQ(table.cellForRow({0, 3})->geometry(), QRect(0, 120, 320, 60));
    EXPECT_EQ(table.indexPathForRowAt(QPoint(5, 125)), (IndexPath{0, 3}));
    EXPECT_FALSE(table.indexPathForRowAt(QPoint(5, 400)).has_value()) << "below the last row";
}

TEST_F(TableTest, PlainHeadersStickToTheTopUntilTheNextSectionPushesThem) {
    model.sections = {rows(20, "a"), rows(20, "b")};
    model.headers = {"A", "B"};
    show();
    const int headerH = table.rectForHeader(0).height();
    ASSERT_GT(headerH, 0);
    scrollTo(300);
    EXPECT_EQ(table.headerView(0)->y(), 0) << "pinned while its section is in sight";
    // QRect's bottom is the last pixel inside, so one is added to get the first pixel after the
    // section.
    const int sectionEnd = table.rectForSection(0).bottom() + 1;
    // Only 10 pixels of the section remain in sight. The header has to end where the section ends,
    // so its top lies at 10 minus its own height, above the edge.
    scrollTo(sectionEnd - 10);
    EXPECT_EQ(table.headerView(0)->y(), 10 - headerH) << "pushed up by the next header";
}

TEST_F(TableTest, GroupedRowsAreInsetAndKnowTheirPlaceInTheGroup) {
    // A table of its own, because the style is given at construction and the fixture's table has
    // the default one.
    TableView grouped(TableStyle::Grouped);
    grouped.resize(320, 440);
    model.sections = {rows(1), rows(3)};
    grouped.setDataSource(&model);
    grouped.show();
    EXPECT_EQ(grouped.cellForRow({0, 0})->groupPosition(), TableCell::GroupPosition::Single);
    EXPECT_EQ(grouped.cellForRow({1, 0})->groupPosition(), TableCell::GroupPosition::Top);
    EXPECT_EQ(grouped.cellForRow({1, 1})->groupPosition(), TableCell::GroupPosition::Middle);
    EXPECT_EQ(grouped.cellForRow({1, 2})->groupPosition(), TableCell::GroupPosition::Bottom);
    // An inset of 10 on each side leaves 320 - 20 = 300 for the row.
    EXPECT_EQ(grouped.cellForRow({1, 1})->x(), 10);
    EXPECT_EQ(grouped.cellForRow({1, 1})->width(), 300);
}

TEST_F(TableTest, ReloadFromInsideALayoutCallbackWaitsForIt) {
    struct Reloading : Model {
        bool reloaded = false;
        void willDisplayCell(TableView& table, TableCell*, IndexPath ip) override {
            // The reload shows row 3 again and calls this once more. The flag keeps that from
            // adding rows and reloading without end.
            if (ip.row == 3 && !reloaded) {
                reloaded = true;
                sections[0].append("later");
                table.reloadData();
            }
        }
    } reloading;
    reloading.sections = {rows(8)};
    table.setDataSource(&reloading);
    table.setDelegate(&reloading);
    table.show();
    EXPECT_TRUE(reloading.reloaded);
    // The reload may run after show() has returned, so the new count of 8 + 1 rows is waited for.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return table.numberOfRows(0) == 9; }));
    EXPECT_EQ(textOf(table, {0, 3}), "row 3");
}

TEST_F(TableTest, FootersAndCustomHeadersTakeTheirPlaces) {
    struct Sections : Model {
        QString titleForFooter(TableView&, int s) const override { return s == 0 ? "Сноска под первым" : ""; }
        QWidget* viewForHeader(TableView&, int s) override {
            auto* w = new QLabel(QStringLiteral("свой %1").arg(s));
            return w;
        }
        int heightForHeader(TableView&, int) override { return 30; }
    } sections;
    sections.sections = {rows(2), rows(2)};
    TableView grouped(TableStyle::Grouped);
    grouped.resize(320, 440);
    grouped.setDataSource(&sections);
    grouped.setDelegate(&sections);
    grouped.show();
    const QRect footer = grouped.rectForFooter(0);
    EXPECT_GT(footer.height(), 10);
    // The parts must follow each other without a gap: last row of the section, its footer, then
    // the next section's header.
    EXPECT_EQ(footer.top(), grouped.rectForRow({0, 1}).bottom() + 1);
    EXPECT_EQ(grouped.rectForHeader(1).top(), footer.bottom() + 1);
    // The cast gives null if the table put up a view of its own kind instead of the label the
    // delegate made.
    auto* header = qobject_cast<QLabel*>(grouped.headerView(1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "свой 1");
    EXPECT_EQ(header->geometry(), grouped.rectForHeader(1));
}

TEST_F(TableTest, ClickSelectsAndKeysMoveAndActivate) {
    model.sections = {rows(3), rows(2)};
    show();
    // Cell geometry is relative to the viewport, so the click is sent there and not to the table.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.cellForRow({0, 1})->geometry().center());
    EXPECT_EQ(model.selected, (QList<IndexPath>{{0, 1}}));
    EXPECT_TRUE(table.cellForRow({0, 1})->isSelected());
    QLabel* title = table.cellForRow({0, 1})->textLabel();
    EXPECT_EQ(title->palette().color(title->foregroundRole()),
              Style::current().color(StyleColor::CellSelectedText))
        << "text turns light on the highlight, in the colour role the label draws with";

    // From row 1 of a section of three, the first Down reaches {0, 2} and the second {1, 0}.
    QTest::keyClick(&table, Qt::Key_Down);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.selectedRow(), (IndexPath{1, 0})) << "down crosses into the next section";
    EXPECT_FALSE(table.cellForRow({0, 1})->isSelected());
    QTest::keyClick(&table, Qt::Key_Return);
    // Looks at the last entry only, so the test does not depend on whether the arrow keys report
    // selections as well.
    EXPECT_EQ(model.selected.last(), (IndexPath{1, 0}));
}

TEST_F(TableTest, ADragIsNoTap) {
    model.sections = {rows(3)};
    show();
    const QPoint at = table.cellForRow({0, 0})->geometry().center();
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, at);
    // Press and release are 30 pixels apart vertically, too far for a tap, so the release must not
    // select.
    QTest::mouseMove(table.viewport(), at + QPoint(0, 30));
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, at + QPoint(0, 30));
    EXPECT_TRUE(model.selected.isEmpty());
}

TEST_F(TableTest, DeleteControlThenDeleteButtonCommitsAndTheRowGoes) {
    model.sections = {rows(4)};
    show();
    table.setEditing(true);
    TableCell* cell = table.cellForRow({0, 1});
    ASSERT_TRUE(cell->isEditing());
    // Both rectangles are in the cell's own coordinates, so the clicks go to the cell. The first
    // click only brings up the confirmation; the second commits.
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->deleteControlRect().center());
    ASSERT_TRUE(cell->isShowingDeleteConfirmation());
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->deleteButtonRect().center());
    EXPECT_EQ(model.committed, (QList<IndexPath>{{0, 1}}));
    EXPECT_EQ(table.numberOfRows(0), 3);
    // The cell is looked up anew by index: after the deletion the old pointer may belong to
    // another row or to none.
    EXPECT_EQ(textOf(table, {0, 1}), "row 2") << "the rows below moved up";
}

TEST_F(TableTest, DeleteKeyAsksFirstThenDeletes) {
    model.sections = {rows(3)};
    show();
    table.selectRow({0, 2});
    QTest::keyClick(&table, Qt::Key_Delete);
    // The first press must leave the model untouched; only a press while the confirmation is
    // showing deletes.
    EXPECT_TRUE(model.committed.isEmpty());
    EXPECT_TRUE(table.cellForRow({0, 2})->isShowingDeleteConfirmation());
    QTest::keyClick(&table, Qt::Key_Delete);
    EXPECT_EQ(model.committed, (QList<IndexPath>{{0, 2}}));
    EXPECT_EQ(table.numberOfRows(0), 2);
}

TEST_F(TableTest, SwipeLeftOffersDeleteOutsideEditing) {
    model.sections = {rows(2)};
    show();
    TableCell* cell = table.cellForRow({0, 0});
    const QPoint start = cell->geometry().center();
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, start);
    // 80 pixels to the left with no vertical movement, and editing is off. The gesture offers
    // deletion and must not count as a tap too.
    QTest::mouseMove(table.viewport(), start - QPoint(80, 0));
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, start - QPoint(80, 0));
    EXPECT_TRUE(cell->isShowingDeleteConfirmation());
    EXPECT_TRUE(model.selected.isEmpty());
}

TEST_F(TableTest, BatchedUpdatesMoveSurvivingCellsToTheirNewRows) {
    model.sections = {rows(6)};
    show();
    TableCell* third = table.cellForRow({0, 3});
    // The model becomes "new", "row 0", "row 2", "row 3" and so on, before the table hears of any
    // change.
    model.sections[0].removeAt(1);
    model.sections[0].insert(0, "new");
    table.beginUpdates();
    // Deletions use the numbering before the update and insertions the numbering after it. So {0,
    // 1} is the old "row 1", and {0, 0} is the place of "new".
    table.deleteRows({{0, 1}});
    table.insertRows({{0, 0}});
    table.endUpdates();
    // Compares pointers: the cell itself must survive, not just a cell with the same text.
    EXPECT_EQ(table.cellForRow({0, 3}), third)
        << "row 3 lost one above and gained one: same place, same cell";
    EXPECT_EQ(textOf(table, {0, 0}), "new");
    EXPECT_EQ(textOf(table, {0, 1}), "row 0");
    EXPECT_EQ(textOf(table, {0, 2}), "row 2");
}

TEST_F(TableTest, UpdatesThatDisagreeWithTheModelReloadInsteadOfCorrupting) {
    model.sections = {rows(3)};
    show();
    model.sections[0].append("x");
    model.sections[0].append("y");
    // Three rows plus one announced make 4, but the model reports 5. The table then drops the
    // incremental update and reads everything again.
    table.insertRows({{0, 3}}); // the model grew by two
    EXPECT_EQ(table.numberOfRows(0), 5);
    EXPECT_EQ(textOf(table, {0, 4}), "y");
}

TEST_F(TableTest, SectionInsertAndDeleteKeepSelection) {
    model.sections = {rows(2, "a"), rows(2, "b")};
    show();
    table.selectRow({1, 1});
    model.sections.insert(0, rows(1, "z"));
    // A section put in front moves the selection from {1, 1} to {2, 1}. The same row stays
    // selected, not the same index.
    table.insertSections({0});
    EXPECT_EQ(table.selectedRow(), (IndexPath{2, 1}));
    model.sections.removeAt(2);
    table.deleteSections({2});
    EXPECT_FALSE(table.selectedRow().has_value()) << "the selected row went with its section";
}

TEST_F(TableTest, AnimatedUpdateSlidesCellsAndEndsInPlace) {
    // Only a real animation leaves a moment in which the table can be seen updating.
    Animator::setInstant(false);
    model.sections = {rows(5)};
    show();
    model.sections[0].insert(0, "top");
    table.insertRows({{0, 0}}, RowAnimation::Fade);
    EXPECT_TRUE(table.isAnimatingUpdates());
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !table.isAnimatingUpdates(); }));
    // The old first row has been pushed down by exactly one row height when the slide is over.
    EXPECT_EQ(table.cellForRow({0, 1})->y(), TableView::kDefaultRowHeight);
    EXPECT_EQ(textOf(table, {0, 0}), "top");
    Animator::setInstant(true);
}

TEST_F(TableTest, RowsSlideInAndOutOnTheirSide) {
    Animator::setInstant(false);
    model.sections = {rows(5)};
    show();
    // The cell may be destroyed once its slide is over, so it is watched through a QPointer.
    QPointer<TableCell> leaving = table.cellForRow({0, 4});
    model.sections[0].removeAt(4);
    model.sections[0].insert(0, "new");
    table.beginUpdates();
    table.deleteRows({{0, 4}}, RowAnimation::Left);
    table.insertRows({{0, 0}}, RowAnimation::Right);
    table.endUpdates();
    TableCell* entering = table.cellForRow({0, 0});
    ASSERT_NE(entering, nullptr);
    // Read right after endUpdates, while the cell is still on its way; it must end at x = 0.
    EXPECT_GT(entering->x(), 0) << "comes from the right";
    // The cell has to be seen well past the left edge while it still exists. This must be caught
    // before waiting for the end of the animation.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return leaving && leaving->x() < -20; }));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !table.isAnimatingUpdates(); }));
    EXPECT_EQ(entering->x(), 0);
    EXPECT_EQ(textOf(table, {0, 0}), "new");
    Animator::setInstant(true);
}

TEST_F(TableTest, ScrollToRowBringsItIntoSight) {
    model.sections = {rows(200)};
    show();
    table.scrollToRow({0, 150}, ScrollPosition::Top);
    EXPECT_EQ(table.contentOffset().y(), 150 * TableView::kDefaultRowHeight);
    // None scrolls no further than needed. Row 10 lies above the view, so it stops at the top
    // edge.
    table.scrollToRow({0, 10}, ScrollPosition::None);
    EXPECT_EQ(table.contentOffset().y(), 10 * TableView::kDefaultRowHeight)
        << "from below it lands at the top";
    table.scrollToRow({0, 30}, ScrollPosition::None);
    // Row 30 lies below the view, so it stops at the bottom edge. The last pixel inside is the
    // height minus one.
    EXPECT_EQ(table.cellForRow({0, 30})->geometry().bottom(), table.viewport()->height() - 1);
}

TEST_F(TableTest, PageKeysMoveAPageAndStopAtTheEnds) {
    model.sections = {rows(100)};
    show();
    const int page = table.verticalScrollBar()->pageStep();
    QTest::keyClick(&table, Qt::Key_PageDown);
    EXPECT_EQ(table.contentOffset().y(), page);
    QTest::keyClick(&table, Qt::Key_PageUp);
    // One page down and two up: the second Page Up has nowhere to go and must stop at 0, not go
    // below it.
    QTest::keyClick(&table, Qt::Key_PageUp);
    EXPECT_EQ(table.contentOffset().y(), 0);
    QTest::keyClick(&table, Qt::Key_End);
    QTest::keyClick(&table, Qt::Key_PageDown);
    EXPECT_EQ(table.verticalScrollBar()->value(), table.verticalScrollBar()->maximum());
}

TEST_F(TableTest, InsetsShiftTheStartAndExtendTheRange) {
    model.sections = {rows(20)};
    show();
    const int maxBefore = table.verticalScrollBar()->maximum();
    // The margins are left, top, right, bottom: 20 above the rows and 256 below. The scroll range
    // grows by both, 20 + 256 = 276, and the start offset becomes -20 so that the top inset is in
    // sight.
    table.setContentInsets(QMargins(0, 20, 0, 256));
    EXPECT_EQ(table.contentOffset().y(), -20);
    EXPECT_EQ(table.cellForRow({0, 0})->y(), 20);
    EXPECT_EQ(table.verticalScrollBar()->maximum(), maxBefore + 276);
}

TEST_F(TableTest, PlaceholderShowsOnlyWhileEmpty) {
    table.setEmptyPlaceholder(new QLabel("Нет контактов"));
    show();
    EXPECT_TRUE(table.isShowingPlaceholder());
    model.sections = {rows(1)};
    // The table learns of the new section only through the reload, and that is when the
    // placeholder goes.
    table.reloadData();
    EXPECT_FALSE(table.isShowingPlaceholder());
}

TEST_F(TableTest, RowsKeepingTheirOwnCellGetItBackEveryTime) {
    // Form rows keep one live cell each and hand it out again: nothing must pool it for another row.
    struct Form : TableDataSource {
        QList<TableCell*> cells;
        int numberOfRows(TableView&, int) const override { return int(cells.size()); }
        TableCell* cellForRow(TableView&, IndexPath ip) override { return cells[ip.row]; }
    } form;
    for (int i = 0; i < 30; ++i) {
        // Made without a reuse identifier, unlike the cells of the other tests, so there is no
        // name under which they could be handed to another row.
        form.cells.append(new TableCell(CellStyle::Value1));
        form.cells.last()->textLabel()->setText(QString::number(i));
    }
    table.setDataSource(&form);
    table.show();
    // To the end and back, so that the first rows leave sight and are asked for again.
    scrollTo(table.verticalScrollBar()->maximum());
    scrollTo(0);
    for (int i = 0; i < 5; ++i) {
        // Compares pointers, because a different cell with the same number in it would still have
        // lost the state of its row.
        EXPECT_EQ(table.cellForRow({0, i}), form.cells[i]);
    }
}

} // namespace
