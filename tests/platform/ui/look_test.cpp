// What the painted parts show: bars in the scheme's colours, a badge over the tab's corner, the dimmed
// window behind alerts. With TIVRA_SHOT_DIR set, every picture is also written there as PNG.
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "platform/ui/style.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/tableview.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Supplies both the contents and the row heights of the contact list. The groups are public so
// that a test can change them, after which the table has to be told with reloadData().
class Contacts : public TableDataSource, public TableDelegate {
public:
    // A section's number is its index here and a row's number the index in its names, so the
    // sections have 3, 5 and 3 rows.
    QList<QPair<QString, QStringList>> groups = {
        {"Друзья", {"Анна Петрова", "Борис Смирнов", "Вера Лебедева"}},
        {"Работа", {"Глеб Орлов", "Дарья Соколова", "Егор Иванов", "Жанна Морозова", "Зоя Волкова"}},
        {"Семья", {"Мама", "Папа", "Илья"}},
    };
    int numberOfSections(TableView&) const override { return int(groups.size()); }
    int numberOfRows(TableView&, int s) const override { return int(groups[s].second.size()); }
    QString titleForHeader(TableView&, int s) const override { return groups[s].first; }
    // Takes a used cell if the table has one to spare and makes a new one otherwise. The new cell
    // carries the same "contact" identifier, which is what lets it be found for reuse later.
    TableCell* cellForRow(TableView& t, IndexPath ip) override {
        TableCell* c = t.dequeueReusableCell("contact");
        if (!c) {
            c = new TableCell(CellStyle::Subtitle, "contact");
        }
        // Everything that differs between rows is set on both paths, since a reused cell still
        // holds another row's values. Section 1, row 2 becomes "Егор Иванов", "В сети" with a
        // disclosure indicator.
        c->textLabel()->setText(groups[ip.section].second[ip.row]);
        c->detailTextLabel()->setText(ip.row % 2 ? "На работе" : "В сети");
        c->setAccessory(ip.row == 0 ? CellAccessory::DetailDisclosureButton
                                    : CellAccessory::DisclosureIndicator);
        return c;
    }
    int heightForRow(TableView&, IndexPath) override { return 54; }
};

// Renders a widget to an image, writes it as PNG if a directory is set, and returns it for the
// colour checks. At scale 1 a pixel's place in the image equals the point in the widget, which the
// checks rely on; at 2 the places would be doubled.
QImage shot(QWidget* w, const QString& name, qreal scale = 1.0) {
    QImage image(w->size() * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before rendering, so the widget is drawn in its own coordinates onto the denser image
    // rather than into a quarter of it.
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels; parts the widget does not paint would otherwise differ
    // between runs.
    image.fill(Qt::transparent);
    w->render(&image);
    const QString dir = qEnvironmentVariable("TIVRA_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + (scale > 1 ? "@2x.png" : ".png")));
    }
    return image;
}

// Adds up the differences of the three channels and ignores alpha: (10, 20, 30) and (20, 30, 40)
// differ by 30, which is within the default of 40. The limit is for the sum, not for each channel.
bool near(QColor a, QColor b, int tolerance = 40) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= tolerance;
}

// Builds the window the pictures are taken of: four tabs, the first holding the contact list in a
// navigation stack, the others empty screens. Each test changes this window, or puts something
// over it, and then calls shot().
class LookTest : public ::testing::Test {
protected:
    InstantAnimations instant;
    Window window;
    Contacts contacts;
    TabContainer* tabs = new TabContainer;
    // Made in SetUp, once list has its title and its button.
    NavigationStack* stack = nullptr;
    Screen* list = new Screen;
    TableView* table = new TableView(TableStyle::Plain, list);

    void SetUp() override {
        list->setTitle("Контакты");
        list->setSubtitle("3 в сети");
        list->setRightItem(new BarItem("Изм."));
        table->setDataSource(&contacts);
        table->setDelegate(&contacts);
        stack = new NavigationStack(list);
        tabs->addTab(stack, "Контакты", QIcon());
        tabs->addTab(new NavigationStack(new Screen), "Чаты", QIcon());
        tabs->addTab(new NavigationStack(new Screen), "Звонки", QIcon());
        tabs->addTab(new NavigationStack(new Screen), "Профиль", QIcon());
        // Index 1 is the second tab; the badge check reads its place from the same button.
        tabs->setBadge(1, TabContainer::badgeText(120));
        window.setRootScreen(tabs);
        window.show();
        // Set by hand after show(), when the screen has its size from the containers around it.
        table->setGeometry(list->rect());
    }
};

