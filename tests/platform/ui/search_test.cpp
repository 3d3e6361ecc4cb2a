// Searching a list: cover, results table, and ending the search.
#include "platform/ui/animation.h"
#include "platform/ui/search.h"
#include "platform/ui/tableview.h"
#include "platform/ui/window.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// The table sees only the shown rows; the full list is just the source for filtering. After a
// change to the shown rows the table must be reloaded, or it keeps the old count.
class Names : public TableDataSource {
public:
    QStringList all{"Анна", "Антон", "Борис"};
    QStringList shown;
    int numberOfRows(TableView&, int) const override { return int(shown.size()); }
    TableCell* cellForRow(TableView& t, IndexPath ip) override {
        // Returns null when no cell with this identifier is free. A new cell gets the same
        // identifier, so it can be found here later.
        TableCell* c = t.dequeueReusableCell("n");
        if (!c) {
            c = new TableCell(CellStyle::Default, "n");
        }
        // Set on every call, since a reused cell still carries the text of its former row.
        c->textLabel()->setText(shown[ip.row]);
        return c;
    }
};

// Types text that has letters beyond ASCII, as a keyboard layout would.
void typeText(QWidget* w, const QString& text) {
    // Sends one press and release for each UTF-16 unit. The letter travels in the event's text,
    // because the key code is unknown. sendEvent delivers at once, so the field has changed when
    // this returns.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class SearchTest : public ::testing::Test {
protected:
    InstantAnimations instant;
    Window window;
    // The order of these members matters: the bar is built on the screen and the controller on
    // both, and members are initialized in the order of declaration.
    Screen* screen = new Screen;
    SearchBar* bar = new SearchBar(screen);
    SearchController* search = new SearchController(bar, screen);
    Names names;

    void SetUp() override {
        bar->setGeometry(0, 0, 360, SearchBar::kHeight);
        search->resultsTable()->setDataSource(&names);
        // The controller only reports the text; the filtering is done here. For "Ан" two of the
        // three names remain, and an empty text would match all of them.
        QObject::connect(search, &SearchController::searchTextChanged, [this](const QString& text) {
            names.shown.clear();
            for (const QString& n : names.all) {
                if (n.startsWith(text, Qt::CaseInsensitive)) {
                    names.shown << n;
                }
            }
            // Must come after the shown rows are complete, because the table asks for their number
            // again.
            search->resultsTable()->reloadData();
        });
        window.setRootScreen(screen);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(SearchTest, TypingShowsResultsBelowTheBar) {
    // Focus alone starts the search; no text is needed.
    bar->field()->setFocus();
    EXPECT_TRUE(search->isActive());
    EXPECT_TRUE(bar->showsCancel());
    EXPECT_FALSE(search->resultsTable()->isVisible()) << "before any text the list is only dimmed";
    typeText(bar->field(), "Ан");
    TableView* results = search->resultsTable();
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(results->y(), SearchBar::kHeight);
    EXPECT_EQ(results->numberOfRows(0), 2);
    // The text is now "Аня", which starts none of the names, so the empty table shows its
    // placeholder.
    typeText(bar->field(), "я");
    EXPECT_EQ(results->numberOfRows(0), 0);
    EXPECT_TRUE(results->isShowingPlaceholder());
}

TEST_F(SearchTest, EscapeAndCancelEndTheSearch) {
    bar->field()->setFocus();
    typeText(bar->field(), "Б");
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(search->isActive());
    EXPECT_TRUE(bar->text().isEmpty());
    EXPECT_FALSE(search->resultsTable()->isVisible());

    // Starts a second search without text, so Cancel is tested apart from Escape.
    bar->field()->setFocus();
    QTest::mouseClick(bar->findChild<QToolButton*>("searchCancel"), Qt::LeftButton);
    EXPECT_FALSE(search->isActive());
}

TEST_F(SearchTest, TheClearButtonEmptiesTheFieldHoweverTheTextCame) {
    // The button is made when first needed: text set from code, typed text, or focus.
    bar->setText("Бо");
    // Without a name, findChild takes the first tool button under the field.
    auto* clear = bar->field()->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(bar->text().isEmpty());

    // A fresh bar without text leaves focus as the only reason to make the button. It is a local,
    // so it is destroyed before the screen it has as parent.
    SearchBar other(screen);
    other.show();
    other.field()->setFocus();
    EXPECT_NE(other.field()->findChild<QAction*>("_q_qlineeditclearaction"), nullptr);
}

} // namespace

// The keyboard reaches the results from the field: Down and Up move a visible selection over the filtered
// rows, Return opens the selected row (the first one when none is selected), and the list behind the
// search never takes the keys. The field keeps the focus, so typing goes on.
TEST_F(SearchTest, DownUpAndReturnFromTheFieldWorkOnTheResults) {
    // The reordering makes filtered and unfiltered indexes differ: row 1 is "Антон" among the
    // results but "Анна" in the full list. A mix-up of the two lists would show.
    names.all = QStringList{"Борис", "Анна", "Антон"};
    // The list behind has its own data source, so the filter does not change its rows.
    Names everyone;
    everyone.shown = names.all;
    auto* list = new TableView(TableStyle::Plain, screen);
    list->setGeometry(0, SearchBar::kHeight, 360, 400);
    list->setDataSource(&everyone);
    list->reloadData();
    list->show();
    QList<IndexPath> opened;
    QObject::connect(search->resultsTable(), &TableView::rowActivated,
                     [&](IndexPath index) { opened << index; });
    QObject::connect(list, &TableView::rowActivated, [&](IndexPath) { ADD_FAILURE() << "the list behind"; });
    bar->field()->setFocus();
    typeText(bar->field(), "Ан");
    TableView* results = search->resultsTable();
    ASSERT_EQ(results->numberOfRows(0), 2);

    QTest::keyClick(bar->field(), Qt::Key_Return);
    // The inner parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(opened, QList<IndexPath>{(IndexPath{0, 0})}) << "Return alone opens the first result";
    opened.clear();
    // Clears the selection, so that the first Down starts from nothing and lands on row 0 rather
    // than moving on to row 1.
    results->deselectRow(IndexPath{0, 0}, false);

    QTest::keyClick(bar->field(), Qt::Key_Down);
    EXPECT_EQ(results->selectedRow(), (IndexPath{0, 0}));
    ASSERT_TRUE(results->cellForRow(IndexPath{0, 0}));
    EXPECT_TRUE(results->cellForRow(IndexPath{0, 0})->isSelected()) << "the selection is shown";
    QTest::keyClick(bar->field(), Qt::Key_Down);
    QTest::keyClick(bar->field(), Qt::Key_Down);
    EXPECT_EQ(results->selectedRow(), (IndexPath{0, 1})) << "it stops at the last row";
    // Up goes from row 1 to 0 and Down back to 1, which is the row Return then opens.
    QTest::keyClick(bar->field(), Qt::Key_Up);
    QTest::keyClick(bar->field(), Qt::Key_Down);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(opened, QList<IndexPath>{(IndexPath{0, 1})});
    // value() gives a default instead of failing on an empty list, so a missing activation shows
    // up as a failed comparison.
    EXPECT_EQ(names.shown.value(opened.value(0).row), QStringLiteral("Антон"));
    EXPECT_TRUE(bar->field()->hasFocus());
    EXPECT_EQ(bar->text(), QStringLiteral("Ан"));
}
