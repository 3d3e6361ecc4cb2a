// The contact list's search bar in its quick-return place: out of sight as the list scrolls toward its
// end, back at once from the top edge as it scrolls toward its start, whole at the start and over short
// lists.
#include "Classes/contactlist/list/contactlisttableview.h"
#include "platform/ui/search.h"
#include "platform/ui/tablecell.h"

#include <gtest/gtest.h>

namespace {

class Rows : public platform::ui::TableDataSource {
public:
    explicit Rows(int count) : count_(count) {}
    int numberOfRows(platform::ui::TableView&, int) const override { return count_; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override {
        platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("row"));
        if (!cell)
            cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("row"));
        cell->textLabel()->setText(QString::number(index.row));
        return cell;
    }

private:
    int count_;
};

struct List {
    explicit List(int rows) : source(rows) {
        table.setDataSource(&source);
        table.setRowHeight(50);
        bar = new platform::ui::SearchBar;
        table.setSearchBar(bar);
        table.resize(360, 400);
        table.show();
        table.reloadData();
    }
    // Scrolls by `dy` points and answers how much of the bar is in sight.
    int scroll(int dy) {
        table.setContentOffset(table.contentOffset() + QPoint(0, dy));
        return shown();
    }
    int shown() const {
        return std::max(0, bar->geometry().bottom() + 1 - table.viewport()->geometry().top());
    }

    Rows source;
    ContactListTableView table;
    platform::ui::SearchBar* bar = nullptr;
};

} // namespace

TEST(ContactListTable, TheSearchBarLeavesWithTheContentAndComesBackAtOnce) {
    List list(100);
    const int h = list.bar->height();
    ASSERT_GT(h, 0);
    // At the start the whole bar stands above the first row.
    EXPECT_EQ(list.table.contentInsets().top(), h);
    EXPECT_EQ(list.shown(), h);
    EXPECT_EQ(list.table.rectForRow({0, 0}).top() - list.table.contentOffset().y(), h);
    // Near the start it stays whole.
    EXPECT_EQ(list.scroll(h / 2), h);
    const struct {
        int dy;
        int shown;
    } steps[] = {
        {400, 0},     // out of sight
        {200, 0},     // and stays out while the list goes on toward its end
        {-10, 10},    // back at once from the top edge by what the list moved
        {-20, 30},    //
        {-100, h},    // whole, and it sticks to the top
        {-50, h},     //
        {20, h - 20}, // toward the end again: it leaves with the content
        {100, 0},     //
    };
    for (const auto& s : steps)
        EXPECT_EQ(list.scroll(s.dy), s.shown) << s.dy;
    // Back at the start: whole.
    list.table.scrollToTop();
    EXPECT_EQ(list.shown(), h);
    // A search starting anywhere shows it whole.
    list.scroll(900);
    ASSERT_EQ(list.shown(), 0);
    list.table.revealSearchBar();
    EXPECT_EQ(list.shown(), h);
}

TEST(ContactListTable, OverAShortListTheSearchBarStaysWhole) {
    List list(3);
    const int h = list.bar->height();
    EXPECT_EQ(list.table.contentInsets().top(), h);
    for (int dy : {40, -40, 200})
        EXPECT_EQ(list.scroll(dy), h) << dy;
}