TEST_F(LookTest, BarsTabsAndBadgeInTheSchemeColours) {
    QImage image = shot(&window, "contacts");
    const Style& style = Style::current();
    // Three pixels below the window's top edge the bar is still close to its upper colour; the
    // wider tolerance leaves room for shading.
    const QColor bar = image.pixelColor(window.width() / 2, 3);
    EXPECT_TRUE(near(bar, style.color(StyleColor::BarTop), 60)) << bar.name().toStdString();
    // badgeRect is in the button's coordinates, so it is moved by the button's place in the window
    // to match the image.
    const QRect badge =
        tabs->buttonAt(1)->badgeRect().translated(tabs->buttonAt(1)->mapTo(&window, QPoint()));
    // Close to the left edge at half height, away from the middle where the text is drawn.
    const QColor badgeColor = image.pixelColor(badge.left() + 3, badge.center().y());
    EXPECT_TRUE(near(badgeColor, style.color(StyleColor::Badge), 90)) << badgeColor.name().toStdString();
    // Taken only for the file; the result is not used, as the checks need scale 1.
    shot(&window, "contacts", 2.0);

    table->setEditing(true);
    shot(&window, "contacts-editing");
    table->setEditing(false);

    contacts.groups.clear();
    auto* empty = new QLabel("Нет контактов");
    empty->setAlignment(Qt::AlignCenter);
    table->setEmptyPlaceholder(empty);
    // The table learns of the emptied groups only by asking its data source again; with no rows
    // left it shows the placeholder.
    table->reloadData();
    shot(&window, "contacts-empty");
    EXPECT_TRUE(table->isShowingPlaceholder());
}

// A bar title a little too long for the room between its buttons is drawn smaller, never below three
// quarters of its size; a far longer one keeps that least size and is cut.
TEST(BarTitle, ShrinksToFitItsRoomBeforeItIsCut) {
    const QFont base = Style::current().font(StyleFont::NavigationTitle);
    const QString title = QStringLiteral("Обратная связь");
    // Giving exactly this width as the room must leave the font alone, so a title that just fits
    // counts as fitting.
    const int full = QFontMetrics(base).horizontalAdvance(title);
    // The last argument is the least size allowed, in whole pixels: a base of 20 would give 15.
    // The font has to be sized in pixels, since pixelSize() is -1 for one sized in points.
    const QFont same = Style::fittedFont(base, title, full, base.pixelSize() * 3 / 4);
    EXPECT_EQ(same.pixelSize(), base.pixelSize());
    const QFont smaller = Style::fittedFont(base, title, full * 9 / 10, base.pixelSize() * 3 / 4);
    EXPECT_LT(smaller.pixelSize(), base.pixelSize());
    EXPECT_LE(QFontMetrics(smaller).horizontalAdvance(title), full * 9 / 10);
    // A third of the width would need a font far below three quarters, so the least size comes
    // back and the title stays wider than its room.
    const QFont least = Style::fittedFont(base, title, full / 3, base.pixelSize() * 3 / 4);
    EXPECT_EQ(least.pixelSize(), base.pixelSize() * 3 / 4);
}

TEST_F(LookTest, PushedScreenHasBackButtonAndLandscapeRelayout) {
    auto* detail = new Screen;
    detail->setTitle("Анна Петрова");
    detail->setHidesTabBar(true);
    stack->push(detail, false);
    shot(&window, "pushed");
    // isVisible() is true only if every ancestor is shown too, so this also tells that the bar is
    // on screen.
    EXPECT_TRUE(stack->navigationBar()->backButton()->isVisible());
    // Turned while the pushed screen is on top: the bar must change its height on a resize, not
    // just when it is made.
    window.resize(640, 360);
    shot(&window, "pushed-landscape");
    EXPECT_EQ(stack->navigationBar()->height(), NavigationBar::kLandscapeHeight);
}

TEST_F(LookTest, AlertAndSheetDimTheWindow) {
    auto* alert = new AlertView("Удалить контакт?", "Анна Петрова будет удалена из списка контактов.",
                                "Отмена", {"Удалить"});
    alert->show(&window);
    QImage image = shot(&window, "alert");
    // A point at the window's left edge, clear of the alert's box, so it shows what lies behind
    // it. Lightness runs from 0 to 255.
    const QColor corner = image.pixelColor(2, window.height() / 2);
    EXPECT_LT(corner.lightness(), 140) << "the window behind is dimmed";
    // Put away without animation before the next one is shown, so each picture holds a single
    // panel.
    alert->dismiss(-1, false);

    auto* sheet = new ActionSheet("https://example.test/a/very/long/address");
    sheet->addButton("Открыть в браузере");
    // addButton returns the new button's index, which goes straight to the setter; the roles stay
    // right if buttons are added before it.
    sheet->setDestructiveButtonIndex(sheet->addButton("Удалить"));
    sheet->setCancelButtonIndex(sheet->addButton("Отмена"));
    sheet->show(&window);
    shot(&window, "sheet");
    sheet->dismiss(-1, false);

    auto* wait = new AlertView("Регистрация", "Подождите…");
    wait->setShowsSpinner(true);
    wait->show(&window);
    shot(&window, "spinner");
    wait->dismiss(-1, false);
}

TEST_F(LookTest, PickerStandsInTheBottomSlot) {
    auto* field = new QLineEdit(list);
    field->setGeometry(10, 10, 200, 30);
    field->show();
    auto* picker = new PickerPanel(new QListWidget);
    // The cast holds because content() is the QListWidget given to the panel one line earlier.
    static_cast<QListWidget*>(picker->content())
        ->addItems({"Москва", "Санкт-Петербург", "Казань", "Новосибирск"});
    window.bottomSlot()->setInputView(field, picker);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    EXPECT_EQ(window.bottomSlot()->frame().height(), BottomSlot::kPickerHeight);
    // QRect::bottom() is top + height - 1, so a slot that reaches the lower edge of a window 640
    // high ends at 639.
    EXPECT_EQ(window.bottomSlot()->geometry().bottom(), window.height() - 1);
    shot(&window, "picker");
    // In a wide window it stands under the screens' readable middle, not across the whole window.
    window.resize(1200, 800);
    QApplication::processEvents();
    // Compared with contentRect() rather than fixed numbers, so the check follows the width the
    // window gives its screens.
    EXPECT_EQ(window.bottomSlot()->geometry().left(), window.contentRect().left());
    EXPECT_EQ(window.bottomSlot()->geometry().width(), window.contentRect().width());
    EXPECT_EQ(window.bottomSlot()->geometry().bottom(), window.height() - 1);
    // Shown anew in the wide window, the picker is as wide as its slot.
    field->clearFocus();
    QApplication::processEvents();
    field->setFocus();
    QApplication::processEvents();
    // The slot's own width is checked above; this one catches a picker that keeps the width it had
    // in the narrow window.
    EXPECT_EQ(picker->width(), window.contentRect().width());
}

// A picker's choices and calendar wear the app's colours: the chosen row in the lists' highlight, the
// calendar's month bar in the navigation bar's blue, the days without week numbers.
TEST_F(LookTest, PickersListsAndCalendarInTheSchemeColours) {
    const Style& style = Style::current();
    auto* choices = new QListWidget;
    choices->addItems({"Мужской", "Женский"});
    // Row 1 is chosen and row 0 is not, so one picture shows both colours.
    choices->setCurrentRow(1);
    PickerPanel listPicker(choices);
    listPicker.resize(360, BottomSlot::kPickerHeight);
    listPicker.show();
    // Waits until the panel is on screen, so that its style and layout are settled before the rows
    // are measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&listPicker));
    const QImage list = shot(&listPicker, "picker-list");
    const QRect chosen =
        choices->visualItemRect(choices->item(1)).translated(choices->mapTo(&listPicker, QPoint()));
    // Four pixels from the row's right end, where the short words do not reach and only the
    // background shows.
    EXPECT_TRUE(near(list.pixelColor(chosen.right() - 4, chosen.center().y()),
                     style.color(StyleColor::CellSelected)));
    EXPECT_GE(chosen.height(), 40);
    const QRect other =
        choices->visualItemRect(choices->item(0)).translated(choices->mapTo(&listPicker, QPoint()));
    EXPECT_TRUE(near(list.pixelColor(other.right() - 4, other.center().y()),
                     style.color(StyleColor::CellBackground)));

    auto* calendar = new QCalendarWidget;
    // A fixed date makes the calendar show the same month on every run.
    calendar->setSelectedDate(QDate(1990, 5, 17));
    PickerPanel datePicker(calendar);
    datePicker.resize(360, BottomSlot::kPickerHeight);
    datePicker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&datePicker));
    const QImage dates = shot(&datePicker, "picker-calendar");
    // The name Qt gives the month bar inside its calendar; the check below stops the test if there
    // is no such widget.
    QWidget* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    ASSERT_TRUE(bar);
    const QPoint barPoint = bar->mapTo(&datePicker, QPoint(2, bar->height() / 2));
    const QColor barColor = dates.pixelColor(barPoint);
    // The bar's shade at half height lies somewhere between the two colours, so being near either
    // one is enough.
    EXPECT_TRUE(near(barColor, style.color(StyleColor::BarTop), 120) ||
                near(barColor, style.color(StyleColor::BarBottom), 120))
        << barColor.name().toStdString();
    EXPECT_EQ(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
}

TEST_F(LookTest, GroupedFormAndSearchOverTheList) {
    auto* settings = new Screen;
    settings->setTitle("Настройки");
    auto* form = new TableView(TableStyle::Grouped, settings);
    // Only the data source is set, not the delegate, so this form does not get the row height of
    // 54 that Contacts returns.
    form->setDataSource(&contacts);
    stack->push(settings, false);
    form->setGeometry(settings->rect());
    // A row other than the one measured below, so the highlight does not touch the sampled spot.
    form->selectRow({1, 2});
    QImage image = shot(&window, "grouped");
    // rectForRow is moved from the viewport's coordinates to the window's, which are those of the
    // image.
    const QRect row = form->rectForRow({1, 0}).translated(form->viewport()->mapTo(&window, QPoint()));
    // Five pixels left of the row must show the form's background; a row running to the table's
    // edge would leave none there.
    EXPECT_TRUE(near(image.pixelColor(row.left() - 5, row.center().y()),
                     Style::current().color(StyleColor::GroupedBackground), 20))
        << "grouped rows are inset from the table's edges";
    // The list has to be on top again, as the search below works on it.
    stack->pop(false);

    auto* bar = new SearchBar;
    table->setTableHeaderWidget(bar);
    auto* search = new SearchController(bar, list);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bar->field()->setFocus();
    // Focus alone starts the search, before anything is typed.
    EXPECT_TRUE(search->isActive());
    shot(&window, "search-dim");
    bar->setText("Ан");
    shot(&window, "search-results");
    // Nothing here supplies results for the typed text, so the results table has no rows to show.
    EXPECT_TRUE(search->resultsTable()->isShowingPlaceholder());
}

TEST_F(LookTest, KeyboardFocusAndDeleteConfirmationShow) {
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TabButton* tab = tabs->buttonAt(2);
    // Taken before the focus arrives, from the same widget at the same size, so the focus is what
    // can make the pictures differ.
    const QImage before = tab->grab().toImage();
    tab->setFocus(Qt::TabFocusReason);
    EXPECT_NE(tab->grab().toImage(), before) << "a focused tab looks focused";

    table->selectRow({0, 1});
    table->setFocus();
    // The key only asks: the row stays in the data and its cell shows the confirmation.
    QTest::keyClick(table, Qt::Key_Delete);
    // Moving the focus out of the table puts both states in one picture; the confirmation must
    // outlast the loss of focus.
    stack->navigationBar()->rightButton()->setFocus(Qt::TabFocusReason);
    shot(&window, "focus-and-delete");
    EXPECT_TRUE(table->cellForRow({0, 1})->isShowingDeleteConfirmation());
}

TEST_F(LookTest, ModalScreenCoversTheTabs) {
    auto* modal = new NavigationStack(new Screen);
    // The title and the buttons belong to the stack's root screen, from which the stack's bar
    // takes them.
    modal->root()->setTitle("Новое сообщение");
    modal->root()->setLeftItem(new BarItem("Отмена"));
    auto* send = new BarItem("Отправить");
    send->setKind(BarItem::Kind::Done);
    modal->root()->setRightItem(send);
    list->present(modal, false);
    shot(&window, "modal");
    shot(&window, "modal", 2.0);
    // Presented from a screen deep inside the tabs, it still takes the whole window, tab bar
    // included, and not just that screen's area.
    EXPECT_EQ(modal->geometry(), window.rect());
}

} // namespace
